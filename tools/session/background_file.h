#pragma once
// quenlar-session's output files, written on a thread of their own.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace session {

// An output file written on a thread of its own: the system's share of writing a hundred
// megabytes (copying into the page cache, allocating blocks) then runs beside the work that
// makes them instead of inside it. Full chunks wait in a short queue, so little is held.
class BackgroundFile : public std::streambuf {
public:
    static constexpr std::size_t chunk = 1 << 20, queued = 4;

    BackgroundFile() = default;
    BackgroundFile(const BackgroundFile &) = delete;
    BackgroundFile &operator=(const BackgroundFile &) = delete;
    ~BackgroundFile() override { close(); }

    // False with errno set when the file cannot be made.
    bool open(const std::string &path) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) return false;
        struct stat st;
        plain_ = fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode);
        std::setvbuf(f_, nullptr, _IONBF, 0);  // whole chunks go out; no second copy
        fill_.reserve(chunk);
        writer_ = std::thread([this] { write_out(); });
        return true;
    }
    // Whether the file opened is a plain file (not a device or a pipe).
    bool plain() const { return plain_; }
    // Everything written and the file closed; false when any of it failed.
    bool close() {
        if (!f_) return ok_;
        hand_over();
        {
            std::lock_guard<std::mutex> lock(mu_);
            done_ = true;
        }
        wake_.notify_all();
        writer_.join();
        if (std::fclose(f_) != 0) ok_ = false;
        f_ = nullptr;
        return ok_;
    }
    // Hands a large piece over as it is, after what was written before it, instead of copying
    // it; piece comes back empty, with the room of an earlier piece.
    void put(std::string &piece) {
        hand_over();
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [this] { return full_.size() < queued; });
        full_.push_back(std::move(piece));
        piece = spare_.empty() ? std::string() : std::move(spare_.back());
        if (!spare_.empty()) spare_.pop_back();
        piece.clear();
        lock.unlock();
        wake_.notify_one();
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        for (std::streamsize left = n; left > 0;) {
            const std::size_t take = std::min(static_cast<std::size_t>(left), chunk - fill_.size());
            fill_.append(s, take);
            s += take, left -= static_cast<std::streamsize>(take);
            if (fill_.size() == chunk) hand_over();
        }
        return n;
    }
    // A flush of the stream reaches the file only at close: nobody reads it before.
    int sync() override { return ok_ ? 0 : -1; }

private:
    void hand_over() {
        if (fill_.empty()) return;
        std::unique_lock<std::mutex> lock(mu_);
        room_.wait(lock, [this] { return full_.size() < queued; });
        full_.push_back(std::move(fill_));
        if (!spare_.empty()) fill_ = std::move(spare_.back()), spare_.pop_back();
        else fill_ = std::string();
        fill_.clear();
        fill_.reserve(chunk);
        lock.unlock();
        wake_.notify_one();
    }
    void write_out() {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            wake_.wait(lock, [this] { return done_ || !full_.empty(); });
            if (full_.empty()) return;
            std::string piece = std::move(full_.front());
            full_.erase(full_.begin());
            lock.unlock();
            room_.notify_one();
            const bool written = std::fwrite(piece.data(), 1, piece.size(), f_) == piece.size();
            lock.lock();
            if (!written) ok_ = false;
            spare_.push_back(std::move(piece));
        }
    }

    std::FILE *f_ = nullptr;
    std::string fill_;
    std::vector<std::string> full_, spare_;
    std::mutex mu_;
    std::condition_variable wake_, room_;
    std::thread writer_;
    bool done_ = false, ok_ = true, plain_ = false;
};

}  // namespace session
