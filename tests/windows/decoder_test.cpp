// The Windows stand-in decodes the texts it receives with the system's code page 932 decoder:
// what that decoder refuses is a violation, the rest arrives as its Unicode text.
#include <gtest/gtest.h>

#include <string>

#include "abi.h"
#include "host_test.h"

namespace {

namespace s = standin;

struct Text {
    const char *name;
    const char *bytes;
    const char *decoded;  // UTF-8, U+FFFD for each byte that starts no character
    const char *violation;  // nullptr: the text is code page 932
};
void PrintTo(const Text &t, std::ostream *os) { *os << t.name; }

class WindowsDecoder : public quenlar_test::HostTest, public ::testing::WithParamInterface<Text> {};

TEST_P(WindowsDecoder, RefusesWhatIsNotCodePage932) {
    const Text &t = GetParam();
    if (t.violation) expect_violation(std::string("the message text is not code page 932 text (bytes ") + t.violation + ")");
    quenlar_test::Bracket b;
    EXPECT_EQ(uc1601(t.bytes, 1), 0);
    ASSERT_EQ(s::message_boxes().size(), 1u);
    EXPECT_EQ(s::message_boxes()[0].text, t.decoded);
    EXPECT_EQ(s::message_boxes()[0].raw, t.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WindowsDecoder,
    ::testing::Values(
        Text{"Title", "\x83\x49\x83\x74\x83\x5a\x83\x62\x83\x67\x8b\xc8\x90\xfc", "オフセット曲線", nullptr},
        Text{"IdeographicSpaceAndNewline", "\x81\x40\n", "\xE3\x80\x80\n", nullptr},
        Text{"HalfWidthKatakana", "\xb1\xb2", "ｱｲ", nullptr},
        Text{"NecCircledDigit", "\x87\x40", "①", nullptr},
        Text{"LeadByteAtTheEnd", "A\x82", "A\xEF\xBF\xBD", "41 82"},
        Text{"LeadByteBeforeABlank", "\x81 x", "\xEF\xBF\xBD x", "81 20 78"},
        Text{"TrailByteOutOfRange", "\x81\x7f", "\xEF\xBF\xBD\x7f", "81 7f"},
        Text{"UnassignedPair", "\x85\x40", "\xEF\xBF\xBD@", "85 40"},
        Text{"ByteA0", "\xa0", "\xEF\xBF\xBD", "a0"},
        Text{"ByteFF", "a\xff", "a\xEF\xBF\xBD", "61 ff"}),
    [](const ::testing::TestParamInfo<Text> &info) { return std::string(info.param.name); });

}  // namespace
