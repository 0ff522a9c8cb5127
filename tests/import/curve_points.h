// Points of the curves a drawing gives, worked out from their own description, for the import
// suites to compare with.
#pragma once

#include <cmath>

#include "standin/types.h"

namespace import_test {

inline double dist(const standin::Vec3 &a, const standin::Vec3 &b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The point of a line, arc or ellipse at a share t of its run.
inline standin::Vec3 at(const standin::Curve &c, double t) {
    using standin::Curve;
    if (c.form == Curve::Form::line)
        return {c.p0[0] + t * (c.p1[0] - c.p0[0]), c.p0[1] + t * (c.p1[1] - c.p0[1]), c.p0[2] + t * (c.p1[2] - c.p0[2])};
    const standin::Vec3 &n = c.normal, &x = c.xdir;
    const standin::Vec3 y{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
    const double a = (c.start_angle + t * (c.end_angle - c.start_angle)) * M_PI / 180;
    const double rb = c.form == Curve::Form::arc ? c.radius : c.radius2;
    standin::Vec3 p;
    for (int i = 0; i < 3; ++i) p[i] = c.center[i] + c.radius * std::cos(a) * x[i] + rb * std::sin(a) * y[i];
    return p;
}

}  // namespace import_test
