// Playing a session in one call, for the suites that look at the model and the picture after
// it: the director with the transcript into a stream and no outputs.
#pragma once

#include <ostream>
#include <string>

#include "director.h"
#include "gloss.h"
#include "session.h"
#include "session_model.h"

namespace session {

struct PlayOptions {
    std::string tool;        // the module to load
    std::string dialog_dir;  // where the dialog file is looked up
    const Gloss *gloss = nullptr;
};

// Plays the session on a fresh host, which keeps the part afterwards. Throws Error when the
// module cannot be loaded, FileError when the part cannot be built as written.
Played play(const Session &s, const PlayOptions &options, std::ostream &transcript);

}  // namespace session
