#include "tool_module.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tool_entry.h"

namespace quenlar_test {

namespace {

using Entry = void (*)(char *, int *, int);
using Unload = int (*)(void);

struct Module {
    HMODULE handle = nullptr;
    Entry entry = nullptr;
    Unload unload = nullptr;
};
Module g_module;

// Wine maps the Unix root to a drive; its kernel32 tells which name a Unix path has there.
std::wstring windows_path(const char *path) {
    using DosName = WCHAR *(__cdecl *)(const char *);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    if (proc && path[0] == '/') {
        WCHAR *dos = reinterpret_cast<DosName>(reinterpret_cast<void *>(proc))(path);
        if (dos) {
            std::wstring r = dos;
            HeapFree(GetProcessHeap(), 0, dos);
            return r;
        }
    }
    std::wstring r;
    for (const char *p = path; *p; ++p) r += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    return r;
}

[[noreturn]] void give_up(const char *what) {
    std::fprintf(stderr, "shipped module %s: %s (error %lu)\n", QUENLAR_MODULE_PATH, what, GetLastError());
    std::fflush(stderr);
    std::abort();
}

// Without the shipped module no test of the tool can mean anything: stop the program.
Module &module() {
    if (g_module.handle) return g_module;
    HMODULE h = LoadLibraryW(shipped_module_path().c_str());
    if (!h) give_up("cannot be loaded");
    FARPROC entry = GetProcAddress(h, "ufusr");
    FARPROC unload = GetProcAddress(h, "ufusr_ask_unload");
    if (!entry || !unload) give_up("does not export ufusr and ufusr_ask_unload");
    g_module.handle = h;
    g_module.entry = reinterpret_cast<Entry>(reinterpret_cast<void *>(entry));
    g_module.unload = reinterpret_cast<Unload>(reinterpret_cast<void *>(unload));
    return g_module;
}

}  // namespace

std::wstring shipped_module_path() { return windows_path(QUENLAR_MODULE_PATH); }

std::wstring loaded_module_path() {
    std::wstring buf(32768, L'\0');
    DWORD n = GetModuleFileNameW(module().handle, &buf[0], static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return buf;
}

void unload_tool() {
    if (g_module.handle && !FreeLibrary(g_module.handle)) give_up("cannot be unloaded");
    g_module = Module{};
}

void fresh_tool() {
    unload_tool();
    module();
}

}  // namespace quenlar_test

// The tests call the tool's entries by name, as when linked with its objects; here each call
// goes to the loaded module.
extern "C" void ufusr(char *param, int *retcode, int param_len) {
    quenlar_test::module().entry(param, retcode, param_len);
}
extern "C" int ufusr_ask_unload(void) { return quenlar_test::module().unload(); }
