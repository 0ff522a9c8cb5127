// JSON written straight into a text buffer, value by value, for outputs of a million objects:
// no document is built, and a number costs one std::to_chars.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace session {

// A double as the JSON library writes it ("1.0", "0.05", "1e-07", "-0.0", null for what JSON
// cannot hold), with the shortest digits that read back as the same double.
void append_json_number(std::string &out, double v);

// A text in quotes, escaped as the JSON library escapes it. Throws the library's type_error
// for text that is not UTF-8, which JSON cannot hold.
void append_json_string(std::string &out, std::string_view s);

// Appends compact JSON (no spaces, as the library's dump() writes it) to a string. Members and
// elements are separated by the writer: open an object or array, then give keys and values.
class JsonText {
public:
    explicit JsonText(std::string &out) : out_(out) {}

    JsonText &begin_object() { return open('{'); }
    JsonText &end_object() { return close('}'); }
    JsonText &begin_array() { return open('['); }
    JsonText &end_array() { return close(']'); }

    // The key of the next member of the open object.
    JsonText &key(std::string_view k) {
        comma();
        append_json_string(out_, k);
        out_ += ':';
        after_key_ = true;
        return *this;
    }
    JsonText &value(std::string_view s) {
        comma();
        append_json_string(out_, s);
        return *this;
    }
    JsonText &value(const char *s) { return value(std::string_view(s)); }
    JsonText &value(const std::string &s) { return value(std::string_view(s)); }
    JsonText &value(bool b) {
        comma();
        out_ += b ? "true" : "false";
        return *this;
    }
    JsonText &value(double v) {
        comma();
        append_json_number(out_, v);
        return *this;
    }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonText &value(T v) {
        comma();
        char b[24];
        out_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
        return *this;
    }
    JsonText &value(const std::array<double, 3> &v) {
        begin_array();
        for (double x : v) value(x);
        return end_array();
    }
    template <typename T>
    JsonText &member(std::string_view k, const T &v) {
        key(k);
        return value(v);
    }
    // A list of values, as an array.
    template <typename List>
    JsonText &values(const List &list) {
        begin_array();
        for (const auto &v : list) value(v);
        return end_array();
    }

private:
    JsonText &open(char c) {
        comma();
        out_ += c;
        first_ = true;
        return *this;
    }
    JsonText &close(char c) {
        out_ += c;
        first_ = false;
        return *this;
    }
    // Before a member or element: a comma unless it is the first, or the value of a key.
    void comma() {
        if (after_key_) after_key_ = false;
        else if (!first_) out_ += ',';
        first_ = false;
    }

    std::string &out_;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace session
