#include "blackbox.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tool_entry.h"

// The tool's entry, as the host calls it; the loader of the module defines it.
extern "C" void ufusr(char *param, int *retcode, int param_len);

namespace blackbox {

const std::string kTitle = "オフセット曲線";
const std::string kNoPart = "パートファイルを開いてから実行して下さい。オフセット曲線を終了します。";
const std::string kNothingPicked = "オブジェクトが選択されていません。連続線を選択して下さい。";
// The second line begins with a full-width space, which a comparison for equality needs as much as
// the line break.
const std::string kNotConnected = "選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。";
const std::string kNotCoplanar = "選択した全てのオブジェクトが同一平面上に有りません。\n　オブジェクトを選択し直して下さい。";
const std::string kRefused = "オフセット曲線が作成出来ませんでした。";
const std::string kExtendMessage = "延長率がゼロ未満です。延長率を入力し直して下さい。";
const std::string kToleranceMessage = "近似許容値がゼロ以下です。近似許容値を入力し直して下さい。";
const std::string kCopyMessage = "コピーの数がゼロ以下です。コピーの数を入力し直して下さい。";
const std::string kVectorTitle = "軸ベクトル方向を指定　オフセット曲線";

void BlackBox::SetUp() {
    HostTest::SetUp();
    // Each test starts on a fresh host, so the tool starts as freshly loaded: the host arrays
    // its record may still name belonged to the session before.
    quenlar_test::fresh_tool();
    standin::set_event_listener([this](const standin::Event &e) {
        if (e.kind == EventKind::call) return;
        // A test that starts a new session in a loop reads each session's events alone.
        if (e.kind == EventKind::reset) events_.clear();
        // The reset event is stored after the clearing, so it is the first event of its own
        // session.
        events_.push_back(e);
        if (watch_) watch_(e);
        if (e.kind != EventKind::step) return;
        // k counts from the calls already made: with 7 calls of op so far and k = 2, the 9th
        // fails. Entries stay in pending_, so a step played again arms its faults again.
        for (const Pending &p : pending_)
            if (p.step == e.step) standin::inject_fault(p.op, standin::call_count(p.op) + p.k, p.status);
    });
}

void BlackBox::TearDown() {
    HostTest::TearDown();
    if (!dialog_dir_.empty()) {
        // With an error_code a directory that cannot be removed does not throw out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(dialog_dir_, ec);
    }
}

std::vector<Tag> BlackBox::chain(int count, const std::string &name) {
    std::vector<Tag> tags;
    for (int i = 0; i < count; ++i) tags.push_back(standin::add_object(standin::type::line, 0, name + std::to_string(i)));
    return tags;
}

void BlackBox::pass(const std::vector<Tag> &picks, const std::vector<Step> &script) {
    standin::queue_selection(1, picks);
    standin::queue_dialog(script);
}

void BlackBox::run() {
    char param[1] = {'\0'};
    // The code the tool leaves here is not looked at; tests judge a run by its events and the
    // host's state.
    int retcode = 0;
    ufusr(param, &retcode, 0);
}

void BlackBox::use_dialog_variant(bool axial, int sensitive) {
    std::ifstream in(std::string(QUENLAR_DIALOG_DIR) + "/quenlar.dlg", std::ios::binary);
    ASSERT_TRUE(in) << "no dialog file in " << QUENLAR_DIALOG_DIR;
    const std::string mark = " insensitive";
    std::ostringstream text;
    // One flag serves both ends: it starts true when no option is wanted, and otherwise stops a
    // second insertion and shows at the end whether the first took place.
    bool added = !axial;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // Only item and option lines, at any indentation by spaces, have their sensitivity
        // changed; the others are copied as they are.
        const bool entry = start != std::string::npos &&
                           (line.compare(start, 5, "item ") == 0 || line.compare(start, 7, "option ") == 0);
        const bool off = line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0;
        if (entry && sensitive == 1 && off) line.resize(line.size() - mark.size());
        if (entry && sensitive == 0 && !off) line += mark;
        text << line << '\n';
        // The extra option follows the first 3D one. It does not pass through the two rules above,
        // so it gets its own mark when everything is to be off.
        if (!added && line.find("option \"3D ") != std::string::npos) {
            text << "  option \"3D 軸方向 (試験)\"" << (sensitive == 0 ? mark : "") << '\n';
            added = true;
        }
    }
    ASSERT_TRUE(added) << "the dialog file has no 3D-axial option";
    // A second call in the same test reuses the directory and overwrites the file.
    if (dialog_dir_.empty()) dialog_dir_ = quenlar_test::make_temp_dir("quenlar-blackbox-");
    ASSERT_FALSE(dialog_dir_.empty());
    std::ofstream out(dialog_dir_ + "/quenlar.dlg", std::ios::binary | std::ios::trunc);
    out << text.str();
    // Closing flushes the buffer, so a failed write shows in the stream's state before the path is
    // switched.
    out.close();
    ASSERT_TRUE(out) << "cannot write " << dialog_dir_;
    standin::set_dialog_path({dialog_dir_});
}

// This just notes the fault; the listener arms it when the step is played, so it has no effect on
// a step already past.
void BlackBox::fail_during(const Step &step, HostOp op, int k, int status) { pending_.push_back({step, op, k, status}); }

