// The parameter dialog engine, against a fake tool's callback table.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

#include "abi.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::EventKind;
using s::HostOp;
using IK = s::ItemKind;
using VK = s::ViolationKind;
namespace fs = std::filesystem;

namespace {

using Handler = std::function<int(int dialog_id, uf_styler_item_value_t *rec)>;

// The fake tool: one handler per row of its table, and the rows that ran.
struct FakeTool {
    // A handler left empty counts as one that answers 0, because dispatch tests it before calling.
    // A test therefore sets only the callbacks whose answer matters to it.
    Handler constructor, ok, apply, cancel, method, reverse, rough;
    std::vector<std::string> ran;
    std::vector<std::string> row_items;  // item identifier of the record each callback got
};
// The callback table holds plain function pointers, which cannot carry a test's state, so the
// handlers and the log of runs live in this one global. SetUp replaces it before each test.
FakeTool g_tool;

// Both lists are appended to before the handler runs, so they stay the same length and in call
// order: ran[i] and row_items[i] describe the same call. A null record, or one with a null
// identifier, is logged as an empty string, since building a std::string from a null pointer is
// undefined.
int dispatch(const char *what, const Handler &h, int id, uf_styler_item_value_t *rec) {
    g_tool.ran.push_back(what);
    g_tool.row_items.push_back(rec && rec->item_id ? rec->item_id : "");
    return h ? h(id, rec) : 0;
}
// There is one function per table row because the row itself is what tells the callbacks apart.
// The unnamed second argument is ignored, and the tests here pass nullptr as the corresponding
// argument when they create the dialog.
int cb_constructor(int id, void *, uf_styler_item_value_t *r) { return dispatch("constructor", g_tool.constructor, id, r); }
int cb_ok(int id, void *, uf_styler_item_value_t *r) { return dispatch("ok", g_tool.ok, id, r); }
int cb_apply(int id, void *, uf_styler_item_value_t *r) { return dispatch("apply", g_tool.apply, id, r); }
int cb_cancel(int id, void *, uf_styler_item_value_t *r) { return dispatch("cancel", g_tool.cancel, id, r); }
int cb_method(int id, void *, uf_styler_item_value_t *r) { return dispatch("method", g_tool.method, id, r); }
int cb_reverse(int id, void *, uf_styler_item_value_t *r) { return dispatch("reverse", g_tool.reverse, id, r); }
int cb_rough(int id, void *, uf_styler_item_value_t *r) { return dispatch("rough", g_tool.rough, id, r); }

// The row with the null name ends the table and must stay last. METHOD, REVERSE and ROUGH must
// also exist as items in whatever dialog file is opened with this table, since a row naming an
// item the file lacks makes the open fail.
uf_styler_callback_row_t g_table[] = {
    {"__dialog__", 8, 0, cb_constructor}, {"__dialog__", 4, 0, cb_ok},  {"__dialog__", 5, 0, cb_apply},
    {"__dialog__", 6, 0, cb_cancel},      {"METHOD", 0, 0, cb_method},  {"REVERSE", 0, 0, cb_reverse},
    {"ROUGH", 1, 0, cb_rough},            {nullptr, -1, 0, nullptr},
};
// The count includes the terminating row: seven callbacks and the null row give 8.
// TableWithoutTerminatorIsRefused relies on this when it passes one less.
constexpr int table_rows = sizeof g_table / sizeof g_table[0];

// The answer is captured by value, so the handler stays valid after this function has returned.
Handler returns(int r) {
    return [r](int, uf_styler_item_value_t *) { return r; };
}

class StandinDialog : public HostTest {
protected:
    // Replacing the whole FakeTool also drops handlers from an earlier test. Some of them capture
    // that test's locals by reference and would dangle if a later dialog ran them.
    void SetUp() override {
        HostTest::SetUp();
        g_tool = FakeTool{};
    }
    // Opens quenlar.dlg with the fake table; the dialog's response, or -1 when it did not open.
    int open(int *status = nullptr) {
        // The bracket is a local so that it surrounds the whole dialog: the create call blocks
        // until the dialog has closed, and every callback runs inside it.
        Bracket b;
        int response = -1;
        // The caller gets the raw status only if it asks for it. The response alone cannot say why
        // an open failed, because each non-zero status is folded into -1 below.
        int st = UF_STYLER_create_dialog("quenlar.dlg", g_table, table_rows, nullptr, &response);
        if (status) *status = st;
        return st == 0 ? response : -1;
    }
    // The result refers into the snapshot passed in, so that snapshot must outlive it; callers
    // keep theirs in a named local.
    static const s::ItemState &item(const s::DialogSnapshot &snap, const std::string &id) {
        for (const s::ItemState &it : snap.items)
            if (it.id == id) return it;
        // An unknown identifier throws, so a misspelt name fails the test with that name in the
        // message instead of yielding some default item.
        throw std::runtime_error("no item " + id);
    }
};

TEST_F(StandinDialog, TheDialogFileHoldsTheSixteenItems) {
    g_tool.ok = returns(1);
    // One ok step is enough to end the dialog, because the ok handler above answers 1. An answer
    // of 0 would have kept it open.
    s::queue_dialog({s::Step::ok()});
    ASSERT_EQ(open(), 1);
    auto snaps = s::dialog_snapshots();
    ASSERT_FALSE(snaps.empty());
    // The options column is the expected number of options, which is 0 for every kind other than
    // choice. The size check before the loop matters, as the loop looks up only the wanted
    // identifiers and would not notice an extra item.
    struct Want {
        const char *id;
        IK kind;
        std::size_t options;
    } want[] = {{"METHOD", IK::choice, 3},    {"DISTANCE", IK::real, 0},  {"HEIGHT", IK::real, 0},
                {"ANGLE", IK::real, 0},       {"DIMENSION", IK::real, 0}, {"VECTOR", IK::choice, 7},
                {"TRIM", IK::choice, 4},      {"EXTEND", IK::real, 0},    {"GROUP", IK::toggle, 0},
                {"TOLERANCE", IK::real, 0},   {"COPY", IK::integer, 0},   {"ROUGH", IK::toggle, 0},
                {"INPUT", IK::choice, 3},     {"SELECT", IK::choice, 2},  {"REVERSE", IK::button, 0},
                {"SHOW", IK::button, 0}};
    ASSERT_EQ(snaps[0].items.size(), 16u);
    for (const Want &w : want) {
        const s::ItemState &it = item(snaps[0], w.id);
        EXPECT_EQ(it.kind, w.kind) << w.id;
        EXPECT_EQ(it.options.size(), w.options) << w.id;
        EXPECT_FALSE(it.label.empty()) << w.id;
    }
    // Option indexes start at 0, so this is the third and last option of METHOD.
    // StepsTheUserCouldNotTakeAreRefused depends on it being insensitive when the dialog opens.
    EXPECT_FALSE(item(snaps[0], "METHOD").option_sensitive[2]);
    EXPECT_EQ(item(snaps[0], "TRIM").integer, 1);
    EXPECT_DOUBLE_EQ(item(snaps[0], "TOLERANCE").real, 0.001);
}

// One run of the dialog: the steps to play, what each callback answers, and what must come out.
// The cases fill it by position, so a field added or moved here shifts each of them.
struct ResponseCase {
    const char *name;
    std::vector<s::Step> script;
    // An answer of 0 keeps the dialog open and 1 closes it. The four are in the order constructor,
    // ok, apply, method; cancel has no field since its answer makes no difference.
    int constructor_result, ok_result, apply_result, method_result;
    int response;
    std::vector<std::string> ran;
    bool script_left_open;
};
// googletest finds this overload by argument type and prints the case's name when a test fails,
// instead of a dump of the struct's bytes.
void PrintTo(const ResponseCase &c, std::ostream *os) { *os << c.name; }

class StandinDialogResponse : public StandinDialog, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(StandinDialogResponse, ClosesWithTheResponseOfItsCallbacks) {
    const ResponseCase &c = GetParam();
    // The expectation has to be in place before the dialog runs, since the violation is raised
    // while the create call is still in progress.
    if (c.script_left_open) expect_violation(VK::script_left_dialog_open, HostOp::UF_STYLER_create_dialog);
    g_tool.constructor = returns(c.constructor_result);
    g_tool.ok = returns(c.ok_result);
    g_tool.apply = returns(c.apply_result);
    g_tool.method = returns(c.method_result);
    g_tool.cancel = returns(1);  // closes whatever it answers
    // With an empty script nothing is queued at all, so NoScriptClosesByTheCloseBox exercises a
    // dialog that finds no script waiting, not one that finds an empty script.
    if (!c.script.empty() || c.script_left_open) s::queue_dialog(c.script);
    EXPECT_EQ(open(), c.response);
    EXPECT_EQ(g_tool.ran, c.ran);
    // The braces make a list with one element, not a list of that length. So exactly one dialog
    // must have been answered, and the recorded response must agree with the one handed back to
    // the caller.
    EXPECT_EQ(s::dialog_responses(), std::vector<int>{c.response});
    // This holds even when the dialog closed before its script was finished: the unplayed steps go
    // with it and are not left over for a later dialog.
    EXPECT_EQ(s::pending_dialogs(), 0u);
}

using St = s::Step;
// The response is 1 when ok closes the dialog, 2 when apply, the constructor or an item callback
// does, and 3 when cancel does. In ApplyCloses the constructor answers 0 and apply answers 1, so
// the result is 2 and the queued ok never runs. In ItemCallbacksRun the DISTANCE step leaves no
// entry in the list, because the table has no row for that item.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinDialogResponse,
    ::testing::Values(
        ResponseCase{"OkCloses", {St::ok()}, 0, 1, 0, 0, 1, {"constructor", "ok"}, false},
        ResponseCase{"OkKeptOpenThenCancel", {St::ok(), St::cancel()}, 0, 0, 0, 0, 3, {"constructor", "ok", "cancel"}, false},
        ResponseCase{"ApplyCloses", {St::apply(), St::ok()}, 0, 1, 1, 0, 2, {"constructor", "apply"}, false},
        ResponseCase{"ApplyThenOk", {St::apply(), St::ok()}, 0, 1, 0, 0, 1, {"constructor", "apply", "ok"}, false},
        ResponseCase{"CloseBoxRunsCancel", {St::close_box()}, 0, 0, 0, 0, 3, {"constructor", "cancel"}, false},
        ResponseCase{"ConstructorCloses", {St::ok()}, 1, 1, 0, 0, 2, {"constructor"}, false},
        ResponseCase{"ItemCallbackCloses", {St::choose("METHOD", 1), St::ok()}, 0, 1, 0, 1, 2, {"constructor", "method"}, false},
        ResponseCase{"ItemCallbacksRun",
                     {St::press("REVERSE"), St::toggle("ROUGH"), St::set_real("DISTANCE", 2), St::ok()},
                     0, 1, 0, 0, 1, {"constructor", "reverse", "rough", "ok"}, false},
        ResponseCase{"NoScriptClosesByTheCloseBox", {}, 0, 0, 0, 0, 3, {"constructor", "cancel"}, false},
        ResponseCase{"ScriptEndsWithTheDialogOpen", {St::apply()}, 0, 0, 0, 0, 3, {"constructor", "apply", "cancel"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandinDialog, CallbacksGetTheDialogIdAndTheirItem) {
    int seen = 0;
    // The comma expression stores the identifier and then yields 0, so the dialog goes on to its
    // script. The method handler later compares its own identifier with the stored one.
    g_tool.constructor = [&](int id, uf_styler_item_value_t *) { return seen = id, 0; };
    g_tool.method = [&](int id, uf_styler_item_value_t *r) {
        EXPECT_EQ(id, seen);
        EXPECT_EQ(r->value.integer, 1) << "the record carries the chosen option";
        return 0;
    };
    g_tool.ok = returns(1);
    s::queue_dialog({St::choose("METHOD", 1), St::ok()});
    EXPECT_EQ(open(), 1);
    EXPECT_NE(seen, 0);
    // The rows of the dialog itself get a record naming __dialog__, while an item's row gets that
    // item's identifier.
    EXPECT_EQ(g_tool.row_items, (std::vector<std::string>{"__dialog__", "METHOD", "__dialog__"}));
}

TEST_F(StandinDialog, StepsTheUserCouldNotTakeAreRefused) {
    accept_violations();
    g_tool.constructor = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        // Attribute 0 is sensitivity and attribute 2 is the value. With attribute 0, a subitem
        // index of -1 addresses the item as a whole, while 0 and up would address one of its
        // options. Writing 0 here greys out HEIGHT, so the first scripted step must be refused.
        d.item_attr = 0;
        d.item_id = "HEIGHT";
        d.subitem_index = -1;
        d.value.integer = 0;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        UF_STYLER_free_value(&d);
        return 0;
    };
    EventLog log;
    // Each of the first five steps is refused for a different reason. TRIM has 4 options, so its
    // valid indexes are 0 to 3 and 4 is one too many; COPY is an integer item, so setting a real
    // is the wrong kind. The last two steps are valid and show that the script carries on after
    // refusals.
    s::queue_dialog({St::set_real("HEIGHT", 5), St::choose("METHOD", 2), St::choose("TRIM", 4), St::set_real("COPY", 2),
                     St::toggle("NOPE"), St::set_int("COPY", 3), St::ok()});
    g_tool.ok = returns(1);
    EXPECT_EQ(open(), 1);
    using SR = s::StepRefusal;
    // The pairs are in script order, because the violations and the refusal events are both
    // compared with them index by index.
    const std::vector<std::pair<SR, std::string>> want = {{SR::insensitive_item, "HEIGHT"},
                                                          {SR::insensitive_option, "METHOD"},
                                                          {SR::no_option, "TRIM"},
                                                          {SR::wrong_kind, "COPY"},
                                                          {SR::no_item, "NOPE"}};
    auto v = s::violations();
    ASSERT_EQ(v.size(), want.size());
    const auto refused = log.of(EventKind::step_refused);
    ASSERT_EQ(refused.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(v[i].kind, VK::step_refused) << i;
        EXPECT_EQ(v[i].refusal, want[i].first) << i;
        EXPECT_EQ(v[i].item, want[i].second) << i;
        EXPECT_EQ(refused[i].refusal, want[i].first) << i;
        EXPECT_EQ(refused[i].step.item, want[i].second) << i;
        EXPECT_EQ(refused[i].dialog, 1);
    }
    EXPECT_EQ(g_tool.ran, (std::vector<std::string>{"constructor", "ok"})) << "a refused choice runs no callback";
    auto snaps = s::dialog_snapshots();
    // A refused step still gets its snapshot, so snaps[i] is the state after step i and snaps[0]
    // the state at opening. That is why snaps[3] is used to show TRIM unchanged by the third step,
    // and snaps[6] to show COPY at 3.
    ASSERT_EQ(snaps.size(), 8u);  // open + seven steps
    EXPECT_EQ(snaps[0].step, 0);
    EXPECT_FALSE(item(snaps[0], "HEIGHT").sensitive);
    EXPECT_DOUBLE_EQ(item(snaps[1], "HEIGHT").real, 1.0);
    EXPECT_EQ(item(snaps[3], "TRIM").integer, 1);
    EXPECT_EQ(snaps[6].step, 6);
    EXPECT_EQ(snaps[6].played, St::set_int("COPY", 3));
    EXPECT_EQ(item(snaps[6], "COPY").integer, 3);
    EXPECT_EQ(snaps[7].played, St::ok());
    // Only the one step that changed an item tells of a change.
    const auto changed = log.of(EventKind::item_changed);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].items.at(0).id, "HEIGHT") << "the constructor's write";
    EXPECT_EQ(changed[1].items.at(0).id, "COPY");
    EXPECT_EQ(changed[1].items.at(0).integer, 3);
}

