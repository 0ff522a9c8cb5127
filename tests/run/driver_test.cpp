// Whole runs of the tool on the stand-in host: how each pass ends, what the driver does on each
// failure, and what of the user's work survives the end of the run.
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "quenlar.h"
#include "run_support.h"

namespace {

using quenlar_test::HostTest;
using quenlar_test::message_texts;
using run_test::driver_calls;
using run_test::mark_letters;
using run_test::offset_results;
using run_test::run_tool;
using run_test::syslog_reports;
using run_test::two_lines;
using standin::Step;

// The same status is injected for every failure in this suite, so one code is enough to match all
// reports of a run.
constexpr int kFault = 4711;  // a status the host has no special meaning for

const std::string kTitle = "オフセット曲線";
const std::string kNoPart = "パートファイルを開いてから実行して下さい。オフセット曲線を終了します。";
const std::string kNothingPicked = "オブジェクトが選択されていません。連続線を選択して下さい。";
const std::string kNotConnected =
    "選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。";
const std::string kNotCoplanar =
    "選択した全てのオブジェクトが同一平面上に有りません。\n　オブジェクトを選択し直して下さい。";
const std::string kOffsetRefused = "オフセット曲線が作成出来ませんでした。";

// The reports quote the failed call as it is written in the tool, and these strings are compared
// in full. A renamed variable or changed argument there has to be followed here.
const std::string kInitCall = "UF_initialize()";
const std::string kMarkCall = "UF_UNDO_set_mark(UF_UNDO_visible,\"オフセット曲線\",&mark_id)";
const std::string kUndoCall = "UF_UNDO_undo_to_last_mark(UF_UNDO_visible,&mark_id)";
const std::string kUnmarkCall = "UF_UNDO_delete_mark(mark_id,\"オフセット曲線\")";
const std::string kStatusCall = "UF_UI_set_status(\" \")";
const std::string kSelectCall =
    "UF_UI_select_with_class_dialog(\"連続線を選択\",\"オフセット曲線\",UF_UI_SEL_SCOPE_WORK_PART,"
    "InitProc,NULL,&i_res,&g_par.obj_num,&g_par.object)";
const std::string kDialogCall = "UF_STYLER_create_dialog(\"quenlar.dlg\",QUENLAR_cbs,QUENLAR_CB_COUNT,NULL,&i_res)";
const std::string kHighlightCall = "UF_DISP_set_highlight(g_par.object[i],1)";
const std::string kUnhighlightCall = "UF_DISP_set_highlight(g_par.string.id[i],0)";
const std::string kSetValueCall = "UF_STYLER_set_value(dialog_id,&data)";
const std::string kGroupCall = "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)";

// The reports that failures left, in order, in the log and, the same, in the listing window.
void expect_reports(int code, const std::vector<std::string> &calls)
{
    // Takes the calls in the order in which they failed; an empty list demands that nothing was
    // reported.
    std::vector<std::string> reports = syslog_reports();
    ASSERT_EQ(reports.size(), calls.size()) << standin::syslog_text();
    // One report is three lines: code and place, a line starting with +++, and the call. The
    // position has to be a number from 1 up but is not fixed, and the one capture group holds the
    // call without its closing semicolon.
    std::regex form("\\*\\*\\* ERROR code " + std::to_string(code) + " at line [1-9][0-9]* in [^\n]+:\n"
                    "\\+\\+\\+ [^\n]*\n([^\n]*);\n");
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(reports[i], m, form)) << reports[i];
        EXPECT_EQ(m[1].str(), calls[i]);
    }
    // Counting the writes catches output that does not belong to a report: two reports must come
    // from exactly ten writes.
    EXPECT_EQ(standin::syslog().size(), 5 * calls.size()) << "five writes per report";
    EXPECT_EQ(standin::listing_text(), standin::syslog_text());
}

