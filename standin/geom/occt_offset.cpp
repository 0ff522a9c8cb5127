// Offsets of a chain: each curve on its own (exact for lines and arcs, the kernel's offset
// curve otherwise), then the corners joined as the trim option says. The kernel's wire offset
// is not used: it cannot offset an open wire of one edge and crashes on collapsing circles,
// and joining the pieces here keeps every corner under control.
#include <BndLib_Add3dCurve.hxx>
#include <Bnd_Box.hxx>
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
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <utility>

#include "occt_internal.h"

namespace standin::geom {

namespace occt {

bool trim_shortcut = true;

namespace flat {

// Lines and arcs seen in the chain's plane: what the trimming of a copy needs to show, exactly
// and cheaply, that the copy keeps its distance from the chain.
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

// Smallest distance between two pieces; -1 where they cannot be measured here.
double distance(const Flat &p, const Flat &q) {
    if (p.kind == Flat::other || q.kind == Flat::other) return -1;
    if (p.kind == Flat::segment && q.kind == Flat::segment) return segment_segment(p, q);
    if (p.kind == Flat::segment) return segment_arc(p, q);
    if (q.kind == Flat::segment) return segment_arc(q, p);
    return arc_arc(p, q);
}

// Largest value of w . x over the piece.
double highest(const Flat &f, P2 w) {
    double top = std::max(dot(w, f.a), dot(w, f.b));
    if (f.kind == Flat::arc && f.towards(w)) top = std::max(top, dot(w, f.c) + f.r * norm(w));
    return top;
}

// Boxes on a uniform grid of cells about as wide as a typical box; boxes that would cover
// many cells are kept aside and tried on every query.
class Grid {
public:
    void build(std::vector<Box2> boxes) {
        boxes_ = std::move(boxes);
        stamp_.assign(boxes_.size(), 0);
        epoch_ = 0;
        start_.clear();
        items_.clear();
        big_.clear();
        Box2 all;
        double sum = 0;
        std::size_t counted = 0;
        for (const Box2 &b : boxes_) {
            if (!(b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1])) continue;
            all.add({b.lo[0], b.lo[1]});
            all.add({b.hi[0], b.hi[1]});
            sum += std::max(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1]);
            ++counted;
        }
        if (counted == 0) {
            nx_ = ny_ = 0;
            return;
        }
        const double w = all.hi[0] - all.lo[0], hgt = all.hi[1] - all.lo[1];
        const double cells_cap = 4.0 * static_cast<double>(counted) + 16;
        // At most about 3 * cells_cap cells however the boxes are spread.
        h_ = std::max({sum / static_cast<double>(counted), std::sqrt(w * hgt / cells_cap), w / cells_cap,
                       hgt / cells_cap, 1e-300});
        nx_ = static_cast<std::size_t>(w / h_) + 1;
        ny_ = static_cast<std::size_t>(hgt / h_) + 1;
        x0_ = all.lo[0];
        y0_ = all.lo[1];
        std::vector<std::uint32_t> count(nx_ * ny_ + 1, 0);
        auto each_cell = [&](const Box2 &b, auto &&f) {
            const auto [i0, i1, j0, j1] = range(b);
            for (std::size_t j = j0; j <= j1; ++j)
                for (std::size_t i = i0; i <= i1; ++i) f(j * nx_ + i);
        };
        std::vector<bool> is_big(boxes_.size(), false);
        for (std::size_t k = 0; k < boxes_.size(); ++k) {
            const Box2 &b = boxes_[k];
            if (!(b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1])) continue;
            const auto [i0, i1, j0, j1] = range(b);
            if ((i1 - i0 + 1) * (j1 - j0 + 1) > 16) {
                is_big[k] = true;
                big_.push_back(static_cast<std::uint32_t>(k));
                continue;
            }
            each_cell(b, [&](std::size_t c) { ++count[c + 1]; });
        }
        for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        start_ = count;
        items_.resize(count.back());
        for (std::size_t k = 0; k < boxes_.size(); ++k) {
            const Box2 &b = boxes_[k];
            if (is_big[k] || !(b.lo[0] <= b.hi[0] && b.lo[1] <= b.hi[1])) continue;
            each_cell(b, [&](std::size_t c) { items_[count[c]++] = static_cast<std::uint32_t>(k); });
        }
    }

