// Drawings read into a part: each entity kind with the curves it gives, units, blocks, object
// coordinate systems, bulges; the files the import refuses; sessions that bring a drawing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "curve_points.h"
#include "import.h"
#include "session.h"

namespace {

using session::import::Drawing;
using session::import::Item;
using standin::Curve;
using standin::Vec3;

const std::string fixtures = QUENLAR_IMPORT_FIXTURES;
// Sine and cosine of 45 degrees, about 0.7071, from which the tables build their diagonal
// directions, the mid-points of quarter arcs and the middle weight of a quarter-circle spline.
const double r2 = std::sqrt(0.5);

using import_test::at;
using import_test::dist;

// What a curve of a fixture must be: its form and its points at the start, middle and end (for
// a whole circle or ellipse the centre, radii and normal instead; for a spline its data).
struct Expected {
    // The fixture's base name; drawing() adds the folder and ".dxf".
    const char *file;
    // The item's full name: layer, colon, then the entity's id. A polyline's segments add ".1",
    // ".2" and so on, and an entity placed by an INSERT has the INSERT's id before its own, as in
    // "PARTS:3C/39/33".
    const char *name;
    Curve::Form form;
    // Left empty for a whole circle or ellipse, which makes the test check for a 360 degree sweep
    // instead, and for a spline, whose points at() does not work out.
    std::vector<Vec3> points;  // at t = 0, 0.5, 1
    // The centre is compared when radius is above 0, the normal for any arc or ellipse. The
    // default normal +Z therefore holds for rows that don't give one.
    Vec3 center{}, normal{0, 0, 1};
    // Zero means that the row gives no radius: centre, radii and sweep are then not compared, and
    // the points alone fix the curve.
    double radius = 0, radius2 = 0;
    std::vector<Vec3> poles{};
    // Empty weights demand that the curve has none, since the sizes must match. The degree is not
    // given here but follows from the counts of knots and poles.
    std::vector<double> knots{}, weights{};
};

using F = Curve::Form;
// Rows stop at the last field they need, and {} or 0 fills a field passed over on the way. In
// O:32.1 the {} before the normal is such a filler, as its radius stays 0 and the centre goes
// unchecked. The middle points are worked out by hand: P:30.4 has its centre at (-5, 5) and radius
// 10 * r2, about 7.07, so its middle lies at x = -5 + 7.07 = 2.07.
const Expected curves[] = {
    // every kind the part holds
    {"kinds", "CONTOUR:32", F::line, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}},
    {"kinds", "CONTOUR:33", F::arc, {{10, 0, 0}, {15, 5, 0}, {10, 10, 0}}},
    {"kinds", "CONTOUR:34", F::arc, {}, {20, 20, 1}, {0, 0, 1}, 3},
    // major axis 6 along (1, 1), minor 3, parameters 0 to 90
    {"kinds", "CONTOUR:35", F::ellipse, {{30 + 6 * r2, 6 * r2, 0}, {31.5, 4.5, 0}, {30 - 3 * r2, 3 * r2, 0}}},
    {"kinds", "CONTOUR:36", F::ellipse, {}, {40, 0, 0}, {0, 0, 1}, 4, 1},
    {"kinds", "CONTOUR:37", F::spline, {}, {}, {}, 0, 0,
     {{0, 20, 0}, {5, 30, 0}, {10, 25, 0}, {15, 30, 0}, {20, 20, 0}}, {0, 0, 0, 0, 1, 3, 3, 3, 3}},
    {"kinds", "CONTOUR:38", F::spline, {}, {}, {}, 0, 0, {{60, 0, 0}, {60, 10, 0}, {50, 10, 0}}, {0, 0, 0, 1, 1, 1}, {1, r2, 1}},
    // polylines: bulges either way, closed, with elevation, old style, 3D
    {"bulges", "P:30.1", F::line, {{0, 0, 2}, {5, 0, 2}, {10, 0, 2}}},
    {"bulges", "P:30.2", F::arc, {{10, 0, 2}, {15, 5, 2}, {10, 10, 2}}},
    {"bulges", "P:30.3", F::line, {{10, 10, 2}, {5, 10, 2}, {0, 10, 2}}},
    // clockwise from (0, 10) to (0, 0): the arc runs counter-clockwise from its far end
    {"bulges", "P:30.4", F::arc, {{0, 0, 2}, {-5 + 50 * r2 / 5, 5, 2}, {0, 10, 2}}},
    {"bulges", "P:31.1", F::line, {{20, 0, 0}, {25, 0, 0}, {30, 0, 0}}},
    {"bulges", "P:31.3", F::line, {{30, 0, 0}, {30, 5, 0}, {30, 10, 0}}},
    {"bulges", "P:32.1", F::arc, {{40, 0, 3}, {45, -5, 3}, {50, 0, 3}}},
    {"bulges", "P:32.2", F::line, {{50, 0, 3}, {50, 5, 3}, {50, 10, 3}}},
    {"bulges", "P:37.2", F::line, {{70, 0, 5}, {70, 5, 7.5}, {70, 10, 10}}},
    // object coordinate systems by the arbitrary axis algorithm
    {"ocs", "O:30", F::arc, {{-7, 0, 0}, {-5 - 2 * r2, 2 * r2, 0}, {-5, 2, 0}}, {-5, 0, 0}, {0, 0, -1}, 2},
    {"ocs", "O:31", F::arc, {}, {3, 1, 2}, {1, 0, 0}, 1},
    // an INSERT of extrusion -Z: its OCS X is the world's -X
    {"ocs", "O:37/36", F::line, {{-2, 3, 0}, {-2.5, 3, 0}, {-3, 3, 0}}},
    {"ocs", "O:32.1", F::arc, {{0, 3 * r2, 3 * r2}, {-2, 4 * r2, 2 * r2}, {-4, 3 * r2, 3 * r2}}, {}, {0, r2, r2}},
    // blocks: base point, scale, rotation, nesting, unequal scales
    {"blocks", "PARTS:3C/38", F::line, {{100, 0, 0}, {110, 0, 0}, {120, 0, 0}}},
    {"blocks", "PARTS:3C/39/33", F::arc, {}, {110, 10, 0}, {0, 0, 1}, 2},
    {"blocks", "PARTS:3C/39/34", F::line, {{110, 8, 0}, {110, 10, 0}, {110, 12, 0}}},
    {"blocks", "PARTS:3E/33", F::ellipse, {}, {0, 100, 0}, {0, 0, 1}, 3, 1},
    {"blocks", "PARTS:3E/34", F::line, {{-3, 100, 0}, {0, 100, 0}, {3, 100, 0}}},
};

