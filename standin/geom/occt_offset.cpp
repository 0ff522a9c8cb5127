// Offsets of a chain: each curve on its own (exact for lines and arcs, the kernel's offset
// curve otherwise), then the corners joined as the trim option says. The kernel's wire offset
// is not used: it cannot offset an open wire of one edge and crashes on collapsing circles,
// and joining the pieces here keeps every corner under control.
#include <BndLib_Add3dCurve.hxx>
#include <ElCLib.hxx>
#include <Extrema_ExtCC.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <gp_Ax2.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <math_BrentMinimum.hxx>
#include <math_Function.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "occt_internal.h"

namespace standin::geom {

namespace {

using occt::Link;

// A refused offset: nothing is made.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

using occt::Piece;

Piece line_piece(const gp_Pnt &a, const gp_Pnt &b) {
    return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b), true};
}

// Derivatives with their parts along the offset axis removed.
gp_Vec across(const gp_Vec &v, const gp_Dir &axis) { return v - gp_Vec(axis) * v.Dot(gp_Vec(axis)); }

gp_Vec tangent(const Piece &p, double u, const gp_Dir &axis) {
    gp_Pnt pt;
    gp_Vec d1;
    p.curve->D1(u, pt, d1);
    const gp_Vec t = across(d1, axis);
    if (t.Magnitude() < 1e-12) throw Refused("a curve runs along the offset axis at a corner");
    return t.Normalized();
}

// Curvature seen along the axis, towards the side the offset goes to: where it reaches
// 1 / distance the offset folds over (a cusp, the arc collapsing to its centre).
class InnerCurvature : public math_Function {
public:
    InnerCurvature(const Handle(Geom_Curve) &c, const gp_Dir &axis, double side) : c_(c), axis_(axis), side_(side) {}
    // The speed across the axis, relative to the speed, below which the curve counts as
    // running along the axis or stopping (a cusp of the curve itself).
    static constexpr double min_speed = 1e-9;

    double at(double u) const {
        gp_Pnt p;
        gp_Vec d1, d2;
        c_->D2(u, p, d1, d2);
        const double speed = across(d1, axis_).Magnitude();
        if (!(speed > min_speed * std::max(1.0, d1.Magnitude()))) return INFINITY;
        const double k = d1.Crossed(d2).Dot(gp_Vec(axis_)) / (speed * speed * speed);
        return -side_ * k;
    }
    Standard_Boolean Value(const Standard_Real u, Standard_Real &f) override {
        const double v = at(u);
        f = std::isfinite(v) ? -v : -1e300;
        return Standard_True;
    }

private:
    Handle(Geom_Curve) c_;
    gp_Dir axis_;
    double side_;
};

double max_inner_curvature(const Piece &p, const gp_Dir &axis, double side) {
    InnerCurvature f(p.curve, axis, side);
    // Samples on every knot span of a spline (curvature may jump at knots), else evenly.
    std::vector<double> us;
    constexpr int per_span = 24;
    if (Handle(Geom_BSplineCurve) bs = Handle(Geom_BSplineCurve)::DownCast(p.curve)) {
        std::vector<double> breaks{p.first};
        for (int i = 1; i <= bs->NbKnots(); ++i)
            if (bs->Knot(i) > p.first && bs->Knot(i) < p.last) breaks.push_back(bs->Knot(i));
        breaks.push_back(p.last);
        for (std::size_t s = 0; s + 1 < breaks.size(); ++s)
            for (int k = 0; k < per_span; ++k) us.push_back(breaks[s] + (breaks[s + 1] - breaks[s]) * k / per_span);
        us.push_back(p.last);
    } else {
        constexpr int n = 256;
        for (int k = 0; k <= n; ++k) us.push_back(p.first + (p.last - p.first) * k / n);
    }
    std::size_t best = 0;
    std::vector<double> vals(us.size());
    for (std::size_t i = 0; i < us.size(); ++i) {
        vals[i] = f.at(us[i]);
        if (!std::isfinite(vals[i])) return INFINITY;
        if (vals[i] > vals[best]) best = i;
    }
    double top = vals[best];
    if (best > 0 && best + 1 < us.size()) {
        math_BrentMinimum brent(1e-10 * std::max(1.0, std::abs(us[best])));
        brent.Perform(f, us[best - 1], us[best], us[best + 1]);
        if (brent.IsDone()) top = std::max(top, -brent.Minimum());
    }
    return top;
}

