// The live mode of a runner built without the HTTP library (the Windows runner).
#include <iostream>

#include "live.h"

namespace live {

int run(const Options &) {
    std::cerr << "quenlar-session: this build of the runner has no live mode (--live)\n";
    return 1;
}

}  // namespace live
