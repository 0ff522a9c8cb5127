// Draws the pictures of README.md: one chain and a triangle offset with each trim option, a
// rough offset, and copies of several pieces. Usage: standin_geom_pictures DIR (writes
// DIR/trim0.svg ... DIR/rough.svg, DIR/pieces.svg).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "geom.h"

namespace {

using standin::Curve;
using standin::Mat9;
using standin::Vec3;
using namespace standin::geom;

// Work plane for the offsets: the rows are X, Y and Z, so with the zero origin passed in picture()
// everything lies in the XY plane, which is the plane Svg draws.
constexpr Mat9 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// A refused curve is reported and stays in the list as a null entry, so the result keeps the order
// and positions of cs.
std::vector<ShapeRef> make_all(const std::vector<Curve> &cs) {
    std::vector<ShapeRef> out;
    for (const Curve &c : cs) {
        std::string error;
        out.push_back(make_curve(c, &error));
        if (!out.back()) std::fprintf(stderr, "curve refused: %s\n", error.c_str());
    }
    return out;
}

// Collects the drawing as text and its bounding box in model coordinates. The box starts inside
// out, so the first point sets all four sides. SVG's y axis points down, so y changes sign
// wherever a coordinate is written, while the box itself keeps the model's sign.
struct Svg {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    std::string body;

