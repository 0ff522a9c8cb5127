#include <iconv.h>

#include <cerrno>
#include <vector>

#include "text.h"

namespace standin::internal {

namespace {

// An iconv descriptor that closes itself.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

bool cp932_to_utf8(const char *text, std::size_t len, std::string *utf8) {
    // One converter for the whole process, reset before each use.
    static Converter cd("UTF-8", "CP932");
    if (!cd.ok()) {
        utf8->append(text, len);
        return true;
    }
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    std::size_t inleft = len;
    std::vector<char> buf(inleft * 4 + 16);
    char *in = const_cast<char *>(text);
    bool good = true;
    while (inleft > 0) {
        char *o = buf.data();
        std::size_t oleft = buf.size();
        std::size_t r = iconv(cd.get(), &in, &inleft, &o, &oleft);
        utf8->append(buf.data(), o);
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or a sequence cut short at the end: one byte becomes U+FFFD.
            good = false;
            *utf8 += "\xEF\xBF\xBD";
            ++in;
            --inleft;
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return good;
}

// Decoding to UTF-32 rather than UTF-8 makes glibc refuse what its UTF-8 decoder alone lets
// through: code points above U+10FFFF and five- and six-byte forms.
bool valid_utf8(const std::string &s) {
    Converter cd("UTF-32LE", "UTF-8");
    if (!cd.ok()) return false;
    std::string in = s;
    std::string out(in.size() * 4 + 8, '\0');
    char *ip = in.data(), *op = out.data();
    std::size_t il = in.size(), ol = out.size();
    return iconv(cd.get(), &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
}

}  // namespace standin::internal
