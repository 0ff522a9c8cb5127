// OK and Apply decide, from how the reading and the copy series went, whether the dialog stays
// open and what the run driver is told through failed and committed. Each case is a whole run:
// the verdict is read right after the press, and its consequences at the end of the run (the
// fresh undo mark for committed work, the run ending on failed, the work that survives).
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "dialog_session.h"

namespace dialog_test {
namespace {

struct Case {
    std::string name;
    bool apply;                                          // Apply, else OK
    std::vector<Step> before;                            // what the user does first
    std::vector<std::pair<standin::HostOp, int>> faults;  // k-th call of an op after the press fails
    std::vector<int> offset_results;                     // host answers to the copies, in order
    std::vector<int> directions;                         // offset-frame answers: the pick's, then the chained input's
    // The verdict right after the press.
    bool open, failed, committed;
    std::string report;                 // call text of the one error report, empty for none
    std::vector<std::string> messages;  // message boxes, in order
    int kept;                           // copies that survive the run
    bool blanked = false;               // the input curves end up blanked
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class DecisionTable : public DialogTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DecisionTable, VerdictAndItsConsequences) {
    const Case &c = GetParam();
    std::vector<Tag> chain = make_chain();
    std::vector<Step> script = c.before;
    const Step press = c.apply ? Step::apply() : Step::ok();
    script.push_back(press);
    script.push_back(Step::close_box());
    queue_pass(chain, script);
    for (const auto &f : c.faults) fail_during(press, f.first, f.second);
    for (int r : c.offset_results) standin::queue_offset_result(r);
    for (int d : c.directions) standin::queue_offset_direction(d);

    run_tool();

    Seen verdict = after_step(press);
    EXPECT_EQ(verdict.kind == standin::EventKind::step, c.open) << "the dialog " << (c.open ? "closed" : "stayed open");
    EXPECT_EQ(verdict.failed, c.failed);
    EXPECT_EQ(verdict.committed, c.committed);
    if (c.open) {
        // The close box runs Cancel: it clears failed and leaves committed alone.
        Seen after_cancel = closed(1);
        EXPECT_FALSE(after_cancel.failed);
        EXPECT_EQ(after_cancel.committed, c.committed);
    }

    // The response tells which callback closed the dialog: OK (1), another one (2) or the close
    // box after the press left it open (3).
    const int response = c.open ? 3 : c.apply ? 2 : 1;
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{response});
    // Committed work is secured by a fresh mark; a failure ends the run after the pass, and so
    // does the close box; otherwise the selection opens again.
    EXPECT_EQ(standin::marks().size(), c.committed ? 2u : 1u);
    EXPECT_EQ(selections(), !c.open && !c.failed ? 2 : 1);
    EXPECT_EQ(standin::init_depth(), 0);