void PrintTo(const Expected &e, std::ostream *os) { *os << e.file << " " << e.name; }

// The map lives in a function so that it is built on first use, after the fixture path it depends
// on has its value.
std::map<std::string, Drawing> &read_cache() {
    static std::map<std::string, Drawing> cache;
    return cache;
}
// Reads a DXF fixture once and hands out the same Drawing to later callers. The reference stays
// good while other drawings are added, because a std::map does not move its elements. If the read
// throws, nothing is stored.
const Drawing &drawing(const std::string &name) {
    auto &cache = read_cache();
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.emplace(name, session::import::read(fixtures + "/" + name + ".dxf")).first;
    return it->second;
}
// Finds an item by its full name. The pointer goes into d.items, so it must not outlive the
// drawing; callers check it for null with ASSERT_NE before they use it.
const Item *item(const Drawing &d, const std::string &name) {
    for (const Item &i : d.items)
        if (i.name == name) return &i;
    return nullptr;
}

class EntityKinds : public ::testing::TestWithParam<Expected> {};

// Looks the row's item up in the cached drawing and compares whichever description the row gives:
// points, centre and radii, or spline data. The form comes first, since it decides how the other
// fields of the curve are to be read.
TEST_P(EntityKinds, GiveTheirCurves) {
    const Expected &e = GetParam();
    const Item *i = item(drawing(e.file), e.name);
    ASSERT_NE(i, nullptr) << e.name << " is not read from " << e.file;
    const Curve &c = i->curve;
    // Compared as integers so that a mismatch prints as plain numbers. A wrong form ends the test
    // here, before at() would evaluate the curve by the wrong formula.
    ASSERT_EQ(static_cast<int>(c.form), static_cast<int>(e.form)) << e.name;
    for (std::size_t k = 0; k < e.points.size(); ++k) {
        // The index gives the share of the run: k = 0, 1, 2 become t = 0, 0.5, 1. Start and end
        // are told apart, so an arc that runs the wrong way round fails even if it covers the same
        // points.
        const Vec3 p = at(c, k * 0.5);
        EXPECT_LT(dist(p, e.points[k]), 1e-9) << e.name << " at t=" << k * 0.5 << ": (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    }
    if (e.radius > 0) {
        EXPECT_LT(dist(c.center, e.center), 1e-9) << e.name;
        EXPECT_NEAR(c.radius, e.radius, 1e-9) << e.name;
        // An arc's second radius is not compared; at() uses the first one for both axes of an arc.
        if (e.form == F::ellipse) { EXPECT_NEAR(c.radius2, e.radius2, 1e-9) << e.name; }
        // A row without points is a whole circle or ellipse. The sweep must be 360 degrees, while
        // the angle it starts from is left open.
        if (e.points.empty()) { EXPECT_NEAR(c.end_angle - c.start_angle, 360, 1e-9) << e.name; }
    }
    // The normal sets the sense of the sweep as well as the plane: a circle seen from below has
    // normal (0, 0, -1), and its angles then run clockwise when seen from above.
    if (e.form == F::arc || e.form == F::ellipse) { EXPECT_LT(dist(c.normal, e.normal), 1e-9) << e.name; }
    if (e.form == F::spline) {
        // The sizes are asserted first because the loop indexes the curve's poles by the row's
        // count. The same goes for the weights below.
        ASSERT_EQ(c.poles.size(), e.poles.size()) << e.name;
        for (std::size_t k = 0; k < e.poles.size(); ++k) EXPECT_LT(dist(c.poles[k], e.poles[k]), 1e-12) << e.name;
        EXPECT_EQ(c.knots, e.knots) << e.name;
        ASSERT_EQ(c.weights.size(), e.weights.size()) << e.name;
        for (std::size_t k = 0; k < e.weights.size(); ++k) EXPECT_NEAR(c.weights[k], e.weights[k], 1e-12) << e.name;
        // Knots = poles + degree + 1. CONTOUR:37 has 9 knots and 5 poles, which gives degree 3;
        // CONTOUR:38 has 6 and 3, which gives degree 2.
        EXPECT_EQ(c.degree, static_cast<int>(e.knots.size() - e.poles.size() - 1)) << e.name;
    }
}

// GoogleTest allows just letters, digits and underscores in these names, and the entity names hold
// ":", "." and "/". The row's index stands in for them, so the first test is "kinds_0"; a row
// inserted in the table renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Fixtures, EntityKinds, ::testing::ValuesIn(curves),
                         [](const auto &info) { return std::string(info.param.file) + "_" + std::to_string(info.index); });

