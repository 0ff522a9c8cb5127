// The whole tool on real geometry: a line-arc-line chain offset through the dialog, measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "host_test.h"
#include "quenlar.h"
#include "standin/control.h"

namespace {

using standin::Step;
using standin::Tag;
using standin::Vec3;

// The chain: (0,0)-(20,0), a quarter circle about (20,10) up to (30,10), then (30,10)-(30,30).
double distance_to_chain(const Vec3 &p)
{
    double d1 = std::hypot(p[0] - std::clamp(p[0], 0.0, 20.0), p[1]);
    double d3 = std::hypot(p[0] - 30.0, p[1] - std::clamp(p[1], 10.0, 30.0));
    double a = std::atan2(p[1] - 10.0, p[0] - 20.0);
    double d2 = a >= -M_PI / 2 && a <= 0 ? std::fabs(std::hypot(p[0] - 20.0, p[1] - 10.0) - 10.0)
                                         : std::min(std::hypot(p[0] - 20.0, p[1]),
                                                    std::hypot(p[0] - 30.0, p[1] - 10.0));
    return std::min({d1, d2, d3});
}

struct Case {
    const char *name;
    std::vector<Step> steps;
    int copies;
    double in_plane;  // distance of copy 1 from the chain, seen along Z
    double height;    // height of copy 1 above the chain's plane
    int side;         // +1 towards the marker's direction when the dialog opened, -1 away
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ToolOnGeometryRough : public quenlar_test::HostTest {};

class ToolOnGeometry : public quenlar_test::HostTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ToolOnGeometry, CopiesLieAtTheirMultipleOfTheDistance)
{
    if (!standin::geometry_available())
        GTEST_SKIP() << "no geometry kernel in this build";
    const Case &c = GetParam();
    std::vector<Tag> chain = {
        standin::add_curve(standin::Curve::line({0, 0, 0}, {20, 0, 0}), "L1"),
        standin::add_curve(standin::Curve::arc({20, 10, 0}, 10, -90, 0), "A1"),
        standin::add_curve(standin::Curve::line({30, 10, 0}, {30, 30, 0}), "L2"),
    };
    standin::queue_selection(1, chain);
    standin::queue_dialog(c.steps);
    char param[1] = {'\0'};
    int retcode = 0;
    ufusr(param, &retcode, 0);

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(c.copies));
    for (int k = 1; k <= c.copies; k++) {
        SCOPED_TRACE("copy " + std::to_string(k));
        const standin::OffsetRequest &r = requests[k - 1];
        ASSERT_EQ(r.status, 0) << r.refusal;
        ASSERT_EQ(r.created.size(), 3u);
        for (Tag t : r.created) {
            auto info = standin::object(t);
            ASSERT_TRUE(info && info->alive);
            for (const Vec3 &p : standin::polyline(t, 1e-4)) {
                EXPECT_NEAR(distance_to_chain(p), k * c.in_plane, 1e-3);
                EXPECT_NEAR(p[2], k * c.height, 1e-9);
            }
        }
        // Side: on the first line, dir of this chain is -Y; the copy lies at -Y * side.
        std::vector<Vec3> first = standin::polyline(r.created[0], 1e-4);
        ASSERT_FALSE(first.empty());
        EXPECT_NEAR(first.front()[1], -c.side * k * c.in_plane, 1e-6);
    }
    ASSERT_TRUE(standin::last_conehead().has_value());
    EXPECT_TRUE(quenlar_test::vec_near(standin::last_conehead()->vec, {0, c.side > 0 ? -1.0 : 1.0, 0}));
    // The run accepted the work: it survives the undo at the end.
    for (const auto &r : requests)
        for (Tag t : r.created)
            EXPECT_TRUE(standin::object(t)->alive);
}

// A rough offset that would need more lines than the host makes for one curve: the host
// refuses it with its status, the tool tells the user, and nothing is created.
TEST_F(ToolOnGeometryRough, BeyondTheLineBoundIsRefusedAndMakesNothing)
{
    if (!standin::geometry_available())
        GTEST_SKIP() << "no geometry kernel in this build";
    standin::Curve e;
    e.form = standin::Curve::Form::ellipse;
    e.center = {0, 0, 0};
    e.radius = 40;
    e.radius2 = 20;
    e.start_angle = 0;
    e.end_angle = 360;
    e.normal = {0, 0, 1};
    e.xdir = {1, 0, 0};
    const Tag t = standin::add_curve(e, "E1");
    const std::size_t before = standin::objects().size();
    standin::queue_selection(1, {t});
    standin::queue_dialog({Step::toggle("ROUGH"), Step::set_real("DISTANCE", 2.0), Step::set_real("TOLERANCE", 1e-7),
                           Step::ok()});
    char param[1] = {'\0'};
    int retcode = 0;
    ufusr(param, &retcode, 0);

    const auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 910012);
    EXPECT_NE(requests[0].refusal.find("lines for the tolerance"), std::string::npos) << requests[0].refusal;
    EXPECT_TRUE(requests[0].created.empty());
    EXPECT_EQ(standin::objects().size(), before);
    EXPECT_EQ(standin::message_boxes().size(), 1u);
}

