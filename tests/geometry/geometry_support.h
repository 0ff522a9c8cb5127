// Chains, shapes made from descriptions, and vector arithmetic for the geometry tests; the
// descriptions themselves come from the Curve factories.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geom.h"

namespace geomtest {

using standin::Curve;
using standin::Mat9;
using standin::Vec3;
using standin::geom::ShapeRef;

// Describes curves as plain data, turns them into kernel shapes and samples those back into points
// for the tests to compare. line, arc, ellipse and spline fill a Curve, reversed turns one round,
// and make or make_all build the shapes. ends and points_on read points from a shape, and the
// vector operators do the arithmetic on them.
constexpr Mat9 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

inline Vec3 operator+(const Vec3 &a, const Vec3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 operator-(const Vec3 &a, const Vec3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 operator*(double s, const Vec3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec3 &a, const Vec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Right-handed: a run along +X crossed with a draft of +Z gives (0, -1, 0), the right of the run.
inline Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Vec3 &a) { return std::sqrt(dot(a, a)); }
inline double dist(const Vec3 &a, const Vec3 &b) { return norm(a - b); }

// Lines through the points, and back to the first one for a loop.
inline std::vector<Curve> polyline(const std::vector<Vec3> &p, bool closed = false) {
    std::vector<Curve> out;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) out.push_back(Curve::line(p[i], p[i + 1]));
    if (closed) out.push_back(Curve::line(p.back(), p.front()));
    return out;
}

// The same curve described the other way round.
inline Curve reversed(const Curve &c) {
    Curve r = c;
    switch (c.form) {
    case Curve::Form::line: std::swap(r.p0, r.p1); break;
    case Curve::Form::arc:  // the same curve, angles counted about the opposite normal
    case Curve::Form::ellipse:
        r.normal = -1.0 * c.normal;
        // Negated and swapped, so start stays below end: 0 to 90 becomes -90 to 0.
        r.start_angle = -c.end_angle;
        r.end_angle = -c.start_angle;
        break;
    case Curve::Form::spline: r.poles.assign(c.poles.rbegin(), c.poles.rend()); break;
    default: break;
    }
    return r;
}

inline ShapeRef make(const Curve &c) {
    std::string error;
    ShapeRef s = standin::geom::make_curve(c, &error);
    // Does not stop the test: after a failure the null shape is still returned.
    EXPECT_TRUE(s) << error;
    return s;
}

inline std::vector<ShapeRef> make_all(const std::vector<Curve> &cs) {
    std::vector<ShapeRef> out;
    for (const Curve &c : cs) out.push_back(make(c));
    return out;
}

// Empty if sampling gives nothing, so indexing the result relies on a shape that could be sampled.
inline std::vector<Vec3> ends(const ShapeRef &s) {
    const std::vector<Vec3> p = standin::geom::sample(s, 1e-3);
    if (p.empty()) return {};
    return {p.front(), p.back()};
}

// Points on a curve: its samples, and for lines points in between, where a chord of a rough
// offset strays furthest.
inline std::vector<Vec3> points_on(const ShapeRef &s, double tol = 1e-3) {
    std::vector<Vec3> p = standin::geom::sample(s, tol);
    if (standin::geom::curve_type(s) == standin::type::line && p.size() == 2) {
        // Copies, because push_back may move the vector's storage. The added points follow the end
        // point, so the result is no longer in order along the line.
        const Vec3 a = p[0], b = p[1];
        for (double t : {0.25, 0.5, 0.75}) p.push_back(a + t * (b - a));
    }
    return p;
}

}  // namespace geomtest
