// The live mode of the runner, loaded when it is asked for: the HTTP library and what it
// brings along (TLS, compression) would otherwise be loaded and bound at every start.
#include <dlfcn.h>

#include <iostream>

#include "live.h"

#ifndef QUENLAR_LIVE_MODULE
#define QUENLAR_LIVE_MODULE "quenlar-live.so"
#endif

namespace live {

int run(const Options &options) {
    void *module = dlopen(QUENLAR_LIVE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::cerr << "quenlar-session: cannot load the live mode: " << dlerror() << "\n";
        return 1;
    }
    using Entry = int (*)(const Options *);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, "quenlar_live_run"));
    if (!entry) {
        std::cerr << "quenlar-session: " QUENLAR_LIVE_MODULE " has no live mode (quenlar_live_run)\n";
        return 1;
    }
    // The module stays loaded: the process ends with the session.
    return entry(&options);
}

}  // namespace live