constexpr std::size_t none = static_cast<std::size_t>(-1);

// The offset of one curve, in the chain's direction; d > 0 goes to the right of the run seen
// along the axis. An arc offset onto or past its centre vanishes: there is no curve.
std::optional<Piece> offset_piece(const Piece &p, const gp_Dir &axis, double d, double tol, std::size_t index) {
    const std::string which = "curve " + std::to_string(index + 1) + " of the chain";
    if (d == 0) return p;
    if (Handle(Geom_Line) line = Handle(Geom_Line)::DownCast(p.curve)) {
        const gp_Vec n = gp_Vec(line->Position().Direction()).Crossed(gp_Vec(axis));
        if (n.Magnitude() < 1e-9) throw Refused(which + " runs along the offset axis");
        return Piece{new Geom_Line(line->Lin().Translated(n.Normalized() * d)), p.first, p.last, true};
    }
    Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(p.curve);
    if (circle && std::abs(circle->Axis().Direction().Dot(axis)) > 1 - 1e-9) {
        const double r =
            circle->Radius() + (circle->Axis().Direction().Dot(axis) > 0 ? d : -d);
        if (r <= tol) return std::nullopt;
        return Piece{new Geom_Circle(circle->Position(), r), p.first, p.last, true};
    }
    if (p.curve->Continuity() < GeomAbs_C1)
        throw Refused(which + " has corners of its own and cannot be offset");
    const double k = max_inner_curvature(p, axis, d > 0 ? 1.0 : -1.0);
    if (!std::isfinite(k)) throw Refused(which + " runs along the offset axis or stops somewhere");
    if (k * (std::abs(d) + tol) >= 1)
        throw Refused("the offset collapses " + which + ": its smallest radius of curvature on the inner side is " +
                      num(1 / k) + ", the distance " + num(std::abs(d)));
    return Piece{new Geom_OffsetCurve(p.curve, d, axis), p.first, p.last, false};
}

// A piece of the copy and the input curves it is made from: the offset of curve a, the join
// of the corner between a and b, or a gap across a corner whose offsets miss each other,
// which is never kept.
struct Part {
    Piece piece;
    std::size_t a = none, b = none;
    bool gap = false;
};

double line_parameter(const Piece &p, const gp_Pnt &x) {
    return ElCLib::Parameter(Handle(Geom_Line)::DownCast(p.curve)->Lin(), x);
}

// Where two lines cross within their ranges (and tol beyond), as parameters on each.
bool line_crossing(const Piece &p, const Piece &q, double a1, double b1, double a2, double b2, double tol,
                   double *u1, double *u2) {
    Handle(Geom_Line) l1 = Handle(Geom_Line)::DownCast(p.curve), l2 = Handle(Geom_Line)::DownCast(q.curve);
    const gp_Lin &g1 = l1->Lin(), &g2 = l2->Lin();
    const gp_Vec v1(g1.Direction()), v2(g2.Direction()), w(g2.Location(), g1.Location());
    const double b = v1.Dot(v2), den = 1 - b * b;
    if (!(den > 1e-12)) return false;
    const double d1 = v1.Dot(w), d2 = v2.Dot(w);
    *u1 = (b * d2 - d1) / den;
    *u2 = (d2 - b * d1) / den;
    if (*u1 < a1 - tol || *u1 > b1 + tol || *u2 < a2 - tol || *u2 > b2 + tol) return false;
    return ElCLib::LineValue(*u1, g1.Position()).Distance(ElCLib::LineValue(*u2, g2.Position())) <= tol;
}

bool is_line(const Piece &p) { return p.curve->IsKind(STANDARD_TYPE(Geom_Line)); }

// Where two pieces cross within their ranges, as parameters on each.
std::vector<std::pair<double, double>> crossings(const Piece &p, double a1, double b1, const Piece &q, double a2,
                                                 double b2, double tol) {
    std::vector<std::pair<double, double>> out;
    if (is_line(p) && is_line(q)) {
        double u1 = 0, u2 = 0;
        if (line_crossing(p, q, a1, b1, a2, b2, tol, &u1, &u2)) out.emplace_back(u1, u2);
        return out;
    }
    GeomAPI_ExtremaCurveCurve ex(p.curve, q.curve, a1, b1, a2, b2);
    if (ex.Extrema().IsParallel()) return out;
    for (int i = 1; i <= ex.NbExtrema(); ++i) {
        if (ex.Distance(i) > tol) continue;
        double u1 = 0, u2 = 0;
        ex.Parameters(i, u1, u2);
        out.emplace_back(u1, u2);
    }
    return out;
}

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

