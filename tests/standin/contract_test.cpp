// The host rules the stand-in enforces: the bracket, memory handed out, texts, fault
// injection, fail messages.
#include <cstring>

#include "abi.h"
#include "host_string.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::HostOp;
using VK = s::ViolationKind;

namespace {

using StandinContract = HostTest;

// What the host leaves in every entry of a new string list.
constexpr std::int32_t kUnset = static_cast<std::int32_t>(0xDEADBEEFu);

// No Bracket is opened here, so the two queries run at depth 0. Each fails and is recorded, while
// the report operations that follow still do their work.
TEST_F(StandinContract, CallOutsideTheBracketFailsAndIsAViolation) {
    accept_violations();
    tag_t wcs = 0;
    EXPECT_NE(UF_CSYS_ask_wcs(&wcs), 0);
    EXPECT_EQ(wcs, 0u);
    // This operation returns a tag and not a status, so its failure can only show as 0.
    EXPECT_EQ(UF_PART_ask_display_part(), 0u);
    // The four report operations work outside the bracket.
    char msg[133];
    EXPECT_EQ(UF_get_fail_message(910002, msg), 0);
    EXPECT_EQ(UF_print_syslog("x", 0), 0);
    EXPECT_EQ(UF_UI_open_listing_window(), 0);
    EXPECT_EQ(UF_UI_write_listing_window("y"), 0);
    auto v = s::violations();
    // Exactly two entries: the four report operations added none.
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{VK::outside_bracket, VK::outside_bracket}));
    EXPECT_EQ(v[0].op, HostOp::UF_CSYS_ask_wcs);
    EXPECT_EQ(v[0].call, 1u);
    EXPECT_EQ(v[1].op, HostOp::UF_PART_ask_display_part);
    EXPECT_EQ(s::syslog_text(), "x");
    EXPECT_EQ(s::listing_text(), "y");
}

// The calls are made by hand instead of through Bracket, because the test has to leave a level
// open and then close one too many.
TEST_F(StandinContract, BracketNestsAndMustBeClosed) {
    accept_violations();
    EXPECT_EQ(UF_initialize(), 0);
    EXPECT_EQ(UF_initialize(), 0);
    EXPECT_EQ(s::init_depth(), 2);
    EXPECT_EQ(UF_terminate(), 0);
    tag_t wcs = 0;
    EXPECT_EQ(UF_CSYS_ask_wcs(&wcs), 0);  // still inside the outer level
    EXPECT_EQ(wcs, s::wcs_tag());
    EXPECT_TRUE(s::violations().empty());
    auto v = s::end_run();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::bracket_left_open});
    // The value is the number of levels still open: two were opened and one was closed.
    EXPECT_EQ(v[0].value, 1);
    EXPECT_EQ(v[0].call, 0u) << "found at the end of the run, in no call";
    EXPECT_EQ(UF_terminate(), 0);
    EXPECT_NE(UF_terminate(), 0);
    v = s::violations();
    // The list keeps growing over the run, so the earlier entry is still there ahead of the new
    // one.
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{VK::bracket_left_open, VK::terminate_unmatched}));
    EXPECT_EQ(v[1].op, HostOp::UF_terminate);
}

TEST_F(StandinContract, ListingWriteWithoutOpenIsAViolation) {
    expect_violation(VK::listing_not_open, HostOp::UF_UI_write_listing_window);
    // With the window refusing to open, the write that follows has no open window. It fails, is
    // recorded, and its text is dropped.
    s::set_listing_openable(false);
    EXPECT_NE(UF_UI_open_listing_window(), 0);
    EXPECT_NE(UF_UI_write_listing_window("lost"), 0);
    EXPECT_TRUE(s::listing().empty());
}

// Picks come back in a host array that must be freed exactly once.
class StandinMemory : public HostTest {
protected:
    // Scripts the next selection to answer with these tags, then makes it. The caller owns the
    // returned array and has to pass it to UF_free. The status is checked with EXPECT because
    // gtest's fatal assertions cannot be used in a function that returns a value.
    tag_t *pick(std::vector<s::Tag> tags, int *count) {
        s::queue_selection(1, tags);
        int response = 0;
        tag_t *objects = nullptr;
        EXPECT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, nullptr, nullptr, &response, count, &objects), 0);
        return objects;
    }
};

