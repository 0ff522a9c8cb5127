#include "picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "format.h"
#include "in_blocks.h"

namespace session {

using standin::Tag;
using standin::Vec3;

// As "%.2f" writes it; a picture of a million curves writes several million of these. The
// hundredths are rounded as a whole number where that cannot differ from the exact decimal
// rounding: away from a tie and within the range where the product is exact to 1e-6.
char *put_num(char *at, char *end, double v) {
    const double h = std::fabs(v) * 100;
    const double whole = std::floor(h), frac = h - whole;
    if (h < 1e9 && std::fabs(frac - 0.5) > 1e-6 && end - at >= 16) {
        // Both exact: rounding half away from zero, as llround, without the call.
        const auto n = static_cast<unsigned long long>(whole) + (frac > 0.5);
        if (std::signbit(v)) *at++ = '-';
        at = std::to_chars(at, end, n / 100).ptr;  // at most 8 digits: room enough
        *at++ = '.';
        *at++ = static_cast<char>('0' + n / 10 % 10);
        *at++ = static_cast<char>('0' + n % 10);
        return at;
    }
    const auto r = std::to_chars(at, end, v, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? r.ptr : at;
}

namespace {

// Vector arithmetic of the picture only: the view frame and the projection onto it.
double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3 &a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }
Vec3 unit(const Vec3 &a) {
    const double d = dot(a, a);
    if (d == 1) return a;  // as the division by a norm of exactly 1 leaves it: most arcs' axes
    const double n = std::sqrt(d);
    return n > 0 ? scale(a, 1 / n) : a;
}

// The copies' colours; none is near the cone head's orange, so that a copy is never taken for
// the marker.
const char *const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#8c564b",
                               "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
const char *const cone_colour = "#e07000";
const char *const unpickable_colour = "#b8b8b8";  // while a selection is open

bool is_curve(int type, int subtype) {
    return type == standin::type::line || type == standin::type::arc || type == standin::type::conic ||
           type == standin::type::spline || (type == standin::type::solid && subtype == standin::subtype::solid_edge);
}

struct View {
    Vec3 n{0, 0, 1}, u{1, 0, 0}, v{0, 1, 0};
    double min_x = 0, min_y = 0, k = 1;  // world to picture
    double left = 20, top = 50, height = 600;

    void frame(const Vec3 &normal, const Vec3 &wcs_x) {
        n = unit(normal);
        Vec3 x = sub(wcs_x, scale(n, dot(wcs_x, n)));
        if (norm(x) < 1e-9) x = sub(Vec3{0, 1, 0}, scale(n, n[1]));
        u = unit(x);
        v = cross(n, u);
    }
    std::pair<double, double> flat(const Vec3 &p) const { return {dot(p, u), dot(p, v)}; }
    std::pair<double, double> at(const Vec3 &p) const {
        const auto [x, y] = flat(p);
        return pic(x, y);
    }
    std::pair<double, double> pic(double x, double y) const { return {left + (x - min_x) * k, top + height - (y - min_y) * k}; }
    std::pair<double, double> pic(std::pair<double, double> p) const { return pic(p.first, p.second); }
};

std::string num(double v) {
    char buf[64];
    return std::string(buf, put_num(buf, buf + sizeof buf, v));
}

// The "d" of a path through the points.
void path_into(std::string &d, const View &view, const std::vector<Vec3> &points) {
    d.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = view.at(points[i]);
        char buf[160];
        char *at = buf, *end = buf + sizeof buf;
        if (i) *at++ = ' ', *at++ = 'L';
        else *at++ = 'M';
        at = put_num(at, end, x);
        *at++ = ',';
        at = put_num(at, end, y);
        d.append(buf, static_cast<std::size_t>(at - buf));
    }
}

std::string path_of(const View &view, const std::vector<Vec3> &points) {
    std::string d;
    path_into(d, view, points);
    return d;
}

constexpr double pi = 3.14159265358979323846;

// A curve as the picture draws it, in the coordinates of the view's plane: a line, and an arc
// seen along its axis, exactly (an SVG arc); anything else by points along it.
struct Flat {
    enum class Kind { none, line, arc, points };
    Kind kind = Kind::none;
    double ax = 0, ay = 0, bx = 0, by = 0;  // line, arc: where it starts and ends
    double cx = 0, cy = 0, r = 0;           // arc: centre and radius
    double from = 0, sweep = 0;             // arc: angle of its start, signed sweep (counter-clockwise > 0)
    std::vector<Vec3> points;               // Kind::points

