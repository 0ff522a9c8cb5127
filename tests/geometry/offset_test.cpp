// Offsets of chains: every method and trim option on chains of every kind of curve, the side
// the sign selects, draft heights, rough offsets, and the offsets that must be refused.
#include <sstream>

#include "geometry_support.h"

namespace geomtest {
namespace {

using namespace standin::geom;

// Offsets chains of curves and measures the results against the input: distance, height, joins and
// side. The large parameterised test crosses chains, methods, trims and roughness; indices in Kind
// pick table rows, the fixture turns them into an OffsetSpec, and one test body checks the copy.
// Separate tests cover cases that need their own numbers, such as ends that almost touch,
// extension limits and picking order. A table of requests that must fail follows, and its collapse
// cases have near neighbours that must succeed. The function declared here is defined beside that
// table, but its default trim of 0 is given only here.
OffsetSpec at(double distance, int trim = 0);

// The name is also a key. The distance test takes "rectangle", "circle" and "closed_spline" as
// closed, and all_kinds looks for "ellipse" and "spline" in it, so renaming a chain or adding a
// closed one changes what is checked.
struct TestChain {
    const char *name;
    std::vector<Curve> curves;  // as picked
    // Sets how far corners may depart from the distance. In "lines" the run heads at 0, 56.3, 135
    // and 90 degrees, which gives turns of 56.3, 78.7 and 45, so 78.7 is entered.
    double sharpest_turn_deg;   // largest turn between neighbours, 0 when all meet tangent
};

// Open chains turn both ways, so that each sign meets outer and inner corners; some curves
// are described against the chain's run.
const TestChain chains[] = {
    {"lines",
     {line({0, 0, 0}, {10, 0, 0}), line({14, 6, 0}, {10, 0, 0}), line({14, 6, 0}, {8, 12, 0}),
      line({8, 12, 0}, {8, 20, 0})},
     78.7},
    // An S-bend (the second arc runs clockwise), a sharp corner between two arcs, a line.
    {"arcs",
     {arc({0, 0, 0}, 5, 270, 360), arc({10, 0, 0}, 5, 90, 180), arc({15, 5, 0}, 5, 90, 180),
      line({15, 10, 0}, {22, 10, 0})},
     90},
    {"ellipse",
     {line({0, 4, 0}, {-6, 4, 0}), reversed(ellipse({0, 0, 0}, 8, 4, 0, 90)), line({-6, 4, 0}, {-6, -2, 0})},
     90},
    {"spline",
     {line({12, 2, 0}, {12, 9, 0}), reversed(spline({{0, 0, 0}, {4, 2, 0}, {8, 0, 0}, {12, 2, 0}})),
      line({12, 9, 0}, {4, 9, 0})},
     90},
    {"rectangle",
     {line({10, 0, 0}, {10, 6, 0}), line({0, 6, 0}, {0, 0, 0}), line({0, 0, 0}, {10, 0, 0}),
      line({0, 6, 0}, {10, 6, 0})},
     90},
    {"circle", {arc({2, 1, 0}, 3, 0, 360)}, 0},
    // A loop of one curve with a corner where it closes.
    {"closed_spline", {spline({{0, 0, 0}, {6, -4, 0}, {14, -2, 0}, {14, 8, 0}, {6, 10, 0}, {0, 0, 0}})}, 87.3},
    // Open wires of one edge, which the kernel's own wire offset cannot do; a straight chain
    // takes the WCS XY plane.
    {"single_line", {line({0, 0, 0}, {10, 3, 0})}, 0},
    {"single_arc", {arc({0, 0, 0}, 4, 30, 250)}, 0},
    {"single_spline", {spline({{0, 0, 0}, {3, 3, 0}, {6, 3, 0}, {9, 0, 0}, {12, 1, 0}})}, 0},
};

struct Method {
    const char *name;
    int method;
    // Signed. A draft height may be negative too, but then only the plane of the copy changes: the
    // side follows the sign of the angle.
    double value;  // distance, or draft height
    double angle;  // draft
    Vec3 axis{0, 0, 1};
};

// Every method at an in-plane distance of one unit; the draft angle has tan = 1/2.
const double half_angle = std::atan(0.5) * 180 / M_PI;
// The draft rows reach one unit through 2 * tan = 2 * 0.5. The last row turns the axis round while
// the expected side stays that of the sign alone, so reversing the axis must not swap sides.
const Method methods[] = {
    {"distance", 0, 1, 0},
    {"distance_negative", 0, -1, 0},
    {"draft", 1, 2, half_angle},
    {"draft_negative_angle", 1, 2, -half_angle},
    {"draft_downwards", 1, -2, half_angle},
    {"axial", 2, 1, 0},
    {"axial_against_the_normal", 2, -1, 0, {0, 0, -1}},
};

// The first two are indices into chains and methods, and trim runs from 0 to 3. The row must stay
// in step with the tables' order only through all_kinds, which derives the indices from the table
// sizes.
struct Kind {
    int chain, method, trim;
    bool rough;
};

// Gives names such as "ellipse_draft_trim2_rough". GoogleTest needs them unique within the suite
// and made of letters, digits and underscores; the suffix separates a rough request from the exact
// one with the same indices.
std::string kind_name(const testing::TestParamInfo<Kind> &info) {
    std::ostringstream s;
    s << chains[info.param.chain].name << "_" << methods[info.param.method].name << "_trim" << info.param.trim
      << (info.param.rough ? "_rough" : "");
    return s.str();
}

class OffsetKinds : public testing::TestWithParam<Kind> {
protected:
    const TestChain &chain() const { return chains[GetParam().chain]; }
    const Method &method() const { return methods[GetParam().method]; }
    // Builds the request afresh on each call, so signed_distance and height can read from it
    // without any stored state. Only the fields that belong to the method are set; the others keep
    // the defaults of OffsetSpec.
    OffsetSpec request() const {
        OffsetSpec s;
        s.method = method().method;
        s.trim = GetParam().trim;
        s.rough = GetParam().rough;
        // Room enough for each corner in the table: the sharpest turns 90 degrees and needs an
        // extension of tan(45) = 1 distance, so trim 1 can bring the extended curves together
        // without a closing line.
        s.extend = 2.0;
        s.tolerance = 1e-4;
        if (s.method == 1) {
            s.height = method().value;
            s.angle_deg = method().angle;
        } else {
            s.distance = method().value;
        }
        s.axis_dir = method().axis;
        return s;
    }
    // The in-plane distance with its sign. For a draft the height counts without its sign: height
    // -2 at the positive angle gives 2 * 0.5 = +1, the same side as height +2.
    double signed_distance() const {
        const OffsetSpec s = request();
        return s.method == 1 ? std::abs(s.height) * std::tan(s.angle_deg * M_PI / 180) : s.distance;
    }
    // Zero except for drafts, since the other methods leave these chains, all drawn at z = 0, in
    // their plane.
    double height() const { return request().method == 1 ? request().height : 0; }
};

// Checks the geometry of one combination from outside: sampled points must keep their height and
// distance, the curves must join where trimming was asked for, and a point stepped off the chain
// must be met on the signed side only.
TEST_P(OffsetKinds, LieAtTheDistanceOnTheChosenSide) {
    const std::vector<ShapeRef> in = make_all(chain().curves);
    // Asked for separately from the offset. It supplies the reference point, the in-plane
    // direction of positive distances and the draft direction, which the side check at the end
    // combines.
    const Frame frame = offset_direction(in, identity, {});
    ASSERT_EQ(frame.status, 0) << frame.error;
    const OffsetSpec s = request();
    const OffsetResult r = offset(in, s, identity, {});
    ASSERT_EQ(r.status, 0) << r.error;
    ASSERT_FALSE(r.curves.empty());

    const double d = signed_distance(), ad = std::abs(d), h = height(), tol = s.tolerance + 1e-7;
    const std::string name = chain().name;
    const bool closed = name == "rectangle" || name == "circle" || name == "closed_spline";
    // Half the turn, in radians: dividing by 360 instead of 180 does the halving, so 90 degrees
    // gives pi / 4.
    const double half_turn = chain().sharpest_turn_deg * M_PI / 360;
    // Outer corners: chamfers cut inside the distance, extensions reach beyond it.
    double lo = ad - tol, hi = ad + tol;
    // The tip of an extended corner lies on the bisector at distance / cos(half turn). At distance
    // 1 and a turn of 90 degrees that is 1.414.
    if (s.trim == 1) hi = ad / std::cos(half_turn) + tol;
    // The middle of a chamfer is nearest to the corner, at distance * cos(half turn): 0.707 for
    // distance 1 and a right angle. Round corners, trim 2, keep the plain bounds.
    if (s.trim == 3) lo = ad * std::cos(half_turn) - tol;

    for (const ShapeRef &c : r.curves) {
        const int type = curve_type(c);
        EXPECT_TRUE(type == 3 || type == 5 || type == 6 || type == 9) << type;
        const Curve::Form form = describe(c).form;
        if (type == 3) { EXPECT_EQ(form, Curve::Form::line); }
        if (type == 5) { EXPECT_EQ(form, Curve::Form::arc); }
        if (s.rough) { EXPECT_TRUE(type == 3 || type == 5) << "rough offsets are lines and arcs"; }
        const std::vector<Vec3> pts = points_on(c);
        for (const Vec3 &p : pts) EXPECT_NEAR(p[2], h, 1e-9) << "the copy lies at the draft height";
        // Distances are measured in the plane of the chain. With the height left in, a draft of
        // height 2 and distance 1 would measure 2.24 instead of 1.
        std::vector<Vec3> flat;
        for (const Vec3 &p : pts) flat.push_back({p[0], p[1], 0});
        // Untrimmed copies overlap at inner corners and there come nearer to a neighbouring curve
        // than the distance. Measuring against the whole chain would reject them, so one input
        // curve has to account for the whole copy.
        if (s.trim == 0) {
            // Each curve alone: it lies at the distance from the curve it was made from, except
            // where a loop of one curve overlaps itself inside its seam and comes nearer.
            const double lo0 = in.size() == 1 && closed ? 0 : ad - tol;
            bool from_some = false;
            for (const ShapeRef &e : in) {
                // Reset for each input curve: all points must fit the same one. A copy whose
                // points fit partly one curve and partly another does not pass.
                bool all = true;
                for (const Vec3 &p : flat) {
                    const double dp = distance_to({e}, p);
                    all = all && dp >= lo0 && dp <= ad + tol;
                }
                from_some = from_some || all;
            }
            EXPECT_TRUE(from_some) << "a curve lies at the distance from none of the input curves";
        } else {
            // After trimming the whole chain counts, so a piece left over from an overlap at an
            // inner corner falls below the lower bound and fails.
            for (const Vec3 &p : flat) {
                const double dp = distance_to(in, p);
                EXPECT_GE(dp, lo) << p[0] << ", " << p[1];
                EXPECT_LE(dp, hi) << p[0] << ", " << p[1];
            }
        }
    }
    // Holds only for exact, untrimmed copies: trimming may add corner pieces or remove curves, and
    // a rough copy replaces one curve by several.
    if (s.trim == 0 && !s.rough) { EXPECT_EQ(r.curves.size(), in.size()); }
    if (s.trim > 0) {
        // Joined corners leave one chain, in order, closed when the input was.
        for (std::size_t i = 0; i + 1 < r.curves.size(); ++i)
            EXPECT_LT(dist(ends(r.curves[i])[1], ends(r.curves[i + 1])[0]), 1e-6) << "after curve " << i;
        if (closed) { EXPECT_LT(dist(ends(r.curves.back())[1], ends(r.curves.front())[0]), 1e-6); }
    }
    // The side: the reference point moved by the signed distance along dir is on the offset.
    const Vec3 expected = frame.point + d * frame.dir + h * frame.draft;
    // Distance alone cannot tell the two sides apart, so this steps from the chain's reference
    // point to where the copy should be.
    EXPECT_LE(distance_to(r.curves, expected), tol);
    // The mirror point on the other side must stay farther from the copy than the distance itself.
    // At distance zero both points would coincide, hence the condition.
    if (d != 0) { EXPECT_GT(distance_to(r.curves, frame.point - d * frame.dir + h * frame.draft), ad); }
}

// Ten chains, seven methods and four trims make 280 exact requests; the four chains with an
// ellipse or a spline add 112 rough ones, 392 in all.
std::vector<Kind> all_kinds() {
    std::vector<Kind> out;
    for (int c = 0; c < static_cast<int>(std::size(chains)); ++c)
        for (int m = 0; m < static_cast<int>(std::size(methods)); ++m)
            for (int t = 0; t <= 3; ++t) {
                out.push_back({c, m, t, false});
                // Rough offsets differ only where the offset is approximated.
                const std::string name = chains[c].name;
                // The search for "spline" matches "spline", "closed_spline" and "single_spline"
                // alike.
                if (name == "ellipse" || name.find("spline") != std::string::npos) out.push_back({c, m, t, true});
            }
    return out;
}
INSTANTIATE_TEST_SUITE_P(Geometry, OffsetKinds, testing::ValuesIn(all_kinds()), kind_name);

// The run turns left, so a positive distance, to its right, goes outwards and adds to the arc's
// radius of 8: 2 gives 10, and -6 leaves 2. The joins are tangent, so the copies stay at the
// distance right up to their ends.
TEST(Offset, LineArcLineAtTwoFourAndSixLiesAtThoseDistances) {
    const std::vector<ShapeRef> in =
        make_all({line({0, 0, 0}, {10, 0, 0}), arc({10, 8, 0}, 8, 270, 360), line({18, 8, 0}, {18, 20, 0})});
    for (double d : {2.0, 4.0, 6.0, -2.0, -4.0, -6.0}) {
        OffsetSpec s;
        s.distance = d;
        const OffsetResult r = offset(in, s, identity, {});
        ASSERT_EQ(r.status, 0) << r.error;
        ASSERT_EQ(r.curves.size(), 3u);
        EXPECT_EQ(curve_type(r.curves[0]), standin::type::line);
        EXPECT_EQ(curve_type(r.curves[1]), standin::type::arc);
        EXPECT_NEAR(describe(r.curves[1]).radius, 8 + d, 1e-12);
        for (const ShapeRef &c : r.curves)
            for (const Vec3 &p : points_on(c)) EXPECT_NEAR(distance_to(in, p), std::abs(d), 1e-9) << d;
    }
}

TEST(Offset, CurvesMeetingWithinTheToleranceAreStillJoined) {
    // Two arcs of one circle, 0.005 degrees (9e-5) apart: far larger apart once offset outwards.
    const std::vector<ShapeRef> in = make_all({arc({0, 0, 0}, 1, 0, 90), arc({0, 0, 0}, 1, 90.005, 180)});
    // The gap grows with the radius. Outwards by 5 the arcs have radius 6 and end 5.2e-4 apart,
    // beyond the 1e-4 accepted below unless something joins them; inwards by 0.5 the gap halves to
    // 4.4e-5.
    for (double d : {5.0, -0.5})
        for (int trim = 1; trim <= 3; ++trim) {
            const OffsetResult r = offset(in, at(d, trim), identity, {});
            ASSERT_EQ(r.status, 0) << r.error;
            for (std::size_t i = 0; i + 1 < r.curves.size(); ++i)
                EXPECT_LE(dist(ends(r.curves[i])[1], ends(r.curves[i + 1])[0]), 1e-4) << d << " " << trim;
            for (const ShapeRef &c : r.curves)
                for (const Vec3 &p : points_on(c)) EXPECT_NEAR(distance_to(in, p), std::abs(d), 1e-3);
        }
}

// A draft at angle 0 moves the chain by height 3 and by no in-plane distance. The ellipse must
// then come back as an ellipse with its own radii, not as an approximating curve.
TEST(Offset, AtZeroCopiesTheCurvesExactly) {
    const std::vector<ShapeRef> in = make_all({ellipse({0, 0, 0}, 6, 2, 0, 90), line({0, 2, 0}, {-5, 2, 0}),
                                               line({-5, 2, 0}, {-5, 8, 0})});
    OffsetSpec s;
    s.method = 1;
    s.height = 3;
    s.angle_deg = 0;
    const OffsetResult r = offset(in, s, identity, {});
    ASSERT_EQ(r.status, 0) << r.error;
    ASSERT_EQ(r.curves.size(), 3u);
    EXPECT_EQ(curve_type(r.curves[0]), standin::type::conic);
    const Curve e = describe(r.curves[0]);
    EXPECT_EQ(e.form, Curve::Form::ellipse);
    EXPECT_NEAR(e.radius, 6, 1e-12);
    EXPECT_NEAR(e.radius2, 2, 1e-12);
    EXPECT_NEAR(e.center[2], 3, 1e-12);
}

TEST(Offset, ExtensionBeyondTheFactorClosesTheCornerWithALine) {
    // A corner turning 120 degrees needs extensions of tan(60) = 1.73 distances.
    const std::vector<ShapeRef> in = make_all({line({0, 0, 0}, {10, 0, 0}), line({10, 0, 0}, {5, 5 * std::sqrt(3.0), 0})});
    OffsetSpec s;
    s.trim = 1;
    s.distance = 1;  // the outer side of this left turn
    // t2 is the direction of the second line and p2 the start of its copy: the corner (10, 0)
    // moved one unit along the line's right-hand normal (0.866, 0.5).
    const Vec3 t2{-0.5, std::sqrt(3.0) / 2, 0}, p2 = Vec3{10, 0, 0} + Vec3{std::sqrt(3.0) / 2, 0.5, 0};
    struct Case {
        double extend;
        std::vector<Vec3> joints;  // where the curves of the copy meet
    };
    // With factor 1.5 both copies stop short of meeting and a line joins (11.5, -1) to p2 - 1.5 *
    // t2. With 0 they are not extended at all, and the line joins their own ends. Factor 2 exceeds
    // 1.73, so they meet in the single point (11.73, -1).
    for (const Case &c : {Case{1.5, {{11.5, -1, 0}, p2 - 1.5 * t2}}, Case{0, {{10, -1, 0}, p2}},
                          Case{2.0, {{10 + std::sqrt(3.0), -1, 0}}}}) {
        s.extend = c.extend;
        const OffsetResult r = offset(in, s, identity, {});
        ASSERT_EQ(r.status, 0) << r.error;
        // n joints separate n + 1 curves: three when a closing line was put in, two when the
        // extensions meet.
        ASSERT_EQ(r.curves.size(), c.joints.size() + 1) << c.extend;
        for (std::size_t i = 0; i < c.joints.size(); ++i) {
            EXPECT_LT(dist(ends(r.curves[i])[1], c.joints[i]), 1e-9) << c.extend << " joint " << i;
            EXPECT_LT(dist(ends(r.curves[i + 1])[0], c.joints[i]), 1e-9) << c.extend << " joint " << i;
        }
    }
}

TEST(Offset, RoughStaysWithinTheToleranceOfTheExactOffset) {
    const std::vector<ShapeRef> in = make_all({ellipse({0, 0, 0}, 8, 4, 0, 180)});
    for (double tol : {0.05, 1e-3}) {
        OffsetSpec s;
        s.distance = 1.5;
        s.rough = true;
        s.tolerance = tol;
        const OffsetResult r = offset(in, s, identity, {});
        ASSERT_EQ(r.status, 0) << r.error;
        ASSERT_GT(r.curves.size(), 3u);
        // Keeps the largest departure from 1.5 over all lines, both outwards and inwards, so one
        // comparison against the tolerance covers the whole copy.
        double worst = 0;
        for (const ShapeRef &c : r.curves) {
            ASSERT_EQ(curve_type(c), standin::type::line);
            for (const Vec3 &p : points_on(c)) worst = std::max(worst, std::abs(distance_to(in, p) - 1.5));
        }
        EXPECT_LE(worst, tol);
    }
}

TEST(Offset, RoughStaysWithinItsLineBound) {
    // An ellipse's rough offset needs more lines the smaller the tolerance: up to the bound it
    // is made, beyond it refused before anything is made.
    const std::vector<ShapeRef> in = make_all({ellipse({0, 0, 0}, 8, 4, 0, 360)});
    struct Case {
        double tol;
        bool made;
    };
    // The departure of a chord from a curve grows with the square of its length, so a tolerance
    // ten times smaller needs about 3.2 times as many lines. The bound lies between the first two
    // cases.
    for (const Case c : {Case{1e-5, true}, Case{1e-6, false}, Case{1e-7, false}, Case{1e-9, false}}) {
        OffsetSpec s;
        s.distance = 1.5;
        s.rough = true;
        s.trim = 1;
        s.tolerance = c.tol;
        const OffsetResult r = offset(in, s, identity, {});
        if (c.made) {
            ASSERT_EQ(r.status, 0) << r.error;
            EXPECT_GT(r.curves.size(), 1000u);
            EXPECT_LE(r.curves.size(), std::size_t(max_rough_lines));
        } else {
            EXPECT_NE(r.status, 0) << c.tol;
            EXPECT_TRUE(r.curves.empty());
            // The text is checked so that a request refused for another reason does not pass for
            // one over the bound.
            EXPECT_NE(r.error.find("lines for the tolerance"), std::string::npos) << r.error;
        }
    }
}

TEST(Offset, ShuffledAndReversedPicksGiveTheSameCurves) {
    const std::vector<Curve> a = {line({0, 0, 0}, {10, 0, 0}), arc({10, 5, 0}, 5, 270, 360),
                                  line({15, 5, 0}, {15, 12, 0})};
    // The same three curves, with the last picked second and the other way round. Both lists begin
    // with the same curve in the same direction, so the run, and with it the side of the distance,
    // is the same.
    const std::vector<Curve> b = {a[0], line({15, 12, 0}, {15, 5, 0}), a[1]};
    OffsetSpec s;
    s.trim = 2;
    s.distance = 1.5;
    const OffsetResult ra = offset(make_all(a), s, identity, {}), rb = offset(make_all(b), s, identity, {});
    ASSERT_EQ(ra.status, 0) << ra.error;
    ASSERT_EQ(rb.status, 0) << rb.error;
    ASSERT_EQ(ra.curves.size(), rb.curves.size());
    // Compared index by index, so the result must follow the run of the chain and not the order of
    // picking.
    for (std::size_t i = 0; i < ra.curves.size(); ++i)
        for (const Vec3 &p : points_on(ra.curves[i])) EXPECT_LT(distance_to({rb.curves[i]}, p), 1e-9);
}

TEST(Offset, LongChainPickedShuffledAndReversedGivesTheCurvesOfTheOrderedOne) {
    // A zig-zag of lines with an arc every tenth segment, picked in a scrambled order with
    // every third curve described the other way round.
    std::vector<Curve> ordered;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 a{double(i), double(i % 2), 0}, b{double(i + 1), double((i + 1) % 2), 0};
        ordered.push_back(i % 10 == 5 ? arc(0.5 * (a + b), std::sqrt(0.5), i % 2 ? 45 : 135, i % 2 ? 225 : 315,
                                            {0, 0, i % 2 ? -1.0 : 1.0})
                                      : line(a, b));
    }
    std::vector<Curve> picked = ordered;
    for (std::size_t i = 1; i < picked.size(); ++i) std::swap(picked[i], picked[1 + (i * 7919) % (picked.size() - 1)]);
    for (std::size_t i = 1; i < picked.size(); i += 3) picked[i] = reversed(picked[i]);
    OffsetSpec s;
    s.trim = 1;
    s.distance = 0.05;
    const OffsetResult want = offset(make_all(ordered), s, identity, {});
    const OffsetResult got = offset(make_all(picked), s, identity, {});
    ASSERT_EQ(want.status, 0) << want.error;
    ASSERT_EQ(got.status, 0) << got.error;
    ASSERT_EQ(got.curves.size(), want.curves.size());
    for (std::size_t i = 0; i < got.curves.size(); ++i) {
        const std::vector<Vec3> g = ends(got.curves[i]), w = ends(want.curves[i]);
        // Each arc doubles back along the line before it, and the copy is cut where the two
        // copies cross at a shallow angle: there a curve made the other way round rounds off
        // the crossing in the ninth digit.
        ASSERT_LT(dist(g[0], w[0]) + dist(g[1], w[1]), 1e-8) << "curve " << i;
    }
}

TEST(Offset, AxialOffsetKeepsEachPointsPositionAlongTheAxis) {
    // A tilted line and arc: seen along the axis the line stays a line and the arc becomes an
    // ellipse, and the offset keeps every point's height.
    const double c = std::cos(M_PI / 6), sn = std::sin(M_PI / 6);
    const std::vector<ShapeRef> tilted =
        make_all({arc({0, 0, 0}, 4, 0, 90, {0, -sn, c}), line({0, 4 * c, 4 * sn}, {-6, 4 * c, 4 * sn})});
    // What the tilted chain looks like from above: tilting by 30 degrees shortens the arc's extent
    // in y from 4 to 4 * cos(30) = 3.46 and leaves x alone.
    const std::vector<ShapeRef> seen =
        make_all({ellipse({0, 0, 0}, 4, 4 * c, 0, 90), line({0, 4 * c, 0}, {-6, 4 * c, 0})});
    for (double d : {0.5, -0.5}) {
        OffsetSpec s;
        s.method = 2;
        s.distance = d;
        s.tolerance = 1e-5;
        s.axis_dir = {0, 0, 1};
        const OffsetResult r = offset(tilted, s, identity, {});
        ASSERT_EQ(r.status, 0) << r.error;
        ASSERT_EQ(r.curves.size(), 2u);
        // Height is dropped before measuring, because the distance is the one seen along the axis,
        // not the one in space. The allowance is twice the requested tolerance.
        for (const Vec3 &p : points_on(r.curves[0])) EXPECT_NEAR(distance_to(seen, {p[0], p[1], 0}), 0.5, 2e-5);
        for (const Vec3 &p : points_on(r.curves[1])) EXPECT_NEAR(p[2], 4 * sn, 1e-9);
    }
}

struct Refusal {
    const char *name;
    std::vector<Curve> curves;
    OffsetSpec request;
};

OffsetSpec at(double distance, int trim) {
    OffsetSpec s;
    s.distance = distance;
    s.trim = trim;
    return s;
}
// Takes the request by value and returns the changed copy, so a table row can be written as one
// expression. The change is a plain function pointer, which a lambda converts to only when it
// captures nothing.
OffsetSpec with(OffsetSpec s, void (*change)(OffsetSpec &)) {
    change(s);
    return s;
}

// Three hundred poles of a wave: more than the kernel's approximation can follow closely.
Curve wavy_spline() {
    std::vector<Vec3> poles;
    // The wave has about nine poles to a period, since 2 * pi / 0.7 = 8.98, and the second term
    // adds a step that repeats after three poles, so the curve bends irregularly along its whole
    // length.
    for (int i = 0; i < 300; ++i) poles.push_back({double(i), 2 * std::sin(i * 0.7) + (i % 3) * 0.3, 0});
    return spline(poles);
}

class Refusals : public testing::TestWithParam<Refusal> {};

// A refusal has three parts: a non-zero status, no curves left from a partial result, and a
// message. The wording is not compared, so each row shows only that it is refused.
TEST_P(Refusals, MakeNothingAndSayWhy) {
    const OffsetResult r = offset(make_all(GetParam().curves), GetParam().request, identity, {});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.curves.empty());
    EXPECT_FALSE(r.error.empty());
}

