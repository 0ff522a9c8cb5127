// Helpers for the run-control tests: playing whole runs of the tool on the stand-in host and
// reading back what the driver itself did.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_test.h"
#include "standin/control.h"

namespace run_test {

// One call of the tool's entry, as the host makes it.
void run_tool();

// Two lines without geometry: the host answers every chain question with its defaults, so the
// runs do not depend on the geometry kernel.
std::vector<standin::Tag> two_lines();

// The calls that the run driver made itself, in order, outside the dialog callbacks, each as a
// short word ("init", "part", "mark", "select", "dialog", "undo", "unmark", "status",
// "message", "term"), with "!" when the call returned a nonzero status.
std::string driver_calls();

// 1-based occurrence, among all calls of op, of the first call of op that the driver made
// itself (outside the callbacks) after the first call of after.
int first_driver_call_after(standin::HostOp op, standin::HostOp after);

// Offset results made in this session: how many are still alive, how many are gone.
struct Results {
    int alive = 0;
    int gone = 0;
};
Results offset_results();

// Marks set this session as one letter each: 'k' still in the undo list, 'd' deleted.
std::string mark_letters();

// The reports in the system log, one text per report (each made of five writes).
std::vector<std::string> syslog_reports();

// What the tool state held each time a selection dialog opened.
struct PassStart {
    int copy = 0;
    bool reverse = false, failed = false, committed = false;
    int str_num = 0, obj_num = 0;
    standin::Tag plane = 0;
    std::size_t highlighted = 0, held_arrays = 0;
};
class PassWatch {
public:
    // Replaces any event listener; also, when given, is handed every event after the record.
    explicit PassWatch(std::function<void(const standin::Event &)> also = {});
    ~PassWatch();
    PassWatch(const PassWatch &) = delete;
    PassWatch &operator=(const PassWatch &) = delete;
    const std::vector<PassStart> &starts() const { return starts_; }

private:
    std::vector<PassStart> starts_;
};

}  // namespace run_test