TEST_F(StandinDialog, UnreleasedStylerRecordIsAViolation) {
    expect_violation(VK::record_not_released, HostOp::UF_STYLER_create_dialog);
    // Asking for a value attaches the record to the host, and this handler returns with it still
    // attached. The fault is reported against the create call that ran the dialog, not against the
    // ask.
    g_tool.constructor = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_id = "COPY";
        d.item_attr = 2;
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        return 0;  // never freed
    };
    // This handler does release its record, so the expected violation can only stem from the
    // constructor's.
    g_tool.ok = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_id = "COPY";
        d.item_attr = 2;
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        UF_STYLER_free_value(&d);
        UF_STYLER_free_value(&d);  // a second release is harmless
        return 1;
    };
    s::queue_dialog({St::ok()});
    EXPECT_EQ(open(), 1);
}

// The tool ignores the status of UF_STYLER_free_value: a fault injected there still detaches
// the record, so no "not released" violation follows.
TEST_F(StandinDialog, RecordIsReleasedWhenItsFreeAnswersAFault) {
    // The fault hits the first free call and makes it answer the given status. The handler below
    // must see that very number, which proves the injected fault was the one met.
    s::inject_fault(standin::HostOp::UF_STYLER_free_value, 1, 910011);
    g_tool.constructor = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_id = "COPY";
        d.item_attr = 2;
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(UF_STYLER_free_value(&d), 910011);
        return 0;
    };
    g_tool.ok = returns(1);
    s::queue_dialog({St::ok()});
    EXPECT_EQ(open(), 1);
}

