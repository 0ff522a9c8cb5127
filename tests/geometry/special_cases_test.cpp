// The layer's own answers for lines and arcs against the kernel's general methods they stand
// in for: arc sampling against the kernel's sampler, distances in the plane against the
// kernel's extrema, and copies kept whole without trimming against the full trim.
#include <Bnd_Box.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cstdio>
#include <random>

#include "geometry_support.h"
#include "occt_internal.h"

namespace geomtest {
namespace {

using namespace standin::geom;
using occt::Piece;

// The arc runs from first to first + sweep, in radians about the frame's axis. tol is the
// tolerance as a caller would give it, before the floor and the halving that the test applies for
// the kernel.
struct ArcCase {
    const char *name;
    gp_Ax2 frame;
    double radius, first, sweep, tol;
};
// GoogleTest finds PrintTo through the argument's namespace and prints the case's name. Without
// it, a failure would show the struct as raw bytes.
void PrintTo(const ArcCase &c, std::ostream *os) { *os << c.name; }

// The step angle the sampler takes for this radius and chord tolerance.
double step_angle(double r, double tol) { return 2 * std::acos(std::max(1 - 0.5 * tol / r, 0.0)); }

// Defined above the table because both are built at start-up in the order they stand in the file.
// Moved below, the table would copy a frame not yet constructed.
const gp_Ax2 flat_frame(gp_Pnt(1, 2, 0), gp_Dir(0, 0, 1));
// The sweeps built from step_angle sit at a change in the number of steps: for radius 12 and
// tolerance 1e-3 a step is 2·acos(1 - 0.0005/12), about 0.01826, so three make about 0.0548. For
// radius 1e-4 the same formula would take acos of 1 - 5 = -4; the clamp to 0 makes that step half
// a turn.
const ArcCase arc_cases[] = {
    {"quarter", flat_frame, 12, 0.3, M_PI / 2, 1e-3},
    {"full_circle", flat_frame, 5, 0, 2 * M_PI, 1e-3},
    {"sweep_of_exactly_three_steps", flat_frame, 12, -2.4, 3 * step_angle(12, 1e-3), 1e-3},
    {"sweep_just_below_three_steps", flat_frame, 12, -2.4, 3 * step_angle(12, 1e-3) * (1 - 1e-15), 1e-3},
    {"sweep_below_one_step", flat_frame, 12, 1, 1e-6, 1e-3},
    {"deflection_beyond_the_radius", flat_frame, 1e-4, 0, 2 * M_PI, 1e-3},
    {"tolerance_below_the_floor", flat_frame, 1e-3, 0, 0.5, 1e-12},
    {"coarse_picture_tolerance", flat_frame, 17.05, 4.1, 0.93, 1e-2},
    {"tilted_far_away", gp_Ax2(gp_Pnt(1e5, -3e4, 7), gp_Dir(1, 1, 1)), 250, -7, 1.3, 1e-3},
    {"clockwise", gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, -1)), 3, 2, 4, 1e-4},
};

class ArcSampling : public testing::TestWithParam<ArcCase> {};

// Three samplings of one arc are compared: the kernel's sampler, occt::points on the bare circle,
// and sample on a shape made of it. The last shows that wrapping the curve in a shape changes
// neither its range nor its points.
TEST_P(ArcSampling, GivesTheKernelSamplersVeryPoints) {
    const ArcCase &c = GetParam();
    Handle(Geom_Circle) circle = new Geom_Circle(c.frame, c.radius);
    const double last = c.first + c.sweep;
    GeomAdaptor_Curve a(circle, c.first, last);
    // The kernel is given half of the tolerance, after raising it to occt::min_chord. Both steps
    // mirror what the layer has to do itself, so a change to the floor or to the halving there has
    // to be made here too.
    GCPnts_QuasiUniformDeflection q(a, 0.5 * std::max(c.tol, occt::min_chord), c.first, last, GeomAbs_C2);
    ASSERT_TRUE(q.IsDone());
    const std::vector<gp_Pnt> got = occt::points(circle, c.first, last, c.tol);
    const std::vector<Vec3> sampled = sample(occt::make_shape(circle, c.first, last), c.tol);
    // The counts are asserted before the loop because it indexes both vectors by the kernel's
    // count; a shorter vector would be read past its end.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(q.NbPoints()));
    ASSERT_EQ(sampled.size(), got.size());
    for (int i = 1; i <= q.NbPoints(); ++i) {
        // The kernel numbers its points from 1 and the vectors from 0, hence the i - 1.
        const gp_Pnt &p = got[static_cast<std::size_t>(i - 1)], want = q.Value(i);
        const Vec3 &s = sampled[static_cast<std::size_t>(i - 1)];
        // Equality is exact, with no tolerance, so the layer's arithmetic has to round just as the
        // kernel's does. Rewriting a formula there into an equivalent one can fail this test in
        // the last digit.
        EXPECT_EQ(p.X(), want.X()) << "point " << i;
        EXPECT_EQ(p.Y(), want.Y()) << "point " << i;
        EXPECT_EQ(p.Z(), want.Z()) << "point " << i;
        EXPECT_EQ(s, (Vec3{want.X(), want.Y(), want.Z()})) << "point " << i;
    }
}
// The generator's result becomes part of the test's name, so case names must be unique within a
// table and hold only letters, digits and underscores. The same goes for the other tables below.
INSTANTIATE_TEST_SUITE_P(Geometry, ArcSampling, testing::ValuesIn(arc_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A gp_Dir has unit length, so the line's parameter is the distance from a and the range ends at
// |ab|: from (0, 0) to (10, 4) it is 0 to about 10.77. The points must differ, as a direction
// cannot be made from a zero vector.
Piece seg(const gp_Pnt &a, const gp_Pnt &b) {
    return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b), true};
}
// Angles are given in degrees and stored in radians. A clockwise arc keeps the X axis and reverses
// the normal, so its angles grow towards -Y: with centre (0, 0) and radius 5, 90 degrees is the
// point (0, -5). That is why the clockwise arc from 20 to 120 lies only 2 from the line y = -7.
Piece arc_piece(const gp_Pnt &c, double r, double from_deg, double to_deg, bool clockwise = false) {
    const gp_Ax2 ax(c, clockwise ? gp::DZ().Reversed() : gp::DZ(), gp::DX());
    return {new Geom_Circle(ax, r), from_deg * M_PI / 180, to_deg * M_PI / 180, true};
}

