/*
 * Reads a DXF file once, as pairs of a group code line and a value line, and throws an Error with
 * the path and line at the first pair that breaks a rule. Each pair has its code parsed and its
 * value checked against the code's number type before it changes any state, so later steps convert
 * values without testing them again. A 0 pair first closes the open record, comparing what it gave
 * with its own counts, and may then open the next. Other pairs go to the section name, the header
 * or the open record. Records refer to one another by index.
 */
#include "dxf_scan.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "import.h"

namespace session::import::dxf {

namespace {

// Group codes of reals and of whole numbers, as the format assigns them.
bool real_code(int c) {
    // Codes in neither this list nor the next, such as 5 or 8, are not checked as numbers:
    // check_value lets their values pass as text.
    return (c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) || (c >= 460 && c <= 469) ||
           (c >= 1010 && c <= 1059);
}
bool integer_code(int c) {
    return (c >= 60 && c <= 99) || (c >= 160 && c <= 179) || (c >= 270 && c <= 289) || (c >= 370 && c <= 389) ||
           (c >= 400 && c <= 409) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459) || (c >= 1060 && c <= 1071);
}

// Cuts blanks at both ends and a carriage return at the back only: " 10\r" becomes "10", a line of
// blanks becomes empty. The result points into the caller's text and lives no longer than that.
std::string_view trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

std::string shown(std::string_view s) {
    std::string r;
    for (char c : s.substr(0, 40)) r += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) ? '?' : c;
    return "\"" + r + (s.size() > 40 ? "...\"" : "\"");
}

// Reads the file line by line through a buffer of its own size: a file of one endless line
// takes no more memory than one of short ones.
class Lines {
public:
    Lines(const std::string &path) : path_(path), f_(std::fopen(path.c_str(), "rb"), &std::fclose), buf_(1 << 16) {
        if (!f_) throw Error(path, 0, std::string("cannot read the file: ") + std::strerror(errno));
    }
    // The next line without its end and the blanks around it, valid until the next call;
    // false at the end of the file.
    bool next(std::string_view &out) {
        const char *nl = static_cast<const char *>(std::memchr(buf_.data() + begin_, '\n', end_ - begin_));
        // Reads on only when no whole line is left. At the end of the file fill() still returns
        // true for a last line without a newline, and false once that line has been taken.
        if (!nl && !fill()) return false;
        // The search starts afresh because fill() has moved the bytes. If there is still no
        // newline, either the file has ended or the buffer is full, and a full buffer of 65536
        // bytes is then refused by the length check, so half a line is never handed out.
        if (!nl) nl = static_cast<const char *>(std::memchr(buf_.data() + begin_, '\n', end_ - begin_));
        const char *start = buf_.data() + begin_;
        const std::size_t length = nl ? static_cast<std::size_t>(nl - start) : end_ - begin_;  // the last line may lack its end
        ++number_;
        // The limit applies before blanks are trimmed but does not count the carriage return: 1000
        // characters ended by CR LF give a length of 1001 and a content of 1000, which passes.
        const std::size_t content = length > 0 && start[length - 1] == '\r' ? length - 1 : length;
        if (content > max_line) throw Error(path_, number_, "the line is longer than " + std::to_string(max_line) + " characters");
        out = trimmed(std::string_view(start, length));
        begin_ += length + (nl ? 1 : 0);
        return true;
    }
    std::size_t number() const { return number_; }

private:
    // Moves what is left to the front and reads on; false when nothing is left at all.
    bool fill() {
        // memmove, because the bytes left over may overlap their new place at the front. This is
        // also what ends the life of the view the last next() gave.
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (!eof_ && end_ < buf_.size()) {
            const std::size_t n = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_.get());
            if (n == 0) {
                // fread returns 0 both at the end and on an error, so ferror tells them apart;
                // otherwise a failed read would look like a shorter file. The line being read is
                // not counted yet, hence number_ + 1.
                if (std::ferror(f_.get())) throw Error(path_, number_ + 1, "the file cannot be read on");
                eof_ = true;
            }
            end_ += n;
            // Only the new bytes need searching: fill() is called when the bytes left over hold no
            // newline.
            if (std::memchr(buf_.data() + end_ - n, '\n', n)) break;
        }
        return end_ > 0;
    }

    std::string path_;
    // The deleter is not run on a null pointer, so a failed fopen can throw from the constructor
    // without a call to fclose.
    std::unique_ptr<FILE, int (*)(FILE *)> f_;
    std::vector<char> buf_;
    std::size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    std::size_t number_ = 0;
};