TEST_F(StandinDialog, ValuesRoundTripThroughTheRecord) {
    // A single record serves all five items: only the fields that differ are rewritten between
    // calls, and one free at the end is enough. Fields not rewritten carry over, so the attribute
    // stays 2 until it is set to 0 for METHOD.
    g_tool.constructor = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_attr = 2;
        d.item_id = "TRIM";
        // A choice is written through subitem_index but read back through value.integer, as the ok
        // handler below shows for TRIM. The other items use the value for both directions.
        d.subitem_index = 2;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        d.item_id = "DISTANCE";
        d.value.real = 2.5;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        d.item_id = "COPY";
        d.value.integer = 4;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        d.item_id = "GROUP";
        d.value.integer = 1;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        // From here the record speaks of sensitivity: option 1 of METHOD is switched off by
        // writing 0.
        d.item_attr = 0;
        d.item_id = "METHOD";
        d.subitem_index = 1;
        d.value.integer = 0;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        UF_STYLER_free_value(&d);
        return 0;
    };
    // The ok callback runs after the script, so it sees the constructor's values except for
    // DISTANCE, which the script has overwritten.
    g_tool.ok = [](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_attr = 2;
        d.item_id = "TRIM";
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(d.value.integer, 2);
        d.item_id = "DISTANCE";
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        // NaN compares unequal to everything, itself included, so an equality check could not pass
        // here.
        EXPECT_TRUE(std::isnan(d.value.real)) << "the script set NaN";
        d.item_id = "COPY";
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(d.value.integer, 4);
        d.item_id = "GROUP";
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(d.value.integer, 1);
        d.item_attr = 0;
        d.item_id = "METHOD";
        d.subitem_index = 1;
        EXPECT_EQ(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(d.value.integer, 0);
        UF_STYLER_free_value(&d);
        return 1;
    };
    s::queue_dialog({St::set_real("DISTANCE", std::numeric_limits<double>::quiet_NaN()), St::ok()});
    EXPECT_EQ(open(), 1);
    // The first snapshot is taken after the constructor and before the first step, so DISTANCE
    // still holds 2.5 and not the script's NaN.
    auto snap = s::dialog_snapshots().at(0);
    EXPECT_DOUBLE_EQ(item(snap, "DISTANCE").real, 2.5);
    EXPECT_FALSE(item(snap, "METHOD").option_sensitive[1]);
}

