// Offsets of shapes where trimming is hard: cusps, arcs that vanish between lines, lollipops,
// neighbouring arcs that cross, curves used up exactly, slots offset by half their width,
// dumbbells. Each copy is held to what any offset must be, not to how it is made: every
// sampled point at the distance from the chain, no crossing, consecutive curves meeting
// within the tolerance, no curve shorter than it, round joins about the chain's own points
// with the distance as radius, and the path length and extents worked out by hand.
#include <Geom_Circle.hxx>

#include "offset_checks.h"

namespace geomtest {
namespace {

using namespace standin::geom;

constexpr double model_tol = 1e-4;  // the chains' modelling tolerance: they are all small

struct Hard {
    const char *name;
    std::vector<Curve> chain;
    bool closed;
    int trim;
    double distance;
    // What is left: the number of pieces (0: refused with the text below), their length and
    // extents in x and y; a negative length is not checked.
    int pieces;
    double length;
    std::array<double, 4> extents;  // low x, low y, high x, high y
    double inner_reach = 1;         // chamfers come down to this times the distance
    bool there_and_back = false;    // the copy runs back over itself (half a slot's width)
    const char *refusal = "";
    Mat9 wcs = identity;
    double extend = 1;
};
void PrintTo(const Hard &c, std::ostream *os) { *os << c.name; }

// The input's points: the ends of its curves, where a round join may be centred.
bool at_a_chain_point(const std::vector<ShapeRef> &in, const Vec3 &p) {
    for (const ShapeRef &c : in)
        for (const Vec3 &e : ends(c))
            if (dist(e, p) < 1e-6) return true;
    return false;
}

// An arc of the copy is the offset of an input arc (about its centre, its radius moved by the
// distance) or a round join: an arc of the distance about a point of the chain.
void check_arcs(const std::vector<ShapeRef> &in, const std::vector<ShapeRef> &copy, double ad) {
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const Curve a = describe(copy[i]);
        if (a.form != Curve::Form::arc) continue;
        bool offset_of_input = false;
        for (const ShapeRef &c : in) {
            const Curve b = describe(c);
            if (b.form == Curve::Form::arc && dist(a.center, b.center) < 1e-6 &&
                std::abs(std::abs(a.radius - b.radius) - ad) < 1e-6)
                offset_of_input = true;
        }
        const bool round_join = std::abs(a.radius - ad) < 1e-6 && at_a_chain_point(in, a.center);
        EXPECT_TRUE(offset_of_input || round_join)
            << "curve " << i << ": an arc of radius " << a.radius << " about " << show(a.center);
    }
}

void check_copy_of(const Hard &c, const std::vector<ShapeRef> &in, const std::vector<ShapeRef> &copy) {
    const double ad = std::abs(c.distance), outer_reach = c.trim == 1 ? std::sqrt(2.0) : 1;  // extensions
    double total = 0;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    int bad = 0;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const double len = length_of(copy[i]);
        total += len;
        EXPECT_GT(len, model_tol) << "curve " << i << " is shorter than the tolerance";
        for (const Vec3 &p : points_on(copy[i], 1e-5)) {
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
            const double at = chain_distance(in, p);
            if ((at < c.inner_reach * ad - 1e-6 || at > outer_reach * ad + 1e-6) && ++bad <= 5)
                ADD_FAILURE() << "curve " << i << ", point " << show(p) << " lies " << at << " from the chain";
        }
    }
    const std::vector<std::vector<ShapeRef>> pieces = pieces_of(copy, model_tol);
    EXPECT_EQ(int(pieces.size()), c.pieces) << "pieces";
    for (const std::vector<ShapeRef> &p : pieces) {
        if (c.closed) { EXPECT_LT(dist(ends(p.back())[1], ends(p.front())[0]), model_tol) << "a piece does not close"; }
    }
    if (c.length >= 0) { EXPECT_NEAR(total, c.length, 1e-5); }
    const std::array<double, 4> got{lo[0], lo[1], hi[0], hi[1]};
    for (int k = 0; k < 4 && c.length >= 0; ++k) EXPECT_NEAR(got[k], c.extents[k], 1e-5) << "extent " << k;
    check_arcs(in, copy, ad);
    if (c.there_and_back) return;
    for (const std::vector<ShapeRef> &p : pieces)
        for (const std::string &x : crossings(p, {0, 0, 1}, {0, 0, 0}, c.closed, 1e-7)) ADD_FAILURE() << x;
}

