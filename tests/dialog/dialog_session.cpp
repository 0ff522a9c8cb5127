#include "dialog_session.h"

#include <algorithm>

#include "tool_entry.h"

namespace dialog_test {

// Namespace-scope constants have internal linkage by default; the extern declarations in the
// included header let other test files link to these.
const char *const kExtendMessage = "延長率がゼロ未満です。延長率を入力し直して下さい。";
const char *const kToleranceMessage = "近似許容値がゼロ以下です。近似許容値を入力し直して下さい。";
const char *const kCopyMessage = "コピーの数がゼロ以下です。コピーの数を入力し直して下さい。";
const char *const kRefusedMessage = "オフセット曲線が作成出来ませんでした。";
const char *const kNotConnectedMessage =
    "選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。";
const char *const kVectorTitle = "軸ベクトル方向を指定　オフセット曲線";

void DialogTest::SetUp() {
    HostTest::SetUp();
    // Each test starts on a fresh host, so the tool starts as freshly loaded: the host arrays
    // the record may still name belonged to the host session before.
    quenlar_test::fresh_tool();
    standin::set_event_listener([this](const standin::Event &e) {
        // Since call events are never recorded, the default kind of an empty Seen cannot be
        // mistaken for a recorded event.
        if (e.kind == standin::EventKind::call) return;
#ifdef QUENLAR_SHIPPED_MODULE  // the tool's flags are not to be seen from outside the module
        seen_.push_back({e.kind, e.step, e, false, false, false, standin::last_conehead(), standin::highlighted_tags()});
#else
        // The flags are copied now because g_par goes on changing while the session plays.
        seen_.push_back({e.kind, e.step, e, g_par.failed, g_par.committed, g_par.reverse, standin::last_conehead(),
                         standin::highlighted_tags()});
#endif
        if (e.kind != standin::EventKind::step) return;
        // Faults are numbered from the first call of the operation, so the calls already made are
        // added: after 4 calls, k = 1 makes the 5th fail. A step that is played twice injects its
        // faults twice.
        for (const Pending &p : pending_)
            if (p.step == e.step) standin::inject_fault(p.op, standin::call_count(p.op) + p.k, p.status);
    });
}

std::vector<Tag> DialogTest::make_chain(int count, const std::string &name) {
    std::vector<Tag> tags;
    for (int i = 0; i < count; ++i)
        tags.push_back(standin::add_object(standin::type::line, 0, name + std::to_string(i)));
    return tags;
}

void DialogTest::run_tool() {
    int retcode = 0;
    ufusr(nullptr, &retcode, 0);
}

void DialogTest::queue_pass(const std::vector<Tag> &picks, const std::vector<Step> &script) {
    standin::queue_selection(1, picks);
    standin::queue_dialog(script);
}

#ifndef QUENLAR_SHIPPED_MODULE  // calls the tool's own operations
// The order matters: the selection fills obj_num and object after set_defaults,
// prepare_input_string works on that selection, and before_open comes last so that its changes to
// g_par reach the dialog.
int DialogTest::open_dialog(const std::vector<Tag> &picks, const std::vector<Step> &script,
                            const std::function<void()> &before_open) {
    int response = 0;
    // Stays in scope until the return, so release_input still runs inside the bracket.
    quenlar_test::Bracket bracket;
    EXPECT_EQ(bracket.status(), 0);
    set_defaults();
    standin::queue_selection(1, picks);
    EXPECT_EQ(UF_UI_select_with_class_dialog("pick", "offset", UF_UI_SEL_SCOPE_WORK_PART, InitProc, NULL,
                                             &response, &g_par.obj_num, &g_par.object),
              0);
    EXPECT_EQ(prepare_input_string(false), 0);
    if (before_open) before_open();
    standin::queue_dialog(script);
    EXPECT_EQ(UF_STYLER_create_dialog("quenlar.dlg", QUENLAR_cbs, QUENLAR_CB_COUNT, NULL, &response), 0);
    EXPECT_FALSE(release_input(true));
    return response;
}
#endif

void DialogTest::fail_during(const Step &step, standin::HostOp op, int k, int status) {
    pending_.push_back({step, op, k, status});
}

// A step event is recorded before its step acts, so the effect shows in the next event. With the
// script set COPY, toggle GROUP, OK, asking for the COPY step returns the toggle's event, and
// asking for OK returns the closing.
Seen DialogTest::after_step(const Step &step) const {
    using K = standin::EventKind;
    auto played = std::find_if(seen_.begin(), seen_.end(), [&](const Seen &s) { return s.kind == K::step && s.step == step; });
    if (played == seen_.end()) {
        ADD_FAILURE() << "the step '" << standin::describe(step) << "' was never played";
        return {};
    }
    auto next = std::find_if(played + 1, seen_.end(),
                             [](const Seen &s) { return s.kind == K::step || s.kind == K::dialog_closed; });
    if (next == seen_.end()) {
        ADD_FAILURE() << "nothing followed the step '" << standin::describe(step) << "'";
        return {};
    }
    return *next;
}

std::vector<Seen> DialogTest::seen(standin::EventKind kind) const {
    std::vector<Seen> r;
    for (const Seen &s : seen_)
        if (s.kind == kind) r.push_back(s);
    return r;
}

Seen DialogTest::opened(int k) const {
    // Counts only events of the wanted kind, because && skips the increment for others; k = 0
    // therefore never matches.
    int n = 0;
    // The dialog shows itself once its constructor is done.
    for (const Seen &s : seen_)
        if (s.kind == standin::EventKind::dialog_opened && ++n == k) return s;
    ADD_FAILURE() << "parameter dialog " << k << " never opened";
    return {};
}

Seen DialogTest::closed(int k) const {
    int n = 0;
    for (const Seen &s : seen_)
        if (s.kind == standin::EventKind::dialog_closed && ++n == k) return s;
    ADD_FAILURE() << "parameter dialog " << k << " never closed";
    return {};
}

// The result refers into s.items, so the snapshot must outlive it; a reference taken from a
// temporary snapshot dangles after the full expression.
const standin::ItemState &item(const standin::DialogSnapshot &s, const std::string &id) {
    for (const standin::ItemState &it : s.items)
        if (it.id == id) return it;
    ADD_FAILURE() << "the dialog has no item " << id;
    static const standin::ItemState none;
    return none;
}

standin::DialogSnapshot snapshot_open(int dialog) { return snapshot_after(dialog, 0); }

// Opening snapshots have step 0 and are passed over. If the step occurs more than once, the
// earliest match wins; snapshot_after reaches the later ones by position.
standin::DialogSnapshot snapshot(int dialog, const Step &after) {
    for (const standin::DialogSnapshot &s : standin::dialog_snapshots())
        if (s.dialog == dialog && s.step > 0 && s.played == after) return s;
    ADD_FAILURE() << "dialog " << dialog << " has no snapshot after '" << standin::describe(after) << "'";
    return {};
}

standin::DialogSnapshot snapshot_after(int dialog, std::size_t k) {
    for (const standin::DialogSnapshot &s : standin::dialog_snapshots())
        if (s.dialog == dialog && static_cast<std::size_t>(s.step) == k) return s;
    ADD_FAILURE() << "dialog " << dialog << " has no snapshot after step " << k;
    return {};
}

std::vector<Tag> live_results() {
    std::vector<Tag> r;
    for (const standin::ObjectInfo &o : standin::objects())
        if (o.alive && o.request >= 0) r.push_back(o.tag);
    return r;
}

std::vector<std::string> reported_calls(int status) {
    const std::string log = standin::syslog_text();
    // The text after the number makes the match exact: status 9401 does not find a report of
    // 94017.
    const std::string head = "*** ERROR code " + std::to_string(status) + " at line ";
    std::vector<std::string> calls;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        // Three lines: the header, the host's message, the call text with its ';'.
        std::size_t first = log.find('\n', at);
        // A missing newline is passed on as npos, since npos + 1 wraps to 0 and would restart the
        // search at the top of the log.
        std::size_t second = first == std::string::npos ? first : log.find('\n', first + 1);
        std::size_t third = second == std::string::npos ? second : log.find('\n', second + 1);
        // With the second newline at 40 and the third at 56, this takes the 15 characters from 41,
        // such as "UF_terminate();".
        calls.push_back(third == std::string::npos ? std::string("(cut short)")
                                                   : log.substr(second + 1, third - second - 1));
    }
    return calls;
}

::testing::AssertionResult reported(int status, const std::string &call_text) {
    std::vector<std::string> calls = reported_calls(status);
    // A repeated report fails just as a missing one does.
    if (calls.size() != 1)
        return ::testing::AssertionFailure() << calls.size() << " reports of status " << status << " in the log:\n"
                                             << standin::syslog_text();
    // Callers give the call without its semicolon, which is added here to match the log.
    if (calls[0] != call_text + ";")
        return ::testing::AssertionFailure() << "the report of status " << status << " names '" << calls[0]
                                             << "', not '" << call_text << ";'";
    return ::testing::AssertionSuccess();
}

// Counts the host call itself, so the selection made by open_dialog is included.
int selections() { return quenlar_test::count_of(standin::HostOp::UF_UI_select_with_class_dialog); }

}  // namespace dialog_test
