// Small chains of lines and arcs made from seeds, offset by distances as large as their
// features, each copy held to what any offset must be: every sampled point at the distance
// (extensions and chamfers within their reach of a corner), no crossing within a piece, no
// curve shorter than the tolerance, a loop's pieces closed, and no refusal but "nothing left",
// which a loop is refused only where nothing inside it lies farther than the distance from it.
// A failure names its seed; QUENLAR_RANDOM_CHAINS=N runs N chains of each kind instead.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "offset_checks.h"

namespace geomtest {
namespace {

using namespace standin::geom;

constexpr double model_tol = 1e-4;  // the chains are small: the tolerance is its least
constexpr double pi = M_PI;

// Fewer chains under the sanitizers, where each offset costs many times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr int default_chains = 100;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int default_chains = 100;
#else
constexpr int default_chains = 300;
#endif
#else
constexpr int default_chains = 300;
#endif

int chains() {
    const char *n = std::getenv("QUENLAR_RANDOM_CHAINS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : default_chains;
}

// Uniform numbers from the seed's engine alone, the same on every standard library.
struct Draw {
    std::mt19937 g;
    explicit Draw(std::uint32_t seed) : g(seed) {}
    double operator()(double lo, double hi) { return lo + (hi - lo) * (g() / 4294967296.0); }
    bool chance(double p) { return (*this)(0, 1) < p; }
};

Vec3 polar(double r, double a) { return {r * std::cos(a), r * std::sin(a), 0}; }

// The arc from a through m to b (not on one line).
Curve arc_through(const Vec3 &a, const Vec3 &m, const Vec3 &b) {
    const double ax = a[0] - m[0], ay = a[1] - m[1], bx = b[0] - m[0], by = b[1] - m[1];
    const double den = 2 * (ax * by - ay * bx);
    const double ux = (by * (ax * ax + ay * ay) - ay * (bx * bx + by * by)) / den;
    const double uy = (ax * (bx * bx + by * by) - bx * (ax * ax + ay * ay)) / den;
    const Vec3 c{m[0] + ux, m[1] + uy, 0};
    auto angle = [&](const Vec3 &p) { return std::atan2(p[1] - c[1], p[0] - c[0]); };
    auto ccw_from_a = [&](const Vec3 &p) { return std::fmod(angle(p) - angle(a) + 4 * pi, 2 * pi); };
    const bool ccw = ccw_from_a(m) < ccw_from_a(b);
    // About -Z the angles run the other way round (x along X, y along -Y).
    const double s = ccw ? 1 : -1, a0 = s * angle(a), sweep = ccw ? ccw_from_a(b) : 2 * pi - ccw_from_a(b);
    return Curve::arc(c, dist(c, a), a0 * 180 / pi, (a0 + sweep) * 180 / pi, {0, 0, s}, {1, 0, 0});
}

// An open chain: lines and arcs one after the other, some meeting at a kink.
std::vector<Curve> open_chain(Draw &u) {
    std::vector<Curve> out;
    Vec3 p{0, 0, 0};
    double heading = u(0, 2 * pi);
    const int n = int(u(2, 6));
    for (int i = 0; i < n; ++i) {
        if (i > 0 && u.chance(0.5)) heading += u(-0.85, 0.85) * pi;
        const Vec3 t = polar(1, heading);
        if (u.chance(0.5)) {
            const Vec3 q = p + u(0.3, 3) * t;
            out.push_back(Curve::line(p, q));
            p = q;
            continue;
        }
        const double r = u(0.2, 2), sweep = u(0.15, 1.6) * pi, side = u.chance(0.5) ? 1 : -1;
        const Vec3 left{-t[1], t[0], 0}, c = p + (side * r) * left;
        const double a = std::atan2(p[1] - c[1], p[0] - c[0]);
        const Vec3 m = c + polar(r, a + side * sweep / 2), q = c + polar(r, a + side * sweep);
        out.push_back(arc_through(p, m, q));
        p = q;
        heading += side * sweep;
    }
    return out;
}

// A loop: a star of three to seven points, some of its sides bulging arcs.
std::vector<Curve> loop(Draw &u) {
    const int n = int(u(3, 8));
    std::vector<double> at;
    for (int i = 0; i < n; ++i) at.push_back(u(0, 2 * pi));
    std::sort(at.begin(), at.end());
    std::vector<Vec3> p;
    for (double a : at) p.push_back(polar(u(0.5, 3), a));
    std::vector<Curve> out;
    for (int i = 0; i < n; ++i) {
        const Vec3 &a = p[i], &b = p[(i + 1) % n];
        const double len = dist(a, b);
        if (len < 0.05) return {};
        if (u.chance(0.5)) {
            out.push_back(Curve::line(a, b));
            continue;
        }
        const Vec3 mid = 0.5 * (a + b), left{-(b[1] - a[1]) / len, (b[0] - a[0]) / len, 0};
        out.push_back(arc_through(a, mid + (u(-0.45, 0.45) * len) * left, b));
    }
    return out;
}

double exact_length(const ShapeRef &s) {
    const Curve c = describe(s);
    if (c.form == Curve::Form::line) return dist(c.p0, c.p1);
    if (c.form == Curve::Form::arc) return c.radius * (c.end_angle - c.start_angle) * pi / 180;
    return INFINITY;  // not made of lines and arcs: held elsewhere
}

struct Kind {
    const char *name;
    std::vector<Curve> (*chain)(Draw &);
    bool closed;
    std::uint32_t first_seed;
    std::vector<std::uint32_t> found;  // seeds beyond the run that once showed a fault
};
void PrintTo(const Kind &k, std::ostream *os) { *os << k.name; }

// Why a loop's copy refused as "nothing left" was wrongly refused: a loop that grows always
// keeps something, and one that shrinks keeps something wherever a point inside it lies farther
// than the distance from it (looked for on a grid, so slivers thinner than its step go unseen).
std::string room_left(const std::vector<ShapeRef> &in, double d) {
    if (d > 0) return "a loop grown is refused as nothing left";
    std::vector<std::array<Vec3, 2>> edges;  // the loop as chords, for the even-odd rule
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const ShapeRef &c : in) {
        const std::vector<Vec3> pts = sample(c, 1e-4);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], pts[i][k]), hi[k] = std::max(hi[k], pts[i][k]);
            if (i > 0) edges.push_back({pts[i - 1], pts[i]});
        }
    }
    constexpr int steps = 40;
    for (int i = 1; i < steps; ++i)
        for (int j = 1; j < steps; ++j) {
            const Vec3 p{lo[0] + (hi[0] - lo[0]) * i / steps, lo[1] + (hi[1] - lo[1]) * j / steps, 0};
            bool inside = false;
            for (const auto &[a, b] : edges)
                if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
                    inside = !inside;
            const double at = inside ? chain_distance(in, p) : 0;
            if (at > -d * 1.01 + 1e-3)
                return "refused as nothing left, yet " + show(p) + " lies " + std::to_string(at) + " inside";
        }
    return "";
}