    // The boxes that overlap q, into out (cleared first).
    void query(const Box2 &q, std::vector<std::uint32_t> &out) const {
        out.clear();
        if (nx_ == 0) return;
        if (++epoch_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0);
            epoch_ = 1;
        }
        for (std::uint32_t k : big_)
            if (boxes_[k].overlaps(q)) out.push_back(k);
        if (q.hi[0] < x0_ || q.hi[1] < y0_ || q.lo[0] > x0_ + h_ * static_cast<double>(nx_) ||
            q.lo[1] > y0_ + h_ * static_cast<double>(ny_))
            return;
        const auto [i0, i1, j0, j1] = range(q);
        for (std::size_t j = j0; j <= j1; ++j)
            for (std::size_t i = i0; i <= i1; ++i) {
                const std::size_t c = j * nx_ + i;
                for (std::uint32_t s = start_[c]; s < start_[c + 1]; ++s) {
                    const std::uint32_t k = items_[s];
                    if (stamp_[k] == epoch_) continue;
                    stamp_[k] = epoch_;
                    if (boxes_[k].overlaps(q)) out.push_back(k);
                }
            }
    }

private:
    std::size_t cell(double v, double v0, std::size_t n) const {
        const double t = std::floor((v - v0) / h_);
        if (!(t > 0)) return 0;
        return t >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(t);
    }
    std::array<std::size_t, 4> range(const Box2 &b) const {
        return {cell(b.lo[0], x0_, nx_), cell(b.hi[0], x0_, nx_), cell(b.lo[1], y0_, ny_), cell(b.hi[1], y0_, ny_)};
    }

    std::vector<Box2> boxes_;
    double x0_ = 0, y0_ = 0, h_ = 1;
    std::size_t nx_ = 0, ny_ = 0;
    std::vector<std::uint32_t> start_, items_, big_;
    mutable std::vector<std::uint32_t> stamp_;
    mutable std::uint32_t epoch_ = 0;
};

}  // namespace flat

void BoxIndex::build(std::vector<Bnd_Box> boxes) {
    boxes_ = std::move(boxes);
    bounds_.clear();
    bounds_.reserve(boxes_.size());
    double spread_lo[3] = {INFINITY, INFINITY, INFINITY}, spread_hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Bnd_Box &b : boxes_) {
        std::array<double, 6> v{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        if (!b.IsVoid()) {
            b.Get(v[0], v[1], v[2], v[3], v[4], v[5]);
            for (int k = 0; k < 3; ++k) {
                spread_lo[k] = std::min(spread_lo[k], v[k]);
                spread_hi[k] = std::max(spread_hi[k], v[3 + k]);
            }
        }
        bounds_.push_back(v);
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3,
              [&](int a, int b) { return spread_hi[a] - spread_lo[a] > spread_hi[b] - spread_lo[b]; });
    axes_[0] = order[0];
    axes_[1] = order[1];
    std::vector<flat::Box2> flat_boxes;
    flat_boxes.reserve(bounds_.size());
    for (const auto &v : bounds_)
        flat_boxes.push_back({{v[axes_[0]], v[axes_[1]]}, {v[3 + axes_[0]], v[3 + axes_[1]]}});
    auto grid = std::make_shared<flat::Grid>();
    grid->build(std::move(flat_boxes));
    grid_ = std::move(grid);
}

std::vector<std::size_t> BoxIndex::overlapping(const Bnd_Box &q) const {
    std::vector<std::size_t> out;
    overlapping(q, out);
    return out;
}

void BoxIndex::overlapping(const Bnd_Box &q, std::vector<std::size_t> &out) const {
    out.clear();
    if (!grid_ || q.IsVoid()) return;
    double v[6];
    q.Get(v[0], v[1], v[2], v[3], v[4], v[5]);
    thread_local std::vector<std::uint32_t> found;
    grid_->query({{v[axes_[0]], v[axes_[1]]}, {v[3 + axes_[0]], v[3 + axes_[1]]}}, found);
    for (std::uint32_t k : found) {
        const std::array<double, 6> &b = bounds_[k];
        bool apart = false;
        for (int a = 0; a < 3 && !apart; ++a) apart = v[a] > b[3 + a] || v[3 + a] < b[a];
        if (!apart) out.push_back(k);
    }
}

