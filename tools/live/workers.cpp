/*
 * Runs tasks on detached threads, each of which goes on to queued tasks before it ends.
 */
#include "workers.h"

#include <thread>

namespace live {

void Workers::enqueue(std::function<void()> fn) {
    std::lock_guard<std::mutex> lk(m_);
    if (running_ >= most_) {
        queued_.push_back(std::move(fn));
        return;
    }
    ++running_;
    std::thread([this, f = std::move(fn)]() mutable { work(std::move(f)); }).detach();
}

void Workers::work(std::function<void()> fn) {
    for (;;) {
        fn();
        std::lock_guard<std::mutex> lk(m_);
        // Under the lock enqueue holds, so no thread can leave between its bound check and its
        // push and strand the task.
        if (queued_.empty()) {
            --running_;
            idle_.notify_all();
            return;
        }
        fn = std::move(queued_.front());
        queued_.pop_front();
    }
}

void Workers::shutdown() {
    std::unique_lock<std::mutex> lk(m_);
    // Detached threads cannot be joined; their count reaching zero stands in for it.
    idle_.wait(lk, [&] { return running_ == 0; });
}

}  // namespace live
