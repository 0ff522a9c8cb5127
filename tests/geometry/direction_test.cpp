// The offset frame of a picked chain: which picks form one planar chain, and the point,
// offset direction and draft direction it answers.
#include "geometry_support.h"

namespace geomtest {
namespace {

using namespace standin::geom;

// Picks in the order they are made, with the status expected for them. The WCS is nine numbers,
// three for each axis in the order X, Y, Z, and is left out where the absolute axes will do.
struct Picks {
    const char *name;
    std::vector<Curve> curves;
    int status;
    Mat9 wcs = identity;
};

class ChainStatus : public testing::TestWithParam<Picks> {};

TEST_P(ChainStatus, TellsBrokenAndNonPlanarChains) {
    const Frame f = offset_direction(make_all(GetParam().curves), GetParam().wcs, {0, 0, 0});
    EXPECT_EQ(f.status, GetParam().status) << f.error;
    // A refusal must come with its reason. The braces keep the macro's own if and else apart from
    // this if.
    if (f.status != 0) { EXPECT_FALSE(f.error.empty()); }
}

// WCS turned so that its Z axis is the absolute -Y axis.
constexpr Mat9 wcs_z_along_minus_y{1, 0, 0, 0, 0, 1, 0, -1, 0};

// The gaps stand on either side of the 1e-4 tolerance of these small chains: 5e-5 joins, 1e-3 does
// not. A point may be shared by two ends at most, so a third end is refused even at the seam of a
// full circle, which already holds both ends of that circle. Lines along one direction fix no
// plane; the WCS decides, and they must be perpendicular to its Z axis. That is why a line along
// absolute Z passes under the turned WCS, while one along absolute Y, parallel to that WCS's Z
// axis, is refused.
const Picks picks[] = {
    {"two_lines_end_to_end", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 0, 0}, {10, 5, 0})}, 0},
    {"ends_apart_within_tolerance", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 5e-5, 0}, {10, 5, 0})}, 0},
    {"ends_apart", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 1e-3, 0}, {10, 5, 0})}, status_not_connected},
    {"far_apart", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({20, 0, 0}, {30, 0, 0})}, status_not_connected},
    {"three_ends_at_one_point",
     {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({0, 0, 0}, {0, 10, 0}), Curve::line({0, 0, 0}, {-10, 0, 0})},
     status_not_connected},
    {"end_on_the_middle_of_another", {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({5, 0, 0}, {5, 5, 0})},
     status_not_connected},
    {"loop_and_a_stray_curve",
     {Curve::arc({0, 0, 0}, 2, 0, 360), Curve::line({5, 0, 0}, {9, 0, 0})},
     status_not_connected},
    {"loop_and_a_curve_from_its_seam", {Curve::arc({0, 0, 0}, 2, 0, 360), Curve::line({2, 0, 0}, {9, 0, 0})},
     status_not_connected},
    {"closed_loop_picked_in_any_order",
     {Curve::line({10, 0, 0}, {10, 6, 0}), Curve::line({0, 6, 0}, {0, 0, 0}), Curve::line({0, 0, 0}, {10, 0, 0}),
      Curve::line({0, 6, 0}, {10, 6, 0})},
     0},
    {"arc_then_line_reversed", {Curve::arc({0, 0, 0}, 5, 0, 90), Curve::line({-4, 5, 0}, {0, 5, 0})}, 0},
    {"lines_along_three_axes",
     {Curve::line({0, 0, 0}, {1, 0, 0}), Curve::line({1, 0, 0}, {1, 1, 0}), Curve::line({1, 1, 0}, {1, 1, 1})},
     status_not_coplanar},
    {"arc_and_rising_line", {Curve::arc({0, 0, 0}, 5, 0, 90), Curve::line({0, 5, 0}, {0, 5, 3})}, status_not_coplanar},
    {"spline_out_of_the_arcs_plane",
     {Curve::arc({0, 0, 0}, 5, 0, 90), Curve::spline({{0, 5, 0}, {-2, 6, 0}, {-4, 6, 0.5}, {-6, 5, 0}})},
     status_not_coplanar},
    {"line_in_wcs_xy", {Curve::line({0, 0, 0}, {10, 3, 0})}, 0},
    {"line_parallel_to_wcs_xy", {Curve::line({0, 0, 7}, {10, 3, 7})}, 0},
    {"rising_line", {Curve::line({0, 0, 0}, {10, 0, 1})}, status_not_coplanar},
    {"line_along_wcs_z", {Curve::line({1, 1, 0}, {1, 1, 5})}, status_not_coplanar},
    {"collinear_lines", {Curve::line({0, 0, 0}, {4, 0, 0}), Curve::line({10, 0, 0}, {4, 0, 0})}, 0},
    {"line_perpendicular_to_turned_wcs_z", {Curve::line({0, 0, 0}, {0, 0, 8})}, 0, wcs_z_along_minus_y},
    {"line_along_turned_wcs_z", {Curve::line({0, 0, 0}, {0, 8, 0})}, status_not_coplanar, wcs_z_along_minus_y},
};
INSTANTIATE_TEST_SUITE_P(Geometry, ChainStatus, testing::ValuesIn(picks),
                         [](const auto &info) { return std::string(info.param.name); });