    // The lowest and highest x and y of the curve.
    void extent(const View &view, double &x0, double &y0, double &x1, double &y1) const {
        auto grow = [&](double x, double y) {
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        };
        if (kind == Kind::points) {
            for (const Vec3 &p : points) {
                const auto [x, y] = view.flat(p);
                grow(x, y);
            }
            return;
        }
        if (kind == Kind::none) return;
        grow(ax, ay), grow(bx, by);
        if (kind != Kind::arc) return;
        // The arc reaches across an axis of the view where its sweep passes that axis's angle.
        const double lo = sweep > 0 ? from : from + sweep, len = std::fabs(sweep);
        static const double axis[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int k = 0; k < 4; ++k) {
            double t = std::fmod(k * pi / 2 - lo, 2 * pi);
            if (t < 0) t += 2 * pi;
            if (t <= len) grow(cx + r * axis[k][0], cy + r * axis[k][1]);
        }
    }
    // The point halfway along it, where its name goes.
    std::pair<double, double> middle(const View &view) const {
        if (kind == Kind::points) {
            const std::size_t n = points.size();
            return view.flat(scale(add(points[(n - 1) / 2], points[n / 2]), 0.5));
        }
        if (kind == Kind::arc) return {cx + r * std::cos(from + sweep / 2), cy + r * std::sin(from + sweep / 2)};
        return {(ax + bx) / 2, (ay + by) / 2};
    }
    std::pair<double, double> start(const View &view) const {
        return kind == Kind::points ? view.flat(points.front()) : std::pair<double, double>{ax, ay};
    }
    std::pair<double, double> end(const View &view) const {
        return kind == Kind::points ? view.flat(points.back()) : std::pair<double, double>{bx, by};
    }
};

// Fills f with a curve as seen in the view where its description is enough: a line, an arc
// seen along its axis, Kind::none for a curve without geometry. False for a curve drawn by
// points, which only the host's polyline gives.
bool flat_from(const standin::Curve &c, const View &view, Flat &f) {
    using F = standin::Curve::Form;
    if (c.form == F::line) {
        f.kind = Flat::Kind::line;
        const Vec3 p0 = c.p0, p1 = c.p1;
        std::tie(f.ax, f.ay) = view.flat(p0);
        std::tie(f.bx, f.by) = view.flat(p1);
        return true;
    }
    if (c.form == F::arc) {
        const Vec3 n = unit(c.normal);
        const double along = dot(n, view.n);
        const Vec3 x = unit(sub(c.xdir, scale(n, dot(c.xdir, n))));
        if (std::fabs(along) > 1 - 1e-12 && norm(x) > 0.5) {
            // Seen from the side its normal points to, it runs counter-clockwise.
            const double sense = along > 0 ? 1 : -1;
            f.kind = Flat::Kind::arc;
            std::tie(f.cx, f.cy) = view.flat(c.center);
            f.r = c.radius;
            f.from = std::atan2(dot(x, view.v), dot(x, view.u)) + sense * c.start_angle * pi / 180;
            f.sweep = sense * (c.end_angle - c.start_angle) * pi / 180;
            f.ax = f.cx + f.r * std::cos(f.from), f.ay = f.cy + f.r * std::sin(f.from);
            f.bx = f.cx + f.r * std::cos(f.from + f.sweep), f.by = f.cy + f.r * std::sin(f.from + f.sweep);
            return true;
        }
    }
    f.kind = Flat::Kind::none;
    return c.form == F::none;
}

// Fills f with curve t as seen in the view; Kind::none for a curve without geometry.
void flat_of(Tag t, const View &view, Flat &f) {
    if (flat_from(standin::curve_of(t), view, f)) return;
    f.kind = Flat::Kind::points;
    f.points = standin::polyline(t, 1e-3);
    if (f.points.size() < 2) f.kind = Flat::Kind::none;
}

// Whether the picture can draw a coordinate: finite, and small enough that the sizes and scales
// made from it stay finite. Anything beyond is left out of the picture, and the legend says so.
bool drawable(double v) { return std::fabs(v) <= 1e100; }  // false for NaN
bool drawable(const Vec3 &p) { return drawable(p[0]) && drawable(p[1]) && drawable(p[2]); }
bool drawable(const Flat &f) {
    if (f.kind == Flat::Kind::points) return std::all_of(f.points.begin(), f.points.end(), [](const Vec3 &p) { return drawable(p); });
    if (f.kind == Flat::Kind::none) return true;
    const bool ends = drawable(f.ax) && drawable(f.ay) && drawable(f.bx) && drawable(f.by);
    return ends && (f.kind != Flat::Kind::arc || (drawable(f.cx) && drawable(f.cy) && drawable(f.r) && drawable(f.from) &&
                                                  drawable(f.sweep)));
}

// The "d" of a line or an arc, into a buffer of at least 256 bytes; every coordinate of the
// picture is a few digits.
char *put_d(char *at, char *end, const View &view, const Flat &f) {
    auto point = [&](double x, double y) {
        const auto [px, py] = view.pic(x, y);
        at = put_num(at, end, px);
        *at++ = ',';
        at = put_num(at, end, py);
    };
    *at++ = 'M';
    point(f.ax, f.ay);
    if (f.kind == Flat::Kind::line) {
        *at++ = ' ', *at++ = 'L';
        point(f.bx, f.by);
        return at;
    }
    // Counter-clockwise in the world is counter-clockwise on the page, whose y runs down: sweep 0.
    const char sweep = f.sweep > 0 ? '0' : '1';
    auto arc = [&](bool large, double x, double y) {
        *at++ = ' ', *at++ = 'A';
        at = put_num(at, end, f.r * view.k);
        *at++ = ',';
        at = put_num(at, end, f.r * view.k);
        *at++ = ' ', *at++ = '0', *at++ = ' ', *at++ = large ? '1' : '0', *at++ = ',', *at++ = sweep, *at++ = ' ';
        point(x, y);
    };
    if (std::fabs(f.sweep) >= 2 * pi - 1e-12) {
        // One arc cannot close on itself: a full circle is two halves.
        const double half = f.from + f.sweep / 2;
        arc(false, f.cx + f.r * std::cos(half), f.cy + f.r * std::sin(half));
        arc(false, f.bx, f.by);
        return at;
    }
    arc(std::fabs(f.sweep) > pi, f.bx, f.by);
    return at;
}

// Whether put_d can write the curve: a line or an arc whose coordinates in the picture are
// a few digits each.
bool fits(const View &view, const Flat &f) {
    if (f.kind != Flat::Kind::line && f.kind != Flat::Kind::arc) return false;
    // An arc stays within its whole circle.
    const bool arc = f.kind == Flat::Kind::arc;
    const double x0 = arc ? f.cx - f.r : std::min(f.ax, f.bx), x1 = arc ? f.cx + f.r : std::max(f.ax, f.bx);
    const double y0 = arc ? f.cy - f.r : std::min(f.ay, f.by), y1 = arc ? f.cy + f.r : std::max(f.ay, f.by);
    const double lim = 1e7;
    auto ok = [&](double x, double y) {
        const auto [px, py] = view.pic(x, y);
        return std::fabs(px) < lim && std::fabs(py) < lim;
    };
    return ok(x0, y0) && ok(x1, y1) && f.r * view.k < lim;
}

void d_of(std::string &d, const View &view, const Flat &f) {
    if (f.kind == Flat::Kind::points) return path_into(d, view, f.points);
    d.clear();
    if (!fits(view, f)) {
        // Beyond the picture's few digits: as points, which take numbers of any size.
        const std::size_t n = f.kind == Flat::Kind::arc ? 64 : 1;
        std::vector<Vec3> pts;
        for (std::size_t i = 0; i <= n; ++i) {
            const double a = f.from + f.sweep * static_cast<double>(i) / static_cast<double>(n);
            const double x = f.kind == Flat::Kind::arc ? f.cx + f.r * std::cos(a) : (i ? f.bx : f.ax);
            const double y = f.kind == Flat::Kind::arc ? f.cy + f.r * std::sin(a) : (i ? f.by : f.ay);
            pts.push_back(add(scale(view.u, x), scale(view.v, y)));
        }
        return path_into(d, view, pts);
    }
    char buf[256];
    d.append(buf, static_cast<std::size_t>(put_d(buf, buf + sizeof buf, view, f) - buf));
}

// The printer's output gathered in a buffer of our own: kept whole for a string, or written
// into a file in large pieces (the printer's own file output would lock the file once for
// every piece of every attribute).
class Printer : public tinyxml2::XMLPrinter {
public:
    explicit Printer(std::FILE *f) : tinyxml2::XMLPrinter(nullptr, false), f_(f) {}
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;
    // Text that needs no escaping, as the next child of the open element.
    void raw(std::string_view text) {
        SealElementIfJustOpened();
        if (f_ && text.size() >= 1 << 16) {
            // A block of curves goes to the file as it is, not copied first.
            flush();
            if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) failed_ = true;
            return;
        }
        Write(text.data(), text.size());
    }
    void flush() {
        if (!f_ || buf_.empty()) return;
        if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
        buf_.clear();
    }
    bool failed() const { return failed_; }
    std::string take() { return std::move(buf_); }

protected:
    void Write(const char *data, std::size_t size) override {
        buf_.append(data, size);
        if (f_ && buf_.size() >= 1 << 20) flush();
    }
    void Putc(char ch) override { Write(&ch, 1); }
    void Print(const char *format, ...) override {
        char text[1024];
        std::va_list va;
        va_start(va, format);
        const int n = std::vsnprintf(text, sizeof text, format, va);
        va_end(va);
        if (n > 0) Write(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
    }

private:
    std::FILE *f_;
    std::string buf_;
    bool failed_ = false;
};

// XML has no way to write the control characters but tab, line feed and carriage return, not
// even as references: a title or file name holding one would leave the picture unreadable, so
// each is drawn as the replacement character.
bool xml_forbids(char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::string xml_text(const std::string &t) {
    if (std::none_of(t.begin(), t.end(), xml_forbids)) return t;
    std::string r;
    for (const char c : t) r += xml_forbids(c) ? std::string("\xef\xbf\xbd") : std::string(1, c);
    return r;
}

class Svg {
public:
    explicit Svg(std::FILE *f) : p_(f) {}
    void open(const char *name) { p_.OpenElement(name, false); }
    void attr(const char *name, const std::string &value) { p_.PushAttribute(name, xml_text(value).c_str()); }
    void attr(const char *name, double value) {
        char buf[64];
        *put_num(buf, buf + sizeof buf - 1, value) = '\0';
        p_.PushAttribute(name, buf);
    }
    void text(const std::string &t) { p_.PushText(xml_text(t).c_str()); }
    void close() { p_.CloseElement(false); }
    void header() { p_.PushHeader(false, true); }
    void raw(std::string_view text) { p_.raw(text); }
    Printer &printer() { return p_; }

private:
    Printer p_;
};

// Boxes in picture coordinates, for keeping labels off each other and off the marker.
struct Box {
    double x0, y0, x1, y1;
    bool meets(const Box &o, double gap = 1) const {
        return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap;
    }
};

// Width of a text at a font size: ASCII about 0.6 em, anything wider (kana, kanji) 1 em.
double text_width(const std::string &t, double size) {
    double w = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) w += 0.6;
        else if ((c & 0xC0) != 0x80) w += 1.0;
    }
    return w * size;
}

