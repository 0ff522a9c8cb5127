// The server's connections, each on a thread of its own up to a bound: a fixed pool would let
// a handful of idle sockets (or the page's own event stream and long polls) hold every worker
// while the page's next step waits its turn.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace live {

class Workers : public httplib::TaskQueue {
public:
    explicit Workers(std::size_t most) : most_(most) {}
    ~Workers() override { shutdown(); }

    void enqueue(std::function<void()> fn) override;
    // Waits until every connection has ended; nothing queued is dropped.
    void shutdown() override;

private:
    void work(std::function<void()> fn);

    std::size_t most_;
    std::mutex m_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queued_;
    std::size_t running_ = 0;
};

}  // namespace live
