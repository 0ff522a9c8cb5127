// The tool module, loaded as a host loads a user function: opened once with its dependencies
// resolved, ufusr and ufusr_ask_unload looked up by name, closed when the host unloads it.
#pragma once

#include <string>

namespace session {

class Module {
public:
    // Throws std::runtime_error when the module cannot be loaded or lacks an entry.
    explicit Module(const std::string &path);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    void run(int *retcode);
    int ask_unload();

private:
    using Entry = void (*)(char *, int *, int);
    using Unload = int (*)();
    void *handle_ = nullptr;
    Entry entry_ = nullptr;
    Unload unload_ = nullptr;
};

}  // namespace session
