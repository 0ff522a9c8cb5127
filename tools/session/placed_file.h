#pragma once
// An output file of a gigabyte, written beside the work that makes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace session {

// A plain file whose pieces are each written at their place by a thread of its own, while the
// next pieces are made. One thread: the system takes the writes of one file one at a time (it
// holds the file's lock while it copies a piece into the page cache), so that more threads only
// spin on that lock. Only a plain file can be written so; open() refuses anything else (a pipe or
// a device), which takes its pieces in order. A file not finished whole is removed again.
class PlacedFile {
public:
    static constexpr unsigned writers = 1;

    PlacedFile() = default;
    PlacedFile(const PlacedFile &) = delete;
    PlacedFile &operator=(const PlacedFile &) = delete;
    ~PlacedFile() {
        if (fd_ < 0) return;
        stop();
        ::close(fd_);
        std::remove(path_.c_str());
    }

    // Whether path names a plain file or nothing yet: a file that open() would take.
    static bool takes(const std::string &path) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
        return errno == ENOENT;
    }
    // False (errno set) when the file cannot be made or is not a plain file.
    bool open(const std::string &path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        struct stat st;
        if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EINVAL;
            return false;
        }
        path_ = path;
        for (unsigned i = 0; i < writers; ++i) threads_.emplace_back([this] { write_out(); });
        return true;
    }
    // The piece goes after what was put before; it comes back empty, with the room of an
    // earlier piece.
    void put(std::string &piece) {
        if (piece.empty()) return;
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [this] { return queue_.size() < 2 * writers; });
        queue_.emplace_back(end_, std::move(piece));
        end_ += queue_.back().second.size();
        piece = spare_.empty() ? std::string() : std::move(spare_.back());
        if (!spare_.empty()) spare_.pop_back();
        piece.clear();
        lock.unlock();
        wake_.notify_one();
    }
    // Everything written and the file closed; false with *error when any of it failed (the
    // file is then removed).
    bool finish(std::string *error) {
        stop();
        const bool closed = ::close(fd_) == 0;
        if (!closed && !errno_) errno_ = errno;
        fd_ = -1;
        if (errno_) {
            std::remove(path_.c_str());
            *error = "cannot write " + path_ + ": " + std::strerror(errno_);
            return false;
        }
        return true;
    }

private:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        wake_.notify_all();
        for (auto &t : threads_) t.join();
        threads_.clear();
    }
    void write_out() {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            auto [at, piece] = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            room_.notify_one();
            const int failed = write_at(at, piece);
            lock.lock();
            if (failed && !errno_) errno_ = failed;
            spare_.push_back(std::move(piece));
        }
    }
    // 0, or the error of the write.
    int write_at(std::size_t at, const std::string &piece) const {
        for (std::size_t done = 0; done < piece.size();) {
            const ssize_t n = ::pwrite(fd_, piece.data() + done, piece.size() - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    int fd_ = -1;
    std::string path_;
    std::size_t end_ = 0;
    std::deque<std::pair<std::size_t, std::string>> queue_;
    std::vector<std::string> spare_;
    std::mutex mu_;
    std::condition_variable wake_, room_;
    std::vector<std::thread> threads_;
    bool done_ = false;
    int errno_ = 0;
};

}  // namespace session
