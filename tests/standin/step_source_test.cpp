// A step source in place of the queues: the selection, the dialog, the vector dialog and the
// message box ask it, and its steps run through the same engine as scripted ones.
#include <optional>

#include "abi.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using St = s::Step;

namespace {

// Answers from lists given by the test and keeps what it was asked.
class ListSource : public s::StepSource {
public:
    // Returned unchanged for every selection ask, not used up like the steps, so one value serves
    // repeated dialogs until the test replaces it.
    s::SelectionAnswer selection_answer;
    std::vector<St> steps;
    s::VectorAnswer vector_answer;

    std::vector<s::SelectionAsk> selections;
    std::vector<std::vector<s::ItemState>> dialog_views;  // items at each ask
    std::vector<std::string> events;

    s::SelectionAnswer selection(const s::SelectionAsk &ask) override {
        selections.push_back(ask);
        return selection_answer;
    }
    void dialog_opens(int dialog) override { events.push_back("opens " + std::to_string(dialog)); }
    std::optional<St> dialog_step(const s::DialogAsk &ask) override {
        // The items are copied before the check for remaining steps, so an ask that gets no step
        // still leaves a view, and later callbacks cannot alter the views already kept.
        dialog_views.push_back(*ask.items);
        if (next_ >= steps.size()) return std::nullopt;
        return steps[next_++];
    }
    void dialog_closes(int dialog) override { events.push_back("closes " + std::to_string(dialog)); }
    s::VectorAnswer vector(const std::string &title) override {
        events.push_back("vector " + title);
        return vector_answer;
    }
    void message(const std::string &text) override { events.push_back("message " + text); }

private:
    // Only moves forward. Each test gets a fresh fixture and with it a fresh source, so the steps
    // start at index 0 every time.
    std::size_t next_ = 0;
};

class StandinStepSource : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        s::set_step_source(&source);
    }
    void TearDown() override {
        // Detached before the base teardown and before the fixture destroys `source`, so the
        // engine is not left holding a pointer to a dead object.
        s::set_step_source(nullptr);
        HostTest::TearDown();
    }
    ListSource source;
};

int g_init_answer = 1;
// Init callback for the selection dialog. A mask that cannot be set gives 0, the same answer as
// the test's declining pass; otherwise the test picks the result through g_init_answer.
int lines_only(void *select, void *) {
    const uf_sel_mask_triple_t mask[] = {{3, 0, 0}};
    if (UF_UI_set_sel_mask(select, 3, 1, mask) != 0) return 0;
    return g_init_answer;
}

// The reference points into the vector passed in, so it is valid only while that vector lives
// unchanged. An unknown id throws, which fails the test instead of comparing against a default
// item.
const s::ItemState &item(const std::vector<s::ItemState> &items, const std::string &id) {
    for (const s::ItemState &it : items)
        if (it.id == id) return it;
    throw std::runtime_error("no item " + id);
}

int g_reverse_presses = 0;
// Sets attribute 0 of HEIGHT to 0, after which the first view shows the item as not sensitive. The
// value is freed whether or not the set succeeded, so the status is saved first.
int cb_constructor(int id, void *, uf_styler_item_value_t *) {
    uf_styler_item_value_t d{};
    d.item_attr = 0;
    d.item_id = "HEIGHT";
    d.subitem_index = -1;
    d.value.integer = 0;
    const int st = UF_STYLER_set_value(id, &d);
    UF_STYLER_free_value(&d);
    return st == 0 ? 0 : 1;
}
int cb_ok(int, void *, uf_styler_item_value_t *) { return 1; }
int cb_reverse(int, void *, uf_styler_item_value_t *) {
    ++g_reverse_presses;
    return 0;
}
// open_dialog passes the row count as 4, which includes the closing null row; adding a row means
// changing that number too.
uf_styler_callback_row_t g_table[] = {
    {"__dialog__", 8, 0, cb_constructor}, {"__dialog__", 4, 0, cb_ok}, {"REVERSE", 0, 0, cb_reverse},
    {nullptr, -1, 0, nullptr},
};

int open_dialog() {
    Bracket b;
    // Starts at a value no test expects, so a call that leaves the response unwritten cannot pass
    // for 1 or 3.
    int response = -1;
    EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", g_table, 4, nullptr, &response), 0);
    return response;
}

}  // namespace