class HardCases : public testing::TestWithParam<Hard> {};

TEST_P(HardCases, LeaveWhatLiesAtTheDistanceAndNothingElse) {
    const Hard &c = GetParam();
    const std::vector<ShapeRef> in = make_all(c.chain);
    OffsetSpec s;
    s.trim = c.trim;
    s.distance = c.distance;
    s.extend = c.extend;
    const OffsetResult r = offset(in, s, c.wcs, {});
    if (c.pieces == 0) {
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.curves.empty());
        EXPECT_NE(r.error.find(c.refusal), std::string::npos) << r.error;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.error;
    check_copy_of(c, in, r.curves);
}

// A 30 x 10 block with a notch 10 wide and 4 deep in its top.
const std::vector<Curve> notched_block =
    polyline({{0, 0, 0}, {30, 0, 0}, {30, 10, 0}, {20, 10, 0}, {20, 6, 0}, {10, 6, 0}, {10, 10, 0}, {0, 10, 0}}, true);
// Two 10 x 10 squares joined by a neck 4 long and 2 wide; each has a notch 4 wide and 4 deep
// beside the neck where the other has none.
const std::vector<Curve> dumbbell =
    polyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {14, 4, 0}, {14, 0, 0}, {24, 0, 0}, {24, 10, 0}, {14, 10, 0},
              {14, 6, 0}, {10, 6, 0}, {10, 10, 0}, {0, 10, 0}},
             true);
// A 20-long line and an arc of radius 5 that turns 330 degrees back towards it.
const std::vector<Curve> lollipop{Curve::line({0, 0, 0}, {20, 0, 0}), Curve::arc({20, 5, 0}, 5, -90, 240)};
// Two lobes over a half circle; where the lobes meet the chain turns straight back (a cusp).
const std::vector<Curve> lobes{Curve::arc({-5, 0, 0}, 5, 0, 180), Curve::arc({0, 0, 0}, 10, 180, 360), Curve::arc({5, 0, 0}, 5, 0, 180)};
// A half circle of radius 1 between two lines, bulging away from the side the offset goes to.
const std::vector<Curve> bump{Curve::line({0, 0, 0}, {10, 0, 0}), Curve::arc({11, 0, 0}, 1, 0, 180, {0, 0, -1}, {-1, 0, 0}),
                              Curve::line({12, 0, 0}, {22, 0, 0})};
// Two lines at an outer corner with a short arc of radius 1 between them that turns the other
// way: offset by more than its radius, the arc vanishes and the corner turns round its two ends.
const double s45 = std::sqrt(0.5);
const std::vector<Curve> kinked_arc{Curve::line({0, 0, 0}, {10, 0, 0}), Curve::arc({11, 0, 0}, 1, 135, 180, {0, 0, 1}),
                                    Curve::line({11 - s45, s45, 0}, {11 - 11 * s45, 11 * s45, 0})};
// A quarter of a disc of radius 3: two lines and an arc. Its inscribed circle has radius
// 3 / (1 + sqrt 2).
const std::vector<Curve> quarter_disc{Curve::line({0, 0, 0}, {3, 0, 0}), Curve::arc({0, 0, 0}, 3, 0, 90), Curve::line({0, 3, 0}, {0, 0, 0})};
// Two lines 2 apart and the half circle between them.
const std::vector<Curve> hairpin{Curve::line({0, 0, 0}, {10, 0, 0}), Curve::arc({10, 1, 0}, 1, -90, 90),
                                 Curve::line({10, 2, 0}, {0, 2, 0})};
// Two arcs that cross each other away from where they meet, then turn away.
const std::vector<Curve> crossing_arcs{Curve::arc({0, 0, 0}, 10, -30, 90), Curve::arc({2, 5, 0}, std::sqrt(29.0), -60, 111.80140948635182,
                                                                        {0, 0, 1})};