// Parametrised tests are registered under Geometry/ChainStatus, so plain tests can use the suite
// name ChainStatus beside them.
TEST(ChainStatus, BoxEdgesChainOnlyAlongOneFace) {
    const std::vector<ShapeRef> e = box_edges({0, 0, 0}, {4, 3, 2});
    ASSERT_EQ(e.size(), 12u);
    // The upper loop with opposite edges picked one after the other: 5 and 7 do not touch, yet the
    // four close into one chain.
    EXPECT_EQ(offset_direction({e[5], e[7], e[4], e[6]}, identity, {}).status, 0);
    EXPECT_EQ(offset_direction({e[0], e[9], e[4]}, identity, {}).status, 0);  // the y = 0 face
    // Edges 0, 9 and 5 join end to end but run along x, z and y, so no plane holds them.
    EXPECT_EQ(offset_direction({e[0], e[9], e[5]}, identity, {}).status, status_not_coplanar);
    // Edges 0, 3 and 8 meet in one corner of the box, three ends at a point.
    EXPECT_EQ(offset_direction({e[0], e[3], e[8]}, identity, {}).status, status_not_connected);
}

// Missing input has to be told apart from a bad chain, so its status is neither 0 nor one of the
// two chain codes. In the last list the line alone would be accepted, which shows that a null is
// not quietly left out.
TEST(ChainStatus, NothingOrNoGeometryIsAFailure) {
    for (const std::vector<ShapeRef> &chain :
         {std::vector<ShapeRef>{}, std::vector<ShapeRef>{nullptr},
          std::vector<ShapeRef>{make(Curve::line({0, 0, 0}, {1, 0, 0})), nullptr}}) {
        const Frame f = offset_direction(chain, identity, {});
        EXPECT_NE(f.status, 0);
        EXPECT_NE(f.status, status_not_connected);
        EXPECT_NE(f.status, status_not_coplanar);
        EXPECT_FALSE(f.error.empty());
    }
}

// Compares by the distance between the two points, not by component. A NaN in either fails as
// well, since no comparison with NaN is true.
void expect_vec(const Vec3 &got, const Vec3 &want, double tol = 1e-9) {
    EXPECT_LT(dist(got, want), tol) << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") wanted ("
                                    << want[0] << ", " << want[1] << ", " << want[2] << ")";
}

