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
#include <tinyxml2.h>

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
const Drawing splits[] = {{2, 1}, {3, 5}, {4, 64}, {3, 600}};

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

// The texts of the picture's elements of a class: `<text class="cone-label label" ...>` by
// "cone-label label", a legend row's text by its row's class ("legend-copy").
std::vector<std::string> texts_of(const std::string &svg, const std::string &cls) {
    std::vector<std::string> found;
    const std::regex text("<text class=\"" + cls + "\"[^>]*>([^<]*)</text>");
    const std::regex row("<g class=\"legend-entry " + cls + "\"[^>]*>\\s*(?:<path[^>]*/>\\s*)?<text[^>]*>([^<]*)</text>");
    for (const std::regex &r : {text, row})
        for (auto i = std::sregex_iterator(svg.begin(), svg.end(), r); i != std::sregex_iterator(); ++i) found.push_back((*i)[1]);
    return found;
}

std::size_t count_of(const std::string &svg, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
    return n;
}

// The tags of the preview planes the host holds now.
std::vector<standin::Tag> live_planes() {
    std::vector<standin::Tag> planes;
    for (standin::Tag t = 2; t < standin::object_count() + 2; ++t) {
        const auto o = standin::object(t);
        if (o && o->alive && o->type == standin::type::plane) planes.push_back(t);
    }
    return planes;
}

