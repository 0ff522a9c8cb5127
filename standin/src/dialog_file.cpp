// The dialog file: plain UTF-8 text, one statement a line.
//
//     # a comment (a line whose first word starts with #)
//     title "オフセット曲線"                         exactly once
//     item ID KIND "label" [value N] [insensitive]   KIND: choice toggle int real button
//     option "label" [insensitive]                   an option of the choice item above it
//
// ID is a letter or _ followed by letters, digits and _. `value` gives the initial value: the
// selected option of a choice, 0 or 1 for a toggle, an integer for an int entry, a finite
// decimal number for a real entry; push buttons have none. A choice needs at least one option.
// Texts are in double quotes; \" and \\ stand for a quote and a backslash. Every error is
// reported as "FILE:LINE: what is wrong".
#include <charconv>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "internal.h"
#include "text.h"

namespace standin::internal {

namespace {

// `quoted` keeps a keyword apart from the same letters in quotes: a label "insensitive" is text, a
// bare insensitive is the attribute. An empty quoted text still makes a token.
struct Token {
    std::string text;
    bool quoted = false;
};

// A finite number in decimal notation: no nan, inf, hex floats or values beyond a double.
bool decimal_number(const std::string &v, double *out) {
    if (v.empty()) return false;
    double d = 0;
    // from_chars takes no leading plus sign, so one is stepped over: "+1.5" is read as "1.5". A
    // lone "+" leaves an empty range, which from_chars refuses.
    const char *first = v.data() + (v[0] == '+' ? 1 : 0), *last = v.data() + v.size();
    std::from_chars_result r = std::from_chars(first, last, d, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so the end must be compared: "0x10"
    // stops after the 0 and "1.5mm" after the 5. It does accept "inf" and "nan", hence the
    // isfinite test.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// Compares ASCII ranges directly, so neither the locale nor the bytes of a multibyte character
// count as letters. "a1" passes, "1a" does not.
bool identifier(const std::string &s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Reads the text in one pass and stops at the first error. *out is filled along the way, so after
// a failure it holds the items read so far. The line number, title line and open choice are never
// reset; each text needs a new Parser.
class Parser {
public:
    Parser(const std::string &name, DialogDef *out) : name_(name), out_(out) {}

    bool run(const std::string &text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            ++line_no_;
            // getline cuts at \n only, so a CRLF file leaves a \r that would otherwise become part
            // of the last word, as in "insensitive\r".
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!valid_utf8(line)) return fail("the line is not UTF-8 text");
            std::vector<Token> tokens;
            if (!tokenize(line, &tokens)) return false;
            if (tokens.empty()) continue;
            if (!statement(tokens)) return false;
        }
        if (line_no_ == 0) line_no_ = 1;
        // A choice is checked when the next item starts, so one that ends the file has to be
        // checked here.
        if (!finish_choice()) return false;
        if (title_line_ == 0) return fail("the dialog has no title (a line: title \"...\")");
        if (out_->items.empty()) return fail("the dialog has no items");
        return true;
    }

    const std::string &error() const { return error_; }

private:
    bool fail(const std::string &what, int line = 0) {
        error_ = name_ + ":" + std::to_string(line ? line : line_no_) + ": " + what;
        return false;
    }

    // Splits at blanks and at an opening quote, so title"A" gives two tokens. A # starts a comment
    // wherever a token could start, also after other tokens, but inside a word it is an ordinary
    // character: a#b is one word.
    bool tokenize(const std::string &line, std::vector<Token> *tokens) {
        std::size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            if (c == '#') break;
            Token t;
            if (c == '"') {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    char d = line[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    // `i` is already past the backslash here. Before any character other than a
                    // quote or a backslash, the backslash stays in the text: \n remains two
                    // characters.
                    if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) d = line[i++];
                    t.text += d;
                }
                if (!closed) return fail("unterminated quoted text");
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '"') t.text += line[i++];
            }
            tokens->push_back(t);
        }
        return true;
    }

    // Needs at least one token; run() skips the lines that have none.
    bool statement(const std::vector<Token> &t) {
        const Token &kw = t[0];
        if (kw.quoted) return fail("a line must start with a keyword, not with quoted text");
        if (kw.text == "title") {
            if (title_line_) return fail("the title is given twice (first on line " + std::to_string(title_line_) + ")");
            if (t.size() < 2 || !t[1].quoted) return fail("title needs its text in quotes");
            if (t.size() > 2) return fail("unexpected '" + t[2].text + "' after the title");
            title_line_ = line_no_;
            out_->title = t[1].text;
            return true;
        }
        if (kw.text == "item") return item(t);
        if (kw.text == "option") return option(t);
        return fail("unknown keyword '" + kw.text + "'");
    }