// One faulty request on a value record, together with the violation it must raise. The item, attr,
// sub and value fields are copied into the record as they are, and set chooses between writing and
// asking.
struct RecordCase {
    const char *name;
    // Added to the real dialog identifier, so 0 addresses the open dialog and 1 an identifier that
    // no open dialog has: 7001 + 1 gives the 7002 that WrongDialogId expects.
    int id_offset;
    const char *item;
    int attr, sub;
    bool set, int_into_real;
    int value;
    s::ViolationKind violation;
    long long at_fault;  // the number the violation names (0 when it names none)
};
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class StandinStylerRecord : public StandinDialog, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(StandinStylerRecord, InvalidRequestsFail) {
    const RecordCase &c = GetParam();
    accept_violations();
    int status = 0;
    g_tool.constructor = [&](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        if (c.int_into_real) {  // a set leaves the host's mark in the value; an int keeps it
            d.item_attr = 2;
            d.item_id = "COPY";
            d.value.integer = 2;
            EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
        }
        d.item_id = c.item;
        d.item_attr = c.attr;
        d.subitem_index = c.sub;
        // The value goes in through the integer member for every case, including the real item
        // EXTEND, where this is the very mistake under test.
        d.value.integer = c.value;
        // The status is carried out by reference and checked only after the dialog has closed. A
        // failed request does not stop the dialog, which is why open must still answer 1.
        status = c.set ? UF_STYLER_set_value(id + c.id_offset, &d) : UF_STYLER_ask_value(id + c.id_offset, &d);
        // The record is released even though the request failed, so that a "not released"
        // violation cannot join the single one expected below.
        UF_STYLER_free_value(&d);
        return 0;
    };
    g_tool.ok = returns(1);
    s::queue_dialog({St::ok()});
    EXPECT_EQ(open(), 1);
    EXPECT_NE(status, 0);
    auto v = s::violations();
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{c.violation});
    EXPECT_EQ(v[0].op, c.set ? HostOp::UF_STYLER_set_value : HostOp::UF_STYLER_ask_value);
    EXPECT_EQ(v[0].item, c.item);
    EXPECT_EQ(v[0].value, c.at_fault);
}