// A dumbbell offset inwards beyond half its neck's width is two loops: the host makes both in
// one copy, in the chain's order, the tool groups them as one copy and the run keeps them.
TEST_F(ToolOnGeometryRough, OffsetOfSeveralPiecesIsOneCopyGroupedWhole)
{
    if (!standin::geometry_available())
        GTEST_SKIP() << "no geometry kernel in this build";
    const std::vector<Vec3> corners = {{0, 0, 0},   {10, 0, 0},  {10, 4, 0}, {14, 4, 0}, {14, 0, 0},  {24, 0, 0},
                                       {24, 10, 0}, {14, 10, 0}, {14, 6, 0}, {10, 6, 0}, {10, 10, 0}, {0, 10, 0}};
    std::vector<Tag> chain;
    for (std::size_t i = 0; i < corners.size(); ++i)
        chain.push_back(standin::add_curve(standin::Curve::line(corners[i], corners[(i + 1) % corners.size()]),
                                           "L" + std::to_string(i + 1)));
    standin::queue_selection(1, chain);
    // The marker points out of the loop: REVERSE turns the copy inwards.
    standin::queue_dialog({Step::set_real("DISTANCE", 1.5), Step::choose("TRIM", 2), Step::press("REVERSE"),
                           Step::toggle("GROUP"), Step::ok()});
    char param[1] = {'\0'};
    int retcode = 0;
    ufusr(param, &retcode, 0);

    const auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].status, 0) << requests[0].refusal;
    const std::vector<Tag> &made = requests[0].created;
    ASSERT_FALSE(made.empty());
    // The left loop first, then the right one: where consecutive curves do not meet, the
    // second piece begins.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
        const std::vector<Vec3> p = standin::polyline(made[i], 1e-4);
        for (const Vec3 &q : p) EXPECT_TRUE(i < made.size() / 2 ? q[0] < 10 : q[0] > 14) << "curve " << i;
        if (i + 1 < made.size()) {
            const Vec3 next = standin::polyline(made[i + 1], 1e-4).front();
            if (std::hypot(p.back()[0] - next[0], p.back()[1] - next[1]) > 1e-4) ++breaks;
        }
    }
    EXPECT_EQ(breaks, 1u);
    std::optional<standin::ObjectInfo> group;
    for (const auto &o : standin::objects())
        if (o.type == standin::type::group && o.alive) group = o;
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->members, made);
    for (Tag t : made) EXPECT_TRUE(standin::object(t)->alive);
    EXPECT_TRUE(standin::message_boxes().empty());
}

// In a tilted plane the marker, the preview plane and the copies take the plane's +Z side:
// an arc whose +Z-side normal is (-0.5, 0, 0.866), made about the opposite normal, and two
// lines in a plane through the X axis.
struct Tilted {
    const char *name;
    std::vector<standin::Curve> chain;
    std::vector<Step> steps;
    Vec3 draft;       // the plane's +Z-side normal
    Vec3 dir;         // to the right of the first curve's run seen from there
    double in_plane;  // distance of the copy towards dir
    double height;    // and along draft
};
void PrintTo(const Tilted &c, std::ostream *os) { *os << c.name; }

class ToolInTiltedPlanes : public quenlar_test::HostTest, public ::testing::WithParamInterface<Tilted> {};

