// Where lines, arcs and other curves of the copy cross: lines and conics of one plane
// directly, the rest by the kernel's extrema.
#include <ElCLib.hxx>
#include <Extrema_ExtCC.hxx>
#include <Extrema_POnCurv.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Precision.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <gp_Ax2.hxx>

#include <cmath>

#include "occt_offset.h"

namespace standin::geom::occt {

bool line_crossing(const gp_Ax1 &g1, const gp_Ax1 &g2, double a1, double b1, double a2, double b2, double tol,
                   double *u1, double *u2) {
    const gp_Vec v1(g1.Direction()), v2(g2.Direction()), w(g2.Location(), g1.Location());
    const double b = v1.Dot(v2), den = 1 - b * b;
    if (!(den > 1e-12)) return false;
    const double d1 = v1.Dot(w), d2 = v2.Dot(w);
    *u1 = (b * d2 - d1) / den;
    *u2 = (d2 - b * d1) / den;
    if (*u1 < a1 - tol || *u1 > b1 + tol || *u2 < a2 - tol || *u2 > b2 + tol) return false;
    return ElCLib::LineValue(*u1, g1).Distance(ElCLib::LineValue(*u2, g2)) <= tol;
}

namespace {

// The parameter of the circle's point at w from its centre, in the period that starts at a; NaN
// beyond b. The point is given from the centre, not from the origin: far from the origin its
// coordinates would round off the digits the angle needs.
double circle_parameter_in(const gp_Ax2 &pos, const gp_XYZ &w, double a, double b) {
    double v = std::atan2(w.Dot(pos.YDirection().XYZ()), w.Dot(pos.XDirection().XYZ()));
    constexpr double turn = 2 * M_PI;
    if (v < a) v += turn * std::ceil((a - v) / turn);
    else if (v >= a + turn) v -= turn * std::floor((v - a) / turn);
    return v >= a && v <= b ? v : NAN;
}

// A pair of points that the extrema would report: kept when they come within tol of each
// other and both lie in their ranges. Their parameters are asked for only then.
struct Found {
    std::vector<std::pair<double, double>> &out;
    double a1, b1, a2, b2, tol, lift;  // lift: how far the second curve's plane lies from the first's
    template <typename Params>
    void add(double apart, Params params) const {
        if (!(std::sqrt(apart * apart + lift * lift) <= tol)) return;
        const auto [u, v] = params();
        if (u >= a1 && u <= b1 && v >= a2 && v <= b2) out.emplace_back(u, v);
    }
};

// Circles of parallel planes: parallel axes, in either sense.
bool parallel_axes(const gp_Dir &n1, const gp_Dir &n2) { return n1.XYZ().Crossed(n2.XYZ()).Modulus() <= 1e-12; }

// A line and a circle whose plane is parallel to the line.
bool line_circle(const Geom_Line &l1, const Geom_Circle &c2, double a1, double b1, double a2, double b2, double tol,
                 std::vector<std::pair<double, double>> *out) {
    const gp_Ax1 &line = l1.Position();
    const gp_Ax2 &pos = c2.Position();
    const gp_XYZ &n = pos.Direction().XYZ(), &dir = line.Direction().XYZ();
    if (std::abs(dir.Dot(n)) > 1e-12) return false;
    const double r = c2.Radius();
    const gp_XYZ w = pos.Location().XYZ() - line.Location().XYZ();
    // Across the line in the circle's plane: the circle's nearest and farthest points
    // from the line lie at the centre +- r along it, square to the line's foot t0.
    const gp_XYZ side = n.Crossed(dir);
    const double t0 = w.Dot(dir), s = w.Dot(side), lift = w.Dot(n);
    const Found f{*out, a1, b1, a2, b2, tol, lift};
    for (const double k : {-1.0, 1.0}) {
        f.add(std::abs(s + k * r), [&] { return std::make_pair(t0, circle_parameter_in(pos, side * (k * r), a2, b2)); });
    }
    if (std::abs(s) <= r) {
        const double h = std::sqrt(std::max(0.0, r * r - s * s));
        for (const double t : {t0 - h, t0 + h}) {
            f.add(0, [&] {
                if (!(t >= a1 && t <= b1)) return std::make_pair(t, double(NAN));
                return std::make_pair(t, circle_parameter_in(pos, dir * t - w, a2, b2));
            });
            if (h == 0) break;
        }
    }
    return true;
}

// Two circles of parallel planes.
bool circle_circle(const Geom_Circle &c1, const Geom_Circle &c2, double a1, double b1, double a2, double b2,
                   double tol, std::vector<std::pair<double, double>> *out) {
    const gp_Ax2 &pos1 = c1.Position(), &pos2 = c2.Position();
    if (!parallel_axes(pos1.Direction(), pos2.Direction())) return false;
    const gp_XYZ &n = pos1.Direction().XYZ();
    const double r1 = c1.Radius(), r2 = c2.Radius();
    const gp_XYZ dc = pos2.Location().XYZ() - pos1.Location().XYZ();
    const double lift = dc.Dot(n);
    const gp_XYZ flat = dc - n * lift;
    const double dist = flat.Modulus();
    // About nearly the same centre the extrema see no single points: theirs to say.
    if (!(dist > 1e-6 * (r1 + r2))) return false;
    const gp_XYZ u = flat / dist, across = n.Crossed(u);
    const Found f{*out, a1, b1, a2, b2, tol, lift};
    // The points on the line through both centres.
    for (const double k1 : {-1.0, 1.0})
        for (const double k2 : {-1.0, 1.0}) {
            f.add(std::abs(dist + k2 * r2 - k1 * r1), [&] {
                return std::make_pair(circle_parameter_in(pos1, u * (k1 * r1), a1, b1),
                                      circle_parameter_in(pos2, u * (k2 * r2), a2, b2));
            });
        }
    if (dist <= r1 + r2 && dist >= std::abs(r1 - r2)) {
        const double along = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
        const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
        for (const double k : {-1.0, 1.0}) {
            f.add(0, [&] {
                const gp_XYZ x = u * along + across * (k * h);  // from the first centre
                return std::make_pair(circle_parameter_in(pos1, x, a1, b1), circle_parameter_in(pos2, x - dc, a2, b2));
            });
            if (h == 0) break;
        }
    }
    return true;
}

}  // namespace

bool conic_crossings(const Piece &p, double a1, double b1, const Piece &q, double a2, double b2, double tol,
                     std::vector<std::pair<double, double>> *out) {
    const Geom_Line *l1 = as_line(p.curve), *l2 = as_line(q.curve);
    const Geom_Circle *c1 = as_circle(p.curve), *c2 = as_circle(q.curve);
    if (l1 && c2) return line_circle(*l1, *c2, a1, b1, a2, b2, tol, out);
    if (c1 && l2) {
        std::vector<std::pair<double, double>> swapped;
        if (!conic_crossings(q, a2, b2, p, a1, b1, tol, &swapped)) return false;
        for (const auto &[v, u] : swapped) out->emplace_back(u, v);
        return true;
    }
    if (!c1 || !c2) return false;
    return circle_circle(*c1, *c2, a1, b1, a2, b2, tol, out);
}

// Where two pieces cross within their ranges, as parameters on each.
std::vector<std::pair<double, double>> crossings(const Piece &p, double a1, double b1, const Piece &q, double a2,
                                                 double b2, double tol) {
    std::vector<std::pair<double, double>> out;
    if (is_line(p) && is_line(q)) {
        double u1 = 0, u2 = 0;
        if (line_crossing(as_line(p.curve)->Position(), as_line(q.curve)->Position(), a1, b1, a2, b2, tol, &u1, &u2))
            out.emplace_back(u1, u2);
        return out;
    }
    if (occt::conic_crossings(p, a1, b1, q, a2, b2, tol, &out)) return out;
    const GeomAdaptor_Curve c1(p.curve, a1, b1), c2(q.curve, a2, b2);
    const Extrema_ExtCC ex(c1, c2, a1, b1, a2, b2, Precision::PConfusion(), Precision::PConfusion());
    if (!ex.IsDone() || ex.IsParallel()) return out;
    for (int i = 1; i <= ex.NbExt(); ++i) {
        if (std::sqrt(ex.SquareDistance(i)) > tol) continue;
        Extrema_POnCurv on1, on2;
        ex.Points(i, on1, on2);
        out.emplace_back(on1.Parameter(), on2.Parameter());
    }
    return out;
}

}  // namespace standin::geom::occt
