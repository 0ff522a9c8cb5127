// The stand-in host's geometry layer: the kernel behind a small interface, so that the rest
// of the stand-in never sees kernel types. Built on the geometry kernel when the build has it,
// otherwise a null layer that has no geometry (available() is false, make_curve fails).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "standin/control.h"

namespace standin::geom {

struct Shape;  // kernel side, opaque here
using ShapeRef = std::shared_ptr<const Shape>;

bool available();

// A curve from its description; null with *error set when the description is degenerate.
ShapeRef make_curve(const Curve &c, std::string *error);
// The twelve edges of an axis-aligned box.
std::vector<ShapeRef> box_edges(const Vec3 &corner, const Vec3 &size);

// Host status codes of the offset-direction query.
constexpr int status_not_connected = 1395037;
constexpr int status_not_coplanar = 670971;

struct Frame {
    int status = 0;  // 0, status_not_connected, status_not_coplanar, or another failure
    Vec3 dir{}, draft{}, point{};
    std::string error;
};
// The offset frame of a chain given in pick order. wcs: rows X, Y, Z; wcs_origin its origin.
Frame offset_direction(const std::vector<ShapeRef> &chain, const Mat9 &wcs, const Vec3 &wcs_origin);

struct OffsetSpec {
    int method = 0;         // 0 distance (kinds 1-4), 1 draft (5-8), 2 axial (9)
    int trim = 0;           // 0-3, the TRIM option the kind stands for
    double distance = 0;    // methods 0 and 2
    double height = 0;      // method 1
    double angle_deg = 0;   // method 1
    double tolerance = 1e-3;
    double extend = 1.0;    // trim options 1 and 2
    bool rough = false;
    Vec3 axis_dir{0, 0, 1}; // method 2
    // Off only in tests: a copy of lines and arcs that comes near the chain is then always
    // fully trimmed, never kept whole once shown to keep its distance, to compare the two.
    bool trim_shortcut = true;
};
// Most lines the rough offset of one curve may be made of; a rough offset that would need more
// for its tolerance is refused before anything is made.
constexpr int max_rough_lines = 10000;

struct OffsetResult {
    int status = 0;  // 0 done; nonzero refused, nothing made
    std::vector<ShapeRef> curves;  // in chain order, all in one shared block
    std::string error;
};
OffsetResult offset(const std::vector<ShapeRef> &chain, const OffsetSpec &spec, const Mat9 &wcs,
                    const Vec3 &wcs_origin);

// Host object type of a result curve (line 3, arc 5, conic 6, spline 9).
int curve_type(const ShapeRef &s);
// Description of a curve (Form::kernel when it is not a line, arc or ellipse).
Curve describe(const ShapeRef &s);
// The curve as one B-spline: poles, knots in full, weights (empty when all are 1).
Curve as_spline(const ShapeRef &s);
std::vector<Vec3> sample(const ShapeRef &s, double tol);
// Smallest distance from p to any of the shapes.
double distance_to(const std::vector<ShapeRef> &shapes, const Vec3 &p);
bool write_step(const std::string &path, const std::vector<ShapeRef> &shapes, std::string *error);

}  // namespace standin::geom
