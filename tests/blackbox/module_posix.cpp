// The built quenlar.so as the black-box suite loads it on Linux: with dlopen from the file the
// build makes, its two entries found with dlsym, the host's two libraries already loaded. The
// Windows build of the suite loads quenlar.dll the same way (tests/windows/tool_module.cpp).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "tool_entry.h"

namespace quenlar_test {

namespace {

using Entry = void (*)(char *, int *, int);
using Unload = int (*)(void);

struct Module {
    void *handle = nullptr;
    Entry entry = nullptr;
    Unload unload = nullptr;
};
Module g_module;

[[noreturn]] void give_up(const char *what) {
    const char *why = dlerror();
    std::fprintf(stderr, "module %s: %s (%s)\n", QUENLAR_MODULE_PATH, what, why ? why : "no reason given");
    std::fflush(stderr);
    std::abort();
}

// Without the module no test of the tool can mean anything: stop the program.
Module &module() {
    if (g_module.handle) return g_module;
    void *h = dlopen(QUENLAR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) give_up("cannot be loaded");
    void *entry = dlsym(h, "ufusr");
    void *unload = dlsym(h, "ufusr_ask_unload");
    if (!entry || !unload) give_up("does not export ufusr and ufusr_ask_unload");
    g_module.handle = h;
    g_module.entry = reinterpret_cast<Entry>(entry);
    g_module.unload = reinterpret_cast<Unload>(unload);
    return g_module;
}

}  // namespace

void fresh_tool() {
    if (g_module.handle && dlclose(g_module.handle) != 0) give_up("cannot be unloaded");
    g_module = Module{};
    module();
}

}  // namespace quenlar_test

// The tests call the tool's entries by name; each call goes to the loaded module.
extern "C" void ufusr(char *param, int *retcode, int param_len) {
    quenlar_test::module().entry(param, retcode, param_len);
}
extern "C" int ufusr_ask_unload(void) { return quenlar_test::module().unload(); }
