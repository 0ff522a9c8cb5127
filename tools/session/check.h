// The expected lines of a session, checked against its transcript.
#pragma once

#include <ostream>
#include <string>

#include "session.h"

namespace session {

// True when every check line appears in order (each as a substring of a later line than the
// one before) and no check_not line appears anywhere. On failure a readable account goes to
// report: the line that was not found and the part of the transcript that was searched.
bool check_transcript(const std::string &transcript, const Expect &expect, std::ostream &report);

}  // namespace session
