// What the files of the offset share: the offset of one curve, crossings, the corners' joins
// and the trim of a copy that comes near the chain (occt_offset.cpp puts them together).
#pragma once

#include <gp_Ax1.hxx>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "occt_internal.h"

namespace standin::geom::occt {

// A refused offset: nothing is made.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The number as a short text, for refusals.
std::string num(double v);

constexpr std::size_t none = static_cast<std::size_t>(-1);

Piece line_piece(const gp_Pnt &a, const gp_Pnt &b);
inline bool is_line(const Piece &p) { return as_line(p.curve) != nullptr; }
// Too short to be a curve of the copy.
bool too_short(const Piece &p);
// The derivative with its part along the offset axis removed.
inline gp_Vec across(const gp_Vec &v, const gp_Dir &axis) { return v - gp_Vec(axis) * v.Dot(gp_Vec(axis)); }

// --- the offset of one curve (occt_curve_offset.cpp)

// The unit direction in which the offset of a line goes for d > 0; zero where it runs along
// the axis.
gp_Vec line_side(const Geom_Line &line, const gp_Dir &axis);
// The offset of a line given its position and side, by d.
Piece line_offset(const Piece &p, const gp_Ax1 &pos, const gp_Vec &side, double d, std::size_t index);
// The offset of one curve, in the chain's direction; d > 0 goes to the right of the run seen
// along the axis. An arc offset onto or past its centre vanishes: there is no curve.
std::optional<Piece> offset_piece(const Piece &p, const gp_Dir &axis, double d, double tol, std::size_t index);
// The chain's runs, and with tangents the ends across this axis, kept with the chain.
const CurveEnds &curve_ends(const Chain &ch, const gp_Dir &axis, bool tangents);

// --- crossings (occt_crossings.cpp)

// Where two lines cross within their ranges (and tol beyond), as parameters on each.
bool line_crossing(const gp_Ax1 &g1, const gp_Ax1 &g2, double a1, double b1, double a2, double b2, double tol,
                   double *u1, double *u2);
// Where two pieces cross within their ranges, as parameters on each.
std::vector<std::pair<double, double>> crossings(const Piece &p, double a1, double b1, const Piece &q, double a2,
                                                 double b2, double tol);

// --- corners (occt_corners.cpp)

// A piece of the copy and the input curves it is made from: the offset of curve a, the join
// of the corner between a and b, or a gap across a corner whose offsets miss each other,
// which is never kept.
struct Part {
    Piece piece;
    std::size_t a = none, b = none;
    bool gap = false;
    bool about_ends = false;  // an extension or chamfer about the ends beside curves that vanished
};

// The ground an outer corner's join closes off: between the input's corner and the join.
// A round join closes off the disc about the corner; the others the polygon from the corner
// along the join.
struct Region {
    std::size_t a = none, b = none;  // the corner's curves
    gp_Pnt corner;
    bool disc = false;
    std::array<gp_Pnt, 5> polygon;  // corner, end of a's offset, ..., start of b's offset
    std::size_t corners = 0;        // of the polygon
};

struct Corners {
    std::vector<Piece> &off;
    const std::vector<Piece> &in;
    const CurveEnds &ends;                // of in, across the axis
    const std::vector<Piece> &raw;        // the offsets before any corner changed them
    const std::vector<gp_Ax1> &line_pos;  // of the offsets that are lines: kept, so the curves need no asking
    std::vector<Part> &joins;  // of the corners in chain order: those of the corner after off[k] have a == k
    const gp_Dir axis;
    const double d, tol, extend;
    const int trim;
    bool gaps = false;            // some inner corner's offsets missed each other
    std::vector<Region> regions;  // of the outer corners that got a join, when noted
    bool note_regions = false;

    // The offset of a line is a line: known from the chain, without asking the curve.
    gp_Pnt value(std::size_t k, double u) const;
    bool is_line_along(std::size_t k, const gp_Vec &t) const;
    void add(std::size_t k, std::size_t j, Piece p, bool about_ends = false) {
        joins.push_back({std::move(p), k, j, false, about_ends});
    }
    // Joins the end of off[k] to the start of off[j] as the trim option says.
    void join(std::size_t k, std::size_t j);
    // Tangent extensions of both ends up to where they cross, each at most extend * |d|
    // long. A corner that needs more gets both ends extended by that much and a line
    // between them, so that the offset stays one chain.
    struct Extension {
        gp_Pnt x1, x2;  // the ends of the extensions from p1 and p2 (one point where they meet)
        double s, t;    // their lengths
        bool meet;
    };
    Extension extension(const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1, const gp_Vec &t2, double turn) const;
    void extend_to_meet(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1,
                        const gp_Vec &t2, double turn);
    void note_extension(std::size_t k, std::size_t j, const gp_Pnt &corner, const gp_Pnt &p1, const gp_Pnt &p2,
                        const Extension &e);
    // Inside a corner the two offsets cross: both end where they cross nearest the corner.
    // The whole of both offsets is searched, so that a curve whose offset the cuts turn round
    // shows as one that ends before it begins. Offsets that miss each other leave a gap.
    void cut(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2);
    // Where the offsets of k and j cross nearest the corner after k, as parameters on each.
    bool nearest_crossing(std::size_t k, std::size_t j, double *u1, double *u2) const;
    // The join where curves between k and j vanished: the offsets cut where they cross clear
    // of both ends, else the joins of the trim option about the end of k and about the start
    // of j, meeting where the circles of the distance about those ends cross. False where
    // that cannot be made.
    bool join_beside_vanished(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, bool outside);
    // Where those joins meet (the offsets cut there already when they cross clear of the ends).
    struct Meeting {
        gp_Pnt x;
        bool cut;  // the offsets were cut where they cross
    };
    std::optional<Meeting> beside_vanished_meeting(std::size_t k, std::size_t j, const gp_Pnt &a, const gp_Pnt &b,
                                                   bool outside);
    // The join about the chain point c from one end to the other, turning by sweep; at_k:
    // the one that begins at the end of off[k] (else the one ending at the start of off[j]).
    void join_about(std::size_t k, std::size_t j, const gp_Pnt &c, const gp_Pnt &from, const gp_Pnt &to,
                    const gp_Vec &t1, const gp_Vec &t2, double sweep, const gp_Dir &sense, bool at_k);
};

// --- the trim (occt_clip.cpp)

// Whether x lies in the ground: on the join counts as outside, on the sides from the corner
// as inside.
bool inside(const Region &r, const gp_Pnt &x, const gp_Dir &axis, double radius, double slack);
// The copy with what comes nearer to the input than the distance taken out (see the file).
// shortcut: a copy of lines and arcs shown to keep its distance is kept whole, unsplit.
std::vector<Part> clip(std::vector<Part> parts, const std::vector<Region> &regions, const Chain &ch,
                       const gp_Dir &axis, double d, bool closed, bool shortcut);
// A loop's copy made from the offsets of its curves alone (in chain order, uncut) and arcs of
// the distance about its corners, trimmed as above.
std::vector<Part> restitched(const std::vector<Part> &offsets, const Chain &ch, const gp_Dir &axis, double d);

}  // namespace standin::geom::occt
