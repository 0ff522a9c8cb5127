// The plain types the stand-in's interfaces share: tags, vectors, frames, and the geometry
// of a curve with its factories. No platform types and no host records.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace standin {

using Tag = std::uint32_t;
using Vec3 = std::array<double, 3>;
using Mat9 = std::array<double, 9>;  // rows X, Y, Z of a frame

// Geometry of a curve, in absolute coordinates. Angles are in degrees.
struct Curve {
    enum class Form { none, line, arc, ellipse, spline, kernel };
    Form form = Form::none;
    // line
    Vec3 p0{}, p1{};
    // arc (circle when end - start is 360) and ellipse: centre, plane normal, the direction
    // of angle 0 in that plane, radius (ellipse: major radius along xdir, minor radius2)
    Vec3 center{}, normal{0, 0, 1}, xdir{1, 0, 0};
    double radius = 0, radius2 = 0;
    double start_angle = 0, end_angle = 360;
    // spline: clamped B-spline with uniform knots through the poles' ends, unless knots (all
    // poles + degree + 1 of them, never decreasing) or weights (one per pole, above 0) are given
    std::vector<Vec3> poles;
    int degree = 3;
    std::vector<double> knots, weights;
    // Form::kernel: geometry made by the host itself (offset results); only polyline() shows it

    static Curve line(const Vec3 &from, const Vec3 &to) {
        Curve c;
        c.form = Form::line;
        c.p0 = from;
        c.p1 = to;
        return c;
    }
    // The normal is made unit length. Without an xdir (all zero), angle 0 lies along the X
    // axis brought into the arc's plane, or the Y axis for a normal near X.
    static Curve arc(const Vec3 &center, double radius, double start_deg, double end_deg,
                     const Vec3 &normal = {0, 0, 1}, const Vec3 &xdir = {0, 0, 0}) {
        Curve c;
        c.form = Form::arc;
        c.center = center;
        c.radius = radius;
        c.start_angle = start_deg;
        c.end_angle = end_deg;
        c.normal = unit(normal);
        c.xdir = xdir == Vec3{0, 0, 0} ? in_plane_x(c.normal) : xdir;
        return c;
    }
    // Major radius along xdir, minor radius across it.
    static Curve ellipse(const Vec3 &center, double major, double minor, double start_deg, double end_deg,
                         const Vec3 &normal = {0, 0, 1}, const Vec3 &xdir = {0, 0, 0}) {
        Curve c = arc(center, major, start_deg, end_deg, normal, xdir);
        c.form = Form::ellipse;
        c.radius2 = minor;
        return c;
    }
    // Knots in full and weights may be left empty: uniform clamped knots, all weights 1.
    static Curve spline(std::vector<Vec3> poles, int degree = 3, std::vector<double> knots = {},
                        std::vector<double> weights = {}) {
        Curve c;
        c.form = Form::spline;
        c.poles = std::move(poles);
        c.degree = degree;
        c.knots = std::move(knots);
        c.weights = std::move(weights);
        return c;
    }

private:
    static double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    // A zero vector stays as it is, for the host to refuse.
    static Vec3 unit(const Vec3 &v) {
        const double n = std::sqrt(dot(v, v));
        return n > 0 ? Vec3{v[0] / n, v[1] / n, v[2] / n} : v;
    }
    static Vec3 in_plane_x(const Vec3 &normal) {
        const Vec3 a = std::fabs(normal[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const double d = dot(a, normal);
        return unit({a[0] - d * normal[0], a[1] - d * normal[1], a[2] - d * normal[2]});
    }
};

}  // namespace standin
