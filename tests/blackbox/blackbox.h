// What the black-box suite shares: the tool reached only through ufusr, a fresh module for
// every test, the stand-in's events collected as the run goes, and readers of what the host saw.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host_test.h"
#include "standin/control.h"

namespace blackbox {

using standin::EventKind;
using standin::HostOp;
using standin::Step;
using standin::Tag;
using standin::Vec3;

// The texts the user reads, as the host decodes them.
extern const std::string kTitle;
extern const std::string kNoPart;
extern const std::string kNothingPicked;
extern const std::string kNotConnected;
extern const std::string kNotCoplanar;
extern const std::string kRefused;
extern const std::string kExtendMessage;     // the extension factor is below zero
extern const std::string kToleranceMessage;  // the tolerance is zero or below
extern const std::string kCopyMessage;       // the number of copies is zero or below
extern const std::string kVectorTitle;

// The host's statuses for a chain it cannot frame.
constexpr int kNotConnectedStatus = 1395037;
constexpr int kNotCoplanarStatus = 670971;
// A status no host call returns by itself, so its report is the injected one.
constexpr int kFault = 94017;

// One error report of the tool, from its five system log writes.
struct Report {
    int code = 0, line = 0;
    std::string file, message, call;
};

class BlackBox : public quenlar_test::HostTest {
protected:
    // A fresh stand-in session and a freshly loaded module; every event is kept.
    void SetUp() override;
    void TearDown() override;

    // Lines without geometry: the stand-in answers the frame from its queue (or its default)
    // and makes one new line per input line for each copy.
    std::vector<Tag> chain(int count = 3, const std::string &name = "c");
    // Picks the chain and plays the script in the dialog that then opens.
    void pass(const std::vector<Tag> &picks, const std::vector<Step> &script);
    // One whole run, as the host starts the tool.
    void run();
    // Dialogs open from a copy of the tool's dialog file whose METHOD has a fourth option, which
    // the tool leaves sensitive: every method above 1 is the tool's 3D-axial method, which its own
    // dialog never offers. Choose METHOD 3 to reach it.
    void use_axial_dialog() { use_dialog_variant(true, -1); }
    // The same copy, axial or not, with the sensitivity the file gives every item and option
    // taken as it is (-1), or made off (0) or on (1) throughout.
    void use_dialog_variant(bool axial, int sensitive);

    // Also hands every event to f, as it happens.
    void watch(std::function<void(const standin::Event &)> f) { watch_ = std::move(f); }
    // Whenever `step` is about to be played, the k-th call of op from then on fails.
    void fail_during(const Step &step, HostOp op, int k, int status = kFault);

    // The events since the session began (the last standin::reset()).
    const std::vector<standin::Event> &events() const { return events_; }
    std::vector<standin::Event> of(EventKind kind) const;
    // The events from the first playing of `step` up to the next step or the dialog's close.
    std::vector<standin::Event> during(const Step &step) const;
    // Whether the dialog was still open after the first playing of `step`.
    bool open_after(const Step &step) const;

    std::vector<Report> reports() const;
    std::vector<std::string> messages() const;  // message box texts, in order
    // Calls of op since the test began.
    int calls(HostOp op) const { return standin::call_count(op); }

private:
    struct Pending {
        Step step;
        HostOp op;
        int k, status;
    };
    std::vector<Pending> pending_;
    std::vector<standin::Event> events_;
    std::function<void(const standin::Event &)> watch_;
    std::string dialog_dir_;
};

// The items of a dialog snapshot.
const standin::ItemState &item(const standin::DialogSnapshot &s, const std::string &id);
// The snapshot of the `dialog`-th opening after its k-th step (0: as it opened).
standin::DialogSnapshot snapshot(int dialog, std::size_t k = 0);
// The last snapshot of the `dialog`-th opening.
standin::DialogSnapshot last_snapshot(int dialog);

// Curves that offsets made and that are still alive.
std::vector<Tag> live_results();
std::vector<Tag> live(const std::vector<Tag> &tags);
// Marks set this session, one letter each: 'k' kept, 'd' deleted.
std::string mark_letters();
// The value a fixed-point text of the host request stands for.
double number(const std::string &text);

}  // namespace blackbox