// Whether x lies in the ground: on the join counts as outside, on the sides from the corner
// as inside.
bool inside(const Region &r, const gp_Pnt &x, const gp_Dir &axis, double radius, double slack) {
    if (r.disc) return x.Distance(r.corner) < radius - slack;
    const std::size_t n = r.corners;
    double area = 0;  // twice the polygon's area, signed by its sense about the axis
    for (std::size_t i = 1; i + 1 < n; ++i)
        area += gp_Vec(r.polygon[0], r.polygon[i]).Crossed(gp_Vec(r.polygon[0], r.polygon[i + 1])).Dot(gp_Vec(axis));
    if (std::abs(area) <= 1e-18) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const gp_Pnt &p = r.polygon[i], &q = r.polygon[(i + 1) % n];
        const gp_Vec e(p, q);
        if (e.Magnitude() <= 1e-12) continue;
        const double side = (area > 0 ? 1 : -1) * e.Crossed(gp_Vec(p, x)).Dot(gp_Vec(axis)) / e.Magnitude();
        const bool from_corner = i == 0 || i + 1 == n;
        if (from_corner ? side < -slack : side <= slack) return false;
    }
    return true;
}

struct Corners {
    std::vector<Piece> &off;
    const std::vector<Piece> &in;
    const std::vector<Piece> &raw;         // the offsets before any corner changed them
    std::vector<std::vector<Part>> &joins;  // parts that follow off[k]
    const gp_Dir axis;
    const double d, tol, extend;
    const int trim;
    bool gaps = false;  // some inner corner's offsets missed each other
    std::vector<Region> regions;  // of the outer corners that got a join, when noted
    bool note_regions = false;

    static bool is_line_along(const Piece &p, const gp_Vec &t) {
        Handle(Geom_Line) l = Handle(Geom_Line)::DownCast(p.curve);
        return !l.IsNull() && gp_Vec(l->Position().Direction()).Dot(t) > 1 - 1e-12;
    }

    void add(std::size_t k, std::size_t j, const Piece &p) { joins[k].push_back({p, k, j, false}); }

    void join(std::size_t k, std::size_t j) {
        const gp_Pnt p1 = off[k].curve->Value(off[k].last), p2 = off[j].curve->Value(off[j].first);
        // Ends apart by less than the tolerance are still joined where they can be exactly:
        // nearly straight-on neighbours would otherwise overlap.
        if (p1.Distance(p2) <= occt::min_chord) return;
        const gp_Vec t1 = tangent(in[k], in[k].last, axis), t2 = tangent(in[j], in[j].first, axis);
        const double turn = t1.Crossed(t2).Dot(gp_Vec(axis));
        constexpr double tangent_turn = 1e-6;
        if (std::abs(turn) < tangent_turn && t1.Dot(t2) > 0) {
            // Curves that meet tangent: their offsets are apart only by as much as the curves'
            // own ends (or by a curve between them that vanished); a line bridges it.
            add(k, j, line_piece(p1, p2));
            return;
        }
        const bool outside = turn * d > 0 || (std::abs(turn) < tangent_turn && t1.Dot(t2) < 0);
        if (!outside) return cut(k, j, p1, p2);
        const gp_Pnt corner = in[k].curve->Value(in[k].last);
        switch (trim) {
        case 1: return extend_to_meet(k, j, p1, p2, t1, t2, turn);
        case 2: {
            GC_MakeArcOfCircle arc(p1, t1, p2);
            if (!arc.IsDone()) throw Refused("no round join at corner " + std::to_string(k + 1));
            const Handle(Geom_TrimmedCurve) &a = arc.Value();
            add(k, j, {a->BasisCurve(), a->FirstParameter(), a->LastParameter(), true});
            if (note_regions) regions.push_back({k, j, corner, true, {}, 0});
            return;
        }
        default:
            add(k, j, line_piece(p1, p2));
            if (note_regions) regions.push_back({k, j, corner, false, {corner, p1, p2}, 3});
            return;
        }
    }

