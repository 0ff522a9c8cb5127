// The series of copies of one OK or Apply: the values of each copy, how far a broken series
// came, and that only the latest copy's array is held.
#include "io_test.h"

namespace io {
namespace {

using namespace standin;

// The value text of a request: the height for the draft kinds, the distance otherwise.
std::string value_text(const OffsetRequest &r)
{
    // Kinds 5 to 8, both ends included, count as draft, so a test compares the number that the
    // series scales: the height for kind 5, the distance for kind 4 or 9.
    return r.kind >= 5 && r.kind <= 8 ? r.height_text : r.distance_text;
}

// Between two offset calls of a series the previous copy's array goes back.
void expect_one_free_between_copies()
{
    auto journal = standin::journal();
    int offsets = 0, frees = 0;
    for (const Call &call : journal) {
        if (call.op == standin::HostOp::UF_CURVE_create_offset_curve) {
            if (offsets > 0) {
                EXPECT_EQ(frees, 1) << "before offset call " << offsets + 1;
            }
            offsets++;
            frees = 0;
        } else if (call.op == standin::HostOp::UF_free) {
            frees++;
        }
    }
}

using Copies = ThreeLineTest;

// One row of settings and the request texts they must lead to. The length of values is also the
// expected number of offset calls.
struct Series {
    const char *name;
    int method;
    double distance, height, angle, dimension;
    int copy, rough;
    bool reverse;
    std::vector<std::string> values, angles;  // angles only for the draft method
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const Series &c, std::ostream *os) { *os << c.name; }

class CopySeries : public Copies, public ::testing::WithParamInterface<Series> {};

TEST_P(CopySeries, OffsetsTheSameInputAtMultiplesOfTheValue)
{
    const Series &c = GetParam();
    g_par.method = c.method;
    g_par.distance = c.distance;
    g_par.height = c.height;
    g_par.angle = c.angle;
    g_par.dimension = c.dimension;
    g_par.copy = c.copy;
    g_par.rough = c.rough;
    g_par.reverse = c.reverse;

    // A complete series returns one more than the number of copies: three values give 4.
    EXPECT_EQ(create_offset_copies(), static_cast<int>(c.values.size()) + 1);

    auto requests = offset_requests();
    // This has to be fatal, because the loop indexes the expected values by the position of the
    // request.
    ASSERT_EQ(requests.size(), c.values.size());
    for (size_t i = 0; i < requests.size(); i++) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        EXPECT_EQ(value_text(requests[i]), c.values[i]);
        if (!c.angles.empty()) {
            EXPECT_EQ(requests[i].angle_text, c.angles[i]);
        }
        // Every copy is taken from the input itself, not from the copy before.
        EXPECT_EQ(requests[i].curves, input);
    }
    // Each case expects at least one value, so back() has an element here.
    EXPECT_EQ(object_tags(), requests.back().created);
    EXPECT_EQ(held_arrays(), 1u);
    expect_one_free_between_copies();
    EXPECT_TRUE(message_boxes().empty());
    EXPECT_TRUE(syslog().empty());
    // The series leaves the direction to the values.
    EXPECT_EQ(g_par.reverse, c.reverse);
}

// The request carries its number as text with 16 decimals, and the comparison is on the text, so a
// reversed value is the same string with a minus in front.
const std::string k2 = "2.0000000000000000", k4 = "4.0000000000000000", k6 = "6.0000000000000000";

// Copy k of a distance series has k times the distance, and reversal flips the sign: -1.5 reversed
// gives 1.5 and 3.0. In a draft series the height grows, 5 then 10, while the angle stays at 10
// and takes the sign. A nonzero rough or an axial method makes one copy whatever copy says. The 9s
// fill settings that the method must not use, so a mix-up would show in the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopySeries,
    ::testing::Values(
        Series{"distance_three", 0, 2.0, 1, 0, 1, 3, 0, false, {k2, k4, k6}, {}},
        Series{"distance_three_reversed", 0, 2.0, 1, 0, 1, 3, 0, true, {"-" + k2, "-" + k4, "-" + k6}, {}},
        Series{"negative_distance_reversed", -1, -1.5, 1, 0, 1, 2, 0, true,
               {"1.5000000000000000", "3.0000000000000000"}, {}},
        Series{"zero_distance", 0, 0.0, 1, 0, 1, 3, 0, false,
               {"0.0000000000000000", "0.0000000000000000", "0.0000000000000000"}, {}},
        Series{"draft", 1, 9, 5.0, 10.0, 9, 2, 0, false,
               {"5.0000000000000000", "10.0000000000000000"},
               {"10.0000000000000000", "10.0000000000000000"}},
        Series{"draft_reversed", 1, 9, 5.0, 10.0, 9, 2, 0, true,
               {"5.0000000000000000", "10.0000000000000000"},
               {"-10.0000000000000000", "-10.0000000000000000"}},
        Series{"rough_distance_makes_one", 0, 2.0, 1, 0, 1, 5, 1, false, {k2}, {}},
        Series{"rough_draft_makes_one", 1, 9, 5.0, 10.0, 9, 4, 3, true,
               {"5.0000000000000000"}, {"-10.0000000000000000"}},
        Series{"axial_makes_one", 2, 9, 9, 9, 3.0, 5, 0, false, {"3.0000000000000000"}, {}},
        Series{"axial_reversed", 2, 9, 9, 9, 3.0, 5, 0, true, {"-3.0000000000000000"}, {}},
        Series{"above_axial_is_axial", 4, 9, 9, 9, 6.0, 2, 0, false, {k6}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A series can break in two ways, which the rows keep apart: the host refuses the offset of one
// copy, or another host call fails.
struct Outcome {
    const char *name;
    int method, copy, group, rough;
    int refuse_at;       // the copy the host refuses, 0 for none
    standin::HostOp op;  // a call made to fail, or none
    int nth;             // which call of op fails
    // The result is 0 after a failed call, k when copy k is refused, and the number of copies plus
    // one when all are made.
    int result;
    size_t requests;     // offset calls made
    size_t made;         // copies that exist afterwards
    size_t groups;
};

void PrintTo(const Outcome &c, std::ostream *os) { *os << c.name; }

class CopyOutcome : public Copies, public ::testing::WithParamInterface<Outcome> {};

TEST_P(CopyOutcome, ResultTellsHowFarTheSeriesCame)
{
    const Outcome &c = GetParam();
    g_par.method = c.method;
    g_par.copy = c.copy;
    g_par.group = c.group;
    g_par.rough = c.rough;
    // Results are queued in call order, so refuse_at 3 queues 0, 0, 11 and the third copy is the
    // refused one.
    if (c.refuse_at > 0) {
        for (int k = 1; k < c.refuse_at; k++)
            queue_offset_result(0);
        queue_offset_result(11);
    }
    if (c.op != standin::HostOp::none)
        fail_next(c.op, c.nth, 907);

    EXPECT_EQ(create_offset_copies(), c.result);

    auto requests = offset_requests();
    ASSERT_EQ(requests.size(), c.requests);
    size_t made = 0;
    for (const OffsetRequest &r : requests)
        if (r.status == 0 && !r.created.empty()) {
            made++;
            // Copies made before the break stay in the model; the series is not rolled back.
            for (Tag t : r.created) {
                EXPECT_TRUE(object(t)->alive);
            }
        }
    EXPECT_EQ(made, c.made);
    auto groups = live_objects(type::group);
    ASSERT_EQ(groups.size(), c.groups);
    // Groups are made copy by copy from the first, so group g must hold exactly the curves of
    // request g.
    for (size_t g = 0; g < groups.size(); g++) {
        EXPECT_EQ(object(groups[g])->members, requests[g].created);
    }
    // A refusal is told to the user in one message box, a failed call goes to the syslog, and
    // neither does both.
    EXPECT_EQ(message_boxes().size(), c.refuse_at > 0 ? 1u : 0u);
    EXPECT_EQ(syslog().empty(), c.op == standin::HostOp::none);
    // A refused copy holds nothing; a copy kept after a failure is the only array held.
    const bool last_made = !requests.empty() && requests.back().status == 0;
    // With no request at all, as when the axis cannot be made, nothing is held either. When only
    // the deletion of the axis fails, the copy exists, so its array stays held although the result
    // is 0.
    EXPECT_EQ(held_arrays(), last_made ? 1u : 0u);
    if (last_made) {
        EXPECT_EQ(object_tags(), requests.back().created);
    } else {
        EXPECT_EQ(g_par.obj_num, 0);
    }
}

// In second_group_fails two copies are offset but only the first gets its group, hence 2 requests,
// 2 made, 1 group and result 0. The third copy is not tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyOutcome,
    ::testing::Values(
        Outcome{"all_made", 0, 3, 1, 0, 0, standin::HostOp::none, 0, 4, 3, 3, 3},
        Outcome{"first_refused", 0, 3, 0, 0, 1, standin::HostOp::none, 0, 1, 1, 0, 0},
        Outcome{"second_refused", 0, 3, 1, 0, 2, standin::HostOp::none, 0, 2, 2, 1, 1},
        Outcome{"last_refused", 1, 3, 0, 0, 3, standin::HostOp::none, 0, 3, 3, 2, 0},
        Outcome{"rough_refused", 0, 5, 0, 1, 1, standin::HostOp::none, 0, 1, 1, 0, 0},
        Outcome{"axial_refused", 2, 5, 0, 0, 1, standin::HostOp::none, 0, 1, 1, 0, 0},
        Outcome{"axial_axis_not_made", 2, 5, 0, 0, 0, standin::HostOp::UF_MODL_create_fixed_daxis, 1, 0, 0, 0, 0},
        Outcome{"axial_axis_not_deleted", 2, 5, 1, 0, 0, standin::HostOp::UF_OBJ_delete_object, 1, 0, 1, 1, 0},
        Outcome{"second_group_fails", 0, 3, 1, 0, 0, standin::HostOp::UF_GROUP_create_group, 2, 0, 2, 2, 1},
        Outcome{"first_group_fails", 1, 3, 1, 0, 0, standin::HostOp::UF_GROUP_create_group, 1, 0, 1, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

using SingleLineCopies = ToolTest;

// A copy of one line is an array of one tag: it goes back before the next copy is asked for
// all the same, so that only the last copy is held.
TEST_F(SingleLineCopies, CopyOneIsReleasedBeforeCopyTwoIsRequested)
{
    ASSERT_NO_FATAL_FAILURE(prepare({curve("a")}));
    ASSERT_EQ(g_par.obj_num, 0) << "the pick's array is released with the input built";
    g_par.copy = 2;

    EXPECT_EQ(create_offset_copies(), 3);

    auto requests = offset_requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[0].created.size(), 1u);
    expect_one_free_between_copies();
    // The only array held between the two calls was copy 1's; freeing any other would have
    // been a violation.
    EXPECT_EQ(held_arrays(), 1u);
    EXPECT_EQ(object_tags(), requests[1].created);
}

TEST_F(Copies, SeriesFirstReleasesTheCopyOfAnEarlierSeries)
{
    g_par.copy = 2;
    ASSERT_EQ(create_offset_copies(), 3);
    ASSERT_EQ(held_arrays(), 1u);
    // The count is taken after the first series, so the frees between its own two copies do not
    // enter the difference.
    int frees = count_of(standin::HostOp::UF_free);

    // As after an Apply that kept the old input.
    g_par.copy = 1;
    ASSERT_EQ(create_offset_copies(), 2);

    // A series of one copy has no gap between copies, so the single free can only be that of the
    // array left by the earlier series.
    EXPECT_EQ(count_of(standin::HostOp::UF_free) - frees, 1);
    EXPECT_EQ(held_arrays(), 1u);
    EXPECT_EQ(object_tags(), offset_requests().back().created);
    EXPECT_EQ(offset_requests().back().curves, input);
}

}  // namespace
}  // namespace io
