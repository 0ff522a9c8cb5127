// What crosses the boundary between the stand-in and its callers: no exception reaches the
// tool, and control calls made at the wrong moment leave no stale state.
#include <new>
#include <stdexcept>

#include "abi.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::HostOp;
using VK = s::ViolationKind;

namespace {

using StandinBoundary = HostTest;

// What a callback of the tool throws, and how the violation names it.
struct Thrown {
    // Used twice: PrintTo shows it in failure output, and the instantiation below makes it the
    // suffix of the test name, so it must be unique and hold only characters that GoogleTest
    // accepts in names.
    const char *name;
    void (*raise)();
    // Searched for as a substring of the violation's text. The int 42 carries no text of its own,
    // so its entry holds the wording reported for something that is not a std::exception.
    const char *what;
};
void PrintTo(const Thrown &c, std::ostream *os) { *os << c.name; }

const Thrown kThrown[] = {
    {"BadAlloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    {"RuntimeError", [] { throw std::runtime_error("boom"); }, "boom"},
    {"NotAStdException", [] { throw 42; }, "not a std::exception"},
};

// The callbacks are plain function pointers and cannot capture the test parameter, so it reaches
// them through this global. A test must set it before the host runs a throwing callback, since
// calling it while null is undefined.
void (*g_raise)() = nullptr;

// Leaves by the exception that g_raise throws; the return only satisfies the signature.
int throwing_constructor(int, void *, uf_styler_item_value_t *) {
    g_raise();
    return 0;
}
int throwing_init(void *, void *) {
    g_raise();
    return 1;
}

class StandinEscape : public HostTest, public ::testing::WithParamInterface<Thrown> {};

// The operation answers with a status and a violation; the dialog is closed again, so that the
// next one opens.
TEST_P(StandinEscape, FromADialogCallbackBecomesAStatus) {
    accept_violations();
    g_raise = GetParam().raise;
    // The row with the null name and -1 ends the table, and it is included in the count of 2
    // passed to the call.
    uf_styler_callback_row_t table[] = {{"__dialog__", 8, 0, throwing_constructor}, {nullptr, -1, 0, nullptr}};
    Bracket b;
    // Starts at -1, which is not the answer of a finished dialog (3 below), so the check after the
    // call shows that the failed call left it unwritten.
    int response = -1;
    EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", table, 2, nullptr, &response), 910018);
    EXPECT_EQ(response, -1);
    EXPECT_EQ(calls_of(standin::HostOp::UF_STYLER_create_dialog).at(0).status, 910018);
    auto v = s::violations();
    // Must be an ASSERT: the lines after it index v[0], which would be out of bounds if no
    // violation had been recorded.
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::exception});
    EXPECT_EQ(v[0].op, HostOp::UF_STYLER_create_dialog);
    EXPECT_NE(v[0].what.find(GetParam().what), std::string::npos) << v[0].what;

    // Only the closing row, so no constructor runs and nothing throws. With no steps queued the
    // dialog still ends by itself and answers 3, which it could not do if the first one were still
    // open.
    uf_styler_callback_row_t plain[] = {{nullptr, -1, 0, nullptr}};
    EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", plain, 1, nullptr, &response), 0);
    EXPECT_EQ(response, 3);
}

TEST_P(StandinEscape, FromASelectionInitProcedureBecomesAStatus) {
    accept_violations();
    g_raise = GetParam().raise;
    Bracket b;
    s::Tag p = s::add_point({0, 0, 0});
    s::queue_selection(1, {p});
    int response = 0, count = 0;
    tag_t *objects = nullptr;
    // The init procedure throws before any pick is handed over, so there is no array to free on
    // this path.
    EXPECT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, throwing_init, nullptr, &response, &count, &objects), 910018);
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::exception});
    EXPECT_EQ(v[0].op, HostOp::UF_UI_select_with_class_dialog);
    // The selection is over: the next one is not refused as busy.
    s::queue_selection(1, {p});
    // Passes no init procedure, so the same queued point now comes back as a pick. ASSERT stops
    // the test before objects is used if the call was refused.
    ASSERT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, nullptr, nullptr, &response, &count, &objects), 0);
    EXPECT_EQ(count, 1);
    UF_free(objects);
}

