// Lines and arcs seen in the chain's plane, and a grid of boxes: what the trimming of a copy
// needs to show, exactly and cheaply, that the copy keeps its distance from the chain.
#pragma once

#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "occt_internal.h"

namespace standin::geom::occt {

namespace flat {

struct P2 {
    double x = 0, y = 0;
};
inline P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
inline P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
inline P2 operator*(double s, P2 a) { return {s * a.x, s * a.y}; }
inline double dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(P2 a, P2 b) { return a.x * b.y - a.y * b.x; }
inline double norm(P2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

struct Box2 {
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    void add(P2 p) {
        lo[0] = std::min(lo[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[0] = std::max(hi[0], p.x);
        hi[1] = std::max(hi[1], p.y);
    }
    Box2 enlarged(double e) const { return {{lo[0] - e, lo[1] - e}, {hi[0] + e, hi[1] + e}}; }
    bool overlaps(const Box2 &b) const {
        return !(b.lo[0] > hi[0] || b.hi[0] < lo[0] || b.lo[1] > hi[1] || b.hi[1] < lo[1]);
    }
};

// A line segment, an arc counter-clockwise from the direction `s` to the direction `e` (seen
// from its centre) by `sweep`, or a curve of another kind, which nothing here can measure.
struct Flat {
    enum Kind : unsigned char { other, segment, arc } kind = other;
    P2 a, b;  // ends
    P2 c;     // arc centre
    P2 s, e;
    double r = 0, sweep = 0;
    Box2 box;

    // Whether the direction v from the centre points into the arc.
    bool towards(P2 v) const {
        if (sweep >= 2 * M_PI) return true;
        const bool after_start = cross(s, v) >= 0, before_end = cross(v, e) >= 0;
        return sweep <= M_PI ? after_start && before_end : after_start || before_end;
    }
    bool in_range(P2 p) const { return towards(p - c); }
};

// Coordinates in the plane through o spanned by x and y.
struct Plane {
    gp_XYZ o, x, y;
    gp_Dir normal;
    P2 at(const gp_Pnt &p) const {
        const gp_XYZ v = p.XYZ() - o;
        return {v.Dot(x), v.Dot(y)};
    }
};

Plane plane_of(const gp_Pnt &o, const gp_Dir &normal);
// The piece in the plane, its box enlarged by grow; Flat::other for what is neither a line nor
// an arc about the plane's normal.
Flat flat_of(const Piece &p, const Plane &pl, double grow);
// Smallest distance between two pieces; -1 where they cannot be measured here.
double distance(const Flat &p, const Flat &q);
// Whether distance(p, q) >= least, shown by a bound where one suffices (boxes or circles
// apart by that much); false where distance could not measure them.
bool at_least(const Flat &p, const Flat &q, double least);
// Largest value of w . x over the piece.
double highest(const Flat &f, P2 w);

// Boxes on a uniform grid of cells about as wide as a typical box; boxes that would cover
// many cells are kept aside and tried on every query.
class Grid {
public:
    void build(std::vector<Box2> boxes);
    // The boxes that overlap q, into out (cleared first).
    void query(const Box2 &q, std::vector<std::uint32_t> &out) const;

private:
    std::size_t cell(double v, double v0, std::size_t n) const {
        const double t = std::floor((v - v0) / h_);
        if (!(t > 0)) return 0;
        return t >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(t);
    }
    std::array<std::size_t, 4> range(const Box2 &b) const {
        return {cell(b.lo[0], x0_, nx_), cell(b.hi[0], x0_, nx_), cell(b.lo[1], y0_, ny_), cell(b.hi[1], y0_, ny_)};
    }
    // Sets the cell width and the grid's extent for these boxes; false when none has extent.
    bool lay_out();
    // The boxes that cover few cells into their cells; the others into big_.
    void fill();

    std::vector<Box2> boxes_;
    double x0_ = 0, y0_ = 0, h_ = 1;
    std::size_t nx_ = 0, ny_ = 0;
    std::vector<std::uint32_t> start_, items_, big_;
    mutable std::vector<std::uint32_t> stamp_;
    mutable std::uint32_t epoch_ = 0;
};

}  // namespace flat

// The chain's curves in its plane, with a grid of their boxes.
struct FlatChain {
    flat::Plane plane;
    std::vector<flat::Flat> curves;
    flat::Grid grid;
    bool measured = true;  // every curve is a line or an arc in the plane
};
// The chain's flat curves, built on first use and kept with the chain.
const FlatChain &flat_chain(const Chain &ch);

}  // namespace standin::geom::occt