    if (c.report.empty())
        EXPECT_EQ(standin::syslog_text(), "");
    else
        EXPECT_TRUE(reported(kFault, c.report));
    EXPECT_EQ(quenlar_test::message_texts(), c.messages);
    // Whatever the user typed, the host is only ever asked for a finite distance.
    for (const standin::OffsetRequest &r : standin::offset_requests()) {
        char *end = nullptr;
        const double d = std::strtod(r.distance_text.c_str(), &end);
        EXPECT_TRUE(std::isfinite(d) && end && *end == '\0') << "distance text " << r.distance_text;
    }
    EXPECT_EQ(live_results().size(), chain.size() * static_cast<std::size_t>(c.kept));
    for (Tag t : chain) {
        ASSERT_TRUE(standin::object(t).has_value());
        EXPECT_TRUE(standin::object(t)->alive);
        EXPECT_EQ(standin::object(t)->blanked, c.blanked) << "input curve " << t;
    }
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

const Step kCopy0 = Step::set_int("COPY", 0);
const Step kCopy3 = Step::set_int("COPY", 3);
const Step kCopy2 = Step::set_int("COPY", 2);
const Step kBlank = Step::choose("INPUT", 1);
const Step kDelete = Step::choose("INPUT", 2);
const Step kGroup = Step::toggle("GROUP");
const std::string kTerminate = "UF_terminate()";
const std::string kAsk = "UF_STYLER_ask_value(dialog_id,&data)";
const std::string kSet = "UF_STYLER_set_value(dialog_id,&data)";
const std::string kGroupCall = "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)";
const std::string kBlankCall = "UF_OBJ_set_blank_status(g_par.string.id[i],UF_OBJ_BLANKED)";
constexpr int kRefuse = 7;

// Rows that OK and Apply share: the same situation gives the same verdict.
std::vector<Case> shared_rows(bool apply) {
    const std::string b = apply ? "Apply" : "Ok";
    return {
        {b + "ReadingFails", apply, {}, {{standin::HostOp::UF_STYLER_ask_value, 1}}, {}, {},
         false, true, false, kAsk, {}, 0},
        {b + "ValueOutOfRange", apply, {kCopy0}, {}, {}, {},
         true, true, false, "", {kCopyMessage}, 0},
        {b + "ValueOutOfRangeTerminateFails", apply, {kCopy0}, {{standin::HostOp::UF_terminate, 1}}, {}, {},
         false, true, false, kTerminate, {kCopyMessage}, 0},
        {b + "SeriesHostFailure", apply, {kGroup}, {{standin::HostOp::UF_GROUP_create_group, 1}}, {}, {},
         false, true, false, kGroupCall, {}, 0},
        {b + "FirstCopyRefused", apply, {}, {}, {kRefuse}, {},
         false, false, false, "", {kRefusedMessage}, 0},
        {b + "FirstCopyRefusedTerminateFails", apply, {}, {{standin::HostOp::UF_terminate, 1}}, {kRefuse}, {},
         false, true, false, kTerminate, {kRefusedMessage}, 0},
        // Copy 2 of 3 refused: copy 1 is kept, the input curves are not blanked.
        {b + "PartialSeries", apply, {kCopy3, kBlank}, {}, {0, kRefuse}, {},
         false, false, true, "", {kRefusedMessage}, 1},
        // Only the last of two refused: still a partial series, so the input stays as it was,
        // blanked or deleted by INPUT only after a complete one.
        {b + "LastOfTwoRefusedKeepsTheInputToBlank", apply, {kCopy2, kBlank}, {}, {0, kRefuse}, {},
         false, false, true, "", {kRefusedMessage}, 1},
        {b + "LastOfTwoRefusedKeepsTheInputToDelete", apply, {kCopy2, kDelete}, {}, {0, kRefuse}, {},
         false, false, true, "", {kRefusedMessage}, 1},
        {b + "PartialSeriesTerminateFails", apply, {kCopy3, kBlank}, {{standin::HostOp::UF_terminate, 1}}, {0, kRefuse}, {},
         false, true, false, kTerminate, {kRefusedMessage}, 0},
        {b + "DisposalFails", apply, {kBlank}, {{standin::HostOp::UF_OBJ_set_blank_status, 1}}, {}, {},
         false, true, false, kBlankCall, {}, 0},
        // A distance that is no number or infinite is refused like a copy the host refuses.
        {b + "DistanceNotANumber", apply, {Step::set_real("DISTANCE", std::nan("")), kBlank}, {}, {}, {},
         false, false, false, "", {kRefusedMessage}, 0},
        {b + "DistanceInfinite", apply, {Step::set_real("DISTANCE", -HUGE_VAL), kBlank}, {}, {}, {},
         false, false, false, "", {kRefusedMessage}, 0},
        // A rough offset is one copy whatever COPY says, and that one is all of them.
        {b + "RoughCountsAsAllCopies", apply, {Step::set_int("COPY", 5), kBlank, Step::toggle("ROUGH")}, {}, {}, {},
         apply, false, true, "", {}, 1, true},
    };
}

std::vector<Case> all_rows() {
    std::vector<Case> rows = shared_rows(false);
    for (Case &c : shared_rows(true)) rows.push_back(c);
    std::vector<Case> own = {
        {"OkSuccess", false, {kBlank}, {}, {}, {}, false, false, true, "", {}, 1, true},
        // The host refused to close the bracket after the work was done: the work stays
        // committed, but the run ends.
        {"OkSuccessTerminateFails", false, {kBlank}, {{standin::HostOp::UF_terminate, 1}}, {}, {},
         false, true, true, kTerminate, {}, 1, true},
        {"ApplySuccess", true, {kBlank}, {}, {}, {}, true, false, true, "", {}, 1, true},
        // SELECT 1 keeps the input as it is: no disposal is even tried.
        {"ApplySelectOneLeavesTheInput", true, {Step::choose("SELECT", 1), kBlank}, {{standin::HostOp::UF_OBJ_set_blank_status, 1}},
         {}, {}, true, false, true, "", {}, 1},
        {"ApplySuccessTerminateFails", true, {}, {{standin::HostOp::UF_terminate, 1}}, {}, {},
         false, true, false, kTerminate, {}, 0},
        // The curves of the copy do not form a chain: the user is told and the run goes on.
        // All copies exist and the input is blanked already, so the work is kept.
        {"ApplyNewInputRefused", true, {kBlank}, {}, {}, {0, 1395037},
         false, false, true, "", {kNotConnectedMessage}, 1, true},
        {"ApplyNewInputRefusedTerminateFails", true, {kBlank}, {{standin::HostOp::UF_terminate, 1}}, {}, {0, 1395037},
         false, true, false, kTerminate, {kNotConnectedMessage}, 0},
        {"ApplyNewInputHostFailure", true, {}, {}, {}, {0, kFault},
         false, true, false, "i_err", {}, 0},
        {"ApplyMethodWriteFails", true, {}, {{standin::HostOp::UF_STYLER_set_value, 1}}, {}, {},
         false, true, false, kSet, {}, 0},
        {"ApplySensitivityFails", true, {}, {{standin::HostOp::UF_STYLER_set_value, 2}}, {}, {},
         false, true, false, kSet, {}, 0},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, DecisionTable, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

class KeptInput : public DialogTest, public ::testing::WithParamInterface<bool> {};

// INPUT 0 keeps the input curves: the walk that blanks or deletes them is not even begun, so
// no curve is asked its type and OK leaves every one highlighted until the dialog closes.
TEST_P(KeptInput, MakesNoCallOfTheDisposalWalk) {
    const bool apply = GetParam();
    std::vector<Tag> chain = make_chain();
    queue_pass(chain, {apply ? Step::apply() : Step::ok(), Step::close_box()});
    run_tool();

    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_OBJ_ask_type_and_subtype), 0);
    Seen verdict = after_step(apply ? Step::apply() : Step::ok());
    EXPECT_TRUE(verdict.committed);
    EXPECT_FALSE(verdict.failed);
    // OK: the input as it was; Apply: the copy has become the input.
    std::vector<Tag> expected = apply ? live_results() : chain;
    EXPECT_EQ(verdict.highlighted, expected);
    for (Tag t : chain) EXPECT_FALSE(standin::object(t)->blanked) << t;
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, KeptInput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Apply" : "Ok"; });

}  // namespace
}  // namespace dialog_test