// Why the copy made from this seed is wrong; empty when it is right.
std::string fault(const Kind &kind, std::uint32_t seed) {
    Draw u(seed);
    const std::vector<Curve> chain = kind.chain(u);
    if (chain.empty()) return "";
    std::string error;
    std::vector<ShapeRef> in;
    for (const Curve &c : chain) {
        in.push_back(make_curve(c, &error));
        if (!in.back()) return "";  // a degenerate draw: no chain
    }
    if (!crossings(in, {0, 0, 1}, {0, 0, 0}, kind.closed, 1e-7).empty()) return "";  // the chain crosses itself
    OffsetSpec s;
    s.trim = int(u(1, 4));
    s.distance = (u.chance(0.5) ? 1 : -1) * u(0.05, 1.6);
    const OffsetResult r = offset(in, s, identity, {});
    const std::string what = "trim " + std::to_string(s.trim) + ", distance " + std::to_string(s.distance) + ": ";
    if (r.status != 0) {
        if (r.error.find("nothing of the offset is left") == std::string::npos) return what + r.error;
        const std::string wrong = kind.closed ? room_left(in, s.distance) : "";
        return wrong.empty() ? "" : what + wrong;
    }
    const double ad = std::abs(s.distance), slack = std::min(model_tol, ad / 1000) + 1e-7;
    const double reach = s.trim == 1 ? ad * std::sqrt(1 + s.extend * s.extend) : ad;
    for (std::size_t i = 0; i < r.curves.size(); ++i) {
        if (exact_length(r.curves[i]) <= model_tol) return what + "curve " + std::to_string(i) + " is too short";
        for (const Vec3 &p : points_on(r.curves[i], 1e-4)) {
            const double at = chain_distance(in, p);
            const Input run{in, std::vector<bool>(in.size(), false), kind.closed};
            const bool by_corner = corner_distance(run, p) <= reach + 1e-7;
            // Extensions reach farther than the distance; chamfers, and the lines that close
            // extensions cut short by the factor, come nearer: by corners only.
            const bool far_ok = s.trim == 1 && by_corner && at <= reach + 1e-7;
            const bool near_ok = s.trim != 2 && by_corner;
            if ((at < ad - slack && !near_ok) || (at > ad + 1e-7 && !far_ok))
                return what + "curve " + std::to_string(i) + " has a point " + std::to_string(at) + " from the chain";
        }
    }
    for (const std::vector<ShapeRef> &piece : pieces_of(r.curves, model_tol)) {
        if (kind.closed && dist(ends(piece.back())[1], ends(piece.front())[0]) > model_tol) return what + "open piece";
        const std::vector<std::string> x = crossings(piece, {0, 0, 1}, {0, 0, 0}, kind.closed, 1e-7);
        if (!x.empty()) return what + x.front();
    }
    return "";
}