// Ends meet within the chain's tolerance (1e-4 here) whichever way one lies from the other,
// also where they fall into different cells of the layer's end hashing: the corner is put at
// several places across a cell, on its edges and on either side of its middle.
TEST(ChainStatus, EndsMeetWithinTheToleranceInEveryDirection) {
    // Shifts are counted in tolerances and move the corner along x, y and z alike. With 26
    // directions and three gaps for each shift, the loops try 546 chains.
    for (const double shift : {0.0, 0.3, 0.6, 1.1, 1.3, 1.9, 2.2})
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // The zero step has no direction, and normalising it would divide by zero.
                    if (dx == 0 && dy == 0 && dz == 0) continue;
                    // At unit length the gap is the same in each direction. Unscaled, a step along
                    // (1, 1, 1) would be 1.73 times as long, and 0.9 tolerances would become 1.56.
                    const Vec3 u = (1 / norm(Vec3{double(dx), double(dy), double(dz)})) * Vec3{double(dx), double(dy), double(dz)};
                    for (const double at : {0.25, 0.9, 1.1}) {
                        const Vec3 corner{10 + shift * 1e-4, shift * 1e-4, shift * 1e-4};
                        const Vec3 start = corner + at * 1e-4 * u;
                        const Frame f =
                            offset_direction(make_all({Curve::line({0, 0, 0}, corner), Curve::line(start, {10, 5, 0})}), identity, {});
                        // Directions with a z part also lift the second line's start off the
                        // plane; within the tolerance that must not make the chain non-planar.
                        EXPECT_EQ(f.status, at < 1 ? 0 : status_not_connected)
                            << "end " << at << " tolerances away along (" << dx << ", " << dy << ", " << dz
                            << ") from a corner shifted by " << shift << " tolerances";
                    }
                }
}

// The tolerance grows with the chain: 1e-6 of its size for chains above 100 across.
TEST(ChainStatus, ToleranceGrowsWithTheChain) {
    for (const double far : {1e5, 1e7})
        for (const double at : {0.9, 1.1}) {
            const Vec3 corner{far, 0, 0};
            // The size is the diagonal of the chain's extents. For 1e5 it is about 111803, a
            // tolerance of 0.1118: a gap of 0.1006 joins and one of 0.1230 does not. The gap
            // itself lengthens the chain by about a millionth, far too little to matter between
            // 0.9 and 1.1.
            const double diagonal = std::hypot(far, far / 2), tol = 1e-6 * diagonal;
            const Frame f = offset_direction(
                make_all({Curve::line({0, 0, 0}, corner), Curve::line(corner + Vec3{at * tol, 0, 0}, {far, far / 2, 0})}), identity, {});
            EXPECT_EQ(f.status, at < 1 ? 0 : status_not_connected) << far << " " << at;
        }
}

// The ordering of a chain is kept for the next request: it must be kept only for the same
// picks in the same order under the same WCS.
TEST(Frame, FollowsEveryChangeOfPicksOrderOrWcs) {
    // The shapes are made once and passed to several requests, so the picks are the same objects
    // and a kept ordering can apply to them.
    const std::vector<ShapeRef> a = make_all({Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 0, 0}, {10, 6, 0})});
    const Frame ab = offset_direction(a, identity, {});
    const Frame ba = offset_direction({a[1], a[0]}, identity, {});
    // The first request once more, after one in the other order: the answer must go back to the
    // first pick of this order.
    const Frame again = offset_direction(a, identity, {});
    // Half a turn about X: the Y and Z axes are both reversed.
    constexpr Mat9 upside_down{1, 0, 0, 0, -1, 0, 0, 0, -1};
    const Frame turned = offset_direction(a, upside_down, {});
    for (const Frame *f : {&ab, &ba, &again, &turned}) ASSERT_EQ(f->status, 0) << f->error;
    // The direction is the run crossed with the draft. Line one runs along +X, and with draft +Z
    // that gives -Y; with line two picked first the run is +Y and gives +X; with the draft turned
    // to -Z the first case gives +Y.
    expect_vec(ab.point, {5, 0, 0});
    expect_vec(ab.dir, {0, -1, 0});
    expect_vec(ba.point, {10, 3, 0});
    expect_vec(ba.dir, {1, 0, 0});
    expect_vec(again.point, ab.point);
    expect_vec(again.dir, ab.dir);
    expect_vec(turned.draft, {0, 0, -1});
    expect_vec(turned.dir, {0, 1, 0});

    // A request between two others on the same picks, on a chain that shares a curve.
    const std::vector<ShapeRef> other = {a[0], make(Curve::line({10, 0, 0}, {10, -6, 0}))};
    const Frame o = offset_direction(other, identity, {});
    ASSERT_EQ(o.status, 0) << o.error;
    // The lambda is called on the spot to fill in the spec within the argument list.
    const OffsetResult r = offset(other, [] { OffsetSpec s; s.distance = 1; s.trim = 1; return s; }(), identity, {});
    ASSERT_EQ(r.status, 0) << r.error;
    ASSERT_EQ(r.curves.size(), 2u);
    // The second line of this chain runs down from (10, 0), and its right is towards -X, so an
    // offset of 1 ends at (9, -6). An ordering kept from the chain that turns up would have put
    // the end at (11, 6).
    expect_vec(ends(r.curves[1])[1], {9, -6, 0});
    // A refused chain is not kept in place of the last good one.
    EXPECT_EQ(offset_direction({a[0], make(Curve::line({20, 0, 0}, {30, 0, 0}))}, identity, {}).status, status_not_connected);
    // The same request as before the refused one must give the same direction.
    const Frame last = offset_direction(other, identity, {});
    ASSERT_EQ(last.status, 0);
    expect_vec(last.dir, o.dir);
}

