// The picture is drawn on several threads in blocks of curves; however it is split, it must be
// the picture drawn on one, byte for byte, as a string and as a file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "examples.h"
#include "picture.h"
#include "player.h"
#include "session.h"

namespace {

using session::Drawing;

std::string render_to_file(const session::Scene &sc, const Drawing &how) {
    std::FILE *f = std::tmpfile();
    if (!f) return "no temporary file";
    const bool ok = session::render_svg(sc, f, how);
    std::string text;
    std::rewind(f);
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return ok ? text : "not written";
}

// Splits that put each kind of curve at a block's start, end and middle: blocks of one tag,
// of a few, and blocks large enough that their text goes to the file in one piece.
const Drawing splits[] = {{2, 1}, {3, 5}, {4, 64}, {3, 512}};

void expect_same_on_threads(const session::Scene &sc) {
    const std::string one = session::render_svg(sc, Drawing{1, 0});
    ASSERT_NE(one.find("<g id=\"curves\""), std::string::npos);
    for (const Drawing &how : splits) {
        SCOPED_TRACE(std::to_string(how.threads) + " threads, blocks of " + std::to_string(how.block));
        EXPECT_EQ(session::render_svg(sc, how), one);
        EXPECT_EQ(render_to_file(sc, how), one);
    }
}

session::Played play(const session::Session &s) {
    std::ostringstream transcript;
    session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    return played;
}

class PictureOfExample : public testing::TestWithParam<std::string> {};

TEST_P(PictureOfExample, IsTheSameOnThreads) {
    const auto s = session::load(std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json");
    if (s.needs_geometry && !standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Played played = play(s);
    expect_same_on_threads(session::final_scene(s, played));
}

INSTANTIATE_TEST_SUITE_P(Examples, PictureOfExample, testing::ValuesIn(example_names()),
                         [](const auto &info) { return info.param; });

// A zig-zag of lines and arcs offset in many grouped copies, the input blanked, with an
// ellipse and a spline beside it that are drawn by points: copies written on the threads,
// input curves, curves by points and highlighted copies written in order among them.
session::Session many_copies() {
    using json = nlohmann::json;
    json objects = json::array(), picks = json::array();
    const double r = 12;
    for (int k = 0; k < 20; ++k) {
        const double ax = 10.0 * k, ay = 4.0 * (k % 2), bx = 10.0 * (k + 1), by = 4.0 * ((k + 1) % 2);
        json o;
        if (k % 2 == 0) {
            o["line"] = {{"from", {ax, ay, 0}}, {"to", {bx, by, 0}}};
        } else {
            const double dx = bx - ax, dy = by - ay, chord = std::hypot(dx, dy), h = std::sqrt(r * r - chord * chord / 4);
            const double cx = (ax + bx) / 2 - dy / chord * h, cy = (ay + by) / 2 + dx / chord * h;
            double start = std::atan2(ay - cy, ax - cx) * 180 / M_PI, end = std::atan2(by - cy, bx - cx) * 180 / M_PI;
            if (end < start) end += 360;
            o["arc"] = {{"center", {cx, cy, 0}}, {"radius", r}, {"start", start}, {"end", end}};
        }
        o["name"] = "c" + std::to_string(k + 1);
        picks.push_back(o["name"]);
        objects.push_back(o);
    }
    objects.push_back({{"name", "E1"}, {"ellipse", {{"center", {0, -30, 0}}, {"major", 20}, {"minor", 10}, {"start", 0}, {"end", 270}}}});
    objects.push_back({{"name", "S1"}, {"spline", {{"degree", 3}, {"poles", {{0, 10, 0}, {-6, 10, 0}, {-12, 16, 0}, {-20, 20, 0}}}}}});
    const json steps = json::array({{{"DISTANCE", 0.05}}, {{"COPY", 30}}, "GROUP", {{"INPUT", "blank"}}, "OK"});
    json s;
    s["title"] = "many copies";
    s["requires"] = json::array({"geometry"});
    s["part"] = {{"objects", objects}};
    s["runs"] = json::array({{{"passes", json::array({{{"pick", picks}, {"dialog", steps}}, "cancel"})}}});
    return session::parse(s.dump(), "many_copies.json");
}

TEST(Picture, ManyCopiesAreTheSameOnThreads) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Session s = many_copies();
    const session::Played played = play(s);
    ASSERT_EQ(played.copies.size(), 30u);
    const session::Model &m = played.model;

    const session::Scene plain = session::final_scene(s, played);
    const std::string picture = session::render_svg(plain);
    for (const char *drawn : {"class=\"curve copy\"", "class=\"curve input blanked\"", "data-name=\"E1\"", "data-name=\"S1\"", "class=\"group\""})
        EXPECT_NE(picture.find(drawn), std::string::npos) << drawn;
    expect_same_on_threads(plain);

    session::Scene lit = plain;
    for (standin::Tag t = 2; t < m.size() + 2; t += 7) lit.highlighted.insert(t);
    const standin::Tag copy = m.made(0)[0] + 7 - (m.made(0)[0] - 2) % 7;
    ASSERT_TRUE(lit.highlighted.count(copy) && m.request_of(copy) == 0);
    EXPECT_NE(session::render_svg(lit).find("class=\"curve copy highlighted\" data-tag=\"" + std::to_string(copy) + "\""),
              std::string::npos);
    expect_same_on_threads(lit);

    std::vector<standin::Tag> pickable;
    for (standin::Tag t = 2; t < m.size() + 2; t += 3) pickable.push_back(t);
    expect_same_on_threads(session::current_scene(s, played, plain.normal, pickable));
}

// The colours of the picture's curve paths and of its legend's rows, and the cone heads'.
struct Colours {
    std::vector<std::pair<std::string, std::string>> curves;  // class, stroke
    std::vector<std::pair<std::string, std::string>> legend;  // class, stroke
    std::set<std::string> coneheads;
};

Colours colours_of(const std::string &svg) {
    Colours c;
    const std::regex curve("<path class=\"(curve[^\"]*)\"[^>]* stroke=\"(#[0-9a-f]{6})\"");
    const std::regex entry("<g class=\"legend-entry ([^\"]*)\"[^>]*>\\s*<path d=\"[^\"]*\" stroke=\"(#[0-9a-f]{6})\"");
    const std::regex cone("<g class=\"conehead\" stroke=\"(#[0-9a-f]{6})\"");
    for (auto i = std::sregex_iterator(svg.begin(), svg.end(), curve); i != std::sregex_iterator(); ++i)
        c.curves.emplace_back((*i)[1], (*i)[2]);
    for (auto i = std::sregex_iterator(svg.begin(), svg.end(), entry); i != std::sregex_iterator(); ++i)
        c.legend.emplace_back((*i)[1], (*i)[2]);
    for (auto i = std::sregex_iterator(svg.begin(), svg.end(), cone); i != std::sregex_iterator(); ++i) c.coneheads.insert((*i)[1]);
    return c;
}

// How far apart two colours "#rrggbb" look, roughly: their distance in RGB.
double apart(const std::string &a, const std::string &b) {
    double d = 0;
    for (int i = 0; i < 3; ++i) {
        const double x = std::stoi(a.substr(1 + 2 * i, 2), nullptr, 16), y = std::stoi(b.substr(1 + 2 * i, 2), nullptr, 16);
        d += (x - y) * (x - y);
    }
    return std::sqrt(d);
}

// The drawing and the legend agree: every colour a curve is drawn in is in the legend, no copy
// looks like the cone head, and while a selection is open what cannot be picked is drawn grey
// and listed so; outside a selection nothing is.
TEST(Picture, LegendAgreesWithTheDrawing) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Session s = many_copies();
    const session::Played played = play(s);
    const session::Model &m = played.model;
    std::vector<standin::Tag> inputs, all;
    for (standin::Tag t = 2; t < m.size() + 2; ++t) {
        all.push_back(t);
        if (!m.find(t)->offset) inputs.push_back(t);
    }
    const session::Scene plain = session::final_scene(s, played);
    const std::vector<standin::Tag> none;
    struct Case {
        const char *name;
        session::Scene scene;
        bool grey_copies;  // every copy cannot be picked
    } cases[] = {
        {"after the session", plain, false},
        {"selecting the inputs", session::current_scene(s, played, plain.normal, inputs, true), true},
        {"selecting nothing", session::current_scene(s, played, plain.normal, none, true), true},
        {"selecting anything", session::current_scene(s, played, plain.normal, all, true), false},
        {"in a dialog", session::current_scene(s, played, plain.normal, none, false), false},
    };
    const std::string grey = "#b8b8b8";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = session::render_svg(c.scene);
        const Colours col = colours_of(svg);
        ASSERT_EQ(col.coneheads.size(), 1u);
        const std::string cone = *col.coneheads.begin();
        std::set<std::string> listed;
        for (const auto &[cls, stroke] : col.legend) listed.insert(stroke);
        bool unpickable = false;
        std::size_t copies = 0;
        for (const auto &[cls, stroke] : col.curves) {
            EXPECT_TRUE(listed.count(stroke)) << cls << " drawn " << stroke << ", which the legend does not list";
            const bool cannot = c.scene.selecting && cls.find("unpickable") != std::string::npos;
            unpickable |= cannot;
            if (cannot) {
                EXPECT_EQ(stroke, grey) << cls;
            }
            if (cls.find("copy") == std::string::npos) continue;
            ++copies;
            EXPECT_GT(apart(stroke, cone), 64) << cls << " drawn " << stroke << ", like the cone head's " << cone;
        }
        ASSERT_GT(copies, 100u);
        EXPECT_EQ(listed.count(grey) > 0, unpickable);
        EXPECT_EQ(svg.find("cannot be picked now") != std::string::npos, unpickable);
        EXPECT_EQ(std::count_if(col.legend.begin(), col.legend.end(), [](const auto &e) { return e.first == "legend-unpickable"; }),
                  unpickable ? 1 : 0);
        for (const auto &[cls, stroke] : col.legend)
            if (cls == "legend-copy") {
                EXPECT_EQ(stroke == grey, c.grey_copies);
            }
    }
}

}  // namespace