TEST_F(StandinStepSource, SelectionOffersWhatTheMaskAllowsAndRefusesTheRest) {
    Bracket b;
    const s::Tag a = s::add_curve(s::Curve::line({0, 0, 0}, {1, 0, 0}), "a");
    const s::Tag hidden = s::add_curve(s::Curve::line({0, 1, 0}, {1, 1, 0}), "hidden");
    const s::Tag arc_tag = s::add_curve(s::Curve::arc({0, 0, 0}, 1, 0, 90), "arc");
    ASSERT_EQ(UF_OBJ_set_blank_status(hidden, 1), 0);
    for (const int init : {1, 0}) {
        SCOPED_TRACE(init);
        g_init_answer = init;
        // Drops the ask of the previous pass, so the size check and selections[0] below refer to
        // this pass alone.
        source.selections.clear();
        // Names both curves although the mask leaves the arc out. With init 1 only `a` comes back,
        // so count is 1; with init 0 the same answer yields response 4 and no objects.
        source.selection_answer = {1, {a, arc_tag}};
        int response = 0, count = 0;
        tag_t *objects = nullptr;
        ASSERT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, lines_only, nullptr, &response, &count, &objects), 0);
        ASSERT_EQ(source.selections.size(), 1u);
        const s::SelectionAsk &ask = source.selections[0];
        EXPECT_EQ(ask.prompt, "p");
        EXPECT_EQ(ask.shown, init == 1);
        if (init == 1) {
            EXPECT_EQ(ask.pickable, std::vector<s::Tag>{a});
            // The engine checks the answer as it checks a scripted one.
            EXPECT_EQ(response, 1);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(objects[0], a);
        } else {
            EXPECT_TRUE(ask.pickable.empty());
            EXPECT_EQ(response, 4);
            EXPECT_EQ(count, 0);
        }
        UF_free(objects);
    }
    EXPECT_EQ(s::pending_selections(), 0u);
}

TEST_F(StandinStepSource, DialogStepsComeFromTheSourceAndSeeTheItemsAsTheCallbacksLeftThem) {
    // Announced before the dialog runs, for the HEIGHT step: the constructor made that item
    // insensitive, so setting it to 5 is refused.
    expect_violation(s::ViolationKind::step_refused);
    g_reverse_presses = 0;
    source.steps = {St::press("REVERSE"), St::set_real("HEIGHT", 5), St::set_real("DISTANCE", 2.5), St::ok()};
    EXPECT_EQ(open_dialog(), 1);
    EXPECT_EQ(g_reverse_presses, 1);
    // Four steps make four asks, since OK closes the dialog before a fifth. View n is taken before
    // step n runs: view 2 follows the refused HEIGHT step and view 3 follows the DISTANCE step.
    ASSERT_EQ(source.dialog_views.size(), 4u);  // after the constructor and after three steps
    EXPECT_FALSE(item(source.dialog_views[0], "HEIGHT").sensitive);
    EXPECT_DOUBLE_EQ(item(source.dialog_views[2], "HEIGHT").real, 1.0) << "a refused step changes nothing";
    EXPECT_DOUBLE_EQ(item(source.dialog_views[3], "DISTANCE").real, 2.5);
    EXPECT_EQ(source.events, (std::vector<std::string>{"opens 1", "closes 1"}));
    EXPECT_EQ(s::dialog_snapshots().size(), 5u);
}

// The step list is left empty, so the first ask already gets no step and the dialog ends with
// response 3.
TEST_F(StandinStepSource, NoStepClosesTheDialogByItsCloseBox) {
    EXPECT_EQ(open_dialog(), 3);  // and no violation: a source that ends is not a script left open
}

TEST_F(StandinStepSource, VectorAndMessageGoToTheSource) {
    Bracket b;
    // Direction and point differ, so outputs that were swapped or left at zero would fail the
    // checks below.
    source.vector_answer = {2, {0, 1, 0}, {4, 5, 6}};
    int mode = 13, response = 0;
    double vec[3] = {}, point[3] = {};
    ASSERT_EQ(UF_UI_specify_vector("v", &mode, 1, vec, point, &response), 0);
    EXPECT_EQ(response, 2);
    EXPECT_TRUE(vec_near({vec[0], vec[1], vec[2]}, {0, 1, 0}));
    EXPECT_TRUE(vec_near({point[0], point[1], point[2]}, {4, 5, 6}));
    ASSERT_EQ(uc1601("m", 1), 0);
    EXPECT_EQ(source.events, (std::vector<std::string>{"vector v", "message m"}));
    EXPECT_EQ(s::pending_vectors(), 0u);
}