// Each of the two TEST_P bodies runs once per entry of kThrown, giving names such as
// Cases/StandinEscape.FromASelectionInitProcedureBecomesAStatus/BadAlloc.
INSTANTIATE_TEST_SUITE_P(Cases, StandinEscape, ::testing::ValuesIn(kThrown),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandinBoundary, AThrowingEventListenerIsAViolationAndTheCallGoesOn) {
    accept_violations();
    int heard = 0;
    // Throws a std::exception for the message event and a plain int for the status event, so both
    // ways of describing a failure are covered. Violation events are only counted.
    s::set_event_listener([&](const s::Event &e) {
        if (e.kind == s::EventKind::violation) ++heard;
        if (e.kind == s::EventKind::message) throw std::runtime_error("listener broke");
        if (e.kind == s::EventKind::status) throw 7;
    });
    Bracket b;
    // Status 0 although the listener threw: a broken observer must not change what the tool sees.
    // The box and the status line checked below were recorded all the same.
    EXPECT_EQ(uc1601("hello", 1), 0);
    EXPECT_EQ(UF_UI_set_status("ready"), 0);
    ASSERT_EQ(s::message_boxes().size(), 1u);
    EXPECT_EQ(s::status_line(), "ready");
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{VK::listener_threw, VK::listener_threw}));
    EXPECT_EQ(v[0].op, HostOp::uc1601);
    EXPECT_EQ(v[0].what, "listener broke");
    EXPECT_EQ(v[1].op, HostOp::UF_UI_set_status);
    EXPECT_EQ(v[1].what, "an exception that is not a std::exception");
    EXPECT_EQ(heard, 0) << "the listener's own failure is not sent back to it";
}

TEST_F(StandinBoundary, ResetDuringAnOperationIsRefused) {
    accept_violations();
    // The message event is sent while uc1601 is still running, so this reset arrives in the middle
    // of an operation.
    s::set_event_listener([](const s::Event &e) {
        if (e.kind == s::EventKind::message) s::reset();
    });
    Bracket b;
    // The named point acts as a marker: finding it under the same tag afterwards shows that the
    // session survived.
    s::Tag p = s::add_point({0, 0, 0}, "kept");
    EXPECT_EQ(uc1601("hello", 1), 0);
    EXPECT_EQ(s::message_boxes().size(), 1u);
    EXPECT_EQ(s::find("kept"), p) << "the session was reset under the running call";
    // The level opened by the Bracket still counts; a reset that went through would leave its
    // closing call unmatched.
    EXPECT_EQ(s::init_depth(), 1);
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::reset_during_call});
    EXPECT_EQ(v[0].op, HostOp::uc1601);
    s::set_event_listener(nullptr);
}

// Returns normally, unlike the throwing callbacks, so the dialog carries on after the refused
// reset.
int resetting_constructor(int, void *, uf_styler_item_value_t *) {
    s::reset();
    return 0;
}

TEST_F(StandinBoundary, ResetFromADialogCallbackLeavesTheDialogWhole) {
    expect_violation(VK::reset_during_call, HostOp::UF_STYLER_create_dialog);
    uf_styler_callback_row_t table[] = {{"__dialog__", 8, 0, resetting_constructor}, {nullptr, -1, 0, nullptr}};
    Bracket b;
    // Queued before the dialog opens, so the steps are pending when the constructor tries to
    // reset. The dialog still plays to the cancel and records exactly one response, 3.
    s::queue_dialog({s::Step::set_int("COPY", 2), s::Step::cancel()});
    int response = -1;
    EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", table, 2, nullptr, &response), 0);
    EXPECT_EQ(response, 3);
    EXPECT_EQ(s::dialog_responses(), std::vector<int>{3});
}

TEST_F(StandinBoundary, FaultWithStatusZeroIsRefused) {
    // Status 0 means success, so a fault carrying it would look to the tool like a call that
    // worked. It is refused when it is set up, not when it would fire.
    EXPECT_THROW(s::inject_fault(standin::HostOp::UF_OBJ_set_color, 1, 0), std::invalid_argument);
    Bracket b;
    s::Tag p = s::add_point({0, 0, 0});
    // This is call 1, the very one the refused fault was aimed at, so a fault stored despite the
    // exception would show here.
    EXPECT_EQ(UF_OBJ_set_color(p, 4), 0);
    EXPECT_EQ(s::object(p)->color, 4) << "the refused fault still fired";
    EXPECT_FALSE(calls_of(standin::HostOp::UF_OBJ_set_color).at(0).injected);
}

}  // namespace
