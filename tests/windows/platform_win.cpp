// The Windows forms of the test support's platform helpers.
#include <windows.h>

#include <string>

#include "host_test.h"

namespace quenlar_test {

// Goes through UTF-16, as Windows converts code pages only to and from it. Each conversion runs
// twice: without a buffer for the length, then into a string of that length. Empty input gives an
// empty result and no test failure.
std::string cp932(const std::string &utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    BOOL lost = FALSE;
    // Without best-fit mapping a character that has no exact form is reported in lost instead of
    // quietly becoming a similar one.
    int m = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, &lost);
    std::string out(static_cast<std::size_t>(m > 0 ? m : 0), '\0');
    if (m > 0)
        WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &out[0], m, nullptr,
                            &lost);
    if ((n <= 0 && !utf8.empty()) || lost) ADD_FAILURE() << "no code page 932 form for \"" << utf8 << "\"";
    return out;
}

std::string make_temp_dir(const std::string &prefix) {
    char base[MAX_PATH + 1];
    DWORD len = GetTempPathA(sizeof base, base);
    if (len == 0 || len > MAX_PATH) return {};
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string dir = std::string(base) + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
        // Only a taken name is worth another try: prefix1234-5000 is followed by prefix1234-5001.
        // Any other error gives an empty string.
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

}  // namespace quenlar_test