// Places each label at the first spot around its anchor that meets no box placed before.
// The boxes are kept in square cells of the page, so that a spot is tried against the boxes
// near it only: a part of ten thousand named curves is labelled in linear time.
class Labels {
public:
    void block(const Box &b) { take(b); }
    // The baseline position of a text of width w and size h near (x, y).
    std::pair<double, double> place(double x, double y, double w, double h) {
        const double d = 5;
        const std::pair<double, double> spots[] = {
            {x + d, y - d},         {x + d, y + h + d},     {x - w - d, y - d},     {x - w - d, y + h + d},
            {x - w / 2, y - 2 * d}, {x - w / 2, y + h + 2 * d}, {x + 2 * d, y + h / 2}, {x - w - 2 * d, y + h / 2},
        };
        for (int ring = 0; ring < 6; ++ring) {
            const double push = ring * (h + 2);
            for (const auto &[sx, sy] : spots) {
                for (const double dy : {-push, push}) {
                    const Box b{sx, sy + dy - h, sx + w, sy + dy + 0.25 * h};
                    if (free(b)) {
                        take(b);
                        return {sx, sy + dy};
                    }
                    if (push == 0) break;
                }
            }
        }
        take({x + d, y - d - h, x + d + w, y - d});
        return {x + d, y - d};
    }

private:
    static constexpr double cell = 64;
    // The cells a box meets (with the gap of Box::meets); false for a box off any page,
    // which goes with the boxes tried everywhere.
    static bool cells(const Box &b, long long &i0, long long &j0, long long &i1, long long &j1) {
        const double lim = 1e6;
        if (!(std::fabs(b.x0) < lim && std::fabs(b.x1) < lim && std::fabs(b.y0) < lim && std::fabs(b.y1) < lim)) return false;
        i0 = static_cast<long long>(std::floor((b.x0 - 1) / cell)), i1 = static_cast<long long>(std::floor((b.x1 + 1) / cell));
        j0 = static_cast<long long>(std::floor((b.y0 - 1) / cell)), j1 = static_cast<long long>(std::floor((b.y1 + 1) / cell));
        return (i1 - i0 + 1) * (j1 - j0 + 1) <= 4096;
    }
    static long long key(long long i, long long j) { return i * 2000003 + j; }
    void take(const Box &b) {
        const std::size_t k = boxes_.size();
        boxes_.push_back(b);
        long long i0, j0, i1, j1;
        if (!cells(b, i0, j0, i1, j1)) return wide_.push_back(k);
        for (long long i = i0; i <= i1; ++i)
            for (long long j = j0; j <= j1; ++j) grid_[key(i, j)].push_back(k);
    }
    bool free(const Box &b) const {
        for (std::size_t k : wide_)
            if (boxes_[k].meets(b)) return false;
        long long i0, j0, i1, j1;
        if (!cells(b, i0, j0, i1, j1))
            return std::none_of(boxes_.begin(), boxes_.end(), [&](const Box &t) { return t.meets(b); });
        for (long long i = i0; i <= i1; ++i)
            for (long long j = j0; j <= j1; ++j) {
                const auto c = grid_.find(key(i, j));
                if (c == grid_.end()) continue;
                for (std::size_t k : c->second)
                    if (boxes_[k].meets(b)) return false;
            }
        return true;
    }

    std::vector<Box> boxes_;
    std::vector<std::size_t> wide_;  // boxes in no cell: tried against every spot
    std::unordered_map<long long, std::vector<std::size_t>> grid_;
};

// 1, 2 or 5 times a power of ten, at most `most`.
double round_length(double most) {
    if (!(most > 0)) return 1;
    const double p = std::pow(10.0, std::floor(std::log10(most)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * p <= most) return m * p;
    return p;
}

// A sum of distances as a person wrote them: 0.1 + 0.2 is 0.3, not its last binary digit.
std::string fmt_sum(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v);
    return fmt_real(std::strtod(buf, nullptr));
}

// The copy a chain was, as named beside a copy of the same run and pass: "Apply #2 copy 1".
std::string source_name(const Copy &c, const Copy &source) {
    const bool here = source.run == c.run && source.pass == c.pass;
    return (here ? "" : "run " + std::to_string(source.run) + " pass " + std::to_string(source.pass) + " ") + source.press_name +
           " copy " + std::to_string(source.copy);
}

// "run 1 pass 1 OK #1 copy 1: distance 1 from Apply #3 copy 1 (-11 from the input curves)": a
// copy made from a copy says so, and how far it is from the curves the chain started from.
std::string copy_title(const Played &played, const Copy &c, const standin::OffsetRequest &r) {
    std::string t = "run " + std::to_string(c.run) + " pass " + std::to_string(c.pass) + " " + c.press_name + " copy " +
                    std::to_string(c.copy);
    const bool by_distance = !(r.kind >= 5 && r.kind <= 8);
    if (!by_distance) t += ": height " + fmt_real(std::strtod(r.height_text.c_str(), nullptr)) + ", angle " +
                           fmt_real(std::strtod(r.angle_text.c_str(), nullptr));
    else t += ": distance " + fmt_real(std::strtod(r.distance_text.c_str(), nullptr));
    if (c.from >= 0) {
        const auto from = static_cast<std::size_t>(c.from);
        t += " from " + (from < played.copies.size() ? source_name(c, played.copies[from]) : "offset " + std::to_string(c.from + 1));
        if (by_distance && std::isfinite(c.from_original)) t += " (" + fmt_sum(c.from_original) + " from the input curves)";
    }
    if (r.has_rough && r.rough_flag) t += ", rough";
    return t;
}

std::string marker_label(int run, int pass) { return "run " + std::to_string(run) + " pass " + std::to_string(pass); }

// What every scene holds: the model, whose live curves, points and groups it draws, and the
// legend texts.
Scene base_scene(const Session &s, const Played &played, const Vec3 &normal) {
    const Model &m = played.model;
    Scene sc;
    sc.title = s.title.empty() ? utf8_text(s.file) : s.title;
    sc.normal = normal;
    sc.wcs = s.part.wcs;
    sc.model = &m;
    const auto &requests = m.requests();
    for (const auto &c : played.copies)
        if (c.request < static_cast<int>(requests.size())) sc.copy_titles[c.request] = copy_title(played, c, requests[c.request]);
    return sc;
}

// The preview plane that is there now, and the cone heads no refresh has wiped since they were
// drawn, each named by the run and pass that drew it: what the host shows, nothing gone.
void add_display(Scene &sc, const Played &played) {
    const Model &m = played.model;
    if (const auto plane = played.live_plane()) {
        if (const Model::Extra *x = m.extra(*m.find(*plane)))
            sc.plane = ScenePlane{*plane, x->point, x->vec, "preview plane " + m.label(*plane)};
    }
    for (const Marker &k : played.markers)
        if (!k.erased) sc.cones.push_back({k.cone.origin, k.cone.vec, marker_label(k.run, k.pass)});
}

// The points of the curves named, in order. A chain of thousands is shared out: finding a curve
// and the points of a line or an arc only read the host's part; any other curve's points are
// asked for on the calling thread.
std::vector<Vec3> points_of(const std::vector<std::string> &names) {
    struct Block {
        std::vector<Vec3> points;
        std::vector<std::pair<std::size_t, Tag>> left;  // where in points, which curve
    };
    constexpr std::size_t size = 512;
    const std::size_t count = (names.size() + size - 1) / size;
    std::vector<Vec3> pts;
    in_blocks<Block>(
        count, threads_for(count),
        [&](std::size_t b, Block &r) {
            r.points.clear(), r.left.clear();
            for (std::size_t i = b * size; i < std::min(names.size(), (b + 1) * size); ++i) {
                const Tag t = standin::find(names[i]);
                const auto form = standin::curve_of(t).form;
                if (form != standin::Curve::Form::line && form != standin::Curve::Form::arc) {
                    r.left.emplace_back(r.points.size(), t);
                    continue;
                }
                const std::vector<Vec3> p = standin::polyline(t, 1e-2);
                r.points.insert(r.points.end(), p.begin(), p.end());
            }
        },
        [&](std::size_t, Block &r) {
            std::size_t done = 0;
            for (const auto &[at, t] : r.left) {
                pts.insert(pts.end(), r.points.begin() + static_cast<std::ptrdiff_t>(done), r.points.begin() + static_cast<std::ptrdiff_t>(at));
                done = at;
                const std::vector<Vec3> p = standin::polyline(t, 1e-2);
                pts.insert(pts.end(), p.begin(), p.end());
            }
            pts.insert(pts.end(), r.points.begin() + static_cast<std::ptrdiff_t>(done), r.points.end());
        });
    return pts;
}

}  // namespace

Vec3 view_normal(const Session &s) {
    const auto &wcs = s.part.wcs;
    const Vec3 z{wcs[6], wcs[7], wcs[8]};
    for (const auto &pass : s.runs.empty() ? std::vector<Pass>{} : s.runs.front().passes) {
        if (pass.picks.empty() || pass.response != 1) continue;
        const std::vector<Vec3> pts = points_of(pass.picks);
        // The widest triangle of the chain's points spans its plane.
        Vec3 best{0, 0, 0};
        const std::size_t step = std::max<std::size_t>(1, pts.size() / 60);
        for (std::size_t i = step; i < pts.size(); i += step)
            for (std::size_t j = i + step; j < pts.size(); j += step) {
                const Vec3 c = cross(sub(pts[i], pts[0]), sub(pts[j], pts[0]));
                if (norm(c) > norm(best)) best = c;
            }
        double extent = 0;
        std::size_t far = 0;
        for (std::size_t i = 0; i < pts.size(); ++i)
            if (norm(sub(pts[i], pts[0])) > extent) extent = norm(sub(pts[i], pts[0])), far = i;
        if (norm(best) <= 1e-9 * extent * extent) {
            // The points tried may all lie on a line where the chain does not (a long zig-zag
            // tried at the corners of one side): the widest triangle on the first point and
            // the point farthest from it, of all the points.
            for (const auto &p : pts) {
                const Vec3 c = cross(sub(pts[far], pts[0]), sub(p, pts[0]));
                if (norm(c) > norm(best)) best = c;
            }
        }
        if (norm(best) <= 1e-9 * extent * extent) return z;
        best = unit(best);
        return dot(best, z) < 0 ? scale(best, -1) : best;
    }
    return z;
}

