// The items that act at once: the offset side (REVERSE, and what clears it), the axis of the
// 3D-axial method (VECTOR with and without the vector dialog) and the refreshes they end with.
#include <cmath>
#include <ostream>

#include "dialog_session.h"

namespace dialog_test {
namespace {

using quenlar_test::vec_near;

const Vec3 kDir{0, 1, 0};
const Vec3 kPoint{1, 2, 3};

Vec3 neg(const Vec3 &v) { return {-v[0], -v[1], -v[2]}; }

class ItemCallbacks : public DialogTest {
protected:
    // The chain's offset frame as the host reports it.
    void frame() { standin::queue_offset_direction(0, kDir, {0, 0, 1}, kPoint); }
};

::testing::AssertionResult cone_along(const Seen &s, const Vec3 &v) {
    if (!s.cone) return ::testing::AssertionFailure() << "no cone head drawn by '" << standin::describe(s.step) << "'";
    ::testing::AssertionResult at = vec_near(s.cone->origin, kPoint);
    if (!at) return at << " (cone origin)";
    return vec_near(s.cone->vec, v);
}

TEST_F(ItemCallbacks, ReverseTwiceComesBack) {
    frame();
    queue_pass(make_chain(), {Step::press("REVERSE"), Step::press("REVERSE"), Step::ok()});
    run_tool();

    EXPECT_TRUE(cone_along(opened(1), kDir));
    // What the first press did shows when the second begins, what the second did at OK.
    std::vector<Seen> presses;
    for (const Seen &s : seen())
        if (s.kind == standin::EventKind::step) presses.push_back(s);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_TRUE(presses[1].reverse);
    EXPECT_TRUE(cone_along(presses[1], neg(kDir)));
    EXPECT_FALSE(presses[2].reverse);
    EXPECT_TRUE(cone_along(presses[2], kDir));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].distance_text, "1.0000000000000000");
}

TEST_F(ItemCallbacks, ReverseTurnsTheMarkerAndTheOffsetButNotTheDirection) {
    frame();
    queue_pass(make_chain(), {Step::press("REVERSE"), Step::ok()});
    run_tool();

    EXPECT_TRUE(cone_along(after_step(Step::press("REVERSE")), neg(kDir)));
    EXPECT_TRUE(vec_near({g_par.dir[0], g_par.dir[1], g_par.dir[2]}, kDir));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].distance_text, "-1.0000000000000000");
}

struct Keep {
    std::string name;
    std::vector<Step> before;  // before REVERSE
    Step action;               // after REVERSE
    bool reversed;             // the side after the action
    std::string text;          // the distance (distance method) or angle (draft) sent at OK
};

void PrintTo(const Keep &k, std::ostream *os) { *os << k.name; }

class Reversal : public ItemCallbacks, public ::testing::WithParamInterface<Keep> {};

TEST_P(Reversal, KeptOrCleared) {
    const Keep &k = GetParam();
    frame();
    std::vector<Step> script = k.before;
    script.push_back(Step::press("REVERSE"));
    script.push_back(k.action);
    script.push_back(Step::ok());
    queue_pass(make_chain(), script);
    run_tool();

    Seen s = after_step(k.action);
    EXPECT_EQ(s.reverse, k.reversed);
    // The draft method shows the in-plane direction too.
    EXPECT_TRUE(cone_along(s, k.reversed ? neg(kDir) : kDir));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    if (requests[0].kind >= 5) {
        EXPECT_EQ(requests[0].angle_text, k.text);
        // The draft height never turns.
        EXPECT_EQ(requests[0].height_text, "1.0000000000000000");
    } else {
        EXPECT_EQ(requests[0].distance_text, k.text);
    }
}

const std::vector<Step> kDraftAngle{Step::choose("METHOD", 1), Step::set_real("ANGLE", 10.0)};

INSTANTIATE_TEST_SUITE_P(
    AfterReverse, Reversal,
    ::testing::Values(
        Keep{"MethodClears", {}, Step::choose("METHOD", 0), false, "1.0000000000000000"},
        Keep{"DraftMethodClears", kDraftAngle, Step::choose("METHOD", 1), false, "10.0000000000000000"},
        Keep{"TrimKeeps", {}, Step::choose("TRIM", 2), true, "-1.0000000000000000"},
        Keep{"DraftTrimKeeps", kDraftAngle, Step::choose("TRIM", 3), true, "-10.0000000000000000"},
        Keep{"RoughKeeps", {}, Step::toggle("ROUGH"), true, "-1.0000000000000000"},
        Keep{"ShowKeeps", {}, Step::press("SHOW"), true, "-1.0000000000000000"}),
    [](const ::testing::TestParamInfo<Keep> &info) { return info.param.name; });

