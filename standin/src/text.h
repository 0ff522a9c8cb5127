// Text decoding on the platform's own decoders: glibc's iconv on Linux, the system's code
// page 932 decoder on Windows, so that what counts as valid code page 932 is what the
// platform the tool runs on says.
#pragma once

#include <cstddef>
#include <string>

namespace standin::internal {

// Appends the UTF-8 form of the code page 932 bytes text[0..len) to *utf8; every byte that
// does not start a valid character becomes U+FFFD. False when there was such a byte.
bool cp932_to_utf8(const char *text, std::size_t len, std::string *utf8);
// The bytes are well-formed UTF-8.
bool valid_utf8(const std::string &s);

}  // namespace standin::internal
