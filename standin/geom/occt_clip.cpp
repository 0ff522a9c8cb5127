// The trim of a copy that comes near the chain: what comes nearer to the input than the
// distance is taken out, and the copy goes on where it comes out again.
#include <BndLib_Add3dCurve.hxx>
#include <Bnd_Box.hxx>
#include <ElCLib.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cmath>

#include "occt_flat.h"
#include "occt_offset.h"

namespace standin::geom::occt {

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

namespace {

// Whether the part belongs to the corner whose join closes off the region: the offset of one
// of its curves, or its own join. The join of a neighbouring corner is not part of it.
bool part_of(const Region &g, const Part &p) {
    if (p.b == none) return g.a == p.a || g.b == p.a;
    return g.a == p.a && g.b == p.b;
}

// The curves that bound the ground within ad of an input curve: its offsets to both sides,
// circles about its ends where the ground takes them in (see Trim::round_start) and, where an
// end meets another curve, a line square to it there. A part that crosses none of them is
// wholly inside or wholly outside that ground.
std::vector<Piece> zone_bounds(const Piece &c, const gp_Dir &axis, double ad, double tol, bool round_start,
                               bool round_end, bool free_start, bool free_end) {
    std::vector<Piece> out;
    for (const bool at_start : {true, false}) {
        const double u = at_start ? c.first : c.last;
        gp_Pnt end;
        gp_Vec t;
        c.curve->D1(u, end, t);
        if (at_start ? round_start : round_end) out.push_back({new Geom_Circle(gp_Ax2(end, axis), ad), 0.0, 2 * M_PI, true});
        if (at_start ? free_start : free_end) continue;
        const gp_Vec n = across(t, axis).Crossed(gp_Vec(axis));
        if (n.Magnitude() > 1e-12)
            out.push_back(line_piece(end.Translated(n.Normalized() * -(ad + tol)), end.Translated(n.Normalized() * (ad + tol))));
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

// The ground behind each join as the trim tests it (see inside): a point is behind it when
// w . x + c >= bound holds for every edge, strictly above for those not from the corner.
// The trim tests a point only against the joins whose polygon's box it comes within the
// slack of; the same boxes are looked up here. Discs need nothing: they lie about a corner
// of the chain, so a part that keeps its distance from the corner's curves keeps out of them.
class JoinSides {
public:
    struct Side {
        flat::P2 w;
        double c, bound;
    };
    JoinSides(const std::vector<Region> &regions, const FlatChain &fc, const gp_Dir &axis, double sense, double slack)
        : regions_(regions), fc_(fc), axis_(axis), sense_(sense), slack_(slack), made_(regions.size()),
          after_(fc.curves.size(), {none, none}) {
        pool_.reserve(5 * regions.size());  // a polygon has at most five sides: the pool never grows
        // Where curves vanished after c, the corner has a join about each end beside them.
        for (std::size_t k = 0; k < regions.size(); ++k)
            if (!regions[k].disc && regions[k].a < after_.size()) {
                std::array<std::size_t, 2> &a = after_[regions[k].a];
                a[a[0] == none ? 0 : 1] = k;
            }
    }
    // Sides of one polygon, held in one list for all of them: no list a polygon.
    struct Sides {
        const Side *first;
        std::size_t count;
        bool empty() const { return count == 0; }
        std::size_t size() const { return count; }
        const Side &operator[](std::size_t i) const { return first[i]; }
    };
    // The regions with a polygon behind the join of the corner after curve c, or none.
    const std::array<std::size_t, 2> &after(std::size_t c) const { return after_[c]; }
    // The sides of region k's polygon, found when first asked for; none for a disc or a
    // polygon without area, which nothing lies behind. Good until sides is next asked for.
    Sides sides(std::size_t k);
    // The regions whose polygons' boxes overlap q, into out.
    void overlapping(const Bnd_Box &q, std::vector<std::size_t> &out);

private:
    const std::vector<Region> &regions_;
    const FlatChain &fc_;
    const gp_Dir axis_;
    const double sense_, slack_;
    struct Made {
        std::uint32_t at = 0;
        std::uint8_t count = 0;
        bool done = false;
    };
    std::vector<Made> made_;  // of each region: where its sides are in pool_
    std::vector<Side> pool_;
    std::vector<std::array<std::size_t, 2>> after_;
    std::optional<BoxIndex> index_;

    void add_sides(std::size_t k);
};

JoinSides::Sides JoinSides::sides(std::size_t k) {
    Made &m = made_[k];
    if (!m.done) add_sides(k);
    return {pool_.data() + m.at, m.count};
}

void JoinSides::add_sides(std::size_t k) {
    Made &m = made_[k];
    m.done = true;
    m.at = static_cast<std::uint32_t>(pool_.size());
    const Region &r = regions_[k];
    if (r.disc) return;
    const std::size_t n = r.corners;
    double area = 0;
    for (std::size_t i = 1; i + 1 < n; ++i)
        area += gp_Vec(r.polygon[0], r.polygon[i]).Crossed(gp_Vec(r.polygon[0], r.polygon[i + 1])).Dot(gp_Vec(axis_));
    if (std::abs(area) <= 1e-18) return;  // never inside
    const double orient = (area > 0 ? 1 : -1) * sense_;
    for (std::size_t i = 0; i < n; ++i) {
        const gp_Pnt &p = r.polygon[i], &q = r.polygon[(i + 1) % n];
        const gp_Vec e(p, q);
        if (e.Magnitude() <= 1e-12) continue;
        const flat::P2 p2 = fc_.plane.at(p), e2 = fc_.plane.at(q) - p2;
        const flat::P2 w = (orient / e.Magnitude()) * flat::P2{-e2.y, e2.x};
        const bool from_corner = i == 0 || i + 1 == n;
        pool_.push_back({w, -flat::dot(w, p2), from_corner ? -slack_ : slack_});
        ++m.count;
    }
}

void JoinSides::overlapping(const Bnd_Box &q, std::vector<std::size_t> &out) {
    if (!index_) {
        std::vector<Bnd_Box> boxes(regions_.size());
        for (std::size_t k = 0; k < regions_.size(); ++k)
            if (!sides(k).empty())
                for (std::size_t i = 0; i < regions_[k].corners; ++i) boxes[k].Add(regions_[k].polygon[i]);
        index_.emplace().build(std::move(boxes));
    }
    index_->overlapping(q, out);
}

// The part's box in space: its ends, and for an arc its whole circle.
Bnd_Box part_reach(const Piece &piece, const flat::Flat &f) {
    Bnd_Box reach;
    if (f.kind == flat::Flat::segment) {
        const gp_Ax1 &pos = static_cast<const Geom_Line &>(*piece.curve).Position();
        reach.Add(ElCLib::LineValue(piece.first, pos));
        reach.Add(ElCLib::LineValue(piece.last, pos));
    } else {
        reach.Add(piece.curve->Value(piece.first));
        reach.Add(piece.curve->Value(piece.last));
    }
    if (f.kind == flat::Flat::arc) {
        const Geom_Circle &circle = *as_circle(piece.curve);
        const gp_XYZ &n = circle.Axis().Direction().XYZ(), &o = circle.Location().XYZ();
        const double r = circle.Radius();
        const gp_XYZ half(r * std::sqrt(std::max(0.0, 1 - n.X() * n.X())), r * std::sqrt(std::max(0.0, 1 - n.Y() * n.Y())),
                          r * std::sqrt(std::max(0.0, 1 - n.Z() * n.Z())));
        reach.Add(gp_Pnt(o - half));
        reach.Add(gp_Pnt(o + half));
    }
    return reach;
}

// The farthest any corner of a region's polygon lies from the corner of the chain it closes off.
double regions_reach(const std::vector<Region> &regions, const FlatChain &fc, double ad) {
    double most = ad;
    for (const Region &r : regions) {
        if (r.disc) continue;
        const flat::P2 v = fc.plane.at(r.corner);
        for (std::size_t i = 0; i < r.corners; ++i) most = std::max(most, flat::norm(fc.plane.at(r.polygon[i]) - v));
    }
    return most;
}

// The farthest any point of the box lies from v.
double farthest(const flat::Box2 &b, flat::P2 v) {
    const double dx = std::max(std::abs(b.lo[0] - v.x), std::abs(b.hi[0] - v.x));
    const double dy = std::max(std::abs(b.lo[1] - v.y), std::abs(b.hi[1] - v.y));
    return std::sqrt(dx * dx + dy * dy);
}

// The curves of the chain that can come nearer than bound to curve a: its neighbours, and the
// curves the chain's pairs put nearer than that (out is cleared first). False when the pairs
// were not looked for as far as bound.
bool near_by_pairs(const Chain &ch, std::size_t a, double bound, std::vector<std::uint32_t> &out) {
    const Proximity &pr = ch.near;
    const std::size_t n = ch.links.size();
    if (!(bound < pr.radius) || pr.first.size() != n + 1 || a >= n) return false;
    out.clear();
    if (a > 0 || ch.closed) out.push_back(static_cast<std::uint32_t>((a + n - 1) % n));
    if (a + 1 < n || ch.closed) out.push_back(static_cast<std::uint32_t>((a + 1) % n));
    for (std::size_t i = pr.first[a]; i < pr.first[a + 1]; ++i)
        if (pr.by_curve[i].distance < bound) out.push_back(static_cast<std::uint32_t>(pr.by_curve[i].b));
    return true;
}

// Whether the trim would keep the copy as it is: no part is a gap, none comes nearer than the
// distance (less the slack) to a curve of the chain it is not made from, and none reaches
// behind the join of a corner it is not part of. Shown on exact distances of lines and arcs in
// the plane; where that cannot show it, the full trim decides.
bool keeps_whole(const std::vector<Part> &parts, const std::vector<Region> &regions, const Chain &ch,
                 const gp_Dir &axis, double ad, double slack) {
    const double along = axis.Dot(ch.normal);
    if (std::abs(along) < 1 - 1e-9) return false;
    const FlatChain &fc = flat_chain(ch);
    if (!fc.measured) return false;
    // Well above the rounding of the measures, well below the slack the trim allows.
    const double margin = 1e-3 * ch.tol, least = ad - slack + margin;
    if (!(least > 0)) return false;
    JoinSides js(regions, fc, axis, along > 0 ? 1 : -1, slack);
    const double region_reach = regions_reach(regions, fc, ad);
    std::vector<std::uint32_t> near;
    std::vector<std::size_t> joins_near;
    for (const Part &p : parts) {
        if (p.gap) return false;
        const flat::Flat f = flat::flat_of(p.piece, fc.plane, 0);
        if (f.kind == flat::Flat::other) return false;
        // Every point of a curve's offset lies at the distance from it, every point of a join
        // within its box's reach of the corner: the pairs of curves that lie near each other
        // then bound which curves the part can come near, without looking them up.
        const double reach_p = p.b == none ? ad : farthest(f.box, fc.curves[p.a].b);
        if (!near_by_pairs(ch, p.a, least + reach_p + margin, near)) fc.grid.query(f.box.enlarged(ad), near);
        // A join is held to its own curves as well: the one it follows is no pair of itself.
        if (p.b != none) near.push_back(static_cast<std::uint32_t>(p.a));
        for (std::uint32_t c : near) {
            // A join keeps its distance from its own curves too (a chamfer comes nearer to its
            // corner: the full trim decides there).
            if ((c == p.a || c == p.b) && p.b == none) continue;
            if (!flat::at_least(f, fc.curves[c], least)) return false;
        }
        // Likewise the joins: a polygon lies within region_reach of its corner, the end of a
        // curve that comes as near the part as the corner does.
        if (near_by_pairs(ch, p.a, reach_p + region_reach + slack + 2 * margin, near)) {
            joins_near.clear();
            near.push_back(static_cast<std::uint32_t>(p.a));
            for (std::uint32_t c : near)
                for (std::size_t r : js.after(c))
                    if (r != none) joins_near.push_back(r);
        } else {
            Bnd_Box reach = part_reach(p.piece, f);
            reach.Enlarge(slack + margin);
            js.overlapping(reach, joins_near);
        }
        for (std::size_t r : joins_near) {
            const Region &g = regions[r];
            if (part_of(g, p)) continue;
            const JoinSides::Sides sides = js.sides(r);
            bool apart = sides.empty();
            for (std::size_t s = 0; s < sides.size() && !apart; ++s)
                apart = flat::highest(f, sides[s].w) + sides[s].c < sides[s].bound - margin;
            if (!apart) return false;
        }
    }
    return true;
}

// What the trim of one copy works with.
struct Trim {
    const Chain &ch;
    const std::vector<Region> &regions;
    const gp_Dir axis;
    const double ad, tol, slack, meet;
    const bool closed;
    BoxIndex region_index;  // of the regions' boxes

    // Of each curve: 1 where the corner after it has a polygon behind its join, 2 where the
    // corner before it has (not the same corner where curves between vanished, which have both).
    std::vector<unsigned char> polygon_at;

    // Only an open chain has free ends: the start of its first curve and the end of its last.
    bool free_start(std::size_t c) const { return !ch.closed && c == 0; }
    bool free_end(std::size_t c) const { return !ch.closed && c + 1 == ch.links.size(); }
    // Whether the ground of curve c takes in the disc about its start (end): at free ends, at
    // inner corners and round joins; behind an extension or a chamfer the polygon decides.
    bool round_start(std::size_t c) const {
        return free_start(c) || !(polygon_at[c] & 2);
    }
    bool round_end(std::size_t c) const { return free_end(c) || !(polygon_at[c] & 1); }
    // Whether curve c lies strictly between the curves of the corner a join joins: one that
    // vanished there.
    bool between(const Part &join, std::size_t c) const {
        if (join.b == none) return false;
        const std::size_t n = ch.links.size();
        return (c + n - join.a) % n < (join.b + n - join.a) % n && c != join.a;
    }
};

std::vector<unsigned char> polygons_at(const std::vector<Region> &regions, std::size_t n) {
    std::vector<unsigned char> out(n, 0);
    for (const Region &r : regions) {
        if (r.disc || r.a >= n || r.b >= n) continue;
        out[r.a] |= 1;
        out[r.b] |= 2;
        // Curves that vanished between them lie behind the joins about their ends.
        for (std::size_t c = (r.a + 1) % n; c != r.b; c = (c + 1) % n) out[c] |= 3;
    }
    return out;
}

BoxIndex part_index(const std::vector<Part> &parts, double tol) {
    std::vector<Bnd_Box> boxes(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i)
        BndLib_Add3dCurve::Add(GeomAdaptor_Curve(parts[i].piece.curve, parts[i].piece.first, parts[i].piece.last),
                               tol, boxes[i]);
    BoxIndex index;
    index.build(std::move(boxes));
    return index;
}

BoxIndex region_index(const std::vector<Region> &regions, double ad) {
    std::vector<Bnd_Box> boxes(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        if (regions[r].disc) {
            boxes[r].Add(regions[r].corner);
            boxes[r].Enlarge(ad);
        } else {
            for (std::size_t i = 0; i < regions[r].corners; ++i) boxes[r].Add(regions[r].polygon[i]);
        }
    }
    BoxIndex index;
    index.build(std::move(boxes));
    return index;
}

// Where each part is to be split: where it crosses another part (other than where it runs
// into the next), and where it crosses the bounds of the ground of a curve it is not made from.
// The parts from `chained` on are no links of the copy, so they run into none.
std::vector<std::vector<double>> split_points(const Trim &t, const std::vector<Part> &parts, const BoxIndex &index,
                                              std::size_t chained) {
    const std::size_t n = parts.size();
    std::vector<std::vector<double>> splits(n);
    std::vector<std::vector<Piece>> bounds(t.ch.links.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (parts[i].gap) continue;
        const Piece &p = parts[i].piece;
        for (std::size_t j : index.overlapping(index.box(i))) {
            if (j <= i || parts[j].gap) continue;
            const Piece &q = parts[j].piece;
            // Where one part runs into the next, they touch by construction.
            const bool next = j == i + 1 && j < chained, wrap = t.closed && i == 0 && j + 1 == chained;
            for (const auto &[u, v] : crossings(p, p.first, p.last, q, q.first, q.last, t.tol)) {
                const gp_Pnt x = p.curve->Value(u);
                if (next && x.Distance(p.curve->Value(p.last)) <= t.meet) continue;
                if (wrap && x.Distance(p.curve->Value(p.first)) <= t.meet) continue;
                splits[i].push_back(u);
                splits[j].push_back(v);
            }
        }
        Bnd_Box reach = index.box(i);
        reach.Enlarge(t.ad);
        for (std::size_t c : curve_boxes(t.ch).overlapping(reach)) {
            if ((c == parts[i].a || c == parts[i].b) && parts[i].b == none) continue;
            if (bounds[c].empty())
                bounds[c] = zone_bounds(t.ch.links[c].run, t.axis, t.ad, t.tol, t.round_start(c), t.round_end(c),
                                        t.free_start(c), t.free_end(c));
            for (const Piece &z : bounds[c])
                for (const auto &uv : crossings(p, p.first, p.last, z, z.first, z.last, t.tol))
                    splits[i].push_back(uv.first);
        }
    }
    return splits;
}

// Whether a piece of a part keeps off the ground of the curves it is not made from and out of
// the joins of corners it is not part of, judged at three points along it.
bool keeps(const Trim &t, const Part &piece) {
    if (piece.gap) return false;
    for (double f : {0.25, 0.5, 0.75}) {
        const gp_Pnt x = piece.piece.curve->Value(piece.piece.first + f * (piece.piece.last - piece.piece.first));
        for (std::size_t c : curves_near(t.ch, x, t.ad)) {
            // No point comes nearer than the distance to a corner of the chain either, but
            // where an extension or a chamfer is the corner's join: its polygon decides.
            bool first = t.round_start(c), last = t.round_end(c);
            // An extension or a chamfer about the ends beside curves that vanished stands for
            // them: its polygons decide there, as at any corner so joined.
            if (piece.about_ends && t.between(piece, c)) continue;
            if (c == piece.a || c == piece.b) {
                if (piece.b == none) continue;  // a curve's own offset
                // A join keeps its distance from its own curves too, but for the corner it joins.
                if (c == piece.a) last = false;
                if (c == piece.b) first = false;
            }
            if (distance_to_piece(t.ch.links[c].run, x, first, last) < t.ad - t.slack) return false;
        }
        Bnd_Box at;
        at.Add(x);
        at.Enlarge(t.slack);
        for (std::size_t r : t.region_index.overlapping(at)) {
            const Region &g = t.regions[r];
            const bool own = part_of(g, piece);
            if (!own && inside(g, x, t.axis, t.ad, t.slack)) return false;
        }
    }
    return true;
}

// A piece of a part between two of its split points, judged.
struct Sub {
    Part part;
    std::size_t from = 0;  // index of its part
    bool keep = true;
};

// Whether a piece keeps its distance from every curve of the chain, ends included, judged at
// three points along it.
bool clear_of_chain(const Trim &t, const Part &piece) {
    for (double f : {0.25, 0.5, 0.75}) {
        const gp_Pnt x = piece.piece.curve->Value(piece.piece.first + f * (piece.piece.last - piece.piece.first));
        for (std::size_t c : curves_near(t.ch, x, t.ad))
            if (distance_to_piece(t.ch.links[c].run, x) < t.ad - t.slack) return false;
    }
    return true;
}

// Whether a piece of a circle about a corner of the chain (the part's a is the curve before
// it) keeps its distance from every curve, ends included, and out of the joins of other corners.
bool keeps_about_corner(const Trim &t, const Part &piece) {
    const std::size_t n = t.ch.links.size();
    if (!clear_of_chain(t, piece)) return false;
    for (double f : {0.25, 0.5, 0.75}) {
        const gp_Pnt x = piece.piece.curve->Value(piece.piece.first + f * (piece.piece.last - piece.piece.first));
        Bnd_Box at;
        at.Add(x);
        at.Enlarge(t.slack);
        for (std::size_t r : t.region_index.overlapping(at)) {
            const Region &g = t.regions[r];
            // Its own corner, or one of those that vanished between g's curves.
            const bool own = (piece.a + n - g.a) % n < (g.b + n - g.a) % n;
            if (!own && inside(g, x, t.axis, t.ad, t.slack)) return false;
        }
    }
    return true;
}

// The parts from `chained` on are circles about the chain's corners; where there are such,
// the offsets of curves keep their distance from the corners too, which the circles stand for.
std::vector<Sub> judged_pieces(const Trim &t, const std::vector<Part> &parts,
                               const std::vector<std::vector<double>> &splits, bool *dropped,
                               std::size_t chained) {
    std::vector<Sub> subs;
    *dropped = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<double> at = splits[i];
        at.push_back(parts[i].piece.first);
        at.push_back(parts[i].piece.last);
        std::sort(at.begin(), at.end());
        for (std::size_t s = 0; s + 1 < at.size(); ++s) {
            Part piece = parts[i];
            piece.piece.first = std::max(at[s], parts[i].piece.first);
            piece.piece.last = std::min(at[s + 1], parts[i].piece.last);
            if (too_short(piece.piece)) continue;
            const bool keep = i >= chained ? keeps_about_corner(t, piece)
                                           : keeps(t, piece) && (chained == parts.size() || piece.b != none ||
                                                                 clear_of_chain(t, piece));
            *dropped = *dropped || !keep;
            subs.push_back({piece, i, keep});
        }
    }
    return subs;
}

gp_Pnt start_of(const Sub &s) { return s.part.piece.curve->Value(s.part.piece.first); }
gp_Pnt end_of(const Sub &s) { return s.part.piece.curve->Value(s.part.piece.last); }

const char *const falls_apart = "the offset falls apart into separate pieces where the chain comes back near itself";
const char *const nothing_left = "the distance is too large for the chain: nothing of the offset is left";

using Path = std::vector<Sub>;

// Goes on from the path at point x: its end, or the start of a piece on it, leaving out the
// loop that the path made from there.
bool go_on_at(Path &path, const gp_Pnt &x, double meet) {
    if (end_of(path.back()).Distance(x) <= meet) return true;
    for (std::size_t i = path.size(); i-- > 0;)
        if (start_of(path[i]).Distance(x) <= meet) {
            path.resize(i);
            return true;
        }
    return false;
}

// The first kept piece from i on that begins where the path ends; none if there is none.
std::size_t goes_on_later(const std::vector<Sub> &subs, std::size_t i, const gp_Pnt &x, double meet) {
    for (std::size_t k = i; k < subs.size(); ++k)
        if (subs[k].keep && start_of(subs[k]).Distance(x) <= meet) return k;
    return none;
}

// Where a loop's path cannot close across a dropped stretch (a chamfer or extension that dips
// into the ground of a short neighbour's inner corner and never meets the next copy), a join's
// line on either side is carried on, by at most the distance, to where it meets the curve on the
// other side; that curve may go back over what was dropped of its own part, never beyond it.
// False where they do not meet so.
bool carry_on(Path &path, Sub &next, const std::vector<Part> &parts, double ad, double tol) {
    Piece &a = path.back().part.piece, &b = next.part.piece;
    const bool ja = is_line(a) && path.back().part.b != none, jb = is_line(b) && next.part.b != none;
    if (!ja && !jb) return false;
    const double to = ja ? a.last + ad : std::max(a.last, parts[path.back().from].piece.last);
    const double from = jb ? b.first - ad : std::min(b.first, parts[next.from].piece.first);
    const gp_Pnt x = a.curve->Value(a.last), y = b.curve->Value(b.first);
    double best = INFINITY, u = 0, v = 0;
    for (const auto &[cu, cv] : crossings(a, a.first, to, b, from, b.last, tol)) {
        if (!(cu > a.first) || !(cv < b.last)) continue;
        const gp_Pnt p = a.curve->Value(cu);
        if (p.Distance(b.curve->Value(cv)) > min_chord) continue;
        const double carry = (cu > a.last ? p.Distance(x) : 0) + (cv < b.first ? p.Distance(y) : 0);
        if (carry < best) {
            best = carry;
            u = cu;
            v = cv;
        }
    }
    if (!std::isfinite(best)) return false;
    a.last = u;
    b.first = v;
    return true;
}

// The kept pieces as paths: across a dropped stretch a path goes on where it comes out again,
// leaving out the loop it made from there; where it cannot, the next path begins.
std::vector<Path> paths_of(std::vector<Sub> subs, bool closed, double meet) {
    if (closed) {
        // Begin where the loop comes out of a dropped stretch.
        for (std::size_t s = 0; s < subs.size(); ++s)
            if (subs[s].keep && !subs[(s + subs.size() - 1) % subs.size()].keep) {
                std::rotate(subs.begin(), subs.begin() + static_cast<std::ptrdiff_t>(s), subs.end());
                break;
            }
    }
    std::vector<Path> paths(1);
    bool skipping = false;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        if (!subs[i].keep) {
            skipping = !paths.back().empty();
            continue;
        }
        if (skipping && !go_on_at(paths.back(), start_of(subs[i]), meet)) {
            // Where the path crossed itself it goes on from the crossing: what it would run
            // through first is the loop left out.
            const std::size_t on = goes_on_later(subs, i, end_of(paths.back().back()), meet);
            if (on == none) {
                paths.emplace_back();
            } else {
                i = on;
            }
        }
        skipping = false;
        paths.back().push_back(subs[i]);
    }
    if (paths.back().empty()) paths.pop_back();
    return paths;
}

// The length of a piece: exact for lines and arcs.
double piece_length(const Piece &p) {
    if (is_line(p)) return p.last - p.first;
    if (const Geom_Circle *c = as_circle(p.curve)) return c->Radius() * (p.last - p.first);
    return length(Shape{p.curve, p.first, p.last});
}

// Closes a path of a loop on itself, going on round to where it first comes out; false when
// its end meets none of its starts, or only those of a stretch within the meeting distance
// of where it began, which is a point and no loop.
bool close_loop(Path &path, double meet) {
    const gp_Pnt x = end_of(path.back());
    for (std::size_t i = 0; i < path.size(); ++i)
        if (start_of(path[i]).Distance(x) <= meet) {
            double len = 0;
            for (std::size_t j = i; j < path.size() && len <= meet; ++j) len += piece_length(path[j].part.piece);
            if (len <= meet) return false;  // what follows is shorter still
            path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
            // Back in chain order: the loop begins with the earliest part that is left.
            auto first =
                std::min_element(path.begin(), path.end(), [](const Sub &a, const Sub &b) { return a.from < b.from; });
            std::rotate(path.begin(), first, path.end());
            return true;
        }
    return false;
}

// Whether some piece of path[from, to) lies away from x: a loop through x goes away from it,
// short pieces beside x do not.
bool goes_away(const Path &path, std::size_t from, std::size_t to, const gp_Pnt &x, double meet) {
    for (std::size_t i = from; i < to; ++i) {
        const Piece &p = path[i].part.piece;
        if (p.curve->Value(0.5 * (p.first + p.last)).Distance(x) > 2 * meet) return true;
    }
    return false;
}

// Where a path of an open chain's copy crosses itself at a point it began at (the copy came
// out of what was dropped where it crosses itself), it goes on from the crossing and the loop
// it made is left out. A path whose end runs into the path itself makes a loop there: as a
// loop's path does, it goes on round to where it first comes out, and what led into the loop
// is left out (a sliver the slack spared). True for such a loop.
bool comes_round_on_itself(Path &path, double meet) {
    const gp_Pnt o = start_of(path[0]);
    for (std::size_t i = 1; i < path.size(); ++i)
        if (start_of(path[i]).Distance(o) <= meet && goes_away(path, 0, i, o, meet) &&
            goes_away(path, i, path.size(), o, meet)) {
            path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    const gp_Pnt x = end_of(path.back());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (start_of(path[i]).Distance(x) > meet) continue;
        if (!goes_away(path, i, path.size(), x, meet)) return false;
        path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// Winding number of the loop about x, in the plane.
int winding(const std::vector<flat::P2> &ring, flat::P2 x) {
    int w = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const flat::P2 a = ring[i], b = ring[(i + 1) % ring.size()];
        const double side = flat::cross(b - a, x - a);
        if (a.y <= x.y && b.y > x.y && side > 0) ++w;
        if (a.y > x.y && b.y <= x.y && side < 0) --w;
    }
    return w;
}

// The chain as points in its plane, for winding numbers about it.
struct Ring {
    flat::Plane plane;
    std::vector<flat::P2> points;
    Ring(const Chain &ch, const gp_Dir &axis)
        : plane(flat::plane_of(ch.links.front().run.curve->Value(ch.links.front().run.first), axis)) {
        for (const Link &l : ch.links)
            for (const gp_Pnt &p : occt::points(l.run.curve, l.run.first, l.run.last, ch.tol))
                points.push_back(plane.at(p));
    }
};

// Whether a path of a loop's copy lies on the side the distance goes to: outside the loop for
// a loop that grows, inside it for one that shrinks. Judged along its middle piece.
bool on_its_side(const Path &path, const Ring &ring, double d) {
    const flat::Plane &pl = ring.plane;
    // Three points, so that one that falls on the chain (a join through a cusp) is outvoted.
    const Piece &p = path[path.size() / 2].part.piece;
    int inside = 0;
    for (double f : {0.25, 0.5, 0.75})
        inside += winding(ring.points, pl.at(p.curve->Value(p.first + f * (p.last - p.first)))) != 0 ? 1 : 0;
    return d > 0 ? inside < 2 : inside >= 2;
}

// The paths of a loop's copy as loops on the side the distance goes to, in chain order; none
// where one of them does not close.
std::optional<std::vector<Path>> loops_of(std::vector<Path> paths, const std::vector<Part> &parts, const Chain &ch,
                                          const gp_Dir &axis, double d, double meet) {
    // A path whose end runs into the start of another goes on with it.
    for (bool merged = true; merged && paths.size() > 1;) {
        merged = false;
        for (std::size_t a = 0; a < paths.size() && !merged; ++a)
            for (std::size_t b = 0; b < paths.size() && !merged; ++b)
                if (a != b && end_of(paths[a].back()).Distance(start_of(paths[b].front())) <= meet &&
                    start_of(paths[a].front()).Distance(end_of(paths[a].back())) > meet) {
                    paths[a].insert(paths[a].end(), paths[b].begin(), paths[b].end());
                    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(b));
                    merged = true;
                }
    }
    std::vector<Path> loops;
    for (Path &p : paths) {
        bool closes = close_loop(p, meet);
        if (!closes && p.size() > 1 && carry_on(p, p.front(), parts, std::abs(d), ch.tol))
            closes = close_loop(p, meet);
        // A piece on the wrong side is what a join at a turn back leaves behind: no part of the copy.
        if (paths.size() > 1 && !on_its_side(p, Ring(ch, axis), d)) continue;
        if (!closes) return std::nullopt;
        loops.push_back(std::move(p));
    }
    return loops;
}

// The circle of the distance about the corner after curve v, running the way the copy turns
// round an outer corner; its seam lies across from where the copy passes the corner.
Piece corner_circle(const Chain &ch, std::size_t v, const gp_Dir &axis, double d) {
    const Piece &a = ch.links[v].run, &b = ch.links[(v + 1) % ch.links.size()].run;
    gp_Pnt c, q;
    gp_Vec ta, tb;
    a.curve->D1(a.last, c, ta);
    b.curve->D1(b.first, q, tb);
    const gp_Dir sense = d > 0 ? axis : axis.Reversed();
    gp_Vec seam(0, 0, 0);
    for (const gp_Vec &t : {across(ta, axis), across(tb, axis)})
        if (t.Magnitude() > 1e-12) seam -= t.Crossed(gp_Vec(sense)).Normalized();
    // At a turn back the copy passes the corner ahead of the curve that comes in.
    if (seam.Magnitude() <= 1e-9) seam = -across(ta, axis);
    const gp_Ax2 frame = seam.Magnitude() > 1e-12 ? gp_Ax2(c, sense, gp_Dir(seam)) : gp_Ax2(c, sense);
    return {new Geom_Circle(frame, std::abs(d)), 0.0, 2 * M_PI, true};
}

// Where a part of the copy ends on a corner's circle, or a line touches it, neither need show
// as a crossing; the copy may turn there from one onto the other, so both are split there.
void touch_splits(const std::vector<Part> &all, std::size_t chained, const BoxIndex &index, double ad, double meet,
                  std::vector<std::vector<double>> &splits) {
    for (std::size_t i = chained; i < all.size(); ++i) {
        const gp_Circ circ = as_circle(all[i].piece.curve)->Circ();
        const gp_Pnt &c = circ.Location();
        auto on_circle = [&](const gp_Pnt &x) { return std::abs(x.Distance(c) - ad) <= meet; };
        for (std::size_t j : index.overlapping(index.box(i))) {
            if (j >= chained) continue;
            const Piece &p = all[j].piece;
            for (const gp_Pnt &x : {p.curve->Value(p.first), p.curve->Value(p.last)})
                if (on_circle(x)) splits[i].push_back(ElCLib::Parameter(circ, x));
            if (const Geom_Line *line = as_line(p.curve)) {
                const double u = ElCLib::Parameter(line->Lin(), c);
                const gp_Pnt foot = ElCLib::LineValue(u, line->Position());
                if (u > p.first && u < p.last && on_circle(foot)) {
                    splits[j].push_back(u);
                    splits[i].push_back(ElCLib::Parameter(circ, foot));
                }
            }
        }
    }
}

// Pieces that go on where another ends, found by their starts.
struct Stitch {
    const std::vector<Sub> &kept;
    const std::size_t chained;  // pieces of parts from here on are of circles about corners
    const double meet;
    BoxIndex starts;
    std::vector<char> used;
    std::size_t budget;  // steps left to every search together: a way that runs into nothing is gone back on