// Serves one file and one run(): the result is moved out at the end, and the counters and section
// state are not set back for a second pass.
class Scanner {
public:
    explicit Scanner(const std::string &path) : path_(path), lines_(path) {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        // A size of 0 stands for unknown; count() then falls back on a fixed limit.
        if (ec) size_ = 0;
    }

    Scan run() {
        std::string_view code_text, value;
        bool first = true;
        while (lines_.next(code_text)) {
            const std::size_t line = lines_.number();
            // The code must become a number before the value is read: the next call may move the
            // buffer that code_text points into.
            const int code = group_code(code_text, line, first);
            if (!lines_.next(value))
                throw Error(path_, line, "the file ends after a group code, without its value (truncated?)");
            check_value(code, value, line);
            // The first pair must open a section or be a 999 comment. The test runs once, as first
            // is cleared right after it.
            if (first && !(code == 0 && value == "SECTION") && code != 999)
                throw Error(path_, line, "not a DXF file: it does not begin with 0 SECTION");
            first = false;
            if (pair(code, value, line)) {
                close_record();
                s_.lines = lines_.number();
                // The explicit move is needed because s_ is a member, which a return statement
                // would otherwise copy with all its records.
                return std::move(s_);
            }
        }
        if (first) throw Error(path_, 0, "not a DXF file: the file is empty");
        throw Error(path_, lines_.number(), "the file ends without 0 EOF (truncated?)");
    }

private:
    [[noreturn]] void fail(std::size_t line, const std::string &message) const { throw Error(path_, line, message); }

