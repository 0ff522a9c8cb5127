// Whole runs: how each pass ends, what the run does on each failure, what of the user's work
// survives, the error report's form, and what every run and pass starts from.
#include <functional>
#include <map>
#include <ostream>
#include <regex>

#include "abi.h"
#include "blackbox.h"

namespace blackbox {
namespace {

// The calls the run made outside the dialog callbacks, as short words, "!" for a failed one.
// The journal's bracket depth tells them apart: the run works at depth 1, callbacks deeper.
std::string run_calls() {
    // Calls whose operation is not in this map leave no word. Highlighting, grouping and setting a
    // dialog value are among them, so a fault in one of those shows only in the reports and in the
    // words that follow.
    static const std::map<HostOp, std::string> words = {
        {HostOp::UF_initialize, "init"},       {HostOp::UF_terminate, "term"},
        {HostOp::UF_PART_ask_display_part, "part"}, {HostOp::UF_UNDO_set_mark, "mark"},
        {HostOp::UF_UNDO_undo_to_last_mark, "undo"}, {HostOp::UF_UNDO_delete_mark, "unmark"},
        {HostOp::UF_UI_set_status, "status"},  {HostOp::UF_UI_select_with_class_dialog, "select"},
        {HostOp::UF_STYLER_create_dialog, "dialog"}, {HostOp::uc1601, "message"},
    };
    // Counts the successful initializations that have not yet been matched by a successful
    // terminate.
    std::string out;
    int depth = 0;
    for (const standin::Call &c : standin::journal()) {
        // Taken before the depth changes below, so a terminate is judged by the bracket it closes.
        // The run's own closes at depth 1 and counts, a callback's closes at depth 2 and does not.
        bool own = depth <= 1;
        if (c.op == HostOp::UF_initialize) {
            // An initialize needs the stricter test: a callback's opens while the depth is still 1
            // and would pass as the run's own. One that fails at depth 0 gives "init!" and opens
            // no bracket.
            own = depth == 0;
            if (c.status == 0) ++depth;
        } else if (c.op == HostOp::UF_terminate && c.status == 0) {
            // Only a successful terminate closes the bracket. After a failed one, later calls are
            // still judged at the old depth.
            --depth;
        }
        auto w = words.find(c.op);
        if (!own || w == words.end()) continue;
        out += (out.empty() ? "" : " ") + w->second + (c.status != 0 ? "!" : "");
    }
    return out;
}

// These texts are compared with the call quoted in a report character by character, so spacing and
// argument spelling matter. They have to change together with the guarded calls they quote.
const std::string kInitCall = "UF_initialize()";
const std::string kMarkCall = "UF_UNDO_set_mark(UF_UNDO_visible,\"オフセット曲線\",&mark_id)";
const std::string kUndoCall = "UF_UNDO_undo_to_last_mark(UF_UNDO_visible,&mark_id)";
const std::string kUnmarkCall = "UF_UNDO_delete_mark(mark_id,\"オフセット曲線\")";
const std::string kStatusCall = "UF_UI_set_status(\" \")";
const std::string kSelectCall =
    "UF_UI_select_with_class_dialog(\"連続線を選択\",\"オフセット曲線\",UF_UI_SEL_SCOPE_WORK_PART,"
    "InitProc,NULL,&i_res,&g_par.obj_num,&g_par.object)";
const std::string kDialogCall = "UF_STYLER_create_dialog(\"quenlar.dlg\",QUENLAR_cbs,QUENLAR_CB_COUNT,NULL,&i_res)";
// The two highlight texts differ in the array as well as in the last argument, so a report tells
// whether highlighting the pick or releasing it failed.
const std::string kHighlightCall = "UF_DISP_set_highlight(g_par.object[i],1)";
const std::string kUnhighlightCall = "UF_DISP_set_highlight(g_par.string.id[i],0)";
const std::string kSetValueCall = "UF_STYLER_set_value(dialog_id,&data)";
const std::string kGroupCall = "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)";

// Keeps the order of the reports, so comparing the result also checks which failure was reported
// first.
std::vector<std::string> report_calls(const std::vector<Report> &reports) {
    std::vector<std::string> r;
    for (const Report &x : reports) r.push_back(x.call);
    return r;
}

// One way for a run to end: the script that brings it about and what must be observable
// afterwards.
struct Ending {
    const char *name;
    // Called before the run starts. It only queues answers and faults, which the run consumes
    // later.
    std::function<void(const std::vector<Tag> &)> setup;  // scripted user and faults, given a chain
    const char *calls;            // see run_calls()
    const char *marks;            // see mark_letters()
    // Call texts in the order of reporting. An empty list asserts that nothing was reported.
    std::vector<std::string> reported;
    std::vector<std::string> messages;
    // The zeros are expectations too: a row that leaves both out asserts that no offset result was
    // made at all.
    int alive = 0, gone = 0;  // offset results kept, taken back
};
// GoogleTest finds this by its name and signature and prints the row's name in failure output
// instead of the bytes of the struct.
void PrintTo(const Ending &e, std::ostream *os) { *os << e.name; }

// Queues the answer to one selection dialog. The default response accepts the chain; the rows for
// Back and Cancel pass 3 and 4.
void pick(const std::vector<Tag> &c, int response = 1) { standin::queue_selection(response, c); }
// The count nth starts at 1 and covers the calls of that operation from callbacks too. Using the
// one status kFault lets the test check the code of each report without a column for it.
void fault(HostOp op, int nth) { standin::inject_fault(op, nth, kFault); }

const std::vector<Ending> &endings() {
    using V = std::vector<Tag>;
    // A selection with nothing queued ends the run as Back does, which is why rows that go on or
    // reopen the selection finish with "select undo unmark status term". Where a second pick is
    // queued after the dialog, it gives a run that wrongly went on a chain to work with, so the
    // mistake shows as extra words. A message shown from a callback has no word in the calls, as
    // in OkCopyRefusedGoesOn, but still appears among the messages.
    static const std::vector<Ending> cases = {
        {"InitializeFails", [](const V &) { fault(HostOp::UF_initialize, 1); }, "init!", "", {kInitCall}, {}},
        {"NoDisplayedPart", [](const V &) { standin::set_display_part(false); }, "init part message term", "", {}, {kNoPart}},
        {"FirstMarkFails", [](const V &c) { pick(c); fault(HostOp::UF_UNDO_set_mark, 1); }, "init part mark! term", "",
         {kMarkCall}, {}},
        {"SelectionFails", [](const V &c) { pick(c); fault(HostOp::UF_UI_select_with_class_dialog, 1); },
         "init part mark select! undo unmark status term", "d", {kSelectCall}, {}},
        {"SelectionBack", [](const V &c) { pick(c, 3); }, "init part mark select undo unmark status term", "d", {}, {}},
        {"SelectionCancel", [](const V &c) { pick(c, 4); }, "init part mark select undo unmark status term", "d", {}, {}},
        {"NothingPickedReopensSelection", [](const V &) { standin::queue_selection(1, {}); },
         "init part mark select message select undo unmark status term", "d", {}, {kNothingPicked}},
        {"HighlightFails", [](const V &c) { pick(c); fault(HostOp::UF_DISP_set_highlight, 1); },
         "init part mark select undo unmark status term", "d", {kHighlightCall}, {}},
        {"OffsetDirectionFails", [](const V &c) { pick(c); standin::queue_offset_direction(kFault); },
         "init part mark select undo unmark status term", "d", {"i_err"}, {}},
        {"NotConnectedReopensSelection", [](const V &c) { pick(c); standin::queue_offset_direction(kNotConnectedStatus); },
         "init part mark select message select undo unmark status term", "d", {}, {kNotConnected}},
        {"NotCoplanarReopensSelection", [](const V &c) { pick(c); standin::queue_offset_direction(kNotCoplanarStatus); },
         "init part mark select message select undo unmark status term", "d", {}, {kNotCoplanar}},
        {"DialogFails", [](const V &c) { pick(c); fault(HostOp::UF_STYLER_create_dialog, 1); },
         "init part mark select dialog! undo unmark status term", "d", {kDialogCall}, {}},
        {"DialogCancelled", [](const V &c) { pick(c); standin::queue_dialog({Step::cancel()}); pick(c); },
         "init part mark select dialog undo unmark status term", "d", {}, {}},
        {"DialogCloseBox", [](const V &c) { pick(c); standin::queue_dialog({Step::close_box()}); pick(c); },
         "init part mark select dialog undo unmark status term", "d", {}, {}},
        {"ConstructorFails", [](const V &c) { pick(c); fault(HostOp::UF_STYLER_set_value, 1); pick(c); },
         "init part mark select dialog undo unmark status term", "d", {kSetValueCall}, {}},
        {"OkGoesOn", [](const V &c) { pick(c); standin::queue_dialog({Step::ok()}); },
         "init part mark select dialog mark select undo unmark status term", "kd", {}, {}, 3, 0},
        {"OkCopyRefusedGoesOn",
         [](const V &c) { pick(c); standin::queue_offset_result(910012); standin::queue_dialog({Step::ok()}); },
         "init part mark select dialog select undo unmark status term", "d", {}, {kRefused}},
        {"ApplyThenCancel", [](const V &c) { pick(c); standin::queue_dialog({Step::apply(), Step::cancel()}); pick(c); },
         "init part mark select dialog mark undo unmark status term", "kd", {}, {}, 3, 0},
        {"ApplyThenCloseBox",
         [](const V &c) { pick(c); standin::queue_dialog({Step::apply(), Step::close_box()}); pick(c); },
         "init part mark select dialog mark undo unmark status term", "kd", {}, {}, 3, 0},
        // The run's, the constructor's, Apply's: the fourth UF_initialize is OK's.
        {"ApplyThenCallbackFails",
         [](const V &c) { pick(c); standin::queue_dialog({Step::apply(), Step::ok()}); fault(HostOp::UF_initialize, 4); pick(c); },
         "init part mark select dialog mark undo unmark status term", "kd", {kInitCall}, {}, 3, 0},
        // Work made without being accepted is lost when the pass ends the run.
        {"HostFailureInCopySeries",
         [](const V &c) {
             pick(c);
             // Two copies with grouping on make two groups, so the host failure can be placed in
             // the middle of the series.
             standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
             // The first copy's group succeeds and the second's fails, when the curves of both
             // copies exist already. With three curves a copy, the undo has 2 x 3 = 6 results to
             // take back.
             fault(HostOp::UF_GROUP_create_group, 2);
             pick(c);
         },
         "init part mark select dialog undo unmark status term", "d", {kGroupCall}, {}, 0, 6},
        {"FreshMarkFails", [](const V &c) { pick(c); standin::queue_dialog({Step::ok()}); fault(HostOp::UF_UNDO_set_mark, 2); },
         "init part mark select dialog mark! term", "k", {kMarkCall}, {}, 3, 0},
        {"UndoFails",
         [](const V &c) {
             pick(c);
             standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
             fault(HostOp::UF_GROUP_create_group, 2);
             // The second failure hits the cleanup after the first, so two reports are expected,
             // group before undo. The run then goes straight to its terminate: the mark stays, the
             // status line is not blanked and all six curves survive.
             fault(HostOp::UF_UNDO_undo_to_last_mark, 1);
         },
         "init part mark select dialog undo! term", "k", {kGroupCall, kUndoCall}, {}, 6, 0},
        {"MarkDeletionFails", [](const V &) { fault(HostOp::UF_UNDO_delete_mark, 1); },
         "init part mark select undo unmark! status term", "k", {kUnmarkCall}, {}},
        {"StatusBlankFails", [](const V &) { fault(HostOp::UF_UI_set_status, 1); },
         "init part mark select undo unmark status! term", "d", {kStatusCall}, {}},
    };
    return cases;
}

class RunEnding : public BlackBox, public ::testing::WithParamInterface<Ending> {};

// Plays one row of the table and compares the finished run with it. The checks after the
// comparisons with the row hold for whatever ending was played.
TEST_P(RunEnding, CallsMarksReportsAndSurvivingWork) {
    const Ending &c = GetParam();
    // The chain is created even for rows that pick nothing. Its curves come from no offset
    // request, so they stay out of the counts of surviving and undone results.
    std::vector<Tag> input = chain();
    c.setup(input);
    // What every pass starts from: nothing highlighted, no host array held, no preview plane.
    struct Start {
        std::size_t highlighted, held, planes;
    };
    std::vector<Start> starts;
    // The opening of a selection is the moment when a pass begins, so the state is sampled there,
    // while the run is in progress. A reopened selection gives a sample of its own.
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::selection)
            starts.push_back({standin::highlighted_tags().size(), standin::held_arrays(),
                              standin::live_objects(standin::type::plane).size()});
    });
    run();

    EXPECT_EQ(run_calls(), c.calls);
    EXPECT_EQ(mark_letters(), c.marks);
    EXPECT_EQ(quenlar_test::message_texts(), c.messages);
    std::vector<Report> found = reports();
    EXPECT_EQ(report_calls(found), c.reported);
    // Holds for all rows because fault() and the queued offset direction of OffsetDirectionFails
    // use the same status.
    for (const Report &r : found) EXPECT_EQ(r.code, kFault);
    // The total grows with the number of reports: UndoFails expects two of them and so ten writes.
    // A row without reports requires an empty log.
    EXPECT_EQ(standin::syslog().size(), 5 * c.reported.size()) << "five writes a report";
    EXPECT_EQ(standin::listing_text(), standin::syslog_text()) << "the listing window shows the same reports";
    int alive = 0, gone = 0;
    // Objects with a negative request, such as the picked curves, did not come from an offset and
    // are skipped. Objects that the undo removed are still listed, with alive false, which makes
    // the second count possible.
    for (const standin::ObjectInfo &o : standin::objects())
        if (o.request >= 0) ++(o.alive ? alive : gone);
    EXPECT_EQ(alive, c.alive) << "offset results that survive the run";
    EXPECT_EQ(gone, c.gone) << "offset results that the undo took back";
    std::string calls = c.calls;
    // The blank status line is due only when the status call succeeded just before the terminate;
    // "status! term" does not match. The length test must come first, because for "init!" the
    // subtraction 5 - 11 would wrap around to a huge unsigned position.
    if (calls.size() >= 11 && calls.compare(calls.size() - 11, 11, "status term") == 0) {
        EXPECT_EQ(standin::status_line(), " ");
    }
    // Brackets must balance after failures too, including the row whose first initialize never
    // opened one.
    EXPECT_EQ(standin::init_depth(), 0);
    EXPECT_EQ(standin::held_arrays(), 0u);
    EXPECT_TRUE(standin::highlighted_tags().empty());
    // Checks the marks that were really set. Rows that end before the first mark give the loop
    // nothing to do.
    for (const standin::Mark &m : standin::marks()) {
        EXPECT_EQ(m.name, kTitle);
        EXPECT_EQ(m.visibility, 0);
    }
    // Empty when the run ended before its first selection. From the second sample on, this shows
    // that the pass before released what it held.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        EXPECT_EQ(starts[i].highlighted, 0u);
        EXPECT_EQ(starts[i].held, 0u);
        EXPECT_EQ(starts[i].planes, 0u);
    }
}

