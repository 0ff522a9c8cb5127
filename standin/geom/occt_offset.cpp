// Offsets of a chain: each curve on its own (exact for lines and arcs, the kernel's offset
// curve otherwise), then the corners joined as the trim option says, and the copy trimmed
// where it comes near the chain. The kernel's wire offset is not used: it cannot offset an
// open wire of one edge and crashes on collapsing circles, and joining the pieces here keeps
// every corner under control.
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_Circle.hxx>
#include <GeomConvert_ApproxCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Line.hxx>

#include <algorithm>
#include <cmath>

#include "occt_offset.h"

namespace standin::geom {

namespace {

using occt::Corners;
using occt::none;
using occt::Part;
using occt::Piece;
using occt::Refused;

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
           occt::num(std::ceil(lines)) + " lines for the tolerance " + occt::num(tol) + ", more than the " +
           std::to_string(max_rough_lines) + " a curve may have";
}

// The piece's curve is handed on to the result (p is spent).
void add_result(std::vector<Shape> &out, Piece &p, const gp_Vec &shift, double tol, bool rough,
                std::size_t index) {
    auto moved = [&shift](Handle(Geom_Curve) &&c) {
        return shift.SquareMagnitude() > 0 ? Handle(Geom_Curve)::DownCast(c->Translated(shift)) : std::move(c);
    };
    if (p.exact) {
        out.push_back({moved(std::move(p.curve)), p.first, p.last});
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
            out.push_back({new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, from.Distance(to)});
            from = to;
        }
        return;
    }
    Handle(GeomAdaptor_Curve) exact = new GeomAdaptor_Curve(p.curve, p.first, p.last);
    GeomConvert_ApproxCurve approx(exact, tol, GeomAbs_C1, 256, 9);
    if (!approx.HasResult() || !(approx.MaxError() <= tol))
        throw Refused("the offset could not be approximated within the tolerance " + occt::num(tol));
    Handle(Geom_Curve) bs = approx.Curve();
    const double first = bs->FirstParameter(), last = bs->LastParameter();
    out.push_back({moved(std::move(bs)), first, last});
}

// Whether the piece is at most len long: measured directly for lines and arcs.
bool no_longer_than(const Piece &p, double len) {
    if (occt::is_line(p)) return p.last - p.first <= len;
    if (const Geom_Circle *c = occt::as_circle(p.curve)) return c->Radius() * (p.last - p.first) <= len;
    if (p.curve->Value(p.first).Distance(p.curve->Value(p.last)) > len) return false;
    GeomAdaptor_Curve a(p.curve, p.first, p.last);
    return GCPnts_AbscissaPoint::Length(a) <= len;
}

// The axis the offset is measured across, the signed distance, and the shift of a draft.
struct Across {
    gp_Dir axis;
    double d = 0;
    gp_Vec shift{0, 0, 0};
};

Across across_axis(const occt::Chain &ch, const OffsetSpec &request, int method) {
    Across a{ch.normal, request.distance, gp_Vec(0, 0, 0)};
    if (method == 1) {
        a.d = std::abs(request.height) * std::tan(request.angle_deg * M_PI / 180.0);
        a.shift = gp_Vec(ch.normal) * request.height;
    } else if (method == 2) {
        const gp_Vec v = occt::vec(request.axis_dir);
        if (!(v.Magnitude() > 1e-12)) throw Refused("the offset axis is a zero vector");
        a.axis = gp_Dir(v);
        // Either sense of the axis gives the same offset; the sign of the distance alone
        // picks the side, the same as for the in-plane offset.
        if (a.axis.Dot(ch.normal) < -1e-12) a.axis.Reverse();
    }
    if (!std::isfinite(a.d)) throw Refused("the offset distance is not finite");
    return a;
}

// Each curve's offset alone, in chain order; a curve whose offset vanishes keeps its input
// in raw and is not in kept.
struct Alone {
    std::vector<Piece> raw;
    std::vector<gp_Ax1> raw_pos;    // of the offsets that are lines, when joined
    std::vector<std::size_t> kept;  // indices into the chain of the curves that have an offset
};

Alone offsets_alone(const occt::Chain &ch, const occt::CurveEnds &ends, const gp_Dir &axis, double d, bool joined) {
    const std::size_t n = ch.links.size();
    const std::vector<Piece> &in = ends.runs;
    Alone a;
    a.raw_pos.resize(joined ? n : 0);
    a.raw.reserve(n);
    a.kept.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (joined && ends.line[k]) {
            a.raw.push_back(occt::line_offset(in[k], ends.line_pos[k], ends.line_side[k], d, k));
            a.raw_pos[k] = static_cast<const Geom_Line &>(*a.raw.back().curve).Position();
            a.kept.push_back(k);
            continue;
        }
        std::optional<Piece> o = occt::offset_piece(in[k], axis, d, ch.tol, k);
        if (o) {
            a.kept.push_back(k);
            a.raw.push_back(std::move(*o));
        } else {
            a.raw.push_back(in[k]);
        }
    }
    return a;
}