double plane_distance(const Piece &a, const Piece &b, const gp_Dir &normal) {
    const flat::Plane pl = flat::plane_of(a.curve->Value(a.first), normal);
    return flat::distance(flat::flat_of(a, pl, 0), flat::flat_of(b, pl, 0));
}

// The chain's curves in its plane, with a grid of their boxes.
struct FlatChain {
    flat::Plane plane;
    std::vector<flat::Flat> curves;
    flat::Grid grid;
    bool measured = true;  // every curve is a line or an arc in the plane
};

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

}  // namespace occt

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

using occt::as_circle;
using occt::as_line;
using occt::Piece;

Piece line_piece(const gp_Pnt &a, const gp_Pnt &b) {
    return {new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, a.Distance(b), true};
}

// Derivatives with their parts along the offset axis removed.
gp_Vec across(const gp_Vec &v, const gp_Dir &axis) { return v - gp_Vec(axis) * v.Dot(gp_Vec(axis)); }

// The unit tangent across the axis, or zero where the curve runs along the axis.
gp_Vec tangent_across(const Piece &p, double u, const gp_Dir &axis) {
    gp_Pnt pt;
    gp_Vec d1;
    p.curve->D1(u, pt, d1);
    const gp_Vec t = across(d1, axis);
    if (t.Magnitude() < 1e-12) return gp_Vec(0, 0, 0);
    return t.Normalized();
}

const gp_Vec &corner_tangent(const gp_Vec &t) {
    if (t.SquareMagnitude() == 0) throw Refused("a curve runs along the offset axis at a corner");
    return t;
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
// The unit direction in which the offset of a line goes for d > 0; zero where it runs along
// the axis.
gp_Vec line_side(const Geom_Line &line, const gp_Dir &axis) {
    const gp_Vec n = gp_Vec(line.Position().Direction()).Crossed(gp_Vec(axis));
    if (n.Magnitude() < 1e-9) return gp_Vec(0, 0, 0);
    return n.Normalized();
}

std::string which_curve(std::size_t index) { return "curve " + std::to_string(index + 1) + " of the chain"; }

Piece line_offset(const Piece &p, const gp_Ax1 &pos, const gp_Vec &side, double d, std::size_t index) {
    if (side.SquareMagnitude() == 0) throw Refused(which_curve(index) + " runs along the offset axis");
    return Piece{new Geom_Line(pos.Translated(side * d)), p.first, p.last, true};
}

std::optional<Piece> offset_piece(const Piece &p, const gp_Dir &axis, double d, double tol, std::size_t index) {
    auto which = [index] { return which_curve(index); };
    if (d == 0) return p;
    if (const Geom_Line *line = as_line(p.curve)) return line_offset(p, line->Position(), line_side(*line, axis), d, index);
    const Geom_Circle *circle = as_circle(p.curve);
    if (circle && std::abs(circle->Axis().Direction().Dot(axis)) > 1 - 1e-9) {
        const double r =
            circle->Radius() + (circle->Axis().Direction().Dot(axis) > 0 ? d : -d);
        if (r <= tol) return std::nullopt;
        return Piece{new Geom_Circle(circle->Position(), r), p.first, p.last, true};
    }
    if (p.curve->Continuity() < GeomAbs_C1)
        throw Refused(which() + " has corners of its own and cannot be offset");
    const double k = max_inner_curvature(p, axis, d > 0 ? 1.0 : -1.0);
    if (!std::isfinite(k)) throw Refused(which() + " runs along the offset axis or stops somewhere");
    if (k * (std::abs(d) + tol) >= 1)
        throw Refused("the offset collapses " + which() + ": its smallest radius of curvature on the inner side is " +
                      num(1 / k) + ", the distance " + num(std::abs(d)));
    return Piece{new Geom_OffsetCurve(p.curve, d, axis), p.first, p.last, false};
}

// The chain's runs, and with tangents the ends across this axis, kept with the chain.
const occt::CurveEnds &curve_ends(const occt::Chain &ch, const gp_Dir &axis, bool tangents) {
    occt::CurveEnds &e = ch.ends;
    const std::size_t n = ch.links.size();
    if (e.runs.size() != n) {
        e.runs.clear();
        e.runs.reserve(n);
        for (const Link &l : ch.links) e.runs.push_back(l.run);
        e.ready = false;
    }
    if (!tangents) return e;
    if (e.ready && e.axis.X() == axis.X() && e.axis.Y() == axis.Y() && e.axis.Z() == axis.Z()) return e;
    e.first_tangent.resize(n);
    e.last_tangent.resize(n);
    e.last_point.resize(n);
    e.line.resize(n);
    e.line_side.resize(n);
    e.line_pos.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Piece &p = e.runs[k];
        const Geom_Line *line = as_line(p.curve);
        e.line[k] = line != nullptr;
        e.line_side[k] = line ? line_side(*line, axis) : gp_Vec(0, 0, 0);
        if (line) e.line_pos[k] = line->Position();
        e.first_tangent[k] = tangent_across(p, p.first, axis);
        e.last_tangent[k] = tangent_across(p, p.last, axis);
        e.last_point[k] = p.curve->Value(p.last);
    }
    e.axis = axis;
    e.ready = true;
    return e;
}