TEST(Drawing, NamesLayersInOrderAndTellsWhatItLeftOut) {
    const Drawing &d = drawing("kinds");
    EXPECT_EQ(d.unit, "millimetres");
    const Item *point = item(d, "MARKS:3A");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->kind, Item::Kind::point);
    EXPECT_EQ(point->point, (Vec3{1, 2, 3}));
    // Compared as a sequence, so the order of the kinds counts as well as the numbers beside them.
    const std::vector<std::pair<std::string, std::size_t>> left_out = {
        {"SPLINE (fit points only)", 1}, {"paper space", 1}, {"TEXT", 1}, {"MTEXT", 1},
        {"3DFACE", 1}, {"SOLID", 1}, {"HATCH", 1}, {"DIMENSION", 1}};
    EXPECT_EQ(d.left_out, left_out);
    EXPECT_EQ(d.degenerate, std::vector<std::string>{"CONTOUR:54 (the line has no length)"});
    // The whole text is compared, line breaks and indentation included. Points are counted apart
    // from curves: the eight items are seven curves and MARKS:3A.
    EXPECT_EQ(session::import::summary(d, ""),
              "drawing " + fixtures + "/kinds.dxf: unit millimetres; 2 layers, 7 curves, 1 points\n"
              "  layer CONTOUR: CONTOUR:32, CONTOUR:33, CONTOUR:34, CONTOUR:35, CONTOUR:36, CONTOUR:37, CONTOUR:38\n"
              "  layer MARKS: MARKS:3A\n"
              "  left out, the part cannot hold them: 1 SPLINE (fit points only), 1 paper space, 1 TEXT, 1 MTEXT, "
              "1 3DFACE, 1 SOLID, 1 HATCH, 1 DIMENSION\n"
              "  left out, degenerate: CONTOUR:54 (the line has no length)\n");
}

