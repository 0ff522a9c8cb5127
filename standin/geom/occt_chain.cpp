// A picked chain put in order, and its offset frame.
//
// Tolerance: two curve ends meet when they are at most max(1e-4, 1e-6 * size) apart, size
// being the diagonal of the chain's bounding box; the same tolerance bounds how far a curve
// may stray from the chain's plane.
#include <BndLib_Add3dCurve.hxx>
#include <Extrema_ExtCC.hxx>
#include <Geom_Line.hxx>
#include <Bnd_Box.hxx>
#include <GProp_PEquation.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Precision.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "occt_flat.h"
#include "occt_internal.h"

namespace standin::geom {
namespace occt {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

std::string where(const gp_Pnt &p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%g, %g, %g)", p.X(), p.Y(), p.Z());
    return buf;
}

// Meeting points of curve ends: a union-find that counts the ends of each point.
struct Clusters {
    std::vector<std::size_t> parent, size;
    explicit Clusters(std::size_t n) : parent(n), size(n, 1) { std::iota(parent.begin(), parent.end(), 0); }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        parent[a] = b;
        size[b] += size[a];
    }
    std::size_t count(std::size_t i) { return size[find(i)]; }
};

using Cell = std::array<std::int64_t, 3>;

std::size_t cell_hash(const Cell &c) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::int64_t v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

// Curve ends by cell: an open-addressed table of cells, each the head of a list of its ends
// threaded through `next`, so that a chain of ten thousand curves costs no allocation per cell.
class EndCells {
public:
    explicit EndCells(std::size_t ends) : next_(ends, none) {
        std::size_t cap = 16;
        while (cap < 2 * ends) cap <<= 1;
        keys_.resize(cap);
        heads_.assign(cap, none);
    }
    // The first end of a cell, or none.
    std::size_t first(const Cell &c) const { return heads_[slot(c)]; }
    std::size_t next(std::size_t e) const { return next_[e]; }
    void add(const Cell &c, std::size_t e) {
        const std::size_t i = slot(c);
        keys_[i] = c;
        next_[e] = heads_[i];
        heads_[i] = e;
    }

private:
    std::size_t slot(const Cell &c) const {
        const std::size_t mask = keys_.size() - 1;
        std::size_t i = cell_hash(c) & mask;
        while (heads_[i] != none && keys_[i] != c) i = (i + 1) & mask;
        return i;
    }
    std::vector<Cell> keys_;
    std::vector<std::size_t> heads_, next_;
};

bool wcs_axes(const Mat9 &wcs, gp_Dir axes[3]) {
    for (int r = 0; r < 3; ++r) {
        const gp_Vec v(wcs[3 * r], wcs[3 * r + 1], wcs[3 * r + 2]);
        if (!std::isfinite(v.X()) || !std::isfinite(v.Y()) || !std::isfinite(v.Z()) || v.Magnitude() < 1e-12)
            return false;
        axes[r] = gp_Dir(v);
    }
    return true;
}

std::vector<gp_Pnt> chain_points(const std::vector<Link> &links, double tol) {
    std::vector<gp_Pnt> pts;
    for (const Link &l : links) {
        std::vector<gp_Pnt> p = points(l.shape->curve, l.shape->first, l.shape->last, tol);
        if (l.reversed) std::reverse(p.begin(), p.end());
        pts.insert(pts.end(), p.begin(), p.end());
    }
    return pts;
}

void reverse_chain(std::vector<Link> &links) {
    std::reverse(links.begin(), links.end());
    for (Link &l : links) l.reversed = !l.reversed;
}

Piece along_chain(const Link &l) {
    const Shape &s = *l.shape;
    if (!l.reversed) return {s.curve, s.first, s.last, true};
    return {s.curve->Reversed(), s.curve->ReversedParameter(s.last), s.curve->ReversedParameter(s.first), true};
}

}  // namespace

