// One offset copy: the request the host receives for every method and trim, the texts of the
// values, the temporary datum axis of the axial method, grouping and the failure paths.
#include "io_test.h"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace io {
namespace {

using namespace standin;

const char *const kRefused = "オフセット曲線が作成出来ませんでした。";

// Gives the expected text of values too long to write out. The longest finite double needs 327
// characters here (sign, 309 digits, point, 16 decimals), so 512 never cuts the text short.
std::string fixed16(double v)
{
    char text[512];
    std::snprintf(text, sizeof text, "%.16f", v);
    return text;
}

class OffsetCopy : public ThreeLineTest {
protected:
    // Lets go of the previous copy's array, as the series does before every copy.
    void drop_copy()
    {
        // obj_num tells whether an array is held; the pointer keeps its old value after the
        // release. Setting the count to 0 makes a second call do nothing instead of freeing the
        // same array twice.
        if (g_par.obj_num > 0) {
            UF_free(g_par.object);
            g_par.obj_num = 0;
        }
    }
};

// ---- the kind table -----------------------------------------------------------------------

using KindParam = std::tuple<int, int, int>;  // method, trim, rough

// States the expected mapping as a table, independent of how the tool chooses. Method 1 with trim
// 2 takes row 1 and, as 2 stands at index 3 of trims, column 3: kind 7.
int expected_kind(int method, int trim)
{
    const int trims[] = {-2, 0, 1, 2, 3, 5};
    const int kinds[3][6] = {
        {1, 1, 4, 3, 2, 2},  // distance
        {5, 5, 8, 7, 6, 6},  // draft
        {9, 9, 9, 9, 9, 9},  // 3D axial
    };
    // Methods below 1 share the distance row and methods above 1 the axial row, so the parameters
    // -1 and 3 must behave like 0 and 2.
    int row = method <= 0 ? 0 : method == 1 ? 1 : 2;
    for (int k = 0; k < 6; k++)
        if (trims[k] == trim)
            return kinds[row][k];
    // No row holds 0, so a trim value added to the parameters but not to this table fails the kind
    // comparison instead of passing unnoticed.
    return 0;
}

class OffsetKind : public OffsetCopy, public ::testing::WithParamInterface<KindParam> {};

TEST_P(OffsetKind, RequestCarriesExactlyTheRecordOfItsKind)
{
    auto [method, trim, rough] = GetParam();
    g_par.method = method;
    g_par.trim = trim;
    g_par.rough = rough;
    g_par.extend = 1.75;
    g_par.tolerance = 0.004;
    g_par.group = 0;
    const int kind = expected_kind(method, trim);
    // The draft row holds exactly the kinds 5 to 8; the flag decides which of the value texts the
    // request must carry.
    const bool draft = kind >= 5 && kind <= 8;

    ASSERT_EQ(create_offset_copy(2.5, -7.25), 0);

    auto requests = offset_requests();
    // Checked with ASSERT because the next line takes a reference to the first element.
    ASSERT_EQ(requests.size(), 1u);
    const OffsetRequest &r = requests[0];
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.curves, input);
    EXPECT_EQ(r.num_strings, 1);
    EXPECT_EQ(r.seg_counts, std::vector<int>{3});
    EXPECT_EQ(r.dir_flags, std::vector<int>{1});
    EXPECT_EQ(r.approx_tol, 0.004);
    EXPECT_EQ(r.second_tol, 0.004);
    // The two arguments are height and angle for a draft. In the other kinds the first is the
    // distance and -7.25 must leave no trace, so the unused texts are compared with the empty
    // string as well.
    if (draft) {
        EXPECT_EQ(r.height_text, "2.5000000000000000");
        EXPECT_EQ(r.angle_text, "-7.2500000000000000");
        EXPECT_EQ(r.distance_text, "");
    } else {
        EXPECT_EQ(r.distance_text, "2.5000000000000000");
        EXPECT_EQ(r.height_text, "");
        EXPECT_EQ(r.angle_text, "");
    }
    // These are the kinds of trim 1 and 2 in the distance and draft rows. For the rest the factor
    // 1.75 is set in g_par but must not be sent.
    const bool ext = kind == 3 || kind == 4 || kind == 7 || kind == 8;
    EXPECT_EQ(r.has_extend, ext);
    if (ext) {
        EXPECT_EQ(r.extend_factor, 1.75);
    }
    EXPECT_EQ(r.has_rough, kind != 9);
    if (kind != 9) {
        // Any positive value counts as on: -1 and 0 give flag 0, 1 and 4 give flag 1.
        EXPECT_EQ(r.rough_flag, rough > 0 ? 1 : 0);
    }
    // axis_alive tells how the axis stood when the request arrived, while the check for live datum
    // axes below looks at the time after the call. Together they show that the axis was deleted
    // neither too early nor not at all.
    if (kind == 9) {
        EXPECT_NE(r.axis_tag, 0u);
        EXPECT_TRUE(r.axis_alive);
    } else {
        EXPECT_EQ(r.axis_tag, 0u);
        EXPECT_EQ(count_of(standin::HostOp::UF_MODL_create_fixed_daxis), 0);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(object_tags(), r.created);
    EXPECT_EQ(r.created.size(), 3u);
    EXPECT_TRUE(live_objects(type::datum_axis).empty());
    EXPECT_TRUE(live_objects(type::group).empty());
    EXPECT_TRUE(message_boxes().empty());
    EXPECT_TRUE(syslog().empty());
}

// Five methods, six trims and four rough values give 120 combinations. The trims must stay those
// listed in expected_kind.
INSTANTIATE_TEST_SUITE_P(MethodTrimRough, OffsetKind,
                         ::testing::Combine(::testing::Values(-1, 0, 1, 2, 3),
                                            ::testing::Values(-2, 0, 1, 2, 3, 5),
                                            ::testing::Values(-1, 0, 1, 4)));

// ---- texts of the values ------------------------------------------------------------------

TEST_F(OffsetCopy, ValuesReachTheHostAsFixedPointTexts)
{
    // Besides plain values, the cases cover a number that vanishes in 16 decimals (1e-17 becomes
    // zero without a sign) and the longest texts of either sign.
    struct Case {
        double value;
        std::string text;
    } cases[] = {
        {0.0, "0.0000000000000000"},
        {-1.5, "-1.5000000000000000"},
        {2.5, "2.5000000000000000"},
        {0.125, "0.1250000000000000"},
        {1234567.5, "1234567.5000000000000000"},
        {1e-17, "0.0000000000000000"},
        // Texts of 99 characters, the most that the buffer holds.
        {1e82, fixed16(1e82)},
        {-1e81, fixed16(-1e81)},
    };
    // Secures the premise of the two longest cases. The doubles nearest to these powers of ten lie
    // just below them, so 1e82 has 82 digits before the point: 82 + 1 + 16 = 99. For -1e81 it is 1
    // + 81 + 1 + 16 = 99.
    ASSERT_EQ(fixed16(1e82).size(), 99u);
    ASSERT_EQ(fixed16(-1e81).size(), 99u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        for (int method : {0, 1, 2}) {
            SCOPED_TRACE(method);
            g_par.method = method;
            // Requests pile up over the loop, so each round is judged by the growth of one and by
            // the last entry.
            size_t before = offset_requests().size();
            drop_copy();

            // The draft passes the value twice, so both of its texts meet the length limit in the
            // same call.
            ASSERT_EQ(create_offset_copy(c.value, method == 1 ? c.value : 0.0), 0);

            auto requests = offset_requests();
            ASSERT_EQ(requests.size(), before + 1);
            const OffsetRequest &r = requests.back();
            if (method == 1) {
                EXPECT_EQ(r.height_text, c.text);
                EXPECT_EQ(r.angle_text, c.text);
            } else {
                EXPECT_EQ(r.distance_text, c.text);
            }
        }
    }
    EXPECT_TRUE(message_boxes().empty());
}

// A value that is too long for its text, no number or infinite would reach the host as another
// number or as "nan" or "inf": it is refused like a copy the host cannot make.
TEST_F(OffsetCopy, ValueWithoutAFittingNumberTextIsRefusedBeforeTheHostSeesIt)
{
    // Each value is tried in every argument that the method turns into text. The pair -1e82 here
    // and 1e82 in the test above marks the limit exactly: the sign makes 100 characters out of 99.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char *name;
        int method;
        double offset, angle;
    } cases[] = {
        {"distance no number", 0, nan, 0.0},
        {"distance infinite", 0, inf, 0.0},
        {"distance minus infinite", 0, -inf, 0.0},
        {"draft height no number", 1, nan, 10.0},
        {"draft height infinite", 1, inf, 10.0},
        {"draft angle no number", 1, 5.0, nan},
        {"draft angle minus infinite", 1, 5.0, -inf},
        {"axial distance no number", 2, nan, 0.0},
        {"axial distance reversed infinite", 2, -inf, 0.0},
        {"distance", 0, 1e90, 0.0},
        {"distance one character too long", 0, -1e82, 0.0},
        {"positive distance past the buffer", 0, 1e83, 0.0},
        {"draft height", 1, 1e90, 10.0},
        {"draft angle", 1, 5.0, -1e90},
        {"axial distance", 2, 1e90, 0.0},
        {"axial distance reversed", 2, -1e300, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_par.method = c.method;
        // Negative axial distances run with the reversed direction, so the refusal is tested on
        // that path too. A NaN compares false and stays unreversed.
        g_par.reverse = c.method == 2 && c.offset < 0;
        g_par.group = 1;
        // Message boxes accumulate over the cases, hence the comparison with the earlier count.
        // The request and call counts below are expected to stay at zero for the whole loop.
        size_t shown = message_boxes().size();

        EXPECT_EQ(create_offset_copy(c.offset, c.angle), 1);

        auto boxes = message_boxes();
        ASSERT_EQ(boxes.size(), shown + 1);
        EXPECT_EQ(boxes.back().text, kRefused);
        // text is compared as the readable string and raw as the code page 932 bytes, so a message
        // sent in another encoding fails here.
        EXPECT_EQ(boxes.back().raw, cp932(kRefused));
        EXPECT_EQ(boxes.back().wait, 1);
        EXPECT_TRUE(offset_requests().empty());
        EXPECT_EQ(count_of(standin::HostOp::UF_CURVE_create_offset_curve), 0);
        // The axial cases must be refused before the datum axis is made; otherwise a refusal would
        // have an object to clean up.
        EXPECT_EQ(count_of(standin::HostOp::UF_MODL_create_fixed_daxis), 0);
        EXPECT_TRUE(live_objects(type::datum_axis).empty());
        EXPECT_TRUE(live_objects(type::group).empty());
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(held_arrays(), 0u);
        EXPECT_TRUE(syslog().empty());
    }
}

// ---- the temporary datum axis -------------------------------------------------------------

TEST_F(OffsetCopy, AxialOffsetUsesAFarDatumAxisThatLivesOnlyForTheCall)
{
    const double s = 1.0 / std::sqrt(3.0);
    struct Case {
        const char *name;
        Vec3 axis, point;
        bool reverse;
        // The expected direction after scaling to length 1 and, where asked, reversal: {3, 4, 0}
        // has length 5 and becomes {-0.6, -0.8, 0}.
        Vec3 unit;
    } cases[] = {
        {"up", {0, 0, 1}, {1, 2, 3}, false, {0, 0, 1}},
        {"long axis reversed", {3, 4, 0}, {0, 0, 0}, true, {-0.6, -0.8, 0}},
        {"down y", {0, -2, 0}, {-5, 0, 7}, false, {0, -1, 0}},
        {"diagonal reversed", {1, 1, 1}, {10, -10, 0.5}, true, {-s, -s, -s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_par.method = 2;
        g_par.reverse = c.reverse;
        for (int k = 0; k < 3; k++) {
            g_par.axis[k] = c.axis[k];
            g_par.point[k] = c.point[k];
        }
        drop_copy();

        ASSERT_EQ(create_offset_copy(c.reverse ? -4.0 : 4.0, 0.0), 0);

        const OffsetRequest r = offset_requests().back();
        EXPECT_EQ(r.kind, 9);
        EXPECT_EQ(r.distance_text, c.reverse ? "-4.0000000000000000" : "4.0000000000000000");
        EXPECT_TRUE(r.axis_alive);
        EXPECT_TRUE(vec_near(r.axis_from, c.point));
        // The far end lies 999999 units from the point along the unit direction. For "up" that is
        // {1, 2, 3 + 999999} = {1, 2, 1000002}, so an axis that was not scaled to length 1 first
        // would miss it in "long axis reversed" and "down y".
        Vec3 far{};
        for (int k = 0; k < 3; k++)
            far[k] = c.point[k] + 999999.0 * c.unit[k];
        // Coordinates near a million carry more absolute rounding from the scaling than the start
        // point does, so the tolerance is given explicitly.
        EXPECT_TRUE(vec_near(r.axis_to, far, 1e-6));
        // The host still finds a deleted object by its tag and marks it as not alive, which allows
        // checking what the axis was after it is gone.
        auto axis = object(r.axis_tag);
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->type, type::datum_axis);
        EXPECT_FALSE(axis->alive);
        EXPECT_TRUE(live_objects(type::datum_axis).empty());
        // Reversal lives only in the request.
        EXPECT_TRUE(vec_near(vec(g_par.axis), c.axis));
    }
    EXPECT_TRUE(message_boxes().empty());
}

TEST_F(OffsetCopy, RefusedAxialOffsetDeletesTheAxisBeforeTelling)
{
    g_par.method = 2;
    // A non-zero result of the offset call itself is a refusal: the user is told and 1 is
    // returned, with nothing in the log. Failures of the other host calls return 2.
    queue_offset_result(7);

    EXPECT_EQ(create_offset_copy(1.0, 0.0), 1);

    auto requests = offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].axis_alive);
    EXPECT_FALSE(object(requests[0].axis_tag)->alive);
    long deleted = journal_index(standin::HostOp::UF_OBJ_delete_object), told = journal_index(standin::HostOp::uc1601);
    // Without this check a missing deletion, position -1, would pass the comparison below. A
    // missing message needs no such check, since nothing found is less than -1.
    ASSERT_GE(deleted, 0);
    EXPECT_LT(deleted, told);
    auto boxes = message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kRefused);
    EXPECT_TRUE(syslog().empty());
    EXPECT_EQ(g_par.obj_num, 0);
    EXPECT_EQ(held_arrays(), 0u);
}

