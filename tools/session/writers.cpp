#include "writers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "format.h"

namespace session {

using standin::Tag;
using standin::Vec3;

namespace {

// A session file may be named in any encoding, but the picture is UTF-8 and must stay
// well-formed: bytes that are not UTF-8 become U+FFFD.
std::string utf8_text(const std::string &text) {
    using json = nlohmann::json;
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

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
    const double n = norm(a);
    return n > 0 ? scale(a, 1 / n) : a;
}

const char *const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};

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
    // Picture coordinates of a point already flattened onto the view plane.
    std::pair<double, double> at(double x, double y) const {
        return {left + (x - min_x) * k, top + height - (y - min_y) * k};
    }
    std::pair<double, double> at(const Vec3 &p) const {
        const auto [x, y] = flat(p);
        return at(x, y);
    }
};

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string path_of(const View &view, const std::vector<Vec3> &points) {
    std::string d;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = view.at(points[i]);
        d += (i ? " L" : "M") + num(x) + "," + num(y);
    }
    return d;
}

// Streams the picture into a file as it is made.
class Svg {
public:
    explicit Svg(std::FILE *f) : p_(f, false) {}
    void open(const char *name) { p_.OpenElement(name, false); }
    void attr(const char *name, const std::string &value) { p_.PushAttribute(name, value.c_str()); }
    void attr(const char *name, double value) { p_.PushAttribute(name, num(value).c_str()); }
    void text(const std::string &t) { p_.PushText(t.c_str()); }
    void close() { p_.CloseElement(false); }
    void header() { p_.PushHeader(false, true); }

private:
    tinyxml2::XMLPrinter p_;
};

std::string copy_title(const Copy &c, const standin::OffsetRequest &r) {
    std::string t = "run " + std::to_string(c.run) + " pass " + std::to_string(c.pass) + " " + c.press_name + " copy " +
                    std::to_string(c.copy);
    if (r.kind >= 5 && r.kind <= 8) t += ": height " + fmt_real(std::strtod(r.height_text.c_str(), nullptr)) + ", angle " +
                                         fmt_real(std::strtod(r.angle_text.c_str(), nullptr));
    else t += ": distance " + fmt_real(std::strtod(r.distance_text.c_str(), nullptr));
    if (r.has_rough && r.rough_flag) t += ", rough";
    return t;
}

// An output file written in one go: opened with a large buffer, removed again when it could
// not be written whole.
class OutFile {
public:
    explicit OutFile(const std::string &path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
        if (f_) std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~OutFile() {
        if (f_) {
            std::fclose(f_);
            std::remove(path_.c_str());
        }
    }
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    std::FILE *get() const { return f_; }
    bool finish(std::string *error) {
        const bool ok = f_ && !std::ferror(f_) && std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) {
            std::remove(path_.c_str());
            *error = "cannot write " + path_;
        }
        return ok;
    }

private:
    std::string path_;
    std::FILE *f_;
};

}  // namespace

Vec3 view_normal(const Session &s) {
    const auto &wcs = s.part.wcs;
    const Vec3 z{wcs[6], wcs[7], wcs[8]};
    for (const auto &pass : s.runs.empty() ? std::vector<Pass>{} : s.runs.front().passes) {
        if (pass.picks.empty() || pass.response != 1) continue;
        std::vector<Vec3> pts;
        for (const auto &name : pass.picks)
            for (const auto &p : standin::polyline(standin::find(name), 1e-2)) pts.push_back(p);
        // The widest triangle of the chain's points spans its plane.
        Vec3 best{0, 0, 0};
        const std::size_t step = std::max<std::size_t>(1, pts.size() / 60);
        for (std::size_t i = step; i < pts.size(); i += step)
            for (std::size_t j = i + step; j < pts.size(); j += step) {
                const Vec3 c = cross(sub(pts[i], pts[0]), sub(pts[j], pts[0]));
                if (norm(c) > norm(best)) best = c;
            }
        double extent = 0;
        for (const auto &p : pts) extent = std::max(extent, norm(sub(p, pts[0])));
        if (norm(best) <= 1e-9 * extent * extent) return z;
        best = unit(best);
        return dot(best, z) < 0 ? scale(best, -1) : best;
    }
    return z;
}

