/*
 * Loads the tool through the Windows loader: the constructor widens the path, loads the library
 * and resolves both entries, run and ask_unload call through them, and the destructor releases the
 * library.
 */
#include "module.h"

#include <windows.h>

#include <stdexcept>

namespace session {

namespace {

std::string last_error_text() {
    // Read first, before another call can replace the thread's error code.
    DWORD code = GetLastError();
    char *text = nullptr;
    // The system allocates the text, so the buffer argument is the address of the pointer, and
    // LocalFree must release it.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string r = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r' || r.back() == ' ')) r.pop_back();
    return r;
}

}  // namespace

Module::Module(const std::string &path) {
    // The path is UTF-8, as every text of the runner.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (n <= 0) throw std::runtime_error("cannot load the tool: the path " + path + " is not UTF-8");
    // n counts the terminating null: "a.dll" gives 6, five letters and the null that the second
    // call writes last.
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], n);
    HMODULE h = LoadLibraryW(wide.c_str());
    if (!h) throw std::runtime_error("cannot load the tool: " + path + ": " + last_error_text());
    handle_ = h;
    entry_ = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(h, "ufusr")));
    unload_ = reinterpret_cast<Unload>(reinterpret_cast<void *>(GetProcAddress(h, "ufusr_ask_unload")));
    if (!entry_ || !unload_) {
        // The destructor does not run after a throw here.
        FreeLibrary(h);
        throw std::runtime_error("the tool " + path + " does not export ufusr and ufusr_ask_unload");
    }
}

Module::~Module() { FreeLibrary(static_cast<HMODULE>(handle_)); }

void Module::run(int *retcode) {
    char param[1] = {0};
    entry_(param, retcode, 0);
}

int Module::ask_unload() { return unload_(); }

}  // namespace session