namespace {

// Why a chain is refused: its status and text; status 0 for none.
struct Refusal {
    int status = 0;
    std::string text;
};

// Pairs the curve ends that meet: ends 2i (first parameter) and 2i+1 (last) of curve i, each
// with its mate or none for a free end. Ends are hashed into cells a little over twice the
// tolerance wide, so that the ends near one lie in the two cells along each axis nearest to
// it, with room for rounding at a cell's edge; a meeting point of more than two ends is
// refused as soon as it forms, which also keeps every cell small.
Refusal mate_ends(const std::vector<ShapeRef> &picks, const Bnd_Box &box, double tol, std::vector<std::size_t> &mate) {
    const std::size_t n = picks.size();
    std::vector<gp_Pnt> ends(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        ends[2 * i] = picks[i]->curve->Value(picks[i]->first);
        ends[2 * i + 1] = picks[i]->curve->Value(picks[i]->last);
    }
    const gp_Pnt low = box.CornerMin();
    const double width = 2.5 * tol;
    EndCells cells(2 * n);
    Clusters cl(2 * n);
    for (std::size_t e = 0; e < 2 * n; ++e) {
        // Within the box, so at most size / tol (1e6) cells along an axis.
        const double at[3] = {(ends[e].X() - low.X()) / width, (ends[e].Y() - low.Y()) / width,
                              (ends[e].Z() - low.Z()) / width};
        Cell c, side;
        for (int k = 0; k < 3; ++k) {
            const double cell = std::floor(at[k]);
            c[k] = static_cast<std::int64_t>(cell);
            side[k] = at[k] - cell < 0.5 ? -1 : 1;
        }
        for (int corner = 0; corner < 8; ++corner) {
            const Cell near{c[0] + (corner & 1 ? side[0] : 0), c[1] + (corner & 2 ? side[1] : 0),
                            c[2] + (corner & 4 ? side[2] : 0)};
            for (std::size_t f = cells.first(near); f != none; f = cells.next(f))
                if (ends[e].Distance(ends[f]) <= tol) cl.join(e, f);
        }
        if (cl.count(e) > 2) return {status_not_connected, "3 or more curve ends meet near " + where(ends[e])};
        cells.add(c, e);
    }
    mate.assign(2 * n, none);
    std::vector<std::size_t> first_of(2 * n, none);
    for (std::size_t e = 0; e < 2 * n; ++e) {
        const std::size_t root = cl.find(e);
        if (first_of[root] == none) {
            first_of[root] = e;
        } else {
            mate[e] = first_of[root];
            mate[first_of[root]] = e;
        }
    }
    return {};
}

// The curves end to end into ch.links, from a free end, or for a loop from the first pick
// in its own direction.
Refusal walk_chain(const std::vector<ShapeRef> &picks, const std::vector<std::size_t> &mate, Chain &ch) {
    const std::size_t n = picks.size();
    std::size_t free_end = none, free_count = 0;
    for (std::size_t e = 0; e < 2 * n; ++e)
        if (mate[e] == none) {
            ++free_count;
            if (free_end == none) free_end = e;
        }
    const char *broken = "the curves do not join end to end into one chain";
    if (free_count != 0 && free_count != 2) return {status_not_connected, broken};
    const std::size_t entry = free_count ? free_end : 0;
    std::vector<bool> seen(n, false);
    for (std::size_t e = entry;;) {
        const std::size_t i = e / 2;
        if (seen[i]) return {status_not_connected, broken};
        seen[i] = true;
        ch.links.push_back(Link{picks[i], (e % 2) == 1, i, Piece{}});
        const std::size_t next = mate[e ^ 1];
        if (next == none || next == entry) break;
        e = next;
    }
    if (ch.links.size() != n) return {status_not_connected, "the curves form more than one chain"};
    ch.closed = free_count == 0;
    return {};
}

// The chain's plane from points along every curve, its normal on the WCS +Z side (+X, then
// +Y, for planes that contain the WCS Z axis).
Refusal chain_plane(const gp_Dir axes[3], Chain &ch) {
    const std::vector<gp_Pnt> pts = chain_points(ch.links, ch.tol);
    TColgp_Array1OfPnt arr(1, static_cast<int>(pts.size()));
    for (std::size_t i = 0; i < pts.size(); ++i) arr.SetValue(static_cast<int>(i) + 1, pts[i]);
    GProp_PEquation eq(arr, ch.tol);
    if (eq.IsPoint()) return {status_failed, "the chain has no extent"};
    if (eq.IsPlanar()) {
        ch.normal = eq.Plane().Axis().Direction();
    } else if (eq.IsLinear()) {
        // A straight chain spans no plane of its own; it takes the WCS XY plane through it
        // when it runs perpendicular to the WCS Z axis.
        double lo = INFINITY, hi = -INFINITY;
        for (const gp_Pnt &p : pts) {
            const double z = p.XYZ().Dot(axes[2].XYZ());
            lo = std::min(lo, z);
            hi = std::max(hi, z);
        }
        if (hi - lo > ch.tol)
            return {status_not_coplanar, "a straight chain that is not perpendicular to the WCS Z axis spans no plane"};
        ch.normal = axes[2];
    } else {
        return {status_not_coplanar, "the curves do not lie in one plane"};
    }
    for (const gp_Dir &a : {axes[2], axes[0], axes[1]}) {
        const double d = ch.normal.Dot(a);
        if (std::abs(d) > 1e-9) {
            if (d < 0) ch.normal.Reverse();
            break;
        }
    }
    return {};
}

// The chain's run: a loop counter-clockwise seen from the draft direction, so that a positive
// distance grows it, beginning with the first pick; an open chain the way its first pick runs.
void orient(Chain &ch, double size) {
    auto first = [&ch] {
        return std::find_if(ch.links.begin(), ch.links.end(), [](const Link &l) { return l.pick == 0; });
    };
    if (ch.closed) {
        const std::vector<gp_Pnt> ring = chain_points(ch.links, std::max(ch.tol, 1e-3 * size));
        double area = 0;
        for (std::size_t i = 1; i + 1 < ring.size(); ++i)
            area += gp_Vec(ring[0], ring[i]).Crossed(gp_Vec(ring[0], ring[i + 1])).Dot(gp_Vec(ch.normal));
        if (area < 0) reverse_chain(ch.links);
        std::rotate(ch.links.begin(), first(), ch.links.end());
    } else if (first()->reversed) {
        reverse_chain(ch.links);
    }
    for (Link &l : ch.links) l.run = along_chain(l);
}

}  // namespace