// GoogleTest builds the test names from the row names, so these must be unique and may contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Run, RunEnding, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

class Run : public BlackBox {};

// Which offset requests still have all their curves alive: 'y' or 'n' each.
std::string surviving_requests() {
    // One letter per request in the order they were made. A request that created nothing counts as
    // 'n'; without the test for empty, zero live curves out of zero would read as survival.
    std::string out;
    for (const standin::OffsetRequest &r : standin::offset_requests())
        out += !r.created.empty() && live(r.created).size() == r.created.size() ? 'y' : 'n';
    return out;
}

TEST_F(Run, TwoAcceptedPassesAndAThirdThatEndsTheRun) {
    pass(chain(2, "a"), {Step::ok()});
    // Apply and OK each make an offset of their own, so this pass adds two requests.
    pass(chain(2, "b"), {Step::apply(), Step::ok()});
    // The third pass makes two copies and fails on the second one's group.
    pass(chain(2, "c"), {Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
    // The count runs over the whole run. The first two passes leave grouping off and create no
    // group, so the second group is that of the third pass's second copy.
    standin::inject_fault(HostOp::UF_GROUP_create_group, 2, kFault);
    run();

    // One mark is set at the start and one after each accepted pass, three in all. The failing
    // pass sets no further mark and goes straight to the undo.
    EXPECT_EQ(run_calls(), "init part mark select dialog mark select dialog mark select dialog undo unmark status term");
    EXPECT_EQ(mark_letters(), "kkd") << "the mark set last is the one deleted";
    EXPECT_EQ(surviving_requests(), "yyynn") << "pass 1: OK; pass 2: Apply, OK; pass 3: two copies";
    EXPECT_TRUE(standin::live_objects(standin::type::group).empty()) << "the group of pass 3 survived";
    EXPECT_EQ(report_calls(reports()), std::vector<std::string>{kGroupCall});
}

// A failed release leaves the model in doubt: no fresh mark, and the undo takes back the whole
// pass although its dialog accepted it.
TEST_F(Run, FailedReleaseTakesBackTheAcceptedPass) {
    // The scenario is played twice. A run without faults finds out which highlight call is the
    // first of the release, and the second run makes exactly that call fail. This avoids a fixed
    // number that would depend on the highlighting done earlier in the pass.
    std::vector<Tag> input = chain(2);
    pass(input, {Step::ok()});
    // The first unhighlight of the release once the dialog has closed.
    int unhighlight = 0;
    // When the dialog closes, the calls made so far plus one is the number of the next call.
    // Testing for zero keeps the value of the first dialog only.
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::dialog_closed && !unhighlight)
            unhighlight = standin::call_count(HostOp::UF_DISP_set_highlight) + 1;
    });
    run();
    // Zero would mean that no dialog closed, and the fault below would then have no call to aim
    // at.
    ASSERT_GT(unhighlight, 0);
    // The rehearsal must go on to a second mark and selection. Only against that does their
    // absence in the second run prove something.
    ASSERT_EQ(run_calls(), "init part mark select dialog mark select undo unmark status term");
    ASSERT_TRUE(standin::end_run().empty());

    // Clears the first run's journal, so that the checks below see the second run alone. The input
    // is then built again in the same way, which keeps the call number found above valid.
    standin::reset();
    input = chain(2);
    pass(input, {Step::ok()});
    standin::inject_fault(HostOp::UF_DISP_set_highlight, unhighlight, kFault);
    run();

    // The dialog accepted the pass, yet there is no second mark and no second selection.
    EXPECT_EQ(run_calls(), "init part mark select dialog undo unmark status term");
    EXPECT_EQ(mark_letters(), "d");
    EXPECT_EQ(report_calls(reports()), std::vector<std::string>{kUnhighlightCall});
    EXPECT_TRUE(live_results().empty());
    EXPECT_EQ(standin::status_line(), " ");
    EXPECT_EQ(standin::init_depth(), 0);
    EXPECT_EQ(standin::held_arrays(), 0u);
}