Scene final_scene(const Session &s, const Played &played) {
    Scene sc = base_scene(s, played, view_normal(s));
    add_display(sc, played);
    return sc;
}

Scene current_scene(const Session &s, const Played &played, const Vec3 &normal, const std::vector<Tag> &pickable,
                    bool selecting) {
    Scene sc = base_scene(s, played, normal);
    sc.live = true;
    sc.selecting = selecting;
    sc.highlighted = played.model.highlighted();
    sc.pickable.insert(pickable.begin(), pickable.end());
    add_display(sc, played);
    return sc;
}

namespace {

// How the model's tags are walked: in blocks, on threads.
struct Blocks {
    std::size_t size = 0, count = 0, tags = 0;
    unsigned threads = 1;
    Tag first(std::size_t b) const { return static_cast<Tag>(2 + b * size); }
    Tag end(std::size_t b) const { return static_cast<Tag>(2 + std::min(tags, (b + 1) * size)); }
};

// Blocks of one to a few thousand: each block costs the threads a wake-up, which on a virtual
// machine is dear, and a few such blocks waiting hold only a few megabytes. A part of some
// thousands of curves is still shared out, in smaller blocks.
Blocks blocks_of(const Model &m, const Drawing &how) {
    Blocks b;
    b.tags = m.size();
    b.size = how.block ? how.block : std::clamp<std::size_t>(b.tags / 16, 1024, 4096);
    b.count = (b.tags + b.size - 1) / b.size;
    b.threads = how.threads ? how.threads : threads_for(b.count, 5);
    return b;
}

struct PointMark {
    Tag tag;
    Vec3 at;
    bool blanked;
};
struct Arrow {
    double x0, y0, x1, y1;
};

// What the layout finds and every layer reads: the view, which curves are drawn and in which
// colours, the part's box in the world, the page and the labels' room.
struct Layout {
    const Scene &sc;
    const Model &m;
    View view;
    Blocks blocks;
    std::vector<std::uint8_t> drawn;  // by tag: a live curve with points to draw (a byte each: threads mark them)
    bool input = false, blanked_input = false, lit = false;  // such curves are drawn (and can be picked)
    bool unpickable = false;            // a selection is open and a drawn curve cannot be picked
    std::map<int, std::string> colour;  // the copies that still have curves, in the order made
    std::vector<const std::string *> colours;  // by request: its entry of colour, once the page is sized
    std::set<int> pickable_copies;      // while selecting: the copies with a curve that can be picked
    std::vector<PointMark> points;
    std::vector<Tag> groups;
    std::vector<Tag> inputs;  // the input curves drawn, in tag order: what the names are for
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    bool plane = false;                   // the scene's plane is drawn
    std::vector<const SceneCone *> cones;  // the scene's cone heads that are drawn
    struct {
        std::size_t curves = 0, points = 0, planes = 0, cones = 0;
        bool any() const { return curves || points || planes || cones; }
    } left_out;                  // what has coordinates the picture cannot draw
    std::vector<Vec3> square;    // the preview plane's outline
    std::vector<Arrow> arrows;   // the cone heads on the page
    double below = 0;            // the scale bar and the axes sit under the drawing
    double bar_world = 0, bar_px = 0, bar_y = 0, axes_x = 0, axes_y = 0;
    double legend_x = 0, total_w = 0, total_h = 0;
    std::string seen;            // "seen along (x, y, z)"
    Labels labels;