// The chain moved into a tilted plane far from the origin: x along (1, 0, 0), y along
// (0, 0.8, -0.6), lifted to (5, -7, 40).
Vec3 lift(const Vec3 &p) { return {5 + p[0], -7 + 0.8 * p[1] + 0.6 * p[2], 40 - 0.6 * p[1] + 0.8 * p[2]}; }
Vec3 turn(const Vec3 &v) { return lift(v) - lift({0, 0, 0}); }
std::vector<Curve> lifted(std::vector<Curve> chain) {
    for (Curve &c : chain) {
        c.p0 = lift(c.p0);
        c.p1 = lift(c.p1);
        c.center = lift(c.center);
        c.normal = turn(c.normal);
        c.xdir = turn(c.xdir);
    }
    return chain;
}

const double pi = M_PI;
const double turned_angle = 0.6;
const Mat9 turned{std::cos(turned_angle), std::sin(turned_angle), 0, -std::sin(turned_angle), std::cos(turned_angle), 0,
                  0, 0, 1};
// asin(1 / 1.5): how far a round join of radius 1.5 about a corner of the dumbbell's neck runs
// before it meets the one about the neck's other corner.
const double neck_turn = std::asin(1 / 1.5);

// A quadrilateral with a tip of atan(1 / 4) at (1, 6), beside a side 1 long down to an inner
// corner; grown by 1.5 its copy runs round the outer corners, the inner one cut back by
// 1.5 tan(atan(2 / 3) / 2) = 3 / (sqrt 13 + 3) on both sides.
const std::vector<Curve> tipped = polyline({{1, 6, 0}, {1, 5, 0}, {3, 2, 0}, {0, 2, 0}}, true);
const double tip_cut = 3 / (std::sqrt(13.0) + 3);

