// What a played session leaves behind, written for a person (SVG), for other CAD programs
// (STEP) and for machines (JSON).
#pragma once

#include <string>

#include "picture.h"
#include "player.h"
#include "session.h"

namespace session {

// The part seen along the chain's plane normal: input curves (blanked ones dashed, deleted
// ones gone), each copy in its own colour with a legend entry, a dashed frame around each
// group, the last preview plane and the last cone head with its run and pass, a scale bar and
// the WCS axes as seen.
void write_svg(const std::string &path, const Session &s, const Played &played);
void write_json(const std::string &path, const Session &s, const Played &played);
// Each throws Error when the file cannot be written whole.
void write_step(const std::string &path);

}  // namespace session
