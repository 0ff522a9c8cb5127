#include <windows.h>

#include <climits>
#include <vector>

#include "text.h"

namespace standin::internal {

namespace {

constexpr UINT kCodePage932 = 932;

// Decodes bytes that the system's decoder accepts as a whole; false when it refuses them.
bool decode_whole(UINT code_page, const char *text, std::size_t len, std::wstring *wide) {
    if (len == 0) return true;
    if (len > static_cast<std::size_t>(INT_MAX)) return false;
    int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, static_cast<int>(len), nullptr, 0);
    if (n <= 0) return false;
    std::size_t at = wide->size();
    wide->resize(at + static_cast<std::size_t>(n));
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, static_cast<int>(len), &(*wide)[at], n) == n;
}

void append_utf8(const std::wstring &wide, std::string *utf8) {
    if (wide.empty()) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    std::size_t at = utf8->size();
    utf8->resize(at + static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &(*utf8)[at], n, nullptr, nullptr);
}

}  // namespace

bool cp932_to_utf8(const char *text, std::size_t len, std::string *utf8) {
    std::wstring wide;
    if (decode_whole(kCodePage932, text, len, &wide)) {
        append_utf8(wide, utf8);
        return true;
    }
    // The decoder refused the text: decode it a character at a time, as the Linux stand-in
    // does, so that each byte that starts no valid character becomes U+FFFD.
    wide.clear();
    for (std::size_t i = 0; i < len;) {
        std::size_t unit = IsDBCSLeadByteEx(kCodePage932, static_cast<BYTE>(text[i])) && i + 1 < len ? 2 : 1;
        if (decode_whole(kCodePage932, text + i, unit, &wide)) {
            i += unit;
        } else {
            wide += L'\xFFFD';
            ++i;
        }
    }
    append_utf8(wide, utf8);
    return false;
}

bool valid_utf8(const std::string &s) {
    std::wstring wide;
    return decode_whole(CP_UTF8, s.data(), s.size(), &wide);
}

}  // namespace standin::internal