// A piece of the copy and the input curves it is made from: the offset of curve a, the join
// of the corner between a and b, or a gap across a corner whose offsets miss each other,
// which is never kept.
struct Part {
    Piece piece;
    std::size_t a = none, b = none;
    bool gap = false;
};

// Where two lines cross within their ranges (and tol beyond), as parameters on each.
bool line_crossing(const gp_Ax1 &g1, const gp_Ax1 &g2, double a1, double b1, double a2, double b2, double tol,
                   double *u1, double *u2) {
    const gp_Vec v1(g1.Direction()), v2(g2.Direction()), w(g2.Location(), g1.Location());
    const double b = v1.Dot(v2), den = 1 - b * b;
    if (!(den > 1e-12)) return false;
    const double d1 = v1.Dot(w), d2 = v2.Dot(w);
    *u1 = (b * d2 - d1) / den;
    *u2 = (d2 - b * d1) / den;
    if (*u1 < a1 - tol || *u1 > b1 + tol || *u2 < a2 - tol || *u2 > b2 + tol) return false;
    return ElCLib::LineValue(*u1, g1).Distance(ElCLib::LineValue(*u2, g2)) <= tol;
}

bool is_line(const Piece &p) { return as_line(p.curve) != nullptr; }

}  // namespace

namespace occt {

namespace {

// The parameter of the circle's point at w from its centre, in the period that starts at a; NaN
// beyond b. The point is given from the centre, not from the origin: far from the origin its
// coordinates would round off the digits the angle needs.
double circle_parameter_in(const gp_Ax2 &pos, const gp_XYZ &w, double a, double b) {
    double v = std::atan2(w.Dot(pos.YDirection().XYZ()), w.Dot(pos.XDirection().XYZ()));
    constexpr double turn = 2 * M_PI;
    if (v < a) v += turn * std::ceil((a - v) / turn);
    else if (v >= a + turn) v -= turn * std::floor((v - a) / turn);
    return v >= a && v <= b ? v : NAN;
}

// A pair of points that the extrema would report: kept when they come within tol of each
// other and both lie in their ranges. Their parameters are asked for only then.
struct Found {
    std::vector<std::pair<double, double>> &out;
    double a1, b1, a2, b2, tol, lift;  // lift: how far the second curve's plane lies from the first's
    template <typename Params>
    void add(double apart, Params params) const {
        if (!(std::sqrt(apart * apart + lift * lift) <= tol)) return;
        const auto [u, v] = params();
        if (u >= a1 && u <= b1 && v >= a2 && v <= b2) out.emplace_back(u, v);
    }
};

// Circles of parallel planes: parallel axes, in either sense.
bool parallel_axes(const gp_Dir &n1, const gp_Dir &n2) { return n1.XYZ().Crossed(n2.XYZ()).Modulus() <= 1e-12; }

}  // namespace

bool conic_crossings(const Piece &p, double a1, double b1, const Piece &q, double a2, double b2, double tol,
                     std::vector<std::pair<double, double>> *out) {
    const Geom_Line *l1 = as_line(p.curve), *l2 = as_line(q.curve);
    const Geom_Circle *c1 = as_circle(p.curve), *c2 = as_circle(q.curve);
    if (l1 && c2) {
        const gp_Ax1 &line = l1->Position();
        const gp_Ax2 &pos = c2->Position();
        const gp_XYZ &n = pos.Direction().XYZ(), &dir = line.Direction().XYZ();
        if (std::abs(dir.Dot(n)) > 1e-12) return false;
        const double r = c2->Radius();
        const gp_XYZ w = pos.Location().XYZ() - line.Location().XYZ();
        // Across the line in the circle's plane: the circle's nearest and farthest points
        // from the line lie at the centre +- r along it, square to the line's foot t0.
        const gp_XYZ side = n.Crossed(dir);
        const double t0 = w.Dot(dir), s = w.Dot(side), lift = w.Dot(n);
        const Found f{*out, a1, b1, a2, b2, tol, lift};
        for (const double k : {-1.0, 1.0}) {
            f.add(std::abs(s + k * r), [&] { return std::make_pair(t0, circle_parameter_in(pos, side * (k * r), a2, b2)); });
        }
        if (std::abs(s) <= r) {
            const double h = std::sqrt(std::max(0.0, r * r - s * s));
            for (const double t : {t0 - h, t0 + h}) {
                f.add(0, [&] {
                    if (!(t >= a1 && t <= b1)) return std::make_pair(t, double(NAN));
                    return std::make_pair(t, circle_parameter_in(pos, dir * t - w, a2, b2));
                });
                if (h == 0) break;
            }
        }
        return true;
    }
    if (c1 && l2) {
        std::vector<std::pair<double, double>> swapped;
        if (!conic_crossings(q, a2, b2, p, a1, b1, tol, &swapped)) return false;
        for (const auto &[v, u] : swapped) out->emplace_back(u, v);
        return true;
    }
    if (!c1 || !c2) return false;
    const gp_Ax2 &pos1 = c1->Position(), &pos2 = c2->Position();
    if (!parallel_axes(pos1.Direction(), pos2.Direction())) return false;
    const gp_XYZ &n = pos1.Direction().XYZ();
    const double r1 = c1->Radius(), r2 = c2->Radius();
    const gp_XYZ dc = pos2.Location().XYZ() - pos1.Location().XYZ();
    const double lift = dc.Dot(n);
    const gp_XYZ flat = dc - n * lift;
    const double dist = flat.Modulus();
    // About nearly the same centre the extrema see no single points: theirs to say.
    if (!(dist > 1e-6 * (r1 + r2))) return false;
    const gp_XYZ u = flat / dist, across = n.Crossed(u);
    const Found f{*out, a1, b1, a2, b2, tol, lift};
    // The points on the line through both centres.
    for (const double k1 : {-1.0, 1.0})
        for (const double k2 : {-1.0, 1.0}) {
            f.add(std::abs(dist + k2 * r2 - k1 * r1), [&] {
                return std::make_pair(circle_parameter_in(pos1, u * (k1 * r1), a1, b1),
                                      circle_parameter_in(pos2, u * (k2 * r2), a2, b2));
            });
        }
    if (dist <= r1 + r2 && dist >= std::abs(r1 - r2)) {
        const double along = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
        const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
        for (const double k : {-1.0, 1.0}) {
            f.add(0, [&] {
                const gp_XYZ x = u * along + across * (k * h);  // from the first centre
                return std::make_pair(circle_parameter_in(pos1, x, a1, b1), circle_parameter_in(pos2, x - dc, a2, b2));
            });
            if (h == 0) break;
        }
    }
    return true;
}

}  // namespace occt

