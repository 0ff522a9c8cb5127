// The outputs of a runner built without the XML library and the geometry kernel (the Windows
// runner): it writes the transcript only, and says so when asked for more.
#include "writers.h"

namespace session {

namespace {

[[noreturn]] void unavailable(const char *what) {
    throw Error(std::string("quenlar-session: this build of the runner writes the transcript only, not ") + what);
}

}  // namespace

void write_svg(const std::string &, const Session &, const Played &) { unavailable("the picture (--svg)"); }
void write_json(const std::string &, const Session &, const Played &) { unavailable("the part as JSON (--json)"); }
void write_step(const std::string &) { unavailable("STEP (--step)"); }

}  // namespace session
