/*
 * Loads the tool through the POSIX dynamic loader and keeps its handle from construction to
 * destruction, so that the two resolved entries stay callable in between.
 */
#include "module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace session {

Module::Module(const std::string &path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("cannot load the tool: ") + dlerror());
    entry_ = reinterpret_cast<Entry>(dlsym(handle_, "ufusr"));
    unload_ = reinterpret_cast<Unload>(dlsym(handle_, "ufusr_ask_unload"));
    if (!entry_ || !unload_) {
        // A constructor that throws runs no destructor, so the handle is released here.
        dlclose(handle_);
        throw std::runtime_error("the tool " + path + " does not export ufusr and ufusr_ask_unload");
    }
}

Module::~Module() { dlclose(handle_); }

void Module::run(int *retcode) {
    char param[1] = {0};
    entry_(param, retcode, 0);
}

int Module::ask_unload() { return unload_(); }

}  // namespace session