    bool item(const std::vector<Token> &t) {
        // Comes before the checks of this line, so that a fault in the choice above is reported
        // first. It also closes that choice: an option after a toggle is refused, not added to the
        // earlier choice.
        if (!finish_choice()) return false;
        if (t.size() < 2 || t[1].quoted || !identifier(t[1].text))
            return fail("item needs an identifier (letters, digits and _)");
        const std::string &id = t[1].text;
        for (const ItemDef &d : out_->items)
            if (d.state.id == id) return fail("duplicate item " + id + " (first on line " + std::to_string(d.line) + ")");
        if (t.size() < 3 || t[2].quoted) return fail("item " + id + " needs a kind: choice, toggle, int, real or button");
        const std::string &kind = t[2].text;
        if (kind != "choice" && kind != "toggle" && kind != "int" && kind != "real" && kind != "button")
            return fail("unknown item kind '" + kind + "' (choice, toggle, int, real or button)");
        if (t.size() < 4 || !t[3].quoted) return fail("item " + id + " needs a label in quotes");
        ItemDef d;
        d.line = line_no_;
        d.state.id = id;
        d.state.kind = kind == "choice"   ? ItemKind::choice
                       : kind == "toggle" ? ItemKind::toggle
                       : kind == "int"    ? ItemKind::integer
                       : kind == "real"   ? ItemKind::real
                                          : ItemKind::button;
        d.state.label = t[3].text;
        // Attributes may come in either order and may be repeated; the last value wins.
        for (std::size_t i = 4; i < t.size(); ++i) {
            if (!t[i].quoted && t[i].text == "insensitive") {
                d.state.sensitive = false;
            } else if (!t[i].quoted && t[i].text == "value") {
                if (kind == "button") return fail("a push button has no value");
                if (i + 1 >= t.size() || t[i + 1].quoted) return fail("value needs a number");
                // The increment consumes the number, so the loop does not take it for an
                // attribute.
                const std::string &v = t[++i].text;
                if (kind == "real") {
                    if (!decimal_number(v, &d.state.real))
                        return fail("bad number '" + v + "' (a finite decimal number is needed)");
                } else {
                    char *end = nullptr;
                    errno = 0;
                    long n = std::strtol(v.c_str(), &end, 10);
                    // `*end` catches trailing characters ("12x") and words without digits. Both
                    // range tests are needed: ERANGE covers overflow of long, the INT limits cover
                    // a long wider than int.
                    if (v.empty() || *end || errno == ERANGE || n < INT_MIN || n > INT_MAX)
                        return fail("bad number '" + v + "' (an integer is needed)");
                    if (kind == "toggle" && n != 0 && n != 1) return fail("a toggle's value is 0 or 1");
                    // For a choice the upper bound is not known yet, as its options follow on
                    // later lines; finish_choice checks the value.
                    d.state.integer = static_cast<int>(n);
                }
            } else {
                return fail("unexpected '" + t[i].text + "' in item " + id);
            }
        }
        out_->items.push_back(d);
        // Kept as an index because a later push_back may move the items, which would leave a
        // pointer dangling.
        if (kind == "choice") choice_ = static_cast<int>(out_->items.size()) - 1;
        return true;
    }

    bool option(const std::vector<Token> &t) {
        if (choice_ < 0) return fail("option outside a choice item");
        if (t.size() < 2 || !t[1].quoted) return fail("option needs a label in quotes");
        bool sensitive = true;
        for (std::size_t i = 2; i < t.size(); ++i) {
            if (!t[i].quoted && t[i].text == "insensitive") sensitive = false;
            else return fail("unexpected '" + t[i].text + "' in option");
        }
        ItemState &s = out_->items[choice_].state;
        // `options` and `option_sensitive` run in parallel and must grow together.
        s.options.push_back(t[1].text);
        s.option_sensitive.push_back(sensitive);
        return true;
    }

    // Checks the open choice, if there is one, once all its options are read. Options count from
    // 0: with two of them, values 0 and 1 pass and 2 is refused.
    bool finish_choice() {
        if (choice_ < 0) return true;
        const ItemDef &d = out_->items[choice_];
        choice_ = -1;
        if (d.state.options.empty()) return fail("choice " + d.state.id + " has no options", d.line);
        if (d.state.integer < 0 || d.state.integer >= static_cast<int>(d.state.options.size()))
            return fail("choice " + d.state.id + " has no option " + std::to_string(d.state.integer), d.line);
        return true;
    }

    std::string name_;
    DialogDef *out_;
    std::string error_;
    int line_no_ = 0;
    int title_line_ = 0;
    // Index in out_->items of the choice that takes options, -1 when none is open.
    int choice_ = -1;
};

}  // namespace

// Parses into a local definition and moves it out only on success, so a failure leaves *out as it
// was. `error` may be null and is written only on failure.
bool parse_dialog_text(const std::string &text, const std::string &name, DialogDef *out, std::string *error) {
    DialogDef def;
    Parser p(name, &def);
    if (!p.run(text)) {
        if (error) *error = p.error();
        return false;
    }
    *out = std::move(def);
    return true;
}

// `path` is what gets opened; `name` appears only in messages. A file that cannot be opened gives
// a message without a line number.
bool parse_dialog_file(const std::string &path, const std::string &name, DialogDef *out, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = name + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_dialog_text(text.str(), name, out, error);
}

}  // namespace standin::internal
