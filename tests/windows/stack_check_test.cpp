// The host calls the tool's callbacks cdecl. A callback that pops its own arguments (stdcall)
// runs on without a visible fault in a caller with a frame pointer; the stand-in watches the
// stack pointer around each call and names the callback in a violation.
#include <gtest/gtest.h>

#include <string>

#include "abi.h"
#include "host_test.h"

#if defined(__i386__)
namespace {

namespace s = standin;
using VK = s::ViolationKind;

int init_cdecl(void *, void *) { return 1; }
// The same body as init_cdecl, but it takes its two arguments off the stack on return, which a
// cdecl caller does again.
__attribute__((stdcall)) int init_stdcall(void *, void *) { return 1; }

int cb_keep_open(int, void *, uf_styler_item_value_t *) { return 0; }
int cb_close(int, void *, uf_styler_item_value_t *) { return 1; }
__attribute__((stdcall)) int cb_close_stdcall(int, void *, uf_styler_item_value_t *) { return 1; }

class StackCheck : public quenlar_test::HostTest {
protected:
    int select(uf_sel_init_t init) {
        quenlar_test::Bracket b;
        int response = 0, count = 0;
        tag_t *objects = nullptr;
        EXPECT_EQ(UF_UI_select_with_class_dialog("p", "t", 0, init, nullptr, &response, &count, &objects), 0);
        return response;
    }
    int dialog(uf_styler_cb_t ok) {
        // The callback under test sits in the type 4 row, the type that the violation's text must
        // name later. The count of 4 passed below takes in the closing null row.
        uf_styler_callback_row_t table[] = {
            {"__dialog__", 8, 0, cb_keep_open}, {"__dialog__", 4, 0, ok}, {"__dialog__", 6, 0, cb_close},
            {nullptr, -1, 0, nullptr}};
        // The step has to be queued before the dialog is created, because the create call returns
        // only with the response.
        s::queue_dialog({s::Step::ok()});
        quenlar_test::Bracket b;
        int response = 0;
        EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", table, 4, nullptr, &response), 0);
        return response;
    }
};

// Nothing is accepted here, so TearDown fails the test if the stack check reports a callback that
// is in order.
TEST_F(StackCheck, CdeclCallbacksPass) {
    EXPECT_EQ(select(init_cdecl), 4);
    EXPECT_EQ(dialog(cb_close), 1);
}

TEST_F(StackCheck, StdcallInitProcedureIsAViolation) {
    accept_violations();
    // The calling convention is part of the pointer's type, so the cast is what lets the wrong
    // kind of function through. The response must equal the cdecl one, 4.
    EXPECT_EQ(select(reinterpret_cast<uf_sel_init_t>(init_stdcall)), 4) << "the selection goes on";
    auto v = s::violations();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind, VK::unbalanced_stack);
    EXPECT_EQ(v[0].op, s::HostOp::UF_UI_select_with_class_dialog);
    // Two pointers of 4 bytes each on 32-bit x86 make 8.
    EXPECT_EQ(v[0].value, 8) << "the two arguments popped";
    EXPECT_NE(v[0].text.find("the selection's init procedure"), std::string::npos) << v[0].text;
}

TEST_F(StackCheck, StdcallStylerCallbackIsAViolationNamingIt) {
    accept_violations();
    // The response 1 matches the run with the cdecl cb_close, so the popped arguments are reported
    // without changing the dialog's outcome.
    EXPECT_EQ(dialog(reinterpret_cast<uf_styler_cb_t>(cb_close_stdcall)), 1) << "the dialog goes on";
    auto v = s::violations();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind, VK::unbalanced_stack);
    EXPECT_EQ(v[0].op, s::HostOp::UF_STYLER_create_dialog);
    // One int and two pointers, 4 bytes each, make 12.
    EXPECT_EQ(v[0].value, 12) << "the three arguments popped";
    EXPECT_NE(v[0].text.find("the callback of __dialog__ (type 4)"), std::string::npos) << v[0].text;
}

}  // namespace
#endif
