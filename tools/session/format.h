// Small text helpers shared by the transcript, the check and the writers.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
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

// A number in its shortest form that reads back as the same double: "0.1", "2", "1000000";
// with an exponent only where plain digits would run long ("1e-07", "1e+20").
inline std::string fmt_real(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0) return "0";  // no "-0"
    char buf[400];
    const double a = std::fabs(v);
    const auto r = a >= 1e-4 && a < 1e15 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                                         : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A vector or point; components that are rounding noise beside the largest one (a normal of
// (-3.18e-14, 0, 1)) are shown as 0: a person reads directions, not noise.
inline std::string fmt_vec(const std::array<double, 3> &v) {
    const double scale = std::max({1.0, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    auto c = [scale](double x) { return fmt_real(std::fabs(x) < 1e-12 * scale ? 0.0 : x); };
    return "(" + c(v[0]) + ", " + c(v[1]) + ", " + c(v[2]) + ")";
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

// Text for a stream, gathered in a buffer of its own and handed on in large pieces: a
// transcript of millions of lines then costs an append a piece, not a stream insertion.
class Text {
public:
    explicit Text(std::ostream &sink) : sink_(sink) {}
    ~Text() { flush(); }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    Text &operator<<(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= limit) flush();
        return *this;
    }
    Text &operator<<(char c) {
        buf_ += c;
        return *this;
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>, int> = 0>
    Text &operator<<(T v) {
        char b[24];
        buf_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
        return *this;
    }
    // Hands the text on and flushes the stream.
    void flush() {
        sink_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
        sink_.flush();
        buf_.clear();
    }

private:
    static constexpr std::size_t limit = 1 << 20;
    std::ostream &sink_;
    std::string buf_;
};

}  // namespace session
