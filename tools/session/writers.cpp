#include "writers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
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

bool is_curve(const standin::ObjectInfo &o) {
    return o.type == standin::type::line || o.type == standin::type::arc || o.type == standin::type::conic ||
           o.type == standin::type::spline ||
           (o.type == standin::type::solid && o.subtype == standin::subtype::solid_edge);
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
        return {left + (x - min_x) * k, top + height - (y - min_y) * k};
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

class Svg {
public:
    Svg() : p_(nullptr, false) {}
    void open(const char *name) { p_.OpenElement(name, false); }
    void attr(const char *name, const std::string &value) { p_.PushAttribute(name, value.c_str()); }
    void attr(const char *name, double value) { p_.PushAttribute(name, num(value).c_str()); }
    void text(const std::string &t) { p_.PushText(t.c_str()); }
    void close() { p_.CloseElement(false); }
    void header() { p_.PushHeader(false, true); }
    std::string str() const { return p_.CStr(); }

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

bool save(const std::string &path, const std::string &text, std::string *error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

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
    const auto objects = standin::objects();
    const auto requests = standin::offset_requests();
    const auto &wcs = s.part.wcs;
    View view;
    view.frame(view_normal(s), Vec3{wcs[0], wcs[1], wcs[2]});

    struct Drawn {
        standin::ObjectInfo info;
        std::vector<Vec3> points;
    };
    std::vector<Drawn> curves, points;
    for (const auto &o : objects) {
        if (!o.alive) continue;
        if (o.type == standin::type::point) points.push_back({o, {o.origin}});
        if (!is_curve(o)) continue;
        auto line = standin::polyline(o.tag, 1e-3);
        if (line.size() >= 2) curves.push_back({o, std::move(line)});
    }

    // The picture's extent, from the curves first: the marker and plane are sized by it.
    double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    auto grow = [&](const Vec3 &p) {
        const auto [x, y] = view.flat(p);
        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
    };
    for (const auto &c : curves)
        for (const auto &p : c.points) grow(p);
    for (const auto &p : points) grow(p.points.front());
    if (!(lo_x <= hi_x)) lo_x = lo_y = -1, hi_x = hi_y = 1;
    const double extent = std::max({hi_x - lo_x, hi_y - lo_y, 1e-6});

    std::optional<standin::ObjectInfo> plane;
    for (const auto &o : objects)
        if (o.type == standin::type::plane) plane = o;
    std::vector<Vec3> square;
    if (plane) {
        const Vec3 pn = unit(plane->normal);
        Vec3 a = sub(view.u, scale(pn, dot(view.u, pn)));
        if (norm(a) < 1e-6) a = sub(view.v, scale(pn, dot(view.v, pn)));
        a = unit(a);
        const Vec3 b = cross(pn, a);
        const double h = 0.3 * extent;
        for (int i = 0; i <= 4; ++i) {
            const double sa = (i == 1 || i == 2) ? h : -h, sb = (i >= 2 && i <= 3) ? h : -h;
            square.push_back(add(plane->origin, add(scale(a, sa), scale(b, sb))));
        }
        for (const auto &p : square) grow(p);
    }
    const auto cone = standin::last_conehead();
    Vec3 tip{};
    if (cone) {
        tip = add(cone->origin, scale(unit(cone->vec), 0.15 * extent));
        grow(cone->origin);
        grow(tip);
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
    for (const auto &c : curves)
        if (c.info.request >= 0 && !colour.count(c.info.request)) colour[c.info.request] = "";
    {
        std::size_t i = 0;
        for (auto &[request, col] : colour) col = palette[i++ % (sizeof palette / sizeof *palette)];
    }
    std::map<int, const Copy *> copy_of;
    for (const auto &c : played.copies) copy_of[c.request] = &c;

    std::vector<standin::ObjectInfo> groups;
    for (const auto &o : objects)
        if (o.alive && o.type == standin::type::group) groups.push_back(o);

    const double legend_x = view.left + draw_w + 30;
    const int legend_rows = 3 + static_cast<int>(colour.size() + groups.size());
    // Legend texts are short ASCII but for names; about 7.5 px a character at 13 px.
    std::size_t longest = 30;
    for (const auto &[request, col] : colour) {
        (void)col;
        for (const auto &c : played.copies)
            if (c.request == request && request < static_cast<int>(requests.size()))
                longest = std::max(longest, copy_title(c, requests[request]).size());
    }
    const double total_w = legend_x + 50 + 7.5 * static_cast<double>(longest);
    const double total_h = std::max(view.top + view.height + 30, view.top + 24.0 * legend_rows + 40);

    Svg svg;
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
    for (const auto &c : curves) {
        svg.open("path");
        const bool copy = c.info.request >= 0;
        std::string cls = copy ? "curve copy" : "curve input";
        if (c.info.blanked) cls += " blanked";
        svg.attr("class", cls);
        svg.attr("data-tag", std::to_string(c.info.tag));
        if (!c.info.name.empty()) svg.attr("data-name", c.info.name);
        if (copy) svg.attr("data-request", std::to_string(c.info.request));
        svg.attr("d", path_of(view, c.points));
        svg.attr("stroke", copy ? colour[c.info.request] : std::string(c.info.blanked ? "#999999" : "#222222"));
        svg.attr("stroke-width", copy ? 2.0 : 1.6);
        if (c.info.blanked) svg.attr("stroke-dasharray", std::string("6 4"));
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
        if (c.info.request >= 0 || c.info.name.empty()) continue;
        const auto [x0, y0] = view.at(c.points.front());
        const auto [x1, y1] = view.at(c.points.back());
        if (std::hypot(x1 - x0, y1 - y0) < 8) continue;  // seen end on
        const std::size_t n = c.points.size();
        const auto [x, y] = view.at(scale(add(c.points[(n - 1) / 2], c.points[n / 2]), 0.5));
        svg.open("text");
        svg.attr("class", std::string("name"));
        svg.attr("x", x + 4), svg.attr("y", y - 4);
        svg.text(c.info.name);
        svg.close();
    }
    svg.close();

    svg.open("g");
    svg.attr("id", std::string("points"));
    for (const auto &p : points) {
        const auto [x, y] = view.at(p.points.front());
        svg.open("circle");
        svg.attr("class", std::string("point"));
        svg.attr("data-tag", std::to_string(p.info.tag));
        svg.attr("cx", x), svg.attr("cy", y), svg.attr("r", 3.0);
        svg.attr("fill", std::string(p.info.blanked ? "#bbbbbb" : "#222222"));
        svg.close();
    }
    svg.close();

    // A group takes the colour of the copy its curves belong to.
    auto group_colour = [&](const standin::ObjectInfo &g) {
        for (const auto &c : curves)
            if (c.info.request >= 0 && std::find(g.members.begin(), g.members.end(), c.info.tag) != g.members.end())
                return colour[c.info.request];
        return std::string("#555555");
    };
    svg.open("g");
    svg.attr("id", std::string("groups"));
    svg.attr("fill", std::string("none"));
    for (const auto &g : groups) {
        double gx0 = INFINITY, gy0 = INFINITY, gx1 = -INFINITY, gy1 = -INFINITY;
        const std::string col = group_colour(g);
        for (const auto &c : curves)
            if (std::find(g.members.begin(), g.members.end(), c.info.tag) != g.members.end()) {
                for (const auto &p : c.points) {
                    const auto [x, y] = view.at(p);
                    gx0 = std::min(gx0, x), gx1 = std::max(gx1, x), gy0 = std::min(gy0, y), gy1 = std::max(gy1, y);
                }
            }
        if (!(gx0 <= gx1)) continue;
        svg.open("rect");
        svg.attr("class", std::string("group"));
        svg.attr("data-tag", std::to_string(g.tag));
        svg.attr("x", gx0 - 6), svg.attr("y", gy0 - 6), svg.attr("width", gx1 - gx0 + 12), svg.attr("height", gy1 - gy0 + 12);
        svg.attr("stroke", col), svg.attr("stroke-dasharray", std::string("3 3")), svg.attr("stroke-width", 1.0);
        svg.close();
    }
    svg.close();

    if (plane) {
        std::string d = path_of(view, square) + " Z";
        svg.open("path");
        svg.attr("class", std::string("plane"));
        svg.attr("data-tag", std::to_string(plane->tag));
        svg.attr("d", d);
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
    if (std::any_of(curves.begin(), curves.end(), [](const Drawn &c) { return c.info.request < 0 && !c.info.blanked; }))
        entry("legend-input", "#222222", "", "input curve");
    if (std::any_of(curves.begin(), curves.end(), [](const Drawn &c) { return c.info.request < 0 && c.info.blanked; }))
        entry("legend-blanked", "#999999", "6 4", "blanked input curve");
    for (const auto &[request, col] : colour) {
        const auto found = copy_of.find(request);
        const std::string text = found != copy_of.end() && request < static_cast<int>(requests.size())
                                     ? copy_title(*found->second, requests[request])
                                     : "offset " + std::to_string(request + 1);
        entry("legend-copy", col, "", text, "data-request", std::to_string(request));
    }
    for (const auto &g : groups)
        entry("legend-group", group_colour(g), "3 3", "group " + label(g.tag) + " (" + std::to_string(g.members.size()) + " curves)",
              "data-tag", std::to_string(g.tag));
    if (plane) entry("legend-plane", "#4a90d9", "8 3 2 3", "last preview plane " + label(plane->tag));
    if (cone) entry("legend-cone", "#e07000", "", "last cone head (offset side)");
    svg.close();
    svg.close();
    return save(path, svg.str(), error);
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

bool write_json(const std::string &path, const Session &s, const Played &played, std::string *error) {
    using json = nlohmann::ordered_json;
    json j;
    j["session"] = s.file;
    j["title"] = s.title;
    j["geometry"] = standin::geometry_available();
    j["runs_played"] = played.runs_played;
    j["view_normal"] = vec_json(view_normal(s));
    auto objects = json::array();
    for (const auto &o : standin::objects()) {
        json e;
        e["tag"] = o.tag;
        e["name"] = o.name;
        e["kind"] = o.kind;
        e["type"] = o.type;
        e["subtype"] = o.subtype;
        e["alive"] = o.alive;
        e["blanked"] = o.blanked;
        e["color"] = o.color;
        e["request"] = o.request;
        e["has_geometry"] = o.has_geometry;
        if (o.has_geometry) e["curve"] = curve_json(o.curve);
        if (o.type == standin::type::plane) {
            e["origin"] = vec_json(o.origin);
            e["normal"] = vec_json(o.normal);
        }
        if (o.type == standin::type::point) e["origin"] = vec_json(o.origin);
        if (o.type == standin::type::datum_axis) {
            e["from"] = vec_json(o.from);
            e["to"] = vec_json(o.to);
        }
        if (o.type == standin::type::group) e["members"] = o.members;
        if (o.alive && is_curve(o)) {
            auto pts = json::array();
            for (const auto &p : standin::polyline(o.tag, 1e-3)) pts.push_back(vec_json(p));
            if (!pts.empty()) e["points"] = pts;
        }
        objects.push_back(e);
    }
    j["objects"] = objects;
    const auto requests = standin::offset_requests();
    auto copies = json::array();
    for (const auto &c : played.copies) {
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
        copies.push_back(e);
    }
    j["copies"] = copies;
    auto marks = json::array();
    for (const auto &m : standin::marks()) marks.push_back({{"id", m.id}, {"name", m.name}, {"deleted", m.deleted}});
    j["marks"] = marks;
    auto edits = json::array();
    for (const auto &e : standin::edits()) edits.push_back({{"what", e.what}, {"tag", e.tag}, {"undone", e.undone}});
    j["edits"] = edits;
    auto boxes = json::array();
    for (const auto &b : standin::message_boxes()) boxes.push_back({{"text", b.text}, {"wait", b.wait}});
    j["message_boxes"] = boxes;
    j["status_line"] = standin::status_line();
    j["syslog"] = standin::syslog_text();
    j["listing"] = standin::listing_text();
    j["dialog_responses"] = standin::dialog_responses();
    j["highlighted"] = standin::highlighted_tags();
    j["violations"] = played.violations;
    j["mismatches"] = played.mismatches;
    std::string text;
    try {
        text = j.dump(2) + "\n";
    } catch (const json::type_error &e) {
        // JSON holds UTF-8 only; a file name in another encoding cannot go in.
        *error = "cannot write " + path + ": " + e.what();
        return false;
    }
    return save(path, text, error);
}

bool write_step(const std::string &path, std::string *error) {
    if (!standin::write_step(path, {}, error)) {
        if (error->empty()) *error = "the host could not write " + path;
        return false;
    }
    return true;
}

}  // namespace session
