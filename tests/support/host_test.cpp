#include "host_test.h"

#ifndef _WIN32
#include <iconv.h>
#include <stdlib.h>
#endif

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "abi.h"

namespace quenlar_test {

void HostTest::SetUp() {
    standin::reset();
    standin::set_dialog_path({QUENLAR_DIALOG_DIR});
    standin::set_free_string_list_keeps_pointers(free_keeps_pointers());
}

// Only the variable's presence counts: setting it to 0 still turns the behaviour on.
bool free_keeps_pointers() { return std::getenv(kFreeKeepsPointers) != nullptr; }

void HostTest::TearDown() {
    // The run is ended and the listener dropped before the early return, so a test that accepts
    // all violations is closed in the same way.
    std::vector<standin::Violation> found = standin::end_run();
    standin::set_event_listener({});
    if (accept_all_) return;
    std::vector<standin::Violation> unexpected;
    std::vector<bool> matched(expected_.size(), false);
    for (const standin::Violation &v : found) {
        bool ok = false;
        for (std::size_t i = 0; i < expected_.size() && !ok; ++i) {
            const auto &[kind, op] = expected_[i];
            // An announcement is used up by one violation. With one announced and two alike
            // recorded, the first takes the entry and the second is reported as unexpected.
            if (!matched[i] && v.kind == kind && (op == standin::HostOp::none || v.op == op)) matched[i] = ok = true;
        }
        if (!ok) unexpected.push_back(v);
    }
    for (std::size_t i = 0; i < expected_.size(); ++i)
        if (!matched[i])
            ADD_FAILURE() << "expected a stand-in violation " << standin::violation_name(expected_[i].first)
                          << (expected_[i].second == standin::HostOp::none ? "" : " in ")
                          << standin::op_name(expected_[i].second);
    if (!unexpected.empty()) {
        std::ostringstream msg;
        msg << unexpected.size() << " stand-in violation(s):\n";
        for (const standin::Violation &v : unexpected) msg << "  " << standin::violation_name(v.kind) << ": " << v.text << '\n';
        msg << "journal around them:\n" << standin::journal_text(8);
        ADD_FAILURE() << msg.str();
    }
}

void HostTest::expect_violation(standin::ViolationKind kind, standin::HostOp op) { expected_.emplace_back(kind, op); }

Bracket::Bracket() : status_(UF_initialize()) {}
Bracket::~Bracket() {
    if (status_ == 0) UF_terminate();
}

#ifndef _WIN32  // the Windows forms use the system's own converters
std::string cp932(const std::string &utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string in = utf8;
    // A UTF-8 character of one byte or more becomes at most two bytes here, so twice the input is
    // enough, and the 8 gives even an empty text some room.
    std::string out(in.size() * 2 + 8, '\0');
    char *ip = in.data(), *op = out.data();
    std::size_t il = in.size(), ol = out.size();
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) ADD_FAILURE() << "no code page 932 form for \"" << utf8 << "\"";
    // iconv lowers ol by what it writes. For one kana, 3 bytes in, the buffer is 14, ol ends at 12
    // and 2 bytes remain.
    out.resize(out.size() - ol);
    return out;
}

std::string make_temp_dir(const std::string &prefix) {
    // mkdtemp needs the six X at the end and overwrites them in place, so tmpl then holds the real
    // name.
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}
#endif

std::vector<standin::Call> calls_of(standin::HostOp op) {
    std::vector<standin::Call> r;
    for (const standin::Call &c : standin::journal())
        if (c.op == op) r.push_back(c);
    return r;
}

int count_of(standin::HostOp op) { return standin::call_count(op); }

std::vector<std::string> message_texts() {
    std::vector<std::string> r;
    for (const standin::MessageBox &m : standin::message_boxes()) r.push_back(m.text);
    return r;
}

std::vector<standin::ViolationKind> violation_kinds(const std::vector<standin::Violation> &v) {
    std::vector<standin::ViolationKind> r;
    for (const standin::Violation &x : v) r.push_back(x.kind);
    return r;
}

::testing::AssertionResult vec_near(const standin::Vec3 &actual, const standin::Vec3 &expected, double tol) {
    for (int i = 0; i < 3; ++i) {
        // Written as a negated <= so that a NaN coordinate fails; a plain > would let it pass.
        if (!(std::fabs(actual[i] - expected[i]) <= tol)) {
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not within " << tol
                   << " of (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

EventLog::EventLog() {
    // The listener holds this object's address, so the destructor must clear it before the object
    // goes.
    standin::set_event_listener([this](const standin::Event &e) { events_.push_back(e); });
}

EventLog::~EventLog() { standin::set_event_listener({}); }

std::vector<standin::Event> EventLog::of(standin::EventKind kind) const {
    std::vector<standin::Event> r;
    for (const standin::Event &e : events_)
        if (e.kind == kind) r.push_back(e);
    return r;
}

}  // namespace quenlar_test
