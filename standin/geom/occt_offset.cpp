// Offsets of a chain: each curve on its own (exact for lines and arcs, the kernel's offset
// curve otherwise), then the corners joined as the trim option says. The kernel's wire offset
// is not used: it cannot offset an open wire of one edge and crashes on collapsing circles,
// and joining the pieces here keeps every corner under control.
#include <ElCLib.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <math_BrentMinimum.hxx>
#include <math_Function.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The offset of one curve, in the chain's direction; d > 0 goes to the right of the run seen
// along the axis.
Piece offset_piece(const Piece &p, const gp_Dir &axis, double d, double tol, std::size_t index) {
    const std::string which = "curve " + std::to_string(index + 1) + " of the chain";
    if (d == 0) return p;
    if (Handle(Geom_Line) line = Handle(Geom_Line)::DownCast(p.curve)) {
        const gp_Vec n = gp_Vec(line->Position().Direction()).Crossed(gp_Vec(axis));
        if (n.Magnitude() < 1e-9) throw Refused(which + " runs along the offset axis");
        return {Handle(Geom_Curve)::DownCast(line->Translated(n.Normalized() * d)), p.first, p.last, true};
    }
    Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(p.curve);
    if (circle && std::abs(circle->Axis().Direction().Dot(axis)) > 1 - 1e-9) {
        const double r =
            circle->Radius() + (circle->Axis().Direction().Dot(axis) > 0 ? d : -d);
        if (r <= tol)
            throw Refused("the offset collapses " + which + ": radius " + num(circle->Radius()) +
                          ", distance " + num(d) + " towards its centre");
        return {new Geom_Circle(circle->Position(), r), p.first, p.last, true};
    }
    if (p.curve->Continuity() < GeomAbs_C1)
        throw Refused(which + " has corners of its own and cannot be offset");
    const double k = max_inner_curvature(p, axis, d > 0 ? 1.0 : -1.0);
    if (!std::isfinite(k)) throw Refused(which + " runs along the offset axis or stops somewhere");
    if (k * (std::abs(d) + tol) >= 1)
        throw Refused("the offset collapses " + which + ": its smallest radius of curvature on the inner side is " +
                      num(1 / k) + ", the distance " + num(std::abs(d)));
    return {new Geom_OffsetCurve(p.curve, d, axis), p.first, p.last, false};
}

struct Corners {
    std::vector<Piece> &off;
    const std::vector<Piece> &in;
    std::vector<std::vector<Piece>> &joins;  // pieces that follow off[k]
    const gp_Dir axis;
    const double d, tol, extend;
    const int trim;

    static bool is_line_along(const Piece &p, const gp_Vec &t) {
        Handle(Geom_Line) l = Handle(Geom_Line)::DownCast(p.curve);
        return !l.IsNull() && gp_Vec(l->Position().Direction()).Dot(t) > 1 - 1e-12;
    }

    void join(std::size_t k, std::size_t j) {
        const gp_Pnt p1 = off[k].curve->Value(off[k].last), p2 = off[j].curve->Value(off[j].first);
        if (p1.Distance(p2) <= tol) return;
        const gp_Vec t1 = tangent(in[k], in[k].last, axis), t2 = tangent(in[j], in[j].first, axis);
        const double turn = t1.Crossed(t2).Dot(gp_Vec(axis));
        constexpr double tangent_turn = 1e-6;
        if (std::abs(turn) < tangent_turn && t1.Dot(t2) > 0) {
            // Neighbours that meet tangent: their offsets are apart only by as much as the
            // curves' own ends, within the tolerance of the chain; a short line bridges it.
            joins[k].push_back(line_piece(p1, p2));
            return;
        }
        const bool outside = turn * d > 0 || (std::abs(turn) < tangent_turn && t1.Dot(t2) < 0);
        if (!outside) return cut(k, j);
        switch (trim) {
        case 1: return extend_to_meet(k, j, p1, p2, t1, t2, turn);
        case 2: {
            GC_MakeArcOfCircle arc(p1, t1, p2);
            if (!arc.IsDone()) throw Refused("no round join at corner " + std::to_string(k + 1));
            const Handle(Geom_TrimmedCurve) &a = arc.Value();
            joins[k].push_back({a->BasisCurve(), a->FirstParameter(), a->LastParameter(), true});
            return;
        }
        default: joins[k].push_back(line_piece(p1, p2)); return;
        }
    }