TEST(Frame, OfAnOpenChainIsAtTheMiddleOfTheFirstPickToTheRightOfItsRun) {
    const Frame f = offset_direction(make_all({Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 0, 0}, {10, 5, 0})}),
                                     identity, {});
    ASSERT_EQ(f.status, 0) << f.error;
    expect_vec(f.point, {5, 0, 0});
    expect_vec(f.dir, {0, -1, 0});
    expect_vec(f.draft, {0, 0, 1});

    const Frame g = offset_direction(make_all({Curve::arc({0, 0, 0}, 5, 0, 90), Curve::line({0, 5, 0}, {-3, 5, 0})}), identity, {});
    ASSERT_EQ(g.status, 0) << g.error;
    // The middle of the quarter arc is at 45 degrees, so both its coordinates are 5 / sqrt 2,
    // about 3.54.
    const double h = 5 / std::sqrt(2.0);
    expect_vec(g.point, {h, h, 0});
    expect_vec(g.dir, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0});  // away from the centre
}

// An open chain of four kinds of curve, picked in other orders and with curves described
// the other way round.
const std::vector<Curve> four = {
    Curve::line({0, 0, 0}, {10, 0, 0}),
    Curve::arc({10, 5, 0}, 5, 270, 360),
    Curve::line({15, 5, 0}, {15, 12, 0}),
    Curve::spline({{15, 12, 0}, {15, 15, 0}, {12, 17, 0}, {8, 16, 0}}),
};

TEST(Frame, DoesNotDependOnHowTheOtherCurvesWerePicked) {
    const Frame base = offset_direction(make_all({four[1], four[0], four[2], four[3]}), identity, {});
    ASSERT_EQ(base.status, 0) << base.error;
    // The arc stays the first pick throughout. The first row changes the order alone, the second
    // also turns two of the other curves round, and the third turns all three of them.
    const std::vector<std::vector<Curve>> others = {
        {four[1], four[3], four[2], four[0]},
        {four[1], reversed(four[0]), four[3], reversed(four[2])},
        {four[1], reversed(four[3]), reversed(four[2]), reversed(four[0])},
    };
    for (const auto &picked : others) {
        const Frame f = offset_direction(make_all(picked), identity, {});
        ASSERT_EQ(f.status, 0) << f.error;
        expect_vec(f.point, base.point);
        expect_vec(f.dir, base.dir);
        expect_vec(f.draft, base.draft);
    }
    // The first pick sets the run: picked the other way round, the side turns over.
    const Frame flip = offset_direction(make_all({reversed(four[1]), four[0], four[2], four[3]}), identity, {});
    ASSERT_EQ(flip.status, 0) << flip.error;
    expect_vec(flip.point, base.point);
    // The arc's middle is at 315 degrees about (10, 5). Run counterclockwise, its right points
    // away from the centre; run the other way, it points at the centre, while the middle stays
    // where it was.
    expect_vec(flip.dir, -1.0 * base.dir);
}