Chain order_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs) {
    Chain ch;
    auto fail = [&ch](int status, const std::string &text) {
        ch.status = status;
        ch.error = text;
        ch.links.clear();
        return ch;
    };
    if (picks.empty()) return fail(status_failed, "no curves were given");
    for (std::size_t i = 0; i < picks.size(); ++i)
        if (!picks[i] || picks[i]->curve.IsNull())
            return fail(status_failed, "curve " + std::to_string(i + 1) + " has no geometry");
    gp_Dir axes[3];
    if (!wcs_axes(wcs, axes)) return fail(status_failed, "the WCS has a zero or non-finite axis");
    Bnd_Box box;
    for (const ShapeRef &s : picks) BndLib_Add3dCurve::Add(GeomAdaptor_Curve(s->curve, s->first, s->last), 0.0, box);
    const double size = std::sqrt(box.SquareExtent());
    ch.tol = std::max(1e-4, 1e-6 * size);
    std::vector<std::size_t> mate;
    Refusal r = mate_ends(picks, box, ch.tol, mate);
    if (r.status == 0) r = walk_chain(picks, mate, ch);
    if (r.status == 0) r = chain_plane(axes, ch);
    if (r.status != 0) return fail(r.status, r.text);
    orient(ch, size);
    return ch;
}

std::shared_ptr<const Chain> ordered_chain(const std::vector<ShapeRef> &picks, const Mat9 &wcs) {
    // One chain is kept; holding its curves keeps their addresses from being reused.
    struct Kept {
        std::vector<ShapeRef> picks;
        Mat9 wcs{};
        std::shared_ptr<const Chain> chain;
    };
    thread_local Kept kept;
    if (kept.chain && kept.wcs == wcs && kept.picks == picks) return kept.chain;
    kept = Kept{};
    auto ch = std::make_shared<const Chain>(order_chain(picks, wcs));
    if (ch->status == 0) kept = Kept{picks, wcs, ch};
    return ch;
}