    // The pieces that begin where piece i ends: the copy's own parts before the circles, and
    // of those a turn onto another part before going on along the same.
    std::vector<std::size_t> after(std::size_t i) const {
        const gp_Pnt x = end_of(kept[i]);
        Bnd_Box b;
        b.Add(x);
        b.Enlarge(meet);
        std::vector<std::size_t> next;
        for (std::size_t j : starts.overlapping(b))
            if (!used[j] && start_of(kept[j]).Distance(x) <= meet) next.push_back(j);
        auto rank = [&](std::size_t j) { return 2 * (kept[j].from >= chained) + (kept[j].from == kept[i].from); };
        std::stable_sort(next.begin(), next.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
        return next;
    }
    // A loop from piece s back to where it begins, as indices of pieces; empty if none is found.
    std::vector<std::size_t> loop_from(std::size_t s);
};

std::vector<std::size_t> Stitch::loop_from(std::size_t s) {
    struct Step {
        std::size_t at;
        std::vector<std::size_t> next;
        std::size_t tried = 0;
    };
    std::vector<char> on(kept.size(), 0);
    std::vector<Step> way{{s, after(s)}};
    on[s] = 1;
    while (!way.empty() && budget > 0) {
        --budget;
        Step &top = way.back();
        if (std::find(top.next.begin(), top.next.end(), s) != top.next.end()) {
            std::vector<std::size_t> loop;
            for (const Step &st : way) loop.push_back(st.at);
            return loop;
        }
        while (top.tried < top.next.size() && on[top.next[top.tried]]) ++top.tried;
        if (top.tried == top.next.size()) {
            on[top.at] = 0;
            way.pop_back();
            continue;
        }
        const std::size_t j = top.next[top.tried++];
        on[j] = 1;
        way.push_back({j, after(j)});
    }
    return {};
}

// Where the paths of a loop's copy do not close: its parts (but round joins) with the circles of
// the distance about every corner of the chain, split where they cross, what lies on the ground
// dropped, the rest stitched end to end into loops. A round join goes on where the option's
// own join runs into the ground of a short neighbour and meets nothing.
std::vector<Path> stitched_loops(const Trim &t, const std::vector<Part> &parts, double d) {
    std::vector<Part> all;
    for (const Part &p : parts)
        if (!p.gap && !(p.b != none && as_circle(p.piece.curve))) all.push_back(p);
    const std::size_t chained = all.size(), n = t.ch.links.size();
    for (std::size_t v = 0; v < n; ++v) all.push_back({corner_circle(t.ch, v, t.axis, d), v, (v + 1) % n, false});
    const BoxIndex index = part_index(all, t.tol);
    std::vector<std::vector<double>> splits = split_points(t, all, index, chained);
    touch_splits(all, chained, index, t.ad, t.meet, splits);
    bool dropped = false;
    std::vector<Sub> kept = judged_pieces(t, all, splits, &dropped, chained);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const Sub &s) { return !s.keep; }), kept.end());
    Stitch st{kept, chained, t.meet, {}, std::vector<char>(kept.size(), 0), 64 * kept.size() + 1024};
    std::vector<Bnd_Box> boxes(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        boxes[i].Add(start_of(kept[i]));
        boxes[i].Enlarge(t.meet);
    }
    st.starts.build(std::move(boxes));
    const Ring ring(t.ch, t.axis);
    std::vector<Path> loops;
    // Loops through the offsets of curves first; one of joins alone only where there is none.
    for (const bool joins_alone : {false, true})
        for (std::size_t s = 0; s < kept.size() && (loops.empty() || !joins_alone); ++s) {
            if (st.used[s] || (!joins_alone && (kept[s].from >= chained || kept[s].part.b != none))) continue;
            Path loop;
            for (std::size_t i : st.loop_from(s)) {
                st.used[i] = 1;
                loop.push_back(kept[i]);
            }
            if (!loop.empty() && close_loop(loop, t.meet) && on_its_side(loop, ring, d))
                loops.push_back(std::move(loop));
        }
    // Nothing on its side (a loop shrunk where it is nowhere twice the distance wide) is nothing left.
    if (loops.empty())
        throw Refused(std::any_of(kept.begin(), kept.end(), [&](const Sub &s) { return on_its_side({s}, ring, d); })
                          ? falls_apart
                          : nothing_left);
    return loops;
}

