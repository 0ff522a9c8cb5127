// A session file, read and checked in full before anything is played.
//
// The reader turns the JSON text into plain records whose every name, item and value has been
// checked, so that playing a session can no longer fail on the file itself.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "standin/control.h"

namespace session {

// A fault in the session file: where it is and what is wrong. what() gives
// "FILE:LINE:COL: message" for JSON syntax and "FILE: PATH: message" for everything else.
class FileError : public std::runtime_error {
public:
    FileError(const std::string &file, const std::string &where, const std::string &message);
    const std::string &file() const { return file_; }
    const std::string &where() const { return where_; }
    const std::string &message() const { return message_; }

private:
    std::string file_, where_, message_;
};

// A fault of the command line, the module, an output or the recording, told on one line:
// what() is the whole line a person reads ("quenlar-session: cannot write x.svg: ...").
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &line) : std::runtime_error(line) {}
};

// The most copies a COPY step may ask for: each copy is an offset request played on the host.
constexpr int max_copies = 1000;

struct PartObject {
    enum class Kind { curve, box, point, plain };
    Kind kind = Kind::curve;
    std::string name;
    std::string path;        // JSON path, for errors found while the part is built
    standin::Curve curve;    // Kind::curve with geometry
    bool with_geometry = true;
    int type = 0, subtype = 0;  // Kind::curve without geometry and Kind::plain
    standin::Vec3 corner{}, size{};  // box
    standin::Vec3 point{};           // point
};

struct Part {
    bool displayed = true;
    standin::Mat9 wcs{1, 0, 0, 0, 1, 0, 0, 0, 1};
    standin::Vec3 wcs_origin{};
    std::optional<int> display_color;
    std::vector<PartObject> objects;
};

struct Fault {
    standin::HostOp op = standin::HostOp::none;
    int nth = 1;
    int status = 1;
};

struct DirectionAnswer {
    int status = 0;
    standin::Vec3 dir{1, 0, 0}, draft{0, 0, 1}, point{};
};

// Scripted answers of the two curve operations, taken before any geometry.
struct CurveAnswers {
    std::vector<DirectionAnswer> direction;
    std::vector<int> offset;  // statuses
};

struct VectorAnswer {
    int response = 2;  // 1 Back, 2 OK, 3 Cancel
    standin::Vec3 vec{0, 0, 1}, point{};
};

struct Pass {
    std::string path;
    int response = 1;                 // 1 OK, 3 Back, 4 Cancel
    std::vector<std::string> picks;   // names
    bool has_dialog = false;
    std::vector<standin::Step> dialog;
    std::vector<std::string> step_paths;  // where each step of dialog is written
    std::vector<VectorAnswer> vectors;
};

struct Run {
    std::string path;
    std::vector<Pass> passes;
};

struct Expect {
    std::vector<std::string> check;      // must appear in this order, as substrings of lines
    std::vector<std::string> check_not;  // must appear nowhere
};

struct Session {
    std::string file;
    std::string title;
    bool needs_geometry = false;
    Part part;
    std::vector<Fault> faults;
    CurveAnswers answers;
    std::vector<Run> runs;
    std::optional<Expect> expect;
};

// Reads and checks a session. Throws FileError.
Session parse(const std::string &text, const std::string &file);
Session load(const std::string &path);
// The text of a session file; throws FileError with the system's reason when it cannot be read,
// and for a folder.
std::string read_session_text(const std::string &path);

// "line 3, column 14" of a byte offset into text (1-based, columns count characters).
std::pair<std::size_t, std::size_t> line_column(const std::string &text, std::size_t byte);

}  // namespace session