// The index cases sit just past the end: VECTOR has 7 options, so index 7 is the first bad one,
// and METHOD has 3, so 3 is. A subitem of -1 is refused as a choice's value, although with
// attribute 0 it is accepted as meaning the whole item.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinStylerRecord,
    ::testing::Values(RecordCase{"WrongDialogId", 1, "COPY", 2, 0, false, false, 0, VK::no_open_dialog, 7002},
                      RecordCase{"UnknownItem", 0, "NOPE", 2, 0, false, false, 0, VK::no_such_item, 0},
                      RecordCase{"DialogIsNoItem", 0, "__dialog__", 2, 0, true, false, 0, VK::no_such_item, 0},
                      RecordCase{"BadAttribute", 0, "COPY", 1, 0, true, false, 0, VK::bad_attribute, 1},
                      RecordCase{"ChoiceIndexOutOfRange", 0, "VECTOR", 2, 7, true, false, 0, VK::no_such_option, 7},
                      RecordCase{"NegativeChoiceIndex", 0, "INPUT", 2, -1, true, false, 0, VK::no_such_option, -1},
                      RecordCase{"SensitivityNotZeroOrOne", 0, "DISTANCE", 0, -1, true, false, 2, VK::bad_sensitivity, 2},
                      RecordCase{"OptionOfANonChoice", 0, "DISTANCE", 0, 0, true, false, 1, VK::bad_subitem, 0},
                      RecordCase{"OptionOutOfRange", 0, "METHOD", 0, 3, true, false, 1, VK::bad_subitem, 3},
                      RecordCase{"IntWrittenIntoAReal", 0, "EXTEND", 2, 0, true, true, 3, VK::real_written_as_integer, 0},
                      RecordCase{"ButtonHasNoValue", 0, "SHOW", 2, 0, false, false, 0, VK::button_has_no_value, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandinDialog, JournalNamesTheDecodedItemAndReleaseReadsNoStrayRecord) {
    accept_violations();
    // The record stores only a pointer to these bytes, so the string must live until the record is
    // released. Being a local of the test, it outlasts the dialog and the constructor that borrows
    // it.
    const std::string raw = cp932("距離");
    g_tool.constructor = [&](int id, uf_styler_item_value_t *) {
        uf_styler_item_value_t d{};
        d.item_id = raw.c_str();
        d.item_attr = 2;
        // The ask fails, yet the record counts as attached afterwards: the free that follows is
        // journalled under the item's name, unlike the free of the stray record.
        EXPECT_NE(UF_STYLER_ask_value(id, &d), 0);
        EXPECT_EQ(UF_STYLER_free_value(&d), 0);
        // Never attached: its identifier points nowhere and must not be read.
        uf_styler_item_value_t stray{};
        stray.item_id = reinterpret_cast<const char *>(std::uintptr_t{8});
        EXPECT_EQ(UF_STYLER_free_value(&stray), 0);
        return 0;
    };
    g_tool.ok = returns(1);
    s::queue_dialog({St::ok()});
    EXPECT_EQ(open(), 1);
    auto v = s::violations();
    // The comparison is with the full list, so it also shows that releasing a record which was
    // never attached is no violation.
    ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::no_such_item});
    EXPECT_EQ(v[0].item, "距離") << "the identifier decoded";
    // Calling rfind with position 0 and comparing with 0 tests whether the text starts this way.
    // Whatever follows the attribute in the journalled arguments is left open.
    EXPECT_EQ(calls_of(standin::HostOp::UF_STYLER_ask_value).at(0).args.rfind(std::to_string(7001) + ", 距離 attr 2", 0), 0u)
        << calls_of(standin::HostOp::UF_STYLER_ask_value).at(0).args;
    auto frees = calls_of(standin::HostOp::UF_STYLER_free_value);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[0].args, "距離");
    EXPECT_NE(frees[1].args.find("(not attached)"), std::string::npos) << frees[1].args;
}

