// The picture is drawn on several threads in blocks of curves; however it is split, it must be
// the picture drawn on one, byte for byte, as a string and as a file.
#include <cmath>
#include <cstdio>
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

}  // namespace
