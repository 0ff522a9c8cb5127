// cp932-literals IN OUT: copies a C++ source, writing the text of its narrow string and
// character literals that is not ASCII as code page 932 bytes. For a compiler that cannot take
// -fexec-charset=CP932: the tool's literals must reach the host in that code page. The bytes
// go in as they are, so that a literal the tool quotes in a report (a call's text) reads as
// -fexec-charset makes it; a trail byte that is a backslash goes in as an octal escape. Text
// that is not ASCII in a comment is copied as it is; anywhere else (a raw literal, a name) it
// is refused, since no escape can carry it there.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Appends the UTF-8 text as code page 932 bytes; false when it has a character the code page
// lacks.
bool put_cp932(std::string &out, const std::string &utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = utf8, bytes(utf8.size() * 2, '\0');
    char *from = in.data(), *to = bytes.data();
    std::size_t left = in.size(), room = bytes.size();
    const bool ok = iconv(cd, &from, &left, &to, &room) != static_cast<std::size_t>(-1) && left == 0;
    iconv_close(cd);
    if (!ok) return false;
    bytes.resize(bytes.size() - room);
    for (const char b : bytes) {
        if (b == '\\') out += "\\134";
        else out += b;
    }
    return true;
}

// The source with its literals' text escaped; "" with a reason in `why` when it cannot be.
std::string transcode(const std::string &src, std::string &why) {
    std::string out;
    std::size_t i = 0;
    auto fail = [&](const char *what) {
        why = std::string(what) + " at byte " + std::to_string(i);
        return std::string();
    };
    while (i < src.size()) {
        const char c = src[i];
        if (c == '/' && i + 1 < src.size() && (src[i + 1] == '/' || src[i + 1] == '*')) {
            const std::size_t end = src[i + 1] == '/' ? src.find('\n', i) : src.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? src.size() : end + (src[i + 1] == '*' ? 2 : 0);
            out.append(src, i, stop - i);
            i = stop;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            const std::size_t open = src.find('(', i);
            if (open == std::string::npos) return fail("unterminated raw literal");
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = src.find(close, open);
            if (end == std::string::npos) return fail("unterminated raw literal");
            const std::size_t stop = end + close.size();
            for (std::size_t k = i; k < stop; ++k)
                if (!ascii(src[k])) return i = k, fail("text that is not ASCII in a raw literal");
            out.append(src, i, stop - i);
            i = stop;
        } else if (c == '"' || c == '\'') {
            out += src[i++];
            while (i < src.size() && src[i] != c) {
                if (src[i] == '\n') return fail("unterminated literal");
                if (src[i] == '\\' && i + 1 < src.size()) {
                    out.append(src, i, 2), i += 2;
                } else if (ascii(src[i])) {
                    out += src[i++];
                } else {
                    std::size_t k = i;
                    while (k < src.size() && !ascii(src[k])) ++k;
                    if (!put_cp932(out, src.substr(i, k - i))) return fail("text code page 932 cannot hold");
                    i = k;
                }
            }
            if (i >= src.size()) return fail("unterminated literal");
            out += src[i++];
        } else if (!ascii(c)) {
            return fail("text that is not ASCII outside a literal or comment");
        } else {
            out += src[i++];
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: cp932-literals IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cp932-literals: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    const std::string out = transcode(src, why);
    if (!why.empty()) {
        std::cerr << argv[1] << ": " << why << "\n";
        return 1;
    }
    std::ofstream o(argv[2], std::ios::binary);
    if (!(o << out) || !o.flush()) {
        std::cerr << "cp932-literals: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