TEST(Frame, OfALoopPointsOutOfItWhateverThePicks) {
    // These sides run counterclockwise, where the right of the run is the outside already. The
    // turned first picks further down would point inwards if the run decided here as it does for
    // an open chain.
    const std::vector<Curve> rect = {Curve::line({0, 0, 0}, {10, 0, 0}), Curve::line({10, 0, 0}, {10, 6, 0}),
                                     Curve::line({10, 6, 0}, {0, 6, 0}), Curve::line({0, 6, 0}, {0, 0, 0})};
    const Vec3 inside{5, 3, 0};
    for (const auto &picked : std::vector<std::vector<Curve>>{
             rect,
             {reversed(rect[0]), rect[2], rect[1], rect[3]},
             {rect[2], reversed(rect[1]), reversed(rect[0]), rect[3]},
             {reversed(rect[3]), reversed(rect[2]), reversed(rect[1]), reversed(rect[0])},
         }) {
        const Frame f = offset_direction(make_all(picked), identity, {});
        ASSERT_EQ(f.status, 0) << f.error;
        const Curve first = picked[0];
        // The middle of the end points is the middle of the curve because the sides are straight
        // lines.
        expect_vec(f.point, 0.5 * (first.p0 + first.p1));
        // The line from the rectangle's middle to the middle of a side is perpendicular to that
        // side. The product therefore reaches the full length only for a unit vector pointing
        // straight out: for the lower side, (0, -1) and (0, -3) give 3.
        EXPECT_NEAR(dot(f.dir, f.point - inside), norm(f.point - inside), 1e-9);
    }
    const Frame c = offset_direction(make_all({reversed(Curve::arc({1, 1, 0}, 3, 0, 360))}), identity, {});
    ASSERT_EQ(c.status, 0) << c.error;
    // A circle is a loop of one curve. The radius through the point has length 3, so a product of
    // 3 means straight outwards, wherever on the circle the point is; the run of the reversed
    // circle would give -3.
    EXPECT_NEAR(dot(c.dir, c.point - Vec3{1, 1, 0}), 3, 1e-9);
}

TEST(Frame, DraftPointsToTheWcsZSideOfThePlane) {
    struct Case {
        std::vector<Curve> chain;
        Mat9 wcs;
        Vec3 draft;
    };
    // An arc's own normal does not decide the side: with normal -Z the draft is still +Z. The XZ
    // and YZ planes contain the WCS Z axis, so neither side is nearer to it, and the expected
    // answers there are +Y and +X. A lone line takes the WCS Z axis itself.
    const std::vector<Case> cases = {
        {{Curve::arc({0, 0, 0}, 2, 0, 90, {0, 0, -1})}, identity, {0, 0, 1}},
        {{Curve::arc({0, 0, 0}, 2, 0, 90)}, {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, -1}},
        {{Curve::line({0, 0, 0}, {4, 0, 0}), Curve::line({4, 0, 0}, {4, 0, 3})}, identity, {0, 1, 0}},  // the XZ plane
        {{Curve::line({0, 0, 0}, {0, 4, 0}), Curve::line({0, 4, 0}, {0, 4, 3})}, identity, {1, 0, 0}},  // the YZ plane
        {{Curve::line({0, 0, 0}, {4, 0, 0})}, wcs_z_along_minus_y, {0, -1, 0}},
        {{Curve::arc({0, 0, 0}, 2, 0, 90, {1, 0, 1})}, identity, {1 / std::sqrt(2.0), 0, 1 / std::sqrt(2.0)}},
    };
    for (const Case &c : cases) {
        const Frame f = offset_direction(make_all(c.chain), c.wcs, {});
        ASSERT_EQ(f.status, 0) << f.error;
        expect_vec(f.draft, c.draft);
        // Whatever the chain, the offset direction has to lie in its plane, at a right angle to
        // the draft, and have unit length.
        EXPECT_NEAR(dot(f.dir, f.draft), 0, 1e-9);
        EXPECT_NEAR(norm(f.dir), 1, 1e-12);
    }
}

}  // namespace
}  // namespace geomtest
