// Test support over the stand-in host: a fixture that starts every test on a fresh host and
// fails it on any contract violation the host recorded, plus small helpers.
//
// This header declares no host operation, so it can sit next to the tool's own host header.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "standin/control.h"

// The stand-in's enumerations by name in test messages.
namespace standin {
inline std::ostream &operator<<(std::ostream &o, HostOp v) { return o << op_name(v); }
inline std::ostream &operator<<(std::ostream &o, ViolationKind v) { return o << violation_name(v); }
inline std::ostream &operator<<(std::ostream &o, EventKind v) { return o << event_name(v); }
inline std::ostream &operator<<(std::ostream &o, EditKind v) { return o << edit_name(v); }
inline std::ostream &operator<<(std::ostream &o, ObjectKind v) { return o << kind_name(v); }
inline std::ostream &operator<<(std::ostream &o, ItemKind v) { return o << item_kind_name(v); }
inline std::ostream &operator<<(std::ostream &o, StepRefusal v) { return o << "step refusal " << static_cast<int>(v); }
inline std::ostream &operator<<(std::ostream &o, OffsetRefusal v) { return o << "offset refusal " << static_cast<int>(v); }
inline std::ostream &operator<<(std::ostream &o, PickRefusal v) { return o << "pick refusal " << static_cast<int>(v); }
inline std::ostream &operator<<(std::ostream &o, DialogFailure v) { return o << "dialog failure " << static_cast<int>(v); }
inline std::ostream &operator<<(std::ostream &o, const Step &s) { return o << describe(s); }
}  // namespace standin

namespace quenlar_test {

// With this variable in the environment every test runs on a host whose
// UF_MODL_free_string_list leaves the record's pointers as they were.
constexpr const char *kFreeKeepsPointers = "QUENLAR_FREE_KEEPS_POINTERS";
bool free_keeps_pointers();

class HostTest : public ::testing::Test {
protected:
    // A fresh stand-in session, dialog files from the repository's dialog/ folder, the
    // string-list setting from the environment.
    void SetUp() override;
    // Ends the run; every violation not expected fails the test, shown with the journal
    // around it, and so does an expected violation that never came.
    void TearDown() override;

    // The test provokes a violation of this kind (in a call of op, unless op is none); it is
    // accepted once.
    void expect_violation(standin::ViolationKind kind, standin::HostOp op = standin::HostOp::none);
    // The test checks standin::violations() itself; TearDown accepts whatever is there.
    void accept_violations() { accept_all_ = true; }

private:
    std::vector<std::pair<standin::ViolationKind, standin::HostOp>> expected_;
    bool accept_all_ = false;
};

// A UF_initialize / UF_terminate bracket for calling operations outside ufusr.
class Bracket {
public:
    Bracket();
    ~Bracket();
    Bracket(const Bracket &) = delete;
    Bracket &operator=(const Bracket &) = delete;
    int status() const { return status_; }

private:
    int status_;
};

// Code page 932 bytes of a UTF-8 text (tests are compiled in UTF-8).
std::string cp932(const std::string &utf8);
// A new empty folder for the test's files, named prefix + something unique; empty on failure.
std::string make_temp_dir(const std::string &prefix);

// Journal helpers.
std::vector<standin::Call> calls_of(standin::HostOp op);
int count_of(standin::HostOp op);
std::vector<std::string> message_texts();  // uc1601 texts, decoded, in order
// The kinds of the violations, in order.
std::vector<standin::ViolationKind> violation_kinds(const std::vector<standin::Violation> &v);

// Geometry helpers (curves: the factories of standin::Curve).
::testing::AssertionResult vec_near(const standin::Vec3 &actual, const standin::Vec3 &expected,
                                    double tol = 1e-9);

// Collects the stand-in's events while it lives.
class EventLog {
public:
    EventLog();
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;
    const std::vector<standin::Event> &events() const { return events_; }
    std::vector<standin::Event> of(standin::EventKind kind) const;  // the events of one kind

private:
    std::vector<standin::Event> events_;
};

}  // namespace quenlar_test