// The general answer: the kernel's extrema between the insides, and each end against the other
// curve.
double kernel_distance(const Piece &a, const Piece &b) {
    // Extrema between the insides are places where the connecting line is square to both curves,
    // so a nearest point at an end is not among them. Measuring each of the four ends against the
    // whole other piece covers those cases.
    double best = std::min({occt::distance_to_piece(b, a.curve->Value(a.first)),
                            occt::distance_to_piece(b, a.curve->Value(a.last)),
                            occt::distance_to_piece(a, b.curve->Value(b.first)),
                            occt::distance_to_piece(a, b.curve->Value(b.last))});
    GeomAPI_ExtremaCurveCurve ex(a.curve, b.curve, a.first, a.last, b.first, b.last);
    // Parallel curves have no single nearest pair, so the ends alone decide. For parallel lines
    // that is enough: of y = 0 from x = 0 to 10 and y = 3 from x = 2 to 7, the end (2, 3) already
    // gives the distance 3.
    if (!ex.Extrema().IsParallel())
        for (int i = 1; i <= ex.NbExtrema(); ++i) best = std::min(best, ex.Distance(i));
    return best;
}

// Both pieces lie in the plane z = 0, which the tests name by passing gp::DZ() as its normal. The
// expected distance is not stored but worked out by kernel_distance, so a new case needs only its
// two pieces.
struct DistanceCase {
    const char *name;
    Piece a, b;
};
void PrintTo(const DistanceCase &c, std::ostream *os) { *os << c.name; }

gp_Pnt P(double x, double y) { return gp_Pnt(x, y, 0); }

