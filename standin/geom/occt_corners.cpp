// The corners of a copy: an inner corner cuts both offsets where they cross, an outer one
// gets the join of the trim option (extensions, a round arc, a chamfer).
#include <ElCLib.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_Circle.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cmath>

#include "occt_offset.h"

namespace standin::geom::occt {

namespace {

const gp_Vec &corner_tangent(const gp_Vec &t) {
    if (t.SquareMagnitude() == 0) throw Refused("a curve runs along the offset axis at a corner");
    return t;
}

}  // namespace

gp_Pnt Corners::value(std::size_t k, double u) const {
    return ends.line[k] ? ElCLib::LineValue(u, line_pos[k]) : off[k].curve->Value(u);
}

bool Corners::is_line_along(std::size_t k, const gp_Vec &t) const {
    return ends.line[k] && gp_Vec(line_pos[k].Direction()).Dot(t) > 1 - 1e-12;
}

void Corners::join(std::size_t k, std::size_t j) {
    const gp_Pnt p1 = value(k, off[k].last), p2 = value(j, off[j].first);
    // Ends apart by less than the tolerance are still joined where they can be exactly:
    // nearly straight-on neighbours would otherwise overlap.
    if (p1.Distance(p2) <= min_chord) return;
    const gp_Vec &t1 = corner_tangent(ends.last_tangent[k]), &t2 = corner_tangent(ends.first_tangent[j]);
    const double turn = t1.Crossed(t2).Dot(gp_Vec(axis));
    constexpr double tangent_turn = 1e-6;
    const bool outside = turn * d > 0 || (std::abs(turn) < tangent_turn && t1.Dot(t2) < 0);
    if ((k + 1) % in.size() != j && join_beside_vanished(k, j, p1, p2, outside)) return;
    if (std::abs(turn) < tangent_turn && t1.Dot(t2) > 0) {
        // Curves that meet tangent: their offsets are apart only by as much as the curves'
        // own ends (or by a curve between them that vanished); a line bridges it.
        add(k, j, line_piece(p1, p2));
        return;
    }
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

Corners::Extension Corners::extension(const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1, const gp_Vec &t2,
                                      double turn) const {
    const double limit = extend * std::abs(d);
    double s = INFINITY, t = INFINITY;
    if (std::abs(turn) >= 1e-6) {  // else a turn back: the extensions never cross
        const gp_Vec w = across(gp_Vec(p1, p2), axis);
        s = w.Crossed(t2).Dot(gp_Vec(axis)) / turn;
        t = t1.Crossed(w).Dot(gp_Vec(axis)) / turn;
    }
    const bool meet = s >= -tol && t >= -tol && s <= limit + tol && t <= limit + tol;
    if (!meet) s = t = limit;
    const gp_Pnt x1 = p1.Translated(t1 * s);
    return {x1, meet ? x1 : p2.Translated(-t2 * t), s, t, meet};
}

void Corners::extend_to_meet(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1,
                             const gp_Vec &t2, double turn) {
    const Extension e = extension(p1, p2, t1, t2, turn);
    if (is_line_along(k, t1) && j != k)
        off[k].last = ElCLib::LineParameter(line_pos[k], e.x1);
    else if (e.s > tol)
        add(k, j, line_piece(p1, e.x1));
    if (!e.meet) add(k, j, line_piece(e.x1, e.x2));
    if (is_line_along(j, t2) && j != k)
        off[j].first = ElCLib::LineParameter(line_pos[j], e.x2);
    else if (e.t > tol)
        add(k, j, line_piece(e.x2, p2));
    if (note_regions) note_extension(k, j, ends.last_point[k], p1, p2, e);
}

void Corners::note_extension(std::size_t k, std::size_t j, const gp_Pnt &corner, const gp_Pnt &p1, const gp_Pnt &p2,
                             const Extension &e) {
    if (e.meet)
        regions.push_back({k, j, corner, false, {corner, p1, e.x1, p2}, 4});
    else
        regions.push_back({k, j, corner, false, {corner, p1, e.x1, e.x2, p2}, 5});
}

std::optional<Corners::Meeting> Corners::beside_vanished_meeting(std::size_t k, std::size_t j, const gp_Pnt &a,
                                                                const gp_Pnt &b, bool outside) {
    const double ad = std::abs(d), apart = a.Distance(b);
    if (!(apart > tol) || apart >= 2 * ad) return std::nullopt;
    double u1 = 0, u2 = 0;
    if (!outside && nearest_crossing(k, j, &u1, &u2)) {
        // Where the offsets cross keeping their distance from both ends, the cut holds.
        const gp_Pnt y = value(k, u1);
        if (y.Distance(a) >= ad - tol && y.Distance(b) >= ad - tol) {
            off[k].last = u1;
            off[j].first = u2;
            return Meeting{y, true};
        }
    }
    // The two circles about the ends meet on either side of the line between them; the join
    // goes through the meeting point farther from the curves that vanished.
    const gp_XYZ along = (b.XYZ() - a.XYZ()) / apart, side = axis.XYZ().Crossed(along);
    const double h = std::sqrt(ad * ad - 0.25 * apart * apart);
    const gp_XYZ mid = 0.5 * (a.XYZ() + b.XYZ());
    const gp_Pnt x1(mid + h * side), x2(mid - h * side);
    auto clearance = [&](const gp_Pnt &x) {
        double least = INFINITY;
        for (std::size_t m = (k + 1) % in.size(); m != j; m = (m + 1) % in.size())
            least = std::min(least, distance_to_piece(in[m], x));
        return least;
    };
    return Meeting{clearance(x1) >= clearance(x2) ? x1 : x2, false};
}

bool Corners::join_beside_vanished(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, bool outside) {
    if (trim < 1 || trim > 3) return false;
    const gp_Pnt &a = ends.last_point[k], b = in[j].curve->Value(in[j].first);
    const std::optional<Meeting> m = beside_vanished_meeting(k, j, a, b, outside);
    if (!m) return false;
    if (m->cut) return true;
    const gp_Pnt *x = &m->x;
    // A join turns away from the side the offset goes to. Round about an end it may turn by more
    // than half a turn (beside a hairpin that vanished); a chamfer or extensions by at most that.
    const gp_Dir sense = d > 0 ? axis : axis.Reversed();
    const double most = trim == 2 ? 2 * M_PI - 1e-9 : M_PI;
    auto sweep_about = [&](const gp_Pnt &c, const gp_Pnt &from, const gp_Pnt &to) {
        const gp_Vec r(c, from);
        if (r.Magnitude() <= tol) return -1.0;
        const gp_Ax2 frame(c, sense, gp_Dir(r));
        const gp_XYZ w = to.XYZ() - c.XYZ();
        double sweep = std::atan2(w.Dot(frame.YDirection().XYZ()), w.Dot(frame.XDirection().XYZ()));
        if (sweep < 0) sweep += 2 * M_PI;
        return sweep > most ? -1.0 : sweep;
    };
    const double first = sweep_about(a, p1, *x), second = sweep_about(b, *x, p2);
    if (first < 0 || second < 0) return false;
    // The tangent of the circle about c at x, in the join's sense.
    auto tangent = [&](const gp_Pnt &c) { return gp_Vec(sense).Crossed(gp_Vec(c, *x)).Normalized(); };
    join_about(k, j, a, p1, *x, ends.last_tangent[k], tangent(a), first, sense, true);
    join_about(k, j, b, *x, p2, tangent(b), ends.first_tangent[j], second, sense, false);
    return true;
}

void Corners::join_about(std::size_t k, std::size_t j, const gp_Pnt &c, const gp_Pnt &from, const gp_Pnt &to,
                         const gp_Vec &t1, const gp_Vec &t2, double sweep, const gp_Dir &sense, bool at_k) {
    if (sweep * std::abs(d) <= tol) return;
    switch (trim) {
    case 1: {
        // Only the copy of a line beside the vanished curves grows; the meeting point stays.
        const Extension e = extension(from, to, t1, t2, t1.Crossed(t2).Dot(gp_Vec(axis)));
        if (at_k && is_line_along(k, t1))
            off[k].last = ElCLib::LineParameter(line_pos[k], e.x1);
        else if (e.s > tol)
            add(k, j, line_piece(from, e.x1), true);
        if (!e.meet) add(k, j, line_piece(e.x1, e.x2), true);
        if (!at_k && is_line_along(j, t2))
            off[j].first = ElCLib::LineParameter(line_pos[j], e.x2);
        else if (e.t > tol)
            add(k, j, line_piece(e.x2, to), true);
        if (note_regions) note_extension(k, j, c, from, to, e);
        return;
    }
    case 2: {
        const gp_Ax2 frame(c, sense, gp_Dir(gp_Vec(c, from)));
        add(k, j, {new Geom_Circle(frame, std::abs(d)), 0.0, sweep, true});
        if (note_regions) regions.push_back({k, j, c, true, {}, 0});
        return;
    }
    default:
        add(k, j, line_piece(from, to), true);
        if (note_regions) regions.push_back({k, j, c, false, {c, from, to}, 3});
        return;
    }
}

bool Corners::nearest_crossing(std::size_t k, std::size_t j, double *u1, double *u2) const {
    const gp_Pnt &corner = ends.last_point[k];
    double a1 = std::min(off[k].first, raw[k].first), b1 = raw[k].last;
    double a2 = raw[j].first, b2 = std::max(off[j].last, raw[j].last);
    if (k == j) a1 = b2 = 0.5 * (raw[k].first + raw[k].last);  // one closed curve: end half against start half
    double best = INFINITY;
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
            *u1 = v1;
            *u2 = v2;
        }
    }
    return std::isfinite(best);
}

void Corners::cut(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2) {
    double u1 = 0, u2 = 0;
    if (!nearest_crossing(k, j, &u1, &u2)) {
        gaps = true;
        joins.push_back({line_piece(p1, p2), k, j, true});
        return;
    }
    off[k].last = u1;
    off[j].first = u2;
}

}  // namespace standin::geom::occt