std::vector<standin::Event> BlackBox::of(EventKind kind) const {
    std::vector<standin::Event> r;
    for (const standin::Event &e : events_)
        if (e.kind == kind) r.push_back(e);
    return r;
}

std::vector<standin::Event> BlackBox::during(const Step &step) const {
    auto played = std::find_if(events_.begin(), events_.end(),
                               [&](const standin::Event &e) { return e.kind == EventKind::step && e.step == step; });
    if (played == events_.end()) {
        ADD_FAILURE() << "the step '" << standin::describe(step) << "' was never played";
        return {};
    }
    auto end = std::find_if(played + 1, events_.end(), [](const standin::Event &e) {
        return e.kind == EventKind::step || e.kind == EventKind::dialog_closed;
    });
    // Both boundary events are left out: for step A, message, status, step B the result is message
    // and status. Without a closing event it runs to the last one.
    return {played + 1, end};
}

bool BlackBox::open_after(const Step &step) const {
    auto played = std::find_if(events_.begin(), events_.end(),
                               [&](const standin::Event &e) { return e.kind == EventKind::step && e.step == step; });
    if (played == events_.end()) {
        ADD_FAILURE() << "the step '" << standin::describe(step) << "' was never played";
        return false;
    }
    auto next = std::find_if(played + 1, events_.end(), [](const standin::Event &e) {
        return e.kind == EventKind::step || e.kind == EventKind::dialog_closed;
    });
    // A following step proves that the dialog stayed open. A close, or no further step or close at
    // all, gives false.
    return next != events_.end() && next->kind == EventKind::step;
}

// Groups the system log writes into reports of five: header, message, line break, call and a
// closing semicolon with a line break.
std::vector<Report> BlackBox::reports() const {
    static const std::regex header("\\*\\*\\* ERROR code (-?[0-9]+) at line ([0-9]+) in ([^\n]+):\n\\+\\+\\+ ");
    std::vector<std::string> writes;
    for (const standin::Event &e : events_)
        if (e.kind == EventKind::syslog) writes.push_back(e.text);
    std::vector<Report> r;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(writes[i], m, header)) {
            ADD_FAILURE() << "system log write " << i << " starts no report: " << writes[i];
            // A stray write is skipped and the next one tried as a header, whereas a broken report
            // ends the loop below, since the grouping is lost from there.
            continue;
        }
        if (i + 4 >= writes.size() || writes[i + 2] != "\n" || writes[i + 4] != ";\n") {
            ADD_FAILURE() << "the report at system log write " << i << " is not five writes";
            break;
        }
        r.push_back({std::atoi(m[1].str().c_str()), std::atoi(m[2].str().c_str()), m[3].str(), writes[i + 1], writes[i + 3]});
        // Together with the loop's own increment this moves on by five writes, from a report at 0
        // to one at 5.
        i += 4;
    }
    return r;
}

std::vector<std::string> BlackBox::messages() const {
    std::vector<std::string> r;
    for (const standin::Event &e : events_)
        if (e.kind == EventKind::message) r.push_back(e.text);
    return r;
}

// The result refers into s, so s has to outlive it; do not keep the reference when s is a
// temporary.
const standin::ItemState &item(const standin::DialogSnapshot &s, const std::string &id) {
    for (const standin::ItemState &it : s.items)
        if (it.id == id) return it;
    ADD_FAILURE() << "the dialog has no item " << id;
    // Static, because a reference to it is returned.
    static const standin::ItemState none;
    return none;
}

standin::DialogSnapshot snapshot(int dialog, std::size_t k) {
    for (const standin::DialogSnapshot &s : standin::dialog_snapshots())
        if (s.dialog == dialog && static_cast<std::size_t>(s.step) == k) return s;
    ADD_FAILURE() << "dialog " << dialog << " has no snapshot after step " << k;
    return {};
}

standin::DialogSnapshot last_snapshot(int dialog) {
    standin::DialogSnapshot last;
    for (const standin::DialogSnapshot &s : standin::dialog_snapshots())
        if (s.dialog == dialog) last = s;
    // No match leaves the default snapshot, which is told apart by its dialog number.
    if (last.dialog != dialog) ADD_FAILURE() << "dialog " << dialog << " never opened";
    return last;
}

std::vector<Tag> live_results() {
    std::vector<Tag> r;
    for (const standin::ObjectInfo &o : standin::objects())
        if (o.alive && o.request >= 0) r.push_back(o.tag);
    return r;
}

std::vector<Tag> live(const std::vector<Tag> &tags) {
    std::vector<Tag> r;
    for (Tag t : tags) {
        auto o = standin::object(t);
        if (o && o->alive) r.push_back(t);
    }
    return r;
}

std::string mark_letters() {
    std::string out;
    // Marks kept, deleted and kept give "kdk".
    for (const standin::Mark &m : standin::marks()) out += m.deleted ? 'd' : 'k';
    return out;
}

double number(const std::string &text) {
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text has to be consumed: "12.5x" adds a failure though 12.5 is still returned.
    // Empty text needs its own test, because strtod then stops at the terminator as it does after
    // a full number.
    if (text.empty() || !end || *end != '\0') ADD_FAILURE() << "'" << text << "' is no number";
    return v;
}

}  // namespace blackbox
