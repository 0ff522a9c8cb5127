// Every host call of a few representative sessions fails once, one call per run: the n-th call
// of each operation, for every n that the clean session reaches; and again with the first
// UF_terminate after it failing too, since the ways out of a failure make terminates of their
// own. Whatever fails, the run must end cleanly: the bracket balanced, nothing leaked or freed
// twice, nothing left highlighted, no preview plane or datum axis left in the part, the failure
// reported when the call is one whose status the tool acts on, and the run closed by the undo
// to the last mark.
#include <ostream>
#include <set>

#include "dialog_session.h"
#include "tool_entry.h"

namespace dialog_test {
namespace {

struct Session {
    std::string name;
    int curves;
    std::vector<Step> script;
};

const std::vector<Session> &sessions() {
    static const std::vector<Session> all = {
        {"OkThreeCopiesGrouped", 2, {Step::set_int("COPY", 3), Step::toggle("GROUP"), Step::ok()}},
        {"ApplyChainingDeleteThenCancel", 2, {Step::choose("INPUT", 2), Step::apply(), Step::cancel()}},
        {"DraftReverseShow", 2, {Step::choose("METHOD", 1), Step::press("REVERSE"), Step::press("SHOW"), Step::ok()}},
    };
    return all;
}

// Queues the session; on a fresh host the tags are the same every time, so the counted calls
// of the clean run are the calls of the faulted runs.
void queue_session(const Session &s) {
    std::vector<Tag> chain;
    for (int i = 0; i < s.curves; ++i) chain.push_back(standin::add_object(standin::type::line, 0, "c" + std::to_string(i)));
    standin::queue_selection(1, chain);
    standin::queue_dialog(s.script);
}

void run_once() {
    int retcode = 0;
    ufusr(nullptr, &retcode, 0);
}

// Operations whose status the tool does not act on: their failure is never reported.
using standin::HostOp;
const std::set<HostOp> kUnreported = {
    HostOp::UF_PART_ask_display_part, HostOp::UF_DISP_refresh,          HostOp::UF_DISP_conehead,
    HostOp::UF_VEC3_negate,           HostOp::UF_VEC3_copy,             HostOp::UF_MTX3_vec_multiply_t,
    HostOp::UF_MODL_init_string_list, HostOp::UF_MODL_free_string_list, HostOp::UF_STYLER_free_value,
    HostOp::uc1601,                   HostOp::UF_CURVE_create_offset_curve};

struct FaultCase {
    std::size_t session;
    HostOp op;
    int n;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << sessions()[c.session].name << ": call " << c.n << " of " << standin::op_name(c.op);
}

// The n-th call of every operation that the clean sessions make.
std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    standin::set_dialog_path({QUENLAR_DIALOG_DIR});
    for (std::size_t i = 0; i < sessions().size(); ++i) {
        standin::reset();
        quenlar_test::fresh_tool();
        queue_session(sessions()[i]);
        run_once();
        for (const auto &count : standin::call_counts()) {
            if (count.first == HostOp::UF_free) continue;  // it has no status to fail with
            for (int n = 1; n <= count.second; ++n) cases.push_back({i, count.first, n});
        }
        standin::end_run();
    }
    standin::reset();
    return cases;
}

// A terminate made on the way out of a failure is reported with a status of its own.
constexpr int kTerminateFault = 94018;

class CleanSession : public DialogTest, public ::testing::WithParamInterface<std::size_t> {};

// The sweep's baseline: the sessions themselves run without fault or report.
TEST_P(CleanSession, RunsWithoutFault) {
    const Session &s = sessions()[GetParam()];
    queue_session(s);
    run_tool();

    EXPECT_EQ(standin::syslog_text(), "");
    EXPECT_TRUE(standin::violations().empty());
    EXPECT_EQ(standin::marks().size(), 2u);
    EXPECT_FALSE(live_results().empty());
    EXPECT_TRUE(standin::highlighted_tags().empty());
    // Cancel ends the run; after OK the selection opens once more and is cancelled.
    EXPECT_EQ(selections(), s.script.back().kind == Step::Kind::cancel ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Sessions, CleanSession, ::testing::Range<std::size_t>(0, 3),
                         [](const ::testing::TestParamInfo<std::size_t> &info) { return sessions()[info.param].name; });

class FaultSweep : public DialogTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // One run of the session with the case's call failing and, when `terminate` is not 0,
    // that call of UF_terminate failing too.
    void run_faulted(int terminate) {
        const FaultCase &c = GetParam();
        standin::reset();
        quenlar_test::fresh_tool();
        queue_session(sessions()[c.session]);
        standin::inject_fault(c.op, c.n, kFault);
        if (terminate) standin::inject_fault(standin::HostOp::UF_terminate, terminate, kTerminateFault);
        run_tool();
    }
    void check_run(bool then_terminate);
};

void FaultSweep::check_run(bool then_terminate) {
    const FaultCase &c = GetParam();
    const std::vector<standin::Call> journal = standin::journal();
    std::vector<standin::Call> injected;
    for (const standin::Call &k : journal)
        if (k.injected) injected.push_back(k);
    ASSERT_EQ(injected.size(), then_terminate ? 2u : 1u) << "a faulted call was never made";
    const standin::Call &fault = injected[0];

    // The host stays sound; a release that answers a fault has released all the same.
    for (const standin::Violation &v : standin::end_run()) ADD_FAILURE() << "violation: " << v.text;
    EXPECT_EQ(standin::init_depth(), 0);

    // Whatever stays highlighted was left by the failed unhighlighting itself: the curve whose
    // unhighlight failed, or curves the failure kept the loop from reaching.
    const bool unhighlight_failed = c.op == HostOp::UF_DISP_set_highlight && fault.value == 0;
    for (Tag t : standin::highlighted_tags()) {
        if (!standin::object(t) || !standin::object(t)->alive) continue;
        std::uint64_t last = 0;
        for (const standin::Call &k : journal)
            if (k.op == standin::HostOp::UF_DISP_set_highlight && k.tag == t) last = k.seq;
        EXPECT_TRUE(unhighlight_failed && last <= fault.seq) << "curve #" << t << " is left highlighted";
    }
    EXPECT_TRUE(standin::live_objects(standin::type::plane).empty()) << "a preview plane is left";
    EXPECT_TRUE(standin::live_objects(standin::type::datum_axis).empty()) << "a datum axis is left";

    // Reported exactly when the tool acts on the status, naming the failed call; then the run
    // ends after the pass in which the call failed.
    std::vector<std::string> reports = reported_calls(kFault);
    std::uint64_t ends_at = 0;  // the failure that ends the run
    if (kUnreported.count(c.op)) {
        EXPECT_TRUE(reports.empty()) << "reported: " << reports.front();
    } else {
        const std::string call = c.op == HostOp::UF_CURVE_ask_offset_direction ? "i_err" : std::string(standin::op_name(c.op)) + "(";
        ASSERT_EQ(reports.size(), 1u) << standin::syslog_text();
        EXPECT_EQ(reports[0].rfind(call, 0), 0u) << "the report names " << reports[0];
        ends_at = fault.seq;
    }
    if (then_terminate) {
        EXPECT_EQ(reported_calls(kTerminateFault), std::vector<std::string>{"UF_terminate();"});
        if (!ends_at) ends_at = injected[1].seq;
    }
    for (const standin::Call &k : journal)
        EXPECT_FALSE(ends_at && k.op == standin::HostOp::UF_UI_select_with_class_dialog && k.seq > ends_at)
            << "the selection opened again after the failure (call #" << k.seq << ")";

    // The run's close: no undo when the run never started or could not set its marks; a
    // failed undo deletes nothing; otherwise back to the last mark, which is then deleted.
    const bool never_started = (c.op == standin::HostOp::UF_initialize && c.n == 1) || c.op == standin::HostOp::UF_PART_ask_display_part;
    const bool undo_expected = !never_started && c.op != standin::HostOp::UF_UNDO_set_mark;
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_UNDO_undo_to_last_mark), undo_expected ? 1 : 0);
    if (c.op == standin::HostOp::UF_initialize && c.n == 1) {
        EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_terminate), 0);
    }
    if (never_started || (c.op == standin::HostOp::UF_UNDO_set_mark && c.n == 1)) {
        EXPECT_TRUE(standin::marks().empty());
    }
    if (c.op == standin::HostOp::UF_UNDO_set_mark && c.n > 1) {
        // The fresh mark failed: the run stops there and the first mark stays.
        auto marks = standin::marks();
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_FALSE(marks[0].deleted);
    }
    if (c.op == standin::HostOp::UF_UNDO_set_mark || c.op == standin::HostOp::UF_UNDO_undo_to_last_mark) {
        // Nothing after it: no mark deleted, no status line cleared.
        EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_UNDO_delete_mark), 0);
        for (const standin::Call &k : journal)
            EXPECT_FALSE(k.op == standin::HostOp::UF_UI_set_status && k.seq > fault.seq) << "status line cleared after the failure";
    } else if (undo_expected) {
        auto marks = standin::marks();
        ASSERT_FALSE(marks.empty());
        EXPECT_EQ(marks.back().deleted, c.op != standin::HostOp::UF_UNDO_delete_mark);
        for (std::size_t i = 0; i + 1 < marks.size(); ++i) EXPECT_FALSE(marks[i].deleted) << "mark " << i;
        // Mark deletion and status line are reported only: the run still clears the status line.
        const std::vector<standin::Call> status = quenlar_test::calls_of(standin::HostOp::UF_UI_set_status);
        ASSERT_FALSE(status.empty());
        EXPECT_GT(status.back().seq, quenlar_test::calls_of(standin::HostOp::UF_UNDO_undo_to_last_mark).back().seq);
    }
}

// The call fails; then once more with the first UF_terminate after it failing as well, which
// reaches the terminates that only the ways out of a failure make.
TEST_P(FaultSweep, RunEndsCleanly) {
    accept_violations();  // judged in check_run, against what the faults themselves explain
    run_faulted(0);
    {
        SCOPED_TRACE("the call alone fails");
        check_run(false);
    }
    if (GetParam().op == standin::HostOp::UF_terminate) return;
    int before = 0, after = 0;
    bool past = false;
    for (const standin::Call &k : standin::journal()) {
        past = past || k.injected;
        if (k.op == standin::HostOp::UF_terminate) ++(past ? after : before);
    }
    if (after == 0) return;  // the bracket never opened
    run_faulted(before + 1);
    SCOPED_TRACE("then UF_terminate call " + std::to_string(before + 1) + " fails too");
    check_run(true);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultSweep, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             const FaultCase &c = info.param;
                             return sessions()[c.session].name + "_" + standin::op_name(c.op) + "_" + std::to_string(c.n);
                         });

}  // namespace
}  // namespace dialog_test