bool write_svg(const std::string &path, const Session &s, const Played &played, std::string *error) {
    const Model &m = played.model;
    const auto &requests = m.requests();
    const auto &wcs = s.part.wcs;
    View view;
    view.frame(view_normal(s), Vec3{wcs[0], wcs[1], wcs[2]});

    // The live curves as flat points on the view plane, all in one array: one sample per curve.
    struct Drawn {
        Tag tag;
        std::size_t first, count;  // points in xy
    };
    std::vector<Drawn> curves;
    std::vector<float> xy;
    std::vector<std::pair<Tag, Vec3>> points;
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    auto grow = [&](double x, double y) {
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    };
    auto grow3 = [&](const Vec3 &p) {
        const auto [x, y] = view.flat(p);
        grow(x, y);
    };
    // Offsets are small next to coordinates: points are kept relative to the first one.
    std::optional<std::pair<double, double>> base;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const Tag t = static_cast<Tag>(i + 2);
        const Model::Object &o = *m.find(t);
        if (!o.alive) continue;
        if (o.type == standin::type::point) {
            const Vec3 p = m.extra(o) ? m.extra(o)->point : Vec3{};
            points.emplace_back(t, p);
            grow3(p);
        }
        if (!is_curve(o.type, o.subtype)) continue;
        const auto line = standin::polyline(t, 1e-3);
        if (line.size() < 2) continue;
        curves.push_back({t, xy.size() / 2, line.size()});
        for (const Vec3 &p : line) {
            const auto [x, y] = view.flat(p);
            if (!base) base = std::make_pair(x, y);
            xy.push_back(static_cast<float>(x - base->first));
            xy.push_back(static_cast<float>(y - base->second));
            grow(x, y);
        }
    }
    if (!(lo_x <= hi_x)) lo_x = lo_y = -1, hi_x = hi_y = 1;
    const double extent = std::max({hi_x - lo_x, hi_y - lo_y, 1e-6});
    auto flat_point = [&](std::size_t k) {
        return std::make_pair(base->first + static_cast<double>(xy[2 * k]), base->second + static_cast<double>(xy[2 * k + 1]));
    };

    // The last preview plane ever made, and the last cone head.
    const Model::Object *plane = m.last_plane() ? m.find(*m.last_plane()) : nullptr;
    std::vector<Vec3> square;
    if (plane) {
        const Vec3 origin = m.extra(*plane)->point;
        const Vec3 pn = unit(m.extra(*plane)->vec);
        Vec3 a = sub(view.u, scale(pn, dot(view.u, pn)));
        if (norm(a) < 1e-6) a = sub(view.v, scale(pn, dot(view.v, pn)));
        a = unit(a);
        const Vec3 b = cross(pn, a);
        const double h = 0.3 * extent;
        for (int i = 0; i <= 4; ++i) {
            const double sa = (i == 1 || i == 2) ? h : -h, sb = (i >= 2 && i <= 3) ? h : -h;
            square.push_back(add(origin, add(scale(a, sa), scale(b, sb))));
        }
        for (const auto &p : square) grow3(p);
    }
    const auto &cone = m.last_conehead();
    Vec3 tip{};
    if (cone) {
        tip = add(cone->origin, scale(unit(cone->vec), 0.15 * extent));
        grow3(cone->origin);
        grow3(tip);
    }
    const double margin = 0.06 * std::max(hi_x - lo_x, hi_y - lo_y) + 1e-6;
    lo_x -= margin, lo_y -= margin, hi_x += margin, hi_y += margin;
    const double width = 800, height = 600;
    view.k = std::min(width / (hi_x - lo_x), height / (hi_y - lo_y));
    view.min_x = lo_x, view.min_y = lo_y;
    view.height = (hi_y - lo_y) * view.k;
    const double draw_w = (hi_x - lo_x) * view.k;

    // Colours go to the copies that still have curves, in the order they were made.
    std::map<int, std::string> colour;
    for (const auto &c : curves) {
        const int r = m.find(c.tag)->request;
        if (r >= 0 && !colour.count(r)) colour[r] = "";
    }
    {
        std::size_t i = 0;
        for (auto &[request, col] : colour) col = palette[i++ % (sizeof palette / sizeof *palette)];
    }
    std::vector<std::size_t> drawn_at(m.size() + 2, SIZE_MAX);  // tag -> curves
    for (std::size_t i = 0; i < curves.size(); ++i) drawn_at[curves[i].tag] = i;
    auto drawn = [&](Tag t) { return t < drawn_at.size() ? drawn_at[t] : SIZE_MAX; };

    std::vector<Tag> groups;
    for (Tag g : m.groups())
        if (m.find(g)->alive) groups.push_back(g);
    auto members = [&](Tag g) -> const std::vector<Tag> & { return m.extra(*m.find(g))->members; };

    const double legend_x = view.left + draw_w + 30;
    const int legend_rows = 3 + static_cast<int>(colour.size() + groups.size());
    // Legend texts are short ASCII but for names; about 7.5 px a character at 13 px.
    std::size_t longest = 30;
    for (const auto &[request, col] : colour) {
        (void)col;
        if (static_cast<std::size_t>(request) < played.copies.size() && static_cast<std::size_t>(request) < requests.size())
            longest = std::max(longest, copy_title(played.copies[request], requests[request]).size());
    }
    const double total_w = legend_x + 50 + 7.5 * static_cast<double>(longest);
    const double total_h = std::max(view.top + view.height + 30, view.top + 24.0 * legend_rows + 40);

    OutFile file(path);
    if (!file.get()) {
        *error = "cannot write " + path;
        return false;
    }
    Svg svg(file.get());
    svg.header();
    svg.open("svg");
    svg.attr("xmlns", std::string("http://www.w3.org/2000/svg"));
    svg.attr("width", total_w);
    svg.attr("height", total_h);
    svg.attr("viewBox", "0 0 " + num(total_w) + " " + num(total_h));
    svg.attr("font-family", std::string("sans-serif"));
    svg.open("title");
    svg.text(s.title.empty() ? utf8_text(s.file) : s.title);
    svg.close();
    svg.open("rect");
    svg.attr("width", total_w), svg.attr("height", total_h), svg.attr("fill", std::string("white"));
    svg.close();
    svg.open("text");
    svg.attr("x", 20.0), svg.attr("y", 28.0), svg.attr("font-size", 16.0);
    svg.text((s.title.empty() ? utf8_text(s.file) : s.title) + " — seen along (" + fmt_real(view.n[0]) + ", " + fmt_real(view.n[1]) +
             ", " + fmt_real(view.n[2]) + ")");
    svg.close();

    svg.open("g");
    svg.attr("id", std::string("curves"));
    svg.attr("fill", std::string("none"));
    std::string d;
    for (const auto &c : curves) {
        const Model::Object &o = *m.find(c.tag);
        svg.open("path");
        const bool copy = o.request >= 0;
        std::string cls = copy ? "curve copy" : "curve input";
        if (o.blanked) cls += " blanked";
        svg.attr("class", cls);
        svg.attr("data-tag", std::to_string(c.tag));
        const std::string name = m.name(c.tag);
        if (!name.empty()) svg.attr("data-name", name);
        if (copy) svg.attr("data-request", std::to_string(o.request));
        d.clear();
        for (std::size_t i = 0; i < c.count; ++i) {
            const auto [fx, fy] = flat_point(c.first + i);
            const auto [x, y] = view.at(fx, fy);
            d += (i ? " L" : "M") + num(x) + "," + num(y);
        }
        svg.attr("d", d);
        svg.attr("stroke", copy ? colour[o.request] : std::string(o.blanked ? "#999999" : "#222222"));
        svg.attr("stroke-width", copy ? 2.0 : 1.6);
        if (o.blanked) svg.attr("stroke-dasharray", std::string("6 4"));
        svg.close();
    }
    svg.close();

    // Names of the session's own curves, at the middle of each, so a person can match the
    // picture to the transcript.
    svg.open("g");
    svg.attr("id", std::string("names"));
    svg.attr("font-size", 11.0);
    svg.attr("fill", std::string("#555555"));
    for (const auto &c : curves) {
        const std::string name = m.name(c.tag);
        if (m.find(c.tag)->request >= 0 || name.empty()) continue;
        const auto [fx0, fy0] = flat_point(c.first);
        const auto [fx1, fy1] = flat_point(c.first + c.count - 1);
        const auto [x0, y0] = view.at(fx0, fy0);
        const auto [x1, y1] = view.at(fx1, fy1);
        if (std::hypot(x1 - x0, y1 - y0) < 8) continue;  // seen end on
        const auto [ax, ay] = flat_point(c.first + (c.count - 1) / 2);
        const auto [bx, by] = flat_point(c.first + c.count / 2);
        const auto [x, y] = view.at((ax + bx) / 2, (ay + by) / 2);
        svg.open("text");
        svg.attr("class", std::string("name"));
        svg.attr("x", x + 4), svg.attr("y", y - 4);
        svg.text(name);
        svg.close();
    }
    svg.close();

    svg.open("g");
    svg.attr("id", std::string("points"));
    for (const auto &[t, p] : points) {
        const auto [x, y] = view.at(p);
        svg.open("circle");
        svg.attr("class", std::string("point"));
        svg.attr("data-tag", std::to_string(t));
        svg.attr("cx", x), svg.attr("cy", y), svg.attr("r", 3.0);
        svg.attr("fill", std::string(m.find(t)->blanked ? "#bbbbbb" : "#222222"));
        svg.close();
    }
    svg.close();

    // A group takes the colour of the copy its first drawn copy curve belongs to.
    auto group_colour = [&](Tag g) {
        Tag first = 0;
        for (Tag t : members(g))
            if (drawn(t) != SIZE_MAX && m.find(t)->request >= 0 && (first == 0 || t < first)) first = t;
        return first ? colour[m.find(first)->request] : std::string("#555555");
    };
    svg.open("g");
    svg.attr("id", std::string("groups"));
    svg.attr("fill", std::string("none"));
    for (Tag g : groups) {
        double gx0 = INFINITY, gy0 = INFINITY, gx1 = -INFINITY, gy1 = -INFINITY;
        const std::string col = group_colour(g);
        for (Tag t : members(g)) {
            const std::size_t i = drawn(t);
            if (i == SIZE_MAX) continue;
            for (std::size_t k = 0; k < curves[i].count; ++k) {
                const auto [fx, fy] = flat_point(curves[i].first + k);
                const auto [x, y] = view.at(fx, fy);
                gx0 = std::min(gx0, x), gx1 = std::max(gx1, x), gy0 = std::min(gy0, y), gy1 = std::max(gy1, y);
            }
        }
        if (!(gx0 <= gx1)) continue;
        svg.open("rect");
        svg.attr("class", std::string("group"));
        svg.attr("data-tag", std::to_string(g));
        svg.attr("x", gx0 - 6), svg.attr("y", gy0 - 6), svg.attr("width", gx1 - gx0 + 12), svg.attr("height", gy1 - gy0 + 12);
        svg.attr("stroke", col), svg.attr("stroke-dasharray", std::string("3 3")), svg.attr("stroke-width", 1.0);
        svg.close();
    }
    svg.close();

    if (plane) {
        std::string sq = path_of(view, square) + " Z";
        svg.open("path");
        svg.attr("class", std::string("plane"));
        svg.attr("data-tag", std::to_string(*m.last_plane()));
        svg.attr("d", sq);
        svg.attr("fill", std::string("#4a90d9")), svg.attr("fill-opacity", 0.08);
        svg.attr("stroke", std::string("#4a90d9")), svg.attr("stroke-dasharray", std::string("8 3 2 3"));
        svg.close();
    }
    if (cone) {
        const auto [x0, y0] = view.at(cone->origin);
        const auto [x1, y1] = view.at(tip);
        svg.open("g");
        svg.attr("class", std::string("conehead"));
        svg.attr("stroke", std::string("#e07000")), svg.attr("fill", std::string("#e07000"));
        const double len = std::hypot(x1 - x0, y1 - y0);
        if (len < 4) {
            // Seen end on: a dot when it points at the viewer, a cross when away.
            svg.open("circle");
            svg.attr("cx", x0), svg.attr("cy", y0), svg.attr("r", 6.0), svg.attr("fill", std::string("none"));
            svg.close();
            if (dot(cone->vec, view.n) >= 0) {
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

    svg.open("g");
    svg.attr("id", std::string("legend"));
    svg.attr("font-size", 13.0);
    double y = view.top + 10;
    auto entry = [&](const std::string &cls, const std::string &col, const std::string &dash, const std::string &text,
                     const std::string &data_name = {}, const std::string &data_value = {}) {
        svg.open("g");
        svg.attr("class", "legend-entry " + cls);
        if (!data_name.empty()) svg.attr(data_name.c_str(), data_value);
        svg.open("path");
        svg.attr("d", "M" + num(legend_x) + "," + num(y) + " L" + num(legend_x + 28) + "," + num(y));
        svg.attr("stroke", col), svg.attr("stroke-width", 2.0);
        if (!dash.empty()) svg.attr("stroke-dasharray", dash);
        svg.close();
        svg.open("text");
        svg.attr("x", legend_x + 36), svg.attr("y", y + 4);
        svg.text(text);
        svg.close();
        svg.close();
        y += 24;
    };
    bool input = false, blanked_input = false;
    for (const auto &c : curves) {
        const Model::Object &o = *m.find(c.tag);
        if (o.request < 0) (o.blanked ? blanked_input : input) = true;
    }
    if (input) entry("legend-input", "#222222", "", "input curve");
    if (blanked_input) entry("legend-blanked", "#999999", "6 4", "blanked input curve");
    for (const auto &[request, col] : colour) {
        const std::size_t r = static_cast<std::size_t>(request);
        const std::string text = r < played.copies.size() && r < requests.size() ? copy_title(played.copies[r], requests[r])
                                                                                 : "offset " + std::to_string(request + 1);
        entry("legend-copy", col, "", text, "data-request", std::to_string(request));
    }
    for (Tag g : groups)
        entry("legend-group", group_colour(g), "3 3", "group " + m.label(g) + " (" + std::to_string(members(g).size()) + " curves)",
              "data-tag", std::to_string(g));
    if (plane) entry("legend-plane", "#4a90d9", "8 3 2 3", "last preview plane " + m.label(*m.last_plane()));
    if (cone) entry("legend-cone", "#e07000", "", "last cone head (offset side)");
    svg.close();
    svg.close();
    return file.finish(error);
}

namespace {

nlohmann::ordered_json vec_json(const Vec3 &v) { return nlohmann::ordered_json::array({v[0], v[1], v[2]}); }

nlohmann::ordered_json curve_json(const standin::Curve &c) {
    using F = standin::Curve::Form;
    nlohmann::ordered_json j;
    switch (c.form) {
    case F::none: j["form"] = "none"; break;
    case F::line:
        j["form"] = "line";
        j["from"] = vec_json(c.p0);
        j["to"] = vec_json(c.p1);
        break;
    case F::arc:
    case F::ellipse:
        j["form"] = c.form == F::arc ? "arc" : "ellipse";
        j["center"] = vec_json(c.center);
        j["normal"] = vec_json(c.normal);
        j["xdir"] = vec_json(c.xdir);
        j["radius"] = c.radius;
        if (c.form == F::ellipse) j["radius2"] = c.radius2;
        j["start"] = c.start_angle;
        j["end"] = c.end_angle;
        break;
    case F::spline: {
        j["form"] = "spline";
        j["degree"] = c.degree;
        auto poles = nlohmann::ordered_json::array();
        for (const auto &p : c.poles) poles.push_back(vec_json(p));
        j["poles"] = poles;
        break;
    }
    case F::kernel: j["form"] = "kernel"; break;
    }
    return j;
}

}  // namespace

// The part at the end for machines, written as it is read: one line per object, so that a
// part of a million curves never sits in memory as one document.
bool write_json(const std::string &path, const Session &s, const Played &played, std::string *error) {
    using json = nlohmann::ordered_json;
    const Model &m = played.model;
    OutFile file(path);
    if (!file.get()) {
        *error = "cannot write " + path;
        return false;
    }
    std::FILE *f = file.get();
    auto put = [&](const std::string &text) { std::fwrite(text.data(), 1, text.size(), f); };
    auto field = [&](const char *key, const json &value, bool last = false) {
        put("  " + json(key).dump() + ": " + value.dump() + (last ? "\n" : ",\n"));
    };
    // Each element on a line of its own inside an array.
    auto list = [&](const char *key, std::size_t n, const std::function<json(std::size_t)> &element, bool last = false) {
        put("  " + json(key).dump() + ": [");
        for (std::size_t i = 0; i < n; ++i) put((i ? ",\n    " : "\n    ") + element(i).dump());
        put(n ? "\n  ]" : "]");
        put(last ? "\n" : ",\n");
    };
    try {
        put("{\n");
        field("session", s.file);
        field("title", s.title);
        field("geometry", standin::geometry_available());
        field("runs_played", played.runs_played);
        field("view_normal", vec_json(view_normal(s)));
        list("objects", m.size(), [&](std::size_t i) {
            const Tag t = static_cast<Tag>(i + 2);
            const Model::Object &o = *m.find(t);
            const Model::Extra *x = m.extra(o);
            json e;
            e["tag"] = t;
            e["name"] = m.name(t);
            e["kind"] = standin::kind_name(o.kind);
            e["type"] = o.type;
            e["subtype"] = o.subtype;
            e["alive"] = o.alive;
            e["blanked"] = o.blanked;
            e["color"] = o.color;
            e["request"] = o.request;
            // The geometry is the host's: asked for one object at a time.
            const auto info = is_curve(o.type, o.subtype) ? standin::object(t) : std::nullopt;
            e["has_geometry"] = info && info->has_geometry;
            if (info && info->has_geometry) e["curve"] = curve_json(info->curve);
            if (o.type == standin::type::plane && x) {
                e["origin"] = vec_json(x->point);
                e["normal"] = vec_json(x->vec);
            }
            if (o.type == standin::type::point && x) e["origin"] = vec_json(x->point);
            if (o.type == standin::type::datum_axis && x) {
                e["from"] = vec_json(x->point);
                e["to"] = vec_json(x->vec);
            }
            if (o.type == standin::type::group && x) e["members"] = x->members;
            if (o.alive && is_curve(o.type, o.subtype)) {
                auto pts = json::array();
                for (const auto &p : standin::polyline(t, 1e-3)) pts.push_back(vec_json(p));
                if (!pts.empty()) e["points"] = pts;
            }
            return e;
        });
        const auto &requests = m.requests();
        list("copies", played.copies.size(), [&](std::size_t i) {
            const Copy &c = played.copies[i];
            const auto &r = requests.at(c.request);
            json e;
            e["request"] = c.request;
            e["run"] = c.run;
            e["pass"] = c.pass;
            e["press"] = c.press;
            e["press_name"] = c.press_name;
            e["copy"] = c.copy;
            e["kind"] = r.kind;
            e["distance_text"] = r.distance_text;
            e["height_text"] = r.height_text;
            e["angle_text"] = r.angle_text;
            e["approx_tol"] = r.approx_tol;
            if (r.has_extend) e["extend_factor"] = r.extend_factor;
            if (r.has_rough) e["rough_flag"] = r.rough_flag;
            e["status"] = r.status;
            e["created"] = r.created;
            if (!r.refusal.empty()) e["refusal"] = r.refusal;
            return e;
        });
        list("marks", m.marks().size(), [&](std::size_t i) {
            const auto &k = m.marks()[i];
            return json{{"id", k.id}, {"name", k.name}, {"deleted", k.deleted}};
        });
        list("edits", m.edits().size(), [&](std::size_t i) {
            const auto &e = m.edits()[i];
            return json{{"what", standin::edit_name(e.what)}, {"tag", e.tag}, {"undone", e.undone}};
        });
        list("message_boxes", m.message_boxes(), [&](std::size_t i) {
            return json{{"text", m.messages()[i]}, {"wait", m.message_waits()[i]}};
        });
        field("status_line", m.status_line());
        field("syslog", m.syslog());
        field("listing", m.listing());
        field("dialog_responses", m.dialog_responses());
        field("highlighted", json(std::vector<Tag>(m.highlighted().begin(), m.highlighted().end())));
        list("violations", played.violations.size(), [&](std::size_t i) {
            const auto &v = played.violations[i];
            return json{{"kind", standin::violation_name(v.kind)}, {"call", v.call}, {"op", standin::op_name(v.op)},
                        {"text", v.text}};
        });
        field("mismatches", played.mismatches, true);
        put("}\n");
    } catch (const json::type_error &e) {
        // JSON holds UTF-8 only; a file name in another encoding cannot go in.
        *error = "cannot write " + path + ": " + e.what();
        return false;  // the file is removed again
    }
    return file.finish(error);
}

bool write_step(const std::string &path, std::string *error) {
    if (!standin::write_step(path, {}, error)) {
        if (error->empty()) *error = "the host could not write " + path;
        return false;
    }
    return true;
}

}  // namespace session
