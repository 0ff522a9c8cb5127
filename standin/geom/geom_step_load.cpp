// write_step: the STEP writer is a module of its own, loaded on the first write from beside the
// library that holds this code (libufun.so), so that a run without STEP output never loads it.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "geom.h"
#include "geom_step.h"

namespace standin::geom {

namespace {

std::string directory_of_this_library() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&directory_of_this_library), &info) || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Tried in order: beside this library, then where the build puts the module (for programs that
// link the layer themselves, such as its tests).
std::vector<std::string> module_paths() {
    std::vector<std::string> paths;
    const std::string here = directory_of_this_library();
    if (!here.empty()) paths.push_back(here + standin_geom_step_module);
#ifdef STANDIN_STEP_MODULE_PATH
    if (paths.empty() || paths.front() != STANDIN_STEP_MODULE_PATH) paths.push_back(STANDIN_STEP_MODULE_PATH);
#endif
    return paths;
}

// Loaded once and kept.
StepWriter load_writer(std::string *error) {
    static StepWriter writer = nullptr;
    static std::string failure;
    if (writer) return writer;
    if (!failure.empty()) {
        if (error) *error = failure;
        return nullptr;
    }
    std::string reasons;
    for (const std::string &path : module_paths()) {
        void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(why ? why : path + ": cannot be loaded");
            continue;
        }
        auto entry = reinterpret_cast<StepWriter (*)()>(dlsym(module, "standin_geom_step_writer"));
        if (entry && (writer = entry())) return writer;
        reasons += (reasons.empty() ? "" : "; ") + path + ": not the STEP writer";
        dlclose(module);
    }
    failure = "the STEP writer " + std::string(standin_geom_step_module) + " could not be loaded (" +
              (reasons.empty() ? std::string("no place to look for it") : reasons) + ")";
    if (error) *error = failure;
    return nullptr;
}

}  // namespace

bool write_step(const std::string &path, const std::vector<ShapeRef> &shapes, std::string *error) {
    const StepWriter writer = load_writer(error);
    return writer && writer(path, shapes, error);
}

}  // namespace standin::geom