const Hard hard_cases[] = {
    // The tip's chamfer dips into the ground of the inner corner and meets nothing beyond it:
    // the tip is turned round by an arc of the distance, the other corners are chamfered.
    {"tip_beside_a_short_inner_corner_chamfered", tipped, true, 3, 1.5, 1,
     1.5 * (M_PI - std::atan(0.25)) + std::sqrt(17.0) + 3 + std::sqrt(13.0) + 1 - 2 * tip_cut +
         3 * std::cos(std::atan(4.0) / 2) + 3 * std::cos(std::atan(1.5) / 2),
     {-6 / std::sqrt(17.0), 0.5, 3 + 4.5 / std::sqrt(13.0), 7.5}, std::sin(std::atan(1.5) / 2)},
    // The notch's sides are used up exactly by their cuts: the bottom of the notch is left 2 long.
    {"notch_grown_by_its_depth_round", notched_block, true, 2, 4, 1, 72 + 6 * 2 * pi, {-4, -4, 34, 14}},
    {"notch_grown_by_its_depth_chamfered", notched_block, true, 3, 4, 1, 72 + 6 * 4 * std::sqrt(2.0), {-4, -4, 34, 14},
     std::sqrt(0.5)},
    {"notch_grown_by_its_depth_extended", notched_block, true, 1, 4, 1, 38 + 18 * 4 + 4 + 2 + 4, {-4, -4, 34, 14}},
    // The notches' sides used up exactly; the joins of the two corners beside each notch meet.
    {"dumbbell_grown_by_its_notch_depth_round", dumbbell, true, 2, 4, 1, 60 + 4 * (4 * pi / 6) + 4 * 2 * pi,
     {-4, -4, 28, 14}},
    {"dumbbell_grown_by_its_notch_depth_chamfered", dumbbell, true, 3, 4, 1,
     60 + 4 * 2 * std::sqrt(2.0) + 4 * 4 * std::sqrt(2.0), {-4, -4, 28, 14}, std::sqrt(0.5)},
    // Beyond half its width the neck is gone: a loop in each square, the left one first.
    {"dumbbell_inwards_beyond_its_neck", dumbbell, true, 2, -1.5, 2, 2 * (21 + 5 + 2 * 1.5 * neck_turn),
     {1.5, 1.5, 22.5, 8.5}},
    // The arc's copy is cut where it comes within the distance of the line: at 311.81 degrees.
    {"lollipop_outside", lollipop, false, 2, 1, 1, 20 + 6 * (pi + std::asin(2.0 / 3) + pi / 2), {0, -1, 26, 11}},
    // Inside, the line's copy ends where it comes within the distance of the arc; what goes on
    // beyond the arc's free end round to the arc's copy is a second piece.
    {"lollipop_inside", lollipop, false, 2, -1, 2,
     (20 - std::sqrt(20.0)) + (20 - 17.5 - std::sqrt(1 - std::pow(1 - (5 - 2.5 * std::sqrt(3.0)), 2))) + 4 * 11 * pi / 6,
     {0, 1, 24, 9}},
    // The lobes' copies cross above the cusp: one loop, from crossing to crossing.
    {"cusp_outwards_round", lobes, true, 2, 1, 1, 2 * 6 * (pi - std::atan2(std::sqrt(11.0), 5)) + 11 * pi,
     {-11, -11, 11, 6}},
    {"cusp_outwards_chamfered", lobes, true, 3, 1, 1, 2 * 6 * (pi - std::atan2(std::sqrt(11.0), 5)) + 11 * pi,
     {-11, -11, 11, 6}},
    {"cusp_outwards_extended", lobes, true, 1, 1, 1, 2 * 6 * (pi - std::atan2(std::sqrt(11.0), 5)) + 11 * pi,
     {-11, -11, 11, 6}},
    // The half circle vanishes; rounds of radius 2 about its two ends meet 30 degrees on.
    {"vanished_arc_between_lines", bump, false, 2, 2, 1, 20 + 2 * (2 * pi / 6), {0, -2, 22, -std::sqrt(3.0)}},
    // Chamfered and extended, the corners about the half circle's two ends are joined as the
    // rounds are, each corner by its own rule: a chord of each round, or each round's two
    // tangents, meeting where the circles about the ends do.
    {"vanished_arc_between_lines_chamfered", bump, false, 3, 2, 1, 20 + 2 * 4 * std::sin(pi / 12),
     {0, -2, 22, -std::sqrt(3.0)}, std::cos(pi / 12)},
    {"vanished_arc_between_lines_extended", bump, false, 1, 2, 1, 20 + 4 * 2 * std::tan(pi / 12),
     {0, -2, 22, -std::sqrt(3.0)}},
    // Extensions of at most 0.4, a line closing each corner.
    {"vanished_arc_between_lines_extended_short", bump, false, 1, 2, 1,
     20 + 2 * (0.8 + std::hypot(1 - 0.4 - 0.4 * std::cos(pi / 6), 2 - std::sqrt(3.0) - 0.4 * std::sin(pi / 6))),
     {0, -2, 22, -std::sqrt(3.0)}, 1, false, "", identity, 0.2},
    {"vanished_arc_between_lines_far_chamfered", bump, false, 3, 5, 1, -1, {}, std::cos(std::asin(0.2) / 2)},
    // Farther out each round turns by asin(1 / 5) only.
    {"vanished_arc_between_lines_far_extended", bump, false, 1, 5, 1, 20 + 4 * 5 * std::tan(std::asin(0.2) / 2),
     {0, -5, 22, -std::sqrt(24.0)}},
    // The chord of the round about the first line's end, turning by 78.5 degrees, comes down
    // to cos 39.3 degrees of the distance.
    {"vanished_arc_at_an_outer_corner_chamfered", kinked_arc, false, 3, 2, 1, -1, {}, 0.77},
    {"vanished_arc_at_an_outer_corner_extended", kinked_arc, false, 1, 2, 1, -1, {}},
    // The arcs' copies cross where the arcs do; only what keeps the distance is left.
    {"crossing_neighbouring_arcs", crossing_arcs, false, 2, -1, 1, -1, {}},
    // Farther out the arcs' copies stay apart, the join at their corner is cut where it comes
    // within the distance of the second arc's free end; towards the second arc's centre the
    // first arc's copy and the second's are two pieces, the one inside the other's circle.
    {"crossing_neighbouring_arcs_far", crossing_arcs, false, 2, -9, 1, -1, {}},
    {"crossing_neighbouring_arcs_far_extended", crossing_arcs, false, 1, -9, 1, -1, {}},
    // A chamfer of a corner turning by 158 degrees comes down to cos 79 degrees of the distance.
    {"crossing_neighbouring_arcs_far_chamfered", crossing_arcs, false, 3, -9, 1, -1, {}, 0.19},
    {"crossing_neighbouring_arcs_other_side", crossing_arcs, false, 2, 1, 2, -1, {}},
    {"crossing_neighbouring_arcs_other_side_far", crossing_arcs, false, 2, 3, 2, -1, {}},
    {"crossing_neighbouring_arcs_farther", crossing_arcs, false, 2, -3, 1, -1, {}},
    {"crossing_neighbouring_arcs_farther_other_side", crossing_arcs, false, 2, 9, 1, -1, {}},
    {"lollipop_outside_far", lollipop, false, 2, 3, 1, -1, {}},
    {"lollipop_outside_extended", lollipop, false, 1, 1, 1, -1, {}},
    {"lollipop_outside_chamfered", lollipop, false, 3, 1, 1, -1, {}, 0.5},
    {"lollipop_inside_far", lollipop, false, 2, -3, 2, -1, {}},
    {"cusp_outwards_far", lobes, true, 2, 3, 1, -1, {}},
    {"cusp_inwards", lobes, true, 2, -1, 1, -1, {}},
    {"cusp_inwards_far", lobes, true, 2, -3, 1, -1, {}},
    {"arc_between_lines_kept", bump, false, 2, 0.8, 1, -1, {}},
    {"vanished_arc_at_an_outer_corner", kinked_arc, false, 2, 2, 1, -1, {}},
    {"vanished_arc_between_lines_far", bump, false, 2, 5, 1, -1, {}},
    // Exactly half the slot's width: the copy is the slot's middle line, down and back up.
    {"slot_at_half_its_width_round", polyline({{0, 10, 0}, {0, 0, 0}, {2, 0, 0}, {2, 10, 0}}), false, 2, -1, 1, 18,
     {1, 1, 1, 10}, 1, true},
    {"slot_at_half_its_width_chamfered", polyline({{0, 10, 0}, {0, 0, 0}, {2, 0, 0}, {2, 10, 0}}), false, 3, -1, 1, 18,
     {1, 1, 1, 10}, 1, true},
    // Shrunk by its inscribed circle's radius, nothing but a point is left: in every frame.
    {"quarter_disc_to_one_point", quarter_disc, true, 2, -3 / (1 + std::sqrt(2.0)), 0, 0, {}, 1, false,
     "nothing of the offset is left"},
    {"quarter_disc_to_one_point_turned", quarter_disc, true, 3, -3 / (1 + std::sqrt(2.0)), 0, 0, {}, 1, false,
     "nothing of the offset is left", turned},
    {"quarter_disc_past_one_point_turned", quarter_disc, true, 1, -1.3, 0, 0, {}, 1, false,
     "nothing of the offset is left", turned},
    {"quarter_disc_to_one_point_lifted", lifted(quarter_disc), true, 2, -3 / (1 + std::sqrt(2.0)), 0, 0, {}, 1, false,
     "nothing of the offset is left"},
    {"hairpin_narrower_than_twice_the_distance_lifted",
     lifted(hairpin), false, 2, -1.5, 0, 0, {}, 1, false, "nothing of the offset is left"},
    // The joins about the vanished half circle's ends lie nearer than the distance to the lines.
    {"hairpin_narrower_than_twice_the_distance_chamfered", hairpin, false, 3, -1.5, 0, 0, {}, 1, false,
     "nothing of the offset is left"},
    {"hairpin_narrower_than_twice_the_distance_extended", hairpin, false, 1, -1.5, 0, 0, {}, 1, false,
     "nothing of the offset is left"},
    {"channel_narrower_than_twice_the_distance_lifted",
     lifted(polyline({{0, 10, 0}, {0, 0, 0}, {2, 0, 0}, {2, 10, 0}})), false, 1, -1.5, 0, 0, {}, 1, false,
     "nothing of the offset is left"},
    {"square_inwards_past_its_middle_lifted", lifted(polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true)),
     true, 3, -6, 0, 0, {}, 1, false, "nothing of the offset is left"},
};
INSTANTIATE_TEST_SUITE_P(Offsets, HardCases, testing::ValuesIn(hard_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace geomtest
