// JSON written straight into a text buffer, value by value, for outputs of a million objects:
// no document is built, and a number costs one std::to_chars.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace session {

// A double as the JSON library writes it ("1.0", "0.05", "1e-07", "-0.0", null for what JSON
// cannot hold), with the shortest digits that read back as the same double.
void append_json_number(std::string &out, double v);
// The same into p, which has room for 32 bytes; returns the end.
char *put_json_number(char *p, double v);

// A text in quotes, escaped as the JSON library escapes it. Throws the library's type_error
// for text that is not UTF-8, which JSON cannot hold.
void append_json_string(std::string &out, std::string_view s);

// Appends compact JSON (no spaces, as the library's dump() writes it) to a string, through a
// buffer of its own that goes to the string when full and at the end: a part is made of many
// millions of short pieces. Members and elements are separated by the writer: open an object
// or array, then give keys and values. Nothing else may append to the string while it lives.
class JsonText {
public:
    explicit JsonText(std::string &out) : out_(out) {}
    ~JsonText() { flush(); }
    JsonText(const JsonText &) = delete;
    JsonText &operator=(const JsonText &) = delete;

    JsonText &begin_object() { return open('{'); }
    JsonText &end_object() { return close('}'); }
    JsonText &begin_array() { return open('['); }
    JsonText &end_array() { return close(']'); }

    // The key of the next member of the open object.
    JsonText &key(std::string_view k) {
        comma();
        string(k);
        put(':');
        after_key_ = true;
        return *this;
    }
    JsonText &value(std::string_view s) {
        comma();
        string(s);
        return *this;
    }
    JsonText &value(const char *s) { return value(std::string_view(s)); }
    JsonText &value(const std::string &s) { return value(std::string_view(s)); }
    JsonText &value(bool b) {
        comma();
        return raw(b ? "true" : "false");
    }
    JsonText &value(double v);
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonText &value(T v) {
        comma();
        room(24);
        n_ = static_cast<std::size_t>(std::to_chars(buf_ + n_, buf_ + sizeof buf_, v).ptr - buf_);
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
    // Hands what is buffered to the string.
    void flush() {
        out_.append(buf_, n_);
        n_ = 0;
    }

private:
    JsonText &open(char c) {
        comma();
        put(c);
        first_ = true;
        return *this;
    }
    JsonText &close(char c) {
        put(c);
        first_ = false;
        return *this;
    }
    // Before a member or element: a comma unless it is the first, or the value of a key.
    void comma() {
        if (after_key_) after_key_ = false;
        else if (!first_) put(',');
        first_ = false;
    }
    void string(std::string_view s);
    void put(char c) {
        room(1);
        buf_[n_++] = c;
    }
    JsonText &raw(std::string_view s) {
        if (room(s.size())) std::memcpy(buf_ + n_, s.data(), s.size()), n_ += s.size();
        else out_.append(s);
        return *this;
    }
    // Room for k more bytes; false when k is more than the buffer holds at all.
    bool room(std::size_t k) {
        if (n_ + k > sizeof buf_) flush();
        return k <= sizeof buf_;
    }

    std::string &out_;
    bool first_ = true;
    bool after_key_ = false;
    char buf_[2048];
    std::size_t n_ = 0;
};

}  // namespace session
