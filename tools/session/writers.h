// What a played session leaves behind, written for a person (SVG), for other CAD programs
// (STEP) and for machines (JSON).
#pragma once

#include <string>

#include "player.h"
#include "session.h"

namespace session {

// The part seen along the chain's plane normal: input curves (blanked ones dashed, deleted
// ones gone), each copy in its own colour with a legend entry, a dashed box around each
// group, the last preview plane and the last cone head.
bool write_svg(const std::string &path, const Session &s, const Played &played, std::string *error);
bool write_json(const std::string &path, const Session &s, const Played &played, std::string *error);
bool write_step(const std::string &path, std::string *error);

// The direction the picture is seen along: the normal of the first chain the session picks,
// or the WCS Z axis when that chain spans no plane.
standin::Vec3 view_normal(const Session &s);

}  // namespace session
