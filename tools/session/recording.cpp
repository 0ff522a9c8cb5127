/*
 * Keeps one file on disk in step with a text that is handed over whole each time. The constructor
 * checks the target, fixes the names of the temporary file and of the folder, and does a first
 * write; later writes reuse those names. A write fills the temporary file, flushes it, renames it
 * over the target and then flushes the folder, in that order. On Windows the constructor throws
 * instead.
 */
#include "recording.h"

#include <filesystem>

#include "session.h"

#ifdef _WIN32
// The Windows runner plays sessions from files only: it has no live mode to record.
namespace session {
RecordingFile::RecordingFile(std::string path, const std::string &) : path_(std::move(path)) {
    throw Error("quenlar-session: this build of the runner cannot record (--record)");
}
void RecordingFile::write(const std::string &) {}
bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec1, ec2;
    namespace fs = std::filesystem;
    if (fs::exists(a, ec1) && fs::exists(b, ec2)) return fs::equivalent(a, b, ec1);
    return fs::weakly_canonical(fs::absolute(a, ec1), ec1) == fs::weakly_canonical(fs::absolute(b, ec2), ec2);
}
}  // namespace session
#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "session.h"

namespace session {

namespace fs = std::filesystem;

namespace {

// Takes the errno value as a parameter, because an unlink made before the call can overwrite
// errno.
[[noreturn]] void fail(const std::string &path, int error) {
    throw Error("quenlar-session: cannot write " + path + ": " + std::strerror(error));
}

// Writes all of text to fd and puts it on the disk; the errno of the failure, or 0.
int write_all(int fd, const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, and the loop goes on from there. A return of 0
        // could repeat for ever, so it is told as a full disk.
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        at += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

RecordingFile::RecordingFile(std::string path, const std::string &text) : path_(std::move(path)) {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Error("quenlar-session: cannot write " + path_ + ": " +
                    (S_ISDIR(st.st_mode) ? std::string(std::strerror(EISDIR))
                                         : "it is not a plain file (the recording is replaced whole at every step)"));
    const fs::path p(path_);
    folder_ = p.has_parent_path() ? p.parent_path().string() : ".";
    // The temporary file sits in the target's own folder, since a rename cannot cross file
    // systems: a/b.json in process 42 gives a/.b.json.writing-42.
    temp_ = (p.has_parent_path() ? p.parent_path() / ("." + p.filename().string()) : fs::path("." + p.filename().string()))
                .string() +
            ".writing-" + std::to_string(::getpid());
    write(text);
}

void RecordingFile::write(const std::string &text) {
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(path_, errno);
    const int error = write_all(fd, text);
    // The descriptor is closed even when writing failed, and the earlier error is then the one
    // told.
    if (::close(fd) != 0 && error == 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        fail(path_, e);
    }
    if (error != 0) {
        ::unlink(temp_.c_str());
        fail(path_, error);
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        fail(path_, e);
    }
    // The rename itself is on the disk once the folder is.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool same_file(const std::string &a, const std::string &b) {
    std::error_code ec1, ec2;
    if (fs::exists(a, ec1) && fs::exists(b, ec2)) return fs::equivalent(a, b, ec1);
    return fs::weakly_canonical(fs::absolute(a, ec1), ec1) == fs::weakly_canonical(fs::absolute(b, ec2), ec2);
}

}  // namespace session

#endif
