// Kernel side of the geometry layer, shared by its source files only.
#pragma once

#include <Geom_Curve.hxx>
#include <Standard_Failure.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <memory>
#include <string>
#include <vector>

#include "geom.h"

namespace standin::geom {

// A bounded piece [first, last] of an unbounded or periodic curve. The curve is never a
// Geom_TrimmedCurve, so that its kind (line, circle, ellipse, B-spline) is the curve itself.
struct Shape {
    Handle(Geom_Curve) curve;
    double first = 0, last = 0;
};

namespace occt {

// Status of a failure that is neither a broken nor a non-planar chain.
constexpr int status_failed = 1;

inline gp_Pnt pnt(const Vec3 &v) { return gp_Pnt(v[0], v[1], v[2]); }
inline gp_Vec vec(const Vec3 &v) { return gp_Vec(v[0], v[1], v[2]); }
inline Vec3 v3(const gp_XYZ &p) { return {p.X(), p.Y(), p.Z()}; }

std::string failure_text(const Standard_Failure &e);

ShapeRef make_shape(const Handle(Geom_Curve) &curve, double first, double last);
double length(const Shape &s);
// Parameter of the point halfway along the piece.
double mid_parameter(const Shape &s);
// Points along the piece with chord error at most tol (tol is raised to a floor first).
std::vector<gp_Pnt> points(const Handle(Geom_Curve) &curve, double first, double last, double tol);
// Smallest chord tolerance the layer works with; below it sampling would explode.
constexpr double min_chord = 1e-7;

// A piece of a curve in a given direction, parameters first < last.
struct Piece {
    Handle(Geom_Curve) curve;
    double first = 0, last = 0;
    bool exact = true;  // false: a kernel offset curve, approximated at the end
};

// One curve of a chain, in the direction in which the chain runs through it.
struct Link {
    ShapeRef shape;
    bool reversed = false;  // the chain runs from the curve's last parameter to its first
    std::size_t pick = 0;   // index in the chain as picked
    Piece run;              // the curve in the chain's direction
};

// A picked chain put in order: end to end, planar, with the plane's normal oriented by the WCS.
struct Chain {
    int status = 0;
    std::string error;
    std::vector<Link> links;  // chain order
    bool closed = false;
    double tol = 0;           // modelling tolerance of this chain
    gp_Dir normal;            // draft direction
};
Chain order_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs);
// The ordered chain, kept for the next request with the same picks (the same curves in the
// same order) and the same WCS: the copies of a series and the direction query share it.
std::shared_ptr<const Chain> ordered_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs);

}  // namespace occt
}  // namespace standin::geom