// A work coordinate system whose axes are not the absolute ones: X along z, Y along x, Z along y.
const standin::Mat9 kWcs{0, 0, 1, 1, 0, 0, 0, 1, 0};
const Vec3 kWcsAxes[6] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}};

Vec3 axis() { return {g_par.axis[0], g_par.axis[1], g_par.axis[2]}; }

// The datum axis of the 3D-axial copy runs from the chain's point 999999 along the axis.
::testing::AssertionResult datum_along(const standin::OffsetRequest &r, const Vec3 &unit) {
    if (r.kind != 9) return ::testing::AssertionFailure() << "offset kind " << r.kind;
    ::testing::AssertionResult from = vec_near(r.axis_from, kPoint);
    if (!from) return from << " (datum axis start)";
    Vec3 to{kPoint[0] + 999999.0 * unit[0], kPoint[1] + 999999.0 * unit[1], kPoint[2] + 999999.0 * unit[2]};
    return vec_near(r.axis_to, to, 1e-6);
}

class Vector : public ItemCallbacks {
protected:
    // The 3D-axial method is not offered in the dialog: it is set before the dialog opens.
    int open_axial(const std::vector<Step> &script, int vector = 2, const Vec3 *user_axis = nullptr) {
        standin::set_wcs(kWcs);
        frame();
        return open_dialog(make_chain(), script, [&] {
            g_par.method = 2;
            g_par.vector = vector;
            if (user_axis)
                for (int i = 0; i < 3; ++i) g_par.axis[i] = (*user_axis)[i];
        });
    }
};

TEST_F(Vector, ClearsTheReversal) {
    EXPECT_EQ(open_axial({Step::press("REVERSE"), Step::choose("VECTOR", 4), Step::ok()}), 1);

    EXPECT_TRUE(cone_along(opened(1), kWcsAxes[2]));
    Seen reversed = after_step(Step::press("REVERSE"));
    EXPECT_TRUE(reversed.reverse);
    EXPECT_TRUE(cone_along(reversed, neg(kWcsAxes[2])));
    Seen chosen = after_step(Step::choose("VECTOR", 4));
    EXPECT_FALSE(chosen.reverse);
    EXPECT_TRUE(cone_along(chosen, kWcsAxes[4]));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(datum_along(requests[0], kWcsAxes[4]));
    EXPECT_EQ(requests[0].distance_text, "1.0000000000000000");
}

class WcsAxis : public Vector, public ::testing::WithParamInterface<int> {};

TEST_P(WcsAxis, TakenWithoutTheVectorDialog) {
    const int k = GetParam();
    EXPECT_EQ(open_axial({Step::choose("VECTOR", k), Step::ok()}), 1);

    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_UI_specify_vector), 0);
    EXPECT_EQ(item(snapshot(1, Step::choose("VECTOR", k)), "VECTOR").integer, k);
    EXPECT_TRUE(vec_near(axis(), kWcsAxes[k]));
    EXPECT_TRUE(cone_along(after_step(Step::choose("VECTOR", k)), kWcsAxes[k]));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(datum_along(requests[0], kWcsAxes[k]));
}

INSTANTIATE_TEST_SUITE_P(Options0To5, WcsAxis, ::testing::Range(0, 6));

TEST_F(Vector, OptionSixAsksAndTakesTheUsersVector) {
    standin::queue_vector(2, {1, 2, 2}, {5, 5, 5});
    EXPECT_EQ(open_axial({Step::choose("VECTOR", 6), Step::ok()}), 1);

    auto asks = seen(standin::EventKind::vector);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].event.text, kVectorTitle);
    EXPECT_EQ(asks[0].event.value, 13) << "the mode";
    EXPECT_EQ(asks[0].event.flag, 1) << "the display flag";
    EXPECT_EQ(item(snapshot(1, Step::choose("VECTOR", 6)), "VECTOR").integer, 6);
    EXPECT_EQ(g_par.vector, 6);
    EXPECT_TRUE(vec_near(axis(), {1, 2, 2}));
    EXPECT_TRUE(cone_along(after_step(Step::choose("VECTOR", 6)), {1, 2, 2}));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(datum_along(requests[0], {1.0 / 3, 2.0 / 3, 2.0 / 3}));
}

TEST_F(Vector, CancelledVectorDialogClosesTheDialogAndFails) {
    standin::queue_vector(3);
    EXPECT_EQ(open_axial({Step::choose("VECTOR", 6), Step::ok()}), 2);

    EXPECT_TRUE(g_par.failed);
    EXPECT_TRUE(after_step(Step::choose("VECTOR", 6)).failed);
    EXPECT_TRUE(standin::offset_requests().empty());
    // Not a host failure: nothing is reported.
    EXPECT_EQ(standin::syslog_text(), "");
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_terminate), quenlar_test::count_of(standin::HostOp::UF_initialize));
}

