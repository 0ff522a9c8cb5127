// A scripted person for the live front end: the runs of a session file taken as the page takes
// them, one action at a time when the host waits for it, through the same checks and the same
// recording. The batch runner and the live page can then be held to the same transcript.
#pragma once

#include <string>

#include "server.h"

namespace live {

// Plays the runs of the session text against the live session until the session ends; when
// the runs are done the next run is not started, and the session is quit.
void play_script(Backend &live, const std::string &session_text);

}  // namespace live
