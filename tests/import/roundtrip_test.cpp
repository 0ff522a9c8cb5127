// A drawing read, offset by the tool, written as DXF and read again: the same curves, on the
// layers of the input and of each copy.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dxf_export.h"
#include "curve_points.h"
#include "import.h"
#include "player.h"
#include "session.h"

namespace {

using session::import::Drawing;
using standin::Curve;
using standin::Tag;
using standin::Vec3;

const std::string fixtures = QUENLAR_IMPORT_FIXTURES;

using import_test::at;
using import_test::dist;

// The same curve within tol: lines by their ends, arcs by their ends (either way round: an arc
// about -Z is written as the arc about +Z) and middle, circles by centre and radius, splines by
// their data.
void expect_same(const Curve &original, const Curve &spline, const Curve &back, const std::string &what) {
    constexpr double tol = 1e-9;
    if (original.form == Curve::Form::line) {
        ASSERT_EQ(back.form, Curve::Form::line) << what;
        EXPECT_LT(dist(original.p0, back.p0), tol) << what;
        EXPECT_LT(dist(original.p1, back.p1), tol) << what;
        return;
    }
    if (original.form == Curve::Form::arc && std::fabs(std::fabs(original.normal[2]) - 1) < 1e-12) {
        ASSERT_EQ(back.form, Curve::Form::arc) << what;
        EXPECT_LT(dist(original.center, back.center), tol) << what;
        EXPECT_NEAR(original.radius, back.radius, tol) << what;
        EXPECT_NEAR(original.end_angle - original.start_angle, back.end_angle - back.start_angle, 1e-9) << what;
        if (original.end_angle - original.start_angle >= 360) return;  // a CIRCLE has no start
        EXPECT_LT(dist(at(original, 0.5), at(back, 0.5)), tol) << what;
        const bool same_way = dist(at(original, 0), at(back, 0)) < tol && dist(at(original, 1), at(back, 1)) < tol;
        const bool turned = dist(at(original, 0), at(back, 1)) < tol && dist(at(original, 1), at(back, 0)) < tol;
        EXPECT_TRUE(same_way || turned) << what;
        return;
    }
    ASSERT_EQ(back.form, Curve::Form::spline) << what;
    EXPECT_EQ(back.degree, spline.degree) << what;
    ASSERT_EQ(back.poles.size(), spline.poles.size()) << what;
    for (std::size_t i = 0; i < spline.poles.size(); ++i) EXPECT_LT(dist(back.poles[i], spline.poles[i]), tol) << what;
    ASSERT_EQ(back.knots.size(), spline.knots.size()) << what;
    for (std::size_t i = 0; i < spline.knots.size(); ++i) EXPECT_NEAR(back.knots[i], spline.knots[i], tol) << what;
    ASSERT_EQ(back.weights.size(), spline.weights.size()) << what;
    for (std::size_t i = 0; i < spline.weights.size(); ++i) EXPECT_NEAR(back.weights[i], spline.weights[i], tol) << what;
}

struct Written {
    Tag tag;
    Curve curve, spline;
};

// Plays the session, writes its DXF and reads it back; `live` gets the curves as the host held
// them, in the order written.
Drawing round_trip(const session::Session &s, std::vector<Written> &live, session::Played &played) {
    std::ostringstream transcript;
    played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    EXPECT_TRUE(played.mismatches.empty()) << transcript.str();
    EXPECT_TRUE(played.violations.empty()) << transcript.str();
    const auto file = std::filesystem::temp_directory_path() / ("quenlar-roundtrip-" + std::to_string(::getpid()) + ".dxf");
    EXPECT_NO_THROW(session::write_dxf(file.string(), s, played));
    for (Tag t = 2; t < played.model.size() + 2; ++t) {
        const auto *o = played.model.find(t);
        const int type = o ? o->type : 0;
        if (o && o->alive && (type == standin::type::line || type == standin::type::arc || type == standin::type::conic ||
                              type == standin::type::spline ||
                              (type == standin::type::solid && o->subtype == standin::subtype::solid_edge)))
            live.push_back({t, standin::curve_of(t), standin::spline_of(t)});
    }
    Drawing back = session::import::read(file.string());
    std::filesystem::remove(file);
    return back;
}

TEST(RoundTrip, ImportOffsetExportImportGivesTheSameCurvesOnTheirLayers) {
    if (!standin::geometry_available()) GTEST_SKIP() << "the offsets need geometry";
    const auto s = session::load(fixtures + "/bracket.json");
    std::vector<Written> live;
    session::Played played;
    const Drawing back = round_trip(s, live, played);
    EXPECT_EQ(back.unit, "millimetres");
    ASSERT_EQ(back.items.size(), live.size());
    std::vector<std::string> layers;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const auto &item = back.items[i];
        if (std::find(layers.begin(), layers.end(), item.layer) == layers.end()) layers.push_back(item.layer);
        expect_same(live[i].curve, live[i].spline, item.curve, item.name + " for " + played.model.label(live[i].tag));
    }
    EXPECT_EQ(layers, (std::vector<std::string>{"OUTLINE", "HOLES", "OFFSET_R1P1_C1", "OFFSET_R1P1_C2", "OFFSET_R1P2_C1",
                                                "OFFSET_R1P3_C1"}));
}