TEST_F(StandinDialog, ValueRecordOutsideAnOpenDialogFails) {
    expect_violation(VK::no_open_dialog, HostOp::UF_STYLER_ask_value);
    Bracket b;
    uf_styler_item_value_t d{};
    d.item_id = "COPY";
    d.item_attr = 2;
    // 7001 is the identifier the first dialog of a session gets, so it is refused here because no
    // dialog is open, not because the number is odd.
    EXPECT_NE(UF_STYLER_ask_value(7001, &d), 0);
    UF_STYLER_free_value(&d);
}

// Dialog files that cannot open: each error names the file, the line and the fault.
struct BadFile {
    // When text is null no file is written, and error is null too: the test then builds the "no
    // such file" message itself.
    const char *name;
    const char *text;
    const char *error;  // after "PATH:"
};
void PrintTo(const BadFile &c, std::ostream *os) { *os << c.name; }

class StandinBadDialogFile : public StandinDialog, public ::testing::WithParamInterface<BadFile> {
protected:
    // The dialog path is replaced by a single fresh folder, so the only quenlar.dlg that can be
    // found is the one the test writes. If the folder could not be made, the fatal assertion keeps
    // the test body from running.
    void SetUp() override {
        StandinDialog::SetUp();
        dir_ = quenlar_test::make_temp_dir("standin-dlg-");
        ASSERT_FALSE(dir_.empty());
        s::set_dialog_path({dir_.string()});
    }
    void TearDown() override {
        // The overload taking an error code does not throw, so a folder that cannot be removed
        // does not keep the base class from tearing down.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        StandinDialog::TearDown();
    }
    fs::path dir_;
};

