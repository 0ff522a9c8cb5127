// Scripted curve answers as a session played on geometry leaves them for a host without it:
// the offset frames the host answered, told and kept, and offsets that make exactly the curves
// their answer gives, on a build with or without geometry.
#include <stdexcept>

#include "abi.h"
#include "host_string.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::Curve;
using s::EventKind;

namespace {

using StandinAnswers = HostTest;

// One offset by distance of the string; the curves it made, or the status.
struct Offset {
    int status = 0;
    std::vector<tag_t> made;
};
// Builds a request of offset kind 1 around one distance text, runs it, and copies what the host
// handed out into a vector. Tests can then compare results by value and have no host array to
// release.
Offset offset_of(uf_string_t *str, const char *distance = "1.0") {
    uf_offset_distance_data_t d{distance, 0};
    uf_offset_request_t req{str, 0.001, 0, 1, &d};
    // Both outputs start empty because a refused request does not write them: the null pointer is
    // what tells the code below that there is nothing to copy or free.
    int count = 0;
    tag_t *curves = nullptr;
    Offset r;
    r.status = UF_CURVE_create_offset_curve(&req, &count, &curves);
    if (curves) {
        r.made.assign(curves, curves + count);
        // The array is the host's, so it is released here, once its tags are copied. Left held, it
        // would be reported as array_not_freed at the end of the run.
        UF_free(curves);
    }
    return r;
}

// One answer scripts six curves of different forms for a string that holds a single line, so a
// host that made one curve per input would fail the size check at once.
TEST_F(StandinAnswers, ScriptedOffsetMakesExactlyItsCurves) {
    Bracket b;
    HostString str({s::add_object(s::type::line, 0, "in")});
    // Asked once, because what the curves should carry depends on the build: the described curves
    // have geometry only where it is available, while their types and kinds are the same either
    // way.
    const bool geometry = s::geometry_available();
    // No type is set for this curve. The kernel form alone makes it an object of type spline whose
    // kind is the general curve, unlike the spline form, which gives kind spline.
    s::ScriptedCurve kernel;
    kernel.curve.form = Curve::Form::kernel;
    kernel.curve.poles = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    s::ScriptedCurve plain;
    plain.type = s::type::arc;  // Form::none: an arc without geometry
    // Each row pairs a scripted curve with the object expected from it. with_geometry is false for
    // the plain arc on every build, since it has a type but no description to build from.
    struct Case {
        s::ScriptedCurve curve;
        int type;
        s::ObjectKind kind;
        bool with_geometry;
    } cases[] = {
        {{Curve::line({1, 2, 3}, {4, 5, 6})}, s::type::line, s::ObjectKind::line, geometry},
        {{Curve::arc({0, 0, 0}, 2, 0, 90)}, s::type::arc, s::ObjectKind::arc, geometry},
        {{Curve::ellipse({0, 0, 0}, 3, 1, 0, 180)}, s::type::conic, s::ObjectKind::ellipse, geometry},
        {{Curve::spline({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}})}, s::type::spline, s::ObjectKind::spline, geometry},
        {kernel, s::type::spline, s::ObjectKind::curve, geometry},
        {plain, s::type::arc, s::ObjectKind::arc, false},
    };
    std::vector<s::ScriptedCurve> curves;
    // The order matters: the loop below compares the made curve i with row i.
    for (const Case &c : cases) curves.push_back(c.curve);
    s::queue_offset_curves(curves);
    EventLog log;
    const Offset r = offset_of(&str.rec);
    ASSERT_EQ(r.status, 0);
    // This must stop the test on failure, as the loop indexes cases by the number of curves made.
    ASSERT_EQ(r.made.size(), std::size(cases)) << "one curve per scripted curve, whatever the input";
    for (std::size_t i = 0; i < r.made.size(); ++i) {
        const auto o = s::object(r.made[i]);
        ASSERT_TRUE(o) << i;
        EXPECT_EQ(o->type, cases[i].type) << i;
        EXPECT_EQ(o->kind, cases[i].kind) << i;
        EXPECT_EQ(o->has_geometry, cases[i].with_geometry) << i;
        // Requests are counted from 0, and this is the first of the session.
        EXPECT_EQ(o->request, 0) << i;
    }
    if (geometry) {
        const Curve line = s::curve_of(r.made[0]);
        EXPECT_EQ(line.p0, (s::Vec3{1, 2, 3}));
        EXPECT_EQ(line.p1, (s::Vec3{4, 5, 6}));
        // The expected numbers come straight from the rows above: the arc was given radius 2, the
        // ellipse radii 3 and 1, so its second radius is 1, and the spline four poles.
        EXPECT_EQ(s::curve_of(r.made[1]).radius, 2);
        EXPECT_EQ(s::curve_of(r.made[2]).radius2, 1);
        EXPECT_EQ(s::curve_of(r.made[3]).poles.size(), 4u);
        // The kernel curve is checked by its ends only. It starts at its first pole and stops at
        // its last, but need not pass through the middle one at (1, 1, 0).
        const auto points = s::polyline(r.made[4]);
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(points.front(), (s::Vec3{0, 0, 0}));
        EXPECT_EQ(points.back(), (s::Vec3{2, 0, 0}));
    }
    // The log was opened after the input line was added, so that line's own created event is not
    // among these six.
    EXPECT_EQ(log.of(EventKind::created).size(), std::size(cases));
    const s::OffsetRequest req = *s::offset_request(0);
    EXPECT_TRUE(req.answered);
    EXPECT_EQ(req.refused, s::OffsetRefusal::none);
    // The request keeps the tags in the same order as the array handed to the caller.
    EXPECT_EQ(req.created, r.made);
    EXPECT_EQ(s::pending_curve_answers(), 0u);
}