    // Tangent extensions of both ends up to where they cross, each at most extend * |d|
    // long. A corner that needs more gets both ends extended by that much and a line
    // between them, so that the offset stays one chain.
    void extend_to_meet(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1,
                        const gp_Vec &t2, double turn) {
        const double limit = extend * std::abs(d);
        double s = INFINITY, t = INFINITY;
        if (std::abs(turn) >= 1e-6) {  // else a turn back: the extensions never cross
            const gp_Vec w = across(gp_Vec(p1, p2), axis);
            s = w.Crossed(t2).Dot(gp_Vec(axis)) / turn;
            t = t1.Crossed(w).Dot(gp_Vec(axis)) / turn;
        }
        const bool meet = s >= -tol && t >= -tol && s <= limit + tol && t <= limit + tol;
        if (!meet) s = t = limit;
        const gp_Pnt x1 = p1.Translated(t1 * s), x2 = meet ? x1 : p2.Translated(-t2 * t);
        if (is_line_along(off[k], t1) && j != k)
            off[k].last = line_parameter(off[k], x1);
        else if (s > tol)
            add(k, j, line_piece(p1, x1));
        if (!meet) add(k, j, line_piece(x1, x2));
        if (is_line_along(off[j], t2) && j != k)
            off[j].first = line_parameter(off[j], x2);
        else if (t > tol)
            add(k, j, line_piece(x2, p2));
        if (!note_regions) return;
        const gp_Pnt corner = in[k].curve->Value(in[k].last);
        if (meet)
            regions.push_back({k, j, corner, false, {corner, p1, x1, p2}, 4});
        else
            regions.push_back({k, j, corner, false, {corner, p1, x1, x2, p2}, 5});
    }

    // Inside a corner the two offsets cross: both end where they cross nearest the corner.
    // The whole of both offsets is searched, so that a curve whose offset the cuts turn round
    // shows as one that ends before it begins. Offsets that miss each other leave a gap.
    void cut(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2) {
        const gp_Pnt corner = in[k].curve->Value(in[k].last);
        double a1 = std::min(off[k].first, raw[k].first), b1 = raw[k].last;
        double a2 = raw[j].first, b2 = std::max(off[j].last, raw[j].last);
        if (k == j) a1 = b2 = 0.5 * (raw[k].first + raw[k].last);  // one closed curve: end half against start half
        double best = INFINITY, u1 = 0, u2 = 0;
        for (const auto &[v1, v2] : crossings(off[k], a1, b1, off[j], a2, b2, tol)) {
            const double dc = off[k].curve->Value(v1).Distance(corner);
            if (dc < best) {
                best = dc;
                u1 = v1;
                u2 = v2;
            }
        }
        if (!std::isfinite(best)) {
            gaps = true;
            joins[k].push_back({line_piece(p1, p2), k, j, true});
            return;
        }
        off[k].last = u1;
        off[j].first = u2;
    }
};

bool too_short(const Piece &p) {
    return !(p.last - p.first > 1e-9 * std::max(1.0, std::abs(p.first))) ||
           (is_line(p) && p.curve->Value(p.first).Distance(p.curve->Value(p.last)) <= occt::min_chord);
}

// The curves that bound the ground within ad of an input curve: its offsets to both sides,
// circles about its free ends and lines square to it at its ends that meet other curves. A
// part that crosses none of them is wholly inside or wholly outside that ground.
std::vector<Piece> zone_bounds(const Piece &c, const gp_Dir &axis, double ad, double tol, bool free_start,
                               bool free_end) {
    std::vector<Piece> out;
    for (const bool at_start : {true, false}) {
        const double u = at_start ? c.first : c.last;
        gp_Pnt end;
        gp_Vec t;
        c.curve->D1(u, end, t);
        if (at_start ? free_start : free_end) {
            out.push_back({new Geom_Circle(gp_Ax2(end, axis), ad), 0.0, 2 * M_PI, true});
        } else {
            const gp_Vec n = across(t, axis).Crossed(gp_Vec(axis));
            if (n.Magnitude() > 1e-12) out.push_back(line_piece(end.Translated(n.Normalized() * -(ad + tol)),
                                                                end.Translated(n.Normalized() * (ad + tol))));
        }
    }
    for (double side : {ad, -ad}) {
        try {
            const std::optional<Piece> o = offset_piece(c, axis, side, tol, 0);
            if (o) out.push_back(*o);
        } catch (const Refused &) {
            // This side folds: its ground is bounded by the other side and the end circles
            // wherever the copy can reach it.
        }
    }
    return out;
}

