// Small text helpers shared by the transcript, the check and the writers.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace session {

// Text that may hold bytes that are not UTF-8 (a file name, a library's quote of broken
// input), made valid: such bytes become U+FFFD.
inline std::string utf8_text(const std::string &text) {
    using json = nlohmann::json;
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

// The longest start of a UTF-8 text of at most max bytes that ends between two characters.
inline std::string utf8_prefix(const std::string &text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

inline std::string fmt_real(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v == 0 ? 0.0 : v);  // no "-0"
    return buf;
}

// Components within rounding of zero are shown as 0: a person reads directions, not noise.
inline std::string fmt_vec(const std::array<double, 3> &v) {
    auto c = [](double x) { return fmt_real(std::fabs(x) < 1e-12 ? 0.0 : x); };
    return "(" + c(v[0]) + ", " + c(v[1]) + ", " + c(v[2]) + ")";
}

// A number as the host writes it in its own texts: the shortest of 15 or 17 digits that reads
// back as the same double.
inline std::string fmt_exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::isfinite(v) && std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

inline std::string fmt_exact(const std::array<double, 3> &v) {
    return "(" + fmt_exact(v[0]) + ", " + fmt_exact(v[1]) + ", " + fmt_exact(v[2]) + ")";
}

inline std::string join(const std::vector<std::string> &v, const char *sep = ", ") {
    std::string out;
    for (const auto &s : v) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

inline std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// Every line of text with prefix before it.
inline std::string indent(const std::string &text, const std::string &prefix) {
    std::string out;
    for (const auto &line : split_lines(text)) out += prefix + line + "\n";
    return out;
}

// The lines after the first with prefix before them, for a text that follows a label.
inline std::string indent_rest(const std::string &text, const std::string &prefix) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out += prefix;
    }
    return out;
}

}  // namespace session