// The cases vary where the nearest points lie. The line y = 6 passes the arc from 30 to 150
// degrees at its top, 1 away; against the arc from 200 to 340 the top is out of range and the
// arc's ends are nearest, about 7.71 away. Arcs of radius 5 and 3 facing each other with centres
// 14 apart give 14 - 5 - 3 = 6.
const DistanceCase distance_cases[] = {
    {"lines_crossing", seg(P(0, 0), P(10, 4)), seg(P(0, 4), P(10, 0))},
    {"lines_apart", seg(P(0, 0), P(10, 4)), seg(P(20, 0), P(30, 4))},
    {"lines_parallel_side_by_side", seg(P(0, 0), P(10, 0)), seg(P(2, 3), P(7, 3))},
    {"lines_near_parallel", seg(P(0, 0), P(10, 0)), seg(P(-3, 1), P(13, 1.0001))},
    {"lines_in_line", seg(P(0, 0), P(10, 0)), seg(P(12, 0), P(15, 0))},
    {"lines_touching_at_ends", seg(P(0, 0), P(10, 4)), seg(P(10, 4), P(20, 0))},
    {"line_ending_on_a_line", seg(P(0, 0), P(10, 0)), seg(P(5, 3), P(5, 0))},
    {"line_missing_an_arc_beside_its_ends", seg(P(-10, 6), P(10, 6)), arc_piece(P(0, 0), 5, 200, 340)},
    {"line_passing_an_arc", seg(P(-10, 6), P(10, 6)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_tangent_to_an_arc", seg(P(-10, 5), P(10, 5)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_through_an_arc", seg(P(-10, 3), P(10, 3)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_through_the_gap_of_an_arc", seg(P(-10, -3), P(10, -3)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_inside_a_circle", seg(P(-1, 0), P(1, 0.5)), arc_piece(P(0, 0), 5, 0, 360)},
    {"line_from_the_centre", seg(P(0, 0), P(2, 2)), arc_piece(P(0, 0), 5, 0, 90)},
    {"line_touching_an_arcs_end", seg(P(5, 0), P(9, 3)), arc_piece(P(0, 0), 5, 0, 90)},
    {"line_beside_a_clockwise_arc", seg(P(-10, -7), P(10, -7)), arc_piece(P(0, 0), 5, 20, 120, true)},
    {"arcs_crossing", arc_piece(P(0, 0), 5, 0, 180), arc_piece(P(6, 0), 5, 0, 180)},
    {"arcs_apart", arc_piece(P(0, 0), 5, 0, 90), arc_piece(P(20, 0), 5, 90, 180)},
    {"arcs_facing_across_their_centres", arc_piece(P(0, 0), 5, -60, 60), arc_piece(P(14, 0), 3, 120, 240)},
    {"arcs_turned_away", arc_piece(P(0, 0), 5, 120, 240), arc_piece(P(14, 0), 3, -60, 60)},
    {"arcs_tangent_outside", arc_piece(P(0, 0), 5, -30, 30), arc_piece(P(8, 0), 3, 150, 210)},
    {"arc_inside_a_circle", arc_piece(P(0, 0), 10, 0, 360), arc_piece(P(2, 1), 3, 0, 270)},
    {"arcs_meeting_at_ends", arc_piece(P(0, 0), 5, 0, 90), arc_piece(P(0, 10), 5, 180, 270, true)},
    {"arcs_one_clockwise", arc_piece(P(0, 0), 5, -10, 10, true), arc_piece(P(12, 1), 5, 170, 200)},
};

class PlaneDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(PlaneDistance, IsTheKernelsDistance) {
    const DistanceCase &c = GetParam();
    const double want = kernel_distance(c.a, c.b);
    // The pair is asked both ways round, since the distance must not depend on which piece comes
    // first, even where one is a line and the other an arc.
    EXPECT_NEAR(occt::plane_distance(c.a, c.b, gp::DZ()), want, 1e-9);
    EXPECT_NEAR(occt::plane_distance(c.b, c.a, gp::DZ()), want, 1e-9);
}
INSTANTIATE_TEST_SUITE_P(Geometry, PlaneDistance, testing::ValuesIn(distance_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The quick answer to "at least this far apart?" (boxes or circles apart first) is the
// measured one at every threshold: below, just around and above the distance.
TEST_P(PlaneDistance, ApartAsFarAsMeasured) {
    const DistanceCase &c = GetParam();
    const double want = kernel_distance(c.a, c.b);
    // The last four thresholds follow the measured distance. For the arcs 6 apart, 3 and 5.999999
    // must be answered yes, and 6.000001 and 12 no.
    for (double least : {0.01, 0.5, 1.0, 2.0, 3.0, 5.0, 8.0, 13.0, 0.5 * want, want - 1e-6, want + 1e-6, 2 * want}) {
        if (!(least > 0) || std::abs(least - want) < 1e-7) continue;
        EXPECT_EQ(occt::plane_apart(c.a, c.b, gp::DZ(), least), want >= least) << "at least " << least;
        EXPECT_EQ(occt::plane_apart(c.b, c.a, gp::DZ(), least), want >= least) << "at least " << least << ", swapped";
    }
}

// The parameterised tests are registered under Geometry/PlaneDistance and this plain one under
// PlaneDistance, so the two can share the name although only the former use the fixture class.
TEST(PlaneDistance, IsNotMeasuredWhereItCannotBeExact) {
    const Piece ellipse{new Geom_Ellipse(gp_Ax2(P(0, 0), gp::DZ()), 5, 3), 0, 1, true};
    // The axis (0, 1, 1) is not the normal passed in, so this circle leaves the plane and would
    // appear in it as an ellipse.
    const Piece tilted{new Geom_Circle(gp_Ax2(P(0, 0), gp_Dir(0, 1, 1)), 5), 0, 1, true};
    const Piece line = seg(P(10, 0), P(20, 0));
    // -1 means "not measured" and cannot be mistaken for a distance. A caller has to test for it
    // before comparing, or it would pass for a very near pair.
    EXPECT_EQ(occt::plane_distance(ellipse, line, gp::DZ()), -1);
    EXPECT_EQ(occt::plane_distance(line, tilted, gp::DZ()), -1);
    // Arcs about one centre are 2 apart all along the angles they share, 45 to 90 degrees, so
    // there is no single nearest pair.
    EXPECT_EQ(occt::plane_distance(arc_piece(P(0, 0), 5, 0, 90), arc_piece(P(0, 0), 7, 45, 180), gp::DZ()), -1);
    // Nor are they shown apart, however far apart their boxes lie: the full trim decides there.
    const Piece near_centre = arc_piece(P(0, 0), 5, 0, 30), far_round = arc_piece(P(0, 0), 50, 180, 200);
    // False here means only "not shown to be apart". The ellipse reaches no farther than x = 5 and
    // the line starts at x = 10, yet even a threshold of 1e-3 is not confirmed, because the pair
    // is of a kind the plane does not measure.
    for (const auto &[a, b] : {std::pair{ellipse, line}, {line, tilted}, {near_centre, far_round}, {far_round, near_centre}})
        EXPECT_FALSE(occt::plane_apart(a, b, gp::DZ(), 1e-3));
}

// Curves the plane cannot measure are measured by the kernel's extrema between the pieces: a
// nearest point inside both, or on the inside of one, is found, not only those at the ends.
TEST(ChainProximity, MeasuresOtherCurvesAsTheKernelDoes) {
    // The range of a third of a turn each way holds parameter 0, the point (5, 0), well inside the
    // piece. The left ellipse holds (9, 0) in the same way, so the facing pair is 4 apart between
    // two inside points. In the case of the line from (0, 3.5) the nearest point is inside the
    // ellipse's piece but at the line's end, 0.5 away.
    const Piece ellipse_right{new Geom_Ellipse(gp_Ax2(P(0, 0), gp::DZ()), 5, 3), -M_PI / 3, M_PI / 3, true};
    const Piece ellipse_left{new Geom_Ellipse(gp_Ax2(P(14, 0), gp::DZ()), 5, 3), 2 * M_PI / 3, 4 * M_PI / 3, true};
    const Piece ellipse_top{new Geom_Ellipse(gp_Ax2(P(0, 0), gp::DZ()), 5, 3), M_PI / 6, 5 * M_PI / 6, true};
    const Piece tilted{new Geom_Circle(gp_Ax2(P(0, 0), gp_Dir(0, 1, 1)), 5), M_PI / 6, 5 * M_PI / 6, true};
    const DistanceCase cases[] = {
        {"ellipses_facing", ellipse_right, ellipse_left},
        {"line_above_an_ellipse", seg(P(-10, 4), P(10, 4)), ellipse_top},
        {"ellipse_beside_a_line_end", ellipse_top, seg(P(0, 3.5), P(0, 9))},
        {"line_under_a_tilted_circle", seg(P(-10, 2), P(10, 2)), tilted},
    };
    for (const DistanceCase &c : cases) {
        SCOPED_TRACE(c.name);
        occt::Chain ch;
        ch.normal = gp::DZ();
        ch.tol = 1e-6;
        // The segment at y = -50 stands between the two curves so that they are not neighbours in
        // the chain. It lies more than 40 from either, well beyond the 10 asked for, so the one
        // pair expected is that of c.a and c.b.
        for (const Piece &p : {c.a, seg(P(0, -50), P(1, -50)), c.b}) ch.links.push_back({{}, false, 0, p});
        EXPECT_TRUE(occt::near_pairs_within(ch, 10));
        // Asserted rather than expected, because the next line reads the first pair.
        ASSERT_EQ(ch.near.pairs.size(), 1u);
        EXPECT_NEAR(ch.near.pairs[0].distance, kernel_distance(c.a, c.b), 1e-7);
    }
}

// Crossings of lines and arcs of one plane against the kernel's extrema over the same ranges:
// the same pairs of parameters, those the extrema give at distances up to the tolerance.
struct CrossingCase {
    const char *name;
    Piece a, b;
    // Every case in the table keeps this default. Offsets of 1e-5 in it therefore fall within the
    // tolerance and offsets of 1e-3 beyond it.
    double tol = 1e-4;
};
void PrintTo(const CrossingCase &c, std::ostream *os) { *os << c.name; }

using Pairs = std::vector<std::pair<double, double>>;

// Returns parameter pairs, a's first, so swapping the pieces swaps the members of each pair.
// Parallel curves give an empty list, the same as curves that miss each other.
Pairs kernel_crossings(const Piece &a, const Piece &b, double tol) {
    Pairs out;
    GeomAPI_ExtremaCurveCurve ex(a.curve, b.curve, a.first, a.last, b.first, b.last);
    if (ex.Extrema().IsParallel()) return out;
    for (int i = 1; i <= ex.NbExtrema(); ++i) {
        // The extrema also include places where the curves are merely nearest or farthest, such as
        // the two sides of a circle from a line that misses it. Only those within the tolerance
        // count as crossings.
        if (ex.Distance(i) > tol) continue;
        double u = 0, v = 0;
        ex.Parameters(i, u, v);
        out.emplace_back(u, v);
    }
    return out;
}

// Every pair of one is a pair of the other (the extrema may give a tangent point twice).
void expect_same_pairs(const Pairs &got, const Pairs &want, const std::string &what) {
    // The allowance is 1e-9 for parameters up to 1 and grows in proportion above that: 1e-8 at a
    // line parameter of 10.
    auto close = [](double x, double y) { return std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(y)); };
    auto in = [&](const std::pair<double, double> &x, const Pairs &set) {
        // The lists are compared as sets, each searched for in the other, so neither order nor
        // repeats matter. Comparing sizes as well would fail where the extrema give a tangent
        // point twice.
        return std::any_of(set.begin(), set.end(),
                           [&](const auto &y) { return close(x.first, y.first) && close(x.second, y.second); });
    };
    auto show = [](const Pairs &set) {
        std::string s;
        char buf[80];
        // The comma operator runs snprintf first and then yields buf to be appended. Each number
        // takes at most 24 characters with %.17g, so two of them and the punctuation fit into the
        // 80; 17 digits tell apart any two doubles.
        for (const auto &[u, v] : set) s += (std::snprintf(buf, sizeof buf, " (%.17g, %.17g)", u, v), buf);
        return s.empty() ? std::string(" none") : s;
    };
    for (const auto &x : got) EXPECT_TRUE(in(x, want)) << what << ": found" << show(got) << ", extrema" << show(want);
    for (const auto &x : want) EXPECT_TRUE(in(x, got)) << what << ": found" << show(got) << ", extrema" << show(want);
}

void expect_kernels_crossings(const Piece &a, const Piece &b, double tol, const std::string &what) {
    Pairs got, swapped;
    // An ASSERT in a helper leaves only the helper, so a caller that loops over pairs goes on with
    // the next one after a failure. What is asserted is that the layer answers at all: curves that
    // miss each other must return true with an empty list.
    ASSERT_TRUE(occt::conic_crossings(a, a.first, a.last, b, b.first, b.last, tol, &got)) << what;
    expect_same_pairs(got, kernel_crossings(a, b, tol), what);
    ASSERT_TRUE(occt::conic_crossings(b, b.first, b.last, a, a.first, a.last, tol, &swapped)) << what;
    // The kernel is asked again with the pieces swapped, so that the first parameter of each pair
    // belongs to b on both sides of the comparison.
    expect_same_pairs(swapped, kernel_crossings(b, a, tol), what + ", the other way round");
}

// Takes radians, unlike arc_piece, so a range can end exactly at 2π or a hair beside it. Only the
// normal is given, so the kernel picks the direction where the angle starts; both sides of a
// comparison use the same curve, so the choice does not affect them.
Piece circle_piece(const gp_Pnt &c, double r, double first, double last, const gp_Dir &normal = gp::DZ()) {
    return {new Geom_Circle(gp_Ax2(c, normal), r), first, last, true};
}

const CrossingCase crossing_cases[] = {
    {"line_through_an_arc", seg(P(-10, 3), P(10, 3)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_through_the_centre", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, 0, 2 * M_PI)},
    {"line_through_the_gap_of_an_arc", seg(P(-10, -3), P(10, -3)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_ending_inside_a_circle", seg(P(-10, 1), P(0, 1)), circle_piece(P(0, 0), 5, 0, 2 * M_PI)},
    {"line_tangent", seg(P(-10, 5), P(10, 5)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_tangent_from_inside_within_tol", seg(P(-10, 5 - 1e-5), P(10, 5 - 1e-5)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_tangent_from_outside_within_tol", seg(P(-10, 5 + 1e-5), P(10, 5 + 1e-5)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_near_tangent_inside_beyond_tol", seg(P(-10, 5 - 1e-3), P(10, 5 - 1e-3)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_near_tangent_outside_beyond_tol", seg(P(-10, 5 + 1e-3), P(10, 5 + 1e-3)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_missing", seg(P(-10, 6), P(10, 6)), arc_piece(P(0, 0), 5, 30, 150)},
    {"line_ending_at_the_crossing", seg(P(-10, 0), P(5, 0)), arc_piece(P(0, 0), 5, -90, 90)},
    {"line_ending_just_short_of_the_crossing", seg(P(-10, 0), P(5 - 1e-12, 0)), arc_piece(P(0, 0), 5, -90, 90)},
    {"arc_ending_at_the_crossing", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, M_PI, M_PI + 1)},
    {"arc_ending_just_short_of_the_crossing", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, M_PI + 1e-12, M_PI + 1)},
    {"arc_over_the_seam", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, -0.5, 0.5)},
    {"arc_over_the_seam_counted_past_a_turn", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, 6, 7)},
    {"arc_starting_a_hair_before_the_seam", seg(P(-10, 0), P(10, 0)), circle_piece(P(0, 0), 5, 2 * M_PI - 1e-12, 7)},
    {"line_beside_a_clockwise_arc", seg(P(-10, -3), P(10, -3)), arc_piece(P(0, 0), 5, 190, 350, true)},
    {"line_in_a_parallel_plane_within_tol", seg(gp_Pnt(-10, 3, 5e-5), gp_Pnt(10, 3, 5e-5)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_in_a_parallel_plane_beyond_tol", seg(gp_Pnt(-10, 3, 1e-3), gp_Pnt(10, 3, 1e-3)), arc_piece(P(0, 0), 5, 10, 170)},
    {"line_and_circle_in_a_tilted_plane", seg(gp_Pnt(-10, 3, 3), gp_Pnt(10, 3, 3)),
     circle_piece(P(0, 0), 5, 0, 2 * M_PI, gp_Dir(0, 1, -1))},
    {"arcs_crossing", arc_piece(P(0, 0), 5, 0, 180), arc_piece(P(6, 0), 5, 0, 180)},
    {"circles_crossing_twice", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(10, 0), 5, 0, 2 * M_PI)},
    {"circles_of_opposite_sense", circle_piece(P(0, 0), 12, 0, 2 * M_PI),
     circle_piece(P(10, 0), 5, 0, 2 * M_PI, gp::DZ().Reversed())},
    {"circles_apart", circle_piece(P(0, 0), 5, 0, 2 * M_PI), circle_piece(P(20, 0), 5, 0, 2 * M_PI)},
    {"circles_tangent_outside", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(17, 0), 5, 0, 2 * M_PI)},
    {"circles_near_tangent_outside_within_tol", circle_piece(P(0, 0), 12, 0, 2 * M_PI),
     circle_piece(P(17 - 1e-5, 0), 5, 0, 2 * M_PI)},
    {"circles_apart_by_less_than_tol", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(17 + 1e-5, 0), 5, 0, 2 * M_PI)},
    {"circles_tangent_inside", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(7, 0), 5, 0, 2 * M_PI)},
    {"circles_near_tangent_inside_within_tol", circle_piece(P(0, 0), 12, 0, 2 * M_PI),
     circle_piece(P(7 + 1e-5, 0), 5, 0, 2 * M_PI)},
    {"circle_inside_by_less_than_tol", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(7 - 1e-5, 0), 5, 0, 2 * M_PI)},
    {"circles_near_tangent_beyond_tol", circle_piece(P(0, 0), 12, 0, 2 * M_PI), circle_piece(P(17 - 1e-3, 0), 5, 0, 2 * M_PI)},
    {"arcs_tangent_outside", arc_piece(P(0, 0), 5, -30, 30), arc_piece(P(8, 0), 3, 150, 210)},
    {"arcs_crossing_out_of_range", arc_piece(P(0, 0), 5, 90, 270), arc_piece(P(6, 0), 5, -90, 90)},
    {"arc_ending_at_a_crossing", circle_piece(P(0, 0), 5, 0, std::acos(0.6)), circle_piece(P(6, 0), 5, 0, 2 * M_PI)},
    {"arcs_over_the_seam", circle_piece(P(0, 0), 5, 5, 7), circle_piece(P(8, 0), 5, 2, 4)},
    {"arcs_in_a_tilted_plane", circle_piece(gp_Pnt(0, 0, 0), 5, 0, 2 * M_PI, gp_Dir(1, 1, 1)),
     circle_piece(gp_Pnt(1, -1, 0), 4, 0, 2 * M_PI, gp_Dir(-1, -1, -1))},
};

class Crossings : public testing::TestWithParam<CrossingCase> {};

TEST_P(Crossings, AreTheKernelsExtremaWithinTheTolerance) {
    const CrossingCase &c = GetParam();
    expect_kernels_crossings(c.a, c.b, c.tol, c.name);
}
INSTANTIATE_TEST_SUITE_P(Geometry, Crossings, testing::ValuesIn(crossing_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Crossings, OfRandomLinesAndArcsAreTheKernelsExtrema) {
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(0, 1);
    auto arc = [&] {
        // The arc starts anywhere from -4 to 4 and sweeps 0.1 to 6.1, always less than a full
        // turn. Many ranges therefore pass the seam or begin below zero.
        const double first = 8 * u(g) - 4;
        return circle_piece(P(10 * u(g), 10 * u(g)), 1 + 10 * u(g), first, first + 0.1 + 6 * u(g),
                            u(g) < 0.5 ? gp::DZ() : gp::DZ().Reversed());
    };
    for (int i = 0; i < 400; ++i) {
        const Piece a = arc(), b = arc();
        const gp_Pnt p = P(20 * u(g) - 5, 20 * u(g) - 5), q = P(20 * u(g) - 5, 20 * u(g) - 5);
        expect_kernels_crossings(seg(p, q), b, 1e-4, "line and arc " + std::to_string(i));
        expect_kernels_crossings(a, b, 1e-4, "arcs " + std::to_string(i));
    }
}

// Far from the origin a point's coordinates keep fewer digits than the angle about a nearby
// centre needs: the points of both curves at a crossing still meet to within rounding of the
// small coordinates.
TEST(Crossings, MeetToTheLastDigitsFarFromTheOrigin) {
    // Near 1e6 neighbouring doubles are about 1.2e-10 apart, while coordinates near 3 are kept to
    // about 4e-16. An angle taken from an X that coarse would put Y off by far more than the 1e-13
    // allowed, so only Y is compared.
    const double far = 1e6;
    const Piece line = seg(P(far - 10, 3.1), P(far + 10, 3.1));
    const Piece circle = circle_piece(P(far + 0.123, 0.3), 5, 0, 2 * M_PI);
    const Piece other = circle_piece(P(far + 6.456, 0.7), 5, 0, 2 * M_PI);
    Pairs found;
    ASSERT_TRUE(occt::conic_crossings(line, line.first, line.last, circle, circle.first, circle.last, 1e-4, &found));
    // The line passes 2.8 above the centre of a circle of radius 5, so it crosses twice, about
    // 4.14 to either side. The two circles below have centres about 6.35 apart, less than the sum
    // of their radii, and cross twice as well.
    ASSERT_EQ(found.size(), 2u);
    for (const auto &[u, v] : found) EXPECT_NEAR(circle.curve->Value(v).Y(), 3.1, 1e-13) << "at " << u;
    // Emptied so that the count below speaks for the second call alone, whether the call replaces
    // the list or adds to it.
    found.clear();
    ASSERT_TRUE(occt::conic_crossings(circle, circle.first, circle.last, other, other.first, other.last, 1e-4, &found));
    ASSERT_EQ(found.size(), 2u);
    for (const auto &[u, v] : found) EXPECT_NEAR(circle.curve->Value(u).Y(), other.curve->Value(v).Y(), 1e-13);
}

// False hands the pair back unanswered, which differs from true with an empty list, the answer for
// curves that miss each other. The cases are curves that share a centre or nearly so, planes that
// are not parallel, and a curve that is neither line nor circle.
TEST(Crossings, AreLeftToTheKernelWhereTheyAreNoSinglePoints) {
    const struct {
        const char *name;
        Piece a, b;
    } cases[] = {
        {"concentric", circle_piece(P(0, 0), 5, 0, 2 * M_PI), circle_piece(P(0, 0), 7, 0, 2 * M_PI)},
        {"identical", circle_piece(P(1, 2), 5, 0, 2 * M_PI), circle_piece(P(1, 2), 5, 0, 2 * M_PI)},
        {"nearly_the_same_centre", circle_piece(P(0, 0), 5, 0, 2 * M_PI), circle_piece(P(1e-9, 0), 5, 0, 2 * M_PI)},
        {"circles_of_crossing_planes", circle_piece(P(0, 0), 5, 0, 2 * M_PI), circle_piece(P(3, 0), 5, 0, 2 * M_PI, gp::DX())},
        {"line_askew_to_the_circle", seg(gp_Pnt(-10, 0, -1), gp_Pnt(10, 0, 1)), circle_piece(P(0, 0), 5, 0, 2 * M_PI)},
        {"ellipse", {new Geom_Ellipse(gp_Ax2(P(0, 0), gp::DZ()), 5, 3), 0, 1, true}, seg(P(-10, 0), P(10, 0))},
    };
    for (const auto &c : cases) {
        Pairs out;
        EXPECT_FALSE(occt::conic_crossings(c.a, c.a.first, c.a.last, c.b, c.b.first, c.b.last, 1e-4, &out)) << c.name;
        EXPECT_FALSE(occt::conic_crossings(c.b, c.b.first, c.b.last, c.a, c.a.first, c.a.last, 1e-4, &out)) << c.name;
    }
}

// Sets of boxes and the boxes asked about; every box whose box overlaps a query must be found,
// as the kernel's own test of two boxes tells.
struct BoxSet {
    const char *name;
    std::vector<std::array<double, 6>> boxes;  // low x, y, z, high x, y, z; low above high: void
    // Given to every box of the set, but not to the extra random queries. The kernel widens a box
    // by its gap on all sides when testing overlap.
    double gap;
};
void PrintTo(const BoxSet &c, std::ostream *os) { *os << c.name; }

// Boxes start within spread along x and a fifth of that along y, with z rising by tilt times x.
// With tilt 0 they are flat, of no thickness. The width is a product of two draws, so narrow boxes
// are the common ones.
std::vector<std::array<double, 6>> random_boxes(unsigned seed, int n, double spread, double size, double tilt) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::array<double, 6>> out;
    for (int i = 0; i < n; ++i) {
        const double x = spread * u(g), y = 0.2 * spread * u(g), z = tilt * x;
        const double w = size * u(g) * u(g), h = size * u(g), d = size * u(g) * tilt;
        out.push_back({x, y, z, x + w, y + h, z + d});
    }
    return out;
}

const BoxSet box_sets[] = {
    {"small_boxes_along_a_line", random_boxes(1, 400, 1000, 10, 0), 0},
    {"boxes_in_a_tilted_plane", random_boxes(2, 400, 1000, 10, 3), 0},
    {"small_boxes_and_one_that_covers_them", [] {
         auto b = random_boxes(3, 300, 100, 1, 0);
         // The random boxes start within 0 to 100 by 0 to 20 and are at most 1 wide and high, so
         // -1 to 101 by -1 to 21 holds every one of them. This box must turn up in any query that
         // finds one of the others.
         b.push_back({-1, -1, -1, 101, 21, 1});
         return b;
     }(), 0},
    {"boxes_with_a_gap", random_boxes(4, 200, 100, 2, 0.5), 0.3},
    {"the_same_box_again_and_again", std::vector<std::array<double, 6>>(50, {1, 1, 0, 2, 2, 0}), 0},
    {"boxes_touching_end_to_end", [] {
         std::vector<std::array<double, 6>> b;
         // Box i ends at x = i + 1, just where the next begins. Whether touching counts as
         // overlapping is for the kernel's IsOut to tell, and the index has to agree.
         for (int i = 0; i < 30; ++i) b.push_back({double(i), 0, 0, double(i + 1), 1, 0});
         return b;
     }(), 0},
    {"some_void", {{0, 0, 0, 1, 1, 1}, {1, 1, 1, 0, 0, 0}, {5, 5, 5, 6, 6, 6}}, 0},
};

Bnd_Box bnd(const std::array<double, 6> &v, double gap) {
    Bnd_Box b;
    // Only x is looked at, so a box meant to be void must have its x values the wrong way round.
    // Such a box is left as constructed, and the kernel reports a void box as out of every other.
    if (v[0] <= v[3]) b.Update(v[0], v[1], v[2], v[3], v[4], v[5]);
    b.SetGap(gap);
    return b;
}

class Boxes : public testing::TestWithParam<BoxSet> {};

TEST_P(Boxes, OverlappingAreTheOnesTheKernelTellsOverlapping) {
    const BoxSet &c = GetParam();
    std::vector<Bnd_Box> boxes;
    for (const auto &v : c.boxes) boxes.push_back(bnd(v, c.gap));
    occt::BoxIndex index;
    index.build(boxes);
    // The set's own boxes are asked first, so each box that is not void has to find at least
    // itself, and a void query has to find nothing. The random ones reach past the ends of the
    // sets, and the last box lies beyond everything.
    std::vector<Bnd_Box> queries = boxes;
    for (const auto &v : random_boxes(99, 200, 1100, 30, 1)) queries.push_back(bnd(v, 0));
    Bnd_Box far;
    far.Update(1e6, 1e6, 1e6, 1e6 + 1, 1e6 + 1, 1e6 + 1);
    queries.push_back(far);
    for (std::size_t q = 0; q < queries.size(); ++q) {
        std::vector<std::size_t> want;
        for (std::size_t i = 0; i < boxes.size(); ++i)
            if (!queries[q].IsOut(boxes[i])) want.push_back(i);
        std::vector<std::size_t> got = index.overlapping(queries[q]);
        // The index may answer in any order, while the expected list is ascending. Sorting does
        // not remove repeats, so a box reported twice still fails.
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "query " << q;
    }
}
INSTANTIATE_TEST_SUITE_P(Geometry, Boxes, testing::ValuesIn(box_sets),
                         [](const auto &info) { return std::string(info.param.name); });

// Copies that come near the chain: kept whole without trimming where nothing of them would be
// trimmed, and the same curves as the full trim gives in every case.
struct NearCase {
    const char *name;
    std::vector<Curve> chain;
    int trim;
    // Each distance is a separate pair of offsets of the same chain. A negative distance goes to
    // the left of the run and a positive one to the right.
    std::vector<double> distances;
};
void PrintTo(const NearCase &c, std::ostream *os) { *os << c.name; }

std::vector<Curve> zigzag(int n, bool arcs) {
    std::vector<Curve> out;
    for (int k = 0; k < n; ++k) {
        const Vec3 a{10.0 * k, 4.0 * (k % 2), 0}, b{10.0 * (k + 1), 4.0 * ((k + 1) % 2), 0};
        if (!arcs || k % 2 == 0) {
            out.push_back(Curve::line(a, b));
            continue;
        }
        // An arc of radius 12 from a to b bulging to the right of the run.
        const Vec3 mid = 0.5 * (a + b), along = (1 / dist(a, b)) * (b - a), left{-along[1], along[0], 0};
        // The height of the centre over the chord, with 144 as the radius squared. Each chord is
        // sqrt(116), about 10.77, so h is sqrt(115), about 10.72.
        const double h = std::sqrt(144 - 0.25 * dist(a, b) * dist(a, b));
        const Vec3 c = mid + h * left;
        const double a0 = std::atan2(a[1] - c[1], a[0] - c[0]) * 180 / M_PI,
                     a1 = std::atan2(b[1] - c[1], b[0] - c[0]) * 180 / M_PI;
        // Curve::arc runs counter-clockwise, and with the centre on the left that bulges the arc
        // to the right. The end angle must exceed the start angle, hence the added turn. For the
        // arc from (10, 4) to (20, 0) the angles are about -138.5 and -85.1, already in order.
        out.push_back(Curve::arc(c, 12, a0, a1 > a0 ? a1 : a1 + 360));
    }
    return out;
}

// A slot of this width between the chain's first and last lines, which run the same way, its
// corners all inner ones: offset into it by 1.4, the first line's copy comes as near the last
// line as the width less 1.4.
std::vector<Curve> slot(double width) {
    // The last line runs from x = -10 to 20 above the first, which runs from 0 to 30, so they face
    // each other for 20 units. At a width of 2.8 - 1.5e-4 the first line's copy, at y = 1.4, is
    // 1.39985 from the last line: nearer than 1.4 by more than the slack of 1e-4.
    return polyline({{0, 0, 0}, {30, 0, 0}, {30, 20, 0}, {-10, 20, 0}, {-10, width, 0}, {20, width, 0}});
}

const std::vector<double> zigzag_distances{-3.8, -4.5, -5, 3.8, 4.5, 5, 5.3, 5.39, 5.4, 6};
const NearCase near_cases[] = {
    {"zigzag_of_lines_extended", zigzag(12, false), 1, zigzag_distances},
    {"zigzag_of_lines_chamfered", zigzag(12, false), 3, zigzag_distances},
    {"zigzag_of_lines_round", zigzag(12, false), 2, zigzag_distances},
    {"zigzag_with_arcs_extended", zigzag(12, true), 1, zigzag_distances},
    {"zigzag_with_arcs_round", zigzag(12, true), 2, zigzag_distances},
    {"channel", polyline({{0, 10, 0}, {0, 0, 0}, {3, 0, 0}, {3, 10, 0}}), 1, {-1, -1.4, -1.5, 1, 3}},
    {"open_square_spiral", polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 3, 0}}), 1,
     {-1, -2, -3.4, 2, 4}},
    {"loop_with_a_thin_finger",
     polyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {20, 4, 0}, {20, 5, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}, true),
     1, {-0.4, -0.5, -1, 0.4, 2, 3}},
    {"loop_with_a_thin_finger_chamfered",
     polyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {20, 4, 0}, {20, 5, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}, true),
     3, {-0.4, -0.5, 0.4, 2, 3}},
    {"hairpin_round_end", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::arc({10, 1, 0}, 1, -90, 90), Curve::line({10, 2, 0}, {0, 2, 0})}, 1,
     {-0.5, -0.99, 0.5, 2}},
    // The trim spares what comes nearer than the distance by less than the slack (1e-4 here).
    {"slot_narrower_than_twice_the_distance_by_the_slack", slot(2.8 - 1.5e-4), 1, {-1.4}},
    {"slot_narrower_than_twice_the_distance_by_less_than_the_slack", slot(2.8 - 0.5e-4), 1, {-1.4}},
    {"slot_wider_than_twice_the_distance", slot(2.8 + 2e-4), 1, {-1.4}},
    // The last line's copy runs through the extension of the corner at the origin, far from
    // the corner's own curves and at more than the distance from the chain everywhere.
    {"line_through_the_extension_of_a_far_corner",
     polyline({{0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, -6, 0}, {2.4, -5.6, 0}, {-3.6, 0.4, 0}}), 1, {1}},
    {"comb", polyline({{0, 0, 0}, {0, 6, 0}, {1, 6, 0}, {1, 1, 0}, {2, 1, 0}, {2, 6, 0}, {3, 6, 0}, {3, 0, 0}}), 1,
     {0.3, 0.49, 0.5, 0.51, -0.3, -0.6}},
};

