// The benchmark's own judgements: the curve check, the reading of the runner's JSON, the
// sorting of perf samples and the slope fit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "compare.h"
#include "fit.h"
#include "profile.h"

namespace {

using bench::Copies;
using bench::CurveSummary;

// The braces fill CurveSummary in the order its fields are declared, kind, start, end, mid, so the
// midpoint comes last.
CurveSummary line(double x0, double y0, double x1, double y1) {
    return {"line", {x0, y0, 0}, {x1, y1, 0}, {(x0 + x1) / 2, (y0 + y1) / 2, 0}};
}

// Each failing row departs from want in one place, so the first difference reported is the one the
// row means.
TEST(Compare, FindsWhatDiffers) {
    const Copies want = {{line(0, 0, 10, 0), line(10, 0, 10, 5)}, {line(0, 1, 10, 1)}};
    struct Row {
        const char *what;
        Copies got;
        bool same;
        const char *says;  // part of the first difference
    };
    Copies moved = want, nudged = want, kind = want, fewer = want, lost = want;
    // The end of copy 1's second curve goes from y 5 to 5.000000002, twice the tolerance of 1e-9.
    // Indices here count from 0 and the messages from 1, hence "copy 1 curve 2".
    moved[0][1].end[1] += 2e-9;
    // Half the tolerance, so this row has to pass although the numbers differ.
    nudged[0][1].mid[0] += 5e-10;
    kind[1][0].kind = "arc";
    // Copy 1 keeps its first line, which still matches, so the curve count is the one thing left
    // to report.
    fewer[0].pop_back();
    lost.pop_back();
    const Row rows[] = {
        {"the same", want, true, ""},
        {"within the tolerance", nudged, true, ""},
        {"an end moved", moved, false, "copy 1 curve 2: end"},
        {"another kind", kind, false, "copy 2 curve 1: a arc, not a line"},
        {"a curve missing", fewer, false, "copy 1: 1 curves, not 2"},
        {"a copy missing", lost, false, "1 copies, not 2"},
    };
    for (const Row &r : rows) {
        const bench::Comparison c = bench::compare(want, r.got, bench::check_tolerance);
        EXPECT_EQ(c.same, r.same) << r.what;
        if (!r.same) {
            // An ASSERT, because the next line reads differences[0] and needs an element there.
            ASSERT_FALSE(c.differences.empty()) << r.what;
            EXPECT_NE(c.differences[0].find(r.says), std::string::npos) << r.what << ": " << c.differences[0];
        }
    }
}

// Gives each test a path for its JSON text and removes the file afterwards, even when an assertion
// has ended the test early.
class RunnerJson : public ::testing::Test {
protected:
    // Named per process: builds of other checkouts may run the same test at the same time.
    std::string path = ::testing::TempDir() + "bench_runner-" + std::to_string(::getpid()) + ".json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the reader opens it. Opening truncates, which lets one test write several texts in turn.
    void write(const std::string &text) { std::ofstream(path) << text; }
    void TearDown() override { std::remove(path.c_str()); }
};

// Tag 2 stands in "objects" but in no "created" list, so it must not turn up among the copies.
TEST_F(RunnerJson, TakesTheCopiesInOrderWithTheirCurves) {
    // An input line (no copy of its own), and one copy of an arc then a line; the arc is a
    // quarter from 90 to 180 degrees about (1, 0, 0) with its angle 0 along +Y.
    write(R"({"session": "s.json", "objects": [
      {"tag": 2, "kind": "line", "curve": {"form": "line", "from": [0,0,0], "to": [9,9,9]}, "points": [[0,0,0],[9,9,9]]},
      {"tag": 3, "kind": "arc", "curve": {"form": "arc", "center": [1,0,0], "normal": [0,0,1], "xdir": [0,1,0],
        "radius": 2, "start": 90, "end": 180}},
      {"tag": 4, "kind": "line", "curve": {"form": "line", "from": [1,2,0], "to": [3,2,0]}}],
      "copies": [{"request": 0, "copy": 1, "created": [3, 4]}]})");
    Copies c;
    std::string error;
    ASSERT_TRUE(bench::read_runner_copies(path, &c, &error)) << error;
    ASSERT_EQ(c.size(), 1u);
    ASSERT_EQ(c[0].size(), 2u);
    const CurveSummary &arc = c[0][0];
    EXPECT_EQ(arc.kind, "arc");
    // The arc's second axis is normal x xdir = (0,0,1) x (0,1,0) = (-1,0,0). With radius 2 about
    // (1,0,0), 90 degrees gives (-1,0,0) and 180 gives (1,-2,0). The middle is at 135 degrees,
    // where cosine and sine are -h/2 and h/2, which gives (1-h,-h,0).
    const double h = std::sqrt(2.0);
    const bench::Point start{-1, 0, 0}, mid{1 - h, -h, 0}, end{1, -2, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(arc.start[i], start[i], 1e-12) << i;
        EXPECT_NEAR(arc.mid[i], mid[i], 1e-12) << i;
        EXPECT_NEAR(arc.end[i], end[i], 1e-12) << i;
    }
    EXPECT_EQ(c[0][1].kind, "line");
    EXPECT_DOUBLE_EQ(c[0][1].mid[0], 2.0);
}

