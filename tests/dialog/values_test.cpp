// Reading the dialog: the three limits with their messages, and the rule that a rough offset
// never runs untrimmed.
#include <cmath>
#include <limits>

#include "dialog_session.h"

namespace dialog_test {
namespace {

class Values : public DialogTest {};

// All three values are wrong at once, so this shows that one OK checks every limit and gives a
// message for each, instead of stopping at the first refusal. The close box is queued because the
// dialog is still open after that OK.
TEST_F(Values, SeveralRefusedValuesAreToldInReadingOrderAndNothingIsMade) {
    // Entered in the opposite order to the reading order.
    queue_pass(make_chain(), {Step::set_int("COPY", 0), Step::set_real("TOLERANCE", 0.0),
                              Step::set_real("EXTEND", -1.0), Step::ok(), Step::close_box()});
    run_tool();

    EXPECT_EQ(quenlar_test::message_texts(),
              (std::vector<std::string>{kExtendMessage, kToleranceMessage, kCopyMessage}));
    for (const standin::MessageBox &m : standin::message_boxes()) EXPECT_EQ(m.wait, 1);
    Seen verdict = after_step(Step::ok());
    EXPECT_EQ(verdict.kind, standin::EventKind::step) << "OK closed the dialog on refused values";
    EXPECT_TRUE(verdict.failed);
    EXPECT_TRUE(standin::offset_requests().empty());
    EXPECT_EQ(standin::status_line(), " ");
}

// Every ordered comparison with NaN is false, so a limit tested as "less than zero" would let it
// through; both real checks must refuse it. COPY keeps its default of 1, hence two messages and
// not three.
TEST_F(Values, NotANumberFailsBothRealChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    queue_pass(make_chain(), {Step::set_real("EXTEND", nan), Step::set_real("TOLERANCE", nan), Step::ok(),
                              Step::close_box()});
    run_tool();

    EXPECT_EQ(quenlar_test::message_texts(), (std::vector<std::string>{kExtendMessage, kToleranceMessage}));
    EXPECT_TRUE(after_step(Step::ok()).failed);
    EXPECT_TRUE(standin::offset_requests().empty());
}

// The entry serves twice: it is the step played, and its item and value tell the test which field
// of the request to compare and with what.
struct Limit {
    std::string name;
    Step entry;
    const char *message;  // null: the value passes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const Limit &l, std::ostream *os) { *os << l.name; }

class Limits : public DialogTest, public ::testing::WithParamInterface<Limit> {};

// A passing value reaches the host as entered; a refused one keeps the dialog open and makes
// nothing.
TEST_P(Limits, RefusedOrPassedOn) {
    const Limit &l = GetParam();
    // The close box matters only for a refused value, where it ends the dialog with response 3. A
    // passing value ends it at OK with response 1, and the last step yields no response.
    queue_pass(make_chain(), {l.entry, Step::ok(), Step::close_box()});
    run_tool();

    auto requests = standin::offset_requests();
    if (l.message) {
        EXPECT_EQ(quenlar_test::message_texts(), std::vector<std::string>{l.message});
        EXPECT_EQ(after_step(Step::ok()).kind, standin::EventKind::step);
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(standin::dialog_responses(), std::vector<int>{3});
        // A refused value has made no request, so the checks below, which index requests[0], must
        // not be reached.
        return;
    }
    EXPECT_TRUE(quenlar_test::message_texts().empty());
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
    // Each copy is a request of its own: COPY 2 gives two, while an EXTEND or TOLERANCE entry
    // leaves COPY at its default and gives one.
    const int copies = l.entry.item == "COPY" ? l.entry.integer : 1;
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(copies));
    if (l.entry.item == "EXTEND") {
        ASSERT_TRUE(requests[0].has_extend);
        EXPECT_EQ(requests[0].extend_factor, l.entry.real);
    }
    if (l.entry.item == "TOLERANCE") {
        EXPECT_EQ(requests[0].approx_tol, l.entry.real);
    }
}

// The cases sit on both sides of each limit. Zero passes for EXTEND but is refused for TOLERANCE,
// -1e-12 shows that EXTEND has no slack below zero, and COPY starts at 1. The names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ExtendToleranceCopy, Limits,
    ::testing::Values(Limit{"ExtendZeroPasses", Step::set_real("EXTEND", 0.0), nullptr},
                      Limit{"ExtendSlightlyNegative", Step::set_real("EXTEND", -1e-12), kExtendMessage},
                      Limit{"ExtendMinusInfinity", Step::set_real("EXTEND", -HUGE_VAL), kExtendMessage},
                      Limit{"ToleranceZero", Step::set_real("TOLERANCE", 0.0), kToleranceMessage},
                      Limit{"ToleranceNegative", Step::set_real("TOLERANCE", -0.5), kToleranceMessage},
                      Limit{"ToleranceSmallPasses", Step::set_real("TOLERANCE", 1e-9), nullptr},
                      Limit{"CopyZero", Step::set_int("COPY", 0), kCopyMessage},
                      Limit{"CopyNegative", Step::set_int("COPY", -2), kCopyMessage},
                      Limit{"CopyOnePasses", Step::set_int("COPY", 1), nullptr},
                      Limit{"CopyTwoPasses", Step::set_int("COPY", 2), nullptr}),
    [](const ::testing::TestParamInfo<Limit> &info) { return info.param.name; });

TEST_F(Values, RefusedValueKeepsTheDialogOpenUntilCorrected) {
    queue_pass(make_chain(), {Step::set_int("COPY", 0), Step::ok(), Step::set_int("COPY", 2), Step::ok()});
    run_tool();

    EXPECT_EQ(quenlar_test::message_texts(), std::vector<std::string>{kCopyMessage});
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
    // Only the corrected OK made copies: two, at one and two distances.
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].distance_text, "1.0000000000000000");
    EXPECT_EQ(requests[1].distance_text, "2.0000000000000000");
    Seen verdict = after_step(Step::ok());  // the first OK
    EXPECT_TRUE(verdict.failed);
    EXPECT_FALSE(verdict.committed);
    EXPECT_EQ(standin::marks().size(), 2u);
    // Six is two copies of three curves each, so the refused OK has added no curves.
    EXPECT_EQ(live_results().size(), 6u);
}

