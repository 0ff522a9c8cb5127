// Distances between lines and arcs of one plane, measured exactly.
#include "occt_flat.h"

#include <ElCLib.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <gp_Ax2.hxx>

namespace standin::geom::occt {

namespace flat {

Plane plane_of(const gp_Pnt &o, const gp_Dir &normal) {
    const gp_Ax2 ax(o, normal);
    return {o.XYZ(), ax.XDirection().XYZ(), ax.YDirection().XYZ(), normal};
}

Flat flat_of(const Piece &p, const Plane &pl, double grow) {
    Flat f;
    const Handle(Standard_Type) &kind = p.curve->DynamicType();
    if (kind == STANDARD_TYPE(Geom_Line)) {
        const gp_Ax1 &pos = static_cast<const Geom_Line &>(*p.curve).Position();
        f.kind = Flat::segment;
        f.a = pl.at(ElCLib::LineValue(p.first, pos));
        f.b = pl.at(ElCLib::LineValue(p.last, pos));
        f.box.add(f.a);
        f.box.add(f.b);
    } else if (kind == STANDARD_TYPE(Geom_Circle)) {
        const Geom_Circle &circle = static_cast<const Geom_Circle &>(*p.curve);
        const double along = circle.Axis().Direction().Dot(pl.normal);
        if (std::abs(along) <= 1 - 1e-9 || !(p.last > p.first)) return f;
        f.kind = Flat::arc;
        f.c = pl.at(circle.Location());
        f.r = circle.Radius();
        f.a = pl.at(ElCLib::CircleValue(p.first, circle.Position(), f.r));
        f.b = pl.at(ElCLib::CircleValue(p.last, circle.Position(), f.r));
        f.sweep = std::min(p.last - p.first, 2 * M_PI);
        f.s = (along > 0 ? f.a : f.b) - f.c;
        f.e = (along > 0 ? f.b : f.a) - f.c;
        f.box.add(f.a);
        f.box.add(f.b);
        for (const P2 q : {P2{1, 0}, P2{0, 1}, P2{-1, 0}, P2{0, -1}})
            if (f.towards(q)) f.box.add(f.c + f.r * q);
        // The arc's own ends are measured from its evaluated points, its extent from the
        // centre: allow for their rounding.
        grow += 1e-12 * (f.r + std::abs(f.c.x) + std::abs(f.c.y));
    } else {
        return f;
    }
    f.box = f.box.enlarged(grow);
    return f;
}

namespace {

double point_segment(P2 p, P2 a, P2 b) {
    const P2 e = b - a;
    const double len2 = dot(e, e);
    const double t = len2 > 0 ? std::clamp(dot(p - a, e) / len2, 0.0, 1.0) : 0.0;
    return norm(p - (a + t * e));
}

double point_arc(P2 p, const Flat &f) {
    const P2 v = p - f.c;
    const double l = norm(v);
    if (!(l > 0)) return f.r;
    if (f.towards(v)) return std::abs(l - f.r);
    return std::min(norm(p - f.a), norm(p - f.b));
}

double segment_segment(const Flat &s, const Flat &t) {
    const double o1 = cross(s.b - s.a, t.a - s.a), o2 = cross(s.b - s.a, t.b - s.a);
    const double o3 = cross(t.b - t.a, s.a - t.a), o4 = cross(t.b - t.a, s.b - t.a);
    if (((o1 < 0 && o2 > 0) || (o1 > 0 && o2 < 0)) && ((o3 < 0 && o4 > 0) || (o3 > 0 && o4 < 0))) return 0;
    return std::min({point_segment(t.a, s.a, s.b), point_segment(t.b, s.a, s.b), point_segment(s.a, t.a, t.b),
                     point_segment(s.b, t.a, t.b)});
}

// Where the distance between a segment and an arc is smallest: at an end of either, where they
// cross, or at the foot of the arc's centre on the segment.
double segment_arc(const Flat &s, const Flat &a) {
    double best = std::min({point_arc(s.a, a), point_arc(s.b, a), point_segment(a.a, s.a, s.b),
                            point_segment(a.b, s.a, s.b)});
    const P2 e = s.b - s.a;
    const double len = norm(e);
    if (!(len > 0)) return best;
    const P2 u = (1 / len) * e;
    const double t0 = dot(a.c - s.a, u);
    const P2 foot = s.a + t0 * u;
    const double h = norm(a.c - foot);
    if (t0 > 0 && t0 < len) best = std::min(best, point_arc(foot, a));
    if (h <= a.r) {
        const double w = std::sqrt(a.r * a.r - h * h);
        for (double t : {t0 - w, t0 + w})
            if (t >= 0 && t <= len && a.in_range(s.a + t * u)) return 0;
    }
    return best;
}

// Two arcs: at an end of either, where they cross, or on the line through their centres.
// Arcs about nearly the same centre are not measured (-1).
double arc_arc(const Flat &p, const Flat &q) {
    const P2 dc = q.c - p.c;
    const double dist = norm(dc);
    if (!(dist > 1e-9 * (1 + p.r + q.r))) return -1;
    double best = std::min({point_arc(p.a, q), point_arc(p.b, q), point_arc(q.a, p), point_arc(q.b, p)});
    const P2 u = (1 / dist) * dc;
    for (double s : {1.0, -1.0}) {
        const P2 x = p.c + (s * p.r) * u;
        if (p.in_range(x)) best = std::min(best, point_arc(x, q));
    }
    if (dist <= p.r + q.r && dist >= std::abs(p.r - q.r)) {
        const double along = (p.r * p.r - q.r * q.r + dist * dist) / (2 * dist);
        const double h = std::sqrt(std::max(0.0, p.r * p.r - along * along));
        for (double s : {1.0, -1.0}) {
            const P2 x = p.c + along * u + (s * h) * P2{-u.y, u.x};
            if (p.in_range(x) && q.in_range(x)) return 0;
        }
    }
    return best;
}

}  // namespace

// Smallest distance between two pieces; -1 where they cannot be measured here.
double distance(const Flat &p, const Flat &q) {
    if (p.kind == Flat::other || q.kind == Flat::other) return -1;
    if (p.kind == Flat::segment && q.kind == Flat::segment) return segment_segment(p, q);
    if (p.kind == Flat::segment) return segment_arc(p, q);
    if (q.kind == Flat::segment) return segment_arc(q, p);
    return arc_arc(p, q);
}

namespace {

// How far apart the boxes lie along the axis that parts them most; zero or less where they
// overlap. No point of one lies nearer than that to the other.
double box_gap(const Box2 &p, const Box2 &q) {
    return std::max({q.lo[0] - p.hi[0], p.lo[0] - q.hi[0], q.lo[1] - p.hi[1], p.lo[1] - q.hi[1]});
}

// No point of the segment lies nearer than this to the arc's whole circle.
double segment_circle_gap(const Flat &s, const Flat &a) {
    const double inner = point_segment(a.c, s.a, s.b);
    if (inner > a.r) return inner - a.r;
    return a.r - std::max(norm(s.a - a.c), norm(s.b - a.c));
}

}  // namespace

bool at_least(const Flat &p, const Flat &q, double least) {
    if (p.kind == Flat::other || q.kind == Flat::other) return false;
    if (p.kind == Flat::arc && q.kind == Flat::arc) {
        const double dist = norm(q.c - p.c);
        // Arcs about nearly the same centre are not measured (see arc_arc).
        if (!(dist > 1e-9 * (1 + p.r + q.r))) return false;
        if (box_gap(p.box, q.box) >= least) return true;
        if (std::max(dist - p.r - q.r, std::abs(p.r - q.r) - dist) >= least) return true;
    } else {
        if (box_gap(p.box, q.box) >= least) return true;
        if (p.kind == Flat::segment && q.kind == Flat::arc && segment_circle_gap(p, q) >= least) return true;
        if (q.kind == Flat::segment && p.kind == Flat::arc && segment_circle_gap(q, p) >= least) return true;
    }
    return distance(p, q) >= least;
}

// Largest value of w . x over the piece.
double highest(const Flat &f, P2 w) {
    double top = std::max(dot(w, f.a), dot(w, f.b));
    if (f.kind == Flat::arc && f.towards(w)) top = std::max(top, dot(w, f.c) + f.r * norm(w));
    return top;
}

}  // namespace flat

double plane_distance(const Piece &a, const Piece &b, const gp_Dir &normal) {
    const flat::Plane pl = flat::plane_of(a.curve->Value(a.first), normal);
    return flat::distance(flat::flat_of(a, pl, 0), flat::flat_of(b, pl, 0));
}

bool plane_apart(const Piece &a, const Piece &b, const gp_Dir &normal, double least) {
    const flat::Plane pl = flat::plane_of(a.curve->Value(a.first), normal);
    return flat::at_least(flat::flat_of(a, pl, 0), flat::flat_of(b, pl, 0), least);
}

const FlatChain &flat_chain(const Chain &ch) {
    if (!ch.flat) {
        auto fc = std::make_shared<FlatChain>();
        fc->plane = flat::plane_of(ch.links.front().run.curve->Value(ch.links.front().run.first), ch.normal);
        std::vector<flat::Box2> boxes;
        for (const Link &l : ch.links) {
            fc->curves.push_back(flat::flat_of(l.run, fc->plane, ch.tol));
            fc->measured = fc->measured && fc->curves.back().kind != flat::Flat::other;
            boxes.push_back(fc->curves.back().box);
        }
        fc->grid.build(std::move(boxes));
        ch.flat = std::move(fc);
    }
    return *ch.flat;
}

}  // namespace standin::geom::occt
