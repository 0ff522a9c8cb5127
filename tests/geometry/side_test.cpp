// The side of the plane and of the chain in planes of every attitude: the draft direction is
// the plane's normal on the WCS +Z side (+X, then +Y, for planes that contain the WCS Z axis),
// and every copy lies to the right of the run seen from there, at its multiple of the distance.
#include "offset_checks.h"

namespace geomtest {
namespace {

using namespace standin::geom;

const double c30 = std::cos(M_PI / 6), s30 = 0.5, r2 = 1 / std::sqrt(2.0);
const double c85 = std::cos(85 * M_PI / 180), s85 = std::sin(85 * M_PI / 180);
const double ty = 1 / std::sqrt(5.0), tz = 2 / std::sqrt(5.0);  // a plane tilted by atan(1/2)

struct Attitude {
    const char *name;
    Vec3 u, v;  // the plane's local x and y axes; u × v is the normal the curves are made about
    Mat9 wcs;
    Vec3 draft;  // by the rule, written out
};

constexpr Mat9 turned_about_x{1, 0, 0, 0, 0, 1, 0, -1, 0};  // WCS Z along absolute -Y
const Mat9 turned_about_y{c30, 0, -s30, 0, 1, 0, s30, 0, c30};
constexpr Mat9 left_handed{1, 0, 0, 0, 1, 0, 0, 0, -1};
constexpr Mat9 left_handed_swapped{0, 1, 0, 1, 0, 0, 0, 0, 1};

const Attitude attitudes[] = {
    {"flat", {1, 0, 0}, {0, 1, 0}, identity, {0, 0, 1}},
    {"flat_upside_down", {1, 0, 0}, {0, -1, 0}, identity, {0, 0, 1}},
    {"tilted_towards_minus_x", {c30, 0, s30}, {0, 1, 0}, identity, {-0.5, 0, c30}},
    {"tilted_towards_minus_x_upside_down", {c30, 0, s30}, {0, -1, 0}, identity, {-0.5, 0, c30}},
    {"tilted_towards_plus_x_upside_down", {c30, 0, -s30}, {0, -1, 0}, identity, {0.5, 0, c30}},
    {"tilted_towards_minus_y", {1, 0, 0}, {0, tz, ty}, identity, {0, -ty, tz}},
    {"tilted_towards_plus_y_upside_down", {-1, 0, 0}, {0, tz, -ty}, identity, {0, ty, tz}},
    {"nearly_upright_upside_down", {c85, 0, s85}, {0, -1, 0}, identity, {-s85, 0, c85}},
    {"upright_facing_minus_x", {0, 0, 1}, {0, 1, 0}, identity, {1, 0, 0}},
    {"upright_facing_minus_y", {1, 0, 0}, {0, 0, 1}, identity, {0, 1, 0}},
    {"upright_diagonal", {0, 0, 1}, {r2, r2, 0}, identity, {r2, -r2, 0}},
    {"flat_under_a_wcs_turned_about_x", {1, 0, 0}, {0, -1, 0}, turned_about_x, {0, 0, 1}},
    {"upright_under_a_wcs_turned_about_x", {1, 0, 0}, {0, 0, 1}, turned_about_x, {0, -1, 0}},
    {"tilted_under_a_wcs_turned_about_y", {c30, 0, s30}, {0, -1, 0}, turned_about_y, {-0.5, 0, c30}},
    {"containing_the_z_of_a_wcs_turned_about_y", {0.5, 0, c30}, {0, 1, 0}, turned_about_y, {c30, 0, -0.5}},
    {"flat_left_handed", {1, 0, 0}, {0, 1, 0}, left_handed, {0, 0, -1}},
    {"tilted_left_handed", {c30, 0, s30}, {0, 1, 0}, left_handed, {0.5, 0, -c30}},
    {"upright_left_handed_with_x_and_y_swapped", {0, 0, 1}, {r2, r2, 0}, left_handed_swapped, {-r2, r2, 0}},
};

// Chains in local coordinates: an open one with tangent joins and a corner each way, and a
// loop, both turning counter-clockwise about u × v.
struct Local {
    const char *name;
    bool closed;
    std::vector<Curve> (*make)(const Attitude &);
};

Vec3 at(const Attitude &a, double x, double y) { return x * a.u + y * a.v; }

std::vector<Curve> open_chain(const Attitude &a) {
    const Vec3 n = cross(a.u, a.v);
    return {Curve::line(at(a, 0, 0), at(a, 10, 0)), Curve::arc(at(a, 10, 5), 5, -90, 0, n, a.u), Curve::line(at(a, 15, 5), at(a, 15, 12)),
            Curve::line(at(a, 15, 12), at(a, 8, 12)), Curve::line(at(a, 8, 12), at(a, 11, 15))};
}

std::vector<Curve> loop(const Attitude &a) {
    const Vec3 n = cross(a.u, a.v);
    return {Curve::line(at(a, 0, 0), at(a, 8, 0)), Curve::arc(at(a, 8, 2.5), 2.5, -90, 90, n, a.u), Curve::line(at(a, 8, 5), at(a, 0, 5)),
            Curve::line(at(a, 0, 5), at(a, 0, 0))};
}

const Local locals[] = {{"open", false, open_chain}, {"loop", true, loop}};

struct Series {
    const char *name;
    int method;
    double value;  // distance, or draft height, of copy 1
    double angle;
};
const double quarter = std::atan(0.25) * 180 / M_PI;
const Series series[] = {
    {"distance", 0, 0.5, 0},
    {"distance_negative", 0, -0.5, 0},
    {"draft", 1, 2, quarter},
    {"draft_negative_angle", 1, 2, -quarter},
    {"draft_downwards", 1, -2, quarter},
};

struct Case {
    int attitude, local, series;
};

class SideInEveryPlane : public testing::TestWithParam<Case> {};

TEST_P(SideInEveryPlane, CopiesLieAtTheirMultipleOnTheDocumentedSide) {
    const Attitude &a = attitudes[GetParam().attitude];
    const Local &l = locals[GetParam().local];
    const Series &s = series[GetParam().series];
    const std::vector<ShapeRef> in = make_all(l.make(a));
    const Frame f = offset_direction(in, a.wcs, {});
    ASSERT_EQ(f.status, 0) << f.error;
    EXPECT_LT(dist(f.draft, a.draft), 1e-9) << "draft " << show(f.draft) << ", the rule says " << show(a.draft);

    // The run: an open chain as made; a loop counter-clockwise seen from the draft side.
    const Input run = as_run(in, l.closed, l.closed && dot(cross(a.u, a.v), a.draft) < 0);
    const Near start = nearest(run, f.point);
    EXPECT_LT(dist(f.dir, cross(start.tangent, a.draft)), 1e-9) << "dir " << show(f.dir);

    Expect e;
    e.draft = a.draft;
    e.distance = s.method == 1 ? std::abs(s.value) * std::tan(s.angle * M_PI / 180) : s.value;
    e.height = s.method == 1 ? s.value : 0;
    for (int k = 1; k <= 3; ++k) {
        OffsetSpec r;
        r.method = s.method;
        r.trim = 2;
        r.tolerance = 1e-6;
        if (s.method == 1) {
            r.height = k * s.value;
            r.angle_deg = s.angle;
        } else {
            r.distance = k * s.value;
        }
        const OffsetResult got = offset(in, r, a.wcs, {});
        ASSERT_EQ(got.status, 0) << got.error;
        check_copy(run, got.curves, k, e);
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> out;
    for (int a = 0; a < int(std::size(attitudes)); ++a)
        for (int l = 0; l < int(std::size(locals)); ++l)
            for (int s = 0; s < int(std::size(series)); ++s) out.push_back({a, l, s});
    return out;
}
INSTANTIATE_TEST_SUITE_P(Geometry, SideInEveryPlane, testing::ValuesIn(all_cases()), [](const auto &info) {
    return std::string(attitudes[info.param.attitude].name) + "_" + locals[info.param.local].name + "_" +
           series[info.param.series].name;
});

}  // namespace
}  // namespace geomtest
