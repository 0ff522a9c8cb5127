// The recording of a live session, kept on disk so that nothing a person did is lost: every
// version of it replaces the file whole (written to a file beside it, flushed to the disk, and
// renamed over it), so that after a crash or a kill at any moment the file is a valid session
// holding every step taken so far, and never an older session's content.
#pragma once

#include <string>

namespace session {

class RecordingFile {
public:
    // Puts `text` into `path` at once. Throws Error with the system's reason when the file
    // cannot be written there (a missing folder, a full disk, a device or a folder there).
    RecordingFile(std::string path, const std::string &text);
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Replaces the file's content with `text`, on disk before it returns. Throws Error.
    void write(const std::string &text);
    const std::string &path() const { return path_; }

private:
    std::string path_, temp_, folder_;
};

// Whether two paths name the same file, whether or not it exists yet.
bool same_file(const std::string &a, const std::string &b);

}  // namespace session