// The copy with what comes nearer to the input than the distance taken out. The parts are
// split where they cross one another and where they cross the bounds of the ground within
// the distance of an input curve they are not made from; pieces on that ground, and gaps,
// are dropped. The path goes on across a dropped stretch at the point where it comes out
// again, leaving out a loop it made before; a copy that cannot go on is refused.
std::vector<Part> clip(const std::vector<Part> &parts, const std::vector<Region> &regions, const occt::Chain &ch,
                       const gp_Dir &axis, double d, bool closed) {
    const double ad = std::abs(d), tol = ch.tol, slack = std::min(ch.tol, 1e-3 * ad), meet = 10 * tol;
    const std::size_t n = parts.size();
    std::vector<Bnd_Box> boxes(n);
    for (std::size_t i = 0; i < n; ++i)
        BndLib_Add3dCurve::Add(GeomAdaptor_Curve(parts[i].piece.curve, parts[i].piece.first, parts[i].piece.last),
                               tol, boxes[i]);
    occt::BoxIndex index;
    index.build(std::move(boxes));
    std::vector<Bnd_Box> region_boxes(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        if (regions[r].disc) {
            region_boxes[r].Add(regions[r].corner);
            region_boxes[r].Enlarge(ad);
        } else {
            for (std::size_t i = 0; i < regions[r].corners; ++i) region_boxes[r].Add(regions[r].polygon[i]);
        }
    }
    occt::BoxIndex region_index;
    region_index.build(std::move(region_boxes));
    // Only an open chain has free ends: the start of its first curve and the end of its last.
    auto free_start = [&ch](std::size_t c) { return !ch.closed && c == 0; };
    auto free_end = [&ch](std::size_t c) { return !ch.closed && c + 1 == ch.links.size(); };
    std::vector<std::vector<double>> splits(n);
    std::vector<std::vector<Piece>> bounds(ch.links.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (parts[i].gap) continue;
        const Piece &p = parts[i].piece;
        for (std::size_t j : index.overlapping(index.box(i))) {
            if (j <= i || parts[j].gap) continue;
            const Piece &q = parts[j].piece;
            // Where one part runs into the next, they touch by construction.
            const bool next = j == i + 1, wrap = closed && i == 0 && j == n - 1;
            for (const auto &[u, v] : crossings(p, p.first, p.last, q, q.first, q.last, tol)) {
                const gp_Pnt x = p.curve->Value(u);
                if (next && x.Distance(p.curve->Value(p.last)) <= meet) continue;
                if (wrap && x.Distance(p.curve->Value(p.first)) <= meet) continue;
                splits[i].push_back(u);
                splits[j].push_back(v);
            }
        }
        Bnd_Box reach = index.box(i);
        reach.Enlarge(ad);
        for (std::size_t c : occt::curve_boxes(ch).overlapping(reach)) {
            if (c == parts[i].a || c == parts[i].b) continue;
            if (bounds[c].empty()) bounds[c] = zone_bounds(ch.links[c].run, axis, ad, tol, free_start(c), free_end(c));
            for (const Piece &z : bounds[c])
                for (const auto &uv : crossings(p, p.first, p.last, z, z.first, z.last, tol))
                    splits[i].push_back(uv.first);
        }
    }
    struct Sub {
        Part part;
        std::size_t from = 0;  // index of its part
        bool keep = true;
    };
    std::vector<Sub> subs;
    bool dropped = false;
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> at = splits[i];
        at.push_back(parts[i].piece.first);
        at.push_back(parts[i].piece.last);
        std::sort(at.begin(), at.end());
        for (std::size_t s = 0; s + 1 < at.size(); ++s) {
            Part piece = parts[i];
            piece.piece.first = std::max(at[s], parts[i].piece.first);
            piece.piece.last = std::min(at[s + 1], parts[i].piece.last);
            if (too_short(piece.piece)) continue;
            bool keep = !piece.gap;
            for (double f : {0.25, 0.5, 0.75}) {
                if (!keep) break;
                const gp_Pnt x = piece.piece.curve->Value(piece.piece.first + f * (piece.piece.last - piece.piece.first));
                for (std::size_t c : occt::curves_near(ch, x, ad)) {
                    if (c == piece.a || c == piece.b) continue;
                    // Round a corner of the chain, the corner's join bounds the ground instead.
                    if (occt::distance_to_piece(ch.links[c].run, x, free_start(c), free_end(c)) < ad - slack) {
                        keep = false;
                        break;
                    }
                }
                Bnd_Box at;
                at.Add(x);
                at.Enlarge(slack);
                for (std::size_t r : region_index.overlapping(at)) {
                    const Region &g = regions[r];
                    const bool own = g.a == piece.a || g.a == piece.b || g.b == piece.a || g.b == piece.b;
                    if (keep && !own && inside(g, x, axis, ad, slack)) keep = false;
                }
            }
            dropped = dropped || !keep;
            subs.push_back({piece, i, keep});
        }
    }
    if (!dropped) return parts;
    auto start = [](const Sub &s) { return s.part.piece.curve->Value(s.part.piece.first); };
    auto end = [](const Sub &s) { return s.part.piece.curve->Value(s.part.piece.last); };
    if (closed) {
        // Begin where the loop comes out of a dropped stretch.
        for (std::size_t s = 0; s < subs.size(); ++s)
            if (subs[s].keep && !subs[(s + subs.size() - 1) % subs.size()].keep) {
                std::rotate(subs.begin(), subs.begin() + static_cast<std::ptrdiff_t>(s), subs.end());
                break;
            }
    }
    const char *apart = "the offset falls apart into separate pieces where the chain comes back near itself";
    std::vector<Sub> path;
    // Goes on from the path at point x: its end, or the start of a piece on it, leaving out
    // the loop that the path made from there.
    auto go_on_at = [&](const gp_Pnt &x) {
        if (end(path.back()).Distance(x) <= meet) return true;
        for (std::size_t i = path.size(); i-- > 0;)
            if (start(path[i]).Distance(x) <= meet) {
                path.resize(i);
                return true;
            }
        return false;
    };
    bool skipping = false;
    for (const Sub &s : subs) {
        if (!s.keep) {
            skipping = !path.empty();
            continue;
        }
        if (skipping && !go_on_at(start(s))) throw Refused(apart);
        skipping = false;
        path.push_back(s);
    }
    if (path.empty()) throw Refused("the distance is too large for the chain: nothing of the offset is left");
    if (closed) {
        const gp_Pnt x = end(path.back());
        std::size_t from = none;
        for (std::size_t i = 0; i < path.size() && from == none; ++i)
            if (start(path[i]).Distance(x) <= meet) from = i;
        if (from == none) throw Refused(apart);
        path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(from));
        // Back in chain order: the loop begins with the earliest part that is left.
        auto first = std::min_element(path.begin(), path.end(), [](const Sub &a, const Sub &b) { return a.from < b.from; });
        std::rotate(path.begin(), first, path.end());
    }
    // Pieces split only to be judged go back together, and so do lines that carry on in one.
    std::vector<Part> out;
    out.reserve(path.size());
    for (const Sub &s : path) {
        if (!out.empty()) {
            Piece &last = out.back().piece;
            const Piece &p = s.part.piece;
            if (last.curve == p.curve && std::abs(last.last - p.first) <= 1e-12 * std::max(1.0, std::abs(p.first))) {
                last.last = p.last;
                continue;
            }
            Handle(Geom_Line) a = Handle(Geom_Line)::DownCast(last.curve), b = Handle(Geom_Line)::DownCast(p.curve);
            if (!a.IsNull() && !b.IsNull() && a->Lin().Direction().IsEqual(b->Lin().Direction(), 1e-12) &&
                b->Lin().Distance(a->Value(last.first)) <= 1e-9 * std::max(1.0, std::abs(last.first))) {
                last = {b, ElCLib::Parameter(b->Lin(), a->Value(last.first)), p.last, true};
                out.back().b = none;
                continue;
            }
        }
        out.push_back(s.part);
    }
    return out;
}