// A request refused before its answer leaves the answer for the next; one refused after it
// (its numbers) has used it up.
TEST_F(StandinAnswers, AnAnswerIsTakenOnlyByARequestThatGetsToIt) {
    Bracket b;
    const s::Tag in = s::add_object(s::type::line, 0, "in");
    HostString good({in});
    // Three answers wait in order: two curves, a plain 0, and status 78. The five requests below
    // are numbered 0 to 4, and each check depends on how many answers the earlier ones took.
    s::queue_offset_curves({{Curve::line({0, 0, 0}, {1, 0, 0})}, {Curve::line({1, 0, 0}, {2, 0, 0})}});
    s::queue_offset_result(0);
    s::queue_offset_result(78);
    HostString dead({s::add_object(s::type::line, 0, "dead")});
    // The line is deleted after the string was built, so the record is well formed but names a
    // dead object. That gets the request refused before it reaches its answer.
    ASSERT_EQ(UF_OBJ_delete_object(dead.rec.id[0]), 0);
    EXPECT_NE(offset_of(&dead.rec).status, 0);
    EXPECT_FALSE(s::offset_request(0)->answered);
    EXPECT_EQ(s::pending_curve_answers(), 3u);
    EXPECT_EQ(offset_of(&good.rec).made.size(), 2u) << "the scripted curves were kept for this request";
    // This request takes the queued 0, which lets it go on, and is then refused for its distance
    // text. The next request therefore finds 78 at the head of the queue.
    EXPECT_NE(offset_of(&good.rec, "1.0abc").status, 0);
    EXPECT_TRUE(s::offset_request(2)->answered);
    EXPECT_EQ(s::offset_request(2)->refused, s::OffsetRefusal::not_a_number);
    EXPECT_EQ(offset_of(&good.rec).status, 78);
    // The text given to a scripted failure that was queued without a reason of its own.
    EXPECT_EQ(s::offset_request(3)->refusal, "scripted refusal");
    EXPECT_EQ(s::offset_request(3)->refused, s::OffsetRefusal::scripted);
    EXPECT_EQ(s::pending_curve_answers(), 0u);
    EXPECT_EQ(offset_of(&good.rec).made.size(), 1u) << "without answers the host makes one curve per input";
}

TEST_F(StandinAnswers, ARefusalKeepsItsReason) {
    Bracket b;
    HostString str({s::add_object(s::type::line, 0, "in")});
    s::queue_offset_result(77, "no room for it");
    EXPECT_EQ(offset_of(&str.rec).status, 77);
    EXPECT_EQ(s::offset_request(0)->refusal, "no room for it");
    EXPECT_TRUE(s::offset_request(0)->answered);
}