    void grow(const std::vector<Vec3> &pts) {
        for (const Vec3 &p : pts) {
            x0 = std::min(x0, p[0]);
            x1 = std::max(x1, p[0]);
            y0 = std::min(y0, p[1]);
            y1 = std::max(y1, p[1]);
        }
    }
    void polyline(const std::vector<Vec3> &pts, const char *colour, double width) {
        std::string d;
        for (const Vec3 &p : pts) d += std::to_string(p[0]) + "," + std::to_string(-p[1]) + " ";
        body += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"" +
                std::to_string(width) + "\" points=\"" + d + "\"/>\n";
    }
    void dot(const Vec3 &p, const char *colour) {
        body += "<circle cx=\"" + std::to_string(p[0]) + "\" cy=\"" + std::to_string(-p[1]) +
                "\" r=\"0.9\" fill=\"" + colour + "\"/>\n";
    }
    // Puts the title 4 units above the highest point at the left edge of the box, so grow() must
    // have seen every curve before this is called.
    void text(const std::string &t) {
        body += "<text x=\"" + std::to_string(x0) + "\" y=\"" + std::to_string(-y1 - 4) +
                "\" font-family=\"sans-serif\" font-size=\"5\">" + t + "</text>\n";
    }
    bool write(const std::string &path) const {
        const double m = 8;
        char box[160];
        // The top edge moves up by the margin and 8 more for the title, and the height gains the
        // same 8. For y from 0 to 40 the view starts at -56 and is 64 high, so it ends at 8, one
        // margin below y = 0.
        std::snprintf(box, sizeof box, "%g %g %g %g", x0 - m, -y1 - m - 8, x1 - x0 + 2 * m, y1 - y0 + 2 * m + 8);
        std::ofstream out(path);
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << box << "\" width=\""
            << 4 * (x1 - x0 + 2 * m) << "\">\n"
            << body << "</svg>\n";
        return bool(out);
    }
};

struct Drawn {
    std::vector<ShapeRef> in;
    OffsetSpec request;
};

// The inputs in grey, the offsets in blue with a dot at the ends of every curve made.
bool picture(const std::string &path, const std::string &title, const std::vector<Drawn> &sets) {
    Svg svg;
    std::vector<std::vector<ShapeRef>> made;
    // All offsets are made and measured before anything is drawn: a refusal in any set returns
    // here and leaves no file written.
    for (const Drawn &d : sets) {
        const OffsetResult r = offset(d.in, d.request, identity, {});
        if (r.status != 0) {
            std::fprintf(stderr, "%s: offset refused: %s\n", path.c_str(), r.error.c_str());
            return false;
        }
        made.push_back(r.curves);
        for (const auto *set : {&d.in, &r.curves})
            for (const ShapeRef &c : *set) svg.grow(sample(c, 0.01));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        for (const ShapeRef &c : sets[i].in) svg.polyline(sample(c, 0.01), "#999999", 1.2);
        // Curves that meet put their dots on the same spot, while a gap between neighbours shows
        // as two separate dots.
        for (const ShapeRef &c : made[i]) {
            const std::vector<Vec3> pts = sample(c, 0.01);
            svg.polyline(pts, "#1f5fbf", 0.8);
            svg.dot(pts.front(), "#c03020");
            svg.dot(pts.back(), "#c03020");
        }
    }
    svg.text(title);
    return svg.write(path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Outer corners within the extension factor and beyond it, an inner corner, a short line
    // that the offset uses up, a line into an arc and an arc into a line; and a triangle whose
    // corners need more extension than factor 1 allows.
    const std::vector<ShapeRef> chain =
        make_all({Curve::line({0, 0, 0}, {40, 0, 0}), Curve::line({40, 0, 0}, {55, 30, 0}),
                  Curve::line({55, 30, 0}, {58, 27, 0}), Curve::line({58, 27, 0}, {85, 12, 0}),
                  Curve::arc({85, 32, 0}, 20, 270, 360), Curve::line({105, 32, 0}, {75, 40, 0})});
    const double side = 30, h = side * std::sqrt(3.0) / 2;
    const std::vector<ShapeRef> triangle = make_all({Curve::line({130, 0, 0}, {130 + side, 0, 0}),
                                                    Curve::line({130 + side, 0, 0}, {130 + side / 2, h, 0}),
                                                    Curve::line({130 + side / 2, h, 0}, {130, 0, 0})});
    const char *titles[] = {"TRIM 0: each curve alone", "TRIM 1: extended to meet, at most 1 distance each, else closed by a line",
                            "TRIM 2: round joins", "TRIM 3: straight joins"};
    bool ok = true;
    for (int trim = 0; trim <= 3; ++trim) {
        OffsetSpec s;
        s.distance = 6;
        s.trim = trim;
        s.extend = 1.0;
        ok = picture(dir + "/trim" + std::to_string(trim) + ".svg", titles[trim], {{chain, s}, {triangle, s}}) && ok;
    }
    OffsetSpec rough;
    rough.distance = 4;
    rough.trim = 1;
    rough.rough = true;
    rough.tolerance = 0.5;
    ok = picture(dir + "/rough.svg", "rough: chords within 0.5 of the offset",
                 {{make_all({Curve::ellipse({0, 0, 0}, 40, 20, 0, 180)}), rough}}) && ok;
    // A dumbbell offset inwards beyond half its neck's width leaves a loop in each end; a line
    // into an arc that turns back round to it, offset inwards, leaves two pieces.
    std::vector<Curve> dumbbell;
    const Vec3 corners[] = {{0, 0, 0},   {30, 0, 0},  {30, 12, 0}, {42, 12, 0}, {42, 0, 0},  {72, 0, 0},
                            {72, 30, 0}, {42, 30, 0}, {42, 18, 0}, {30, 18, 0}, {30, 30, 0}, {0, 30, 0}};
    for (std::size_t i = 0; i < 12; ++i) dumbbell.push_back(Curve::line(corners[i], corners[(i + 1) % 12]));
    OffsetSpec inwards;
    inwards.distance = -4.5;
    inwards.trim = 2;
    OffsetSpec lolly = inwards;
    lolly.distance = -3;
    ok = picture(dir + "/pieces.svg", "several pieces: each in turn, in the order of the chain",
                 {{make_all(dumbbell), inwards},
                  {make_all({Curve::line({90, 0, 0}, {150, 0, 0}), Curve::arc({150, 15, 0}, 15, -90, 240)}), lolly}}) && ok;
    return ok ? 0 : 1;
}