namespace {

// Where two pieces cross within their ranges, as parameters on each.
std::vector<std::pair<double, double>> crossings(const Piece &p, double a1, double b1, const Piece &q, double a2,
                                                 double b2, double tol) {
    std::vector<std::pair<double, double>> out;
    if (is_line(p) && is_line(q)) {
        double u1 = 0, u2 = 0;
        if (line_crossing(as_line(p.curve)->Position(), as_line(q.curve)->Position(), a1, b1, a2, b2, tol, &u1, &u2))
            out.emplace_back(u1, u2);
        return out;
    }
    if (occt::conic_crossings(p, a1, b1, q, a2, b2, tol, &out)) return out;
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
    const occt::CurveEnds &ends;            // of in, across the axis
    const std::vector<Piece> &raw;         // the offsets before any corner changed them
    const std::vector<gp_Ax1> &line_pos;   // of the offsets that are lines: kept, so the curves need no asking
    std::vector<Part> &joins;  // of the corners in chain order: those of the corner after off[k] have a == k
    const gp_Dir axis;
    const double d, tol, extend;
    const int trim;
    bool gaps = false;  // some inner corner's offsets missed each other
    std::vector<Region> regions;  // of the outer corners that got a join, when noted
    bool note_regions = false;

    // The offset of a line is a line: known from the chain, without asking the curve.
    gp_Pnt value(std::size_t k, double u) const {
        return ends.line[k] ? ElCLib::LineValue(u, line_pos[k]) : off[k].curve->Value(u);
    }
    bool is_line_along(std::size_t k, const gp_Vec &t) const {
        return ends.line[k] && gp_Vec(line_pos[k].Direction()).Dot(t) > 1 - 1e-12;
    }

    void add(std::size_t k, std::size_t j, const Piece &p) { joins.push_back({p, k, j, false}); }

    void join(std::size_t k, std::size_t j) {
        const gp_Pnt p1 = value(k, off[k].last), p2 = value(j, off[j].first);
        // Ends apart by less than the tolerance are still joined where they can be exactly:
        // nearly straight-on neighbours would otherwise overlap.
        if (p1.Distance(p2) <= occt::min_chord) return;
        const gp_Vec &t1 = corner_tangent(ends.last_tangent[k]), &t2 = corner_tangent(ends.first_tangent[j]);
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
        const gp_Pnt &corner = ends.last_point[k];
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
        if (is_line_along(k, t1) && j != k)
            off[k].last = ElCLib::LineParameter(line_pos[k], x1);
        else if (s > tol)
            add(k, j, line_piece(p1, x1));
        if (!meet) add(k, j, line_piece(x1, x2));
        if (is_line_along(j, t2) && j != k)
            off[j].first = ElCLib::LineParameter(line_pos[j], x2);
        else if (t > tol)
            add(k, j, line_piece(x2, p2));
        if (!note_regions) return;
        const gp_Pnt &corner = ends.last_point[k];
        if (meet)
            regions.push_back({k, j, corner, false, {corner, p1, x1, p2}, 4});
        else
            regions.push_back({k, j, corner, false, {corner, p1, x1, x2, p2}, 5});
    }

    // Inside a corner the two offsets cross: both end where they cross nearest the corner.
    // The whole of both offsets is searched, so that a curve whose offset the cuts turn round
    // shows as one that ends before it begins. Offsets that miss each other leave a gap.
    void cut(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2) {
        const gp_Pnt &corner = ends.last_point[k];
        double a1 = std::min(off[k].first, raw[k].first), b1 = raw[k].last;
        double a2 = raw[j].first, b2 = std::max(off[j].last, raw[j].last);
        if (k == j) a1 = b2 = 0.5 * (raw[k].first + raw[k].last);  // one closed curve: end half against start half
        double best = INFINITY, u1 = 0, u2 = 0;
        std::vector<std::pair<double, double>> found;
        if (ends.line[k] && ends.line[j]) {
            double v1 = 0, v2 = 0;
            if (line_crossing(line_pos[k], line_pos[j], a1, b1, a2, b2, tol, &v1, &v2)) found.emplace_back(v1, v2);
        } else {
            found = crossings(off[k], a1, b1, off[j], a2, b2, tol);
        }
        for (const auto &[v1, v2] : found) {
            const double dc = value(k, v1).Distance(corner);
            if (dc < best) {
                best = dc;
                u1 = v1;
                u2 = v2;
            }
        }
        if (!std::isfinite(best)) {
            gaps = true;
            joins.push_back({line_piece(p1, p2), k, j, true});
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

// Whether the trim would keep the copy as it is: no part is a gap, none comes nearer than the
// distance (less the slack) to a curve of the chain it is not made from, and none reaches
// behind the join of a corner it is not part of. Shown on exact distances of lines and arcs in
// the plane; where that cannot show it, the full trim decides.
bool keeps_whole(const std::vector<Part> &parts, const std::vector<Region> &regions, const occt::Chain &ch,
                 const gp_Dir &axis, double ad, double slack) {
    if (!occt::trim_shortcut) return false;
    const double along = axis.Dot(ch.normal);
    if (std::abs(along) < 1 - 1e-9) return false;
    const occt::FlatChain &fc = occt::flat_chain(ch);
    if (!fc.measured) return false;
    using occt::flat::P2;
    // Well above the rounding of the measures, well below the slack the trim allows.
    const double margin = 1e-3 * ch.tol, least = ad - slack + margin;
    if (!(least > 0)) return false;

    // The ground behind each join as the trim tests it (see inside): a point is behind it when
    // w . x + c >= bound holds for every edge, strictly above for those not from the corner.
    // The trim tests a point only against the joins whose polygon's box it comes within the
    // slack of; the same boxes are looked up here. Discs need nothing: they lie about a corner
    // of the chain, so a part that keeps its distance from the corner's curves keeps out of them.
    struct Side {
        P2 w;
        double c, bound;
    };
    std::vector<Side> sides;
    std::vector<std::size_t> first_side;
    sides.reserve(5 * regions.size());  // a polygon has at most five sides
    first_side.reserve(regions.size() + 1);
    std::vector<Bnd_Box> boxes(regions.size());
    const double sense = along > 0 ? 1 : -1;
    for (std::size_t k = 0; k < regions.size(); ++k) {
        const Region &r = regions[k];
        first_side.push_back(sides.size());
        if (r.disc) continue;
        const std::size_t n = r.corners;
        double area = 0;
        for (std::size_t i = 1; i + 1 < n; ++i)
            area += gp_Vec(r.polygon[0], r.polygon[i]).Crossed(gp_Vec(r.polygon[0], r.polygon[i + 1])).Dot(gp_Vec(axis));
        if (std::abs(area) <= 1e-18) continue;  // never inside
        const double orient = (area > 0 ? 1 : -1) * sense;
        for (std::size_t i = 0; i < n; ++i) {
            const gp_Pnt &p = r.polygon[i], &q = r.polygon[(i + 1) % n];
            boxes[k].Add(p);
            const gp_Vec e(p, q);
            if (e.Magnitude() <= 1e-12) continue;
            const P2 p2 = fc.plane.at(p), e2 = fc.plane.at(q) - p2;
            const P2 w = (orient / e.Magnitude()) * P2{-e2.y, e2.x};
            const bool from_corner = i == 0 || i + 1 == n;
            sides.push_back({w, -occt::flat::dot(w, p2), from_corner ? -slack : slack});
        }
    }
    first_side.push_back(sides.size());
    occt::BoxIndex region_index;
    region_index.build(std::move(boxes));

    std::vector<std::uint32_t> near;
    std::vector<std::size_t> joins_near;
    for (const Part &p : parts) {
        if (p.gap) return false;
        const occt::flat::Flat f = occt::flat::flat_of(p.piece, fc.plane, 0);
        if (f.kind == occt::flat::Flat::other) return false;
        fc.grid.query(f.box.enlarged(ad), near);
        for (std::uint32_t c : near) {
            if (c == p.a || c == p.b) continue;
            if (!(occt::flat::distance(f, fc.curves[c]) >= least)) return false;
        }
        // The part's box in space: its ends, and for an arc its whole circle.
        Bnd_Box reach;
        if (f.kind == occt::flat::Flat::segment) {
            const gp_Ax1 &pos = static_cast<const Geom_Line &>(*p.piece.curve).Position();
            reach.Add(ElCLib::LineValue(p.piece.first, pos));
            reach.Add(ElCLib::LineValue(p.piece.last, pos));
        } else {
            reach.Add(p.piece.curve->Value(p.piece.first));
            reach.Add(p.piece.curve->Value(p.piece.last));
        }
        if (f.kind == occt::flat::Flat::arc) {
            const Geom_Circle &circle = *as_circle(p.piece.curve);
            const gp_XYZ &n = circle.Axis().Direction().XYZ(), &o = circle.Location().XYZ();
            const double r = circle.Radius();
            const gp_XYZ half(r * std::sqrt(std::max(0.0, 1 - n.X() * n.X())), r * std::sqrt(std::max(0.0, 1 - n.Y() * n.Y())),
                              r * std::sqrt(std::max(0.0, 1 - n.Z() * n.Z())));
            reach.Add(gp_Pnt(o - half));
            reach.Add(gp_Pnt(o + half));
        }
        reach.Enlarge(slack + margin);
        region_index.overlapping(reach, joins_near);
        for (std::size_t r : joins_near) {
            const Region &g = regions[r];
            if (g.a == p.a || g.a == p.b || g.b == p.a || g.b == p.b) continue;
            bool apart = false;
            for (std::size_t s = first_side[r]; s < first_side[r + 1] && !apart; ++s)
                apart = occt::flat::highest(f, sides[s].w) + sides[s].c < sides[s].bound - margin;
            if (!apart) return false;
        }
    }
    return true;
}

// The copy with what comes nearer to the input than the distance taken out. The parts are
// split where they cross one another and where they cross the bounds of the ground within
// the distance of an input curve they are not made from; pieces on that ground, and gaps,
// are dropped. The path goes on across a dropped stretch at the point where it comes out
// again, leaving out a loop it made before; a copy that cannot go on is refused.
std::vector<Part> clip(std::vector<Part> parts, const std::vector<Region> &regions, const occt::Chain &ch,
                       const gp_Dir &axis, double d, bool closed) {
    const double ad = std::abs(d), tol = ch.tol, slack = std::min(ch.tol, 1e-3 * ad), meet = 10 * tol;
    if (keeps_whole(parts, regions, ch, axis, ad, slack)) return parts;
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
    const bool joined = trim != 0 && d != 0;
    const occt::CurveEnds &ends = curve_ends(ch, axis, joined);
    const std::vector<Piece> &in = ends.runs;
    std::vector<Piece> raw;
    std::vector<gp_Ax1> raw_pos(joined ? n : 0);  // of the offsets that are lines
    std::vector<std::size_t> kept;  // indices into in of the curves that have an offset
    raw.reserve(n);
    kept.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (joined && ends.line[k]) {
            raw.push_back(line_offset(in[k], ends.line_pos[k], ends.line_side[k], d, k));
            raw_pos[k] = static_cast<const Geom_Line &>(*raw.back().curve).Position();
            kept.push_back(k);
            continue;
        }
        std::optional<Piece> o = offset_piece(in[k], axis, d, ch.tol, k);
        if (o) {
            kept.push_back(k);
            raw.push_back(std::move(*o));
        } else {
            raw.push_back(in[k]);
        }
    }
    if (kept.empty()) throw Refused("the distance is too large for the chain: nothing of the offset is left");
    const bool vanished = kept.size() < n;

    std::vector<Part> parts;
    parts.reserve(n);
    if (!joined) {
        for (std::size_t k : kept) parts.push_back({std::move(raw[k]), k, none, false});
    } else {
        // The joins, and with them the parts in chain order; the ground behind each outer
        // corner's join is noted only when the copy is to be trimmed.
        std::vector<Piece> off;
        // One list for the joins of all corners: a copy of many curves makes no list per corner.
        std::vector<Part> joins;
        Corners corners{off, in, ends, raw, raw_pos, joins, axis, d, ch.tol, request.extend, trim, false, {}, false};
        bool turned = false;
        auto assemble = [&](bool regions) {
            off = raw;
            joins.clear();
            // At most three pieces a corner (extensions and the line between them), else one:
            // the list never grows, which would copy every handle in it.
            joins.reserve((trim == 1 ? 3 : 1) * kept.size());
            corners.gaps = false;
            corners.regions.clear();
            corners.note_regions = regions;
            if (regions) corners.regions.reserve(kept.size());
            for (std::size_t i = 0; i + 1 < kept.size(); ++i) corners.join(kept[i], kept[i + 1]);
            if (ch.closed) corners.join(kept.back(), kept.front());
            parts.clear();
            parts.reserve(kept.size() + joins.size());
            turned = false;
            std::size_t next = 0;  // the corners are joined in chain order, so their joins come in it
            for (std::size_t k : kept) {
                if (off[k].last - off[k].first > 1e-9 * std::max(1.0, std::abs(off[k].first))) {
                    parts.push_back({std::move(off[k]), k, none, false});
                } else {
                    // The cuts of its neighbours turn this offset round: across it, a gap.
                    turned = true;
                    parts.push_back({line_piece(off[k].curve->Value(off[k].first), off[k].curve->Value(off[k].last)),
                                     k, none, true});
                }
                for (; next < joins.size() && joins[next].a == k; ++next)
                    if (!too_short(joins[next].piece) || !is_line(joins[next].piece)) parts.push_back(std::move(joins[next]));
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
            parts = clip(std::move(parts), corners.regions, ch, axis, d, ch.closed);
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