TEST(Drawing, PolylineSegmentsInOrderWithTheOneOfNoLengthListed) {
    const Drawing &d = drawing("bulges");
    std::vector<std::string> names;
    for (const Item &i : d.items) names.push_back(i.name);
    // P:31.2 is absent but P:31.3 keeps its number: a segment dropped for having no length still
    // uses one up, so a name tells the segment's place in the polyline.
    EXPECT_EQ(names, (std::vector<std::string>{"P:30.1", "P:30.2", "P:30.3", "P:30.4", "P:31.1", "P:31.3", "P:32.1",
                                               "P:32.2", "P:37.1", "P:37.2"}));
    EXPECT_EQ(d.degenerate, std::vector<std::string>{"P:31.2 (the line has no length)"});
}

TEST(Drawing, BlockEntitiesOnLayerZeroTakeTheInsertsLayerAndBlockContentsLeftOutCountPerPlacement) {
    const Drawing &d = drawing("blocks");
    // Nested placements are included: PARTS:3C/39/33 lies two INSERTs deep and is still on PARTS.
    for (const Item &i : d.items) EXPECT_EQ(i.layer, "PARTS") << i.name;
    EXPECT_EQ(d.left_out, (std::vector<std::pair<std::string, std::size_t>>{{"TEXT", 1}}));
}

TEST(Drawing, UnitIsTheHeadersInsunits) {
    EXPECT_EQ(drawing("inches").unit, "inches");
    EXPECT_EQ(drawing("bracket").unit, "millimetres");
}

// The number of the first line of the file that is `marker` (that begins with it, for a marker
// ending in "..."), plus offset.
std::size_t line_of(const std::string &file, std::string marker, int offset) {
    // The size test keeps a marker of just "..." literal. Without the trailing dots the whole line
    // must be equal, with its indentation, as getline takes off nothing but the newline.
    const bool prefix = marker.size() > 3 && marker.compare(marker.size() - 3, 3, "...") == 0;
    if (prefix) marker.resize(marker.size() - 3);
    std::ifstream in(file);
    std::string l;
    for (std::size_t n = 1; std::getline(in, l); ++n)
        if (prefix ? l.rfind(marker, 0) == 0 : l == marker) return n + offset;
    // No line matched. Lines are counted from 1, so 0 cannot be mistaken for one of them.
    return 0;
}

// Shared by the DXF and the STEP tables. The STEP test reads the file and message alone, so marker
// and offset stay nullptr and 0 there.
struct Bad {
    const char *file;
    const char *marker;  // the line at fault holds it (nullptr: any line)
    // DXF writes a group code on one line and its value on the next. An error that is placed at
    // the code thus lies at -1 from a marker that is the value, as with "nan" under its group code
    // 11.
    int offset;          // ... or lies this many lines from it
    const char *message;
};

// The messages are fragments, looked for anywhere in the error's message. Each marker must first
// occur in its file at the place meant, because line_of stops at the first match.
const Bad bad_files[] = {
    {"bad_not_dxf", "This is a letter...", 0, "not a DXF file"},
    {"bad_truncated", nullptr, 0, "truncated"},
    {"bad_unit", "$INSUNITS", 1, "$INSUNITS 99 is no unit the format knows"},
    {"bad_nan", "nan", -1, "group 11 holds \"nan\", not a finite number"},
    {"bad_long_line", "XXXXXXXX...", 0, "the line is longer than 1000 characters"},
    {"bad_one_vertex", "LWPOLYLINE", -1, "a polyline needs two vertices or more, this one has 1"},
    {"bad_bulge_first", "A0", 5, "group 42 comes before its first vertex"},
    {"bad_vertex_count", "999999999", -1, "is more than the file can hold"},
    {"bad_self_insert", "INSERT", -1, "the block \"LOOP\" inserts itself"},
    {"bad_spline_counts", "SPLINE", -1, "the SPLINE does not give its counts of knots and control points"},
};

