// Drawings in a build without dxflib (the Windows runner): every drawing is refused.
#include "dxf_export.h"
#include "import.h"

namespace session::import {

Drawing read_dxf(const std::string &path) { throw Error(path, 0, "this build of the runner reads no DXF files"); }
Drawing read_step(const std::string &path, const ReaderLimits &) { throw Error(path, 0, "this build of the runner reads no STEP or IGES files"); }

}  // namespace session::import

namespace session {

std::string why_no_dxf() { return "this build of the runner writes no DXF files"; }

void write_dxf(const std::string &path, const Session &, const Played &) {
    throw Error("quenlar-session: cannot write " + path + ": " + why_no_dxf());
}

}  // namespace session
