// What the parameter-dialog tests share: a chain to pick, whole runs of the tool, the dialog
// opened outside a run, and looks at the tool's flags while the scripted user works.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_test.h"
#include "quenlar.h"
#include "standin/control.h"

namespace dialog_test {

using standin::Step;
using standin::Tag;
using standin::Vec3;

// Texts the user reads, as the host decodes them.
extern const char *const kExtendMessage;
extern const char *const kToleranceMessage;
extern const char *const kCopyMessage;
extern const char *const kRefusedMessage;
extern const char *const kNotConnectedMessage;
extern const char *const kVectorTitle;

// A status no host call returns by itself, so its report is the injected one.
constexpr int kFault = 94017;

// What the tool's flags and the display held at one event of the stand-in.
struct Seen {
    standin::EventKind kind = standin::EventKind::call;
    standin::Step step;  // step events
    standin::Event event;  // the whole event
    bool failed = false, committed = false, reverse = false;
    std::optional<standin::Cone> cone;  // the last cone head drawn
    std::vector<Tag> highlighted;
};

class DialogTest : public quenlar_test::HostTest {
protected:
    void SetUp() override;

    // Curves without geometry: the stand-in answers the offset frame from its queue (or its
    // default) and makes one new curve per input curve for each copy.
    std::vector<Tag> make_chain(int count = 3, const std::string &name = "c");
    // One whole run, as the host starts the tool.
    void run_tool();
    // Picks the chain and plays the script in the dialog that then opens.
    void queue_pass(const std::vector<Tag> &picks, const std::vector<Step> &script);

    // Opens the parameter dialog outside a run, on the chain picked through the tool's own
    // selection filter, after `before_open` has changed g_par. This reaches states the dialog
    // itself never offers (the 3D-axial method). Returns the dialog's response.
    int open_dialog(const std::vector<Tag> &picks, const std::vector<Step> &script,
                    const std::function<void()> &before_open);

    // Whenever `step` is about to be played, the k-th call of `op` from then on fails with
    // `status`.
    void fail_during(const Step &step, standin::HostOp op, int k, int status = kFault);
    // The state right after the first `step` was played: as it stood when the next step began
    // or when the dialog closed. Fails the test if the step never ran.
    Seen after_step(const Step &step) const;
    // The state when the k-th parameter dialog (1-based) had just opened, or had just closed.
    Seen opened(int k) const;
    Seen closed(int k) const;
    const std::vector<Seen> &seen() const { return seen_; }
    std::vector<Seen> seen(standin::EventKind kind) const;

private:
    struct Pending {
        Step step;
        standin::HostOp op;
        int k, status;
    };
    std::vector<Pending> pending_;
    std::vector<Seen> seen_;
};

// Looks into the dialog snapshots.
const standin::ItemState &item(const standin::DialogSnapshot &s, const std::string &id);
// The snapshot of the dialog opening `dialog` (1-based) when it opened, or after `after`.
standin::DialogSnapshot snapshot_open(int dialog);
standin::DialogSnapshot snapshot(int dialog, const Step &after);
// The snapshot of the dialog opening `dialog` after its k-th step (0: when it opened).
standin::DialogSnapshot snapshot_after(int dialog, std::size_t k);

// Curves that offsets made and that are still alive in the part.
std::vector<Tag> live_results();
// The call texts of the error reports in the system log that carry this status.
std::vector<std::string> reported_calls(int status);
// The system log holds exactly one report of this status, naming this call.
::testing::AssertionResult reported(int status, const std::string &call_text);
int selections();  // class-selection dialogs opened

}  // namespace dialog_test
