// Session texts on the edges of what the two JSON parsers take alike: each is read as the JSON
// library reads it, whichever parser reads it first.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace {

const std::string part = R"("part": {"objects": [{"name": "L1", "line": {"from": [0, 0, 0], "to": [10, 0, 0]}}]})";

std::string with_dialog(const std::string &steps) {
    return "{" + part + R"(, "runs": [{"passes": [{"pick": ["L1"], "dialog": [)" + steps + "]}]}]}";
}

std::string error_of(const std::string &text) {
    try {
        (void)session::parse(text, "s.json");
    } catch (const session::FileError &e) {
        return e.what();
    }
    return "";
}

TEST(Reader, TakesWhatTheLibraryTakes) {
    // A key given twice: the last value, in the first key's place.
    session::Session s = session::parse(R"({"title": "a", )" + part + R"(, "title": "b", "runs": [{}]})", "s.json");
    EXPECT_EQ(s.title, "b");
    // Escapes, and characters beyond the first plane.
    s = session::parse(R"({"title": "\u00e9\t\"\ud83d\ude00", )" + part + R"(, "runs": [{}]})", "s.json");
    EXPECT_EQ(s.title, "\xc3\xa9\t\"\xf0\x9f\x98\x80");
    // Deeper than the fast parser goes: read by the library's parser instead.
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    s = session::parse(R"({"description": "deep", "title": "t", "note": )" + deep + ", " + part + R"(, "runs": [{}]})", "s.json");
    EXPECT_EQ(s.title, "t");
    // Whole numbers of every size the library tells apart.
    s = session::parse(with_dialog(R"({"COPY": 7}, {"DISTANCE": -0}, {"EXTEND": 2.5e-3}, "OK")"), "s.json");
    ASSERT_EQ(s.runs[0].passes[0].dialog.size(), 4u);
    EXPECT_EQ(s.runs[0].passes[0].dialog[0].integer, 7);
    EXPECT_EQ(s.runs[0].passes[0].dialog[2].real, 2.5e-3);
}

TEST(Reader, RefusesWhatTheLibraryRefusesWithItsWords) {
    struct Row {
        const char *what;
        std::string text, says;
    };
    const Row rows[] = {
        {"above 32 bits", with_dialog(R"({"COPY": 18446744073709551615})"),
         "s.json: runs[0].passes[0].dialog[0].COPY: the number 18446744073709551615 does not fit a 32-bit integer"},
        {"above 64 bits", with_dialog(R"({"COPY": 18446744073709551616})"),
         "s.json: runs[0].passes[0].dialog[0].COPY: COPY is an integer entry: a number (1.8446744073709552e+19) is not a "
         "whole number"},
        {"below 64 bits", with_dialog(R"({"COPY": -9223372036854775809})"),
         "s.json: runs[0].passes[0].dialog[0].COPY: COPY is an integer entry: a number (-9.223372036854776e+18) is not a "
         "whole number"},
        {"not UTF-8", "{\"title\": \"a\xff\", " + part + ", \"runs\": [{}]}", "s.json:1:"},
        {"trailing text", "{" + part + ", \"runs\": [{}]} x", "s.json:1:"},
        {"empty", "", "s.json:1:1: invalid JSON"},
    };
    for (const Row &r : rows) {
        const std::string e = error_of(r.text);
        EXPECT_EQ(e.rfind(r.says, 0), 0u) << r.what << ": " << e;
    }
}

}  // namespace