TEST_P(ToolInTiltedPlanes, MarkerPlaneAndCopyGoToThePlanesZSide)
{
    if (!standin::geometry_available())
        GTEST_SKIP() << "no geometry kernel in this build";
    const Tilted &c = GetParam();
    std::vector<Tag> picks;
    for (std::size_t i = 0; i < c.chain.size(); ++i)
        picks.push_back(standin::add_curve(c.chain[i], "C" + std::to_string(i + 1)));
    standin::queue_selection(1, picks);
    standin::queue_dialog(c.steps);
    char param[1] = {'\0'};
    int retcode = 0;
    ufusr(param, &retcode, 0);

    auto dot = [](const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto minus = [](const Vec3 &a, const Vec3 &b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto cone = standin::last_conehead();
    ASSERT_TRUE(cone.has_value());
    EXPECT_TRUE(quenlar_test::vec_near(cone->vec, c.dir, 1e-3));
    const Vec3 p = cone->origin;  // halfway along the first curve
    const auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].status, 0) << requests[0].refusal;
    for (Tag t : requests[0].created)
        for (const Vec3 &q : standin::polyline(t, 1e-5)) EXPECT_NEAR(dot(minus(q, p), c.draft), c.height, 1e-6);
    // The point moved by the distance towards dir and by the height lies on the copy.
    const Vec3 want{p[0] + c.in_plane * c.dir[0] + c.height * c.draft[0],
                    p[1] + c.in_plane * c.dir[1] + c.height * c.draft[1],
                    p[2] + c.in_plane * c.dir[2] + c.height * c.draft[2]};
    double best = INFINITY;
    for (Tag t : requests[0].created) {
        const std::vector<Vec3> q = standin::polyline(t, 1e-5);
        for (std::size_t i = 0; i + 1 < q.size(); ++i) {
            const Vec3 e = minus(q[i + 1], q[i]), w = minus(want, q[i]);
            const double u = std::clamp(dot(w, e) / dot(e, e), 0.0, 1.0);
            const Vec3 f{w[0] - u * e[0], w[1] - u * e[1], w[2] - u * e[2]};
            best = std::min(best, std::sqrt(dot(f, f)));
        }
    }
    EXPECT_LT(best, 1e-3);
    // The last preview plane, drawn by SHOW after the height was typed, marks the height.
    std::optional<standin::ObjectInfo> plane;
    for (const auto &o : standin::objects())
        if (o.type == standin::type::plane) plane = o;
    ASSERT_EQ(plane.has_value(), c.height != 0) << "a preview plane for the draft method only";
    if (plane) {
        EXPECT_NEAR(std::abs(dot(plane->normal, c.draft)), 1, 1e-9);
        EXPECT_NEAR(dot(minus(plane->origin, p), c.draft), c.height, 1e-6);
    }
}

const double c30 = std::cos(M_PI / 6), ty = 1 / std::sqrt(5.0), tz = 2 / std::sqrt(5.0);
const double tan10 = std::tan(10.0 * M_PI / 180.0);

INSTANTIATE_TEST_SUITE_P(
    Chain, ToolInTiltedPlanes,
    ::testing::Values(
        // The arc runs clockwise seen from the +Z side: to the right of its run is its inside.
        Tilted{"arc_draft",
               {standin::Curve::arc({0, 0, 0}, 10, 0, 90, {0.5, 0, -c30})},
               {Step::choose("METHOD", 1), Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0),
                Step::press("SHOW"), Step::ok()},
               {-0.5, 0, c30},
               {-std::sqrt(0.375), std::sqrt(0.5), -std::sqrt(0.125)},
               5 * tan10,
               5},
        Tilted{"lines_distance",
               {standin::Curve::line({0, 0, 0}, {10, 0, 0}), standin::Curve::line({10, 0, 0}, {10, 5 * tz, 5 * ty})},
               {Step::set_real("DISTANCE", 2.0), Step::ok()},
               {0, -ty, tz},
               {0, -tz, -ty},
               2,
               0}),
    [](const ::testing::TestParamInfo<Tilted> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Chain, ToolOnGeometry,
    ::testing::Values(
        Case{"distance_three_copies", {Step::set_real("DISTANCE", 2.0), Step::set_int("COPY", 3), Step::ok()}, 3, 2.0, 0.0, 1},
        Case{"distance_reversed", {Step::set_real("DISTANCE", 2.0), Step::set_int("COPY", 3), Step::press("REVERSE"), Step::ok()}, 3, 2.0, 0.0, -1},
        Case{"distance_round_corners", {Step::set_real("DISTANCE", 1.5), Step::choose("TRIM", 2), Step::set_int("COPY", 2), Step::ok()}, 2, 1.5, 0.0, 1},
        Case{"draft_two_copies", {Step::choose("METHOD", 1), Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0), Step::set_int("COPY", 2), Step::ok()}, 2, 5.0 * tan10, 5.0, 1},
        Case{"draft_reversed", {Step::choose("METHOD", 1), Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0), Step::press("REVERSE"), Step::ok()}, 1, 5.0 * tan10, 5.0, -1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
