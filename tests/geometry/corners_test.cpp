// Copies whose corners need more than the extension factor allows, whose short curves are used
// up, and whose curves come back near each other: every sampled point of every copy lies at
// its multiple of the distance on the documented side (corners within their own bounds),
// loops stay closed, and no copy crosses itself.
#include "offset_checks.h"

namespace geomtest {
namespace {

using namespace standin::geom;

struct Shape {
    const char *name;
    std::vector<Curve> chain;  // picked in this order, each curve made in the direction of the run
    bool closed;
    int trim;
    double extend;
    double distance;  // of copy 1
    int copies;
    double corner_reach = 1, inner_reach = 1;  // see Expect
    int curves = 0;                             // of copy 1, where the count shows the rule
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

std::vector<Curve> polyline(const std::vector<Vec3> &p, bool closed = false) {
    std::vector<Curve> out;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) out.push_back(line(p[i], p[i + 1]));
    if (closed) out.push_back(line(p.back(), p.front()));
    return out;
}

template <typename... More>
std::vector<Curve> join(std::vector<Curve> a, const More &...more) {
    (a.insert(a.end(), more.begin(), more.end()), ...);
    return a;
}

class Copies : public testing::TestWithParam<Shape> {};

TEST_P(Copies, LieAtTheirMultipleOfTheDistanceAndNeverCrossThemselves) {
    const Shape &c = GetParam();
    const std::vector<ShapeRef> in = make_all(c.chain);
    Expect e;
    e.distance = c.distance;
    e.corner_reach = c.corner_reach;
    e.inner_reach = c.inner_reach;
    for (int k = 1; k <= c.copies; ++k) {
        OffsetSpec s;
        s.trim = c.trim;
        s.extend = c.extend;
        s.distance = k * c.distance;
        const OffsetResult r = offset(in, s, identity, {});
        ASSERT_EQ(r.status, 0) << "copy " << k << ": " << r.error;
        check_copy(as_run(in, c.closed), r.curves, k, e);
        if (k == 1 && c.curves > 0) { EXPECT_EQ(int(r.curves.size()), c.curves); }
    }
}

const double h3 = 5 * std::sqrt(3.0);  // height of a triangle of side 10
const std::vector<Curve> triangle = polyline({{0, 0, 0}, {10, 0, 0}, {5, h3, 0}}, true);
const std::vector<Curve> square = polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);

// A corner turning by phi needs extensions of d tan(phi / 2); beyond extend * d both ends go
// that far and a line closes the corner: its points reach sqrt(1 + extend^2) d from the input's
// corner, and come down to (cos(phi / 2) + extend sin(phi / 2)) d where that is below d.
const Shape extended[] = {
    {"triangle_closed_beyond_the_factor", triangle, true, 1, 1.0, 1, 3, std::sqrt(2.0), 1, 6},
    {"triangle_within_the_factor", triangle, true, 1, 2.0, 1, 3, 2, 1, 3},
    {"triangle_with_factor_zero", triangle, true, 1, 0.0, 1, 3, 1, 0.5, 6},
    {"square_with_half_the_extension", square, true, 1, 0.5, 1, 3, std::sqrt(1.25), 1, 8},
    {"square_exactly_at_the_factor", square, true, 1, 1.0, 1, 3, std::sqrt(2.0), 1, 4},
    {"open_sharp_corner_and_inner_corner", polyline({{0, 0, 0}, {10, 0, 0}, {2, 3, 0}, {2, 10, 0}}), false, 1, 1.0,
     1, 2, std::sqrt(2.0), 1, 4},
    {"arc_into_a_line_beyond_the_factor", {arc({0, 0, 0}, 5, 0, 90), line({0, 5, 0}, {5, 8, 0})}, false, 1, 1.0, -1,
     3, std::sqrt(2.0), 1, 4},
    {"hairpin", polyline({{0, 0, 0}, {10, 0, 0}, {0, 0.5, 0}}), false, 1, 1.0, 1, 2, std::sqrt(2.0), 1, 3},
    // Offsets whose ends come apart by less than the chain's tolerance are joined all the same.
    {"nearly_straight_on_outside", polyline({{0, 0, 0}, {10, 0, 0}, {20, 5e-4, 0}}), false, 1, 1.0, 1, 2, 1.0001, 1, 2},
    {"nearly_straight_on_inside", polyline({{0, 0, 0}, {10, 0, 0}, {20, 5e-4, 0}}), false, 3, 1.0, -1, 2, 1, 1, 2},
};
INSTANTIATE_TEST_SUITE_P(ExtendedCorners, Copies, testing::ValuesIn(extended),
                         [](const auto &info) { return std::string(info.param.name); });

// A Z bend whose short middle line is used up from the second copy on.
const std::vector<Curve> z_bend = polyline({{0, 0, 0}, {10, 0, 0}, {8, -1, 0}, {20, -1, 0}});
const double r2 = std::sqrt(2.0);
const std::vector<Curve> rounded_rectangle = {
    line({1, 0, 0}, {19, 0, 0}),  arc({19, 1, 0}, 1, -90, 0),  line({20, 1, 0}, {20, 11, 0}),
    arc({19, 11, 0}, 1, 0, 90),   line({19, 12, 0}, {1, 12, 0}), arc({1, 11, 0}, 1, 90, 180),
    line({0, 11, 0}, {0, 1, 0}), arc({1, 1, 0}, 1, 180, 270)};
std::vector<Vec3> teeth() {
    std::vector<Vec3> p{{0, 0, 0}};
    for (int i = 0; i <= 6; ++i) p.push_back({10 + 0.3 * i, i % 2 ? 0.3 : 0.0, 0});
    p.push_back({20, 0, 0});
    return p;
}

const Shape consumed[] = {
    {"z_bend_round", z_bend, false, 2, 1.0, 0.5, 3},
    {"z_bend_extended", z_bend, false, 1, 1.0, 0.5, 3, r2},
    {"z_bend_extended_far", z_bend, false, 1, 4.0, 0.5, 3, std::sqrt(17.0)},
    {"z_bend_chamfered", z_bend, false, 3, 1.0, 0.5, 3, 1, std::cos(0.5 * (M_PI - std::atan(0.5)))},
    {"rounded_rectangle_inwards", rounded_rectangle, true, 1, 1.0, -1.5, 2, 1, 1, 4},
    {"rounded_rectangle_inwards_round", rounded_rectangle, true, 2, 1.0, -1.5, 2, 1, 1, 4},
    {"fillet_of_an_open_chain", {line({0, 0, 0}, {10, 0, 0}), arc({10, 1, 0}, 1, -90, 0), line({11, 1, 0}, {11, 10, 0})},
     false, 1, 1.0, -2, 2, 1, 1, 2},
    {"small_teeth_round", polyline(teeth()), false, 2, 1.0, -0.5, 2},
    // The arc vanishes; the line's offset begins where it leaves the arc's free end by the distance.
    {"arc_offset_past_its_centre", {arc({0, 0, 0}, 2, 0, 90), line({0, 2, 0}, {-3, 2, 0})}, false, 2, 1.0, -3, 1, 1,
     1, 1},
    {"small_teeth_extended", polyline(teeth()), false, 1, 1.0, -0.5, 2, r2},
};
INSTANTIATE_TEST_SUITE_P(ConsumedCurves, Copies, testing::ValuesIn(consumed),
                         [](const auto &info) { return std::string(info.param.name); });

// Chains that come back near themselves, offset towards the side where their curves meet.
const Shape crossing[] = {
    {"open_square_spiral_inwards", polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 3, 0}}), false, 1,
     1.0, -2, 2, 1, 1},
    {"converging_legs_inwards",
     join(polyline({{0, -4, 0}, {10, -1, 0}}), std::vector<Curve>{arc({10, 0, 0}, 1, -90, 90)},
          polyline({{10, 1, 0}, {0, 4, 0}})),
     false, 2, 1.0, -1.5, 1},
    {"loop_with_a_thin_finger_inwards",
     polyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {20, 4, 0}, {20, 5, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}, true),
     true, 1, 1.0, -1, 2, 1, 1, 4},
    {"loop_with_a_thin_finger_inwards_round",
     polyline({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {20, 4, 0}, {20, 5, 0}, {10, 5, 0}, {10, 10, 0}, {0, 10, 0}}, true),
     true, 2, 1.0, -1, 2, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(SelfCrossings, Copies, testing::ValuesIn(crossing),
                         [](const auto &info) { return std::string(info.param.name); });

struct NothingLeft {
    const char *name;
    std::vector<Curve> chain;
    int trim;
    double distance;
    const char *why;  // part of the refusal's text
};
void PrintTo(const NothingLeft &s, std::ostream *os) { *os << s.name; }

class Refused : public testing::TestWithParam<NothingLeft> {};

TEST_P(Refused, WhenNothingIsLeft) {
    const NothingLeft &c = GetParam();
    OffsetSpec s;
    s.trim = c.trim;
    s.distance = c.distance;
    const OffsetResult r = offset(make_all(c.chain), s, identity, {});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.curves.empty());
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
}

const NothingLeft nothing_left[] = {
    {"channel_narrower_than_twice_the_distance", polyline({{0, 10, 0}, {0, 0, 0}, {2, 0, 0}, {2, 10, 0}}), 1, -1.5,
     "nothing of the offset is left"},
    {"hairpin_narrower_than_twice_the_distance",
     join(polyline({{0, 0, 0}, {10, 0, 0}}), std::vector<Curve>{arc({10, 1, 0}, 1, -90, 90)},
          polyline({{10, 2, 0}, {0, 2, 0}})),
     2, -1.5, "nothing of the offset is left"},
    {"circle_through_its_centre", {arc({0, 0, 0}, 1, 0, 360)}, 1, -1.5, "nothing of the offset is left"},
    {"square_inwards_past_its_middle", square, 2, -6, "nothing of the offset is left"},
};
INSTANTIATE_TEST_SUITE_P(Offsets, Refused, testing::ValuesIn(nothing_left),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace geomtest
