// The check of the runner's STEP file: its curves as the kernel's STEP reader reads them.
#pragma once

#include <string>
#include <vector>

#include "compare.h"

namespace bench {

// Every curve of the file's curve sets, in the order written. False with *error when the
// kernel cannot read the file or one of its curves.
bool read_step_curves(const std::string &path, std::vector<CurveSummary> *out, std::string *error);

}  // namespace bench