class AxialCopies : public Vector, public ::testing::WithParamInterface<bool> {};

// The 3D-axial method makes one copy whatever COPY says, and that one is all of them: the
// input is disposed of and the work committed, by OK (closing) and by Apply (staying open).
TEST_P(AxialCopies, OneCopyIsTheWholeSeries) {
    const bool apply = GetParam();
    std::vector<Tag> chain = make_chain();
    standin::set_wcs(kWcs);
    frame();
    int response = open_dialog(chain, {apply ? Step::apply() : Step::ok(), Step::close_box()}, [] {
        g_par.method = 2;
        g_par.copy = 5;
        g_par.input = 1;
    });

    EXPECT_EQ(response, apply ? 3 : 1);
    EXPECT_TRUE(g_par.committed);
    EXPECT_FALSE(g_par.failed);
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, 9);
    for (Tag t : chain) EXPECT_TRUE(standin::object(t)->blanked) << t;
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, AxialCopies, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Apply" : "Ok"; });

struct VectorFailure {
    std::string name;
    standin::HostOp op;  // its first call in the VECTOR callback fails
    int response;    // what the vector dialog answers
    std::string call;
};

void PrintTo(const VectorFailure &f, std::ostream *os) { *os << f.name; }

class VectorStepFails : public Vector, public ::testing::WithParamInterface<VectorFailure> {};

// A failed host call while asking for the axis closes the dialog as a failure, with the
// record released and the bracket closed.
TEST_P(VectorStepFails, ClosesTheDialog) {
    const VectorFailure &f = GetParam();
    standin::queue_vector(f.response, {1, 0, 0});
    fail_during(Step::choose("VECTOR", 6), f.op, 1);
    EXPECT_EQ(open_axial({Step::choose("VECTOR", 6), Step::ok()}, 3), 2);

    EXPECT_TRUE(g_par.failed);
    EXPECT_TRUE(reported(kFault, f.call));
    EXPECT_TRUE(standin::offset_requests().empty());
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_terminate), quenlar_test::count_of(standin::HostOp::UF_initialize));
    EXPECT_TRUE(vec_near(axis(), kWcsAxes[3]));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VectorStepFails,
    ::testing::Values(
        VectorFailure{"ReadingTheChoice", standin::HostOp::UF_STYLER_ask_value, 2, "UF_STYLER_ask_value(dialog_id,&data)"},
        VectorFailure{"TheVectorDialog", standin::HostOp::UF_UI_specify_vector, 2,
                      "UF_UI_specify_vector(\"軸ベクトル方向を指定　オフセット曲線\",&i_mod,i_dis,d_vec,d_pnt,&i_res)"},
        VectorFailure{"PuttingTheChoiceBack", standin::HostOp::UF_STYLER_set_value, 1, "UF_STYLER_set_value(dialog_id,&data)"}),
    [](const ::testing::TestParamInfo<VectorFailure> &info) { return info.param.name; });

struct Unanswered {
    std::string name;
    int response;
    int vector_before;
    bool user_axis;  // the axis before came from an earlier vector dialog
};

void PrintTo(const Unanswered &u, std::ostream *os) { *os << u.name; }

class NoVector : public Vector, public ::testing::WithParamInterface<Unanswered> {};

// Without a vector the choice goes back to what it was and the axis stays.
TEST_P(NoVector, RestoresTheOldOption) {
    const Unanswered &u = GetParam();
    const Vec3 earlier{0.6, 0.8, 0};
    const Vec3 before = u.user_axis ? earlier : kWcsAxes[u.vector_before];
    standin::queue_vector(u.response, {9, 9, 9});
    EXPECT_EQ(open_axial({Step::choose("VECTOR", 6), Step::ok()}, u.vector_before, u.user_axis ? &earlier : nullptr), 1);

    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_UI_specify_vector), 1);
    EXPECT_EQ(item(snapshot(1, Step::choose("VECTOR", 6)), "VECTOR").integer, u.vector_before);
    EXPECT_EQ(g_par.vector, u.vector_before);
    EXPECT_TRUE(vec_near(axis(), before));
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    double n = std::sqrt(before[0] * before[0] + before[1] * before[1] + before[2] * before[2]);
    EXPECT_TRUE(datum_along(requests[0], {before[0] / n, before[1] / n, before[2] / n}));
}