    Layout(const Scene &s, const Model &model) : sc(s), m(model) {}
    bool is_drawn(Tag t) const { return t < drawn.size() && drawn[t]; }
    bool highlighted(Tag t) const { return !sc.highlighted.empty() && sc.highlighted.count(t) > 0; }
    bool unpickable_now(Tag t) const { return sc.live && sc.selecting && !sc.pickable.count(t); }
    // While a selection is open, a copy none of whose curves can be picked is listed grey.
    bool listed_grey(int request) const { return sc.live && sc.selecting && !pickable_copies.count(request); }
    void grow(const Vec3 &p) {
        const auto [x, y] = view.flat(p);
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    }
    const std::vector<Tag> &members(Tag g) const {
        static const std::vector<Tag> no_members;
        const Model::Extra *x = m.extra(*m.find(g));
        return x ? x->members : no_members;
    }
    // A copy's colour, once the page is sized; the drawing threads read it too. Every copy with
    // a curve drawn has one; null for any other.
    const std::string *colour_of(int request) const {
        return request >= 0 && static_cast<std::size_t>(request) < colours.size() ? colours[request] : nullptr;
    }
    std::string title_of(int request) const {
        const auto t = sc.copy_titles.find(request);
        return t != sc.copy_titles.end() ? t->second : "offset " + std::to_string(request + 1);
    }
};

// ---- layout -------------------------------------------------------------------------------

// What a drawing thread finds of a block, taken on the calling thread in block order. A block's
// result has cache lines of its own: the threads that fill neighbouring slots would otherwise
// take the lines from each other at every curve.
struct alignas(64) Sized {
    double x0, y0, x1, y1;          // the box of its curves that their description sizes
    std::vector<Tag> by_points;     // curves that only the host's points size
    std::vector<PointMark> points;
    std::vector<Tag> groups;
    std::vector<Tag> inputs;           // its input curves drawn
    std::vector<int> requests;         // the copies with a curve drawn, each once in a row
    std::vector<int> pickable_copies;  // while selecting: those with a curve that can be picked
    std::size_t curves_left_out = 0, points_left_out = 0;
    bool lit = false, unpickable = false, input = false, blanked_input = false;
};

// A curve that is drawn: what the legend will list for it.
void note_drawn(const Layout &lay, Tag t, const Model::Object &o, std::uint8_t &drawn, Sized &r) {
    drawn = 1;
    const int request = lay.m.request_of(t);
    if (o.offset && (r.requests.empty() || r.requests.back() != request)) r.requests.push_back(request);
    if (!o.offset) r.inputs.push_back(t);
    if (lay.highlighted(t)) r.lit = true;
    if (lay.unpickable_now(t)) r.unpickable = true;
    else if (!o.offset) (o.blanked ? r.blanked_input : r.input) = true;
    else if (lay.sc.selecting && (r.pickable_copies.empty() || r.pickable_copies.back() != request))
        r.pickable_copies.push_back(request);
}

// On a drawing thread: the block's points, groups and curves that their description sizes (the
// host's curve_of only reads), with the box of those curves; the curves by points are left to
// the calling thread. What it reads of the layout's view is copied first, for the same reason
// as above: the calling thread writes beside it.
void size_block(const Layout &lay, std::vector<std::uint8_t> &drawn, std::size_t b, Sized &r) {
    const View view = lay.view;
    const Tag first = lay.blocks.first(b), end = lay.blocks.end(b);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    r.by_points.clear(), r.points.clear(), r.groups.clear(), r.inputs.clear(), r.requests.clear(), r.pickable_copies.clear();
    r.curves_left_out = r.points_left_out = 0;
    r.lit = r.unpickable = r.input = r.blanked_input = false;
    Flat f;
    for (Tag t = first; t < end; ++t) {
        const Model::Object &o = *lay.m.find(t);
        if (!o.alive) continue;
        if (o.type == standin::type::point) {
            const Model::Extra *x = lay.m.extra(o);
            const Vec3 at = x ? x->point : Vec3{};
            if (drawable(at)) r.points.push_back({t, at, o.blanked});
            else ++r.points_left_out;
        }
        if (o.type == standin::type::group) r.groups.push_back(t);
        if (!is_curve(o.type, o.subtype)) continue;
        if (!flat_from(standin::curve_of(t), view, f)) {
            r.by_points.push_back(t);
            continue;
        }
        if (f.kind == Flat::Kind::none) continue;
        if (!drawable(f)) {
            ++r.curves_left_out;
            continue;
        }
        f.extent(view, x0, y0, x1, y1);
        note_drawn(lay, t, o, drawn[t], r);
    }
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
}

// On the calling thread, in block order: the block's box, its curves by points, its points and
// groups, and what the legend will list.
void take_sized(Layout &lay, Sized &r, Flat &flat) {
    // The lowest and highest are the same in any order (a NaN never wins).
    lay.lo_x = std::min(lay.lo_x, r.x0), lay.lo_y = std::min(lay.lo_y, r.y0);
    lay.hi_x = std::max(lay.hi_x, r.x1), lay.hi_y = std::max(lay.hi_y, r.y1);
    for (Tag t : r.by_points) {
        flat_of(t, lay.view, flat);
        if (flat.kind == Flat::Kind::none) continue;
        if (!drawable(flat)) {
            ++r.curves_left_out;
            continue;
        }
        flat.extent(lay.view, lay.lo_x, lay.lo_y, lay.hi_x, lay.hi_y);
        note_drawn(lay, t, *lay.m.find(t), lay.drawn[t], r);
    }
    lay.points.insert(lay.points.end(), r.points.begin(), r.points.end());
    lay.groups.insert(lay.groups.end(), r.groups.begin(), r.groups.end());
    lay.inputs.insert(lay.inputs.end(), r.inputs.begin(), r.inputs.end());
    for (const int request : r.requests) lay.colour.emplace(request, "");
    lay.pickable_copies.insert(r.pickable_copies.begin(), r.pickable_copies.end());
    lay.left_out.curves += r.curves_left_out, lay.left_out.points += r.points_left_out;
    lay.lit |= r.lit, lay.unpickable |= r.unpickable, lay.input |= r.input, lay.blanked_input |= r.blanked_input;
}

// The part's live curves, points and groups, and their box. The curves are described here to
// size the picture and again as they are drawn, so that no curve's geometry is kept.
void walk_part(Layout &lay) {
    lay.drawn.assign(lay.m.size() + 2, 0);
    Flat flat;
    in_blocks<Sized>(
        lay.blocks.count, lay.blocks.threads, [&](std::size_t b, Sized &r) { size_block(lay, lay.drawn, b, r); },
        [&](std::size_t, Sized &r) { take_sized(lay, r, flat); });
    // A block's curves by points were noted after the others.
    if (!std::is_sorted(lay.inputs.begin(), lay.inputs.end())) std::sort(lay.inputs.begin(), lay.inputs.end());
    for (const auto &p : lay.points) lay.grow(p.at);
    if (!(lay.lo_x <= lay.hi_x)) lay.lo_x = lay.lo_y = -1, lay.hi_x = lay.hi_y = 1;
}

// The preview plane's square and the cone heads' tips, sized by the part; both widen the box.
void place_plane_and_cones(Layout &lay, std::vector<Vec3> &tips) {
    const double extent = std::max({lay.hi_x - lay.lo_x, lay.hi_y - lay.lo_y, 1e-6});
    const View &view = lay.view;
    if (lay.plane) {
        const Vec3 pn = unit(lay.sc.plane->normal);
        Vec3 a = sub(view.u, scale(pn, dot(view.u, pn)));
        if (norm(a) < 1e-6) a = sub(view.v, scale(pn, dot(view.v, pn)));
        a = unit(a);
        const Vec3 b = cross(pn, a);
        const double h = 0.3 * extent;
        for (int i = 0; i <= 4; ++i) {
            const double sa = (i == 1 || i == 2) ? h : -h, sb = (i >= 2 && i <= 3) ? h : -h;
            lay.square.push_back(add(lay.sc.plane->origin, add(scale(a, sa), scale(b, sb))));
        }
        for (const auto &p : lay.square) lay.grow(p);
    }
    for (const SceneCone *c : lay.cones) {
        tips.push_back(add(c->origin, scale(unit(c->vec), 0.15 * extent)));
        lay.grow(c->origin);
        lay.grow(tips.back());
    }
}

// The world box with its margin onto the drawing's 800 × 600, and the page around it: the
// copies' colours, the legend beside the drawing, the scale bar and the axes under it.
void size_page(Layout &lay) {
    View &view = lay.view;
    const double margin = 0.06 * std::max(lay.hi_x - lay.lo_x, lay.hi_y - lay.lo_y) + 1e-6;
    lay.lo_x -= margin, lay.lo_y -= margin, lay.hi_x += margin, lay.hi_y += margin;
    const double width = 800, height = 600;
    view.k = std::min(width / (lay.hi_x - lay.lo_x), height / (lay.hi_y - lay.lo_y));
    view.min_x = lay.lo_x, view.min_y = lay.lo_y;
    view.height = (lay.hi_y - lay.lo_y) * view.k;
    const double draw_w = (lay.hi_x - lay.lo_x) * view.k;
    lay.below = view.top + view.height;

    std::size_t i = 0;
    for (auto &[request, col] : lay.colour) {
        col = palette[i++ % (sizeof palette / sizeof *palette)];
        if (lay.colours.size() <= static_cast<std::size_t>(request)) lay.colours.resize(static_cast<std::size_t>(request) + 1);
        lay.colours[static_cast<std::size_t>(request)] = &col;
    }
    lay.legend_x = std::max(view.left + draw_w + 30, 300.0);
    const int legend_rows = 3 + static_cast<int>(lay.colour.size() + lay.groups.size() + lay.cones.size()) +
                            lay.left_out.any() + lay.unpickable;
    std::size_t longest = 30;
    for (const auto &c : lay.colour) longest = std::max(longest, lay.title_of(c.first).size() + 24 * lay.listed_grey(c.first));
    lay.total_w = lay.legend_x + 50 + 7.5 * static_cast<double>(longest);
    lay.total_h = std::max(lay.below + 70, view.top + 24.0 * legend_rows + 40);
    lay.seen = "seen along " + fmt_vec(view.n);
    lay.bar_world = round_length(0.3 * (lay.hi_x - lay.lo_x));
    lay.bar_px = lay.bar_world * view.k, lay.bar_y = lay.below + 30;
    lay.axes_x = view.left + lay.bar_px + 90, lay.axes_y = lay.bar_y - 4;
}

// What no label may cover: the cone heads, the scale bar and the axes.
void block_labels(Layout &lay, const std::vector<Vec3> &tips) {
    for (std::size_t i = 0; i < lay.cones.size(); ++i) {
        const auto [x0, y0] = lay.view.at(lay.cones[i]->origin);
        const auto [x1, y1] = lay.view.at(tips[i]);
        lay.arrows.push_back({x0, y0, x1, y1});
        lay.labels.block({std::min(x0, x1) - 9, std::min(y0, y1) - 9, std::max(x0, x1) + 9, std::max(y0, y1) + 9});
    }
    const double left = lay.view.left, alen = 22, ax = lay.axes_x, ay = lay.axes_y;
    lay.labels.block({left - 4, lay.bar_y - 22, left + lay.bar_px + 60, lay.bar_y + 8});
    lay.labels.block({ax - alen - 14, ay - alen - 14, ax + alen + 40 + text_width(lay.seen, 11), ay + alen + 14});
}

// The scene's plane and cone heads the picture can draw; the others are counted.
void take_plane_and_cones(Layout &lay) {
    const auto &plane = lay.sc.plane;
    lay.plane = plane && drawable(plane->origin) && drawable(plane->normal);
    lay.left_out.planes = plane && !lay.plane;
    for (const SceneCone &c : lay.sc.cones) {
        if (drawable(c.origin) && drawable(c.vec)) lay.cones.push_back(&c);
        else ++lay.left_out.cones;
    }
}

void lay_out(Layout &lay, const Drawing &how) {
    const Vec3 &n = lay.sc.normal;
    lay.view.frame(drawable(n) ? n : Vec3{0, 0, 1}, Vec3{lay.sc.wcs[0], lay.sc.wcs[1], lay.sc.wcs[2]});
    lay.blocks = blocks_of(lay.m, how);
    walk_part(lay);
    take_plane_and_cones(lay);
    std::vector<Vec3> tips;
    place_plane_and_cones(lay, tips);
    size_page(lay);
    block_labels(lay, tips);
}

// ---- layers -------------------------------------------------------------------------------

void emit_page(Svg &svg, const Layout &lay) {
    svg.header();
    svg.open("svg");
    svg.attr("xmlns", std::string("http://www.w3.org/2000/svg"));
    svg.attr("width", lay.total_w);
    svg.attr("height", lay.total_h);
    svg.attr("viewBox", "0 0 " + num(lay.total_w) + " " + num(lay.total_h));
    svg.attr("font-family", std::string("sans-serif"));
    svg.open("title");
    svg.text(lay.sc.title);
    svg.close();
    svg.open("rect");
    svg.attr("width", lay.total_w), svg.attr("height", lay.total_h), svg.attr("fill", std::string("white"));
    svg.close();
    svg.open("text");
    svg.attr("x", 20.0), svg.attr("y", 28.0), svg.attr("font-size", 16.0);
    svg.text(lay.sc.title + " — " + lay.seen);
    svg.close();
}

void emit_plane(Svg &svg, const Layout &lay) {
    if (!lay.plane) return;
    svg.open("path");
    svg.attr("class", std::string("plane"));
    svg.attr("data-tag", std::to_string(lay.sc.plane->tag));
    svg.attr("d", path_of(lay.view, lay.square) + " Z");
    svg.attr("fill", std::string("#4a90d9")), svg.attr("fill-opacity", 0.08);
    svg.attr("stroke", std::string("#4a90d9")), svg.attr("stroke-dasharray", std::string("8 3 2 3"));
    svg.close();
}

// Highlighted curves get a halo under them, as the host shows a highlight.
void emit_highlights(Svg &svg, const Layout &lay) {
    svg.open("g");
    svg.attr("id", std::string("highlights"));
    svg.attr("fill", std::string("none"));
    Flat flat;
    std::string d;
    for (Tag t : lay.sc.highlighted) {
        if (!lay.is_drawn(t)) continue;
        svg.open("path");
        svg.attr("class", std::string("halo"));
        svg.attr("data-tag", std::to_string(t));
        flat_of(t, lay.view, flat);
        d_of(d, lay.view, flat);
        svg.attr("d", d);
        svg.attr("stroke", std::string("#ffc400")), svg.attr("stroke-width", 8.0), svg.attr("stroke-opacity", 0.75);
        svg.attr("stroke-linecap", std::string("round"));
        svg.close();
    }
    svg.close();
}

// The stroke a curve is drawn with. The curves layer puts each run of curves drawn alike into
// a group that carries the stroke, rather than repeating it on each of a million curves.
struct Stroke {
    std::string_view colour;
    bool copy = false;    // 2.00 wide, an input curve 1.60
    bool dashed = false;  // blanked
    bool operator!=(const Stroke &o) const { return colour != o.colour || copy != o.copy || dashed != o.dashed; }
};

Stroke stroke_of(const Layout &lay, Tag t, const Model::Object &o) {
    const int request = lay.m.request_of(t);
    std::string_view colour = o.blanked ? "#999999" : "#222222";
    if (lay.unpickable_now(t)) colour = unpickable_colour;
    else if (request >= 0) colour = lay.colour_of(request) ? std::string_view(*lay.colour_of(request)) : std::string_view();
    return {colour, request >= 0, o.blanked};
}

void put_stroke(std::string &out, const Stroke &s) {
    out += "\n<g stroke=\"";
    out += s.colour;
    out += s.copy ? "\" stroke-width=\"2.00\"" : "\" stroke-width=\"1.60\"";
    out += s.dashed ? " stroke-dasharray=\"6 4\">" : ">";
}

char *put_text(char *at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }

// Text as an attribute's value, with the entities XML has for the five characters that need them.
char *put_escaped(char *at, std::string_view text) {
    for (const char c : text) switch (c) {
        case '"': at = put_text(at, "&quot;"); break;
        case '&': at = put_text(at, "&amp;"); break;
        case '\'': at = put_text(at, "&apos;"); break;
        case '<': at = put_text(at, "&lt;"); break;
        case '>': at = put_text(at, "&gt;"); break;
        default:
            if (xml_forbids(c)) at = put_text(at, "\xef\xbf\xbd");
            else *at++ = c;
    }
    return at;
}

// An input curve's name as the model gives it; a copy's is made from its request and place.
std::string_view given_name(const Layout &lay, const Model::Object &o) {
    const Model::Extra *x = o.offset ? nullptr : lay.m.extra(o);
    return x ? std::string_view(x->name) : std::string_view();
}

// The room put_head needs for a curve of that name.
std::size_t head_room(std::string_view name) { return 200 + 6 * name.size(); }

// A curve's element up to its path, with the classes and data the live page and the tests
// read, at the end of `at`, which has head_room(name) bytes.
char *put_head(char *at, const Layout &lay, Tag t, const Model::Object &o, std::string_view name) {
    auto put_int = [&](long long v) { at = std::to_chars(at, at + 24, v).ptr; };
    at = put_text(at, o.offset ? "\n<path class=\"curve copy" : "\n<path class=\"curve input");
    if (o.blanked) at = put_text(at, " blanked");
    if (lay.highlighted(t)) at = put_text(at, " highlighted");
    if (lay.sc.live) at = put_text(at, lay.sc.pickable.count(t) ? " pickable" : " unpickable");
    at = put_text(at, "\" data-tag=\"");
    put_int(t);
    if (o.offset) {
        const int request = lay.m.request_of(t);
        at = put_text(at, "\" data-name=\"offset");
        put_int(request + 1);
        *at++ = '.';
        put_int(static_cast<long long>(t - lay.m.first_of(request)) + 1);
        at = put_text(at, "\" data-request=\"");
        put_int(request);
    } else if (!name.empty()) {
        at = put_text(at, "\" data-name=\"");
        at = put_escaped(at, name);
    }
    return put_text(at, "\" d=\"");
}

// A curve's element, whose path put_path writes in at most d_room bytes. It is made in a buffer
// on the stack and appended whole, unless a long name needs more.
template <typename PutPath>
void put_curve(std::string &out, const Layout &lay, Tag t, const Model::Object &o, std::size_t d_room, PutPath put_path) {
    const std::string_view name = given_name(lay, o);
    const std::size_t room = head_room(name) + d_room + 3;
    char local[1024];
    std::string wide;
    if (room > sizeof local) wide.resize(room);
    char *const start = room > sizeof local ? &wide[0] : local;
    char *at = put_path(put_head(start, lay, t, o, name));
    at = put_text(at, "\"/>");
    out.append(start, static_cast<std::size_t>(at - start));
}

// A block of curves as text, written on a drawing thread: where the stroke changes, and the
// curves only the calling thread can draw (by the host's points, or beyond put_d's few digits),
// which are written in their place when the block is taken.
struct alignas(64) Drawn {
    struct Mark {
        std::size_t at;  // in the text
        Stroke stroke;   // of the curves from here on
        Tag left;        // the curve to write here, or 0
    };
    std::string text;
    std::vector<Mark> marks;
};

void write_block(const Layout &lay, std::size_t b, Drawn &r) {
    r.text.clear(), r.marks.clear();
    const View view = lay.view;
    const Tag first = lay.blocks.first(b), end = lay.blocks.end(b);
    Flat f;
    for (Tag t = first; t < end; ++t) {
        if (!lay.drawn[t]) continue;
        const Model::Object &o = *lay.m.find(t);
        const Stroke s = stroke_of(lay, t, o);
        const bool here = flat_from(standin::curve_of(t), view, f) && fits(view, f);
        if (!here || r.marks.empty() || s != r.marks.back().stroke) r.marks.push_back({r.text.size(), s, here ? 0 : t});
        if (here) put_curve(r.text, lay, t, o, 256, [&](char *at) { return put_d(at, at + 256, view, f); });
    }
}

// The live curves in tag order, as the model holds them, each run of them drawn alike in a
// group with its stroke.
void emit_curves(Svg &svg, const Layout &lay) {
    svg.open("g");
    svg.attr("id", std::string("curves"));
    svg.attr("fill", std::string("none"));
    Flat flat;
    std::string d, piece;
    std::optional<Stroke> open;
    in_blocks<Drawn>(
        lay.blocks.count, lay.blocks.threads, [&](std::size_t b, Drawn &r) { write_block(lay, b, r); },
        [&](std::size_t, Drawn &r) {
            std::size_t done = 0;
            for (const Drawn::Mark &k : r.marks) {
                if (k.at > done) svg.raw(std::string_view(r.text).substr(done, k.at - done));
                done = k.at;
                piece.clear();
                if (!open || k.stroke != *open) {
                    if (open) piece += "\n</g>";
                    put_stroke(piece, k.stroke);
                    open = k.stroke;
                }
                if (k.left) {
                    flat_of(k.left, lay.view, flat);
                    d_of(d, lay.view, flat);
                    put_curve(piece, lay, k.left, *lay.m.find(k.left), d.size(), [&](char *at) { return put_text(at, d); });
                }
                svg.raw(piece);
            }
            if (r.text.size() > done) svg.raw(std::string_view(r.text).substr(done));
        });
    if (open) svg.raw("\n</g>");
    svg.close();
}

void emit_points(Svg &svg, const Layout &lay) {
    svg.open("g");
    svg.attr("id", std::string("points"));
    for (const auto &p : lay.points) {
        const auto [x, y] = lay.view.at(p.at);
        svg.open("circle");
        svg.attr("class", std::string("point"));
        svg.attr("data-tag", std::to_string(p.tag));
        svg.attr("cx", x), svg.attr("cy", y), svg.attr("r", 3.0);
        svg.attr("fill", std::string(p.blanked ? "#bbbbbb" : "#222222"));
        svg.close();
    }
    svg.close();
}

// A group takes the colour of the copy its first drawn curve of a copy belongs to.
std::string group_colour(const Layout &lay, Tag g) {
    Tag first = 0;
    for (Tag t : lay.members(g))
        if (lay.is_drawn(t) && lay.m.find(t)->offset && (first == 0 || t < first)) first = t;
    const std::string *col = first ? lay.colour_of(lay.m.request_of(first)) : nullptr;
    return first ? (col ? *col : std::string()) : std::string("#555555");
}

// The frame around a group's drawn members on the page, empty (x0 > x1) for none.
Box group_box(const Layout &lay, Tag g) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    std::vector<Tag> in = lay.members(g);
    std::sort(in.begin(), in.end());
    in.erase(std::unique(in.begin(), in.end()), in.end());
    Flat flat;
    for (Tag t : in) {
        if (!lay.is_drawn(t)) continue;
        flat_of(t, lay.view, flat);
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        flat.extent(lay.view, x0, y0, x1, y1);
        // The page's y runs down: the highest y of the world is the top of the frame.
        const auto [px0, py1] = lay.view.pic(x0, y0);
        const auto [px1, py0] = lay.view.pic(x1, y1);
        b.x0 = std::min(b.x0, px0), b.x1 = std::max(b.x1, px1), b.y0 = std::min(b.y0, py0), b.y1 = std::max(b.y1, py1);
    }
    return b;
}

