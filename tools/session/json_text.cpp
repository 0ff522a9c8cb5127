#include "json_text.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace session {

namespace {

char *put_exponent(char *p, int e) {
    *p++ = e < 0 ? '-' : '+';
    const unsigned k = static_cast<unsigned>(e < 0 ? -e : e);
    if (k < 10) *p++ = '0';  // two digits at least, as printf's %g
    return std::to_chars(p, p + 8, k).ptr;
}

}  // namespace

// The digits come from std::to_chars, the shortest that read back; they are laid out as the
// library lays out its own: plain digits with ".0" up to 15 places before the point, "0.000d"
// down to the fourth place after it, an exponent beyond. At most 32 bytes.
char *put_json_number(char *p, double v) {
    if (!std::isfinite(v)) return static_cast<char *>(std::memcpy(p, "null", 4)) + 4;
    if (std::signbit(v)) *p++ = '-';
    v = std::fabs(v);
    if (v == 0) return static_cast<char *>(std::memcpy(p, "0.0", 3)) + 3;
    // Plain digits, as the library writes them from 1e-4 up to 1e15, straight from to_chars.
    if (v >= 1e-4 && v < 1e15) {
        char *end = std::to_chars(p, p + 31, v, std::chars_format::fixed).ptr;
        if (std::floor(v) == v) *end++ = '.', *end++ = '0';  // whole: its digits have no point
        return end;
    }
    char sci[32];
    const char *end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    // sci is "d.ddde±XX": the digits, then the exponent of the first.
    char digits[20];
    int len = 0;
    const char *q = sci;
    for (; q < end && *q != 'e'; ++q)
        if (*q != '.') digits[len++] = *q;
    int exp10 = 0;
    std::from_chars(q + 1 + (q[1] == '+'), end, exp10);
    *p++ = digits[0];
    if (len > 1) {
        *p++ = '.';
        p = static_cast<char *>(std::memcpy(p, digits + 1, static_cast<std::size_t>(len - 1))) + (len - 1);
    }
    *p++ = 'e';
    return put_exponent(p, exp10);
}

void append_json_number(std::string &out, double v) {
    char b[32];
    out.append(b, put_json_number(b, v));
}

JsonText &JsonText::value(double v) {
    comma();
    room(32);
    n_ = static_cast<std::size_t>(put_json_number(buf_ + n_, v) - buf_);
    return *this;
}

void JsonText::string(std::string_view s) {
    bool plain = s.size() <= 256;
    for (std::size_t i = 0; plain && i < s.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        plain = u >= 0x20 && u < 0x7f && u != '"' && u != '\\';
    }
    if (!plain) {
        flush();
        return append_json_string(out_, s);
    }
    room(s.size() + 2);
    buf_[n_++] = '"';
    std::memcpy(buf_ + n_, s.data(), s.size());
    n_ += s.size();
    buf_[n_++] = '"';
}

void append_json_string(std::string &out, std::string_view s) {
    // Names, kinds and forms are plain ASCII: copied as they are. Anything else is escaped by
    // the library, which also refuses text that is not UTF-8.
    bool plain = true;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        out.append(s);
        out += '"';
        return;
    }
    out += nlohmann::json(std::string(s)).dump();
}

}  // namespace session
