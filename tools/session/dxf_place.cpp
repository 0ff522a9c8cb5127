/*
 * Builds affine frames from an extrusion direction or a block insert and carries curves through
 * them. ocs gives the frame of an entity's plane, and insert_placement chains scale, rotation and
 * position with it through then. segment makes a line or arc from two points and a bulge, while
 * moved maps a finished curve, handing arcs and ellipses to conic. These three return an empty
 * string on success, else the reason the curve cannot be used; out counts only when the string is
 * empty.
 */
#include "dxf_place.h"

#include <algorithm>
#include <cmath>

namespace session::import::dxf {

namespace {

constexpr double pi = 3.14159265358979323846;

Vec3 add(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3 &a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }
Vec3 unit(const Vec3 &a) { return mul(a, 1 / norm(a)); }

// Lengths below this share of the coordinates' size are taken as none.
double tiny(double size) { return 1e-12 * std::max(1.0, size); }

// A frame given by its three columns.
Affine columns(const Vec3 &x, const Vec3 &y, const Vec3 &z) {
    Affine a;
    // The matrix is held by rows, as vector takes a dot product with each, so the three axes are
    // spread across them.
    for (int r = 0; r < 3; ++r) a.m[static_cast<std::size_t>(r)] = {x[static_cast<std::size_t>(r)], y[static_cast<std::size_t>(r)], z[static_cast<std::size_t>(r)]};
    return a;
}

}  // namespace

Vec3 Affine::vector(const Vec3 &v) const { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }
Vec3 Affine::point(const Vec3 &p) const { return add(vector(p), t); }

// Applies this map first and outer second, so the order of chaining matters: the offset t is
// itself carried through outer.
Affine Affine::then(const Affine &outer) const {
    Affine r;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            r.m[i][j] = outer.m[i][0] * m[0][j] + outer.m[i][1] * m[1][j] + outer.m[i][2] * m[2][j];
    r.t = outer.point(t);
    return r;
}

std::optional<Affine> ocs(const Vec3 &extrusion) {
    // Written as a negated comparison so that a NaN length is refused along with a zero one.
    if (!(norm(extrusion) > 0)) return std::nullopt;
    const Vec3 z = unit(extrusion);
    // The arbitrary axis algorithm: X is Wy x Z near the world Z axis, else Wz x Z.
    const Vec3 ax = std::fabs(z[0]) < 1.0 / 64 && std::fabs(z[1]) < 1.0 / 64 ? cross(Vec3{0, 1, 0}, z) : cross(Vec3{0, 0, 1}, z);
    const Vec3 x = unit(ax);
    // Z cross X keeps the frame right-handed: extrusion (0, 0, -1) gives X (-1, 0, 0) and Y (0, 1,
    // 0).
    return columns(x, cross(z, x), z);
}

std::optional<Affine> insert_placement(const Vec3 &at, const Vec3 &scale, double angle_deg, const Vec3 &extrusion) {
    const auto frame = ocs(extrusion);
    if (!frame) return std::nullopt;
    const double a = angle_deg * pi / 180, c = std::cos(a), s = std::sin(a);
    Affine local;  // scale, then rotate, in the insert's OCS
    // With scale (2, 1, 1) and 90 degrees, (1, 0, 0) goes to (0, 2, 0). A negative scale mirrors.
    local.m = {Vec3{c * scale[0], -s * scale[1], 0}, Vec3{s * scale[0], c * scale[1], 0}, Vec3{0, 0, scale[2]}};
    local.t = at;
    return local.then(*frame);
}

std::string conic(const Vec3 &c, const Vec3 &u, const Vec3 &v, double start_deg, double end_deg, Curve &out) {
    // Principal axes: the parameter t0 at which u cos t + v sin t is longest or shortest.
    const double t0 = 0.5 * std::atan2(2 * dot(u, v), dot(u, u) - dot(v, v));
    // u and v need not be perpendicular. With u (1, 0, 0) and v (0, 2, 0), t0 is 90 degrees, a
    // becomes (0, 2, 0) and b (-1, 0, 0), so an old angle of 0 becomes 270.
    Vec3 a = add(mul(u, std::cos(t0)), mul(v, std::sin(t0)));
    Vec3 b = add(mul(u, -std::sin(t0)), mul(v, std::cos(t0)));
    double shift = t0 * 180 / pi;
    if (norm(b) > norm(a)) {  // b the major axis: turn a quarter on
        const Vec3 major = b;
        b = mul(a, -1);
        a = major;
        shift += 90;
    }
    const double size = norm(c) + norm(a);
    if (!(norm(b) > tiny(size))) return "the arc has a vanishing radius";
    out = Curve{};
    out.center = c;
    out.xdir = unit(a);
    // Taken from the mapped axes, so under a mirroring map the normal flips and the angles still
    // run counter-clockwise about it.
    out.normal = unit(cross(a, b));
    out.radius = norm(a);
    out.radius2 = norm(b);
    out.form = std::fabs(out.radius - out.radius2) <= 1e-12 * out.radius ? Curve::Form::arc : Curve::Form::ellipse;
    if (out.form == Curve::Form::arc) out.radius2 = 0;
    // Angles from the new xdir; a whole turn stays whole.
    const double sweep = end_deg - start_deg;
    double start = start_deg - shift;
    // Only the start is brought into 0 to 360; the end may pass 360, as in 350 to 370, so that the
    // sweep survives.
    start -= 360 * std::floor(start / 360);
    out.start_angle = start;
    out.end_angle = start + sweep;
    return degenerate(out);
}

std::string segment(const Affine &f, const Vec3 &a, const Vec3 &b, double bulge, Curve &out) {
    const Vec3 pa = f.point(a), pb = f.point(b);
    out = Curve{};
    if (bulge == 0 || !(std::fabs(bulge) > 1e-12)) {
        out.form = Curve::Form::line;
        out.p0 = pa;
        out.p1 = pb;
        return degenerate(out);
    }
    const double chord = norm(sub(b, a));
    if (!(chord > tiny(norm(a) + norm(b)))) return "the arc has no length";
    // In the OCS plane: centre on the chord's left for a bulge above 0 (counter-clockwise).
    const Vec3 d{(b[0] - a[0]) / chord, (b[1] - a[1]) / chord, 0};
    const Vec3 left{-d[1], d[0], 0};
    // The bulge is the tangent of a quarter of the sweep. For chord 2 and bulge 0.5 the offset is
    // 0.75 and the radius 1.25; beyond 1 the offset changes side, as the sweep exceeds 180
    // degrees.
    const double off = chord / 2 * (1 - bulge * bulge) / (2 * bulge);
    const Vec3 m{(a[0] + b[0]) / 2 + left[0] * off, (a[1] + b[1]) / 2 + left[1] * off, a[2]};
    const double r = std::hypot(a[0] - m[0], a[1] - m[1]);
    double sa = std::atan2(a[1] - m[1], a[0] - m[0]) * 180 / pi;
    const double sweep = 4 * std::atan(std::fabs(bulge)) * 180 / pi;
    // An arc runs counter-clockwise about its normal: a clockwise segment starts at its end.
    if (bulge < 0) sa = std::atan2(b[1] - m[1], b[0] - m[0]) * 180 / pi;
    out.form = Curve::Form::arc;
    out.center = f.point(m);
    // Radius and angles stay as measured in the plane, so for an arc f must only rotate and shift,
    // as a frame from ocs does.
    out.normal = f.vector({0, 0, 1});
    out.xdir = f.vector({1, 0, 0});
    out.radius = r;
    sa -= 360 * std::floor(sa / 360);
    out.start_angle = sa;
    out.end_angle = sa + sweep;
    return degenerate(out);
}

std::string moved(const Curve &c, const Affine &a, Curve &out) {
    using F = Curve::Form;
    out = c;
    switch (c.form) {
    case F::line:
        out.p0 = a.point(c.p0);
        out.p1 = a.point(c.p1);
        return degenerate(out);
    case F::arc:
    case F::ellipse: {
        const Vec3 n = unit(c.normal);
        // Any part of xdir along the normal is removed, so x and y are perpendicular radii before
        // the map skews them.
        const Vec3 x = unit(sub(c.xdir, mul(n, dot(c.xdir, n))));
        const Vec3 y = cross(n, x);
        const double r2 = c.form == F::arc ? c.radius : c.radius2;
        return conic(a.point(c.center), a.vector(mul(x, c.radius)), a.vector(mul(y, r2)), c.start_angle, c.end_angle, out);
    }
    case F::spline:
        // An affine map of the poles moves the whole spline; knots and weights stay as copied.
        for (auto &p : out.poles) p = a.point(p);
        return degenerate(out);
    default:
        return "the curve has no form";
    }
}

std::string degenerate(const Curve &c) {
    using F = Curve::Form;
    switch (c.form) {
    case F::line:
        // The limit grows with the coordinates: ends near 1e6 from the origin must lie more than
        // about 2e-6 apart.
        return norm(sub(c.p1, c.p0)) > tiny(norm(c.p0) + norm(c.p1)) ? "" : "the line has no length";
    case F::arc:
    case F::ellipse:
        if (!(c.radius > tiny(norm(c.center)))) return "the arc has a vanishing radius";
        if (!(c.end_angle - c.start_angle > 1e-9)) return "the arc has no sweep";
        return "";
    case F::spline: {
        double span = 0;
        // Measured from the first pole to the farthest, so a closed spline passes. At least one
        // pole is required.
        for (const auto &p : c.poles) span = std::max(span, norm(sub(p, c.poles.front())));
        return span > tiny(norm(c.poles.front())) ? "" : "the spline's control points coincide";
    }
    default:
        return "the curve has no form";
    }
}

}  // namespace session::import::dxf
