// STEP and IGES: not read by this runner yet.
#include "import.h"

namespace session::import {

Drawing read_step(const std::string &path) {
    throw Error(path, 0, "this runner does not read STEP or IGES files yet; bring the drawing as DXF");
}

}  // namespace session::import