// Every message the tool shows reaches the host in code page 932 and waits for the user; the two
// about the chain break their line with a line feed and indent with an ideographic space.
TEST_F(Run, MessagesAreCodePage932AndWait) {
    struct Case {
        const char *what;
        std::function<void(BlackBox &)> setup;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no displayed part", [](BlackBox &) { standin::set_display_part(false); }, kNoPart},
        {"nothing picked", [](BlackBox &) { standin::queue_selection(1, {}); }, kNothingPicked},
        {"not connected",
         [](BlackBox &) {
             // A single curve is enough here, because the verdict on the chain comes from the
             // queued status and not from the geometry.
             standin::queue_selection(1, {standin::add_object(standin::type::line, 0, "a")});
             standin::queue_offset_direction(kNotConnectedStatus);
         },
         kNotConnected},
        {"not coplanar",
         [](BlackBox &) {
             standin::queue_selection(1, {standin::add_object(standin::type::arc, 0, "a")});
             standin::queue_offset_direction(kNotCoplanarStatus);
         },
         kNotCoplanar},
        {"copy refused",
         [](BlackBox &) {
             standin::queue_selection(1, {standin::add_object(standin::type::line, 0, "a")});
             standin::queue_offset_result(910012);
             // No Cancel is needed after this OK: a refused copy still closes the dialog, and the
             // run ends at the next, unscripted selection.
             standin::queue_dialog({Step::ok()});
         },
         kRefused},
        {"extension factor",
         [](BlackBox &) {
             standin::queue_selection(1, {standin::add_object(standin::type::line, 0, "a")});
             // OK with an unacceptable value shows the message and leaves the dialog open, so a
             // Cancel step has to close it. The same holds for the tolerance and the number of
             // copies below.
             standin::queue_dialog({Step::set_real("EXTEND", -0.5), Step::ok(), Step::cancel()});
         },
         kExtendMessage},
        {"tolerance",
         [](BlackBox &) {
             standin::queue_selection(1, {standin::add_object(standin::type::line, 0, "a")});
             standin::queue_dialog({Step::set_real("TOLERANCE", 0.0), Step::ok(), Step::cancel()});
         },
         kToleranceMessage},
        {"copies",
         [](BlackBox &) {
             standin::queue_selection(1, {standin::add_object(standin::type::line, 0, "a")});
             standin::queue_dialog({Step::set_int("COPY", 0), Step::ok(), Step::cancel()});
         },
         kCopyMessage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        standin::reset();
        standin::set_dialog_path({QUENLAR_DIALOG_DIR});
        c.setup(*this);
        run();
        std::vector<standin::MessageBox> boxes = standin::message_boxes();
        // Stops the test unless there is exactly one box, since the checks below index the first.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        // The decoded text is compared above and the raw bytes here, so a wrong encoding is caught
        // even if the text reads correctly.
        EXPECT_EQ(boxes[0].raw, quenlar_test::cp932(c.text));
        EXPECT_EQ(boxes[0].wait, 1);
        std::size_t lf = boxes[0].raw.find('\n');
        // Messages of a single line have no line feed and skip the check of the indent.
        if (lf != std::string::npos) {
            EXPECT_EQ(boxes[0].raw.substr(lf, 3), "\n\x81\x40") << "a line feed, then U+3000 in code page 932";
        }
        // Asked inside the loop, before the next case resets the host.
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// ---- the error report ----------------------------------------------------------------------

struct ReportCase {
    const char *name;
    int code;
    bool listing_openable;
    bool host_message;  // the host has a message for the status
};
void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class ReportForm : public BlackBox, public ::testing::WithParamInterface<ReportCase> {};

// Three lines in five writes to the system log, flag 0, and the same to the listing window
// when it opens; the header names the file alone, however the build gave its path.
TEST_P(ReportForm, ThreeLinesInFiveWrites) {
    const ReportCase &c = GetParam();
    standin::set_listing_openable(c.listing_openable);
    // With nothing queued the selection ends the run at once, and the deletion of the mark is the
    // only guarded call that fails. That gives exactly one report, with the status of the case.
    standin::inject_fault(HostOp::UF_UNDO_delete_mark, 1, c.code);
    // The report's own query for the message text fails in this case, and the expected message
    // stays empty. The report must still come out in full.
    if (!c.host_message) standin::inject_fault(HostOp::UF_get_fail_message, 1, 1);
    std::string message;
    // The expected text is asked from the host itself, so the test holds no copy of it. Where the
    // query is made to fail this block is skipped; otherwise it would use up the fault meant for
    // the run.
    if (c.host_message) {
        // Room for 132 characters and the terminating zero.
        char text[133] = {};
        // Lives only to the end of this block, so it is gone before the run begins.
        quenlar_test::Bracket b;
        UF_get_fail_message(c.code, text);
        message = text;
        ASSERT_FALSE(message.empty());
    }
    run();

    std::vector<Report> found = reports();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, c.code);
    // The exact line would change with each edit of the tool's source, so only its sign is
    // checked.
    EXPECT_GT(found[0].line, 0);
    EXPECT_EQ(found[0].file, "driver.cpp");
    EXPECT_EQ(found[0].message, message);
    EXPECT_EQ(found[0].call, kUnmarkCall);
    for (const standin::Event &e : of(EventKind::syslog)) EXPECT_EQ(e.value, 0) << e.text;
    std::vector<std::string> writes;
    for (const standin::Event &e : of(EventKind::syslog)) writes.push_back(e.text);
    std::vector<std::string> listed;
    for (const standin::Event &e : of(EventKind::listing)) listed.push_back(e.text);
    // When the listing window cannot be opened it must receive nothing at all, while the system
    // log still gets the whole report.
    EXPECT_EQ(listed, c.listing_openable ? writes : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Run, ReportForm,
                         ::testing::Values(ReportCase{"KnownStatus", 910002, true, true},
                                           ReportCase{"UnknownStatus", 4711, true, true},
                                           ReportCase{"NegativeStatus", -42, true, true},
                                           ReportCase{"ListingUnopenable", 910002, false, true},
                                           ReportCase{"NoHostMessage", 123, true, false}),
                         [](const ::testing::TestParamInfo<ReportCase> &info) { return info.param.name; });

// The same guarded call at two places of the tool: the reports differ in the line alone.
TEST_F(Run, SameCallAtTwoPlacesDiffersOnlyInLine) {
    // UF_initialize: the run's, the constructor's, then Cancel's.
    std::vector<Report> found;
    // The first initialize is left out because its failure would end the run before any dialog
    // opened.
    for (int nth : {2, 3}) {
        SCOPED_TRACE(nth);
        standin::reset();
        standin::set_dialog_path({QUENLAR_DIALOG_DIR});
        pass(chain(), {Step::cancel()});
        standin::inject_fault(HostOp::UF_initialize, nth, kFault);
        // Counted after the reset and before the run, so the check below measures what this run
        // alone adds.
        std::size_t before = reports().size();
        run();
        std::vector<Report> now = reports();
        // Must hold before back() is used, which needs a report to be there.
        ASSERT_EQ(now.size(), before + 1);
        found.push_back(now.back());
        EXPECT_TRUE(standin::end_run().empty());
    }
    EXPECT_NE(found[0].line, found[1].line);
    EXPECT_EQ(found[0].file, found[1].file);
    EXPECT_EQ(found[0].message, found[1].message);
    EXPECT_EQ(found[0].call, kInitCall);
    EXPECT_EQ(found[1].call, kInitCall);
}

// ---- what runs and passes start from --------------------------------------------------------

struct Value {
    // The item of the dialog that the row describes. Its kind decides which of the two numbers is
    // compared; the other is ignored.
    const char *id;
    int integer;
    double real;
};
const Value kDefaults[] = {
    {"METHOD", 0, 0},    {"DISTANCE", 0, 1.0}, {"HEIGHT", 0, 1.0}, {"ANGLE", 0, 0.0},  {"DIMENSION", 0, 1.0},
    {"VECTOR", 2, 0},    {"TRIM", 1, 0},       {"EXTEND", 0, 1.0}, {"GROUP", 0, 0},    {"TOLERANCE", 0, 0.001},
    {"COPY", 1, 0},      {"ROUGH", 0, 0},      {"INPUT", 0, 0},    {"SELECT", 0, 0},
};

// Taking the array by reference with its length makes the compiler reject a table that does not
// have 14 rows, so both must change when an item is added.
void expect_values(const standin::DialogSnapshot &snap, const Value (&values)[14]) {
    for (const Value &d : values) {
        SCOPED_TRACE(d.id);
        const standin::ItemState &it = item(snap, d.id);
        if (it.kind == standin::ItemKind::real) {
            EXPECT_EQ(it.real, d.real);
        } else {
            EXPECT_EQ(it.integer, d.integer);
        }
    }
}

TEST_F(Run, EveryRunStartsFromTheDefaults) {
    // The first run changes every value its dialog lets the user change, and the chain's frame,
    // and ends in the pass that changed them.
    pass(chain(), {Step::set_real("DISTANCE", 3.0), Step::set_real("EXTEND", 2.5), Step::set_real("TOLERANCE", 0.01),
                   Step::set_int("COPY", 3), Step::toggle("GROUP"), Step::choose("INPUT", 1), Step::choose("SELECT", 1),
                   Step::choose("TRIM", 2), Step::toggle("ROUGH"), Step::choose("METHOD", 1),
                   Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0), Step::apply(), Step::press("REVERSE"),
                   Step::cancel()});
    // A frame unlike the host's default in both directions and in its origin, so that anything
    // left over from this run shows in the marker of the next.
    standin::queue_offset_direction(0, {0, 1, 0}, {1, 0, 0}, {5, 6, 7});
    run();
    // Fifteen steps are scripted and the opening of the dialog adds one snapshot. A smaller number
    // would mean that some of the changes were not played.
    ASSERT_EQ(standin::dialog_snapshots().size(), 16u);
    expect_values(snapshot(1), kDefaults);

    pass(chain(), {Step::cancel()});
    // There is deliberately no reset between the two runs, since values left in the tool's memory
    // by the first are what this test looks for. Dialogs keep counting, so the second run's is
    // number 2.
    run();
    expect_values(snapshot(2), kDefaults);
    // The marker of the second run: the host's default frame, not reversed.
    std::vector<standin::Event> cones = of(EventKind::conehead);
    // The last marker belongs to the second run, whose dialog was the last to open. The check for
    // empty protects the calls of back().
    ASSERT_FALSE(cones.empty());
    EXPECT_TRUE(quenlar_test::vec_near(cones.back().vec, {1, 0, 0}));
    EXPECT_TRUE(quenlar_test::vec_near(cones.back().point, {0, 0, 0}));
    EXPECT_TRUE(standin::live_objects(standin::type::plane).empty()) << "no draft preview in the distance method";
}

// The next pass keeps what was read, but starts again with one copy, the distance method of a
// fresh pick and the side the host reports, unreversed.
TEST_F(Run, EachPassStartsWithOneCopyNoReversalAndTheDistanceMethod) {
    pass(chain(), {Step::set_real("DISTANCE", 3.0), Step::set_int("COPY", 5), Step::choose("METHOD", 1),
                   Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0), Step::press("REVERSE"), Step::ok()});
    pass(chain(), {Step::cancel()});
    run();

    // All five requests come from the first pass, whose OK made five copies. The second was
    // cancelled and adds none.
    ASSERT_EQ(standin::offset_request_count(), 5u);
    // The index starts at 0, so this is the last copy. The angle entered was 10, and the minus
    // sign comes from the reversal, which proves that there was something for the next pass to
    // drop.
    EXPECT_EQ(standin::offset_request(4)->angle_text, "-10.0000000000000000") << "the first pass was reversed";
    standin::DialogSnapshot second = snapshot(2);
    EXPECT_EQ(item(second, "COPY").integer, 1);
    EXPECT_EQ(item(second, "METHOD").integer, 0);
    // The sensitivity has to follow the method: back at distance, its field is open and the height
    // is closed, although the first pass ended the other way round.
    EXPECT_TRUE(item(second, "DISTANCE").sensitive);
    EXPECT_FALSE(item(second, "HEIGHT").sensitive);
    // Values typed in the first pass carry over, even the height and angle that the distance
    // method does not use.
    EXPECT_EQ(item(second, "DISTANCE").real, 3.0);
    EXPECT_EQ(item(second, "HEIGHT").real, 5.0);
    EXPECT_EQ(item(second, "ANGLE").real, 10.0);
    std::vector<standin::Event> cones = of(EventKind::conehead);
    ASSERT_FALSE(cones.empty());
    EXPECT_TRUE(quenlar_test::vec_near(cones.back().vec, {1, 0, 0})) << "the second dialog opened reversed";
}

}  // namespace
}  // namespace blackbox