// How many chords the sampler makes for a piece with chord error tol: a chord of length L
// strays kL^2/8 from an arc of curvature k, and the sampler aims at half the tolerance, so
// the count is the integral of sqrt(k / (4 tol)) along the piece.
double chords_needed(const Piece &p, double tol) {
    tol = std::max(tol, occt::min_chord);
    constexpr int n = 512;
    const double h = (p.last - p.first) / n;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        gp_Pnt pt;
        gp_Vec d1, d2;
        p.curve->D2(p.first + (i + 0.5) * h, pt, d1, d2);
        const double speed = d1.Magnitude();
        if (!(speed > 0)) continue;
        const double k = d1.Crossed(d2).Magnitude() / (speed * speed * speed);
        sum += std::sqrt(k / (4 * tol)) * speed * h;
    }
    return sum;
}

std::string rough_refusal(std::size_t index, double lines, double tol) {
    return "the rough offset of curve " + std::to_string(index + 1) + " of the chain would need about " +
           num(std::ceil(lines)) + " lines for the tolerance " + num(tol) + ", more than the " +
           std::to_string(max_rough_lines) + " a curve may have";
}

void add_result(std::vector<ShapeRef> &out, const Piece &p, const gp_Vec &shift, double tol, bool rough,
                std::size_t index) {
    auto moved = [&shift](const Handle(Geom_Curve) &c) {
        return shift.SquareMagnitude() > 0 ? Handle(Geom_Curve)::DownCast(c->Translated(shift)) : c;
    };
    if (p.exact) {
        out.push_back(occt::make_shape(moved(p.curve), p.first, p.last));
        return;
    }
    if (rough) {
        // Chords of the exact offset, each within tol of it.
        const std::vector<gp_Pnt> pts = occt::points(p.curve, p.first, p.last, tol);
        if (pts.size() > static_cast<std::size_t>(max_rough_lines) + 1) throw Refused(rough_refusal(index, double(pts.size() - 1), tol));
        gp_Pnt from = pts.front().Translated(shift);
        for (std::size_t i = 1; i < pts.size(); ++i) {
            const gp_Pnt to = pts[i].Translated(shift);
            if (from.Distance(to) <= occt::min_chord) continue;
            out.push_back(occt::make_shape(new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, from.Distance(to)));
            from = to;
        }
        return;
    }
    Handle(GeomAdaptor_Curve) exact = new GeomAdaptor_Curve(p.curve, p.first, p.last);
    GeomConvert_ApproxCurve approx(exact, tol, GeomAbs_C1, 256, 9);
    if (!approx.HasResult() || !(approx.MaxError() <= tol))
        throw Refused("the offset could not be approximated within the tolerance " + num(tol));
    const Handle(Geom_BSplineCurve) bs = approx.Curve();
    out.push_back(occt::make_shape(moved(bs), bs->FirstParameter(), bs->LastParameter()));
}