// The expected kind follows from the trim in force at OK: with METHOD at its default, trims 0, 1,
// 2 and 3 go with kinds 1, 4, 3 and 2, and with METHOD 1 trim 1 goes with kind 8.
struct RoughCase {
    std::string name;
    std::vector<Step> steps;  // played before OK
    int trim_shown;           // TRIM after the last step
    int kind;                 // offset kind of the copy
    int rough_flag;
};

void PrintTo(const RoughCase &c, std::ostream *os) { *os << c.name; }

class RoughRule : public DialogTest, public ::testing::WithParamInterface<RoughCase> {};

TEST_P(RoughRule, TrimShownAndSent) {
    const RoughCase &c = GetParam();
    std::vector<Step> script = c.steps;
    script.push_back(Step::ok());
    queue_pass(make_chain(), script);
    run_tool();

    // The count is that of c.steps, without the OK added to script, so the snapshot shows the
    // state just before OK. A trim corrected only while OK reads the dialog would fail here.
    standin::DialogSnapshot before_ok = snapshot_after(1, c.steps.size());
    EXPECT_EQ(item(before_ok, "TRIM").integer, c.trim_shown);
    EXPECT_EQ(g_par.trim, c.trim_shown);
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, c.kind);
    EXPECT_TRUE(requests[0].has_rough);
    EXPECT_EQ(requests[0].rough_flag, c.rough_flag);
}

// TRIM is chosen before ROUGH is toggled, so it is the toggle that has to move it. Toggling twice
// from trim 0 goes 0, 1, 1: switching ROUGH off does not bring the 0 back, and the request has
// kind 4 with rough flag 0.
INSTANTIATE_TEST_SUITE_P(
    TrimAndRough, RoughRule,
    ::testing::Values(
        // Untrimmed rough offset does not exist: the dialog moves to the extending trim.
        RoughCase{"RoughOnMovesTrimZeroToOne", {Step::choose("TRIM", 0), Step::toggle("ROUGH")}, 1, 4, 1},
        RoughCase{"RoughOnKeepsTrimTwo", {Step::choose("TRIM", 2), Step::toggle("ROUGH")}, 2, 3, 1},
        RoughCase{"RoughOnKeepsTrimThree", {Step::choose("TRIM", 3), Step::toggle("ROUGH")}, 3, 2, 1},
        RoughCase{"RoughOffLeavesTrimZero", {Step::choose("TRIM", 0), Step::press("SHOW")}, 0, 1, 0},
        RoughCase{"RoughOffAgainKeepsTheMovedTrim",
                  {Step::choose("TRIM", 0), Step::toggle("ROUGH"), Step::toggle("ROUGH")}, 1, 4, 0},
        RoughCase{"DraftRoughMovesTrimZeroToOne",
                  {Step::choose("METHOD", 1), Step::choose("TRIM", 0), Step::toggle("ROUGH")}, 1, 8, 1}),
    [](const ::testing::TestParamInfo<RoughCase> &info) { return info.param.name; });

