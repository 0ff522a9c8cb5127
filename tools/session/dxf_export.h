// DXF out: the live curves at the end, input and copies, as an ASCII DXF written with dxflib.
#pragma once

#include <string>

#include "session_model.h"
#include "session.h"

namespace session {

// One layer per input layer (objects written in JSON lie on layer 0) and one per pass's copy
// (OFFSET_R1P1_C2: run 1, pass 1, copy 2); the part's groups as DXF groups; lines as LINE,
// arcs and circles as ARC and CIRCLE, every other curve as SPLINE.
// Throws Error when the file cannot be written to its end.
void write_dxf(const std::string &path, const Session &s, const Played &played);
// Why this build cannot write DXF at all, for the outputs to be refused before anything plays;
// empty when it can.
std::string why_no_dxf();

}  // namespace session
