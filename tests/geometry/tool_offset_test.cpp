// The whole tool on real geometry: a line-arc-line chain offset through the dialog, measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
        standin::add_curve(quenlar_test::line({0, 0, 0}, {20, 0, 0}), "L1"),
        standin::add_curve(quenlar_test::arc({20, 10, 0}, 10, -90, 0), "A1"),
        standin::add_curve(quenlar_test::line({30, 10, 0}, {30, 30, 0}), "L2"),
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

const double tan10 = std::tan(10.0 * M_PI / 180.0);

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