// How far the parameter of the piece goes for a length len along it.
double parameter_span(const Piece &p, double len) {
    if (const Geom_Circle *c = as_circle(p.curve)) return len / c->Radius();
    return is_line(p) ? len : len / std::max(1e-12, p.curve->DN(0.5 * (p.first + p.last), 1).Magnitude());
}

// Pieces of one part split only to be judged, one after the other in a path, go back together:
// where the path goes on, the crossing it goes on at may lie on the earlier of them (a sliver
// the slack spared between two splits that nearly coincide), and is then found there.
void merge_runs(Path &path) {
    Path out;
    out.reserve(path.size());
    for (Sub &s : path) {
        if (!out.empty()) {
            Piece &last = out.back().part.piece;
            const Piece &p = s.part.piece;
            if (out.back().from == s.from && last.curve == p.curve &&
                std::abs(last.last - p.first) <= 1e-12 * std::max(1.0, std::abs(p.first))) {
                last.last = p.last;
                continue;
            }
        }
        out.push_back(std::move(s));
    }
    path = std::move(out);
}

// Consecutive pieces of a path meet exactly: where the path went on at a point near the end
// of one piece, both are cut or carried on to where their curves cross nearest that point.
// Curves that pass each other there without crossing keep what gap they leave, which is
// within the tolerance (closed by a line where it is not).
void meet_exactly(Path &path, bool loop, double tol, double meet) {
    const std::size_t n = path.size();
    for (std::size_t i = 0; i + (loop ? 0 : 1) < n; ++i) {
        Piece &a = path[i].part.piece, &b = path[(i + 1) % n].part.piece;
        const gp_Pnt x = a.curve->Value(a.last), y = b.curve->Value(b.first);
        if (x.Distance(y) <= min_chord) continue;
        const double sa = parameter_span(a, 2 * meet), sb = parameter_span(b, 2 * meet);
        double best = INFINITY, u = 0, v = 0;
        for (const auto &[cu, cv] : crossings(a, a.last - sa, a.last + sa, b, b.first - sb, b.first + sb, tol)) {
            const gp_Pnt pa = a.curve->Value(cu);
            if (pa.Distance(b.curve->Value(cv)) > min_chord || !(cu > a.first) || !(cv < b.last)) continue;
            if (pa.Distance(x) < best) {
                best = pa.Distance(x);
                u = cu;
                v = cv;
            }
        }
        if (std::isfinite(best)) {
            a.last = u;
            b.first = v;
        } else if (x.Distance(y) > tol) {
            path.insert(path.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        Sub{Part{line_piece(x, y), path[i].part.a, none, false}, path[i].from, true});
            return meet_exactly(path, loop, tol, meet);
        }
    }
}