INSTANTIATE_TEST_SUITE_P(Responses, NoVector,
                         ::testing::Values(Unanswered{"BackFromWcsAxis", 1, 4, false},
                                           Unanswered{"OtherFromWcsAxis", 5, 0, false},
                                           Unanswered{"BackKeepsEarlierVector", 1, 6, true}),
                         [](const ::testing::TestParamInfo<Unanswered> &info) { return info.param.name; });

TEST_F(ItemCallbacks, RefusedValueBeforeShowKeepsTheDialogOpenUntilTheNextRead) {
    frame();
    queue_pass(make_chain(), {Step::set_real("EXTEND", -1.0), Step::press("SHOW"), Step::set_real("EXTEND", 0.5),
                              Step::press("SHOW"), Step::ok()});
    run_tool();

    EXPECT_EQ(quenlar_test::message_texts(), std::vector<std::string>{kExtendMessage});
    Seen refused = after_step(Step::press("SHOW"));
    EXPECT_EQ(refused.kind, standin::EventKind::step);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(cone_along(refused, kDir));
    // Sensitivity and marker were refreshed all the same: at the opening and at both SHOWs.
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_DISP_refresh), 3);
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_STYLER_set_value), 14 + 3 * 13);
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].extend_factor, 0.5);
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
}

struct InitFailure {
    std::string name;
    std::vector<Step> before;
    Step step;  // its callback cannot open the host bracket
    int k;      // which UF_initialize from the step on fails: 1 is the step's own
    int kept;   // copies of the chain that an earlier Apply made and that survive the run
};

void PrintTo(const InitFailure &f, std::ostream *os) { *os << f.name; }

class InitializeFails : public ItemCallbacks, public ::testing::WithParamInterface<InitFailure> {};

// Without the host there is nothing to do but close: no UF_terminate for a bracket that never
// opened, no further callback, and the run ends after the pass, keeping what was accepted.
TEST_P(InitializeFails, ClosesTheDialogAndEndsTheRun) {
    const InitFailure &f = GetParam();
    const Step step = f.step;
    std::vector<Tag> chain = make_chain();
    std::vector<Step> script = f.before;
    script.push_back(f.step);
    script.push_back(Step::ok());
    queue_pass(chain, script);
    fail_during(step, standin::HostOp::UF_initialize, f.k);
    run_tool();

    // The step was the last one played: the dialog closed at once, so OK never ran.
    std::vector<Step> played;
    for (const Seen &e : seen())
        if (e.kind == standin::EventKind::step) played.push_back(e.step);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), step);
    EXPECT_EQ(played.size(), f.before.size() + 1);
    Seen shut = closed(1);
    EXPECT_TRUE(shut.failed);
    EXPECT_EQ(shut.committed, f.kept > 0);
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_TRUE(reported(kFault, "UF_initialize()"));
    EXPECT_EQ(quenlar_test::count_of(standin::HostOp::UF_initialize), quenlar_test::count_of(standin::HostOp::UF_terminate) + 1);

    // The run ends: no selection again; the work accepted before stays, the rest is undone.
    EXPECT_EQ(selections(), 1);
    auto marks = standin::marks();
    ASSERT_EQ(marks.size(), f.kept > 0 ? 2u : 1u);
    EXPECT_TRUE(marks.back().deleted);
    EXPECT_EQ(live_results().size(), chain.size() * static_cast<std::size_t>(f.kept));
    EXPECT_EQ(standin::status_line(), " ");
    EXPECT_EQ(standin::init_depth(), 0);
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

const Step kKeepInput = Step::choose("SELECT", 1);

INSTANTIATE_TEST_SUITE_P(
    Callbacks, InitializeFails,
    ::testing::Values(InitFailure{"Method", {}, Step::choose("METHOD", 1), 1, 0},
                      InitFailure{"Trim", {}, Step::choose("TRIM", 2), 1, 0},
                      InitFailure{"Reverse", {}, Step::press("REVERSE"), 1, 0},
                      InitFailure{"Show", {}, Step::press("SHOW"), 1, 0},
                      InitFailure{"Rough", {}, Step::toggle("ROUGH"), 1, 0},
                      InitFailure{"Apply", {}, Step::apply(), 1, 0},
                      // After an Apply whose work was accepted: that work survives. Both
                      // steps of the second case are "Apply", so the fault is counted from
                      // the first one.
                      InitFailure{"ShowAfterApply", {Step::apply()}, Step::press("SHOW"), 1, 1},
                      InitFailure{"SecondApply", {kKeepInput, Step::apply()}, Step::apply(), 2, 1}),
    [](const ::testing::TestParamInfo<InitFailure> &info) { return info.param.name; });

}  // namespace
}  // namespace dialog_test