namespace {

void build_boxes(const Chain &ch) {
    Proximity &pr = ch.near;
    if (pr.boxes.size() == ch.links.size()) return;
    std::vector<Bnd_Box> boxes;
    for (const Link &l : ch.links) {
        Bnd_Box b;
        BndLib_Add3dCurve::Add(GeomAdaptor_Curve(l.run.curve, l.run.first, l.run.last), ch.tol, b);
        boxes.push_back(b);
    }
    pr.boxes.build(std::move(boxes));
}

bool neighbours(const Chain &ch, std::size_t a, std::size_t b) {
    const std::size_t n = ch.links.size();
    return a == b || a + 1 == b || b + 1 == a || (ch.closed && ((a == 0 && b == n - 1) || (b == 0 && a == n - 1)));
}

// Distance between two curves of the chain; two lines directly, as long chains of lines need it
// fast, and lines and arcs of the plane exactly.
double curve_distance(const Chain &ch, std::size_t ia, std::size_t ib) {
    const Piece &a = ch.links[ia].run, &b = ch.links[ib].run;
    Handle(Geom_Line) la = Handle(Geom_Line)::DownCast(a.curve), lb = Handle(Geom_Line)::DownCast(b.curve);
    if (!la.IsNull() && !lb.IsNull()) {
        const gp_Pnt a0 = la->Value(a.first), a1 = la->Value(a.last), b0 = lb->Value(b.first), b1 = lb->Value(b.last);
        double best = std::min({distance_to_piece(b, a0), distance_to_piece(b, a1), distance_to_piece(a, b0),
                                distance_to_piece(a, b1)});
        // Segments that cross between their ends.
        const gp_Vec u(la->Position().Direction()), v(lb->Position().Direction()), w(lb->Position().Location(),
                                                                                    la->Position().Location());
        const double c = u.Dot(v), den = 1 - c * c;
        if (den > 1e-12) {
            const double s = (c * v.Dot(w) - u.Dot(w)) / den, t = (v.Dot(w) - c * u.Dot(w)) / den;
            if (s > a.first && s < a.last && t > b.first && t < b.last)
                best = std::min(best, la->Value(s).Distance(lb->Value(t)));
        }
        return best;
    }
    // The kernel's extrema miss the nearest point where it lies at an end of one curve and
    // inside the other, or on an arc whose range runs past its period.
    const FlatChain &fc = flat_chain(ch);
    const double exact = flat::distance(fc.curves[ia], fc.curves[ib]);
    if (exact >= 0) return exact;
    const GeomAdaptor_Curve ca(a.curve, a.first, a.last), cb(b.curve, b.first, b.last);
    const Extrema_ExtCC ex(ca, cb, a.first, a.last, b.first, b.last, Precision::PConfusion(), Precision::PConfusion());
    // Curves at a constant distance have one distance and no points.
    double best = std::numeric_limits<double>::max();
    if (ex.IsDone() && ex.NbExt() > 0) {
        const int n = ex.IsParallel() ? 1 : ex.NbExt();
        for (int i = 1; i <= n; ++i) best = std::min(best, std::sqrt(ex.SquareDistance(i)));
    }
    for (const Piece *p : {&a, &b})
        for (const double u : {p->first, p->last})
            best = std::min(best, distance_to_piece(p == &a ? b : a, p->curve->Value(u)));
    return best;
}

}  // namespace

bool near_pairs_within(const Chain &ch, double r) {
    Proximity &pr = ch.near;
    if (r > pr.radius) {
        // Looked for further than asked, so that the growing distances of a series of copies
        // look again only now and then.
        build_boxes(ch);
        const double reach = 2 * r;
        pr.pairs.clear();
        std::vector<std::size_t> found;
        for (std::size_t a = 0; a < ch.links.size(); ++a) {
            Bnd_Box q = pr.boxes.box(a);
            q.Enlarge(reach);
            pr.boxes.overlapping(q, found);
            for (std::size_t b : found) {
                if (b <= a || neighbours(ch, a, b) || pr.boxes.box(a).Distance(pr.boxes.box(b)) > reach) continue;
                const double dist = curve_distance(ch, a, b);
                if (dist <= reach) pr.pairs.push_back({a, b, dist});
            }
        }
        pr.radius = reach;
        pr.first.assign(ch.links.size() + 1, 0);
        for (const Proximity::Pair &p : pr.pairs) {
            ++pr.first[p.a + 1];
            ++pr.first[p.b + 1];
        }
        for (std::size_t c = 1; c < pr.first.size(); ++c) pr.first[c] += pr.first[c - 1];
        pr.by_curve.resize(2 * pr.pairs.size());
        std::vector<std::size_t> at(pr.first.begin(), pr.first.end() - 1);
        for (const Proximity::Pair &p : pr.pairs) {
            pr.by_curve[at[p.a]++] = p;
            pr.by_curve[at[p.b]++] = {p.b, p.a, p.distance};
        }
    }
    for (const Proximity::Pair &p : pr.pairs)
        if (p.distance <= r) return true;
    return false;
}