// Pieces split only to be judged go back together, and so do lines that carry on in one.
std::vector<Part> rejoined(const Path &path) {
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

// The paths as the copy's parts: several come one after the other, each beginning with its
// earliest part, in the order of those parts along the chain.
std::vector<Part> finished(std::vector<Path> paths, bool closed, const Trim &t) {
    if (paths.empty()) throw Refused(nothing_left);
    std::vector<char> round(paths.size(), closed);
    if (!closed)
        for (std::size_t i = 0; i < paths.size(); ++i) round[i] = comes_round_on_itself(paths[i], t.meet);
    // Several pieces come one after the other, each beginning with its earliest part, in the
    // order of those parts along the chain.
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&paths](std::size_t a, std::size_t b) { return paths[a].front().from < paths[b].front().from; });
    std::vector<Part> out;
    for (std::size_t i : order) {
        Path &p = paths[i];
        merge_runs(p);
        meet_exactly(p, round[i] != 0, t.tol, t.meet);
        std::vector<Part> loop = rejoined(p);
        out.insert(out.end(), loop.begin(), loop.end());
    }
    return out;
}

}  // namespace

// The parts are split where they cross one another and where they cross the bounds of the
// ground within the distance of an input curve they are not made from; pieces on that ground,
// and gaps, are dropped. The path goes on across a dropped stretch at the point where it comes
// out again, leaving out a loop it made before; a copy that cannot go on is refused.
std::vector<Part> clip(std::vector<Part> parts, const std::vector<Region> &regions, const Chain &ch,
                       const gp_Dir &axis, double d, bool closed, bool shortcut) {
    const double ad = std::abs(d), tol = ch.tol, slack = std::min(ch.tol, 1e-3 * ad);
    if (shortcut && keeps_whole(parts, regions, ch, axis, ad, slack)) return parts;
    const Trim t{ch, regions, axis, ad, tol, slack, 10 * tol, closed, region_index(regions, ad),
                 polygons_at(regions, ch.links.size())};
    const std::vector<std::vector<double>> splits = split_points(t, parts, part_index(parts, tol), parts.size());
    bool dropped = false;
    std::vector<Sub> subs = judged_pieces(t, parts, splits, &dropped, parts.size());
    if (!dropped) return parts;
    std::vector<Path> paths = paths_of(std::move(subs), closed, t.meet);
    // A piece made of joins alone is what a join at a turn back leaves behind, cut off from the
    // curves it joins: no part of the copy, even where nothing else is left.
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [](const Path &p) {
                                   return std::all_of(p.begin(), p.end(), [](const Sub &s) { return s.part.b != none; });
                               }),
                paths.end());
    if (closed) {
        std::optional<std::vector<Path>> loops = loops_of(std::move(paths), parts, ch, axis, d, t.meet);
        paths = loops ? std::move(*loops) : stitched_loops(t, parts, d);
    }
    return finished(std::move(paths), closed, t);
}

std::vector<Part> restitched(const std::vector<Part> &offsets, const Chain &ch, const gp_Dir &axis, double d) {
    const double ad = std::abs(d), slack = std::min(ch.tol, 1e-3 * ad);
    const std::vector<Region> regions;  // every corner turned round by an arc
    const Trim t{ch, regions, axis, ad, ch.tol, slack, 10 * ch.tol, true, region_index(regions, ad),
                 polygons_at(regions, ch.links.size())};
    return finished(stitched_loops(t, offsets, d), true, t);
}

}  // namespace standin::geom::occt