TEST_F(StandinMemory, ArrayFreedOnceIsClean) {
    Bracket b;
    int count = 0;
    tag_t *objects = pick({s::add_point({0, 0, 0}), s::add_point({1, 0, 0})}, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(s::held_arrays(), 1u);
    UF_free(objects);
    // Freeing null is allowed and changes nothing.
    UF_free(nullptr);
    EXPECT_EQ(s::held_arrays(), 0u);
}

// The first free releases the array, so only the second one, whose pointer no longer names a held
// array, is the violation.
TEST_F(StandinMemory, SecondFreeOfOneArrayIsAViolation) {
    expect_violation(VK::bad_free, HostOp::UF_free);
    Bracket b;
    int count = 0;
    tag_t *objects = pick({s::add_point({0, 0, 0})}, &count);
    UF_free(objects);
    UF_free(objects);
}

TEST_F(StandinMemory, FreeOfAForeignPointerIsAViolation) {
    expect_violation(VK::bad_free, HostOp::UF_free);
    Bracket b;
    int local = 0;
    UF_free(&local);
}

TEST_F(StandinMemory, ArrayNeverFreedIsReportedAtTheEndOfTheRun) {
    accept_violations();
    {
        // The bracket ends with this block, before end_run is asked. Otherwise bracket_left_open
        // would join the one violation expected below.
        Bracket b;
        int count = 0;
        pick({s::add_point({0, 0, 0})}, &count);
    }
    auto v = s::end_run();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::array_not_freed});
    EXPECT_EQ(v[0].value, 1) << "the array's length";
    EXPECT_EQ(v[0].origin, calls_of(HostOp::UF_UI_select_with_class_dialog).at(0).seq) << "the call that handed it out";
    // Asking again returns the same single entry, not a second one for the same array.
    EXPECT_EQ(s::end_run().size(), 1u);  // reported once
}

TEST_F(StandinMemory, StringListLifecycle) {
    Bracket b;
    uf_string_t str;
    std::memset(&str, 0, sizeof str);
    EXPECT_EQ(UF_MODL_free_string_list(&str), 0);  // zeroed record: nothing to do
    EXPECT_EQ(UF_MODL_init_string_list(&str), 0);
    // One string of three objects: counts and dirs get one entry each, id gets three.
    EXPECT_EQ(UF_MODL_create_string_list(1, 3, &str), 0);
    ASSERT_NE(str.counts, nullptr);
    ASSERT_NE(str.dirs, nullptr);
    ASSERT_NE(str.id, nullptr);
    EXPECT_EQ(str.num, 1);
    // The host promises nothing about the arrays' contents: the caller writes the count and
    // the flag, and an entry it never wrote holds a pattern no reader can take for a value.
    EXPECT_EQ(str.counts[0], kUnset);
    EXPECT_EQ(str.dirs[0], kUnset);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(str.id[i], 0xDEADBEEFu);
        // The pattern must not name a live object either, so a tag that was never written cannot
        // pass for a real one.
        EXPECT_FALSE(s::object(str.id[i]).has_value());
    }
    EXPECT_EQ(UF_MODL_free_string_list(&str), 0);
    EXPECT_EQ(str.num, 0);
    EXPECT_EQ(str.id, nullptr);
    EXPECT_EQ(UF_MODL_free_string_list(&str), 0);  // freed before: still nothing to do
}

// The tool ignores the status of a release, so a fault injected there must not leave the
// record held (end_run in TearDown would report it).
TEST_F(StandinMemory, StringListIsReleasedWhenItsFreeAnswersAFault) {
    // Elsewhere an injected fault means that the operation did nothing. Here the status is the
    // injected one, yet the arrays are released and the record is cleared.
    s::inject_fault(standin::HostOp::UF_MODL_free_string_list, 1, 910003);
    Bracket b;
    uf_string_t str{};
    ASSERT_EQ(UF_MODL_create_string_list(1, 2, &str), 0);
    EXPECT_EQ(UF_MODL_free_string_list(&str), 910003);
    EXPECT_EQ(str.id, nullptr);
    EXPECT_EQ(str.num, 0);
    // This has to be read before the bracket closes, as UF_terminate would then be the last call
    // in the journal.
    EXPECT_TRUE(s::journal().back().injected);
}

TEST_F(StandinMemory, StringListErrors) {
    accept_violations();
    {
        Bracket b;
        uf_string_t kept{};
        // Left held on purpose, so that end_run has a list to report.
        EXPECT_EQ(UF_MODL_create_string_list(1, 2, &kept), 0);
        uf_string_t forged{};
        std::int32_t counts[1] = {2}, dirs[1] = {1};
        tag_t ids[2] = {0, 0};
        // The shape is plausible, one string of two objects, but the arrays are locals the host
        // never made. The free is refused on that ground alone.
        forged = {1, counts, dirs, ids};
        EXPECT_NE(UF_MODL_free_string_list(&forged), 0);
    }
    auto v = s::end_run();
    // The bad free is recorded during its call, the held list only when the run ends, hence this
    // order.
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{VK::bad_string_list_free, VK::string_list_not_freed}));
    EXPECT_EQ(v[1].value, 2) << "the objects it was made for";
    EXPECT_EQ(v[1].origin, calls_of(HostOp::UF_MODL_create_string_list).at(0).seq);
}