// Frames of nested copies would share their edges; an edge that would lie on an earlier
// frame's edge moves out, so that every frame stays one of its own.
void emit_groups(Svg &svg, const Layout &lay) {
    svg.open("g");
    svg.attr("id", std::string("groups"));
    svg.attr("fill", std::string("none"));
    std::vector<Box> frames;
    for (Tag g : lay.groups) {
        Box b = group_box(lay, g);
        if (!(b.x0 <= b.x1)) continue;
        b = {b.x0 - 6, b.y0 - 6, b.x1 + 6, b.y1 + 6};
        const double apart = 5;
        for (bool moved = true; moved;) {
            moved = false;
            for (const Box &f : frames) {
                if (std::fabs(f.x0 - b.x0) < apart) b.x0 = std::min(b.x0, f.x0) - apart, moved = true;
                if (std::fabs(f.y0 - b.y0) < apart) b.y0 = std::min(b.y0, f.y0) - apart, moved = true;
                if (std::fabs(f.x1 - b.x1) < apart) b.x1 = std::max(b.x1, f.x1) + apart, moved = true;
                if (std::fabs(f.y1 - b.y1) < apart) b.y1 = std::max(b.y1, f.y1) + apart, moved = true;
            }
        }
        frames.push_back(b);
        svg.open("rect");
        svg.attr("class", std::string("group"));
        svg.attr("data-tag", std::to_string(g));
        svg.attr("x", b.x0), svg.attr("y", b.y0), svg.attr("width", b.x1 - b.x0), svg.attr("height", b.y1 - b.y0);
        svg.attr("stroke", group_colour(lay, g)), svg.attr("stroke-dasharray", std::string("3 3")), svg.attr("stroke-width", 1.0);
        svg.close();
    }
    svg.close();
}