class NearCopies : public testing::TestWithParam<NearCase> {};

TEST_P(NearCopies, AreTheFullTrimsCopies) {
    const NearCase &c = GetParam();
    const std::vector<ShapeRef> in = make_all(c.chain);
    for (double d : c.distances) {
        OffsetSpec s;
        s.trim = c.trim;
        s.distance = d;
        OffsetSpec unshortened = s;
        // With the shortcut off, the offset goes through the full trim and serves as the
        // reference. The two requests differ in nothing else, so a difference in the results comes
        // from the shortcut.
        unshortened.trim_shortcut = false;
        const OffsetResult full = offset(in, unshortened, identity, {});
        const OffsetResult fast = offset(in, s, identity, {});
        SCOPED_TRACE("distance " + std::to_string(d));
        ASSERT_EQ(fast.status, full.status) << fast.error << " / " << full.error;
        // A refusal is a valid outcome here, so distances too large for the chain can stay in the
        // lists, as long as both ways refuse with the same words.
        EXPECT_EQ(fast.error, full.error);
        ASSERT_EQ(fast.curves.size(), full.curves.size());
        for (std::size_t i = 0; i < full.curves.size(); ++i) {
            const Shape &a = *fast.curves[i], &b = *full.curves[i];
            EXPECT_EQ(a.curve->DynamicType(), b.curve->DynamicType()) << "curve " << i;
            // Ranges and start points must be identical, not merely near, so the shortcut has to
            // hand back the very curves that the full trim would have left alone.
            EXPECT_EQ(a.first, b.first) << "curve " << i;
            EXPECT_EQ(a.last, b.last) << "curve " << i;
            const gp_Pnt pa = a.curve->Value(a.first), pb = b.curve->Value(b.first);
            EXPECT_EQ(pa.Distance(pb), 0) << "curve " << i;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Geometry, NearCopies, testing::ValuesIn(near_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// What a chain keeps of its curves between copies (tangents and corners across the axis, the
// side each line's copy goes to) must be what a chain ordered afresh finds: requests across
// other axes, trims and distances come in between.
OffsetSpec request(int method, int trim, double distance, const Vec3 &axis = {0, 0, 1}) {
    // Height, angle and axis are set whatever the method, and a method that does not use them
    // ignores them. That is why the draft request below can pass 0 as its distance: its offset
    // comes from the height 2 and the angle 20 degrees, about 0.73.
    OffsetSpec s;
    s.method = method;
    s.trim = trim;
    s.distance = distance;
    s.height = 2;
    s.angle_deg = 20;
    s.axis_dir = axis;
    return s;
}

struct KeptCase {
    const char *name;
    std::vector<Curve> chain;
};
void PrintTo(const KeptCase &c, std::ostream *os) { *os << c.name; }

const KeptCase kept_cases[] = {
    {"open_lines", polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {25, 12, 0}})},
    {"loop_of_lines", polyline({{0, 0, 0}, {10, 0, 0}, {12, 8, 0}, {0, 10, 0}}, true)},
    {"lines_and_arcs", zigzag(4, true)},
};

class KeptEnds : public testing::TestWithParam<KeptCase> {};

TEST_P(KeptEnds, GiveWhatAFreshChainGives) {
    const std::vector<ShapeRef> in = make_all(GetParam().chain);
    // A chain of other curves, used only to push the first one out of what is kept. Its own
    // results are not looked at.
    const std::vector<ShapeRef> other = make_all({Curve::line({0, 0, 5}, {1, 0, 5}), Curve::line({1, 0, 5}, {1, 1, 5})});
    // Neighbouring requests change the method, the trim, the side or the axis, so anything kept
    // for one of them and wrongly reused for the next shows as a difference. The second and third
    // differ only in the axis.
    const OffsetSpec series[] = {
        request(0, 1, 0.5),          request(2, 1, 0.5, {0.6, 0, 1}), request(2, 1, 0.5, {0, -0.5, 1}),
        request(0, 2, -0.7),         request(2, 3, 0.4, {0.6, 0, 1}), request(1, 1, 0),
        request(2, 2, 0.3, {0, 0, -1}), request(0, 3, 0.9),          request(2, 1, -0.6, {0.3, 0.3, 1}),
        request(0, 0, 0.5),
    };
    for (std::size_t i = 0; i < std::size(series); ++i) {
        // This call meets what the previous round's last call left behind. In the first round the
        // curves have just been made, so nothing is kept for them yet and the comparison begins to
        // tell from the second request on. Moving the offset of the other chain above this line
        // would make both calls start afresh and the test would prove nothing.
        const OffsetResult kept = offset(in, series[i], identity, {});
        offset(other, request(0, 1, 0.1), identity, {});  // the chain is ordered again below
        const OffsetResult fresh = offset(in, series[i], identity, {});  // and kept for the next request
        SCOPED_TRACE("request " + std::to_string(i));
        ASSERT_EQ(kept.status, fresh.status) << kept.error << " / " << fresh.error;
        EXPECT_EQ(kept.error, fresh.error);
        ASSERT_EQ(kept.curves.size(), fresh.curves.size());
        for (std::size_t c = 0; c < fresh.curves.size(); ++c) {
            const Shape &a = *kept.curves[c], &b = *fresh.curves[c];
            EXPECT_EQ(a.curve->DynamicType(), b.curve->DynamicType()) << "curve " << c;
            EXPECT_EQ(a.first, b.first) << "curve " << c;
            EXPECT_EQ(a.last, b.last) << "curve " << c;
            EXPECT_EQ(a.curve->Value(a.first).Distance(b.curve->Value(b.first)), 0) << "curve " << c;
            // Both ends are compared here, as the kept tangents and corners decide where a copy
            // starts as well as where it stops.
            EXPECT_EQ(a.curve->Value(a.last).Distance(b.curve->Value(b.last)), 0) << "curve " << c;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Geometry, KeptEnds, testing::ValuesIn(kept_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace geomtest