class RandomChains : public testing::TestWithParam<Kind> {};

TEST_P(RandomChains, OffsetAsAnyOffsetMustBe) {
    const Kind &kind = GetParam();
    int failures = 0;
    std::vector<std::uint32_t> seeds = kind.found;
    for (int i = 0, n = chains(); i < n; ++i) seeds.push_back(kind.first_seed + std::uint32_t(i));
    for (std::size_t i = 0; i < seeds.size() && failures < 5; ++i) {
        const std::uint32_t seed = seeds[i];
        const std::string why = fault(kind, seed);
        if (why.empty()) continue;
        ++failures;
        ADD_FAILURE() << kind.name << " seed " << seed << ": " << why;
    }
}

const Kind kinds[] = {
    // Round joins that dipped into the ground of the curve they follow, kept whole unmeasured;
    // copies that came round onto themselves past a sliver the slack spared, or went on across
    // what was dropped at a crossing just before the sliver they ended with; copies kept whole
    // because a line's end lay nearer to an arc than the chain's pairs of curves said; pieces
    // that came round to their own start, not quite meeting it; extensions at a turn back that
    // crossed the copy of the line they join; round joins left alone where all else was dropped,
    // and round joins beside a vanished hairpin, which turn by more than half a turn about its end;
    // extensions of two corners of one curve that crossed each other, kept as the same corner's.
    {"open_chains",
     open_chain,
     false,
     1000,
     {1640,  2380,  2888,  2153,  3505,  4312,  4843,  4934,  4277,  4921,  5870,  9633,  12050, 17278,
      19379, 20901, 24186, 27203, 28352, 34487, 47490, 48639, 53301, 54609, 69064, 86786, 87379, 93902,
      7201,  23907, 65784, 77185, 89536, 66828, 74439, 8205,  12919, 18156, 39591, 76752, 92388,
      20984, 23791, 25404, 28765, 31264, 35418, 70594, 78994, 81868, 84312, 89168, 91107, 93329}},
    // Loops whose closing chamfer or extension dipped into a neighbour's ground short of the
    // next copy, refused as falling apart; then loops shrunk to nothing but an extension's sliver
    // beside a corner, or to nothing at all, refused as falling apart too; then loops refused as
    // nothing left where a stretch shorter than the meeting distance was taken for a loop, or
    // where the corners cut two arcs' offsets down to the point where they cross.
    {"loops", loop, true, 500000,
     {500360, 500510, 500880, 501241, 501531, 501819, 501869, 502347, 503105, 500644, 500707, 502888, 503698,
      500626, 501108, 502536, 502716, 500329}},
};
INSTANTIATE_TEST_SUITE_P(Offsets, RandomChains, testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace geomtest