// The corners joined afresh from the offsets alone, and with them the parts in chain order;
// the ground behind each outer corner's join is noted when regions is set. Sets *turned when
// the cuts of its neighbours turn some offset round.
void assemble(Corners &corners, const Alone &alone, bool closed, bool regions, std::vector<Part> &parts,
              bool *turned) {
    std::vector<Piece> &off = corners.off;
    std::vector<Part> &joins = corners.joins;
    const std::vector<std::size_t> &kept = alone.kept;
    off = alone.raw;
    joins.clear();
    // At most three pieces a corner (extensions and the line between them), else one:
    // the list never grows, which would copy every handle in it.
    joins.reserve((corners.trim == 1 ? 3 : 1) * kept.size());
    corners.gaps = false;
    corners.regions.clear();
    corners.note_regions = regions;
    if (regions) corners.regions.reserve(kept.size());
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) corners.join(kept[i], kept[i + 1]);
    if (closed) corners.join(kept.back(), kept.front());
    parts.clear();
    parts.reserve(kept.size() + joins.size());
    *turned = false;
    std::size_t next = 0;  // the corners are joined in chain order, so their joins come in it
    for (std::size_t k : kept) {
        if (off[k].last - off[k].first > 1e-9 * std::max(1.0, std::abs(off[k].first))) {
            parts.push_back({std::move(off[k]), k, none, false});
        } else {
            const gp_Pnt from = corners.value(k, off[k].first), to = corners.value(k, off[k].last);
            // Used up exactly, the cuts of its neighbours meeting in one point: nothing is left
            // of it. Otherwise they turn this offset round: across it, a gap.
            *turned = *turned || from.Distance(to) > occt::min_chord;
            if (from.Distance(to) > occt::min_chord) parts.push_back({occt::line_piece(from, to), k, none, true});
        }
        for (; next < joins.size() && joins[next].a == k; ++next)
            if (!occt::too_short(joins[next].piece) || !occt::is_line(joins[next].piece))
                parts.push_back(std::move(joins[next]));
    }
}

// The copy with its corners joined, trimmed where that can matter.
std::vector<Part> joined_copy(const occt::Chain &ch, const OffsetSpec &request, int method, int trim,
                              const occt::CurveEnds &ends, Alone &alone, const Across &a) {
    const bool vanished = alone.kept.size() < ch.links.size();
    std::vector<Part> parts;
    parts.reserve(ch.links.size());
    std::vector<Piece> off;
    // One list for the joins of all corners: a copy of many curves makes no list per corner.
    std::vector<Part> joins;
    Corners corners{off,  ends.runs, ends,  alone.raw, alone.raw_pos, joins, a.axis, a.d, ch.tol, request.extend,
                    trim, false,     {},    false};
    bool turned = false;
    // Parts of curves that are not neighbours can only meet where those curves come
    // within twice the reach of the parts: the distance, or the farthest a join goes.
    const double ad = std::abs(a.d), reach = trim == 1 ? ad * std::sqrt(1 + request.extend * request.extend) : ad;
    const bool near = occt::near_pairs_within(ch, 2 * reach + ch.tol) || occt::neighbours_turn_back(ch);
    assemble(corners, alone, ch.closed, near || vanished, parts, &turned);
    if (!(corners.gaps || turned || vanished || near)) return parts;
    // Seen askew to the axis, distances in space are not the offset's.
    if (method == 2 && std::abs(a.axis.Dot(ch.normal)) < 1 - 1e-9)
        throw Refused("the distance is too large for the curves of the chain seen along the axis");
    if (!corners.note_regions) assemble(corners, alone, ch.closed, true, parts, &turned);
    // Where the corners used up the offset of every curve of a loop, their cuts are not to be
    // trusted (two offsets cut down to the point where they cross): the offsets alone are
    // trimmed instead, and turn round the corners by arcs of the distance.
    if (ch.closed && std::none_of(parts.begin(), parts.end(), [](const Part &p) { return p.b == none && !p.gap; })) {
        parts.clear();
        for (std::size_t k : alone.kept) parts.push_back({alone.raw[k], k, none, false});
        return occt::restitched(parts, ch, a.axis, a.d);
    }
    return occt::clip(std::move(parts), corners.regions, ch, a.axis, a.d, ch.closed, request.trim_shortcut);
}

std::vector<ShapeRef> run(const occt::Chain &ch, const OffsetSpec &request, int method, int trim) {
    const Across a = across_axis(ch, request, method);
    const bool joined = trim != 0 && a.d != 0;
    const occt::CurveEnds &ends = occt::curve_ends(ch, a.axis, joined);
    Alone alone = offsets_alone(ch, ends, a.axis, a.d, joined);
    if (alone.kept.empty()) throw Refused("the distance is too large for the chain: nothing of the offset is left");
    std::vector<Part> parts;
    if (!joined) {
        parts.reserve(ch.links.size());
        for (std::size_t k : alone.kept) parts.push_back({std::move(alone.raw[k]), k, none, false});
    } else {
        parts = joined_copy(ch, request, method, trim, ends, alone, a);
        // What is shorter than the tolerance is no curve: its neighbours meet across it.
        parts.erase(std::remove_if(parts.begin(), parts.end(),
                                   [&ch](const Part &p) { return no_longer_than(p.piece, ch.tol); }),
                    parts.end());
        if (parts.empty()) throw Refused("the distance is too large for the chain: nothing of the offset is left");
    }
    // Rough offsets are bounded before anything is sampled: the estimate is the least count
    // any sampling within the tolerance needs.
    if (request.rough)
        for (const Part &p : parts)
            if (!p.piece.exact) {
                const double lines = chords_needed(p.piece, request.tolerance);
                if (lines > max_rough_lines) throw Refused(rough_refusal(p.a, lines, request.tolerance));
            }
    // The curves are made straight in one block that all of them share: a copy of many
    // thousand curves costs one allocation instead of one a curve.
    const auto block = std::make_shared<std::vector<Shape>>();
    block->reserve(parts.size());
    for (Part &p : parts) add_result(*block, p.piece, a.shift, request.tolerance, request.rough, p.a);
    std::vector<ShapeRef> out;
    out.reserve(block->size());
    for (const Shape &s : *block) out.emplace_back(block, &s);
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
