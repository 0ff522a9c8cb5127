// The geometry layer on the geometry kernel: curves, their descriptions, sampling and distances.
// The chain lives in occt_chain.cpp, the offset in occt_offset.cpp and the files it names, STEP output in a
// module of its own (geom_step.cpp).
#include <ElCLib.hxx>
#include <Extrema_ExtPC.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <GeomConvert.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gp_Ax2.hxx>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "occt_internal.h"

namespace standin::geom {

namespace occt {

// The range is stored as given, with nothing checked, so callers must already have a valid curve
// and first below last. The handle shares the kernel curve instead of copying it: changing that
// curve later would change every shape that holds it.
ShapeRef make_shape(const Handle(Geom_Curve) &curve, double first, double last) {
    auto s = std::make_shared<Shape>();
    s->curve = curve;
    s->first = first;
    s->last = last;
    return s;
}

// Arc length between first and last, measured by the kernel. make_spline relies on it to tell a
// spline whose poles all coincide.
double length(const Shape &s) {
    GeomAdaptor_Curve a(s.curve, s.first, s.last);
    return GCPnts_AbscissaPoint::Length(a);
}

// The parameter of the point halfway along by arc length. On a line or circle length grows evenly
// with the parameter, so the average is exact; on an ellipse or spline the speed varies and the
// length has to be measured.
double mid_parameter(const Shape &s) {
    const double half = 0.5 * (s.first + s.last);
    if (s.curve->IsKind(STANDARD_TYPE(Geom_Line)) || s.curve->IsKind(STANDARD_TYPE(Geom_Circle)))
        return half;
    GeomAdaptor_Curve a(s.curve, s.first, s.last);
    const double len = GCPnts_AbscissaPoint::Length(a);
    // Walks half the length from the start of the range. If the search fails, the plain middle of
    // the range is still a parameter on the piece.
    GCPnts_AbscissaPoint at(Precision::Confusion(), a, 0.5 * len, s.first);
    return at.IsDone() ? at.Parameter() : half;
}

namespace {

// What the kernel's sampler makes of a circle, without its general machinery: equal steps of
// the largest angle whose sagitta stays within the deflection, the parameters summed step by
// step as it does, so that the points are the very same.
template <typename Out, typename Convert>
void circle_points(const Geom_Circle &c, double first, double last, double deflection, Out &out, Convert convert) {
    const double r = c.Radius();
    // A chord across the angle a has the sagitta r(1 - cos(a/2)), solved here for a. With r = 20
    // and deflection 0.005 that is 2 acos(0.99975), about 0.0447 rad. The cap at 0 keeps acos in
    // its domain when the deflection exceeds the radius, and limits a step to half a turn.
    const double angle = 2 * std::acos(std::max(1 - deflection / r, 0.0));
    // One of the two extra points rounds the step count up, the other is the end point. A quarter
    // circle at 0.0447 rad gives 35 + 2 = 37 points and 36 steps. The count is at least 2, so the
    // division by n - 1 below cannot be by zero.
    const int n = static_cast<int>((last - first) / angle) + 2;
    const double step = (last - first) / (n - 1);
    out.reserve(static_cast<std::size_t>(n));
    double u = first;
    for (int i = 0; i < n; ++i, u += step) out.push_back(convert(ElCLib::CircleValue(u, c.Position(), r)));
}

bool is_circle(const Handle(Geom_Curve) &curve, double first, double last) {
    // circle_points derives its step count from last - first and needs a rising range; anything
    // else goes to the general sampler.
    return as_circle(curve) && last > first;
}

}  // namespace

// Points from first to last, both ends included, at least two of them. Throws when the sampler
// fails, so a caller that must not throw has to catch, as sample does.
std::vector<gp_Pnt> points(const Handle(Geom_Curve) &curve, double first, double last, double tol) {
    // Written as a negation so that NaN is replaced too, along with zero, negative and very small
    // tolerances, which would ask for an unbounded number of points.
    if (!(tol >= min_chord)) tol = min_chord;
    // The sampler aims at its deflection without guaranteeing it (offset curves overshoot by
    // a third): aim at half.
    const double deflection = 0.5 * tol;
    // A straight piece is exact with its two ends, whatever the tolerance.
    if (curve->IsKind(STANDARD_TYPE(Geom_Line))) return {curve->Value(first), curve->Value(last)};
    if (is_circle(curve, first, last)) {
        std::vector<gp_Pnt> out;
        circle_points(static_cast<const Geom_Circle &>(*curve), first, last, deflection, out,
                      [](const gp_Pnt &p) { return p; });
        return out;
    }
    GeomAdaptor_Curve a(curve, first, last);
    // The sampler needs to know where the curve may have corners (degree-1 splines).
    const GeomAbs_Shape cont = a.Continuity() >= GeomAbs_C2 ? GeomAbs_C2
                               : a.Continuity() >= GeomAbs_C1 ? GeomAbs_C1
                                                             : GeomAbs_C0;
    GCPnts_QuasiUniformDeflection q(a, deflection, first, last, cont);
    if (!q.IsDone() || q.NbPoints() < 2) throw std::runtime_error("the curve could not be sampled");
    std::vector<gp_Pnt> out;
    out.reserve(static_cast<std::size_t>(q.NbPoints()));
    // Kernel sequences count from 1 and include the upper bound, here and in the other loops over
    // kernel results.
    for (int i = 1; i <= q.NbPoints(); ++i) out.push_back(q.Value(i));
    return out;
}

namespace {

// The kernel's projection onto an ellipse misses points whose parameter lies outside one
// period [0, 2pi]: split the range there.
std::vector<std::pair<double, double>> periodic_pieces(const Piece &s) {
    if (!s.curve->IsPeriodic()) return {{s.first, s.last}};
    const double period = s.curve->Period();
    std::vector<std::pair<double, double>> out;
    double a = s.first;
    // Each turn takes the part of the range inside one period and moves it into [0, period]. A
    // range of -90 to 240 degrees becomes 270 to 360 and then 0 to 240.
    while (a < s.last) {
        // The small addition settles a start that lies on a period boundary but whose quotient
        // rounds just below the whole number. Without it b could equal a and the loop would not
        // advance.
        const double k = std::floor(a / period + 1e-12);
        const double b = std::min(s.last, (k + 1) * period);
        // Slivers left by rounding at a boundary are dropped, since they hold no range worth
        // projecting onto.
        if (b - a > 1e-12) out.emplace_back(a - k * period, b - k * period);
        a = b;
    }
    return out;
}

}  // namespace

// Combines the ends the caller asks for with the perpendicular feet inside the piece. With neither
// end wanted and no foot inside, the result is INFINITY, which callers must be ready for.
double distance_to_piece(const Piece &s, const gp_Pnt &q, bool first_end, bool last_end) {
    double best = INFINITY;
    if (first_end) best = std::min(best, q.Distance(s.curve->Value(s.first)));
    if (last_end) best = std::min(best, q.Distance(s.curve->Value(s.last)));
    if (Handle(Geom_Line) l = Handle(Geom_Line)::DownCast(s.curve)) {
        const double u = ElCLib::Parameter(l->Lin(), q);
        // The line's direction is a unit vector, so u is a distance along it. A foot exactly on an
        // end is left out: whether ends count is decided by the two flags alone.
        if (u > s.first && u < s.last) best = std::min(best, ElCLib::LineValue(u, l->Position()).Distance(q));
        return best;
    }
    // The extrema of a point and a curve are the interior ones only.
    for (const auto &[a, b] : periodic_pieces(s)) {
        const GeomAdaptor_Curve piece(s.curve, a, b);
        const Extrema_ExtPC ext(q, piece, a, b);
        // A failed projection loses this part only; what the ends and other parts gave stays in
        // best.
        if (!ext.IsDone()) continue;
        for (int i = 1; i <= ext.NbExt(); ++i) best = std::min(best, std::sqrt(ext.SquareDistance(i)));
    }
    return best;
}

// Gives the exception's class name, followed by its message when there is one, so that a failure
// without text can still be told apart.
std::string failure_text(const Standard_Failure &e) {
    const char *m = e.GetMessageString();
    std::string text = e.DynamicType()->Name();
    if (m && *m) text += std::string(": ") + m;
    return "geometry kernel failure (" + text + ")";
}

}  // namespace occt

namespace {

using occt::failure_text;
using occt::make_shape;

bool finite(const Vec3 &v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

double deg(double rad) { return rad * 180.0 / M_PI; }
double rad(double deg) { return deg * M_PI / 180.0; }

// Returns null so that a maker can record the reason and leave in one statement. The helpers that
// return bool call it for the message alone. A null error pointer means the caller does not want
// the reason, as in box_edges.
ShapeRef refuse(std::string *error, const std::string &text) {
    if (error) *error = text;
    return nullptr;
}

// The plane frame of an arc or ellipse; false when the normal or the angle-0 direction is unusable.
bool frame_of(const Curve &c, gp_Ax2 *ax, std::string *error) {
    // This has to come first: comparisons with NaN are false, so a NaN component would pass both
    // magnitude tests below. The frame is written only when every test has passed.
    if (!finite(c.center) || !finite(c.normal) || !finite(c.xdir)) {
        refuse(error, "the centre, normal or angle-0 direction is not a finite vector");
        return false;
    }
    const gp_Vec n = occt::vec(c.normal), x = occt::vec(c.xdir);
    // gp_Dir throws on a vector without length; testing here gives the caller a reason in terms of
    // the description instead.
    if (n.Magnitude() < 1e-12 || x.Magnitude() < 1e-12) {
        refuse(error, "the normal or the angle-0 direction is a zero vector");
        return false;
    }
    // The cross product's length is |n| |x| sin(angle), so dividing out both lengths makes this a
    // test of the angle alone, about 1e-9 rad, for short and long vectors alike. The angle-0
    // direction need not be perpendicular to the normal: gp_Ax2 projects it into the plane.
    if (n.Crossed(x).Magnitude() <= 1e-9 * n.Magnitude() * x.Magnitude()) {
        refuse(error, "the angle-0 direction is parallel to the normal");
        return false;
    }
    *ax = gp_Ax2(occt::pnt(c.center), gp_Dir(n), gp_Dir(x));
    return true;
}

// Angular range in radians; a sweep of 360 degrees is the closed curve.
bool sweep_of(const Curve &c, double *first, double *last, std::string *error) {
    if (!std::isfinite(c.start_angle) || !std::isfinite(c.end_angle)) {
        refuse(error, "the start or end angle is not finite");
        return false;
    }
    double sweep = c.end_angle - c.start_angle;
    // An end below the start is refused, not wrapped: an arc from 350 to 10 degrees must be given
    // as 350 to 370. The slack above 360 admits a full turn that picked up rounding on the way.
    if (!(sweep > 1e-9) || sweep > 360.0 + 1e-9) {
        refuse(error, "the end angle must lie above the start angle by at most 360 degrees");
        return false;
    }
    // Snapping to exactly 360 makes a nearly full turn close, rather than leave a tiny gap or
    // overlap.
    if (sweep > 360.0 - 1e-9) sweep = 360.0;
    *first = rad(c.start_angle);
    *last = *first + rad(sweep);
    return true;
}

ShapeRef make_line(const Curve &c, std::string *error) {
    if (!finite(c.p0) || !finite(c.p1)) return refuse(error, "a line end is not a finite point");
    const gp_Pnt a = occt::pnt(c.p0), b = occt::pnt(c.p1);
    const double len = a.Distance(b);
    // Ends closer than this are one point to the kernel and give no dependable direction for
    // gp_Dir.
    if (!(len > Precision::Confusion())) return refuse(error, "the line has no length");
    // The parameter is the distance from p0. A line from (40, 0, 0) to (55, 30, 0) gets the range
    // 0 to about 33.54.
    return make_shape(new Geom_Line(a, gp_Dir(gp_Vec(a, b))), 0.0, len);
}

ShapeRef make_arc(const Curve &c, std::string *error) {
    if (!std::isfinite(c.radius) || !(c.radius > Precision::Confusion()))
        return refuse(error, "the arc radius must be above zero");
    gp_Ax2 ax;
    double first = 0, last = 0;
    // Whichever helper fails has already set the reason, so null is all that is left to return.
    if (!frame_of(c, &ax, error) || !sweep_of(c, &first, &last, error)) return nullptr;
    return make_shape(new Geom_Circle(ax, c.radius), first, last);
}

// Here radius lies along the angle-0 direction and radius2 across it, and either may be the
// larger.
ShapeRef make_ellipse(const Curve &c, std::string *error) {
    if (!std::isfinite(c.radius) || !std::isfinite(c.radius2) || !(c.radius > Precision::Confusion()) ||
        !(c.radius2 > Precision::Confusion()))
        return refuse(error, "both ellipse radii must be above zero");
    gp_Ax2 ax;
    double first = 0, last = 0;
    if (!frame_of(c, &ax, error) || !sweep_of(c, &first, &last, error)) return nullptr;
    double major = c.radius, minor = c.radius2;
    if (minor > major) {
        // The kernel wants the major axis along its X: turn the frame a quarter about the
        // normal, which shifts the parameter by the same quarter.
        ax.SetXDirection(ax.YDirection());
        // With radii 10 and 20 and angles 0 to 90, the frame's X is now the old Y, the radii are
        // 20 and 10, and the range is -90 to 0. At -90 the point lies 10 along the old X, where
        // the description starts.
        std::swap(major, minor);
        first -= M_PI / 2;
        last -= M_PI / 2;
    }
    return make_shape(new Geom_Ellipse(ax, major, minor), first, last);
}

// The knots of a spline given in full, as distinct values with their multiplicities.
bool distinct_knots(const Curve &c, std::vector<double> &values, std::vector<int> &counts, std::string *why) {
    // Fills values and counts, which must come in empty; after a failure they may be partly
    // filled. Four poles of degree 3 need 8 knots: 0 0 0 0 1 1 1 1 becomes the values 0, 1 with
    // counts 4, 4. The reason is written without a null check, so why must point to a string.
    const std::size_t n = c.poles.size(), p = static_cast<std::size_t>(c.degree);
    if (c.knots.size() != n + p + 1) {
        *why = "a spline of " + std::to_string(n) + " poles and degree " + std::to_string(p) + " needs " +
               std::to_string(n + p + 1) + " knots, not " + std::to_string(c.knots.size());
        return false;
    }
    for (std::size_t i = 0; i < c.knots.size(); ++i) {
        const double k = c.knots[i];
        // Equal neighbours are allowed, because repeating a knot is how its multiplicity is given.
        if (!std::isfinite(k) || (i > 0 && k < c.knots[i - 1])) {
            *why = "a spline's knots must be finite and never decrease";
            return false;
        }
        // Knots closer than the kernel can tell apart are one knot.
        if (!values.empty() && k - values.back() <= Precision::PConfusion()) {
            ++counts.back();
        } else {
            values.push_back(k);
            counts.push_back(1);
        }
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const bool end = i == 0 || i + 1 == counts.size();
        // A clamped end repeats degree + 1 times. An inner knot may repeat degree times at most,
        // since one more would let the curve break apart there: for a cubic, 4 at the ends and 3
        // inside.
        if (counts[i] > c.degree + (end ? 1 : 0)) {
            *why = "a spline's knot " + std::to_string(values[i]) + " repeats " + std::to_string(counts[i]) +
                   " times, more than its degree allows";
            return false;
        }
    }
    if (values.size() < 2) {
        *why = "a spline's knots span no range";
        return false;
    }
    return true;
}

ShapeRef make_spline(const Curve &c, std::string *error) {
    const int n = static_cast<int>(c.poles.size());
    // The degree is checked before all else: the pole count, the default knots and the unsigned
    // cast in distinct_knots depend on it.
    if (c.degree < 1 || c.degree > Geom_BSplineCurve::MaxDegree())
        return refuse(error, "the spline degree must lie between 1 and " +
                                 std::to_string(Geom_BSplineCurve::MaxDegree()));
    // This also guarantees at least one span when the default knots are built below.
    if (n < c.degree + 1)
        return refuse(error, "a spline of degree " + std::to_string(c.degree) + " needs at least " +
                                 std::to_string(c.degree + 1) + " poles");
    TColgp_Array1OfPnt poles(1, n);
    for (int i = 0; i < n; ++i) {
        if (!finite(c.poles[static_cast<std::size_t>(i)])) return refuse(error, "a pole is not a finite point");
        poles.SetValue(i + 1, occt::pnt(c.poles[static_cast<std::size_t>(i)]));
    }
    std::vector<double> values;
    std::vector<int> counts;
    if (!c.knots.empty()) {
        std::string why;
        if (!distinct_knots(c, values, counts, &why)) return refuse(error, why);
    } else {
        // Clamped, uniform: end knots of multiplicity degree+1, the others simple and equally spaced.
        const int spans = n - c.degree;
        // Six poles of degree 3 give 3 spans: knots 0, 1, 2, 3 with multiplicities 4, 1, 1, 4.
        // They add up to 10, which is poles + degree + 1 as the kernel requires.
        for (int i = 0; i <= spans; ++i) {
            values.push_back(i);
            counts.push_back((i == 0 || i == spans) ? c.degree + 1 : 1);
        }
    }
    TColStd_Array1OfReal knots(1, static_cast<int>(values.size()));
    TColStd_Array1OfInteger mults(1, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        knots.SetValue(static_cast<int>(i) + 1, values[i]);
        mults.SetValue(static_cast<int>(i) + 1, counts[i]);
    }
    Handle(Geom_BSplineCurve) bs;
    if (!c.weights.empty()) {
        // The sizes must match before the loop indexes the weights by pole.
        if (c.weights.size() != c.poles.size()) return refuse(error, "a spline needs one weight per pole");
        TColStd_Array1OfReal weights(1, n);
        for (int i = 0; i < n; ++i) {
            const double w = c.weights[static_cast<std::size_t>(i)];
            // The negated comparison refuses NaN as well as zero and negative weights.
            if (!(w > 0) || !std::isfinite(w)) return refuse(error, "a spline's weights must be finite and above 0");
            weights.SetValue(i + 1, w);
        }
        bs = new Geom_BSplineCurve(poles, weights, knots, mults, c.degree);
    } else {
        bs = new Geom_BSplineCurve(poles, knots, mults, c.degree);
    }
    // The range is the spline's own, taken unchanged, because describe and as_spline recognise a
    // whole spline by exact equality with these two values.
    ShapeRef s = make_shape(bs, bs->FirstParameter(), bs->LastParameter());
    // Poles that all coincide pass every check above yet make a single point; only the measured
    // length shows it.
    if (!(occt::length(*s) > Precision::Confusion())) return refuse(error, "the spline has no length");
    return s;
}

// True when degree and poles alone are enough for make_spline to rebuild the same points with its
// default knots. Only the spacing matters: knots 0, 0.5, 1 pass, although the rebuilt curve runs
// over 0, 1, 2.
bool is_uniform_clamped(const Geom_BSplineCurve &bs) {
    if (bs.IsRational() || bs.IsPeriodic()) return false;
    const int nk = bs.NbKnots(), deg = bs.Degree();
    if (bs.Multiplicity(1) != deg + 1 || bs.Multiplicity(nk) != deg + 1) return false;
    const double step = (bs.Knot(nk) - bs.Knot(1)) / (nk - 1);
    for (int i = 2; i < nk; ++i)
        if (bs.Multiplicity(i) != 1) return false;
    for (int i = 1; i <= nk; ++i)
        if (std::abs(bs.Knot(i) - (bs.Knot(1) + (i - 1) * step)) > 1e-9 * std::abs(step)) return false;
    return true;
}

// Angles of a conic piece, start brought into [0, 360).
void set_angles(Curve &c, double first, double last) {
    // The end is kept as start + sweep and may pass 360: a range of -90 to 240 degrees becomes 270
    // to 600. Wrapping the end as well would put it below the start, which sweep_of refuses.
    double start = deg(first), sweep = deg(last - first);
    start -= 360.0 * std::floor(start / 360.0);
    if (std::abs(sweep - 360.0) < 1e-9) sweep = 360.0;
    c.start_angle = start;
    c.end_angle = start + sweep;
}

}  // namespace

bool available() { return true; }

// Turns every exception into a refusal, so callers need only test for null. On success *error is
// left as it was, so the pointer, not the text, tells the outcome.
ShapeRef make_curve(const Curve &c, std::string *error) {
    try {
        switch (c.form) {
        case Curve::Form::line: return make_line(c, error);
        case Curve::Form::arc: return make_arc(c, error);
        case Curve::Form::ellipse: return make_ellipse(c, error);
        case Curve::Form::spline: return make_spline(c, error);
        // A description of form kernel carries no geometry to build from. To make such a curve
        // again, use as_spline, whose result has its knots and weights in full.
        case Curve::Form::none:
        case Curve::Form::kernel: break;
        }
        return refuse(error, "the description names no curve form that can be made");
    } catch (const Standard_Failure &e) {
        return refuse(error, failure_text(e));
    } catch (const std::exception &e) {
        return refuse(error, e.what());
    } catch (...) {
        return refuse(error, "unknown failure");
    }
}

// Gives all twelve edges or an empty list, never a part of them. A negative size is accepted and
// extends the box the other way from the corner; a size of about zero is refused because its edges
// would have no length.
std::vector<ShapeRef> box_edges(const Vec3 &corner, const Vec3 &size) {
    if (!finite(corner) || !finite(size)) return {};
    for (double s : size)
        if (!(std::abs(s) > Precision::Confusion())) return {};
    // Each index is 0 or 1 and picks a side: with the corner at the origin and size (10, 20, 30),
    // at(1, 1, 0) is (10, 20, 0).
    auto at = [&](int i, int j, int k) {
        return Vec3{corner[0] + i * size[0], corner[1] + j * size[1], corner[2] + k * size[2]};
    };
    // Bottom loop, top loop, then the four uprights; each loop runs corner, +x, +x+y, +y.
    const int loop[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::pair<Vec3, Vec3>> ends;
    for (int k = 0; k < 2; ++k)
        for (int e = 0; e < 4; ++e)
            ends.emplace_back(at(loop[e][0], loop[e][1], k), at(loop[(e + 1) % 4][0], loop[(e + 1) % 4][1], k));
    // The uprights take positions 8 to 11, each running from the bottom loop to the top one.
    for (const auto &c : loop) ends.emplace_back(at(c[0], c[1], 0), at(c[0], c[1], 1));
    std::vector<ShapeRef> out;
    try {
        for (const auto &[a, b] : ends) {
            Curve c;
            c.form = Curve::Form::line;
            c.p0 = a;
            c.p1 = b;
            ShapeRef s = make_line(c, nullptr);
            if (!s) return {};
            out.push_back(std::move(s));
        }
    } catch (...) {
        return {};
    }
    return out;
}

int curve_type(const ShapeRef &s) {
    if (!s || s->curve.IsNull()) return 0;
    if (s->curve->IsKind(STANDARD_TYPE(Geom_Line))) return type::line;
    // The circle has to be tested before the conic, because Geom_Circle is itself a Geom_Conic.
    if (s->curve->IsKind(STANDARD_TYPE(Geom_Circle))) return type::arc;
    if (s->curve->IsKind(STANDARD_TYPE(Geom_Conic))) return type::conic;
    // Everything else counts as a spline, whatever its kernel class, so this type does not promise
    // a Geom_BSplineCurve behind it.
    return type::spline;
}

// Describes what the public fields can express and falls back to Form::kernel for the rest or on a
// failure. A null shape gives a default description.
Curve describe(const ShapeRef &s) {
    Curve c;
    if (!s || s->curve.IsNull()) return c;
    try {
        const Geom_Curve &g = *s->curve;
        // The picture describes every curve of every copy: the layer's own lines and circles
        // are told by their exact class first.
        if (occt::as_line(g) || g.IsKind(STANDARD_TYPE(Geom_Line))) {
            const gp_Ax1 &pos = static_cast<const Geom_Line &>(g).Position();
            c.form = Curve::Form::line;
            // The ends are stored as points, so a line whose range did not start at 0 does so once
            // it is made again from this description.
            c.p0 = occt::v3(ElCLib::LineValue(s->first, pos).XYZ());
            c.p1 = occt::v3(ElCLib::LineValue(s->last, pos).XYZ());
        } else if (occt::as_circle(g) || g.IsKind(STANDARD_TYPE(Geom_Circle))) {
            const Geom_Circle &ci = static_cast<const Geom_Circle &>(g);
            const gp_Ax2 &pos = ci.Position();
            c.form = Curve::Form::arc;
            c.center = occt::v3(pos.Location().XYZ());
            c.normal = occt::v3(pos.Direction().XYZ());
            c.xdir = occt::v3(pos.XDirection().XYZ());
            c.radius = ci.Radius();
            set_angles(c, s->first, s->last);
        } else if (g.IsKind(STANDARD_TYPE(Geom_Ellipse))) {
            const Geom_Ellipse &el = static_cast<const Geom_Ellipse &>(g);
            c.form = Curve::Form::ellipse;
            c.center = occt::v3(el.Location().XYZ());
            c.normal = occt::v3(el.Axis().Direction().XYZ());
            c.xdir = occt::v3(el.XAxis().Direction().XYZ());
            // The larger radius always comes first. An ellipse made with radii 10 and 20 over 0 to
            // 90 therefore reads back as 20 and 10, its angle-0 direction a quarter further on,
            // over 270 to 360: the same points described differently.
            c.radius = el.MajorRadius();
            c.radius2 = el.MinorRadius();
            set_angles(c, s->first, s->last);
        } else if (g.IsKind(STANDARD_TYPE(Geom_BSplineCurve)) &&
                   is_uniform_clamped(static_cast<const Geom_BSplineCurve &>(g)) &&
                   s->first == g.FirstParameter() && s->last == g.LastParameter()) {
            // Reached only by a whole spline without weights and with evenly spaced clamped knots,
            // so leaving knots and weights empty loses no shape. Trimmed, rational or unevenly
            // knotted splines go to Form::kernel.
            const Geom_BSplineCurve &bs = static_cast<const Geom_BSplineCurve &>(g);
            c.form = Curve::Form::spline;
            c.degree = bs.Degree();
            for (int i = 1; i <= bs.NbPoles(); ++i) c.poles.push_back(occt::v3(bs.Pole(i).XYZ()));
        } else {
            c.form = Curve::Form::kernel;
        }
    } catch (...) {
        // Discards whatever was filled in before the exception, so that no half-made description
        // gets out.
        c = Curve{};
        c.form = Curve::Form::kernel;
    }
    return c;
}

Curve as_spline(const ShapeRef &s) {
    Curve c;
    if (!s || s->curve.IsNull()) return c;
    try {
        Handle(Geom_BSplineCurve) bs;
        // A spline used over its whole range is read directly; a trimmed one, or another kind of
        // curve, is cut to its range and converted first.
        const Handle(Geom_BSplineCurve) own = Handle(Geom_BSplineCurve)::DownCast(s->curve);
        if (!own.IsNull() && s->first == own->FirstParameter() && s->last == own->LastParameter())
            bs = own;
        else
            bs = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(s->curve, s->first, s->last));
        if (bs.IsNull()) return c;
        if (bs->IsPeriodic()) {
            // SetNotPeriodic changes the curve in place, and this one may be the very object the
            // shape holds, so it works on a copy.
            bs = Handle(Geom_BSplineCurve)::DownCast(bs->Copy());
            bs->SetNotPeriodic();
        }
        c.form = Curve::Form::spline;
        c.degree = bs->Degree();
        for (int i = 1; i <= bs->NbPoles(); ++i) c.poles.push_back(occt::v3(bs->Pole(i).XYZ()));
        if (bs->IsRational())
            for (int i = 1; i <= bs->NbPoles(); ++i) c.weights.push_back(bs->Weight(i));
        // Poles + degree + 1 is the full knot count of a non-periodic spline, so the period must
        // be gone by now. This is the layout distinct_knots accepts, so the result can go back
        // through make_curve.
        TColStd_Array1OfReal flat(1, bs->NbPoles() + bs->Degree() + 1);
        bs->KnotSequence(flat);
        for (int i = flat.Lower(); i <= flat.Upper(); ++i) c.knots.push_back(flat(i));
    } catch (...) {
        c = Curve{};
    }
    return c;
}

// An empty result means a null shape or a failed sampling; otherwise there are at least two
// points, the first and last being the ends of the curve.
std::vector<Vec3> sample(const ShapeRef &s, double tol) {
    if (!s || s->curve.IsNull()) return {};
    try {
        if (s->curve->IsKind(STANDARD_TYPE(Geom_Line)))
            return {occt::v3(s->curve->Value(s->first).XYZ()), occt::v3(s->curve->Value(s->last).XYZ())};
        std::vector<Vec3> out;
        // Arcs straight into the result: the picture asks for every arc of every copy.
        if (occt::is_circle(s->curve, s->first, s->last)) {
            // This path bypasses points, so it repeats that function's lower limit and halving of
            // the tolerance. The two must change together, or an arc would be sampled differently
            // here.
            occt::circle_points(static_cast<const Geom_Circle &>(*s->curve), s->first, s->last,
                                0.5 * (tol >= occt::min_chord ? tol : occt::min_chord), out,
                                [](const gp_Pnt &p) { return occt::v3(p.XYZ()); });
            return out;
        }
        const std::vector<gp_Pnt> pts = occt::points(s->curve, s->first, s->last, tol);
        out.reserve(pts.size());
        for (const gp_Pnt &p : pts) out.push_back(occt::v3(p.XYZ()));
        return out;
    } catch (...) {
        return {};
    }
}

double distance_to(const std::vector<ShapeRef> &shapes, const Vec3 &p) {
    double best = std::numeric_limits<double>::infinity();
    // A negative result stands for no answer, which no real distance can be; callers must test for
    // it before comparing.
    if (!finite(p)) return -1;
    const gp_Pnt q = occt::pnt(p);
    for (const ShapeRef &s : shapes) {
        if (!s || s->curve.IsNull()) continue;
        // Its ends count even when the kernel fails on the rest.
        best = std::min({best, q.Distance(s->curve->Value(s->first)), q.Distance(s->curve->Value(s->last))});
        try {
            best = std::min(best, occt::distance_to_piece({s->curve, s->first, s->last, true}, q));
        } catch (...) {
        }
    }
    // Still infinite means that no shape contributed, as with an empty list or null entries only.
    return std::isfinite(best) ? best : -1;
}

}  // namespace standin::geom