namespace {

// Two lines and a draft pass at an infinite HEIGHT, whose preview plane goes through
// (nan, nan, inf); with `far`, also a line and a point at 1e308, whose place on the page the
// picture's scale cannot hold.
session::Session far_part(bool far) {
    using json = nlohmann::json;
    json objects = json::array({{{"name", "L1"}, {"line", {{"from", {0, 0, 0}}, {"to", {20, 0, 0}}}}},
                                {{"name", "L2"}, {"line", {{"from", {20, 0, 0}}, {"to", {20, 15, 0}}}}}});
    if (far) {
        objects.push_back({{"name", "H1"}, {"line", {{"from", {-1e308, 0, 0}}, {"to", {1e308, 5, 0}}}}});
        objects.push_back({{"name", "P1"}, {"point", {1e308, 1, 0}}});
    }
    const json steps = json::array({{{"METHOD", "draft"}}, {{"HEIGHT", "inf"}}, {{"ANGLE", 20}}, "SHOW", "OK"});
    json s;
    s["title"] = "far part";
    s["requires"] = json::array({"geometry"});
    s["part"] = {{"objects", objects}};
    s["runs"] = json::array({{{"passes", json::array({{{"pick", {"L1", "L2"}}, {"dialog", steps}}, "cancel"})}}});
    return session::parse(s.dump(), "far_part.json");
}

// The attribute values of the picture that hold a NaN or an infinity.
std::vector<std::string> non_finite_numbers(const std::string &svg) {
    std::vector<std::string> found;
    for (std::size_t at = svg.find("=\""); at != std::string::npos; at = svg.find("=\"", at + 2)) {
        std::string value = svg.substr(at + 2, svg.find('"', at + 2) - at - 2);
        for (auto &c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (value.find("nan") != std::string::npos || value.find("inf") != std::string::npos) found.push_back(value);
    }
    return found;
}

std::string attribute_of(const std::string &svg, const std::string &element_has, const std::string &name) {
    const std::size_t at = svg.find(element_has);
    if (at == std::string::npos) return "(no " + element_has + ")";
    const std::size_t v = svg.find(" " + name + "=\"", at);
    return v == std::string::npos ? "(no " + name + ")" : svg.substr(v + name.size() + 3, svg.find('"', v + name.size() + 3) - v - name.size() - 3);
}

struct FarCase {
    const char *name;
    void (*change)(session::Scene &);
    const char *said;  // what the legend says was left out
    int coneheads;     // drawn
};

const FarCase far_cases[] = {
    {"AsPlayed", [](session::Scene &) {}, "1 curve, 1 point, 1 preview plane", 1},
    {"ConeHeads",
     [](session::Scene &sc) {
         sc.cones.push_back({{NAN, 0, 0}, {0, 1, 0}, "at NaN"});
         sc.cones.push_back({{5, 0, 0}, {INFINITY, 0, 0}, "along infinity"});
         sc.cones.push_back({{5, 0, 0}, {0, 1, 0}, "drawn"});
     },
     "1 curve, 1 point, 1 preview plane, 2 cone heads", 2},
    {"ViewNormal", [](session::Scene &sc) { sc.normal = {NAN, 0, 1}; }, "1 curve, 1 point, 1 preview plane", 1},
};

class FarCoordinates : public testing::TestWithParam<FarCase> {};

// What the picture cannot draw is left out and said in the legend, and sizes nothing: the
// curves it draws are where they are without it.
TEST_P(FarCoordinates, AreLeftOutAndSaid) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const FarCase &c = GetParam();
    // The host holds the part of the session played last: each is drawn before the next plays.
    const session::Session near = far_part(false), far = far_part(true);
    const session::Played near_played = play(near);
    session::Scene without = session::final_scene(near, near_played);
    without.plane.reset();
    const std::string near_svg = session::render_svg(without);
    const session::Played far_played = play(far);
    session::Scene sc = session::final_scene(far, far_played);
    // The tool makes no plane through a point of no finite size; a plane that came to the
    // scene with one must still not reach the picture's numbers.
    sc.plane = session::ScenePlane{0, {NAN, NAN, INFINITY}, {0, 0, 1}, "plane at HEIGHT inf"};
    c.change(sc);
    const std::string svg = session::render_svg(sc);
    EXPECT_EQ(non_finite_numbers(svg), std::vector<std::string>{});
    EXPECT_NE(svg.find(std::string("not drawn, coordinates not finite or beyond 1e100: ") + c.said + "</text>"), std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("data-name=\"H1\""), std::string::npos);
    EXPECT_EQ(svg.find("class=\"plane\""), std::string::npos);
    EXPECT_EQ(svg.find("class=\"point\""), std::string::npos);
    std::size_t coneheads = 0;
    for (std::size_t at = svg.find("class=\"conehead\""); at != std::string::npos; at = svg.find("class=\"conehead\"", at + 1)) ++coneheads;
    EXPECT_EQ(coneheads, static_cast<std::size_t>(c.coneheads));
    if (std::string(c.name) == "AsPlayed") {
        for (const char *line : {"data-name=\"L1\"", "data-name=\"L2\""})
            EXPECT_EQ(attribute_of(svg, line, "d"), attribute_of(near_svg, line, "d")) << line;
    }
    expect_same_on_threads(sc);
}

INSTANTIATE_TEST_SUITE_P(Picture, FarCoordinates, testing::ValuesIn(far_cases), [](const auto &info) { return std::string(info.param.name); });

}  // namespace
