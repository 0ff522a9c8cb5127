// A scripted person for the live front end: the runs of a session file taken as the page takes
// them, one action at a time when the host waits for it, through the same checks and the same
// recording. The batch runner and the live page can then be held to the same transcript.
#pragma once

#include <atomic>
#include <string>

#include "server.h"

namespace live {

// Plays the runs of the session text against the live session until the session ends; when
// the runs are done the next run is not started, and the session is quit. With a limit of 0 or
// more, only that many actions are taken; then the script says so on standard output and
// waits, as a person would, until the session is ended from outside. `over` tells it that
// the session has ended.
void play_script(Backend &live, const std::string &session_text, const std::atomic<bool> &over, long limit = -1);

}  // namespace live