std::vector<ShapeRef> run(const occt::Chain &ch, const OffsetSpec &request, int method, int trim) {
    // The axis the offset is measured across, and the signed distance.
    gp_Dir axis = ch.normal;
    double d = request.distance;
    gp_Vec shift(0, 0, 0);
    if (method == 1) {
        d = std::abs(request.height) * std::tan(request.angle_deg * M_PI / 180.0);
        shift = gp_Vec(ch.normal) * request.height;
    } else if (method == 2) {
        const gp_Vec a = occt::vec(request.axis_dir);
        if (!(a.Magnitude() > 1e-12)) throw Refused("the offset axis is a zero vector");
        axis = gp_Dir(a);
        // Either sense of the axis gives the same offset; the sign of the distance alone
        // picks the side, the same as for the in-plane offset.
        if (axis.Dot(ch.normal) < -1e-12) axis.Reverse();
    }
    if (!std::isfinite(d)) throw Refused("the offset distance is not finite");

    // Each curve alone; curves whose offset vanishes are left out.
    const std::size_t n = ch.links.size();
    std::vector<Piece> in, raw;
    std::vector<std::size_t> kept;  // indices into in of the curves that have an offset
    in.reserve(n);
    raw.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        in.push_back(ch.links[k].run);
        std::optional<Piece> o = offset_piece(in.back(), axis, d, ch.tol, k);
        if (o) kept.push_back(k);
        raw.push_back(o ? *o : in.back());
    }
    if (kept.empty()) throw Refused("the distance is too large for the chain: nothing of the offset is left");
    const bool vanished = kept.size() < n;

    std::vector<Part> parts;
    parts.reserve(n);
    if (trim == 0 || d == 0) {
        for (std::size_t k : kept) parts.push_back({raw[k], k, none, false});
    } else {
        // The joins, and with them the parts in chain order; the ground behind each outer
        // corner's join is noted only when the copy is to be trimmed.
        std::vector<Piece> off;
        std::vector<std::vector<Part>> joins;
        Corners corners{off, in, raw, joins, axis, d, ch.tol, request.extend, trim, false, {}, false};
        bool turned = false;
        auto assemble = [&](bool regions) {
            off = raw;
            joins.assign(n, {});
            corners.gaps = false;
            corners.regions.clear();
            corners.note_regions = regions;
            if (regions) corners.regions.reserve(kept.size());
            for (std::size_t i = 0; i + 1 < kept.size(); ++i) corners.join(kept[i], kept[i + 1]);
            if (ch.closed) corners.join(kept.back(), kept.front());
            parts.clear();
            turned = false;
            for (std::size_t k : kept) {
                if (off[k].last - off[k].first > 1e-9 * std::max(1.0, std::abs(off[k].first))) {
                    parts.push_back({off[k], k, none, false});
                } else {
                    // The cuts of its neighbours turn this offset round: across it, a gap.
                    turned = true;
                    parts.push_back({line_piece(off[k].curve->Value(off[k].first), off[k].curve->Value(off[k].last)),
                                     k, none, true});
                }
                for (const Part &j : joins[k])
                    if (!too_short(j.piece) || !is_line(j.piece)) parts.push_back(j);
            }
        };
        // Parts of curves that are not neighbours can only meet where those curves come
        // within twice the reach of the parts: the distance, or the farthest a join goes.
        const double ad = std::abs(d), reach = trim == 1 ? ad * std::sqrt(1 + request.extend * request.extend) : ad;
        const bool near = occt::near_pairs_within(ch, 2 * reach + ch.tol);
        assemble(near || vanished);
        if (corners.gaps || turned || vanished || near) {
            // Seen askew to the axis, distances in space are not the offset's.
            if (method == 2 && std::abs(axis.Dot(ch.normal)) < 1 - 1e-9)
                throw Refused("the distance is too large for the curves of the chain seen along the axis");
            if (!corners.note_regions) assemble(true);
            parts = clip(parts, corners.regions, ch, axis, d, ch.closed);
        }
    }

    // Rough offsets are bounded before anything is sampled: the estimate is the least count
    // any sampling within the tolerance needs.
    if (request.rough)
        for (const Part &p : parts)
            if (!p.piece.exact) {
                const double lines = chords_needed(p.piece, request.tolerance);
                if (lines > max_rough_lines) throw Refused(rough_refusal(p.a, lines, request.tolerance));
            }
    std::vector<ShapeRef> out;
    out.reserve(parts.size());
    for (const Part &p : parts) add_result(out, p.piece, shift, request.tolerance, request.rough, p.a);
    return out;
}

}  // namespace

