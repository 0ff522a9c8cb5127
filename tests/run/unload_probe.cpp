// Loads the tool module the way the host does and prints what ufusr_ask_unload answers.
#include <dlfcn.h>

#include <cstdio>

// Opens the module named by the one argument and looks up two symbols but calls only
// ufusr_ask_unload; bad usage, a failed load and a missing symbol all end in exit status 2.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    int rc = 0;
    // A missing ufusr only sets the status: the query below still runs and the module is still
    // closed.
    if (dlsym(module, "ufusr") == nullptr) {
        std::fprintf(stderr, "no ufusr: %s\n", dlerror());
        rc = 2;
    }
    using unload_query = int (*)();
    auto ask_unload = reinterpret_cast<unload_query>(dlsym(module, "ufusr_ask_unload"));
    if (ask_unload == nullptr) {
        std::fprintf(stderr, "no ufusr_ask_unload: %s\n", dlerror());
        rc = 2;
    } else {
        std::printf("%d\n", ask_unload());
    }
    dlclose(module);
    return rc;
}
