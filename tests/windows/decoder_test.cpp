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
    bool valid;           // code page 932 as the system's decoder reads it
};
void PrintTo(const Text &t, std::ostream *os) { *os << t.name; }

class WindowsDecoder : public quenlar_test::HostTest, public ::testing::WithParamInterface<Text> {};

TEST_P(WindowsDecoder, RefusesWhatIsNotCodePage932) {
    const Text &t = GetParam();
    accept_violations();
    quenlar_test::Bracket b;
    EXPECT_EQ(uc1601(t.bytes, 1), 0);
    auto v = s::violations();
    if (t.valid) {
        EXPECT_TRUE(v.empty()) << v.front().text;
    } else {
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].kind, s::ViolationKind::not_cp932);
        EXPECT_EQ(v[0].op, s::HostOp::uc1601);
        EXPECT_EQ(v[0].bytes, t.bytes);
    }
    ASSERT_EQ(s::message_boxes().size(), 1u);
    EXPECT_EQ(s::message_boxes()[0].text, t.decoded);
    EXPECT_EQ(s::message_boxes()[0].raw, t.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WindowsDecoder,
    ::testing::Values(
        Text{"Title", "\x83\x49\x83\x74\x83\x5a\x83\x62\x83\x67\x8b\xc8\x90\xfc", "オフセット曲線", true},
        Text{"IdeographicSpaceAndNewline", "\x81\x40\n", "\xE3\x80\x80\n", true},
        Text{"HalfWidthKatakana", "\xb1\xb2", "ｱｲ", true},
        Text{"NecCircledDigit", "\x87\x40", "①", true},
        Text{"LeadByteAtTheEnd", "A\x82", "A\xEF\xBF\xBD", false},
        Text{"LeadByteBeforeABlank", "\x81 x", "\xEF\xBF\xBD x", false},
        Text{"TrailByteOutOfRange", "\x81\x7f", "\xEF\xBF\xBD\x7f", false},
        Text{"UnassignedPair", "\x85\x40", "\xEF\xBF\xBD@", false},
        Text{"ByteA0", "\xa0", "\xEF\xBF\xBD", false},
        Text{"ByteFF", "a\xff", "a\xEF\xBF\xBD", false}),
    [](const ::testing::TestParamInfo<Text> &info) { return std::string(info.param.name); });

}  // namespace