// The rows fail at different stages: a tag without a curve, a root without "copies", a point of
// two numbers, and text that breaks off. The third has an empty "copies", so the bad point is its
// sole reason for refusal.
TEST_F(RunnerJson, RefusesWhatIsNotTheRunnersOutput) {
    const struct {
        const char *text, *says;
    } rows[] = {
        {R"({"objects": [], "copies": [{"created": [7]}]})", "names curve #7"},
        {R"({"objects": []})", "holds no copies"},
        {R"({"objects": [{"tag": 2, "kind": "line", "curve": {"form": "line", "from": [0,0]}}], "copies": []})",
         "not the JSON output"},
        {"{\"objects\": [", "not the JSON output"},
    };
    for (const auto &r : rows) {
        write(r.text);
        Copies c;
        std::string error;
        EXPECT_FALSE(bench::read_runner_copies(path, &c, &error)) << r.text;
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    // A path that was never written must be refused as well, before any parsing.
    std::string error;
    Copies c;
    EXPECT_FALSE(bench::read_runner_copies(path + ".none", &c, &error));
}

// Blank lines part the samples and the innermost frame comes first. The last sample has no blank
// line after it and must still be counted. "self" goes by the innermost frame, while "charged"
// passes run-time and system frames by to reach the part that called them.
TEST(Profile, ChargesRunTimeWorkToItsCaller) {
    std::istringstream perf(
        // malloc called by the geometry layer: run-time itself, charged to the geometry layer
        "\t    7f01 malloc (/usr/lib/x86_64-linux-gnu/libc.so.6)\n"
        "\t    7f02 operator new(unsigned long) (/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30)\n"
        "\t    1234 standin::geom::offset(std::vector<int> const&) (/b/standin/libufun.so)\n"
        "\t    9999 main (/b/tools/quenlar-session)\n"
        "\n"
        // a page fault in the kernel below the tool; an inlined kernel function in the host
        "\tffffffff81 exc_page_fault ([kernel.kallsyms])\n"
        "\t    5555 ufusr (/b/quenlar.so)\n"
        "\n"
        "\t    6666 gp_Vec::Crossed (inlined)\n"
        "\t    6666 UF_DISP_set_highlight (/b/standin/libufun.so)\n"
        "\n"
        // the loader at start-up has no caller of the project
        "\t    1a37 _dl_start (/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2)\n"
        "\n"
        "\t    4242 BRep_Tool::Curve (/usr/lib/x86_64-linux-gnu/libTKBRep.so.7.6)\n"
        "\t    4343 session::play (/b/tools/quenlar-session)\n");
    const bench::Breakdown b = bench::read_perf_script(perf);
    using P = bench::Part;
    // The enumerators of Part serve as indices into the arrays of the breakdown.
    auto self = [&b](P p) { return b.self[static_cast<int>(p)]; };
    auto charged = [&b](P p) { return b.charged[static_cast<int>(p)]; };
    EXPECT_EQ(b.samples, 5);
    // malloc in the first sample and _dl_start in the fourth.
    EXPECT_EQ(self(P::runtime), 2);
    EXPECT_EQ(self(P::system), 1);
    EXPECT_EQ(self(P::standin), 1);
    EXPECT_EQ(self(P::kernel), 1);
    // The malloc sample: operator new is run-time too, so the charge moves on to
    // standin::geom::offset.
    EXPECT_EQ(charged(P::geometry), 1);
    EXPECT_EQ(charged(P::tool), 1);
    EXPECT_EQ(charged(P::standin), 1);
    // The loader sample has no other frame to charge, so it stays with the run-time. The self
    // counts and the charged counts thus both add up to the 5 samples.
    EXPECT_EQ(charged(P::runtime), 1);
    EXPECT_EQ(charged(P::kernel), 1);
    // The page fault, the one system sample, is charged to the tool through ufusr.
    EXPECT_EQ(charged(P::system), 0);
}

TEST(Profile, PartOfAFrame) {
    using P = bench::Part;
    const struct {
        const char *dso, *symbol;
        P part;
    } cases[] = {
        {"libufun.so", "UF_CURVE_create_offset_curve", P::standin},
        {"libufun.so", "standin::internal::emit(standin::Event const&)", P::standin},
        {"libufun.so", "std::vector<unsigned long, std::allocator<unsigned long> >::push_back", P::standin},
        {"libufun.so", "standin::geom::offset(std::vector<int> const&)", P::geometry},
        {"libufun.so", "std::vector<standin::geom::Part>::emplace_back", P::geometry},
        // the kernel's templates and inline code built into the stand-in
        {"libufun.so", "NCollection_UBTree<int, Bnd_Box>::Select", P::kernel},
        {"libufun.so", "Bnd_Box::IsOut@plt", P::kernel},
        {"libufun.so", "opencascade::type_instance<Geom_Line>::get", P::kernel},
        {"libufunui.so", "UF_STYLER_create_dialog", P::standin},
        {"libTKMath.so.7.6.3", "Bnd_Box::IsOut", P::kernel},
        {"quenlar.so", "ufusr", P::tool},
        {"quenlar-session", "session::play", P::runner},
        {"libc.so.6", "malloc", P::runtime},
        {"[kernel.kallsyms]", "exc_page_fault", P::system},
        {"libfoo.so", "foo", P::other},
    };
    for (const auto &c : cases) EXPECT_EQ(bench::part_of(c.dso, c.symbol), c.part) << c.dso << " " << c.symbol;
}

TEST(Fit, RecoversTheExponents) {
    // Times from an exact power law, so the fit has no noise to absorb and must return the
    // exponents to rounding. The factor 0.002 shifts the logarithms equally and leaves the slopes
    // alone.
    std::vector<bench::Timing> points;
    for (double s : {1000.0, 10000.0})
        for (double n : {10.0, 100.0}) points.push_back({s, n, 0.002 * std::pow(s, 1.1) * std::pow(n, 0.9)});
    auto f = bench::fit_slopes(points);
    // Stops the test here if there is no fit, since the next lines dereference it.
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->segments, 1.1, 1e-9);
    EXPECT_NEAR(f->copies, 0.9, 1e-9);
    // Three of the four points still fix both; points along one direction only do not.
    points.pop_back();
    // What remains is (1000, 10), (1000, 100) and (10000, 10), which still vary in both sizes.
    ASSERT_TRUE(bench::fit_slopes(points));
    EXPECT_NEAR(bench::fit_slopes(points)->copies, 0.9, 1e-9);
    // Both points have 10 copies, so nothing tells the exponent of the copies.
    EXPECT_FALSE(bench::fit_slopes({{1000, 10, 1}, {10000, 10, 9}}));
    // These sizes would fix both exponents, but a time of 0 has no logarithm.
    EXPECT_FALSE(bench::fit_slopes({{1000, 10, 1}, {10000, 10, 0}, {1000, 100, 2}}));
}

}  // namespace