// A string record whose arrays are not the host's, or that claims more than the host made,
// is refused before any element is read (the forged arrays below hold one element each); so
// is one whose count or flag is not that of one string of every object it was made for.
struct StringRecordCase {
    const char *name;
    bool host_counts, host_dirs, host_ids;  // which arrays are those the host made
    // count0 and dir0 are written into the first entry of whichever arrays the record ends up
    // with, the host's or the forged ones.
    std::int32_t num, count0, dir0;
    s::ViolationKind violation;
    long long value, limit;  // what the record claims and what it was made for
};
// gtest calls this to show a parameter in its messages. Without it, the struct would be printed as
// raw bytes.
void PrintTo(const StringRecordCase &c, std::ostream *os) { *os << c.name; }

class StandinStringRecord : public HostTest, public ::testing::WithParamInterface<StringRecordCase> {};

// The same record goes to both operations that read a string. Each has to refuse it and record the
// same violation with the same numbers.
TEST_P(StandinStringRecord, IsCheckedBeforeItIsRead) {
    const StringRecordCase &c = GetParam();
    accept_violations();
    Bracket b;
    s::Tag l = s::add_object(s::type::line, 0, "l");
    uf_string_t made{};
    // Made for one string of one object, which is where the limit of 1 in the cases comes from.
    ASSERT_EQ(UF_MODL_create_string_list(1, 1, &made), 0);
    made.id[0] = l;
    std::int32_t counts[1] = {1}, dirs[1] = {1};
    tag_t ids[1] = {l};
    // Mixes host and local arrays by the flags. ForgedIds, for example, takes the host's counts
    // and dirs but the local ids, so one foreign array is enough to be refused.
    uf_string_t rec{c.num, c.host_counts ? made.counts : counts, c.host_dirs ? made.dirs : dirs,
                    c.host_ids ? made.id : ids};
    // Written through the record, so that it lands in the host's own array when that is the one in
    // use. The cases with kUnset put the pattern of a new list back this way.
    rec.counts[0] = c.count0;
    rec.dirs[0] = c.dir0;
    double dir[3], draft[3], point[3];
    EXPECT_NE(UF_CURVE_ask_offset_direction(&rec, dir, draft, point), 0);
    uf_offset_distance_data_t d{"1.0", 0};
    uf_offset_request_t req{&rec, 0.001, 0, 1, &d};
    int count = -1;
    tag_t *curves = nullptr;
    EXPECT_NE(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
    EXPECT_EQ(curves, nullptr);
    // The single line is the input; neither call made a curve.
    EXPECT_EQ(s::live_objects(s::type::line).size(), 1u);
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{c.violation, c.violation}));
    EXPECT_EQ(v[0].op, HostOp::UF_CURVE_ask_offset_direction);
    EXPECT_EQ(v[1].op, HostOp::UF_CURVE_create_offset_curve);
    for (const s::Violation &x : v) {
        EXPECT_EQ(x.value, c.value);
        EXPECT_EQ(x.limit, c.limit);
    }
    // A case may have left 1000, 0 or the unset pattern in the host's count, so it is put right
    // before the release. The direction flag stays as the case left it, and the release still
    // succeeds.
    made.counts[0] = 1;
    EXPECT_EQ(UF_MODL_free_string_list(&made), 0);
}