// A loop runs counter-clockwise, so a negative distance goes into it.
const Refusal refusals[] = {
    {"small_circle_offset_through_its_centre", {arc({0, 0, 0}, 0.5, 0, 360)}, at(-1)},
    {"small_circle_offset_onto_its_centre", {arc({0, 0, 0}, 0.5, 0, 360)}, at(-0.5)},
    {"arc_offset_onto_its_centre", {arc({0, 0, 0}, 2, 0, 90)}, at(-2)},
    {"ellipse_inside_its_smallest_curvature_radius", {ellipse({0, 0, 0}, 10, 3, 0, 360)}, at(-1)},
    {"spline_inside_its_bend", {spline({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, 2)}, at(6)},
    {"spline_with_corners", {spline({{0, 0, 0}, {3, 4, 0}, {6, 0, 0}}, 1)}, at(1)},
    {"corner_without_room", {line({0, 0, 0}, {10, 0, 0}), line({10, 0, 0}, {10, 1, 0}), line({10, 1, 0}, {0, 1, 0})},
     at(-2, 1)},
    {"approximation_out_of_the_kernels_reach", {wavy_spline()},
     with(at(0.05), [](OffsetSpec &s) { s.tolerance = 1e-12; })},
    {"tolerance_zero", {line({0, 0, 0}, {1, 0, 0})}, with(at(1), [](OffsetSpec &s) { s.tolerance = 0; })},
    {"distance_not_a_number", {line({0, 0, 0}, {1, 0, 0})}, at(NAN)},
    {"draft_angle_right", {line({0, 0, 0}, {1, 0, 0})},
     with(at(0), [](OffsetSpec &s) { s.method = 1;
         s.height = 1;
         // The in-plane distance is the height times the tangent of the angle, which has no finite
         // value at 90 degrees.
         s.angle_deg = 90; })},
    {"negative_extension_factor", {line({0, 0, 0}, {1, 0, 0})}, with(at(1, 1), [](OffsetSpec &s) { s.extend = -1; })},
    {"axis_along_a_line", {line({0, 0, 0}, {1, 0, 0})},
     with(at(1), [](OffsetSpec &s) { s.method = 2;
         // Seen along its own direction the line shrinks to a point, and a point has no side to
         // offset to.
         s.axis_dir = {1, 0, 0}; })},
    {"axis_zero", {line({0, 0, 0}, {1, 0, 0})}, with(at(1), [](OffsetSpec &s) { s.method = 2;
         // A zero vector gives no direction to look along.
         s.axis_dir = {0, 0, 0}; })},
    {"broken_chain", {line({0, 0, 0}, {1, 0, 0}), line({2, 0, 0}, {3, 0, 0})}, at(1)},
    {"chain_out_of_plane", {line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 0}), line({1, 1, 0}, {1, 1, 1})}, at(1)},
    {"no_curves", {}, at(1)},
};
INSTANTIATE_TEST_SUITE_P(Geometry, Refusals, testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Offset, JustShortOfCollapsingStillWorks) {
    // The counterparts of the collapse refusals, so that those are refused for the collapse.
    struct Case {
        std::vector<Curve> curves;
        double d;
    };
    // The two circular cases keep a radius of 0.1. The ellipse's smallest radius of curvature is 3
    // * 3 / 10 = 0.9, so 0.8 fits and the refused 1 does not; the spline bends with radius 5 at
    // its top, so 4 fits and 6 does not.
    for (const Case &c : std::vector<Case>{{{arc({0, 0, 0}, 0.5, 0, 360)}, -0.4},
                                           {{arc({0, 0, 0}, 2, 0, 90)}, -1.9},
                                           {{ellipse({0, 0, 0}, 10, 3, 0, 360)}, -0.8},
                                           {{spline({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, 2)}, 4}}) {
        const std::vector<ShapeRef> in = make_all(c.curves);
        const OffsetResult r = offset(in, at(c.d), identity, {});
        ASSERT_EQ(r.status, 0) << r.error;
        for (const ShapeRef &s : r.curves)
            for (const Vec3 &p : points_on(s)) EXPECT_NEAR(distance_to(in, p), std::abs(c.d), 1e-3);
    }
}

// The null comes after a good line, so checking the first curve alone would not be enough. It must
// end in an ordinary refusal, with nothing made from the good line.
TEST(Offset, NullCurveInTheChainIsRefused) {
    const OffsetResult r = offset({make(line({0, 0, 0}, {1, 0, 0})), nullptr}, at(1), identity, {});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.curves.empty());
}

}  // namespace
}  // namespace geomtest
