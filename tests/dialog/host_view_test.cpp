// What the host sees of the dialog beyond its items: the callback table it is handed, and the
// METHOD write with which Apply hands the dialog on to its next input.
#include <cstring>

#include "dialog_session.h"

namespace dialog_test {
namespace {

// Every column of every row, as the host reads the table: the item, the callback type, the
// flag (1 only for the callback that opens a further dialog) and the function.
TEST(CallbackTable, EveryColumnIsAsTheHostReadsIt) {
    struct Row {
        const char *item;
        int type, flag;
        styler_cb_fn cb;
    } rows[] = {
        {"__dialog__", 8, 0, QUENLAR_constructor_cb},
        {"__dialog__", 4, 0, QUENLAR_ok_cb},
        {"__dialog__", 5, 0, QUENLAR_apply_cb},
        {"__dialog__", 6, 0, QUENLAR_cancel_cb},
        {"METHOD", 0, 0, QUENLAR_method_cb},
        {"VECTOR", 0, 1, QUENLAR_vector_cb},
        {"TRIM", 0, 0, QUENLAR_trim_cb},
        {"REVERSE", 0, 0, QUENLAR_reverse_cb},
        {"SHOW", 0, 0, QUENLAR_show_cb},
        {"ROUGH", 1, 0, QUENLAR_rough_cb},
        {nullptr, -1, 0, nullptr},
    };
    ASSERT_EQ(QUENLAR_CB_COUNT, 11);
    for (int i = 0; i < QUENLAR_CB_COUNT; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const styler_callback_t &got = QUENLAR_cbs[i];
        if (rows[i].item)
            EXPECT_STREQ(got.item_id, rows[i].item);
        else
            EXPECT_EQ(got.item_id, nullptr);
        EXPECT_EQ(got.type, rows[i].type);
        EXPECT_EQ(got.flag, rows[i].flag);
        EXPECT_EQ(got.cb, rows[i].cb);
    }
}

using standin::HostOp;

class ApplyHandsOn : public DialogTest {};

// After its copies Apply writes METHOD once more and releases that record before the
// sensitivity rows, whose record it releases in turn.
TEST_F(ApplyHandsOn, WritesMethodAndReleasesTheRecord) {
    queue_pass(make_chain(),
               {Step::choose("METHOD", 1), Step::choose("TRIM", 2), Step::choose("SELECT", 1), Step::apply(),
                Step::close_box()});
    run_tool();

    std::vector<standin::Call> journal = standin::journal();
    std::size_t offset = journal.size();
    for (std::size_t i = 0; i < journal.size(); ++i)
        if (journal[i].op == HostOp::UF_CURVE_create_offset_curve) offset = i;
    ASSERT_LT(offset, journal.size()) << "no copy was made";
    std::vector<HostOp> styler;
    for (std::size_t i = offset; i < journal.size() && journal[i].op != HostOp::UF_terminate; ++i)
        if (journal[i].op == HostOp::UF_STYLER_create_dialog || journal[i].op == HostOp::UF_STYLER_ask_value ||
            journal[i].op == HostOp::UF_STYLER_set_value || journal[i].op == HostOp::UF_STYLER_free_value)
            styler.push_back(journal[i].op);
    std::vector<HostOp> expected = {HostOp::UF_STYLER_set_value, HostOp::UF_STYLER_free_value};
    expected.insert(expected.end(), 13, HostOp::UF_STYLER_set_value);
    expected.push_back(HostOp::UF_STYLER_free_value);
    EXPECT_EQ(styler, expected);

    // What was written: the draft method, and nothing else changed.
    standin::DialogSnapshot after = snapshot(1, Step::apply());
    EXPECT_EQ(item(after, "METHOD").integer, 1);
    EXPECT_TRUE(item(after, "METHOD").sensitive);
    EXPECT_EQ(item(after, "TRIM").integer, 2);
    EXPECT_TRUE(item(after, "HEIGHT").sensitive);
    EXPECT_FALSE(item(after, "DISTANCE").sensitive);
}

}  // namespace
}  // namespace dialog_test