// ForgedArrays also claims 1000 strings, yet is reported as foreign: ownership is checked before
// the numbers. A claim above the limit is too_many, while a count that is too small, such as 0 or
// the negative kUnset, is bad_segment_count. The last argument names each test after its case, and
// gtest needs those names to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinStringRecord,
    ::testing::Values(
        StringRecordCase{"ForgedArrays", false, false, false, 1000, 1000, 1, VK::foreign_string_list, 0, 0},
        StringRecordCase{"ForgedIds", true, true, false, 1, 1, 1, VK::foreign_string_list, 0, 0},
        StringRecordCase{"ForgedDirections", true, false, true, 1, 1, 1, VK::foreign_string_list, 0, 0},
        StringRecordCase{"MoreStringsThanMade", true, true, true, 1000, 1, 1, VK::too_many_strings, 1000, 1},
        StringRecordCase{"MoreObjectsThanMade", true, true, true, 1, 1000, 1, VK::too_many_objects, 1000, 1},
        StringRecordCase{"CountNeverWritten", true, true, true, 1, kUnset, 1, VK::bad_segment_count, kUnset, 1},
        StringRecordCase{"FewerObjectsThanMade", true, true, true, 1, 0, 1, VK::bad_segment_count, 0, 1},
        StringRecordCase{"FlagNeverWritten", true, true, true, 1, 1, kUnset, VK::bad_direction_flag, kUnset, 1},
        StringRecordCase{"FlagReversed", true, true, true, 1, 1, -1, VK::bad_direction_flag, -1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The accepted range ends at 1000 strings and 1000000 objects, and the cases sit just past each
// end. The largest int is tried too, since size arithmetic on it would overflow if it came before
// the range check.
TEST_F(StandinMemory, StringListCountsOutOfRangeAreRefused) {
    Bracket b;
    const int big = 2147483647;
    struct Case {
        int strings, objects;
    } refused[] = {{0, 1}, {-1, 1}, {1, -1}, {1001, 1}, {1, 1000001}, {big, 1}, {1, big}, {big, big}};
    for (const Case &c : refused) {
        uf_string_t str{};
        EXPECT_EQ(UF_MODL_create_string_list(c.strings, c.objects, &str), 910003) << c.strings << ", " << c.objects;
        EXPECT_EQ(str.counts, nullptr);
        EXPECT_EQ(str.id, nullptr);
    }
    uf_string_t largest{};
    // Both limits at once are still accepted. Reading the last entry of each array shows that it
    // was made, and filled with the pattern, over its full length.
    ASSERT_EQ(UF_MODL_create_string_list(1000, 1000000, &largest), 0);
    EXPECT_EQ(largest.id[999999], 0xDEADBEEFu);
    EXPECT_EQ(largest.dirs[999], kUnset);
    EXPECT_EQ(UF_MODL_free_string_list(&largest), 0);
}

TEST_F(StandinContract, TextThatIsNotCodePage932IsAViolation) {
    accept_violations();
    Bracket b;
    // The call still answers 0 and the box is still shown: bad text is recorded as a violation but
    // does not fail the operation.
    EXPECT_EQ(uc1601("A\x82", 1), 0);  // a lead byte with nothing after it
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::not_cp932});
    EXPECT_EQ(v[0].op, HostOp::uc1601);
    EXPECT_EQ(v[0].bytes, "A\x82");
    ASSERT_EQ(s::message_boxes().size(), 1u);
    // The decoded text has U+FFFD, here as its three UTF-8 bytes, in place of the broken
    // character, while raw keeps the bytes as they were passed.
    EXPECT_EQ(s::message_boxes()[0].text, "A\xEF\xBF\xBD");
    EXPECT_EQ(s::message_boxes()[0].raw, "A\x82");
}

TEST_F(StandinContract, TextsAreDecodedFromCodePage932) {
    Bracket b;
    // The literal is turned into code page 932 bytes as the tool would pass them. The checks then
    // want the original text back from the decoder and these same bytes in raw.
    std::string raw = cp932("選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。");
    EXPECT_EQ(uc1601(raw.c_str(), 1), 0);
    ASSERT_EQ(s::message_boxes().size(), 1u);
    EXPECT_EQ(s::message_boxes()[0].text,
              "選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。");
    EXPECT_EQ(s::message_boxes()[0].raw, raw);
    EXPECT_EQ(s::message_boxes()[0].wait, 1);
    std::int32_t mark = 0;
    // The name of an undo mark goes through the same decoding as a message.
    EXPECT_EQ(UF_UNDO_set_mark(0, cp932("オフセット曲線").c_str(), &mark), 0);
    EXPECT_EQ(s::marks().at(0).name, "オフセット曲線");
}

