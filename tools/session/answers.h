// The curve answers of a session: queued on the host before a play, and written afterwards as
// the session file again with every answer the host gave, so that a host without geometry can
// play the session as a host with geometry did.
#pragma once

#include <string>

#include "session.h"

namespace session {

// Queues the session's scripted answers of the two curve operations on the host.
void queue_curve_answers(const CurveAnswers &answers);

// Where the curve answers of a play come from, as the transcript names it: "geometry on" or
// "geometry off" for this build, or for a recording the host it was recorded on.
std::string answer_source(const Session &s);

// Writes the session file s was read from again, its "curve_answers" replaced by every answer
// the host gave in the play just ended: each offset frame, and each offset request's result
// (its curves, or its refusal). Throws Error when the file cannot be read or written.
void write_answers(const std::string &path, const Session &s);

}  // namespace session