// Nothing stale: after the session the picture draws the cone heads the host still shows and
// the preview plane it still holds, and no other; the live page's picture too.
TEST_P(PictureOfExample, DrawsWhatTheHostShows) {
    const auto s = session::load(std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json");
    if (s.needs_geometry && !standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Played played = play(s);
    const auto cones = standin::coneheads();
    const auto planes = live_planes();
    const session::Scene final_scene = session::final_scene(s, played);
    for (const session::Scene &sc : {final_scene, session::current_scene(s, played, final_scene.normal, {})}) {
        SCOPED_TRACE(sc.live ? "live" : "after the session");
        ASSERT_EQ(sc.cones.size(), cones.size());
        for (std::size_t i = 0; i < cones.size(); ++i) {
            EXPECT_EQ(sc.cones[i].origin, cones[i].origin) << i;
            EXPECT_EQ(sc.cones[i].vec, cones[i].vec) << i;
        }
        EXPECT_EQ(sc.plane ? std::vector<standin::Tag>{sc.plane->tag} : std::vector<standin::Tag>{}, planes);
        const std::string svg = session::render_svg(sc);
        EXPECT_EQ(count_of(svg, "<g class=\"conehead\""), cones.size());
        EXPECT_EQ(count_of(svg, "<path class=\"plane\""), planes.size());
        EXPECT_EQ(texts_of(svg, "legend-plane").size(), planes.size());
    }
}

// The names are placed, each off those before it, in the order the curves are drawn: the names
// read as the curves they name do, whichever are drawn by points.
TEST_P(PictureOfExample, NamesInTheOrderOfTheirCurves) {
    const auto s = session::load(std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json");
    if (s.needs_geometry && !standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Played played = play(s);
    const std::string svg = session::render_svg(session::final_scene(s, played));
    std::vector<std::string> curves;
    const std::regex curve("<path class=\"curve input[^\"]*\" data-tag=\"[0-9]+\" data-name=\"([^\"]*)\"");
    for (auto i = std::sregex_iterator(svg.begin(), svg.end(), curve); i != std::sregex_iterator(); ++i) curves.push_back((*i)[1]);
    const std::vector<std::string> names = texts_of(svg, "name label");
    auto at = curves.begin();
    for (const std::string &name : names) {
        at = std::find(at, curves.end(), name);
        ASSERT_NE(at, curves.end()) << name << " is not named in the order of the curves";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, PictureOfExample, testing::ValuesIn(example_names()),
                         [](const auto &info) { return info.param; });

// A zig-zag of lines and arcs offset in many grouped copies, the input blanked, with an
// ellipse and a spline beside it that are drawn by points: copies written on the threads,
// input curves, curves by points and highlighted copies written in order among them.
session::Session many_copies(int segments = 20, int copies = 30) {
    using json = nlohmann::json;
    json objects = json::array(), picks = json::array();
    const double r = 12;
    for (int k = 0; k < segments; ++k) {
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
    const json steps = json::array({{{"DISTANCE", 0.05}}, {{"COPY", copies}}, "GROUP", {{"INPUT", "blank"}}, "OK"});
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

// Copies long enough that whole blocks of curves are drawn alike, and their text goes on in
// one piece.
TEST(Picture, LongCopiesAreTheSameOnThreads) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const session::Session s = many_copies(1000, 2);
    const session::Played played = play(s);
    ASSERT_EQ(played.copies.size(), 2u);
    expect_same_on_threads(session::final_scene(s, played));
}

// The colours of the picture's curve paths and of its legend's rows, and the cone heads'.
struct Colours {
    std::vector<std::pair<std::string, std::string>> curves;  // class, stroke
    std::vector<std::pair<std::string, std::string>> legend;  // class, stroke
    std::set<std::string> coneheads;
};

// A presentation attribute as the element is drawn with it: its own, or its nearest enclosing
// element's.
const char *drawn_with(const tinyxml2::XMLElement *e, const char *name) {
    for (const tinyxml2::XMLNode *n = e; n && n->ToElement(); n = n->Parent())
        if (const char *v = n->ToElement()->Attribute(name)) return v;
    return nullptr;
}

bool starts(const char *text, const std::string &with) { return text && std::string(text).rfind(with, 0) == 0; }

void colours_in(const tinyxml2::XMLElement *e, Colours &c) {
    for (; e; e = e->NextSiblingElement()) {
        const char *cls = e->Attribute("class");
        const char *stroke = drawn_with(e, "stroke");
        if (starts(cls, "curve") && stroke) c.curves.emplace_back(cls, stroke);
        if (starts(cls, "legend-entry ")) {
            const tinyxml2::XMLElement *row = e->FirstChildElement("path");
            if (row && drawn_with(row, "stroke")) c.legend.emplace_back(cls + 13, drawn_with(row, "stroke"));
        }
        if (starts(cls, "conehead") && stroke) c.coneheads.insert(stroke);
        colours_in(e->FirstChildElement(), c);
    }
}

Colours colours_of(const std::string &svg) {
    Colours c;
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    colours_in(doc.RootElement(), c);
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

// Two lines offset in two runs. The host fails the `failed_draw`th cone head it is asked for (0
// for none); the tool goes on without it.
session::Session two_runs(int failed_draw, const nlohmann::json &second_steps) {
    using json = nlohmann::json;
    json s;
    s["title"] = "two runs";
    s["requires"] = json::array({"geometry"});
    s["part"] = {{"objects", json::array({{{"name", "L1"}, {"line", {{"from", {0, 0, 0}}, {"to", {20, 0, 0}}}}},
                                          {{"name", "L2"}, {"line", {{"from", {20, 0, 0}}, {"to", {20, 15, 0}}}}}})}};
    if (failed_draw) s["faults"] = json::array({{{"op", "UF_DISP_conehead"}, {"nth", failed_draw}, {"status", 1}}});
    const json first = json::array({{{"DISTANCE", 2}}, "OK"});
    s["runs"] = json::array({{{"passes", json::array({{{"pick", {"L1", "L2"}}, {"dialog", first}}, "cancel"})}},
                             {{"passes", json::array({{{"pick", {"L1", "L2"}}, {"dialog", second_steps}}, "cancel"})}}});
    return session::parse(s.dump(), "two_runs.json");
}

// A run's cone head goes when the tool wipes it, as the next run does before it draws its own;
// the picture shows only the cone heads on the screen, each named by the run and pass that drew it.
TEST(Picture, ShowsOnlyTheConeHeadsOnTheScreen) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    using json = nlohmann::json;
    struct Case {
        const char *name;
        int failed_draw;
        json second_steps;
        std::vector<std::string> labels;  // of the cone heads drawn
    } cases[] = {
        {"run 2 draws its own", 0, json::array({{{"DISTANCE", 3}}, "OK"}), {"run 2 pass 1"}},
        {"run 2 wipes run 1's and fails to draw", 2, json::array({{{"DISTANCE", 3}}, "OK"}), {}},
        {"run 2 draws again after the failure", 2, json::array({{{"DISTANCE", 3}}, "REVERSE", "OK"}), {"run 2 pass 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const session::Session s = two_runs(c.failed_draw, c.second_steps);
        const session::Played played = play(s);
        ASSERT_EQ(played.copies.size(), 2u);
        ASSERT_EQ(standin::coneheads().size(), c.labels.size());
        const session::Scene final_scene = session::final_scene(s, played);
        for (const session::Scene &sc : {final_scene, session::current_scene(s, played, final_scene.normal, {})}) {
            SCOPED_TRACE(sc.live ? "live" : "after the session");
            const std::string svg = session::render_svg(sc);
            EXPECT_EQ(count_of(svg, "<g class=\"conehead\""), c.labels.size());
            std::vector<std::string> named, listed;
            for (const auto &l : c.labels) named.push_back("cone head, " + l), listed.push_back("cone head of " + l + " (offset side)");
            EXPECT_EQ(texts_of(svg, "cone-label label"), named);
            EXPECT_EQ(texts_of(svg, "legend-cone"), listed);
        }
    }
}

// A copy made from a copy says which, and how far it is from the curves the person picked: each
// Apply makes its result the next input. A link not made by a distance leaves the sum unsaid.
TEST(Picture, LegendSaysWhatADistanceIsMeasuredFrom) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    using json = nlohmann::json;
    struct Case {
        const char *name;
        json steps;
        std::vector<std::string> rows;  // the copies' rows of the legend
    } cases[] = {
        {"a chain of distances",
         json::array({{{"DISTANCE", -2}}, "Apply", {{"DISTANCE", -4}}, "Apply", {{"DISTANCE", -6}}, "Apply", {{"DISTANCE", 1}}, "OK"}),
         {"run 1 pass 1 Apply #1 copy 1: distance -2",
          "run 1 pass 1 Apply #2 copy 1: distance -4 from Apply #1 copy 1 (-6 from the input curves)",
          "run 1 pass 1 Apply #3 copy 1: distance -6 from Apply #2 copy 1 (-12 from the input curves)",
          "run 1 pass 1 OK #1 copy 1: distance 1 from Apply #3 copy 1 (-11 from the input curves)"}},
        {"a draft in the chain",
         json::array({{{"DISTANCE", 0.1}}, "Apply", {{"DISTANCE", 0.2}}, "Apply", {{"METHOD", "draft"}}, {{"HEIGHT", 10}}, "Apply",
                      {{"METHOD", "distance"}}, {{"DISTANCE", 1}}, "OK"}),
         {"run 1 pass 1 Apply #1 copy 1: distance 0.1",
          "run 1 pass 1 Apply #2 copy 1: distance 0.2 from Apply #1 copy 1 (0.3 from the input curves)",
          "run 1 pass 1 Apply #3 copy 1: height 10, angle 0 from Apply #2 copy 1",
          "run 1 pass 1 OK #1 copy 1: distance 1 from Apply #3 copy 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        json part = json::array({{{"name", "L1"}, {"line", {{"from", {0, 0, 0}}, {"to", {20, 0, 0}}}}},
                                 {{"name", "A1"}, {"arc", {{"center", {20, 10, 0}}, {"radius", 10}, {"start", -90}, {"end", 0}}}},
                                 {{"name", "L2"}, {"line", {{"from", {30, 10, 0}}, {"to", {30, 30, 0}}}}}});
        json s{{"title", "chain"}, {"requires", {"geometry"}}, {"part", {{"objects", part}}}};
        s["runs"] = json::array({{{"passes", json::array({{{"pick", {"L1", "A1", "L2"}}, {"dialog", c.steps}}, "cancel"})}}});
        const session::Session session = session::parse(s.dump(), "chain.json");
        const session::Played played = play(session);
        EXPECT_EQ(texts_of(session::render_svg(session::final_scene(session, played)), "legend-copy"), c.rows);
    }
}

// A zig-zag of `segments` lines in the plane through the X axis tilted by `tilt` radians about
// it (a spline in place of the line at `spline`, if any), picked in order and offset once.
session::Session tilted_chain(int segments, double tilt, int spline = -1) {
    using json = nlohmann::json;
    auto at = [tilt](double x, double y) { return json::array({x, y * std::cos(tilt), y * std::sin(tilt)}); };
    json objects = json::array(), picks = json::array();
    for (int k = 0; k < segments; ++k) {
        const double ax = 10.0 * k, ay = 4.0 * (k % 2), bx = ax + 10, by = 4.0 - ay;
        const std::string name = "c" + std::to_string(k + 1);
        if (k == spline)
            objects.push_back({{"name", name}, {"spline", {{"degree", 3}, {"poles", {at(ax, ay), at(ax + 3, ay + 1), at(bx - 3, by - 1), at(bx, by)}}}}});
        else
            objects.push_back({{"name", name}, {"line", {{"from", at(ax, ay)}, {"to", at(bx, by)}}}});
        picks.push_back(name);
    }
    json s;
    s["title"] = "tilted chain";
    s["requires"] = json::array({"geometry"});
    s["part"] = {{"objects", objects}};
    s["runs"] = json::array({{{"passes", json::array({{{"pick", picks}, {"dialog", json::array({{{"DISTANCE", 0.05}}, "OK"})}}, "cancel"})}}});
    return session::parse(s.dump(), "tilted_chain.json");
}

// The picture is seen along the normal of the chain's plane, turned to the WCS Z side; a chain
// of thousands of curves, whose points are found on several threads, with a curve among them
// drawn by points, alike.
TEST(Picture, SeenAlongTheChainsNormal) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const struct {
        const char *name;
        int segments, spline;
        double tilt;
    } cases[] = {{"a few lines", 3, -1, 0.3}, {"a few, seen from below", 3, -1, 2.5}, {"thousands with a spline", 3000, 1700, 0.3}, {"thousands", 3000, -1, 0.3}, {"some with a spline", 30, 17, 0.3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const session::Session s = tilted_chain(c.segments, c.tilt, c.spline);
        play(s);
        const standin::Vec3 n = session::view_normal(s);
        const double sign = std::cos(c.tilt) > 0 ? 1 : -1;
        EXPECT_NEAR(n[0], 0, 1e-12);
        EXPECT_NEAR(n[1], -sign * std::sin(c.tilt), 1e-12);
        EXPECT_NEAR(n[2], sign * std::cos(c.tilt), 1e-12);
    }
}

// Names with the characters XML gives entities for, and letters beyond ASCII, read back from
// the curves' elements as they were given, after the session and on the live page, with the
// picture well-formed.
TEST(Picture, NamesReadBackAsGiven) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    using json = nlohmann::json;
    const std::set<std::string> names = {"L<1> & \"a\"", "L'2' \xc3\xa9\xe7\xb7\x9a"};
    json objects = json::array({{{"name", *names.begin()}, {"line", {{"from", {0, 0, 0}}, {"to", {20, 0, 0}}}}},
                                {{"name", *names.rbegin()}, {"line", {{"from", {20, 0, 0}}, {"to", {20, 15, 0}}}}}});
    json s;
    s["title"] = "names";
    s["requires"] = json::array({"geometry"});
    s["part"] = {{"objects", objects}};
    s["runs"] = json::array({{{"passes", json::array({{{"pick", json(std::vector<std::string>(names.begin(), names.end()))},
                                                       {"dialog", json::array({{{"DISTANCE", 2}}, "OK"})}},
                                                      "cancel"})}}});
    const session::Session session = session::parse(s.dump(), "names.json");
    const session::Played played = play(session);
    const session::Scene after = session::final_scene(session, played);
    std::vector<standin::Tag> all;
    for (standin::Tag t = 2; t < played.model.size() + 2; ++t) all.push_back(t);
    for (const session::Scene &sc : {after, session::current_scene(session, played, after.normal, all, true)}) {
        SCOPED_TRACE(sc.live ? "live" : "after the session");
        const std::string svg = session::render_svg(sc);
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
        std::set<std::string> read;
        std::size_t copies = 0;
        std::vector<const tinyxml2::XMLElement *> todo = {doc.RootElement()};
        while (!todo.empty()) {
            const tinyxml2::XMLElement *e = todo.back();
            todo.pop_back();
            for (const tinyxml2::XMLElement *k = e->FirstChildElement(); k; k = k->NextSiblingElement()) todo.push_back(k);
            if (starts(e->Attribute("class"), "curve input")) read.insert(e->Attribute("data-name"));
            copies += starts(e->Attribute("class"), "curve copy");
        }
        EXPECT_EQ(read, names);
        EXPECT_EQ(copies, 2u);
    }
}

// XML cannot hold most control characters, even as references: a title or a session file's
// name that holds one is drawn with the replacement character, and the picture stays readable.
TEST(Picture, ControlCharactersOfTextsAreReplaced) {
    using json = nlohmann::json;
    struct Case {
        const char *title, *file, *drawn;
    };
    for (const Case &c : {Case{"tab\there, bell\x07 and \x1f", "plain.json", "tab\there, bell\xef\xbf\xbd and \xef\xbf\xbd"},
                          Case{nullptr, "odd\x01name.json", "odd\xef\xbf\xbdname.json"}}) {
        SCOPED_TRACE(c.drawn);
        json s;
        if (c.title) s["title"] = c.title;
        s["part"] = {{"objects", json::array({{{"name", "P"}, {"point", {0, 0, 0}}}})}};
        s["runs"] = json::array({json::object()});
        const session::Session session = session::parse(s.dump(), c.file);
        const std::string svg = session::render_svg(session::final_scene(session, play(session)));
        EXPECT_EQ(std::find_if(svg.begin(), svg.end(),
                               [](char k) { return static_cast<unsigned char>(k) < 0x20 && k != '\t' && k != '\n' && k != '\r'; }),
                  svg.end());
        EXPECT_NE(svg.find(c.drawn), std::string::npos);
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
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