class RoughTrimKept : public DialogTest, public ::testing::WithParamInterface<int> {};

// With ROUGH on and a trim other than 0 shown, reading the dialog writes nothing back: OK,
// which uses the dialog only to read it, sets no value at all.
TEST_P(RoughTrimKept, OkReadingWritesNothing) {
    // Trim 0 belongs here too: the ROUGH toggle has already moved it to 1, so OK finds nothing
    // left to correct.
    const int trim = GetParam();
    queue_pass(make_chain(), {Step::choose("TRIM", trim), Step::toggle("ROUGH"), Step::ok()});
    int writes = 0;
    bool in_ok = false;
    // Only writes between the start of the OK step and its end count, so the write that moves trim
    // 0 to 1 during the toggle is left out. Either a finished step or a closed dialog ends the
    // window. The lambda holds writes and in_ok by reference and must not be called once this test
    // has returned.
    standin::set_event_listener([&](const standin::Event &e) {
        if (e.kind == standin::EventKind::step) in_ok = e.step == Step::ok();
        if (e.kind == standin::EventKind::step_done || e.kind == standin::EventKind::dialog_closed) in_ok = false;
        if (in_ok && e.kind == standin::EventKind::call && e.op == standin::HostOp::UF_STYLER_set_value) ++writes;
    });
    run_tool();

    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
    EXPECT_EQ(writes, 0) << "values written while OK read the dialog";
    EXPECT_EQ(g_par.trim, trim < 1 ? 1 : trim);
    EXPECT_EQ(standin::offset_requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Trims, RoughTrimKept, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int> &info) { return "Trim" + std::to_string(info.param); });

TEST_F(Values, RoughOnWithTrimZeroShowsTrimOneAndLocksCopyAndTrimZero) {
    queue_pass(make_chain(), {Step::choose("TRIM", 0), Step::toggle("ROUGH"), Step::close_box()});
    run_tool();

    // Taken right after the toggle, while ROUGH is on. Option 0 is locked as well as moved away
    // from, so the user cannot choose it again in this state.
    standin::DialogSnapshot s = snapshot(1, Step::toggle("ROUGH"));
    EXPECT_EQ(item(s, "TRIM").integer, 1);
    EXPECT_EQ(item(s, "ROUGH").integer, 1);
    EXPECT_FALSE(item(s, "COPY").sensitive);
    EXPECT_FALSE(item(s, "TRIM").option_sensitive.at(0));
    EXPECT_TRUE(item(s, "TRIM").option_sensitive.at(1));
}

// The TRIM write fails: the reading stops there, so INPUT and SELECT keep what the previous
// reading gave, while trim is already 1.
TEST_F(Values, FailedTrimWriteLeavesTheLaterItemsUnread) {
    queue_pass(make_chain(), {Step::choose("TRIM", 0), Step::choose("INPUT", 2), Step::choose("SELECT", 1),
                              Step::toggle("ROUGH"), Step::close_box()});
    // The fault is tied to the ROUGH step, whose reading has to write TRIM back because 0 was
    // chosen before it.
    fail_during(Step::toggle("ROUGH"), standin::HostOp::UF_STYLER_set_value, 1);
    run_tool();

    EXPECT_TRUE(reported(kFault, "UF_STYLER_set_value(dialog_id,&data)"));
    // A failure ends the dialog with 2, unlike 1 for OK and 3 for the close box, so the queued
    // close box is not what ended it.
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_TRUE(g_par.failed);
    EXPECT_EQ(g_par.rough, 1);
    EXPECT_EQ(g_par.trim, 1);
    // The dialog was set to INPUT 2 and SELECT 1, so zeros here show that the failed reading did
    // not get as far as these items.
    EXPECT_EQ(g_par.input, 0);
    EXPECT_EQ(g_par.select, 0);
    // The run stops after the failure instead of asking for another selection.
    EXPECT_EQ(selections(), 1);
}

}  // namespace
}  // namespace dialog_test
