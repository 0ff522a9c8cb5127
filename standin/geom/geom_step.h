// Between the geometry layer and its STEP module (geom_step.cpp, libufun_step.so).
#pragma once

#include <string>
#include <vector>

#include "geom.h"

namespace standin::geom {

using StepWriter = bool (*)(const std::string &path, const std::vector<ShapeRef> &shapes, std::string *error);

}  // namespace standin::geom

// The module's one entry point; the layer looks it up by this name.
extern "C" standin::geom::StepWriter standin_geom_step_writer();

inline constexpr const char *standin_geom_step_module = "libufun_step.so";