void PrintTo(const Bad &b, std::ostream *os) { *os << b.file; }

// The plain tests below use BadFiles as their suite name too. The two don't clash, as the
// parameterized ones are registered under "Fixtures/BadFiles".
class BadFiles : public ::testing::TestWithParam<Bad> {};

// The error must carry file, line and message separately and also join them in what(). An
// exception of another type is not caught here and so fails the test.
TEST_P(BadFiles, AreRefusedNamingTheFileAndLine) {
    const Bad &b = GetParam();
    const std::string file = fixtures + "/" + b.file + ".dxf";
    try {
        session::import::read(file);
        FAIL() << file << " was read";
    } catch (const session::import::Error &e) {
        EXPECT_EQ(e.file(), file);
        EXPECT_NE(e.message().find(b.message), std::string::npos) << e.what();
        if (b.marker) { EXPECT_EQ(e.line(), line_of(file, b.marker, b.offset)) << e.what(); }
        // what() must begin "file:line: ". This is checked for rows without a marker too, against
        // the line that the error itself gives.
        EXPECT_EQ(std::string(e.what()).rfind(file + ":" + std::to_string(e.line()) + ": ", 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadFiles, ::testing::ValuesIn(bad_files),
                         [](const auto &info) { return std::string(info.param.file); });

// A large file of noise, written in pieces: refused at once, the memory used staying small.
TEST(BadFiles, HundredMegabytesOfGarbageAreRefusedWithoutReadingThemIn) {
    const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
    for (const bool with_head : {false, true}) {
        const auto file = std::filesystem::temp_directory_path() / ("quenlar-garbage-" + std::to_string(with_head) + ".dxf");
        {
            // The inner scope closes the stream, which puts the last bytes in the file before it
            // is read, and frees the chunk before memory is measured.
            std::ofstream out(file, std::ios::binary);
            if (with_head) out << head;
            std::vector<char> chunk(1 << 20);
            // A fixed start gives the same noise on every run. It must not be zero, because the
            // shifts and exclusive-ors below would then yield nothing but zeros.
            std::uint64_t x = 88172645463325252ULL;
            for (int mb = 0; mb < 100; ++mb) {
                for (char &c : chunk) {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    // Keeps the low byte of the state. The state carries on from one chunk to the
                    // next, so the pieces differ.
                    c = static_cast<char>(x);
                }
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            }
        }
        rusage before{}, after{};
        // ru_maxrss is the highest resident size the process has reached so far, in kilobytes on
        // Linux. The difference between the two calls is how far the read pushed that peak up.
        getrusage(RUSAGE_SELF, &before);
        try {
            session::import::read(file.string());
            // ADD_FAILURE lets the test go on, so that the large file is still removed below; FAIL
            // would return at once and leave it behind.
            ADD_FAILURE() << "garbage was read";
        } catch (const session::import::Error &e) {
            EXPECT_EQ(e.line(), with_head ? 5u : 1u) << e.what();
        }
        getrusage(RUSAGE_SELF, &after);
        // 16 * 1024 kilobytes is 16 MB, far less than the 100 MB of the file, so a reader that
        // took the file in whole would go over it.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes more at the peak";
        std::filesystem::remove(file);
    }
}

TEST(BadFiles, ThatAreNoFileOrOfAnotherKindAreRefused) {
    EXPECT_THROW(session::import::read(fixtures + "/no-such-file.dxf"), session::import::Error);
    EXPECT_THROW(session::import::read(fixtures + "/make_fixtures.py"), session::import::Error);
}

// ---- STEP and IGES ---------------------------------------------------------------------------

bool reads_step() { return standin::geometry_available(); }

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under the address sanitizer, while Clang answers through __has_feature. That
// query sits in an #if of its own because a compiler without __has_feature could not parse it in
// the same condition.
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Reads the file itself, since drawing() looks for ".dxf" names. The two free curves must come as
// items and the plate as one body whose edges are not among the items.
TEST(Step, EdgesOfSolidsAreABodysAndFreeEdgesCurvesNamedAsTheFileNamesThem) {
    if (!reads_step()) GTEST_SKIP() << "STEP is read with the geometry kernel";
    const Drawing d = session::import::read(fixtures + "/part.step");
    EXPECT_EQ(d.unit, "millimetres");
    ASSERT_EQ(d.items.size(), 2u);
    const Item *arc = item(d, "ARC");
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->layer, "SKETCH");
    ASSERT_EQ(arc->curve.form, F::arc);
    EXPECT_LT(dist(arc->curve.center, {70, 0, 0}), 1e-9);
    EXPECT_NEAR(arc->curve.radius, 10, 1e-9);
    // The centre and radius leave open which part of the circle is drawn; the middle point,
    // straight above the centre at (70, 10, 0), settles it.
    EXPECT_LT(dist(at(arc->curve, 0.5), {70, 10, 0}), 1e-9);
    const Item *spline = item(d, "CURVE");
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->curve.form, F::spline);
    EXPECT_EQ(spline->curve.degree, 3);
    EXPECT_EQ(spline->curve.poles, (std::vector<Vec3>{{60, 20, 0}, {65, 30, 0}, {75, 10, 0}, {80, 20, 0}}));
    EXPECT_EQ(spline->curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    ASSERT_EQ(d.bodies.size(), 1u);
    const auto &plate = d.bodies[0];
    EXPECT_EQ(plate.name, "PLATE");
    EXPECT_EQ(plate.faces, 7);  // the box's six and the hole's
    std::size_t lines = 0, circles = 0;
    for (const Item &e : plate.edges) {
        EXPECT_EQ(e.name.rfind("PLATE.e", 0), 0u) << e.name;
        if (e.curve.form == F::line) ++lines;
        // A circle counts when it has the hole's radius 5 and is whole. A rim split into two half
        // arcs would not be counted.
        if (e.curve.form == F::arc && std::fabs(e.curve.radius - 5) < 1e-9 && e.curve.end_angle - e.curve.start_angle == 360) ++circles;
    }
    EXPECT_EQ(lines, 13u);  // the box's twelve and the hole's seam
    EXPECT_EQ(circles, 2u);
}

// IGES keeps the plate as faces without a solid: its edges come as curves, each face's own.
TEST(Step, IgesIsReadTheSameWay) {
    if (!reads_step()) GTEST_SKIP() << "IGES is read with the geometry kernel";
    const Drawing d = session::import::read(fixtures + "/part.igs");
    const Item *arc = item(d, "ARC");
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->curve.form, F::arc);
    EXPECT_NEAR(arc->curve.radius, 10, 1e-9);
    const Item *spline = item(d, "CURVE");
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->curve.form, F::spline);
    // Thirty is twice the fifteen edges of the STEP plate: an edge where two faces meet comes once
    // from each of them.
    EXPECT_EQ(std::count_if(d.items.begin(), d.items.end(), [](const Item &i) { return i.name.rfind("PLATE.e", 0) == 0; }), 30);
}