    // Tangent extensions of both ends up to where they cross, each at most extend * |d|
    // long; a corner that needs more keeps its gap.
    void extend_to_meet(std::size_t k, std::size_t j, const gp_Pnt &p1, const gp_Pnt &p2, const gp_Vec &t1,
                        const gp_Vec &t2, double turn) {
        if (std::abs(turn) < 1e-6) return;  // a turn back: the extensions never cross
        const gp_Vec w = across(gp_Vec(p1, p2), axis);
        const double s = w.Crossed(t2).Dot(gp_Vec(axis)) / turn, t = t1.Crossed(w).Dot(gp_Vec(axis)) / turn;
        const double limit = extend * std::abs(d) + tol;
        if (s < -tol || t < -tol || s > limit || t > limit) return;
        const gp_Pnt x = p1.Translated(t1 * s);
        if (is_line_along(off[k], t1))
            off[k].last = ElCLib::Parameter(Handle(Geom_Line)::DownCast(off[k].curve)->Lin(), x);
        else if (s > tol)
            joins[k].push_back(line_piece(p1, x));
        if (is_line_along(off[j], t2) && j != k)
            off[j].first = ElCLib::Parameter(Handle(Geom_Line)::DownCast(off[j].curve)->Lin(), x);
        else if (t > tol)
            joins[k].push_back(line_piece(x, p2));
    }

    // Two lines cross in one point at most: found directly, which long chains of lines need
    // for speed; anything else is left to the kernel's extrema.
    bool line_crossing(std::size_t k, std::size_t j, double a1, double b1, double a2, double b2) {
        Handle(Geom_Line) l1 = Handle(Geom_Line)::DownCast(off[k].curve), l2 = Handle(Geom_Line)::DownCast(off[j].curve);
        if (l1.IsNull() || l2.IsNull()) return false;
        const gp_Lin &g1 = l1->Lin(), &g2 = l2->Lin();
        const gp_Vec v1(g1.Direction()), v2(g2.Direction()), w(g2.Location(), g1.Location());
        const double b = v1.Dot(v2), den = 1 - b * b;
        if (!(den > 1e-12)) return false;
        const double d1 = v1.Dot(w), d2 = v2.Dot(w);
        const double u1 = (b * d2 - d1) / den, u2 = (d2 - b * d1) / den;
        if (u1 < a1 - tol || u1 > b1 + tol || u2 < a2 - tol || u2 > b2 + tol) return false;
        if (ElCLib::LineValue(u1, g1.Position()).Distance(ElCLib::LineValue(u2, g2.Position())) > tol) return false;
        off[k].last = u1;
        off[j].first = u2;
        return true;
    }

    // Inside a corner the two offsets cross: both end where they cross nearest the corner.
    void cut(std::size_t k, std::size_t j) {
        const gp_Pnt corner = in[k].curve->Value(in[k].last);
        double a1 = off[k].first, b1 = off[k].last, a2 = off[j].first, b2 = off[j].last;
        if (k == j) a1 = b2 = 0.5 * (a1 + b1);  // one closed curve: its end half against its start half
        if (line_crossing(k, j, a1, b1, a2, b2)) return;
        GeomAPI_ExtremaCurveCurve ex(off[k].curve, off[j].curve, a1, b1, a2, b2);
        double best = INFINITY, u1 = 0, u2 = 0;
        for (int i = 1; i <= ex.NbExtrema(); ++i) {
            if (ex.Distance(i) > tol) continue;
            gp_Pnt x1, x2;
            ex.Points(i, x1, x2);
            if (x1.Distance(corner) < best) {
                best = x1.Distance(corner);
                ex.Parameters(i, u1, u2);
            }
        }
        if (!std::isfinite(best))
            throw Refused("the offsets do not meet inside corner " + std::to_string(k + 1) +
                          ": the distance is too large for the curves there");
        off[k].last = u1;
        off[j].first = u2;
    }
};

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

    const std::size_t n = ch.links.size();
    std::vector<Piece> in, off;
    in.reserve(n);
    off.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        in.push_back(ch.links[k].run);
        off.push_back(offset_piece(in.back(), axis, d, ch.tol, k));
    }
    std::vector<std::vector<Piece>> joins(n);
    if (trim > 0 && d != 0) {
        Corners corners{off, in, joins, axis, d, ch.tol, request.extend, trim};
        for (std::size_t k = 0; k + 1 < n; ++k) corners.join(k, k + 1);
        if (ch.closed) corners.join(n - 1, 0);
        for (std::size_t k = 0; k < n; ++k)
            if (!(off[k].last - off[k].first > 1e-9 * std::max(1.0, std::abs(off[k].first))))
                throw Refused("the offset of curve " + std::to_string(k + 1) +
                              " of the chain is used up by its neighbours");
    }
    // Rough offsets are bounded before anything is sampled: the estimate stays below the
    // sampler's count, so what it refuses would be refused after sampling too.
    if (request.rough)
        for (std::size_t k = 0; k < n; ++k)
            if (!off[k].exact) {
                const double lines = chords_needed(off[k], request.tolerance);
                if (lines > max_rough_lines) throw Refused(rough_refusal(k, lines, request.tolerance));
            }
    std::vector<ShapeRef> out;
    for (std::size_t k = 0; k < n; ++k) {
        add_result(out, off[k], shift, request.tolerance, request.rough, k);
        for (const Piece &j : joins[k])
            if (j.curve->Value(j.first).Distance(j.curve->Value(j.last)) > occt::min_chord ||
                !j.curve->IsKind(STANDARD_TYPE(Geom_Line)))
                add_result(out, j, shift, request.tolerance, request.rough, k);
    }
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
