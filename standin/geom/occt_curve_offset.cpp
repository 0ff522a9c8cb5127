// The offset of one curve on its own: exact for lines and arcs about the axis, the kernel's
// offset curve otherwise, refused where it would fold into a cusp.
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <math_BrentMinimum.hxx>
#include <math_Function.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "occt_offset.h"

namespace standin::geom::occt {

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

Piece line_piece(const gp_Pnt &a, const gp_Pnt &b) {
    return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b), true};
}

bool too_short(const Piece &p) {
    return !(p.last - p.first > 1e-9 * std::max(1.0, std::abs(p.first))) ||
           (is_line(p) && p.curve->Value(p.first).Distance(p.curve->Value(p.last)) <= min_chord);
}

namespace {

// The unit tangent across the axis, or zero where the curve runs along the axis.
gp_Vec tangent_across(const Piece &p, double u, const gp_Dir &axis) {
    gp_Pnt pt;
    gp_Vec d1;
    p.curve->D1(u, pt, d1);
    const gp_Vec t = across(d1, axis);
    if (t.Magnitude() < 1e-12) return gp_Vec(0, 0, 0);
    return t.Normalized();
}

// Curvature seen along the axis, towards the side the offset goes to: where it reaches
// 1 / distance the offset folds over (a cusp, the arc collapsing to its centre).
class InnerCurvature : public math_Function {
public:
    InnerCurvature(const Handle(Geom_Curve) &c, const gp_Dir &axis, double side) : c_(c), axis_(axis), side_(side) {}
    // The speed across the axis, relative to the speed, below which the curve counts as
    // running along the axis or stopping (a cusp of the curve itself).
    static constexpr double min_speed = 1e-9;

    double at(double u) const {
        gp_Pnt p;
        gp_Vec d1, d2;
        c_->D2(u, p, d1, d2);
        const double speed = across(d1, axis_).Magnitude();
        if (!(speed > min_speed * std::max(1.0, d1.Magnitude()))) return INFINITY;
        const double k = d1.Crossed(d2).Dot(gp_Vec(axis_)) / (speed * speed * speed);
        return -side_ * k;
    }
    Standard_Boolean Value(const Standard_Real u, Standard_Real &f) override {
        const double v = at(u);
        f = std::isfinite(v) ? -v : -1e300;
        return Standard_True;
    }

private:
    Handle(Geom_Curve) c_;
    gp_Dir axis_;
    double side_;
};

double max_inner_curvature(const Piece &p, const gp_Dir &axis, double side) {
    InnerCurvature f(p.curve, axis, side);
    // Samples on every knot span of a spline (curvature may jump at knots), else evenly.
    std::vector<double> us;
    constexpr int per_span = 24;
    if (Handle(Geom_BSplineCurve) bs = Handle(Geom_BSplineCurve)::DownCast(p.curve)) {
        std::vector<double> breaks{p.first};
        for (int i = 1; i <= bs->NbKnots(); ++i)
            if (bs->Knot(i) > p.first && bs->Knot(i) < p.last) breaks.push_back(bs->Knot(i));
        breaks.push_back(p.last);
        for (std::size_t s = 0; s + 1 < breaks.size(); ++s)
            for (int k = 0; k < per_span; ++k) us.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * k / per_span);
        us.push_back(p.last);
    } else {
        constexpr int n = 256;
        for (int k = 0; k <= n; ++k) us.push_back(p.first + (p.last - p.first) * k / n);
    }
    std::size_t best = 0;
    std::vector<double> vals(us.size());
    for (std::size_t i = 0; i < us.size(); ++i) {
        vals[i] = f.at(us[i]);
        if (!std::isfinite(vals[i])) return INFINITY;
        if (vals[i] > vals[best]) best = i;
    }
    double top = vals[best];
    if (best > 0 && best + 1 < us.size()) {
        math_BrentMinimum brent(1e-10 * std::max(1.0, std::abs(us[best])));
        brent.Perform(f, us[best - 1], us[best], us[best + 1]);
        if (brent.IsDone()) top = std::max(top, -brent.Minimum());
    }
    return top;
}

std::string which_curve(std::size_t index) { return "curve " + std::to_string(index + 1) + " of the chain"; }

}  // namespace

gp_Vec line_side(const Geom_Line &line, const gp_Dir &axis) {
    const gp_Vec n = gp_Vec(line.Position().Direction()).Crossed(gp_Vec(axis));
    if (n.Magnitude() < 1e-9) return gp_Vec(0, 0, 0);
    return n.Normalized();
}

Piece line_offset(const Piece &p, const gp_Ax1 &pos, const gp_Vec &side, double d, std::size_t index) {
    if (side.SquareMagnitude() == 0) throw Refused(which_curve(index) + " runs along the offset axis");
    return Piece{new Geom_Line(pos.Translated(side * d)), p.first, p.last, true};
}

std::optional<Piece> offset_piece(const Piece &p, const gp_Dir &axis, double d, double tol, std::size_t index) {
    auto which = [index] { return which_curve(index); };
    if (d == 0) return p;
    if (const Geom_Line *line = as_line(p.curve)) return line_offset(p, line->Position(), line_side(*line, axis), d, index);
    const Geom_Circle *circle = as_circle(p.curve);
    if (circle && std::abs(circle->Axis().Direction().Dot(axis)) > 1 - 1e-9) {
        const double r =
            circle->Radius() + (circle->Axis().Direction().Dot(axis) > 0 ? d : -d);
        if (r <= tol) return std::nullopt;
        return Piece{new Geom_Circle(circle->Position(), r), p.first, p.last, true};
    }
    if (p.curve->Continuity() < GeomAbs_C1)
        throw Refused(which() + " has corners of its own and cannot be offset");
    const double k = max_inner_curvature(p, axis, d > 0 ? 1.0 : -1.0);
    if (!std::isfinite(k)) throw Refused(which() + " runs along the offset axis or stops somewhere");
    if (k * (std::abs(d) + tol) >= 1)
        throw Refused("the offset collapses " + which() + ": its smallest radius of curvature on the inner side is " +
                      num(1 / k) + ", the distance " + num(std::abs(d)));
    return Piece{new Geom_OffsetCurve(p.curve, d, axis), p.first, p.last, false};
}

// The chain's runs, and with tangents the ends across this axis, kept with the chain.
const CurveEnds &curve_ends(const Chain &ch, const gp_Dir &axis, bool tangents) {
    CurveEnds &e = ch.ends;
    const std::size_t n = ch.links.size();
    if (e.runs.size() != n) {
        e.runs.clear();
        e.runs.reserve(n);
        for (const Link &l : ch.links) e.runs.push_back(l.run);
        e.ready = false;
    }
    if (!tangents) return e;
    if (e.ready && e.axis.X() == axis.X() && e.axis.Y() == axis.Y() && e.axis.Z() == axis.Z()) return e;
    e.first_tangent.resize(n);
    e.last_tangent.resize(n);
    e.last_point.resize(n);
    e.line.resize(n);
    e.line_side.resize(n);
    e.line_pos.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Piece &p = e.runs[k];
        const Geom_Line *line = as_line(p.curve);
        e.line[k] = line != nullptr;
        e.line_side[k] = line ? line_side(*line, axis) : gp_Vec(0, 0, 0);
        if (line) e.line_pos[k] = line->Position();
        e.first_tangent[k] = tangent_across(p, p.first, axis);
        e.last_tangent[k] = tangent_across(p, p.last, axis);
        e.last_point[k] = p.curve->Value(p.last);
    }
    e.axis = axis;
    e.ready = true;
    return e;
}

}  // namespace standin::geom::occt