// Ellipses, splines and arcs off the XY plane come back as the splines they are; arcs about -Z
// as arcs about +Z.
TEST(RoundTrip, EveryKindOfCurveComesBack) {
    if (!standin::geometry_available()) GTEST_SKIP() << "the curves' splines need geometry";
    const std::pair<const char *, std::size_t> drawings[] = {
        {"kinds.dxf", 4}, {"ocs.dxf", 2}, {"blocks.dxf", 1}, {"bulges.dxf", 0}, {"part.step", 1}};
    for (const auto &[name, splines_expected] : drawings) {
        const auto s = session::load(fixtures + "/" + name);
        std::vector<Written> live;
        session::Played played;
        const Drawing back = round_trip(s, live, played);
        ASSERT_EQ(back.items.size(), live.size()) << name;
        std::size_t splines = 0;
        for (std::size_t i = 0; i < live.size(); ++i) {
            splines += back.items[i].curve.form == Curve::Form::spline;
            expect_same(live[i].curve, live[i].spline, back.items[i].curve,
                        std::string(name) + " " + back.items[i].name + " for " + played.model.label(live[i].tag));
        }
        EXPECT_EQ(splines, splines_expected) << name;
    }
}

// Every handle the export refers to is one it wrote: the dimension style's text style (group
// 340) is the STYLE record's handle, the same in every run, not whatever lay in memory.
TEST(RoundTrip, TheDimensionStyleNamesTheTextStyleWritten) {
    if (!standin::geometry_available()) GTEST_SKIP() << "the export needs geometry";
    const auto s = session::load(fixtures + "/bracket.dxf");
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    const auto file = std::filesystem::temp_directory_path() / ("quenlar-handles-" + std::to_string(::getpid()) + ".dxf");
    ASSERT_NO_THROW(session::write_dxf(file.string(), s, played));
    std::ifstream in(file);
    std::string code, value, record, style_handle;
    std::vector<std::string> text_styles;  // group 340 of each DIMSTYLE record
    while (std::getline(in, code) && std::getline(in, value)) {
        const int c = std::stoi(code);
        if (c == 0) record = value;
        if (record == "STYLE" && c == 5) style_handle = value;
        if (record == "DIMSTYLE" && c == 340) text_styles.push_back(value);
    }
    std::filesystem::remove(file);
    ASSERT_FALSE(style_handle.empty());
    ASSERT_FALSE(text_styles.empty());
    for (const std::string &h : text_styles) EXPECT_EQ(h, style_handle);
}

TEST(RoundTrip, AFileThatCannotBeWrittenToItsEndIsAFailure) {
    if (!standin::geometry_available()) GTEST_SKIP() << "the export needs geometry";
    const auto s = session::load(fixtures + "/bracket.dxf");
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    try {
        session::write_dxf("/dev/full", s, played);
        ADD_FAILURE() << "a file not written to its end was taken as written";
    } catch (const session::Error &e) {
        EXPECT_STREQ(e.what(), "quenlar-session: cannot write /dev/full: the file was not written to its end");
    }
}

}  // namespace