TEST_F(OffsetCopy, RefusedOffsetIsToldAndMakesNothing)
{
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        g_par.method = method;
        g_par.group = 1;
        queue_offset_result(3);
        size_t shown = message_boxes().size();

        EXPECT_EQ(create_offset_copy(1.0, 2.0), 1);

        auto boxes = message_boxes();
        ASSERT_EQ(boxes.size(), shown + 1);
        EXPECT_EQ(boxes.back().text, kRefused);
        EXPECT_EQ(boxes.back().wait, 1);
        // The refused request is still recorded, but without curves, so reading the last entry is
        // valid here.
        EXPECT_TRUE(offset_requests().back().created.empty());
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(held_arrays(), 0u);
        // Grouping is switched on for both methods, so a zero count shows that a refusal ends the
        // copy before the grouping step.
        EXPECT_EQ(count_of(standin::HostOp::UF_GROUP_create_group), 0);
        EXPECT_TRUE(syslog().empty());
    }
}

// ---- grouping -----------------------------------------------------------------------------

TEST_F(OffsetCopy, GroupHoldsExactlyTheCopysCurves)
{
    struct Case {
        // group is the setting and groups the number of new groups expected: 1 and 3 both make one
        // group, not three, while 0 and -1 make none.
        int group, groups;
    } cases[] = {{1, 1}, {3, 1}, {0, 0}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group);
        g_par.group = c.group;
        drop_copy();
        // Groups of earlier rounds stay alive, so the count is compared with the one before the
        // copy and the last live group is taken as the new one.
        auto before = live_objects(type::group);

        ASSERT_EQ(create_offset_copy(1.0, 0.0), 0);

        auto groups = live_objects(type::group);
        ASSERT_EQ(groups.size(), before.size() + c.groups);
        if (c.groups) {
            EXPECT_EQ(object(groups.back())->members, offset_requests().back().created);
        }
        EXPECT_EQ(object_tags(), offset_requests().back().created);
    }
}