OffsetResult offset(const std::vector<ShapeRef> &chain, const OffsetSpec &request, const Mat9 &wcs, const Vec3 &) {
    OffsetResult r;
    auto refuse = [&r](int status, const std::string &text) {
        r.status = status;
        r.error = text;
        r.curves.clear();
        return r;
    };
    const int method = request.method <= 0 ? 0 : request.method >= 2 ? 2 : 1;
    const int trim = std::clamp(request.trim, 0, 3);
    if (!(request.tolerance > 0) || !std::isfinite(request.tolerance))
        return refuse(occt::status_failed, "the approximation tolerance must be above zero");
    if (method == 1) {
        if (!std::isfinite(request.height) || !std::isfinite(request.angle_deg))
            return refuse(occt::status_failed, "the draft height and angle must be finite");
        if (!(std::abs(request.angle_deg) < 90.0 - 1e-9))
            return refuse(occt::status_failed, "the draft angle must lie strictly between -90 and 90 degrees");
    }
    if (trim == 1 && !(request.extend >= 0 && std::isfinite(request.extend)))
        return refuse(occt::status_failed, "the extension factor must be zero or more");
    try {
        const std::shared_ptr<const occt::Chain> ch = occt::ordered_chain(chain, wcs);
        if (ch->status != 0) return refuse(ch->status, ch->error);
        r.curves = run(*ch, request, method, trim);
    } catch (const Refused &e) {
        return refuse(occt::status_failed, e.what());
    } catch (const Standard_Failure &e) {
        return refuse(occt::status_failed, occt::failure_text(e));
    } catch (const std::exception &e) {
        return refuse(occt::status_failed, e.what());
    } catch (...) {
        return refuse(occt::status_failed, "unknown failure");
    }
    return r;
}

}  // namespace standin::geom
