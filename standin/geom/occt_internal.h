// Kernel side of the geometry layer, shared by its source files only.
#pragma once

#include <Bnd_Box.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Line.hxx>
#include <Standard_Failure.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <array>
#include <memory>
#include <string>
#include <typeinfo>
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

// The layer's lines and circles are made as exactly these classes (and copied as such), so
// their type alone tells them: no walk through the hierarchy, no call into the kernel.
inline const Geom_Line *as_line(const Geom_Curve &c) {
    return typeid(c) == typeid(Geom_Line) ? static_cast<const Geom_Line *>(&c) : nullptr;
}
inline const Geom_Circle *as_circle(const Geom_Curve &c) {
    return typeid(c) == typeid(Geom_Circle) ? static_cast<const Geom_Circle *>(&c) : nullptr;
}
inline const Geom_Line *as_line(const Handle(Geom_Curve) &c) { return as_line(*c); }
inline const Geom_Circle *as_circle(const Handle(Geom_Curve) &c) { return as_circle(*c); }

// Status of a failure that is neither a broken nor a non-planar chain.
constexpr int status_failed = 1;

inline gp_Pnt pnt(const Vec3 &v) { return gp_Pnt(v[0], v[1], v[2]); }
inline gp_Vec vec(const Vec3 &v) { return gp_Vec(v[0], v[1], v[2]); }
inline Vec3 v3(const gp_XYZ &p) { return {p.X(), p.Y(), p.Z()}; }

std::string failure_text(const Standard_Failure &e);

ShapeRef make_shape(const Handle(Geom_Curve) &curve, double first, double last);
// The same, taking over the caller's hold on the curve: no count goes up and down again.
inline ShapeRef make_shape(Handle(Geom_Curve) &&curve, double first, double last) {
    auto s = std::make_shared<Shape>();
    s->curve = std::move(curve);
    s->first = first;
    s->last = last;
    return s;
}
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

namespace flat {
class Grid;
}

// Boxes of pieces, for finding the ones whose boxes overlap a given box: a grid of cells over
// the two axes along which the boxes spread most (occt_index.cpp).
class BoxIndex {
public:
    void build(std::vector<Bnd_Box> boxes);
    const Bnd_Box &box(std::size_t i) const { return boxes_[i]; }
    std::size_t size() const { return boxes_.size(); }
    std::vector<std::size_t> overlapping(const Bnd_Box &q) const;
    // The same into out (cleared first), for callers that ask many times.
    void overlapping(const Bnd_Box &q, std::vector<std::size_t> &out) const;

private:
    std::vector<Bnd_Box> boxes_;
    std::vector<std::array<double, 6>> bounds_;  // low x, y, z, high x, y, z, gaps included
    int axes_[2] = {0, 1};
    std::shared_ptr<const flat::Grid> grid_;
};

// Which curves of a chain lie near which, found on boxes and kept with the chain: built when
// an offset first needs it.
struct Proximity {
    BoxIndex boxes;  // of each curve, chain order
    double radius = -1;                      // the pairs below are all within it
    struct Pair {
        std::size_t a, b;
        double distance;
    };
    std::vector<Pair> pairs;  // curves that are not neighbours, a < b
    // The same pairs by curve, both ways round: those of curve c, with a == c, are
    // by_curve[first[c]] up to by_curve[first[c + 1]].
    std::vector<std::size_t> first;
    std::vector<Pair> by_curve;
};

struct FlatChain;  // the chain's lines and arcs in plane coordinates (occt_flat.h)

// What every copy of a series asks of each curve at its ends, seen across one offset axis:
// the same for every copy, so found once (occt_curve_offset.cpp).
struct CurveEnds {
    gp_Dir axis;
    bool ready = false;
    std::vector<Piece> runs;               // of the links, chain order
    std::vector<gp_Vec> first_tangent, last_tangent;  // unit, across the axis; zero where it runs along it
    std::vector<gp_Pnt> last_point;
    std::vector<unsigned char> line;   // the curve is a line, and so is every offset of it
    std::vector<gp_Vec> line_side;     // of a line: the unit direction its offset goes by d; zero along the axis
    std::vector<gp_Ax1> line_pos;      // of a line: its position, read here once rather than from each curve per copy
};

// A picked chain put in order: end to end, planar, with the plane's normal oriented by the WCS.
struct Chain {
    int status = 0;
    std::string error;
    std::vector<Link> links;  // chain order
    bool closed = false;
    double tol = 0;           // modelling tolerance of this chain
    gp_Dir normal;            // draft direction
    mutable Proximity near;   // filled on demand
    mutable std::shared_ptr<const FlatChain> flat;  // filled on demand
    mutable CurveEnds ends;                          // filled on demand
    mutable signed char turns_back = -1;             // see neighbours_turn_back; -1 not yet known
};
// Whether two neighbouring curves of the chain, with the corner between them, turn by more
// than half a turn in the chain's plane: only then can the copy of one come back near the
// other (a lollipop, a cusp, neighbouring arcs that cross). Found once for the chain.
bool neighbours_turn_back(const Chain &ch);
// Whether two curves of the chain that are not neighbours come within r of each other.
bool near_pairs_within(const Chain &ch, double r);
// The boxes of the chain's curves, built on first use.
const BoxIndex &curve_boxes(const Chain &ch);
// The curves of the chain whose boxes come within r of p.
std::vector<std::size_t> curves_near(const Chain &ch, const gp_Pnt &p, double r);
// Smallest distance from p to the piece: to its inside where p lies square to it, and to
// those of its ends that are asked for.
double distance_to_piece(const Piece &piece, const gp_Pnt &p, bool first_end = true, bool last_end = true);
Chain order_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs);
// Smallest distance between two lines or arcs of the plane with this normal, measured in the
// plane; -1 for curves of other kinds, arcs askew to the plane and arcs about nearly the same
// centre.
double plane_distance(const Piece &a, const Piece &b, const gp_Dir &normal);
// Whether plane_distance(a, b, normal) >= least, found by cheaper bounds where they suffice;
// false wherever plane_distance gives -1.
bool plane_apart(const Piece &a, const Piece &b, const gp_Dir &normal, double least);
// Where a line and a circle, or two circles, of parallel planes come within tol of each other
// inside the ranges [a1, b1] on p and [a2, b2] on q, as parameters on each: the same pairs as
// the kernel's extrema give with distances up to tol (where they cross, and where they pass
// within tol without crossing). False for other pairs and for circles about nearly the same
// centre, which are left to the extrema.
bool conic_crossings(const Piece &p, double a1, double b1, const Piece &q, double a2, double b2, double tol,
                     std::vector<std::pair<double, double>> *out);
// The ordered chain, kept for the next request with the same picks (the same curves in the
// same order) and the same WCS: the copies of a series and the direction query share it.
std::shared_ptr<const Chain> ordered_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs);

}  // namespace occt
}  // namespace standin::geom