TEST_F(StandinAnswers, ACurveTheGeometryCannotMakeRefusesTheRequest) {
    if (!s::geometry_available()) GTEST_SKIP() << "needs geometry";
    Bracket b;
    HostString str({s::add_object(s::type::line, 0, "in")});
    // The second line starts and ends at (1, 0, 0), so it has no length. The first is sound, which
    // shows that one bad curve refuses the whole answer.
    s::queue_offset_curves({{Curve::line({0, 0, 0}, {1, 0, 0})}, {Curve::line({1, 0, 0}, {1, 0, 0})}});
    EventLog log;
    EXPECT_NE(offset_of(&str.rec).status, 0);
    const s::OffsetRequest req = *s::offset_request(0);
    EXPECT_EQ(req.refused, s::OffsetRefusal::geometry);
    // The message counts curves from 1, so the bad one at index 1 is called curve 2.
    EXPECT_NE(req.refusal.find("the scripted curve 2 cannot be made"), std::string::npos) << req.refusal;
    EXPECT_TRUE(log.of(EventKind::created).empty()) << "nothing is made of a refused request";
}

// A bad script is rejected when it is queued, not when a request reaches it. The point fails
// because its type is no curve, the other because a kernel curve cannot be given the type line.
TEST_F(StandinAnswers, CurvesWithoutADescriptionAreCurveTypes) {
    s::ScriptedCurve point;
    point.type = s::type::point;
    EXPECT_THROW(s::queue_offset_curves({point}), std::invalid_argument);
    s::ScriptedCurve kernel_line;
    kernel_line.curve.form = Curve::Form::kernel;
    kernel_line.type = s::type::line;
    EXPECT_THROW(s::queue_offset_curves({kernel_line}), std::invalid_argument);
    // Neither rejected script left anything behind in the queue.
    EXPECT_EQ(s::pending_curve_answers(), 0u);
}

// Each answer of the offset frame is told as it is given and kept, whoever gave it; a call
// failed or refused before its answer gives none.
TEST_F(StandinAnswers, OffsetFramesAreToldAndKept) {
    Bracket b;
    HostString str({s::add_object(s::type::line, 0, "in")});
    HostString unset({s::find("in")}, 1);
    s::queue_offset_direction(1395037);
    s::queue_offset_direction(0, {0, 1, 0}, {1, 0, 0}, {3, 4, 5});
    // The fault hits the first call only and uses up no queued answer: the first queued status,
    // 1395037, is still there for the third call.
    s::inject_fault(s::HostOp::UF_CURVE_ask_offset_direction, 1, 910003);
    EventLog log;
    double dir[3], draft[3], point[3];
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 910003);
    EXPECT_NE(UF_CURVE_ask_offset_direction(&unset.rec, dir, draft, point), 0);
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 1395037);
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 0);
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 0);  // the default
    struct Want {
        int status;
        // The rows are the last three calls: a failed answer keeps its status with zero vectors,
        // the second gives back the queued frame, and the third is the default, along X with the
        // draft along Z at the origin.
        s::Vec3 dir, draft, point;
    } want[] = {
        {1395037, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {0, {0, 1, 0}, {1, 0, 0}, {3, 4, 5}},
        {0, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
    };
    const auto frames = s::offset_frames();
    const auto told = log.of(EventKind::offset_direction);
    ASSERT_EQ(frames.size(), std::size(want));
    ASSERT_EQ(told.size(), std::size(want));
    const auto calls = calls_of(s::HostOp::UF_CURVE_ask_offset_direction);
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(frames[i].status, want[i].status) << i;
        EXPECT_EQ(frames[i].dir, want[i].dir) << i;
        EXPECT_EQ(frames[i].draft, want[i].draft) << i;
        EXPECT_EQ(frames[i].point, want[i].point) << i;
        // The first two of the five calls, the injected fault and the refused record, left no
        // frame. Frame 0 therefore belongs to the call at index 2, and frame 2 to the one at index
        // 4.
        EXPECT_EQ(frames[i].call, calls.at(i + 2).seq) << i;
        EXPECT_EQ(told[i].status, want[i].status) << i;
        EXPECT_EQ(told[i].vec, want[i].dir) << i;
        EXPECT_EQ(told[i].draft, want[i].draft) << i;
        EXPECT_EQ(told[i].point, want[i].point) << i;
        EXPECT_EQ(told[i].call, frames[i].call) << i;
    }
}

}  // namespace
