// Curves from descriptions, their descriptions back, sampling, distances, STEP output.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "geometry_support.h"

namespace geomtest {
namespace {

using namespace standin::geom;

// The point of an arc or ellipse description at an angle, as the description means it.
Vec3 conic_point(const Curve &c, double angle_deg) {
    // A description's normal and xdir need not have unit length: the table below has a normal of
    // {0, 1, 1} and an xdir of {1, 1, 0}. Both are normalised here, or the point would come out at
    // the wrong radius.
    const Vec3 n = (1 / norm(c.normal)) * c.normal;
    // xdir may lean towards the normal; taking out that part leaves its direction in the curve's
    // plane. An xdir parallel to the normal would leave a zero length to divide by, so such a
    // description must not be passed in.
    Vec3 x = c.xdir - dot(c.xdir, n) * n;
    x = (1 / norm(x)) * x;
    const Vec3 y = cross(n, x);
    // An ellipse has radius along xdir and radius2 across it, whichever is larger: 2 and 6 in
    // ellipse_minor_along_xdir. An arc has the same radius both ways.
    const double t = angle_deg * M_PI / 180, b = c.form == Curve::Form::ellipse ? c.radius2 : c.radius;
    return c.center + (c.radius * std::cos(t)) * x + (b * std::sin(t)) * y;
}

// Largest distance from a point along the curve (a much finer sampling) to the polyline.
double chord_error(const std::vector<Vec3> &poly, const std::vector<Vec3> &fine) {
    // Each fine point is measured to its nearest segment, and the worst of these distances is the
    // result. A poly of fewer than two points has no segment, which leaves the distance infinite
    // and fails a tolerance check.
    double worst = 0;
    for (const Vec3 &p : fine) {
        double best = INFINITY;
        for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
            const Vec3 ab = poly[i + 1] - poly[i];
            // The clamp keeps the foot of the perpendicular on the segment, so a point beyond an
            // end is measured to that end and not to the line carried on.
            const double t = std::clamp(dot(p - poly[i], ab) / dot(ab, ab), 0.0, 1.0);
            best = std::min(best, dist(p, poly[i] + t * ab));
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// A curve and the number curve_type must give for its shape; the name ends up in the test's name.
struct Described {
    const char *name;
    Curve curve;
    int type;
};

class CurveForms : public testing::TestWithParam<Described> {};

TEST_P(CurveForms, DescribeGivesBackTheSameCurve) {
    const Curve &in = GetParam().curve;
    const ShapeRef s = make(in);
    ASSERT_TRUE(s);
    EXPECT_EQ(curve_type(s), GetParam().type);
    const Curve out = describe(s);
    // The switch reads the fields that belong to the input's form, so another form has to end the
    // test here.
    ASSERT_EQ(out.form, in.form);
    switch (in.form) {
    case Curve::Form::line:
        EXPECT_LT(dist(out.p0, in.p0), 1e-12);
        EXPECT_LT(dist(out.p1, in.p1), 1e-12);
        break;
    case Curve::Form::arc:
    case Curve::Form::ellipse:
        // The kernel may choose another angle-0 direction; the points must agree.
        EXPECT_NEAR(out.end_angle - out.start_angle, in.end_angle - in.start_angle, 1e-9);
        // Equal fractions of the two sweeps must give equal points. For the arc from 30 to 200
        // degrees, 0.3 is at 81; were angle 0 moved on by 30 degrees, the answer would run from 0
        // to 170 and 0.3 would be at 51, the same point. Fraction 0 also ties start to start, so a
        // reversed curve fails.
        for (double f : {0.0, 0.3, 0.5, 1.0}) {
            const double a_in = in.start_angle + f * (in.end_angle - in.start_angle);
            const double a_out = out.start_angle + f * (out.end_angle - out.start_angle);
            EXPECT_LT(dist(conic_point(in, a_in), conic_point(out, a_out)), 1e-9) << f;
        }
        break;
    case Curve::Form::spline:
        EXPECT_EQ(out.degree, in.degree);
        // The loop indexes the answer's poles by the input's count, so the counts must agree
        // first.
        ASSERT_EQ(out.poles.size(), in.poles.size());
        for (std::size_t i = 0; i < in.poles.size(); ++i) EXPECT_LT(dist(out.poles[i], in.poles[i]), 1e-12);
        break;
    default: break;
    }
}

TEST_P(CurveForms, SamplesLieOnTheCurveWithinTheChordTolerance) {
    const ShapeRef s = make(GetParam().curve);
    ASSERT_TRUE(s);
    for (double tol : {0.1, 1e-3}) {
        // The fine sampling stands in for the curve itself: at a tolerance of 0.1 it is made with
        // 0.0005.
        const std::vector<Vec3> poly = sample(s, tol), fine = sample(s, tol / 200);
        ASSERT_GE(poly.size(), 2u);
        // The tolerance bounds how far chords stray between samples. The samples themselves must
        // be on the curve to 1e-9, however coarse the tolerance.
        for (const Vec3 &p : poly) EXPECT_LT(distance_to({s}, p), 1e-9);
        EXPECT_LE(chord_error(poly, fine), tol * 1.01) << tol;
    }
}

// The expected types are 3 for lines, 5 for arcs, 6 for ellipses and 9 for splines; a full turn
// keeps the type of its form. The circle runs from 10 to 370 degrees, so a closed curve need not
// start at angle 0.
const Described forms[] = {
    {"line", Curve::line({1, 2, 3}, {4, -2, 3}), 3},
    {"arc", Curve::arc({1, 1, 0}, 5, 30, 200), 5},
    {"arc_negative_start", Curve::arc({0, 0, 0}, 2, -90, 45), 5},
    {"circle", Curve::arc({0, 0, 2}, 3, 10, 370, {0, 1, 1}, {1, 0, 0}), 5},
    {"tilted_arc", Curve::arc({0, 0, 0}, 4, 0, 90, {1, 1, 1}, {1, -1, 0}), 5},
    {"ellipse", Curve::ellipse({0, 0, 0}, 8, 3, 0, 135), 6},
    {"ellipse_minor_along_xdir", Curve::ellipse({1, 0, 0}, 2, 6, 20, 300), 6},
    {"full_ellipse", Curve::ellipse({0, 0, 0}, 5, 4, 0, 360, {0, 0, 1}, {1, 1, 0}), 6},
    {"cubic", Curve::spline({{0, 0, 0}, {3, 4, 0}, {6, -2, 0}, {9, 1, 0}, {12, 0, 0}}), 9},
    {"quadratic", Curve::spline({{0, 0, 0}, {3, 4, 1}, {6, -2, 0}}, 2), 9},
    {"polyline_spline", Curve::spline({{0, 0, 0}, {3, 4, 0}, {6, 0, 0}}, 1), 9},
};
// GoogleTest needs these names to be unique within the suite and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Geometry, CurveForms, testing::ValuesIn(forms),
                         [](const auto &info) { return std::string(info.param.name); });

struct Degenerate {
    const char *name;
    Curve curve;
};

class DegenerateDescriptions : public testing::TestWithParam<Degenerate> {};

// make_curve is called directly because the make helper reports a null shape as a test failure,
// and here null is the right answer.
TEST_P(DegenerateDescriptions, AreRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(make_curve(GetParam().curve, &error));
    EXPECT_FALSE(error.empty());
}

// Changes the form alone, so the line's valid end points cannot be the ground for refusing it.
Curve with_form(Curve c, Curve::Form f) {
    c.form = f;
    return c;
}

// Among the limits: a sweep must be above 0 and at most 360 degrees, so 40 to 40, 90 to 10 and 0
// to 400 are refused. A spline needs one pole more than its degree, so three poles do not make a
// cubic.
const Degenerate degenerate[] = {
    {"no_form", Curve{}},
    {"kernel_form", with_form(Curve::line({0, 0, 0}, {1, 0, 0}), Curve::Form::kernel)},
    {"line_without_length", Curve::line({1, 1, 1}, {1, 1, 1})},
    {"line_not_finite", Curve::line({0, 0, 0}, {NAN, 0, 0})},
    {"arc_radius_zero", Curve::arc({0, 0, 0}, 0, 0, 90)},
    {"arc_radius_negative", Curve::arc({0, 0, 0}, -1, 0, 90)},
    {"arc_no_sweep", Curve::arc({0, 0, 0}, 1, 40, 40)},
    {"arc_backwards", Curve::arc({0, 0, 0}, 1, 90, 10)},
    {"arc_more_than_a_turn", Curve::arc({0, 0, 0}, 1, 0, 400)},
    {"arc_zero_normal", Curve::arc({0, 0, 0}, 1, 0, 90, {0, 0, 0})},
    {"arc_xdir_along_normal", Curve::arc({0, 0, 0}, 1, 0, 90, {0, 0, 1}, {0, 0, 2})},
    {"arc_angle_not_finite", Curve::arc({0, 0, 0}, 1, 0, INFINITY)},
    {"ellipse_minor_zero", Curve::ellipse({0, 0, 0}, 3, 0, 0, 90)},
    {"spline_too_few_poles", Curve::spline({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, 3)},
    {"spline_degree_zero", Curve::spline({{0, 0, 0}, {1, 1, 0}}, 0)},
    {"spline_degree_too_high", Curve::spline(std::vector<Vec3>(40, Vec3{0, 0, 0}), 30)},
    {"spline_all_poles_at_one_point", Curve::spline({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}})},
    {"spline_pole_not_finite", Curve::spline({{0, 0, 0}, {1, NAN, 0}, {2, 0, 0}, {3, 1, 0}})},
};
INSTANTIATE_TEST_SUITE_P(Geometry, DegenerateDescriptions, testing::ValuesIn(degenerate),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Distance, IsMeasuredToTheNearestPointOfTheNearestCurve) {
    const ShapeRef quarter = make(Curve::arc({0, 0, 0}, 10, 0, 90));
    const ShapeRef seg = make(Curve::line({20, 0, 0}, {30, 0, 0}));
    EXPECT_NEAR(distance_to({quarter}, {0, 0, 0}), 10, 1e-12);
    // In the plane (7, 7) is 9.8995 from the centre, 0.1005 inside the arc; with the height of 3
    // the distance is about 3.0017.
    EXPECT_NEAR(distance_to({quarter}, {7, 7, 3}), std::hypot(std::hypot(7, 7) - 10, 3), 1e-9);
    // Beyond the arc's ends only the end itself is near.
    EXPECT_NEAR(distance_to({quarter}, {-20, 0, 0}), std::hypot(20, 10), 1e-9);
    EXPECT_NEAR(distance_to({quarter, seg}, {25, 4, 0}), 4, 1e-12);
    EXPECT_NEAR(distance_to({quarter, seg}, {35, 0, 0}), 5, 1e-12);
    // With nothing to measure to, the answer is -1, which no real distance can be.
    EXPECT_EQ(distance_to({}, {0, 0, 0}), -1);
    EXPECT_EQ(distance_to({nullptr}, {0, 0, 0}), -1);
}

TEST(BoxEdges, AreTheTwelveEdgesAsTwoLoopsAndFourUprights) {
    // The three sizes differ, so edges laid along the wrong axis do not pass.
    const Vec3 corner{1, 2, 3}, size{4, 5, 6};
    const std::vector<ShapeRef> e = box_edges(corner, size);
    ASSERT_EQ(e.size(), 12u);
    for (const ShapeRef &s : e) EXPECT_EQ(curve_type(s), standin::type::line);
    for (int loop = 0; loop < 2; ++loop)
        for (int i = 0; i < 4; ++i) {
            // Edges 0 to 3 are the lower loop and 4 to 7 the upper one. The modulo closes each
            // loop: edge 3 must end where edge 0 starts.
            const Curve a = describe(e[4 * loop + i]), b = describe(e[4 * loop + (i + 1) % 4]);
            EXPECT_LT(dist(a.p1, b.p0), 1e-12);
            EXPECT_NEAR(a.p0[2], corner[2] + loop * size[2], 1e-12);
        }
    for (int i = 8; i < 12; ++i) {
        const Curve c = describe(e[i]);
        // A length of 6 together with a rise of 6 leaves no room for a sideways part, so each
        // upright is vertical and runs upwards.
        EXPECT_NEAR(dist(c.p0, c.p1), size[2], 1e-12);
        EXPECT_NEAR(c.p1[2] - c.p0[2], size[2], 1e-12);
    }
    // These two points pin where the loops start: edge 0 at the given corner, and edge 5, the
    // second of the upper loop, ending at the opposite corner (5, 7, 9).
    EXPECT_LT(dist(describe(e[0]).p0, corner), 1e-12);
    EXPECT_LT(dist(describe(e[5]).p1, corner + size), 1e-12);
    // A size that is zero or not a number gives an empty list, not part of a box.
    EXPECT_TRUE(box_edges(corner, {4, 0, 6}).empty());
    EXPECT_TRUE(box_edges(corner, {4, NAN, 6}).empty());
}

TEST(Step, WritesEveryCurveAndRefusesWhatItCannotWrite) {
    const std::vector<ShapeRef> shapes = {make(Curve::line({0, 0, 0}, {1, 0, 0})), make(Curve::arc({0, 0, 0}, 2, 0, 90)),
                                          make(Curve::ellipse({0, 0, 0}, 3, 1, 0, 360)),
                                          make(Curve::spline({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}))};
    // The process id keeps test processes running at the same time from writing to one file.
    const std::string path = testing::TempDir() + "geometry_step_test-" + std::to_string(::getpid()) + ".stp";
    std::string error;
    ASSERT_TRUE(write_step(path, shapes, &error)) << error;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    for (const char *entity : {"LINE", "CIRCLE", "ELLIPSE", "B_SPLINE_CURVE"})
        EXPECT_NE(text.str().find(entity), std::string::npos) << entity;
    std::remove(path.c_str());

    // The message is emptied before each refusal, so text left by an earlier call cannot pass for
    // a new reason.
    error.clear();
    EXPECT_FALSE(write_step(testing::TempDir() + "no/such/dir/x.stp", shapes, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // This path has just been written successfully, so it is the empty list that is refused.
    EXPECT_FALSE(write_step(path, {}, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // One null among good shapes refuses the whole request.
    EXPECT_FALSE(write_step(path, {shapes[0], nullptr}, &error));
    EXPECT_FALSE(error.empty());
}

// A null shape is a valid argument to these three calls and has its own answer in each: type 0,
// form none, no samples.
TEST(NullShapes, HaveNoGeometry) {
    EXPECT_EQ(curve_type(nullptr), 0);
    EXPECT_EQ(describe(nullptr).form, Curve::Form::none);
    EXPECT_TRUE(sample(nullptr, 1e-3).empty());
}

}  // namespace
}  // namespace geomtest