// Seen end on, a cone head is a dot when it points at the viewer and a cross when away.
void emit_marker(Svg &svg, const Arrow &a, bool towards) {
    const auto &[x0, y0, x1, y1] = a;
    svg.open("g");
    svg.attr("class", std::string("conehead"));
    svg.attr("stroke", std::string(cone_colour)), svg.attr("fill", std::string(cone_colour));
    const double len = std::hypot(x1 - x0, y1 - y0);
    if (len < 4) {
        svg.open("circle");
        svg.attr("cx", x0), svg.attr("cy", y0), svg.attr("r", 6.0), svg.attr("fill", std::string("none"));
        svg.close();
        if (towards) {
            svg.open("circle");
            svg.attr("cx", x0), svg.attr("cy", y0), svg.attr("r", 1.5);
            svg.close();
        } else {
            svg.open("path");
            svg.attr("d", "M" + num(x0 - 4) + "," + num(y0 - 4) + " L" + num(x0 + 4) + "," + num(y0 + 4) + " M" +
                              num(x0 - 4) + "," + num(y0 + 4) + " L" + num(x0 + 4) + "," + num(y0 - 4));
            svg.close();
        }
    } else {
        const double ux = (x1 - x0) / len, uy = (y1 - y0) / len, head = std::min(12.0, len / 2);
        svg.open("path");
        svg.attr("d", "M" + num(x0) + "," + num(y0) + " L" + num(x1) + "," + num(y1));
        svg.attr("stroke-width", 2.0);
        svg.close();
        svg.open("path");
        svg.attr("d", "M" + num(x1) + "," + num(y1) + " L" + num(x1 - head * ux + head * 0.45 * uy) + "," +
                          num(y1 - head * uy - head * 0.45 * ux) + " L" + num(x1 - head * ux - head * 0.45 * uy) + "," +
                          num(y1 - head * uy + head * 0.45 * ux) + " Z");
        svg.close();
    }
    svg.close();
}

void emit_markers(Svg &svg, const Layout &lay) {
    for (std::size_t i = 0; i < lay.cones.size(); ++i) emit_marker(svg, lay.arrows[i], dot(lay.cones[i]->vec, lay.view.n) >= 0);
}

void emit_scale_bar(Svg &svg, const Layout &lay) {
    const double left = lay.view.left, bar_px = lay.bar_px, bar_y = lay.bar_y;
    svg.open("g");
    svg.attr("class", std::string("scale-bar"));
    svg.attr("data-length", fmt_real(lay.bar_world));
    svg.attr("stroke", std::string("#222222")), svg.attr("fill", std::string("#222222"));
    svg.open("path");
    svg.attr("d", "M" + num(left) + "," + num(bar_y - 5) + " L" + num(left) + "," + num(bar_y) + " L" +
                      num(left + bar_px) + "," + num(bar_y) + " L" + num(left + bar_px) + "," + num(bar_y - 5));
    svg.attr("fill", std::string("none")), svg.attr("stroke-width", 1.5);
    svg.close();
    svg.open("text");
    svg.attr("x", left + bar_px + 8), svg.attr("y", bar_y + 4), svg.attr("font-size", 12.0), svg.attr("stroke", std::string("none"));
    svg.text(fmt_real(lay.bar_world));
    svg.close();
    svg.close();
}

// One WCS axis as it is seen from (ax, ay); seen end on, a dot when it points at the viewer,
// a cross when away.
void emit_axis(Svg &svg, const Layout &lay, int i, double ax, double ay) {
    const char *const axis_colour[] = {"#c62828", "#2e7d32", "#1565c0"};
    const char *const axis_name[] = {"X", "Y", "Z"};
    const double alen = 22;
    const Vec3 a{lay.sc.wcs[3 * i], lay.sc.wcs[3 * i + 1], lay.sc.wcs[3 * i + 2]};
    const double px = dot(a, lay.view.u) * alen, py = -dot(a, lay.view.v) * alen;
    svg.open("g");
    svg.attr("class", std::string("axis"));
    svg.attr("data-axis", std::string(axis_name[i]));
    svg.attr("stroke", std::string(axis_colour[i])), svg.attr("fill", std::string(axis_colour[i]));
    double tx = ax + px * 1.3 - 3, ty = ay + py * 1.3 + 4;
    if (std::hypot(px, py) < 3) {
        svg.open("circle");
        svg.attr("cx", ax), svg.attr("cy", ay), svg.attr("r", 4.0), svg.attr("fill", std::string("none"));
        svg.close();
        svg.open("path");
        svg.attr("d", dot(a, lay.view.n) >= 0 ? "M" + num(ax - 0.5) + "," + num(ay) + " L" + num(ax + 0.5) + "," + num(ay)
                                              : "M" + num(ax - 3) + "," + num(ay - 3) + " L" + num(ax + 3) + "," + num(ay + 3) +
                                                    " M" + num(ax - 3) + "," + num(ay + 3) + " L" + num(ax + 3) + "," + num(ay - 3));
        svg.attr("stroke-width", 1.5), svg.attr("stroke-linecap", std::string("round"));
        svg.close();
        tx = ax - 16, ty = ay + 14;
    } else {
        svg.open("path");
        svg.attr("d", "M" + num(ax) + "," + num(ay) + " L" + num(ax + px) + "," + num(ay + py));
        svg.attr("stroke-width", 1.5);
        svg.close();
    }
    svg.open("text");
    svg.attr("x", tx), svg.attr("y", ty), svg.attr("stroke", std::string("none"));
    svg.text(axis_name[i]);
    svg.close();
    svg.close();
}