TEST_F(StandinContract, FaultInjectionFailsTheNthCallOnly) {
    Bracket b;
    s::Tag a = s::add_point({0, 0, 0});
    // Calls are counted per operation: the second blanking fails, whatever other operations are
    // called in between, and the display part query fails on its own first call.
    s::inject_fault(standin::HostOp::UF_OBJ_set_blank_status, 2, 4711);
    s::inject_fault(standin::HostOp::UF_PART_ask_display_part, 1, 99);
    // There is no status to carry the injected 99, so the fault shows as a null tag.
    EXPECT_EQ(UF_PART_ask_display_part(), 0u);
    EXPECT_NE(UF_PART_ask_display_part(), 0u);
    EXPECT_EQ(UF_OBJ_set_blank_status(a, 1), 0);
    EXPECT_EQ(UF_OBJ_set_blank_status(a, 0), 4711);
    EXPECT_TRUE(s::object(a)->blanked) << "the failed call did something";
    EXPECT_EQ(UF_OBJ_set_blank_status(a, 0), 0);
    EXPECT_FALSE(s::object(a)->blanked);
    EXPECT_EQ(count_of(standin::HostOp::UF_OBJ_set_blank_status), 3);
    auto calls = calls_of(standin::HostOp::UF_OBJ_set_blank_status);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].injected);
    EXPECT_TRUE(calls[1].injected);
    EXPECT_EQ(calls[1].status, 4711);
    EXPECT_NE(s::journal_text().find("= 4711 [injected]"), std::string::npos);
    // Three calls but two edits: the failed one left none.
    EXPECT_EQ(s::edits().size(), 2u);
}

TEST_F(StandinContract, FaultOnTheOffsetLeavesNoCurve) {
    Bracket b;
    s::Tag c = s::add_object(s::type::line, 0, "l");
    uf_string_t str{};
    ASSERT_EQ(make_string(&str, {c}), 0);
    uf_offset_distance_data_t d{"1.0", 0};
    uf_offset_request_t req{};
    req.curves = &str;
    req.approx_tol = 0.001;
    req.offset_kind = 1;
    req.kind_data = &d;
    int count = -1;
    tag_t *curves = nullptr;
    s::inject_fault(standin::HostOp::UF_CURVE_create_offset_curve, 1, 77);
    EXPECT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 77);
    // The outputs are not touched on failure, so count keeps the value it had before the call.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(s::live_objects(s::type::line).size(), 1u);
    // The fault hit the offset only; the string is still held and has to be released.
    UF_MODL_free_string_list(&str);
}

TEST_F(StandinContract, FailMessagesFitTheBuffer) {
    Bracket b;
    // Zero, two large codes, unknown ones and both ends of int. The smallest is written as a
    // subtraction because 2147483648 does not fit an int literal.
    std::vector<int> codes = {0, 1395037, 670971, -1, 123, 2147483647, -2147483647 - 1};
    for (int c = 910001; c <= 910018; ++c) codes.push_back(c);
    for (int code : codes) {
        // Larger than the 133 bytes a message may take and filled with Z, so that a write beyond
        // them shows. A text of at most 132 characters leaves room for its terminator.
        char buf[140];
        std::memset(buf, 'Z', sizeof buf);
        ASSERT_EQ(UF_get_fail_message(code, buf), 0) << code;
        // The bounded length means that a missing terminator yields 140 and fails the check,
        // without reading past the buffer.
        std::size_t len = strnlen(buf, sizeof buf);
        EXPECT_LE(len, 132u) << code;
        EXPECT_GT(len, 0u) << code;
        EXPECT_EQ(buf[134], 'Z') << "wrote past the 133 bytes for " << code;
    }
    char buf[133];
    UF_get_fail_message(555, buf);
    // A code without a text of its own gets a generic message that contains its number.
    EXPECT_STREQ(buf, "Unknown status 555.");
    UF_get_fail_message(910002, buf);
    EXPECT_STREQ(buf, "The tag does not name a live object.");
}

TEST_F(StandinContract, OperationOnADeadTagFails) {
    Bracket b;
    s::Tag a = s::add_point({0, 0, 0});
    int type = 0, subtype = 0;
    EXPECT_EQ(UF_OBJ_ask_type_and_subtype(a, &type, &subtype), 0);
    EXPECT_EQ(type, s::type::point);
    EXPECT_EQ(UF_OBJ_delete_object(a), 0);
    // Three ways to be dead: a deleted object, the null tag, and the pattern of an entry never
    // written. Every operation below has to refuse each of them, including a second delete of the
    // same point.
    for (tag_t t : {static_cast<tag_t>(a), tag_t{0}, tag_t{0xDEADBEEF}}) {
        EXPECT_NE(UF_OBJ_ask_type_and_subtype(t, &type, &subtype), 0) << t;
        EXPECT_NE(UF_OBJ_delete_object(t), 0) << t;
        EXPECT_NE(UF_DISP_set_highlight(t, 1), 0) << t;
        EXPECT_NE(UF_OBJ_set_color(t, 3), 0) << t;
        EXPECT_NE(UF_OBJ_set_blank_status(t, 1), 0) << t;
    }
}

}  // namespace