TEST_P(StandinBadDialogFile, IsRefusedWithFileLineAndReason) {
    const BadFile &c = GetParam();
    // Joined as the stand-in joins a folder of its dialog path and a file name.
    std::string file = dir_.string() + "/quenlar.dlg";
    std::string expected;
    if (c.text) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the dialog is opened. Binary mode keeps line ends and malformed bytes
        // exactly as the case gives them.
        std::ofstream(file, std::ios::binary) << c.text;
        expected = file + ":" + c.error;
    } else {
        expected = std::string("quenlar.dlg: no such file in the dialog path (") + dir_.string() + ")";
    }
    EventLog log;
    // A script is queued although it will not be played. If the bad file did open, the dialog
    // would run its callbacks and the check that none ran would catch it.
    s::queue_dialog({St::ok()});
    int status = 0;
    EXPECT_EQ(open(&status), -1);
    EXPECT_NE(status, 0);
    EXPECT_EQ(s::last_dialog_error(), expected);
    EXPECT_TRUE(g_tool.ran.empty()) << "no callback runs when the file is bad";
    // The failure must be told exactly once and carry the same status and text the caller can get,
    // so a listener needs no second query. Neither an opened nor a closed event may accompany it.
    const auto failed = log.of(EventKind::dialog_failed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].failure, c.text ? s::DialogFailure::bad_file : s::DialogFailure::no_file);
    EXPECT_EQ(failed[0].value, status);
    EXPECT_EQ(failed[0].text, expected);
    EXPECT_TRUE(log.of(EventKind::dialog_opened).empty());
    EXPECT_TRUE(log.of(EventKind::dialog_closed).empty());
    EXPECT_TRUE(s::dialog_responses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandinBadDialogFile,
    ::testing::Values(
        BadFile{"Missing", nullptr, nullptr},
        BadFile{"UnknownKeyword", "title \"t\"\nitme A real \"a\"\n", "2: unknown keyword 'itme'"},
        BadFile{"UnknownKind", "title \"t\"\nitem A float \"a\"\n",
                "2: unknown item kind 'float' (choice, toggle, int, real or button)"},
        BadFile{"DuplicateItem", "title \"t\"\nitem A real \"a\"\n# x\nitem A int \"b\"\n", "4: duplicate item A (first on line 2)"},
        BadFile{"OptionBeforeAnyItem", "title \"t\"\n  option \"x\"\n", "2: option outside a choice item"},
        BadFile{"OptionAfterAReal", "title \"t\"\nitem C choice \"c\"\n option \"o\"\nitem R real \"r\"\n option \"x\"\n",
                "5: option outside a choice item"},
        BadFile{"ChoiceWithoutOptions", "title \"t\"\nitem C choice \"c\"\nitem R real \"r\"\n", "2: choice C has no options"},
        BadFile{"LastChoiceWithoutOptions", "title \"t\"\nitem R real \"r\"\n\nitem C choice \"c\"\n", "4: choice C has no options"},
        BadFile{"UnterminatedQuote", "title \"t\"\nitem R real \"r\nitem S real \"s\"\n", "2: unterminated quoted text"},
        BadFile{"BadReal", "title \"t\"\nitem R real \"r\" value 1.5x\n", "2: bad number '1.5x' (a finite decimal number is needed)"},
        BadFile{"NanReal", "title \"t\"\nitem R real \"r\" value nan\n", "2: bad number 'nan' (a finite decimal number is needed)"},
        BadFile{"InfiniteReal", "title \"t\"\nitem R real \"r\" value -inf\n", "2: bad number '-inf' (a finite decimal number is needed)"},
        BadFile{"RealBeyondADouble", "title \"t\"\nitem R real \"r\" value 1e999\n", "2: bad number '1e999' (a finite decimal number is needed)"},
        BadFile{"HexReal", "title \"t\"\nitem R real \"r\" value 0x1p3\n", "2: bad number '0x1p3' (a finite decimal number is needed)"},
        BadFile{"BadInt", "title \"t\"\nitem N int \"n\" value 2.5\n", "2: bad number '2.5' (an integer is needed)"},
        BadFile{"ToggleValue", "title \"t\"\nitem G toggle \"g\" value 2\n", "2: a toggle's value is 0 or 1"},
        BadFile{"ButtonValue", "title \"t\"\nitem B button \"b\" value 1\n", "2: a push button has no value"},
        BadFile{"ChoiceValueOutOfRange", "title \"t\"\nitem C choice \"c\" value 1\n option \"only\"\n",
                "2: choice C has no option 1"},
        BadFile{"MissingTitle", "# no title\nitem R real \"r\"\n", "2: the dialog has no title (a line: title \"...\")"},
        BadFile{"TitleTwice", "title \"t\"\ntitle \"u\"\n", "2: the title is given twice (first on line 1)"},
        BadFile{"NoItems", "title \"t\"\n", "1: the dialog has no items"},
        BadFile{"MissingLabel", "title \"t\"\nitem R real value 1\n", "2: item R needs a label in quotes"},
        BadFile{"BadIdentifier", "title \"t\"\nitem 9A real \"r\"\n", "2: item needs an identifier (letters, digits and _)"},
        BadFile{"StrayWord", "title \"t\"\nitem R real \"r\" sensitive\n", "2: unexpected 'sensitive' in item R"},
        BadFile{"NotUtf8", "title \"\xff\"\n", "1: the line is not UTF-8 text"},
        BadFile{"AboveU10FFFF", "title \"t\"\nitem R real \"" "\xf4\x90\x80\x80" "\"\n", "2: the line is not UTF-8 text"},
        BadFile{"FiveByteForm", "title \"t\"\nitem R real \"" "\xf8\x88\x80\x80\x80" "\"\n", "2: the line is not UTF-8 text"},
        BadFile{"Overlong", "title \"t\"\nitem R real \"" "\xc0\xaf" "\"\n", "2: the line is not UTF-8 text"},
        BadFile{"Surrogate", "title \"t\"\nitem R real \"" "\xed\xa0\x80" "\"\n", "2: the line is not UTF-8 text"},
        BadFile{"CutAtTheLineEnd", "title \"t\"\nitem R real \"" "\xe3\x81" "\"\n", "2: the line is not UTF-8 text"}),
    [](const auto &info) { return std::string(info.param.name); });