namespace {

// The unit tangent of the piece at u seen in the plane with this normal; zero where it has none.
gp_Vec flat_tangent(const Piece &p, double u, const gp_Dir &normal) {
    gp_Pnt x;
    gp_Vec t;
    p.curve->D1(u, x, t);
    t -= gp_Vec(normal) * t.Dot(gp_Vec(normal));
    return t.Magnitude() > 1e-12 ? t.Normalized() : gp_Vec(0, 0, 0);
}

double angle_between(const gp_Vec &a, const gp_Vec &b) {
    return a.SquareMagnitude() > 0 && b.SquareMagnitude() > 0 ? a.Angle(b) : M_PI;
}

// How far the piece turns along its length in the plane: an arc about the normal by its sweep,
// a line not at all, other curves by the angles between tangents at close steps.
double turning(const Piece &p, const gp_Dir &normal) {
    if (as_line(p.curve)) return 0;
    const Geom_Circle *c = as_circle(p.curve);
    if (c && std::abs(c->Axis().Direction().Dot(normal)) > 1 - 1e-9) return p.last - p.first;
    constexpr int steps = 64;
    double sum = 0;
    gp_Vec prev = flat_tangent(p, p.first, normal);
    for (int i = 1; i <= steps; ++i) {
        const gp_Vec t = flat_tangent(p, p.first + (p.last - p.first) * i / steps, normal);
        sum += angle_between(prev, t);
        prev = t;
    }
    return sum;
}

}  // namespace

bool neighbours_turn_back(const Chain &ch) {
    if (ch.turns_back >= 0) return ch.turns_back != 0;
    const std::size_t n = ch.links.size();
    std::vector<double> turn(n);
    for (std::size_t k = 0; k < n; ++k) turn[k] = turning(ch.links[k].run, ch.normal);
    bool back = false;
    for (std::size_t k = 0; k + 1 < n + (ch.closed && n > 1 ? 1 : 0) && !back; ++k) {
        const Piece &a = ch.links[k].run, &b = ch.links[(k + 1) % n].run;
        const double corner =
            angle_between(flat_tangent(a, a.last, ch.normal), flat_tangent(b, b.first, ch.normal));
        back = turn[k] + corner + turn[(k + 1) % n] > M_PI + 1e-9;
    }
    ch.turns_back = back ? 1 : 0;
    return back;
}

const BoxIndex &curve_boxes(const Chain &ch) {
    build_boxes(ch);
    return ch.near.boxes;
}

std::vector<std::size_t> curves_near(const Chain &ch, const gp_Pnt &p, double r) {
    build_boxes(ch);
    Bnd_Box q;
    q.Add(p);
    q.Enlarge(r);
    return ch.near.boxes.overlapping(q);
}

}  // namespace occt

Frame offset_direction(const std::vector<ShapeRef> &chain, const Mat9 &wcs, const Vec3 &) {
    Frame f;
    try {
        const std::shared_ptr<const occt::Chain> kept = occt::ordered_chain(chain, wcs);
        const occt::Chain &ch = *kept;
        if (ch.status != 0) {
            f.status = ch.status;
            f.error = ch.error;
            return f;
        }
        const occt::Link &first =
            *std::find_if(ch.links.begin(), ch.links.end(), [](const occt::Link &l) { return l.pick == 0; });
        gp_Pnt p;
        gp_Vec t;
        first.shape->curve->D1(occt::mid_parameter(*first.shape), p, t);
        if (first.reversed) t.Reverse();
        // A positive distance offsets to the right of the chain's run, seen from the draft side.
        gp_Vec dir = t.Crossed(gp_Vec(ch.normal));
        if (dir.Magnitude() < 1e-12) {
            f.status = occt::status_failed;
            f.error = "the first curve has no tangent at its midpoint";
            return f;
        }
        dir.Normalize();
        f.dir = occt::v3(dir.XYZ());
        f.draft = occt::v3(ch.normal.XYZ());
        f.point = occt::v3(p.XYZ());
    } catch (const Standard_Failure &e) {
        f = Frame{};
        f.status = occt::status_failed;
        f.error = occt::failure_text(e);
    } catch (const std::exception &e) {
        f = Frame{};
        f.status = occt::status_failed;
        f.error = e.what();
    } catch (...) {
        f = Frame{};
        f.status = occt::status_failed;
        f.error = "unknown failure";
    }
    return f;
}

}  // namespace standin::geom
