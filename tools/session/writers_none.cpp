// The outputs of a runner built without the XML library and the geometry kernel (the Windows
// runner): it writes the transcript only, and says so when asked for more.
#include "writers.h"

namespace session {

namespace {

bool unavailable(const char *what, std::string *error) {
    *error = std::string("this build of the runner writes the transcript only, not ") + what;
    return false;
}

}  // namespace

bool write_svg(const std::string &, const Session &, const Played &, std::string *error) {
    return unavailable("the picture (--svg)", error);
}
bool write_json(const std::string &, const Session &, const Played &, std::string *error) {
    return unavailable("the part as JSON (--json)", error);
}
bool write_step(const std::string &, std::string *error) { return unavailable("STEP (--step)", error); }

}  // namespace session