bool ends_with(const std::string &s, const std::string &tail)
{
    // The length is compared first because the subtraction is unsigned and would wrap around for a
    // text shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks that hold after every run, whatever the way it ended.
void expect_clean_host(bool highlights_left = false)
{
    // Depth 0 means that each successful initialize was matched by a terminate, including those
    // made by callbacks.
    EXPECT_EQ(standin::init_depth(), 0) << "the run left the host bracket open";
    EXPECT_EQ(standin::held_arrays(), 0u) << "a host array was not released";
    if (!highlights_left) {
        EXPECT_TRUE(standin::highlighted_tags().empty()) << "input left highlighted";
    }
    // Deleted marks are listed as well, so name and visibility are checked for marks that no
    // longer exist.
    for (const standin::Mark &m : standin::marks()) {
        EXPECT_EQ(m.name, kTitle);
        EXPECT_EQ(m.visibility, 0);
    }
}

// One way for a run to end: what is scripted beforehand and what must be seen afterwards. The
// fields with counts come last and default to 0, so cases without offset results leave them out.
struct Ending {
    const char *name;
    std::function<void()> setup;  // part, scripted user, faults
    // Words stand in call order, and an exclamation mark follows the call that failed: "mark!
    // term" means that setting the mark failed and the run went straight to terminate.
    const char *calls;            // the driver's own calls, see driver_calls()
    // One letter for each mark in the order of setting, k for kept and d for deleted. "kd" is an
    // accepted pass whose mark stays, followed by one whose mark was removed.
    const char *marks;            // see mark_letters()
    std::vector<std::string> reported;  // call texts of the reports, in order
    std::vector<std::string> messages;
    // Counted in curves, not copies: a chain has two lines, so one copy gives 2 and two copies
    // give 4.
    int alive = 0, gone = 0;  // offset results that survive, that were taken back
};

void PrintTo(const Ending &e, std::ostream *os) { *os << e.name; }

// Response 1 accepts the picks. The cases with 3 and 4 queue the same two lines to show that picks
// are dropped when the dialog was not accepted.
void pick_chain(int response = 1) { standin::queue_selection(response, two_lines()); }

// Building the table scripts nothing: each setup runs later, inside its own test. The order of its
// steps matters where selections and dialogs are queued, since the run takes them in turn.
const std::vector<Ending> &endings()
{
    static const std::vector<Ending> cases = {
        // Failures before the pass loop.
        {"InitializeFails", [] { standin::inject_fault(standin::HostOp::UF_initialize, 1, kFault); },
         "init!", "", {kInitCall}, {}},
        {"NoDisplayedPart", [] { standin::set_display_part(false); },
         "init part message term", "", {}, {kNoPart}},
        {"FirstMarkFails", [] { pick_chain(); standin::inject_fault(standin::HostOp::UF_UNDO_set_mark, 1, kFault); },
         "init part mark! term", "", {kMarkCall}, {}},

        // The selection dialog.
        {"SelectionFails", [] { pick_chain(); standin::inject_fault(standin::HostOp::UF_UI_select_with_class_dialog, 1, kFault); },
         "init part mark select! undo unmark status term", "d", {kSelectCall}, {}},
        {"SelectionBackWithPicks", [] { pick_chain(3); },
         "init part mark select undo unmark status term", "d", {}, {}},
        {"SelectionCancelWithPicks", [] { pick_chain(4); },
         "init part mark select undo unmark status term", "d", {}, {}},
        {"NothingPickedReopensSelection", [] { standin::queue_selection(1, {}); },
         "init part mark select message select undo unmark status term", "d", {}, {kNothingPicked}},

        // The input string.
        {"HighlightFails", [] { pick_chain(); standin::inject_fault(standin::HostOp::UF_DISP_set_highlight, 1, kFault); },
         "init part mark select undo unmark status term", "d", {kHighlightCall}, {}},
        {"OffsetDirectionFails", [] { pick_chain(); standin::queue_offset_direction(kFault); },
         "init part mark select undo unmark status term", "d", {"i_err"}, {}},
        {"NotConnectedReopensSelection",
         [] { pick_chain(); standin::queue_offset_direction(HOST_STATUS_NOT_CONNECTED); },
         "init part mark select message select undo unmark status term", "d", {}, {kNotConnected}},
        {"NotCoplanarReopensSelection",
         [] { pick_chain(); standin::queue_offset_direction(HOST_STATUS_NOT_COPLANAR); },
         "init part mark select message select undo unmark status term", "d", {}, {kNotCoplanar}},

        // The parameter dialog.
        {"DialogFails", [] { pick_chain(); standin::inject_fault(standin::HostOp::UF_STYLER_create_dialog, 1, kFault); },
         "init part mark select dialog! undo unmark status term", "d", {kDialogCall}, {}},
        {"DialogCancelled", [] { pick_chain(); standin::queue_dialog({Step::cancel()}); pick_chain(); },
         "init part mark select dialog undo unmark status term", "d", {}, {}},
        {"DialogCloseBox", [] { pick_chain(); standin::queue_dialog({Step::close_box()}); pick_chain(); },
         "init part mark select dialog undo unmark status term", "d", {}, {}},
        {"DialogFailedFlag",
         [] { pick_chain(); standin::inject_fault(standin::HostOp::UF_STYLER_set_value, 1, kFault); pick_chain(); },
         "init part mark select dialog undo unmark status term", "d", {kSetValueCall}, {}},
        {"DialogOkGoesOn", [] { pick_chain(); standin::queue_dialog({Step::ok()}); },
         "init part mark select dialog mark select undo unmark status term", "kd", {}, {}, 2, 0},
        {"DialogOkCopyRefusedGoesOn",
         [] { pick_chain(); standin::queue_offset_result(910012); standin::queue_dialog({Step::ok()}); },
         "init part mark select dialog select undo unmark status term", "d", {}, {kOffsetRefused}},

        // A pass that accepted work and then ended the run keeps it.
        {"ApplyThenCancel",
         [] { pick_chain(); standin::queue_dialog({Step::apply(), Step::cancel()}); pick_chain(); },
         "init part mark select dialog mark undo unmark status term", "kd", {}, {}, 2, 0},
        {"ApplyThenCloseBox",
         [] { pick_chain(); standin::queue_dialog({Step::apply(), Step::close_box()}); pick_chain(); },
         "init part mark select dialog mark undo unmark status term", "kd", {}, {}, 2, 0},
        {"ApplyThenCallbackFails",
         [] {
             pick_chain();
             // Apply completes one copy before OK fails, so the pass counts as accepted: its two
             // curves survive, and a fresh mark is set before the undo.
             standin::queue_dialog({Step::apply(), Step::ok()});
             // The driver's, the constructor's, Apply's: the fourth is OK's.
             standin::inject_fault(standin::HostOp::UF_initialize, 4, kFault);
             // This second chain should stay unused. If the driver wrongly began another pass, it
             // would find picks ready and the expected calls would show a further select.
             pick_chain();
         },
         "init part mark select dialog mark undo unmark status term", "kd", {kInitCall}, {}, 2, 0},
        // A pass that made work without accepting it and ended the run loses it: both copies
        // exist when the second one's group fails.
        {"HostFailureInCopySeries",
         [] {
             pick_chain();
             // Grouping is switched on so that there is a call to fail after each copy, and two
             // copies let the failure strike when part of the series is complete.
             standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
             // The first group call belongs to the first copy and succeeds; the second fails with
             // both copies made. Two copies of two lines are the 4 curves that the undo takes
             // back.
             standin::inject_fault(standin::HostOp::UF_GROUP_create_group, 2, kFault);
             pick_chain();
         },
         "init part mark select dialog undo unmark status term", "d", {kGroupCall}, {}, 0, 4},

        // Failures after the pass.
        {"FreshMarkFails",
         [] { pick_chain(); standin::queue_dialog({Step::ok()}); standin::inject_fault(standin::HostOp::UF_UNDO_set_mark, 2, kFault); },
         "init part mark select dialog mark! term", "k", {kMarkCall}, {}, 2, 0},
        {"UndoFails",
         [] {
             pick_chain();
             // The same series as in HostFailureInCopySeries, but now the undo fails as well. All
             // 4 curves therefore stay, the mark is kept, and unmark and status are skipped. The
             // reports come in the order group, then undo.
             standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
             standin::inject_fault(standin::HostOp::UF_GROUP_create_group, 2, kFault);
             standin::inject_fault(standin::HostOp::UF_UNDO_undo_to_last_mark, 1, kFault);
         },
         "init part mark select dialog undo! term", "k", {kGroupCall, kUndoCall}, {}, 4, 0},
        {"MarkDeletionFails", [] { standin::inject_fault(standin::HostOp::UF_UNDO_delete_mark, 1, kFault); },
         "init part mark select undo unmark! status term", "k", {kUnmarkCall}, {}},
        {"StatusBlankFails", [] { standin::inject_fault(standin::HostOp::UF_UI_set_status, 1, kFault); },
         "init part mark select undo unmark status! term", "d", {kStatusCall}, {}},
    };
    return cases;
}

class RunEnding : public HostTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(RunEnding, DriverCallsMarksReportAndSurvivingWork)
{
    const Ending &c = GetParam();
    c.setup();
    // Has to exist before the run starts, because it records the tool's state at the start of each
    // pass.
    run_test::PassWatch watch;
    run_tool();

    // The calls show how the driver went on, the marks what can still be undone, and the curve
    // counts what is left in the model. A wrong order of undo and unmark could leave the last of
    // these unchanged, so all are compared.
    EXPECT_EQ(driver_calls(), c.calls);
    EXPECT_EQ(mark_letters(), c.marks);
    EXPECT_EQ(message_texts(), c.messages);
    expect_reports(kFault, c.reported);
    run_test::Results r = offset_results();
    EXPECT_EQ(r.alive, c.alive) << "offset results that survive the run";
    EXPECT_EQ(r.gone, c.gone) << "offset results that the undo took back";
    // Only runs whose status call succeeded promise a blank line: "status! term" and "mark! term"
    // do not end with this text and are skipped.
    if (ends_with(c.calls, "status term")) {
        EXPECT_EQ(standin::status_line(), " ");
    }
    expect_clean_host();

    // Every pass starts afresh, and the one before it released all it held.
    for (std::size_t i = 0; i < watch.starts().size(); ++i) {
        // Later passes matter most here: the first starts from fresh state anyway, while the
        // second shows whether copy count, reversal, flags, input and highlights were reset.
        const run_test::PassStart &s = watch.starts()[i];
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        EXPECT_EQ(s.copy, 1);
        EXPECT_FALSE(s.reverse);
        EXPECT_FALSE(s.failed);
        EXPECT_FALSE(s.committed);
        EXPECT_EQ(s.str_num, 0);
        EXPECT_EQ(s.obj_num, 0);
        EXPECT_EQ(s.plane, 0u);
        EXPECT_EQ(s.highlighted, 0u);
        EXPECT_EQ(s.held_arrays, 0u);
    }
}

// The case name becomes the test name, so it has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Run, RunEnding, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

class RunDriver : public HostTest {};

// Which offset requests of the session still have all their curves alive: 'y' or 'n' each.
std::string surviving_requests()
{
    std::string out;
    for (const standin::OffsetRequest &r : standin::offset_requests()) {
        // A request without curves, such as a refused one, starts as false and counts as n.
        // Otherwise a single missing or deleted curve is enough to turn the letter.
        bool alive = !r.created.empty();
        for (standin::Tag t : r.created)
            alive = alive && standin::object(t) && standin::object(t)->alive;
        out += alive ? 'y' : 'n';
    }
    return out;
}

TEST_F(RunDriver, TwoAcceptedPassesAndAThirdThatEndsTheRun)
{
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::ok()});
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::apply(), Step::ok()});
    // The third pass makes two copies and fails on the second one's group.
    standin::queue_selection(1, two_lines());
    // Passes 1 and 2 leave grouping off, so the second group call of the whole run is the one for
    // the second copy of this pass.
    standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
    standin::inject_fault(standin::HostOp::UF_GROUP_create_group, 2, kFault);
    run_tool();

    EXPECT_EQ(driver_calls(),
              "init part mark select dialog mark select dialog mark select dialog undo unmark status term");
    std::vector<standin::Mark> marks = standin::marks();
    // One mark per pass: the first is set before the loop, and each accepted pass sets a new one
    // behind it. Size is asserted because the marks are indexed below.
    ASSERT_EQ(marks.size(), 3u);
    for (const standin::Mark &m : marks) {
        EXPECT_EQ(m.name, kTitle);
        EXPECT_EQ(m.visibility, 0);
    }
    EXPECT_FALSE(marks[0].deleted);
    EXPECT_FALSE(marks[1].deleted);
    EXPECT_TRUE(marks[2].deleted) << "the mark set last is the one deleted";
    // Five requests in order: one from pass 1, two from pass 2 and two from pass 3. The undo
    // reaches back only to the mark set after pass 2, so the first three stay.
    EXPECT_EQ(surviving_requests(), "yyynn") << "pass 1: OK; pass 2: Apply, OK; pass 3: two copies";
    EXPECT_TRUE(standin::live_objects(standin::type::group).empty()) << "the group of pass 3 survived";
    expect_reports(kFault, {kGroupCall});
    expect_clean_host();
}