// The WCS axes as they are seen, so that a person knows which way the drawing looks.
void emit_axes(Svg &svg, const Layout &lay) {
    const double alen = 22, ax = lay.axes_x, ay = lay.axes_y;
    svg.open("g");
    svg.attr("class", std::string("view-axes"));
    svg.attr("data-normal", fmt_vec(lay.view.n));
    svg.attr("font-size", 11.0);
    for (int i = 0; i < 3; ++i) emit_axis(svg, lay, i, ax, ay);
    svg.open("text");
    svg.attr("x", ax + alen + 24), svg.attr("y", ay + 4), svg.attr("fill", std::string("#333333"));
    svg.text("WCS axes, " + lay.seen);
    svg.close();
    svg.close();
}

// Names of the session's own curves near the middle of each, and whose each cone head is,
// so that a person can match the picture to the transcript; no label covers another.
void emit_labels(Svg &svg, Layout &lay) {
    const View &view = lay.view;
    svg.open("g");
    svg.attr("id", std::string("names"));
    svg.attr("font-size", 11.0);
    svg.attr("fill", std::string("#555555"));
    const double name_size = 11;
    Flat flat;
    for (const Tag t : lay.inputs) {
        const std::string name = lay.m.name(t);
        if (name.empty()) continue;
        flat_of(t, view, flat);
        const auto [x0, y0] = view.pic(flat.start(view));
        const auto [x1, y1] = view.pic(flat.end(view));
        if (std::hypot(x1 - x0, y1 - y0) < 8) continue;  // seen end on
        const auto [x, y] = view.pic(flat.middle(view));
        const auto [lx, ly] = lay.labels.place(x, y, text_width(name, name_size), name_size);
        svg.open("text");
        svg.attr("class", std::string("name label"));
        svg.attr("x", lx), svg.attr("y", ly);
        svg.text(name);
        svg.close();
    }
    for (std::size_t i = 0; i < lay.cones.size(); ++i) {
        const std::string text = "cone head, " + lay.cones[i]->label;
        const auto [lx, ly] = lay.labels.place(lay.arrows[i].x1, lay.arrows[i].y1, text_width(text, name_size), name_size);
        svg.open("text");
        svg.attr("class", std::string("cone-label label"));
        svg.attr("x", lx), svg.attr("y", ly), svg.attr("fill", std::string(cone_colour));
        svg.text(text);
        svg.close();
    }
    svg.close();
}

// Live: wide invisible strokes on top of everything, so that a curve that can be picked is
// easy to click, also under the marker; the others take no clicks away from it.
void emit_hits(Svg &svg, const Layout &lay) {
    if (!lay.sc.live) return;
    const View &view = lay.view;
    svg.open("g");
    svg.attr("id", std::string("hits"));
    svg.attr("fill", std::string("none"));
    Flat flat;
    std::string d;
    for (Tag t : lay.sc.pickable) {
        if (!lay.is_drawn(t)) continue;
        flat_of(t, view, flat);
        const auto [x0, y0] = view.pic(flat.start(view));
        const auto [x1, y1] = view.pic(flat.end(view));
        const bool two_points = flat.kind == Flat::Kind::line || (flat.kind == Flat::Kind::points && flat.points.size() == 2);
        const bool end_on = std::hypot(x1 - x0, y1 - y0) < 4 && two_points;
        svg.open(end_on ? "circle" : "path");
        svg.attr("class", std::string("hit pickable"));
        svg.attr("data-tag", std::to_string(t));
        const std::string name = lay.m.name(t);
        if (!name.empty()) svg.attr("data-name", name);
        if (end_on) {
            // A line seen end on is a point; it is clicked on a ring around it.
            svg.attr("cx", x0), svg.attr("cy", y0), svg.attr("r", 7.0);
            svg.attr("fill", std::string("transparent")), svg.attr("stroke", std::string("#888888"));
            svg.attr("stroke-dasharray", std::string("2 2")), svg.attr("pointer-events", std::string("all"));
        } else {
            d_of(d, view, flat);
            svg.attr("d", d);
            svg.attr("stroke", std::string("transparent")), svg.attr("stroke-width", 12.0);
            svg.attr("pointer-events", std::string("stroke"));
        }
        svg.close();
    }
    svg.close();
}

// One row of the legend at y: a stroke as the picture draws it (none without a colour) and
// what it means.
void emit_entry(Svg &svg, double x, double &y, const std::string &cls, const std::string &col, const std::string &dash,
                const std::string &text, const char *data_name = nullptr, const std::string &data_value = {}) {
    svg.open("g");
    svg.attr("class", "legend-entry " + cls);
    if (data_name) svg.attr(data_name, data_value);
    if (!col.empty()) {
        svg.open("path");
        svg.attr("d", "M" + num(x) + "," + num(y) + " L" + num(x + 28) + "," + num(y));
        svg.attr("stroke", col), svg.attr("stroke-width", 2.0);
        if (!dash.empty()) svg.attr("stroke-dasharray", dash);
        svg.close();
    }
    svg.open("text");
    svg.attr("x", x + 36), svg.attr("y", y + 4);
    svg.text(text);
    svg.close();
    svg.close();
    y += 24;
}

// "not drawn, coordinates not finite or beyond 1e100: 2 curves, 1 cone head"
std::string left_out_text(const Layout &lay) {
    std::string t = "not drawn, coordinates not finite or beyond 1e100:";
    const char *sep = " ";
    auto count = [&](std::size_t n, const char *one, const char *many) {
        if (!n) return;
        t += sep + std::to_string(n) + " " + (n == 1 ? one : many);
        sep = ", ";
    };
    count(lay.left_out.curves, "curve", "curves");
    count(lay.left_out.points, "point", "points");
    count(lay.left_out.planes, "preview plane", "preview planes");
    count(lay.left_out.cones, "cone head", "cone heads");
    return t;
}

void emit_legend(Svg &svg, const Layout &lay) {
    svg.open("g");
    svg.attr("id", std::string("legend"));
    svg.attr("font-size", 13.0);
    const double x = lay.legend_x;
    double y = lay.view.top + 10;
    if (lay.input) emit_entry(svg, x, y, "legend-input", "#222222", "", "input curve");
    if (lay.blanked_input) emit_entry(svg, x, y, "legend-blanked", "#999999", "6 4", "blanked input curve");
    if (lay.lit) emit_entry(svg, x, y, "legend-highlight", "#ffc400", "", "highlighted");
    if (lay.unpickable) emit_entry(svg, x, y, "legend-unpickable", unpickable_colour, "", "cannot be picked now");
    for (const auto &[request, col] : lay.colour) {
        const bool grey = lay.listed_grey(request);
        emit_entry(svg, x, y, "legend-copy", grey ? unpickable_colour : col, "",
                   lay.title_of(request) + (grey ? " (cannot be picked now)" : ""), "data-request", std::to_string(request));
    }
    for (Tag g : lay.groups)
        emit_entry(svg, x, y, "legend-group", group_colour(lay, g), "3 3",
                   "group " + lay.m.label(g) + " (" + std::to_string(lay.members(g).size()) + " curves)", "data-tag",
                   std::to_string(g));
    if (lay.plane) emit_entry(svg, x, y, "legend-plane", "#4a90d9", "8 3 2 3", lay.sc.plane->label);
    for (const SceneCone *c : lay.cones)
        emit_entry(svg, x, y, "legend-cone", cone_colour, "", "cone head of " + c->label + " (offset side)");
    if (lay.left_out.any()) emit_entry(svg, x, y, "legend-left-out", "", "", left_out_text(lay));
    svg.close();
}

// The layout first, then the layers from the bottom up.
void render(const Scene &sc, Svg &svg, const Drawing &how) {
    static const Model none;
    Layout lay(sc, sc.model ? *sc.model : none);
    lay_out(lay, how);
    emit_page(svg, lay);
    emit_plane(svg, lay);
    emit_highlights(svg, lay);
    emit_curves(svg, lay);
    emit_points(svg, lay);
    emit_groups(svg, lay);
    emit_markers(svg, lay);
    emit_scale_bar(svg, lay);
    emit_axes(svg, lay);
    emit_labels(svg, lay);
    emit_hits(svg, lay);
    emit_legend(svg, lay);
    svg.close();
}

}  // namespace

std::string render_svg(const Scene &sc, const Drawing &how) {
    Svg svg(nullptr);
    render(sc, svg, how);
    return svg.printer().take();
}

bool render_svg(const Scene &sc, std::FILE *out, const Drawing &how) {
    Svg svg(out);
    render(sc, svg, how);
    svg.printer().flush();
    return !svg.printer().failed();
}

}  // namespace session
