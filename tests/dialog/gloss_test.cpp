// The gloss table beside the dialog file: every Japanese text of the tool (each string literal
// of its sources that is not plain ASCII, adjacent literals joined as the compiler joins them)
// and every quoted text of quenlar.dlg has an English gloss, and every gloss is of such a text.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ascii(const std::string &s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The string literals of a C++ source, comments and character literals skipped. An escape
// other than the simple ones is kept as written and reported by the caller as not glossable.
std::vector<std::string> literals(const std::string &src) {
    std::vector<std::string> out;
    bool joining = false;  // the last token was a literal: the next one continues it
    std::size_t i = 0;
    while (i < src.size()) {
        const char c = src[i];
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            i = src.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (c == '"' || c == '\'') {
            std::string text;
            for (++i; i < src.size() && src[i] != c; ++i) {
                if (src[i] == '\\' && i + 1 < src.size()) {
                    const char e = src[++i];
                    if (e == 'n') text += '\n';
                    else if (e == 't') text += '\t';
                    else if (e == '"' || e == '\\' || e == '\'') text += e;
                    else text += std::string("\\") + e;
                } else {
                    text += src[i];
                }
            }
            ++i;
            if (c == '\'') {
                joining = false;
                continue;
            }
            if (joining) out.back() += text;
            else out.push_back(text);
            joining = true;
            continue;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            joining = false;
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// The quoted texts of the dialog file (title, item labels, options); `#` outside quotes starts
// a comment.
std::vector<std::string> dialog_texts(const std::string &file) {
    std::vector<std::string> out;
    std::istringstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        for (std::size_t i = 0; i < line.size() && line[i] != '#'; ++i) {
            if (line[i] != '"') continue;
            std::string text;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                text += line[i];
            }
            out.push_back(text);
        }
    }
    return out;
}

class GlossTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path gloss_file = fs::path(QUENLAR_SOURCE_DIR) / "dialog" / "quenlar.gloss.json";
        const nlohmann::json table = nlohmann::json::parse(read(gloss_file));
        for (const auto &entry : table.at("en").items()) gloss_[entry.key()] = entry.value().get<std::string>();

        for (const char *dir : {"run", "input", "dialog", "offset", "host"})
            for (const auto &f : fs::recursive_directory_iterator(fs::path(QUENLAR_SOURCE_DIR) / dir)) {
                const std::string ext = f.path().extension().string();
                if (ext != ".cpp" && ext != ".h") continue;
                for (const std::string &text : literals(read(f.path())))
                    if (!ascii(text)) tool_.insert({text, f.path().lexically_relative(QUENLAR_SOURCE_DIR).string()});
            }
        for (const std::string &text : dialog_texts(read(fs::path(QUENLAR_SOURCE_DIR) / "dialog" / "quenlar.dlg")))
            dialog_.insert(text);
    }

    static std::map<std::string, std::string> gloss_;
    static std::set<std::pair<std::string, std::string>> tool_;  // text, source file
    static std::set<std::string> dialog_;
};
std::map<std::string, std::string> GlossTable::gloss_;
std::set<std::pair<std::string, std::string>> GlossTable::tool_;
std::set<std::string> GlossTable::dialog_;

TEST_F(GlossTable, EveryJapaneseTextOfTheToolHasAGloss) {
    // The scan finds the texts at all: the undo mark name, and a message written with \n.
    std::set<std::string> found;
    for (const auto &t : tool_) found.insert(t.first);
    EXPECT_TRUE(found.count("オフセット曲線"));
    EXPECT_TRUE(found.count("選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。"));
    for (const auto &t : tool_) EXPECT_TRUE(gloss_.count(t.first)) << t.second << ": no gloss for \"" << t.first << "\"";
}

TEST_F(GlossTable, EveryTextOfTheDialogFileHasAGloss) {
    EXPECT_TRUE(dialog_.count("コーナーの処理")) << "the scan finds the labels";
    for (const std::string &t : dialog_) EXPECT_TRUE(gloss_.count(t)) << "quenlar.dlg: no gloss for \"" << t << "\"";
}

TEST_F(GlossTable, EveryGlossIsOneLineOfEnglishForATextInUse) {
    std::set<std::string> used = dialog_;
    for (const auto &t : tool_) used.insert(t.first);
    for (const auto &g : gloss_) {
        EXPECT_TRUE(used.count(g.first)) << "a gloss for a text neither the tool nor the dialog file has: \"" << g.first << "\"";
        EXPECT_FALSE(g.second.empty()) << g.first;
        EXPECT_EQ(g.second.find('\n'), std::string::npos) << g.first;
    }
}

}  // namespace
