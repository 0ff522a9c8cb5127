// Whole runs: how each pass ends, what the run does on each failure, what of the user's work
// survives, the error report's form, and what every run and pass starts from.
#include <functional>
#include <map>
#include <ostream>
#include <regex>

#include "blackbox.h"

namespace blackbox {
namespace {

// The calls the run made outside the dialog callbacks, as short words, "!" for a failed one.
// The journal's bracket depth tells them apart: the run works at depth 1, callbacks deeper.
std::string run_calls() {
    static const std::map<HostOp, std::string> words = {
        {HostOp::UF_initialize, "init"},       {HostOp::UF_terminate, "term"},
        {HostOp::UF_PART_ask_display_part, "part"}, {HostOp::UF_UNDO_set_mark, "mark"},
        {HostOp::UF_UNDO_undo_to_last_mark, "undo"}, {HostOp::UF_UNDO_delete_mark, "unmark"},
        {HostOp::UF_UI_set_status, "status"},  {HostOp::UF_UI_select_with_class_dialog, "select"},
        {HostOp::UF_STYLER_create_dialog, "dialog"}, {HostOp::uc1601, "message"},
    };
    std::string out;
    int depth = 0;
    for (const standin::Call &c : standin::journal()) {
        bool own = depth <= 1;
        if (c.op == HostOp::UF_initialize) {
            own = depth == 0;
            if (c.status == 0) ++depth;
        } else if (c.op == HostOp::UF_terminate && c.status == 0) {
            --depth;
        }
        auto w = words.find(c.op);
        if (!own || w == words.end()) continue;
        out += (out.empty() ? "" : " ") + w->second + (c.status != 0 ? "!" : "");
    }
    return out;
}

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

std::vector<std::string> report_calls(const std::vector<Report> &reports) {
    std::vector<std::string> r;
    for (const Report &x : reports) r.push_back(x.call);
    return r;
}

struct Ending {
    const char *name;
    std::function<void(const std::vector<Tag> &)> setup;  // scripted user and faults, given a chain
    const char *calls;            // see run_calls()
    const char *marks;            // see mark_letters()
    std::vector<std::string> reported;
    std::vector<std::string> messages;
    int alive = 0, gone = 0;  // offset results kept, taken back
};
void PrintTo(const Ending &e, std::ostream *os) { *os << e.name; }

void pick(const std::vector<Tag> &c, int response = 1) { standin::queue_selection(response, c); }
void fault(HostOp op, int nth) { standin::inject_fault(op, nth, kFault); }

const std::vector<Ending> &endings() {
    using V = std::vector<Tag>;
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
             standin::queue_dialog({Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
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

TEST_P(RunEnding, CallsMarksReportsAndSurvivingWork) {
    const Ending &c = GetParam();
    std::vector<Tag> input = chain();
    c.setup(input);
    // What every pass starts from: nothing highlighted, no host array held, no preview plane.
    struct Start {
        std::size_t highlighted, held, planes;
    };
    std::vector<Start> starts;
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
    for (const Report &r : found) EXPECT_EQ(r.code, kFault);
    EXPECT_EQ(standin::syslog().size(), 5 * c.reported.size()) << "five writes a report";
    EXPECT_EQ(standin::listing_text(), standin::syslog_text()) << "the listing window shows the same reports";
    int alive = 0, gone = 0;
    for (const standin::ObjectInfo &o : standin::objects())
        if (o.request >= 0) ++(o.alive ? alive : gone);
    EXPECT_EQ(alive, c.alive) << "offset results that survive the run";
    EXPECT_EQ(gone, c.gone) << "offset results that the undo took back";
    std::string calls = c.calls;
    if (calls.size() >= 11 && calls.compare(calls.size() - 11, 11, "status term") == 0) {
        EXPECT_EQ(standin::status_line(), " ");
    }
    EXPECT_EQ(standin::init_depth(), 0);
    EXPECT_EQ(standin::held_arrays(), 0u);
    EXPECT_TRUE(standin::highlighted_tags().empty());
    for (const standin::Mark &m : standin::marks()) {
        EXPECT_EQ(m.name, kTitle);
        EXPECT_EQ(m.visibility, 0);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1));
        EXPECT_EQ(starts[i].highlighted, 0u);
        EXPECT_EQ(starts[i].held, 0u);
        EXPECT_EQ(starts[i].planes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Run, RunEnding, ::testing::ValuesIn(endings()),
                         [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

}  // namespace
}  // namespace blackbox
