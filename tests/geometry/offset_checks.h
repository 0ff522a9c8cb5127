// Checks of offset copies against their input, measured on the kernel: the distance of every
// sampled point, the side it lies on, closure, and crossings of the copy with itself.
#pragma once

#include <ElSLib.hxx>
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <IntRes2d_IntersectionSegment.hxx>
#include <GeomAPI.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "geometry_support.h"
#include "occt_internal.h"

namespace geomtest {

inline gp_Pnt pnt(const Vec3 &v) { return gp_Pnt(v[0], v[1], v[2]); }
inline Vec3 v3(const gp_Pnt &p) { return {p.X(), p.Y(), p.Z()}; }
inline gp_Vec gvec(const Vec3 &v) { return gp_Vec(v[0], v[1], v[2]); }

inline std::string show(const Vec3 &p) {
    std::ostringstream s;
    s << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    return s.str();
}

// The input chain in the order and direction in which it runs.
struct Input {
    std::vector<ShapeRef> curves;
    std::vector<bool> reversed;  // the run goes from the curve's end to its start
    bool closed = false;
};

// The nearest point of the input and the direction of the run there; at a corner, where two
// curves meet, the sum of their directions, so that the side is that of the corner's bisector.
struct Near {
    double dist = INFINITY;
    Vec3 at{};
    Vec3 tangent{};
    bool at_end = false;
};

// An input that runs as made, or the other way round.
inline Input as_run(std::vector<ShapeRef> curves, bool closed, bool backwards = false) {
    if (backwards) std::reverse(curves.begin(), curves.end());
    const std::size_t n = curves.size();
    return Input{std::move(curves), std::vector<bool>(n, backwards), closed};
}

inline Near nearest(const Input &in, const Vec3 &p) {
    Near best;
    const gp_Pnt q = pnt(p);
    for (std::size_t i = 0; i < in.curves.size(); ++i) {
        const standin::geom::Shape &s = *in.curves[i];
        auto consider = [&](double u, bool end) {
            gp_Pnt x;
            gp_Vec t;
            s.curve->D1(u, x, t);
            if (in.reversed[i]) t.Reverse();
            const Vec3 tv = v3(gp_Pnt(t.Normalized().XYZ()));
            const double d = x.Distance(q);
            if (end && best.at_end && dist(v3(x), best.at) < 1e-9) {
                best.tangent = best.tangent + tv;  // the same corner, seen from its other curve
                return;
            }
            if (d < best.dist - 1e-12) best = {d, v3(x), tv, end};
        };
        consider(s.first, true);
        consider(s.last, true);
        GeomAPI_ProjectPointOnCurve proj(q, s.curve, s.first, s.last);
        for (int j = 1; j <= proj.NbPoints(); ++j) consider(proj.Parameter(j), false);
    }
    return best;
}

// Distance to the nearest corner or end of the input.
inline double corner_distance(const Input &in, const Vec3 &p) {
    double best = INFINITY;
    for (const ShapeRef &c : in.curves)
        for (const Vec3 &e : ends(c)) best = std::min(best, dist(e, p));
    return best;
}

inline double chain_distance(const std::vector<ShapeRef> &in, const Vec3 &p) {
    return standin::geom::distance_to(in, p);
}

// What a copy must satisfy. Every point lies at |distance| from the input, on the side of
// the distance's sign, except near corners: there it may lie up to corner_reach × |distance|
// from the input's corner (extensions) and down to inner_reach × |distance| (chamfers).
struct Expect {
    double distance = 0;  // signed, in the plane, positive to the right of the run
    double height = 0;    // along the draft direction
    Vec3 draft{0, 0, 1};
    double corner_reach = 1, inner_reach = 1;
    double tol = 1e-6;
};

// Pairs of the copy's curves that cross other than where neighbours join.
inline std::vector<std::string> crossings(const std::vector<ShapeRef> &copy, const Vec3 &normal, const Vec3 &origin,
                                          bool closed, double tol) {
    const gp_Pln plane(pnt(origin), gp_Dir(gvec(normal)));
    std::vector<Handle(Geom2d_Curve)> flat;
    for (const ShapeRef &c : copy)
        flat.push_back(GeomAPI::To2d(new Geom_TrimmedCurve(c->curve, c->first, c->last), plane));
    std::vector<std::string> out;
    const std::size_t n = copy.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            Geom2dAPI_InterCurveCurve x(flat[i], flat[j], tol);
            // An open copy may come round to where it began (a chain that turns back on itself).
            const bool round = closed || dist(ends(copy.front())[0], ends(copy.back())[1]) < 1e-6;
            const bool next = j == i + 1, wrap = round && i == 0 && j == n - 1;
            const std::vector<Vec3> ei = ends(copy[i]), ej = ends(copy[j]);
            for (int k = 1; k <= x.NbPoints(); ++k) {
                const gp_Pnt2d p2 = x.Point(k);
                const gp_Pnt p = ElSLib::Value(p2.X(), p2.Y(), plane);
                // Neighbours touch where one ends and the next begins.
                if (next && dist(v3(p), ei[1]) < 10 * tol) continue;
                if (wrap && dist(v3(p), ej[1]) < 10 * tol) continue;
                out.push_back("curves " + std::to_string(i) + " and " + std::to_string(j) + " cross at " + show(v3(p)));
            }
            for (int k = 1; k <= x.NbSegments(); ++k) {
                // Neighbours that meet nearly straight on stay within the tolerance of each
                // other for a little way from where they join.
                const IntRes2d_IntersectionSegment &seg = x.Intersector().Segment(k);
                auto near_joint = [&](const IntRes2d_IntersectionPoint &q) {
                    const gp_Pnt p = ElSLib::Value(q.Value().X(), q.Value().Y(), plane);
                    return (next && dist(v3(p), ei[1]) < 1e-2) || (wrap && dist(v3(p), ej[1]) < 1e-2);
                };
                if (seg.HasFirstPoint() && seg.HasLastPoint() && near_joint(seg.FirstPoint()) &&
                    near_joint(seg.LastPoint()))
                    continue;
                out.push_back("curves " + std::to_string(i) + " and " + std::to_string(j) + " overlap");
            }
        }
    return out;
}