// A failed release leaves the model in doubt: no fresh mark, and the undo takes back the whole
// pass although its dialog accepted it.
TEST_F(RunDriver, FailedReleaseTakesBackTheAcceptedPass)
{
    // Shared by both runs so that they make the same calls up to the fault. That is what lets a
    // position measured in the first run be used in the second.
    auto play = [] {
        standin::queue_selection(1, two_lines());
        standin::queue_dialog({Step::ok()});
    };
    play();
    run_tool();
    // If the undisturbed run took another course, the position measured below would point at some
    // other call.
    ASSERT_EQ(driver_calls(), "init part mark select dialog mark select undo unmark status term");
    // The first unhighlight that the driver's release makes once the dialog has closed.
    int nth = run_test::first_driver_call_after(standin::HostOp::UF_DISP_set_highlight, standin::HostOp::UF_STYLER_create_dialog);
    // A position has to be at least 1 to name a call; anything else would inject a fault that does
    // not hit the release.
    ASSERT_GT(nth, 0);
    ASSERT_TRUE(standin::end_run().empty());

    // Starts a new session in which calls are counted from the beginning again, so nth means the
    // same call as in the first run.
    standin::reset();
    play();
    standin::inject_fault(standin::HostOp::UF_DISP_set_highlight, nth, kFault);
    run_tool();

    // Compared with the first run, the mark and the second select after the dialog are gone: the
    // failed release ends the run instead of opening another pass.
    EXPECT_EQ(driver_calls(), "init part mark select dialog undo unmark status term");
    EXPECT_EQ(mark_letters(), "d");
    expect_reports(kFault, {kUnhighlightCall});
    run_test::Results r = offset_results();
    EXPECT_EQ(r.alive, 0);
    // The two curves of the single copy existed and were accepted, and are still taken back, since
    // no fresh mark shields them from the undo.
    EXPECT_EQ(r.gone, 2);
    EXPECT_EQ(standin::status_line(), " ");
    // The unhighlight that failed may leave its line lit, so that one check is waived; bracket,
    // arrays and marks are still checked.
    expect_clean_host(/*highlights_left=*/true);
}

// Messages the driver shows itself reach the host in code page 932 and wait for the user.
TEST_F(RunDriver, DriverMessagesAreCodePage932AndWait)
{
    struct Case {
        const char *what;
        std::function<void()> setup;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no displayed part", [] { standin::set_display_part(false); }, kNoPart},
        {"nothing picked", [] { standin::queue_selection(1, {}); }, kNothingPicked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case plays its own session within one test, so the single message box expected
        // below is the one this case produced.
        standin::reset();
        c.setup();
        run_tool();
        std::vector<standin::MessageBox> boxes = standin::message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        // Comparing the raw bytes is what proves the code page; the text comparison alone looks at
        // the readable form.
        EXPECT_EQ(boxes[0].raw, quenlar_test::cp932(c.text));
        EXPECT_EQ(boxes[0].wait, 1);
        // Checked for each case before the next reset begins a new session.
        EXPECT_TRUE(standin::end_run().empty());
    }
}

}  // namespace