// The edges of what is accepted: signed and abbreviated decimals, the last code point (the
// table's items are there for the fake tool's callback rows).
TEST_F(StandinBadDialogFile, DecimalNumbersAndEveryCodePointAreRead) {
    std::ofstream(dir_ / "quenlar.dlg", std::ios::binary)
        << "title \"t\"\n"
           "item A real \"a \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\" value +2.5\nitem B real \"b\" value -1e-3\nitem C real \"c\" value .5\n"
           "item D real \"d\" value 5.\nitem E real \"e\" value 4.9e-324\n"
           "item METHOD choice \"m\"\n option \"o\"\nitem REVERSE button \"r\"\nitem ROUGH toggle \"g\"\n";
    g_tool.ok = returns(1);
    s::queue_dialog({St::ok()});
    ASSERT_EQ(open(), 1) << s::last_dialog_error();
    const s::DialogSnapshot snap = s::dialog_snapshots().at(0);
    EXPECT_EQ(item(snap, "A").label, "a \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf");
    // These comparisons are exact on purpose: the number read from the file must be the same
    // double the compiler makes of the literal.
    EXPECT_EQ(item(snap, "A").real, 2.5);
    EXPECT_EQ(item(snap, "B").real, -1e-3);
    EXPECT_EQ(item(snap, "C").real, 0.5);
    EXPECT_EQ(item(snap, "D").real, 5.0);
    // The text 4.9e-324 stands for the smallest positive double, a subnormal. It must neither be
    // refused as out of range nor be rounded down to zero.
    EXPECT_GT(item(snap, "E").real, 0.0);
}

TEST_F(StandinDialog, TableNamingAnItemTheFileLacksIsRefused) {
    expect_violation(VK::bad_callback_table, HostOp::UF_STYLER_create_dialog);
    // Only the WIDTH row is at fault; the constructor's row and the terminator are in order, and
    // the count of 3 passed below covers all three rows.
    uf_styler_callback_row_t table[] = {{"__dialog__", 8, 0, cb_constructor}, {"WIDTH", 0, 0, cb_method}, {nullptr, -1, 0, nullptr}};
    Bracket b;
    int response = -1;
    EXPECT_NE(UF_STYLER_create_dialog("quenlar.dlg", table, 3, nullptr, &response), 0);
    // The constructor's row comes first and is valid, so an empty list shows that the whole table
    // is checked before any callback runs.
    EXPECT_TRUE(g_tool.ran.empty());
}

TEST_F(StandinDialog, TableWithoutTerminatorIsRefused) {
    expect_violation(VK::bad_callback_table, HostOp::UF_STYLER_create_dialog);
    Bracket b;
    int response = -1;
    // Passing 7 instead of 8 hides the null row, so the last row within the count is ROUGH and the
    // table has no end mark.
    EXPECT_NE(UF_STYLER_create_dialog("quenlar.dlg", g_table, table_rows - 1, nullptr, &response), 0);
}

}  // namespace