inline double length_of(const ShapeRef &c) {
    const std::vector<Vec3> p = standin::geom::sample(c, 1e-9);
    double sum = 0;
    for (std::size_t i = 1; i < p.size(); ++i) sum += dist(p[i - 1], p[i]);
    return sum;
}

// The copy cut where consecutive curves do not meet: its pieces.
inline std::vector<std::vector<ShapeRef>> pieces_of(const std::vector<ShapeRef> &copy, double tol) {
    std::vector<std::vector<ShapeRef>> out;
    for (const ShapeRef &c : copy) {
        if (out.empty() || dist(ends(out.back().back())[1], ends(c)[0]) > tol) out.emplace_back();
        out.back().push_back(c);
    }
    return out;
}

// Checks copy k (1, 2, ...) of a series; gtest failures name the copy and the point.
inline void check_copy(const Input &in, const std::vector<ShapeRef> &copy, int k, const Expect &e) {
    SCOPED_TRACE("copy " + std::to_string(k));
    ASSERT_FALSE(copy.empty());
    const double d = k * e.distance, ad = std::abs(d), h = k * e.height;
    const Vec3 origin = ends(in.curves[0])[0];
    int bad = 0;
    for (const ShapeRef &c : copy)
        for (const Vec3 &p : points_on(c, 1e-4)) {
            if (bad > 5) return;  // enough to see what is wrong
            const double up = dot(p - origin, e.draft);
            const Vec3 flat = p - up * e.draft;
            const Near n = nearest(in, flat);
            const bool far_ok = corner_distance(in, flat) <= e.corner_reach * ad + e.tol;
            const bool near_ok = n.at_end && n.dist >= e.inner_reach * ad - e.tol;
            const bool at_distance = std::abs(n.dist - ad) <= e.tol;
            const double side = dot(cross(n.tangent, e.draft), flat - n.at);
            const bool sided = ad <= e.tol || n.dist <= e.tol || side * d > 0;
            if (std::abs(up - h) > 1e-7 || !(at_distance || (n.dist > ad ? far_ok : near_ok)) || !sided) {
                ++bad;
                ADD_FAILURE() << "point " << show(p) << ": height " << up << " (want " << h << "), distance "
                              << n.dist << " (want " << ad << "), side " << side << " (want the sign of " << d << ")";
            }
        }
    for (std::size_t i = 0; i + 1 < copy.size(); ++i)
        EXPECT_LT(dist(ends(copy[i])[1], ends(copy[i + 1])[0]), 1e-6) << "gap after curve " << i;
    if (in.closed) { EXPECT_LT(dist(ends(copy.back())[1], ends(copy.front())[0]), 1e-6) << "the copy is not closed"; }
    for (const std::string &x : crossings(copy, e.draft, origin + h * e.draft, in.closed, 1e-7)) ADD_FAILURE() << x;
}

}  // namespace geomtest
