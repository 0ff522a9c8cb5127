// The scripted user: answers the interactive operations from the queues of the control
// interface. A live source set with set_step_source takes its place.
#include "internal.h"

namespace standin {
namespace internal {
namespace {

class ScriptedSource : public StepSource {
public:
    SelectionAnswer selection(const SelectionAsk &) override {
        // A queued answer is used up even when the init procedure refused the selection.
        SelectionAnswer answer;  // an empty queue cancels
        State &s = state();
        if (!s.selections.empty()) {
            answer.response = s.selections.front().response;
            answer.picks = s.selections.front().picks;
            s.selections.pop_front();
        }
        return answer;
    }

    void dialog_opens(int) override {
        State &s = state();
        has_script_ = !s.scripts.empty();
        script_.clear();
        next_ = 0;
        if (has_script_) {
            script_ = s.scripts.front();
            s.scripts.pop_front();
        }
    }

    std::optional<Step> dialog_step(const DialogAsk &) override {
        if (next_ < script_.size()) return script_[next_++];
        if (has_script_) violation(ViolationKind::script_left_dialog_open, "script ended with the dialog open");
        return std::nullopt;
    }

    void dialog_closes(int) override {
        script_.clear();
        next_ = 0;
        has_script_ = false;
    }

    VectorAnswer vector(const std::string &) override {
        VectorAnswer a;  // an empty queue cancels
        State &s = state();
        if (!s.vectors.empty()) {
            a.response = s.vectors.front().response;
            a.vec = s.vectors.front().vec;
            a.point = s.vectors.front().point;
            s.vectors.pop_front();
        }
        return a;
    }

    void message(const std::string &) override {}

private:
    bool has_script_ = false;
    std::vector<Step> script_;
    std::size_t next_ = 0;
};

StepSource *&live_slot() {
    static StepSource *source = nullptr;
    return source;
}

}  // namespace

StepSource &step_source() {
    static ScriptedSource scripted;
    StepSource *live = live_slot();
    return live ? *live : scripted;
}

bool scripted_source() { return live_slot() == nullptr; }

}  // namespace internal

void set_step_source(StepSource *source) { internal::live_slot() = source; }

}  // namespace standin