const Bad bad_steps[] = {
    {"bad_not_step", nullptr, 0, "not a STEP file the kernel can read"},
    {"bad_reference", nullptr, 0, "#99999"},
    {"bad_crash", nullptr, 0, "the geometry kernel's reader failed on the file"},
};

class BadSteps : public ::testing::TestWithParam<Bad> {};

// A crash in the geometry kernel's reader must come back as an import error like the others. If it
// reached this process, the whole test run would end with it.
TEST_P(BadSteps, AreRefusedNamingTheFileAndEntityWithoutTakingTheRunnerDown) {
    if (!reads_step()) GTEST_SKIP() << "STEP is read with the geometry kernel";
    const std::string file = fixtures + "/" + GetParam().file + ".step";
    try {
        session::import::read(file);
        FAIL() << file << " was read";
    } catch (const session::import::Error &e) {
        EXPECT_EQ(e.file(), file);
        EXPECT_NE(e.message().find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BadSteps, ::testing::ValuesIn(bad_steps),
                         [](const auto &info) { return std::string(info.param.file); });

// The reader goes no further than its limits: it is stopped, and the file refused saying so.
TEST(Step, AReaderPastItsTimeIsStoppedAndTheFileRefused) {
    if (!reads_step()) GTEST_SKIP() << "STEP is read with the geometry kernel";
    // A path that never gives its data: a pipe no one writes to.
    char tmpl[] = "/tmp/import_test-XXXXXX";
    // mkdtemp writes the folder's name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, fifo = dir + "/stalled.step";
    // Opening a pipe to read blocks until someone opens it to write, so the reader waits without
    // using processor time and the limit has to count elapsed time.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    try {
        // The limits are seconds, then megabytes. Memory is left ample so that time is the limit
        // reached.
        session::import::read_step(fifo, {1, 8192});
        ADD_FAILURE() << fifo << " was read";
    } catch (const session::import::Error &e) {
        EXPECT_EQ(e.file(), fifo);
        EXPECT_EQ(e.message(), "the geometry kernel's reader took more than 1 s on the file and was stopped");
    }
    // A wide margin over the 1 s limit, so that a slow machine doesn't fail the test but a reader
    // that isn't stopped does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    std::filesystem::remove_all(dir);
}

TEST(Step, AReaderPastItsMemoryIsStoppedAndTheFileRefused) {
    if (!reads_step()) GTEST_SKIP() << "STEP is read with the geometry kernel";
    if (address_sanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory leaves no address space to limit";
    const std::string file = fixtures + "/part.step";
    try {
        // Here the time is ample and the memory is 1 MB. The file is one that reads well under the
        // usual limits, so the refusal comes from the limit and not from its contents.
        session::import::read_step(file, {300, 1});
        FAIL() << file << " was read in 1 MB";
    } catch (const session::import::Error &e) {
        EXPECT_EQ(e.file(), file);
        EXPECT_EQ(e.message(), "the geometry kernel's reader needs more than 1 MB of memory for the file and was stopped");
    }
    // Within the limits it is read as ever.
    EXPECT_FALSE(session::import::read_step(file, {300, 8192}).bodies.empty());
}

// ---- sessions that bring a drawing --------------------------------------------------------

std::string session_with(const std::string &part) {
    // Puts the given JSON text in as the part, unchecked, beside one run of a single "cancel"
    // pass. Tests that need picks write their session out in full.
    return R"({"part": )" + part + R"(, "runs": [{"passes": ["cancel"]}]})";
}

TEST(SessionImport, CurvesJoinThePartBesideItsObjectsWithTheirLayers) {
    // The text is handed over directly; the path "x.json" places the session in the fixtures
    // folder, where the import's relative name is looked up.
    const auto s = session::parse(
        session_with(R"({"import": "bulges.dxf", "objects": [{"name": "L", "line": {"from": [0, 0, 0], "to": [1, 0, 0]}}]})"),
        fixtures + "/x.json");
    // The session's own L and the ten segments read from bulges.dxf. The session's objects come
    // first, so the drawing's begin at index 1.
    ASSERT_EQ(s.part.objects.size(), 11u);
    EXPECT_EQ(s.part.objects[0].name, "L");
    EXPECT_EQ(s.part.objects[0].layer, "");
    EXPECT_EQ(s.part.objects[1].name, "P:30.1");
    EXPECT_EQ(s.part.objects[1].layer, "P");
    EXPECT_EQ(s.part.objects[1].curve.form, Curve::Form::line);
    ASSERT_EQ(s.part.drawings.size(), 1u);
    EXPECT_EQ(s.part.drawings[0].unit, "millimetres");
}

// A live session reads each version of its recording with the drawing read at its start: the
// file is not read again, whatever became of it.
TEST(SessionImport, ADrawingReadBeforeStandsForTheFile) {
    const Drawing bracket = session::import::read(fixtures + "/bracket.dxf");
    const std::string text = R"({"part": {"import": "gone.dxf"}, "runs": [{"passes": [{"pick": ["HOLES:32"]}]}]})";
    // No gone.dxf exists, so parsing without the drawing must fail. That shows the next call gets
    // its curves from the Drawing passed in.
    EXPECT_THROW(session::parse(text, fixtures + "/x.json"), session::FileError);
    const auto s = session::parse(text, fixtures + "/x.json", &bracket);
    ASSERT_EQ(s.part.objects.size(), 19u);
    EXPECT_EQ(s.part.objects[0].name, "OUTLINE:31.1");
    EXPECT_EQ(s.part.objects[0].curve.form, Curve::Form::line);
    EXPECT_EQ(s.runs[0].passes[0].picks, std::vector<std::string>{"HOLES:32"});
    EXPECT_EQ(bracket.items.size(), 19u);
    EXPECT_EQ(bracket.items[0].curve.form, Curve::Form::line) << "the drawing given is left as it was";
}

TEST(SessionImport, ABadDrawingIsAnErrorOfTheSessionNamingTheDrawingAndLine) {
    try {
        session::parse(session_with(R"({"import": "bad_nan.dxf"})"), fixtures + "/x.json");
        FAIL() << "the session was read";
    } catch (const session::FileError &e) {
        const std::string file = fixtures + "/bad_nan.dxf";
        // The message nests from the outside in: the session file, the key "part.import", then the
        // import error's own text with the drawing's file and line.
        EXPECT_EQ(std::string(e.what()), fixtures + "/x.json: part.import: " + file + ":" +
                                             std::to_string(line_of(file, "nan", -1)) +
                                             ": group 11 holds \"nan\", not a finite number");
    }
}

// "0:2F" is the name that the drawing gives an entity on layer 0. Picks refer to objects by name,
// so a second object of that name would make them ambiguous.
TEST(SessionImport, ANameOfTheDrawingTakenByAnObjectIsAnError) {
    EXPECT_THROW(session::parse(session_with(R"({"import": "inches.dxf", "objects": [{"name": "0:2F", "point": [0, 0, 0]}]})"),
                                fixtures + "/x.json"),
                 session::FileError);
}

TEST(SessionImport, ASolidIsABodyWhoseEdgesASessionPicksByName) {
    if (!reads_step()) GTEST_SKIP() << "STEP is read with the geometry kernel";
    const auto s = session::parse(
        R"({"part": {"import": "part.step"}, "runs": [{"passes": [{"pick": ["PLATE.e0", "ARC"], "response": "cancel"}]}]})",
        fixtures + "/x.json");
    // Bodies are placed after the drawing's curves, so the plate is the last object.
    const auto &plate = s.part.objects.back();
    EXPECT_EQ(plate.kind, session::PartObject::Kind::body);
    // The thirteen lines and two circles counted in the STEP test above.
    EXPECT_EQ(plate.edges.size(), 15u);
    EXPECT_EQ(plate.faces, 7);
}

// A recording names its drawing from its own folder, or by the base name when the drawing lies
// outside that folder; without a recording file the working folder stands for it.
TEST(SessionImport, ARecordingNamesItsDrawingWithoutALocalPath) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string drawing, recording, named;
        bool under;
    };
    // "/a/bc" begins with the same letters as "/a/b" but is another folder, so paths must be
    // compared by whole parts. The "." and ".." rows must be resolved before the comparison, and
    // relative names are taken from the working folder.
    const Case cases[] = {
        {"/a/b/in/p.dxf", "/a/b/rec.json", "in/p.dxf", true},
        {"/a/b/p.dxf", "/a/b/rec.json", "p.dxf", true},
        {"/a/b/in/../p.dxf", "/a/b/./rec.json", "p.dxf", true},
        {"/a/c/p.dxf", "/a/b/rec.json", "p.dxf", false},
        {"/a/p.dxf", "/a/b/rec.json", "p.dxf", false},
        {"/a/bc/p.dxf", "/a/b/rec.json", "p.dxf", false},
        {cwd + "/in/p.dxf", "rec.json", "in/p.dxf", true},
        {cwd + "/in/p.dxf", "", "in/p.dxf", true},
        {"in/p.dxf", "", "in/p.dxf", true},
        {"/elsewhere/p.dxf", "", "p.dxf", false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of what is expected, so that a call that leaves it unset fails
        // the check below.
        bool under = !c.under;
        EXPECT_EQ(session::import::shared_path(c.drawing, c.recording, &under), c.named) << c.drawing << " for " << c.recording;
        EXPECT_EQ(under, c.under) << c.drawing << " for " << c.recording;
    }
}

TEST(SessionImport, ADrawingInPlaceOfASessionIsItsPartWithNoRuns) {
    const auto s = session::load(fixtures + "/bracket.dxf");
    EXPECT_TRUE(s.runs.empty());
    EXPECT_EQ(s.part.objects.size(), 19u);
    // A drawing opened directly that cannot be read is reported as a FileError, as it is when a
    // session imports it.
    EXPECT_THROW(session::load(fixtures + "/bad_self_insert.dxf"), session::FileError);
}

}  // namespace
