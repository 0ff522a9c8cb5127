// Work on a long run of objects, spread over a few threads and taken back in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace session {

// Threads for `blocks` blocks of work: one when there are too few to share, else a few (the
// machine is shared with whatever else runs).
inline unsigned threads_for(std::size_t blocks, unsigned most = 5) {
    if (blocks < 4) return 1;
    return std::max(1u, std::min(most, std::thread::hardware_concurrency()));
}

// Runs work(b, result) for the blocks 0 .. count-1 on `threads` threads, the calling one among
// them, and take(b, result) on the calling thread, in block order. At most a few blocks wait
// to be taken, so that what they hold stays small; a result is reused for a later block, so
// work starts by clearing it. Only take may use what is not safe to use from several threads
// at once. An exception of work or take stops the threads and goes to the caller.
template <typename Result, typename Work, typename Take>
void in_blocks(std::size_t count, unsigned threads, Work work, Take take) {
    if (threads <= 1 || count <= 1) {
        Result r;
        for (std::size_t b = 0; b < count; ++b) work(b, r), take(b, r);
        return;
    }
    struct Pool {
        std::size_t window;
        std::vector<Result> slots;
        std::vector<char> ready;
        std::mutex mu;
        std::condition_variable done, freed;
        std::size_t next = 0, taken = 0;
        bool stop = false;
        std::exception_ptr error;
        std::vector<std::thread> workers;
        explicit Pool(std::size_t w) : window(w), slots(w), ready(w, 0) {}
        Pool(const Pool &) = delete;
        Pool &operator=(const Pool &) = delete;
        ~Pool() {
            {
                std::lock_guard<std::mutex> lock(mu);
                stop = true;
            }
            freed.notify_all();
            for (auto &w : workers) w.join();
        }
    };
    Pool pool(static_cast<std::size_t>(threads) + 2);
    auto can_start = [&] { return pool.next < count && pool.next < pool.taken + pool.window; };
    // Works block b with the lock released; the lock is held again when it returns.
    auto work_on = [&](std::size_t b, std::unique_lock<std::mutex> &lock) {
        lock.unlock();
        std::exception_ptr error;
        try {
            work(b, pool.slots[b % pool.window]);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !pool.error) pool.error = error;
        pool.ready[b % pool.window] = 1;
    };
    auto run = [&] {
        std::unique_lock<std::mutex> lock(pool.mu);
        for (;;) {
            pool.freed.wait(lock, [&] { return pool.stop || pool.next >= count || can_start(); });
            if (pool.stop || pool.next >= count) return;
            work_on(pool.next++, lock);
            pool.done.notify_one();  // only the taking thread waits for it
        }
    };
    for (unsigned i = 1; i < threads; ++i) pool.workers.emplace_back(run);
    for (std::size_t b = 0; b < count; ++b) {
        {
            // The calling thread works too while the block it takes next is not done.
            std::unique_lock<std::mutex> lock(pool.mu);
            while (!pool.ready[b % pool.window] && !pool.error) {
                if (can_start()) work_on(pool.next++, lock);
                else pool.done.wait(lock);
            }
            if (pool.error) std::rethrow_exception(pool.error);  // the pool stops its threads
        }
        take(b, pool.slots[b % pool.window]);
        {
            std::lock_guard<std::mutex> lock(pool.mu);
            pool.ready[b % pool.window] = 0;
            ++pool.taken;
        }
        pool.freed.notify_one();  // one block more may start
    }
}

}  // namespace session
