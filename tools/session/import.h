// Drawings brought into a part: DXF read with dxflib, STEP and IGES with the geometry kernel.
//
// A reader turns a file into plain records of curves and points named so that a session can
// pick them, with what it left out; it never touches the host. The session reader adds them to
// the part beside the objects written in JSON.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "standin/control.h"

namespace session::import {

// A fault of a drawing: what() reads "FILE:LINE: message" (a DXF's group code line) or
// "FILE: message".
class Error : public std::runtime_error {
public:
    Error(const std::string &file, std::size_t line, const std::string &message);
    const std::string &file() const { return file_; }
    std::size_t line() const { return line_; }  // 0 when the fault has no line
    const std::string &message() const { return message_; }

private:
    std::string file_;
    std::size_t line_;
    std::string message_;
};

// One curve or point of a drawing, in absolute coordinates.
struct Item {
    enum class Kind { curve, point };
    Kind kind = Kind::curve;
    std::string name;   // LAYER:HANDLE, LAYER:HANDLE.2, LAYER:INSERT/HANDLE
    std::string layer;
    standin::Curve curve;
    standin::Vec3 point{};
};

// A solid of a STEP or IGES file: its edges, as a box's are.
struct Body {
    std::string name, layer;
    int faces = 0;
    std::vector<Item> edges;  // curves, named NAME.e0, NAME.e1, ...
};

struct Drawing {
    std::string file;
    std::string unit;  // "millimetres", "inches", ..., "unitless"
    std::vector<Item> items;
    std::vector<Body> bodies;
    // Entities the part cannot hold, by kind ("TEXT", "HATCH", "paper space"), in the order
    // first met.
    std::vector<std::pair<std::string, std::size_t>> left_out;
    // Curves of no length and degenerate arcs, left out: "CONTOUR:2F (the line has no length)".
    std::vector<std::string> degenerate;
};

// The most curves a drawing may bring, blocks expanded: a block inserted in itself many times
// over would otherwise fill the memory.
constexpr std::size_t max_items = 4'000'000;

// Reads a drawing by its extension: .dxf, .step/.stp, .igs/.iges (any case). Throws Error.
Drawing read(const std::string &path);
Drawing read_dxf(const std::string &path);
// What the STEP and IGES reader program may take of one file before it is stopped and the file
// refused: seconds on the clock (a file the kernel's reader loops on, or a path that never gives
// its data) and megabytes of address space (not held to by builds with the address sanitizer,
// whose shadow memory is address space of its own).
struct ReaderLimits {
    double seconds = 300;
    std::size_t megabytes = 8192;
};
// Also IGES; an Error on a build without geometry.
Drawing read_step(const std::string &path, const ReaderLimits &limits = {});
bool is_drawing(const std::string &path);    // has one of the extensions above

// The unit names of $INSUNITS 0 to 24; empty for a code outside them.
std::string unit_name(int insunits);

// The lines the transcript tells of a drawing brought into the part, each with its "\n":
// the file and unit, each layer with its curves, what was left out.
std::string summary(const Drawing &d, const std::string &indent);

// The path of a drawing named by a session file: relative names are taken from the session
// file's directory.
std::string beside(const std::string &session_file, const std::string &name);

}  // namespace session::import

namespace session {
struct Part;
struct Session;
namespace import {
// A session of the drawing alone: its part, no runs. Throws FileError.
Session session_of(const std::string &path);
// The same as the text of a session file, whose part imports the drawing by its full path.
std::string session_text(const std::string &path);
// The full path of a drawing a session file names.
std::string full_path(const std::string &session_file, const std::string &name);
// How a recording that is meant to be shared names a drawing: by its path from the recording's
// folder (the working folder when there is no recording file) when it lies under that folder,
// else by its base name alone, for the drawing to be put beside the recording. `under` tells
// which.
std::string shared_path(const std::string &drawing, const std::string &recording, bool *under);
// Adds the drawing's curves and points to the part after its objects, each with its layer and
// the given path for errors, and keeps the drawing (its names and layers) for the transcript.
// Returns the index of the first object added.
std::size_t add_to_part(Drawing d, Part &part, const std::string &path);
}  // namespace import

}  // namespace session::import
