#include "json_text.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace session {

namespace {

void append_exponent(std::string &out, int e) {
    out += e < 0 ? '-' : '+';
    const unsigned k = static_cast<unsigned>(e < 0 ? -e : e);
    if (k < 10) out += '0';  // two digits at least, as printf's %g
    char b[8];
    out.append(b, std::to_chars(b, b + sizeof b, k).ptr);
}

}  // namespace

// The digits come from std::to_chars, the shortest that read back; they are laid out as the
// library lays out its own: plain digits with ".0" up to 15 places before the point, "0.000d"
// down to the fourth place after it, an exponent beyond.
void append_json_number(std::string &out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (v == 0) {
        out += "0.0";
        return;
    }
    char sci[32];
    const char *end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    // sci is "d.ddde±XX": the digits, then the exponent of the first.
    char digits[20];
    int len = 0;
    const char *p = sci;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.') digits[len++] = *p;
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exp10);
    const int n = exp10 + 1;  // places before the point
    constexpr int max_places = 15, min_places = -4;
    if (len <= n && n <= max_places) {
        out.append(digits, static_cast<std::size_t>(len)).append(static_cast<std::size_t>(n - len), '0').append(".0");
    } else if (0 < n && n <= max_places) {
        out.append(digits, static_cast<std::size_t>(n)).append(1, '.').append(digits + n, static_cast<std::size_t>(len - n));
    } else if (min_places < n && n <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-n), '0').append(digits, static_cast<std::size_t>(len));
    } else {
        out += digits[0];
        if (len > 1) out.append(1, '.').append(digits + 1, static_cast<std::size_t>(len - 1));
        out += 'e';
        append_exponent(out, n - 1);
    }
}

JsonText &JsonText::value(double v) {
    comma();
    // The common case straight into the buffer: plain digits, which the library writes for
    // magnitudes from 1e-4 up to 1e15, in the same shortest digits.
    const double a = std::fabs(v);
    if (a >= 1e-4 && a < 1e15) {
        room(32);
        char *end = std::to_chars(buf_ + n_, buf_ + sizeof buf_, v, std::chars_format::fixed).ptr;
        n_ = static_cast<std::size_t>(end - buf_);
        if (std::floor(v) == v) raw(".0");  // whole: its digits have no point
        return *this;
    }
    flush();
    append_json_number(out_, v);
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