// ---- failures -----------------------------------------------------------------------------

struct Failure {
    const char *name;
    int method;
    bool zero_axis;    // the host cannot frame a zero axis: a failure without injection
    standin::HostOp op;  // the call made to fail, or none
    // Looked up word for word in the log, so changing the arguments of the reported call in the
    // tool means changing this text too.
    const char *call_text;
    bool offset_made;  // the host made the copy before the failure
};

// The test library calls this to print the parameter; without it the struct would be shown as raw
// bytes.
void PrintTo(const Failure &c, std::ostream *os) { *os << c.name; }

class OffsetCopyFailure : public OffsetCopy, public ::testing::WithParamInterface<Failure> {};

TEST_P(OffsetCopyFailure, IsReportedAndLeavesWhatItSays)
{
    const Failure &c = GetParam();
    g_par.method = c.method;
    g_par.group = 1;
    if (c.zero_axis)
        g_par.axis[0] = g_par.axis[1] = g_par.axis[2] = 0.0;
    // The input has been prepared by now, so fail_next counts from here and hits the first call of
    // op that the copy makes.
    if (c.op != standin::HostOp::none)
        fail_next(c.op, 1, 906);

    EXPECT_EQ(create_offset_copy(1.0, 0.0), 2);

    EXPECT_NE(syslog_text().find(std::string(c.call_text) + ";\n"), std::string::npos)
        << syslog_text();
    // The zero axis fails with the host's own status, not the injected 906, so the code is
    // compared only where a fault was injected.
    if (c.op != standin::HostOp::none) {
        EXPECT_NE(syslog_text().find("*** ERROR code 906 at line "), std::string::npos);
    }
    EXPECT_TRUE(message_boxes().empty());
    EXPECT_TRUE(live_objects(type::group).empty());
    auto requests = offset_requests();
    ASSERT_EQ(requests.size(), c.offset_made ? 1u : 0u);
    if (c.offset_made) {
        // The copy stays, ungrouped, for the caller to release.
        EXPECT_EQ(object_tags(), requests[0].created);
        for (Tag t : requests[0].created) {
            EXPECT_TRUE(object(t)->alive);
        }
    } else {
        // Leftover axes are checked only where no copy was made. In datum_axis_delete the deletion
        // itself is what fails, so that check would not fit there.
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(held_arrays(), 0u);
        EXPECT_TRUE(live_objects(type::datum_axis).empty());
    }
}

// The last field follows from the order of the steps: framing the axis and creating it come before
// the offset, deleting it and grouping come after. The name becomes part of the test name and must
// be unique, with letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetCopyFailure,
    ::testing::Values(
        Failure{"axis_frame", 2, false, standin::HostOp::UF_MTX3_initialize_z, "UF_MTX3_initialize_z(d_cop,d_mat)", false},
        Failure{"zero_axis", 2, true, standin::HostOp::none, "UF_MTX3_initialize_z(d_cop,d_mat)", false},
        Failure{"datum_axis", 2, false, standin::HostOp::UF_MODL_create_fixed_daxis,
                "UF_MODL_create_fixed_daxis(g_par.point,d_mov,&t_obj)", false},
        Failure{"datum_axis_delete", 2, false, standin::HostOp::UF_OBJ_delete_object, "UF_OBJ_delete_object(t_obj)", true},
        Failure{"group_distance", 0, false, standin::HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true},
        Failure{"group_draft", 1, false, standin::HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true},
        Failure{"group_axial", 2, false, standin::HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace io
