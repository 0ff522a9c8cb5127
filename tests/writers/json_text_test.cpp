// Numbers and texts as the JSON output writes them, against the JSON library that reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <nlohmann/json.hpp>

#include "json_text.h"

namespace {

std::string number(double v) {
    std::string s;
    session::append_json_number(s, v);
    return s;
}

// Where the library's digits are already the shortest, the text is the library's own.
TEST(JsonNumber, IsLaidOutAsTheLibraryLaysItOut) {
    // Takes in both zeros, whole numbers that must still look like floating point, the smallest
    // denormal 5e-324 and the largest finite double.
    const double table[] = {0.0,     -0.0,   1.0,      -1.0,     0.05,    10.0,   3.9999999999999996, 4.440892098500626e-16,
                            1e-4,    1e-5,   0.00012,  123456.0, 1e15,    1e16,   1.5e15,             123456789012345.6,
                            1e-7,    1e20,   -2.5e-300, 5e-324,  1.7976931348623157e308, 0.1 + 0.2, 12.0, 270.0};
    for (double v : table) EXPECT_EQ(number(v), nlohmann::json(v).dump()) << v;
}

TEST(JsonNumber, ReadsBackAsTheSameDoubleInAsFewDigits) {
    // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        // Raw bit patterns spread over the whole exponent range and seldom give everyday sizes.
        // Odd rounds therefore use magnitudes from 1e-30 to 1e30 with either sign.
        if (i % 2) v = std::pow(10.0, exponent(random)) * (random() % 2 ? 1 : -1);
        // Raw bits can also form infinities and NaNs, which have no JSON number; their text is
        // checked in a test of its own.
        if (!std::isfinite(v)) continue;
        const std::string ours = number(v), theirs = nlohmann::json(v).dump();
        const double back = nlohmann::json::parse(ours).get<double>();
        // Comparing bytes also tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << ours;
        ASSERT_LE(ours.size(), theirs.size()) << ours << " against " << theirs;
        // A whole value needs its point or exponent: 12 would be read back as an integer, 12.0 is
        // not.
        ASSERT_EQ(nlohmann::json::parse(ours).is_number_float(), true) << ours;
    }
}

TEST(JsonNumber, WhatJsonCannotHoldIsNull) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) EXPECT_EQ(number(v), "null");
}

TEST(JsonString, IsEscapedAsTheLibraryEscapesIt) {
    // Control characters such as \x01 must be escaped, while the UTF-8 bytes and \x7f pass through
    // as they are.
    for (const char *s : {"", "offset1.2", "quote \" and \\ back", "tab\tnew\nline\x01", "\xe6\x8a\x9c\xe3\x81\x8d", "\x7f"}) {
        std::string out;
        session::append_json_string(out, s);
        EXPECT_EQ(out, nlohmann::json(s).dump()) << s;
    }
    std::string out;
    // The byte \xff cannot occur in UTF-8, so the writer must throw the library's own exception
    // type for it.
    EXPECT_THROW(session::append_json_string(out, "session-\xff.json"), nlohmann::json::type_error);
}

TEST(JsonText, SeparatesMembersAndElements) {
    std::string out;
    {
        session::JsonText j(out);
        // The empty object and the empty list come after 0.5, so a comma must precede each
        // although neither has content. The array of doubles shows that a whole 2 is written as
        // 2.0.
        j.begin_object().member("a", 1).key("b").begin_array().value(0.5).begin_object().end_object().values(std::vector<int>{})
            .end_array().member("c", std::array<double, 3>{0, -0.0, 2}).member("d", "x").member("e", true).end_object();
    }  // the text reaches the string as the writer goes
    EXPECT_EQ(out, R"({"a":1,"b":[0.5,{},[]],"c":[0.0,-0.0,2.0],"d":"x","e":true})");
    // -0.0 compares equal to 0.0, so the sign is proved by the text above and this line proves
    // only that the value is zero.
    EXPECT_EQ(nlohmann::json::parse(out).at("c").at(1).get<double>(), 0.0);
}

}  // namespace