    int group_code(std::string_view text, std::size_t line, bool first) const {
        int c = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), c);
        // from_chars stops at the first character it cannot use, so the end must be reached: "10x"
        // is refused, as are an empty line, "-1" and "1072". It skips no blanks either and relies
        // on the trimming in Lines.
        if (text.empty() || end != text.data() + text.size() || ec != std::errc() || c < 0 || c > 1071)
            fail(line, std::string(first ? "not a DXF file: " : "") + "a group code (a whole number 0 to 1071) was expected, found " +
                           shown(text));
        return static_cast<int>(c);
    }

    // A real as dxflib reads it: a comma serves as the decimal point, a plus sign may lead.
    static bool real(std::string_view v, double &d) {
        // Declared outside the if because v may point into it until the parsing below is done.
        // "1,5" is read from here as "1.5".
        std::string copy;
        if (v.find(',') != std::string_view::npos) {
            copy.assign(v);
            for (char &c : copy)
                if (c == ',') c = '.';
            v = copy;
        }
        if (!v.empty() && v[0] == '+') v.remove_prefix(1);
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        return !v.empty() && ec == std::errc() && end == v.data() + v.size();
    }
    static bool whole(std::string_view v, long long &n) {
        if (!v.empty() && v[0] == '+') v.remove_prefix(1);
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // Parsed as long long but held to 32 bits, so the casts to int in to_int() and count()
        // lose nothing.
        return !v.empty() && ec == std::errc() && end == v.data() + v.size() && n >= -2147483648LL && n <= 2147483647LL;
    }

    void check_value(int code, std::string_view value, std::size_t line) const {
        if (real_code(code)) {
            double d = 0;
            if (!real(value, d)) fail(line, "group " + std::to_string(code) + " holds a number, not " + shown(value));
            // from_chars accepts "inf" and "nan" as numbers, so they get past real() and have to
            // be caught here.
            if (!std::isfinite(d)) fail(line, "group " + std::to_string(code) + " holds " + shown(value) + ", not a finite number");
        } else if (integer_code(code)) {
            long long n = 0;
            if (!whole(value, n)) fail(line, "group " + std::to_string(code) + " holds a whole number, not " + shown(value));
        }
    }

    // Takes one pair; true at 0 EOF.
    bool pair(int code, std::string_view value, std::size_t line) {
        // Comes before the section name test, so a 0 pair always reaches record(), which finds
        // section_ still none if the name has not been given.
        if (code == 0) return record(value, line);
        if (expect_section_name_) {
            if (code != 2) fail(line, "0 SECTION is followed by 2 and the section's name");
            // A name not listed becomes other rather than none, so the records of such a section
            // are still kept and not taken for records outside any section.
            section_ = value == "HEADER" ? Section::header : value == "TABLES" ? Section::tables
                     : value == "BLOCKS" ? Section::blocks : value == "ENTITIES" ? Section::entities : Section::other;
            expect_section_name_ = false;
            return false;
        }
        if (section_ == Section::header) return header(code, value, line), false;
        // No record is open between sections or before the first record of one; such pairs have
        // had their value checked and are then passed over.
        if (open_ < 0) return false;
        Record &r = s_.records[static_cast<std::size_t>(open_)];
        // The first handle that is not empty stays; a later group 5 in the same record does not
        // replace it. For group 67 below, the last one counts.
        if (code == 5 && r.handle.empty()) r.handle = value;
        if (code == 67) r.paper = to_int(value) == 1;
        if (r.kind == "LWPOLYLINE") lwpolyline(code, value, line, r);
        else if (r.kind == "SPLINE") spline(code, value, line);
        else if (r.kind == "LEADER") leader(code, value, line, r);
        return false;
    }

    static int to_int(std::string_view v) {
        long long n = 0;
        return whole(v, n) ? static_cast<int>(n) : 0;
    }

    void header(int code, std::string_view value, std::size_t line) {
        if (code == 9) {
            // Set anew at each variable name, so a 70 is taken as the unit only while $INSUNITS is
            // the latest name, not under the many other variables that use 70.
            in_insunits_ = value == "$INSUNITS";
            return;
        }
        if (in_insunits_ && code == 70) {
            s_.insunits = to_int(value);
            s_.insunits_line = line;
            if (unit_name(s_.insunits).empty())
                fail(line, "$INSUNITS " + std::string(value) + " is no unit the format knows (0 to 24)");
        }
    }

    // The counts a polyline or spline gives size dxflib's arrays; each must be what follows.
    // Each counted thing takes a pair of lines of three bytes or more.
    int count(std::string_view value, std::size_t line, const char *what) const {
        long long n = -1;
        // The result can be ignored: the groups that reach this, 72, 73, 74, 76 and 90, are all
        // integer codes that check_value has already tested.
        whole(value, n);
        // Six bytes a pair bound the count before anything is sized by it: a file of 600 bytes
        // allows 100, and a count of 101 is refused at its own line.
        const unsigned long long most = size_ ? size_ / 6 : 10'000'000;  // a pipe tells no size
        if (n < 0 || static_cast<unsigned long long>(n) > most)
            fail(line, "the count of " + std::string(what) + " " + std::string(value) + " is more than the file can hold");
        return static_cast<int>(n);
    }

    void lwpolyline(int code, std::string_view value, std::size_t line, Record &r) {
        if (code == 90) {
            // -1 means not given, so a count of 0 is still a count and a second group 90 after it
            // is refused.
            if (declared_ >= 0) fail(line, "an LWPOLYLINE gives its vertex count twice");
            declared_ = count(value, line, "vertices");
        } else if (code == 10) {
            if (declared_ < 0) fail(line, "an LWPOLYLINE's vertex comes before its vertex count (group 90)");
            // The vertex is counted first and compared after: with a count of 2, the third group
            // 10 fails at its own line instead of at the end of the record.
            if (++r.vertices > static_cast<std::uint32_t>(declared_))
                fail(line, "the LWPOLYLINE has more vertices than its count of " + std::to_string(declared_));
        } else if (code == 20 || code == 42) {
            if (r.vertices == 0) fail(line, "an LWPOLYLINE's group " + std::to_string(code) + " comes before its first vertex");
        }
    }

    // dxflib sizes a leader's vertices by group 76 as LWPOLYLINE's by group 90.
    void leader(int code, std::string_view value, std::size_t line, Record &r) {
        if (code == 76) {
            if (declared_ >= 0) fail(line, "a LEADER gives its vertex count twice");
            declared_ = count(value, line, "vertices");
        } else if (code == 10) {
            if (declared_ < 0) fail(line, "a LEADER's vertex comes before its vertex count (group 76)");
            if (++r.vertices > static_cast<std::uint32_t>(declared_))
                fail(line, "the LEADER has more vertices than its count of " + std::to_string(declared_));
        } else if ((code == 20 || code == 30) && r.vertices == 0 && declared_ >= 0) {
            fail(line, "a LEADER's group " + std::to_string(code) + " comes before its first vertex");
        }
    }

    void spline(int code, std::string_view value, std::size_t line) {
        // Works on whichever count it is handed by reference; -1 again marks one not given yet.
        auto given = [&](int &n, const char *what) {
            if (n >= 0) fail(line, std::string("a SPLINE gives its count of ") + what + " twice");
            n = count(value, line, what);
        };
        auto one_more = [&](int &seen, int declared, const char *what) {
            if (declared < 0) fail(line, std::string("a SPLINE's ") + what + " comes before its count");
            if (++seen > declared) fail(line, std::string("the SPLINE has more ") + what + "s than its count of " + std::to_string(declared));
        };
        switch (code) {
        case 72: given(knots_, "knots"); break;
        case 73: given(poles_, "control points"); break;
        case 74: given(fits_, "fit points"); break;
        case 40: one_more(knots_seen_, knots_, "knot"); break;
        case 10: one_more(poles_seen_, poles_, "control point"); break;
        // Weights have no count of their own and are held to that of the control points, so a
        // group 41 before group 73 is refused.
        case 41: one_more(weights_seen_, poles_, "weight"); break;
        case 11: one_more(fits_seen_, fits_, "fit point"); break;
        case 20: case 30: if (poles_seen_ == 0) fail(line, "a SPLINE's control point coordinate comes before its x"); break;
        case 21: case 31: if (fits_seen_ == 0) fail(line, "a SPLINE's fit point coordinate comes before its x"); break;
        default: break;
        }
    }

    bool record(std::string_view kind, std::size_t line) {
        // Must come first: the counters still describe the record before this one, and opening a
        // new record without clearing them would mix the two.
        close_record();
        if (kind == "EOF") return true;
        if (kind == "SECTION") {
            if (section_ != Section::none) fail(line, "a SECTION begins inside another (0 ENDSEC is missing)");
            expect_section_name_ = true;
            return false;
        }
        if (kind == "ENDSEC") {
            if (section_ == Section::none) fail(line, "0 ENDSEC without a SECTION");
            if (block_ >= 0) fail(line, "the BLOCKS section ends inside a block (0 ENDBLK is missing)");
            section_ = Section::none;
            return false;
        }
        if (section_ == Section::none) fail(line, "0 " + std::string(kind) + " lies outside any SECTION");
        Record r;
        r.kind = kind;
        r.line = line;
        r.section = section_;
        // Taken before block_ changes below, so an ENDBLK still belongs to its block. If seven
        // records are held when a BLOCK comes, it gets index 7; the records after it up to and
        // including its ENDBLK carry block 7, and the next one -1.
        r.block = block_;
        if (kind == "BLOCK") {
            if (block_ >= 0) fail(line, "a BLOCK begins inside another (0 ENDBLK is missing)");
            block_ = static_cast<std::int32_t>(s_.records.size());
            r.block = -1;
        } else if (kind == "ENDBLK") {
            block_ = -1;
        }
        if (kind == "VERTEX") {
            if (polyline_ < 0) fail(line, "a VERTEX outside a POLYLINE");
            // A VERTEX adds to its POLYLINE's count and also becomes a record of its own. The
            // POLYLINE is reached by index, since push_back may move the records and leave a
            // pointer dangling.
            ++s_.records[static_cast<std::size_t>(polyline_)].vertices;
        } else if (kind == "SEQEND") {
            // Between a POLYLINE and its SEQEND only VERTEX records may stand; even another
            // POLYLINE ends in the failure below.
            end_polyline(line);
        } else if (polyline_ >= 0) {
            fail(line, "the POLYLINE begun at line " + std::to_string(s_.records[static_cast<std::size_t>(polyline_)].line) +
                           " has no SEQEND before this " + std::string(kind));
        }
        // Set only after the checks above, or the POLYLINE would be refused as a record that comes
        // before its own SEQEND. The index is that of the record about to be added.
        if (kind == "POLYLINE") polyline_ = static_cast<std::int32_t>(s_.records.size());
        open_ = static_cast<std::int64_t>(s_.records.size());
        // Stored while still incomplete; pair() fills in handle, paper and vertices through open_
        // as the pairs arrive.
        s_.records.push_back(std::move(r));
        return false;
    }

    void end_polyline(std::size_t line) {
        if (polyline_ < 0) return;  // the SEQEND of an INSERT's attributes
        const Record &p = s_.records[static_cast<std::size_t>(polyline_)];
        polyline_ = -1;
        (void)line;
        // Only the lower bound is checked, as this kind of polyline declares no count here. The
        // error names the line of the POLYLINE, not of the SEQEND.
        if (p.vertices < 2) fail(p.line, "a POLYLINE needs two vertices or more, this one has " + std::to_string(p.vertices));
    }

    // Checks what the record just read gave against its own counts.
    void close_record() {
        if (open_ >= 0) {
            const Record &r = s_.records[static_cast<std::size_t>(open_)];
            if (r.kind == "LWPOLYLINE") {
                // A missing count fails even when there are no vertices. Testing it first also
                // keeps -1 out of the unsigned cast.
                if (declared_ < 0 || r.vertices != static_cast<std::uint32_t>(declared_))
                    fail(r.line, "the LWPOLYLINE says it has " + std::to_string(std::max(declared_, 0)) + " vertices and gives " +
                                     std::to_string(r.vertices));
                if (r.vertices < 2) fail(r.line, "a polyline needs two vertices or more, this one has " + std::to_string(r.vertices));
            } else if (r.kind == "SPLINE") {
                s_.records[static_cast<std::size_t>(open_)].vertices = static_cast<std::uint32_t>(weights_seen_);
                // Too many was refused pair by pair, so this finds too few. max turns a count not
                // given into 0, so a spline without fit points may leave out group 74.
                if (std::max(knots_, 0) != knots_seen_ || std::max(poles_, 0) != poles_seen_ || std::max(fits_, 0) != fits_seen_)
                    fail(r.line, "the SPLINE's knots, control points or fit points are not as many as its counts say");
                // Either no control point has a weight or each has one: four control points go
                // with 0 or 4 weights, not 3.
                if (weights_seen_ != 0 && weights_seen_ != poles_seen_)
                    fail(r.line, "the SPLINE gives weights for some of its control points only");
                // dxflib keeps the last spline's arrays when a count is not given.
                if (knots_ < 0 || poles_ < 0) fail(r.line, "the SPLINE does not give its counts of knots and control points (groups 72 and 73)");
            } else if (r.kind == "LEADER") {
                // A LEADER may lack its count, unlike an LWPOLYLINE. It then has no vertices
                // either, because leader() refuses a group 10 without a count.
                if (declared_ >= 0 && static_cast<int>(r.vertices) != declared_)
                    fail(r.line, "the LEADER says it has " + std::to_string(declared_) + " vertices and gives " + std::to_string(r.vertices));
            }
        }
        open_ = -1;
        // Runs after every record, whatever its kind, so the next one starts with no counts given
        // and nothing seen.
        declared_ = knots_ = poles_ = fits_ = -1;
        knots_seen_ = poles_seen_ = weights_seen_ = fits_seen_ = 0;
    }

    std::string path_;
    Lines lines_;
    std::uintmax_t size_ = 0;
    Scan s_;
    // Stays none between sections and also from 0 SECTION until its name is read.
    Section section_ = Section::none;
    bool expect_section_name_ = false, in_insunits_ = false;
    std::int64_t open_ = -1;       // the record whose pairs are being read
    // Indices into s_.records, -1 when no block or polyline is open.
    std::int32_t block_ = -1, polyline_ = -1;
    int declared_ = -1, knots_ = -1, poles_ = -1, fits_ = -1;
    int knots_seen_ = 0, poles_seen_ = 0, weights_seen_ = 0, fits_seen_ = 0;
};

}  // namespace

// Each call has a Scanner of its own, so calls share no state, and a file that fails leaves no
// partial result.
Scan scan(const std::string &path) { return Scanner(path).run(); }

// The match is exact and in capitals. LEADER, VERTEX and SEQEND give false although the scan
// checks and records them.
bool supported(const std::string &kind) {
    static const char *const kinds[] = {"LINE", "ARC", "CIRCLE", "ELLIPSE", "SPLINE", "LWPOLYLINE", "POLYLINE", "POINT", "INSERT"};
    for (const char *k : kinds)
        if (kind == k) return true;
    return false;
}

}  // namespace session::import::dxf
