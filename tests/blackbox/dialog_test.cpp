// The parameter dialog: what OK and Apply decide, the items that act at once (the offset side,
// the axis and its vector dialog), what the dialog offers, the limits of its values and the
// rule that a rough offset never runs untrimmed.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <tuple>
#include <ostream>

#include "blackbox.h"

namespace blackbox {
namespace {

using quenlar_test::vec_near;

// Counts as an option index from 0. The option is there only in a dialog set up with
// use_axial_dialog() or use_dialog_variant(). Index 2 is not this method: the model in Offered
// keeps that option insensitive in each state.
constexpr int kAxial = 3;  // METHOD option of the axial dialog: the tool's 3D-axial method
// frame() queues this direction and the point below as the host's answer, so expected cones run
// along kDir or its negative and start at kPoint. The components of kPoint all differ, so a
// swapped coordinate shows up.
const Vec3 kDir{0, 1, 0};
const Vec3 kPoint{4, 5, 6};
Vec3 neg(const Vec3 &v) { return {-v[0], -v[1], -v[2]}; }

// Adds checks of the direction marker to the base fixture. The helpers read the recorded events,
// so they make sense only after run(), and frame() has to be queued before it.
class Dialog : public BlackBox {
protected:
    // The chain's frame as the host reports it.
    void frame() { standin::queue_offset_direction(0, kDir, {0, 0, 1}, kPoint); }
    // The last cone head drawn up to the end of the first playing of `step` (or, without a step,
    // by the time the first dialog opened).
    std::optional<standin::Event> cone_after(const std::optional<Step> &step) const {
        // Each cone head overwrites the one before, including those drawn ahead of the step. A
        // step that draws nothing therefore yields the marker still standing from earlier, and the
        // result is empty only when no cone was drawn up to the end of the window.
        std::optional<standin::Event> cone;
        // Without a step there is nothing to search for, so the window counts as found from the
        // start. With a step both flags turn true at its first playing.
        bool in = !step, seen_step = false;
        for (const standin::Event &e : events()) {
            if (!step && e.kind == EventKind::dialog_opened) return cone;
            if (step && e.kind == EventKind::step) {
                // The next step of whatever kind ends the window, even an equal one. A second
                // playing of the same step can't be examined this way, which is why
                // ReverseTwiceComesBack indexes the cone events directly.
                if (seen_step) return cone;
                if (e.step == *step) seen_step = in = true;
            }
            // The last step of a dialog has no following step event, so the closing ends its
            // window. Cones drawn for a later dialog then don't count.
            if (step && seen_step && e.kind == EventKind::dialog_closed) return cone;
            if (e.kind == EventKind::conehead) cone = e;
        }
        // A non-fatal failure, because the fatal assertions of GoogleTest need a function
        // returning void. The cone is still returned, but the test fails even if that cone happens
        // to match.
        if (!in) ADD_FAILURE() << "the step was never played";
        return cone;
    }
    ::testing::AssertionResult cone_along(const std::optional<Step> &step, const Vec3 &v) const {
        // The origin is compared before the direction, so a marker drawn at the wrong place is
        // reported as such and not as a wrong vector.
        std::optional<standin::Event> c = cone_after(step);
        if (!c) return ::testing::AssertionFailure() << "no cone head drawn";
        ::testing::AssertionResult at = vec_near(c->point, kPoint);
        if (!at) return at << " (cone origin)";
        return vec_near(c->vec, v);
    }
};

// ---- OK and Apply ----------------------------------------------------------------------------

struct Case {
    // Becomes the last part of the test name, so it has to be unique in the suite and made of
    // letters and digits.
    std::string name;
    bool apply;
    // Steps played in the same dialog ahead of the press, for example COPY 3 and INPUT 1.
    std::vector<Step> before;
    std::vector<std::pair<HostOp, int>> faults;  // k-th call of an op after the press fails
    // Results for successive offset calls, one per copy: {0, kRefuse} lets the first copy through
    // and refuses the second. Left empty, nothing is queued.
    std::vector<int> offset_results;
    std::vector<int> directions;  // the pick's frame answer, then the next input's
    bool open, failed, committed;  // what the press leaves
    // Text of the one failed call that must be reported. Empty means that no report at all may
    // appear, as for a refusal, which only shows a message.
    std::string report;
    std::vector<std::string> messages;
    // Copies of the whole chain that survive the run, not single curves. The test multiplies it by
    // the number of input curves.
    int kept;
    // Whether the input curves end up blanked. The default lets rows that leave the input visible
    // omit the last column.
    bool blanked = false;
};
// GoogleTest finds this by argument lookup and prints the row's name on a failure instead of a
// dump of the object's bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Decision : public BlackBox, public ::testing::WithParamInterface<Case> {};

// The press's verdict shows in what follows: the dialog staying open, the response with which it
// closed, a fresh mark for committed work, the run ending on a failure, the work that survives.
TEST_P(Decision, VerdictAndItsConsequences) {
    const Case &c = GetParam();
    std::vector<Tag> input = chain();
    std::vector<Step> script = c.before;
    const Step press = c.apply ? Step::apply() : Step::ok();
    script.push_back(press);
    // Matters only where the press leaves the dialog open, since it is then what closes it.
    // Without it such a row would have no step to end the dialog.
    script.push_back(Step::close_box());
    pass(input, script);
    // The faults are tied to the press, so calls made while the dialog opens or during the steps
    // before it don't use up the count k.
    for (const auto &f : c.faults) fail_during(press, f.first, f.second);
    for (int r : c.offset_results) standin::queue_offset_result(r);
    for (int d : c.directions) standin::queue_offset_direction(d);
    run();

    EXPECT_EQ(open_after(press), c.open);
    // One response for the whole run: 3 from the close box when the press left the dialog open,
    // otherwise 2 for Apply and 1 for OK. Comparing the whole vector also rules out a second
    // dialog.
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{c.open ? 3 : c.apply ? 2 : 1});
    // The close box after a press that left the dialog open runs Cancel, which clears failed.
    const bool ends = c.open || c.failed;
    EXPECT_EQ(mark_letters(), c.committed ? "kd" : "d");
    // A run that goes on asks for the next curves, which makes a second selection call. OkSuccess
    // closes without failure and expects 2; ApplySuccess stays open, is then cancelled and expects
    // 1.
    EXPECT_EQ(calls(HostOp::UF_UI_select_with_class_dialog), ends ? 1 : 2);
    // The host bracket must be balanced at the end on each path, also where UF_terminate itself
    // was made to fail.
    EXPECT_EQ(standin::init_depth(), 0);
    std::vector<Report> r = reports();
    if (c.report.empty()) {
        EXPECT_TRUE(r.empty());
    } else {
        // Fatal on purpose: with no report the two lines below would read past the end of an empty
        // vector.
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, kFault);
        EXPECT_EQ(r[0].call, c.report);
    }
    EXPECT_EQ(messages(), c.messages);
    // Every distance that reached the host must be one complete finite number. strtod also accepts
    // "nan" and "inf", so a successful parse isn't enough; isfinite rejects those, and the check
    // on the end pointer rejects trailing characters.
    for (const standin::OffsetRequest &q : standin::offset_requests()) {
        char *end = nullptr;
        const double d = std::strtod(q.distance_text.c_str(), &end);
        EXPECT_TRUE(std::isfinite(d) && end && *end == '\0') << "distance text " << q.distance_text;
    }
    // Three input curves and one kept copy give 3 live results, and a row with kept 0 demands that
    // nothing is left behind, including copies made before a later failure.
    EXPECT_EQ(live_results().size(), input.size() * static_cast<std::size_t>(c.kept));
    for (Tag t : input) {
        // The input may be blanked but not deleted, whatever the verdict.
        EXPECT_TRUE(standin::object(t)->alive);
        EXPECT_EQ(standin::object(t)->blanked, c.blanked) << "input curve " << t;
    }
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

// Makes the reading of the values fail, since COPY has to be at least 1.
const Step kCopy0 = Step::set_int("COPY", 0);
const Step kCopy3 = Step::set_int("COPY", 3);
// INPUT 1 blanks the input once the series is complete. Rows that stop early include this step to
// show that an incomplete series leaves the input visible.
const Step kBlank = Step::choose("INPUT", 1);
const Step kGroup = Step::toggle("GROUP");
// The report carries the failed call as source text, so these strings must match the tool's
// spelling of each call character by character. Rewording an argument there breaks the rows that
// use it.
const std::string kTerminate = "UF_terminate()";
const std::string kAsk = "UF_STYLER_ask_value(dialog_id,&data)";
const std::string kSet = "UF_STYLER_set_value(dialog_id,&data)";
const std::string kGroupCall = "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)";
const std::string kBlankCall = "UF_OBJ_set_blank_status(g_par.string.id[i],UF_OBJ_BLANKED)";
// A nonzero offset result that counts as a refusal: the user gets kRefused and no fault is
// reported. The rows using it therefore leave the report empty unless a further call fails.
constexpr int kRefuse = 7;

// Rows on which OK and Apply agree, built once for each button. The one column that depends on the
// button is `open` in the last row, where a complete series lets Apply stay open and OK close.
std::vector<Case> shared_rows(bool apply) {
    const std::string b = apply ? "Apply" : "Ok";
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // PartialSeries asks for three copies and gets results 0 and 7. One copy stands and is
    // committed, so kept is 1, yet the input isn't blanked because the series is incomplete. When
    // UF_terminate then fails, the same series loses that copy: committed turns false and kept 0.
    // In the last row ROUGH reduces COPY 5 to a single copy, which counts as the complete series,
    // so the input is blanked.
    return {
        {b + "ReadingFails", apply, {}, {{HostOp::UF_STYLER_ask_value, 1}}, {}, {}, false, true, false, kAsk, {}, 0},
        {b + "ValueOutOfRange", apply, {kCopy0}, {}, {}, {}, true, true, false, "", {kCopyMessage}, 0},
        {b + "ValueOutOfRangeTerminateFails", apply, {kCopy0}, {{HostOp::UF_terminate, 1}}, {}, {}, false, true, false,
         kTerminate, {kCopyMessage}, 0},
        {b + "SeriesHostFailure", apply, {kGroup}, {{HostOp::UF_GROUP_create_group, 1}}, {}, {}, false, true, false,
         kGroupCall, {}, 0},
        {b + "FirstCopyRefused", apply, {}, {}, {kRefuse}, {}, false, false, false, "", {kRefused}, 0},
        {b + "FirstCopyRefusedTerminateFails", apply, {}, {{HostOp::UF_terminate, 1}}, {kRefuse}, {}, false, true, false,
         kTerminate, {kRefused}, 0},
        {b + "PartialSeries", apply, {kCopy3, kBlank}, {}, {0, kRefuse}, {}, false, false, true, "", {kRefused}, 1},
        {b + "PartialSeriesTerminateFails", apply, {kCopy3, kBlank}, {{HostOp::UF_terminate, 1}}, {0, kRefuse}, {}, false,
         true, false, kTerminate, {kRefused}, 0},
        {b + "DisposalFails", apply, {kBlank}, {{HostOp::UF_OBJ_set_blank_status, 1}}, {}, {}, false, true, false,
         kBlankCall, {}, 0},
        {b + "DistanceNotANumber", apply, {Step::set_real("DISTANCE", nan), kBlank}, {}, {}, {}, false, false, false, "",
         {kRefused}, 0},
        {b + "DistanceInfinite", apply, {Step::set_real("DISTANCE", -inf), kBlank}, {}, {}, {}, false, false, false, "",
         {kRefused}, 0},
        {b + "RoughCountsAsAllCopies", apply, {Step::set_int("COPY", 5), kBlank, Step::toggle("ROUGH")}, {}, {}, {}, apply,
         false, true, "", {}, 1, true},
    };
}

// The shared rows for OK, the same for Apply, then the rows that belong to one button. The name
// prefixes keep the three groups apart.
std::vector<Case> all_rows() {
    std::vector<Case> rows = shared_rows(false);
    for (Case &c : shared_rows(true)) rows.push_back(c);
    // Here the buttons differ. If UF_terminate fails after a complete series, OK keeps the copy
    // and the blanking, while Apply loses both. ApplySelectOneLeavesTheInput arms a fault on the
    // blanking call and still expects success, which shows the call isn't made. The rows with two
    // directions answer 0 for the pick and then a bad status for the new input:
    // kNotConnectedStatus gives a message and keeps the copy, kFault gives a report and keeps
    // nothing.
    std::vector<Case> own = {
        {"OkSuccess", false, {kBlank}, {}, {}, {}, false, false, true, "", {}, 1, true},
        {"OkSuccessTerminateFails", false, {kBlank}, {{HostOp::UF_terminate, 1}}, {}, {}, false, true, true, kTerminate, {},
         1, true},
        {"ApplySuccess", true, {kBlank}, {}, {}, {}, true, false, true, "", {}, 1, true},
        {"ApplySelectOneLeavesTheInput", true, {Step::choose("SELECT", 1), kBlank}, {{HostOp::UF_OBJ_set_blank_status, 1}},
         {}, {}, true, false, true, "", {}, 1},
        {"ApplySuccessTerminateFails", true, {}, {{HostOp::UF_terminate, 1}}, {}, {}, false, true, false, kTerminate, {}, 0},
        {"ApplyNewInputRefused", true, {kBlank}, {}, {}, {0, kNotConnectedStatus}, false, false, true, "", {kNotConnected},
         1, true},
        {"ApplyNewInputRefusedTerminateFails", true, {kBlank}, {{HostOp::UF_terminate, 1}}, {}, {0, kNotConnectedStatus},
         false, true, false, kTerminate, {kNotConnected}, 0},
        {"ApplyNewInputHostFailure", true, {}, {}, {}, {0, kFault}, false, true, false, "i_err", {}, 0},
        {"ApplyMethodWriteFails", true, {}, {{HostOp::UF_STYLER_set_value, 1}}, {}, {}, false, true, false, kSet, {}, 0},
        {"ApplySensitivityFails", true, {}, {{HostOp::UF_STYLER_set_value, 2}}, {}, {}, false, true, false, kSet, {}, 0},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, Decision, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

// The parameter is true for Apply and false for OK.
class KeptInput : public BlackBox, public ::testing::WithParamInterface<bool> {};

// INPUT 0 keeps the input curves: no curve is even asked its type, and the input stays lit
// until the dialog closes (after Apply the copy is the input).
TEST_P(KeptInput, MakesNoCallOfTheDisposalWalk) {
    const bool apply = GetParam();
    const Step press = apply ? Step::apply() : Step::ok();
    std::vector<Tag> input = chain();
    pass(input, {press, Step::close_box()});
    // Filled while the run is going on, because the highlighting is gone by the time run() returns
    // and can't be checked afterwards.
    std::vector<Tag> lit;
    // With OK the sample is taken at the closing of the dialog, with Apply already at the
    // close-box step, while the dialog is still open. The emptiness test keeps the first sample
    // that found something, so the closing event doesn't replace it.
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::dialog_closed || (e.kind == EventKind::step && e.step == Step::close_box()))
            if (lit.empty()) lit = standin::highlighted_tags();
    });
    run();

    // The disposal would ask each curve its type first, so a count of zero shows that it wasn't
    // entered at all, not merely that it blanked nothing.
    EXPECT_EQ(calls(HostOp::UF_OBJ_ask_type_and_subtype), 0);
    EXPECT_EQ(lit, apply ? live_results() : input);
    for (Tag t : input) EXPECT_FALSE(standin::object(t)->blanked) << t;
    EXPECT_EQ(mark_letters(), "kd");
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, KeptInput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Apply" : "Ok"; });

// ---- the offset side ----------------------------------------------------------------------------

TEST_F(Dialog, ReverseTwiceComesBack) {
    // The frame has to be queued before the run, since the first cone is already drawn before the
    // dialog opens.
    frame();
    pass(chain(), {Step::press("REVERSE"), Step::press("REVERSE"), Step::ok()});
    run();
    EXPECT_TRUE(cone_along(std::nullopt, kDir));
    std::vector<standin::Event> cones = of(EventKind::conehead);
    // The index tells the moment: 0 for the opening, 1 and 2 for the two presses. The size check
    // is fatal because the lines below index the vector.
    ASSERT_EQ(cones.size(), 3u) << "at the opening and at each press";
    EXPECT_TRUE(vec_near(cones[1].vec, neg(kDir)));
    EXPECT_TRUE(vec_near(cones[2].vec, kDir));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    // The sign of the distance carries the side, so two reversals must send the positive default
    // again. The comparison is on the text, which also fixes its sixteen decimals.
    EXPECT_EQ(standin::offset_request(0)->distance_text, "1.0000000000000000");
}

// A row reverses the side, plays one more step and then presses OK. It expects the marker and the
// number sent to agree on whether the reversal survived.
struct Keep {
    std::string name;
    std::vector<Step> before;  // before REVERSE
    Step action;               // after REVERSE
    bool reversed;
    std::string text;  // the distance (distance method) or angle (draft) sent at OK
};
void PrintTo(const Keep &k, std::ostream *os) { *os << k.name; }

class Reversal : public Dialog, public ::testing::WithParamInterface<Keep> {};

// REVERSE turns the marker and the offset; a new method clears it, the other items keep it.
TEST_P(Reversal, KeptOrCleared) {
    const Keep &k = GetParam();
    frame();
    std::vector<Step> script = k.before;
    script.push_back(Step::press("REVERSE"));
    script.push_back(k.action);
    script.push_back(Step::ok());
    pass(chain(), script);
    run();

    // Checked first so that a row expecting the reversal to be cleared can't pass merely because
    // REVERSE did nothing.
    EXPECT_TRUE(cone_along(Step::press("REVERSE"), neg(kDir)));
    EXPECT_TRUE(cone_along(k.action, k.reversed ? neg(kDir) : kDir));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    const standin::OffsetRequest r = *standin::offset_request(0);
    // In this table kinds from 5 up are those of the draft method, where the reversal turns the
    // sign of the angle; below that it turns the sign of the distance. DraftTrimKeeps thus sends
    // "-10.0000000000000000" as its angle and an unchanged height.
    if (r.kind >= 5) {
        EXPECT_EQ(r.angle_text, k.text);
        EXPECT_EQ(r.height_text, "1.0000000000000000") << "the draft height never turns";
    } else {
        EXPECT_EQ(r.distance_text, k.text);
    }
}

// The order matters: ANGLE is offered only once METHOD is 1, and a step on an item that isn't
// offered is refused.
const std::vector<Step> kDraftAngle{Step::choose("METHOD", 1), Step::set_real("ANGLE", 10.0)};

INSTANTIATE_TEST_SUITE_P(
    AfterReverse, Reversal,
    ::testing::Values(Keep{"MethodClears", {}, Step::choose("METHOD", 0), false, "1.0000000000000000"},
                      Keep{"DraftMethodClears", kDraftAngle, Step::choose("METHOD", 1), false, "10.0000000000000000"},
                      Keep{"TrimKeeps", {}, Step::choose("TRIM", 2), true, "-1.0000000000000000"},
                      Keep{"DraftTrimKeeps", kDraftAngle, Step::choose("TRIM", 3), true, "-10.0000000000000000"},
                      Keep{"RoughKeeps", {}, Step::toggle("ROUGH"), true, "-1.0000000000000000"},
                      Keep{"ShowKeeps", {}, Step::press("SHOW"), true, "-1.0000000000000000"}),
    [](const ::testing::TestParamInfo<Keep> &info) { return info.param.name; });

// ---- the axis of the 3D-axial method -----------------------------------------------------------

// A work coordinate system whose axes are not the absolute ones: X along z, Y along x, Z along y.
const standin::Mat9 kWcs{0, 0, 1, 1, 0, 0, 0, 1, 0};
// Expected axis for VECTOR options 0 to 5 in absolute coordinates: the rows of kWcs, then their
// negatives. Option 4 is minus Y of the WCS, which is {-1, 0, 0} here, so a tool that took the
// options for absolute axes would be caught.
const Vec3 kWcsAxes[6] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}};

::testing::AssertionResult datum_along(const standin::OffsetRequest &r, const Vec3 &unit) {
    if (r.kind != 9) return ::testing::AssertionFailure() << "offset kind " << r.kind;
    ::testing::AssertionResult from = vec_near(r.axis_from, kPoint);
    if (!from) return from << " (datum axis start)";
    // The axis end lies 999999 units from the start, so `unit` must have length 1. For {1/3, 2/3,
    // 2/3} from {4, 5, 6} the end is {333337, 666671, 666672}. A tool that left the vector {1, 2,
    // 2} unnormalised would end three times as far away.
    Vec3 to{kPoint[0] + 999999.0 * unit[0], kPoint[1] + 999999.0 * unit[1], kPoint[2] + 999999.0 * unit[2]};
    return vec_near(r.axis_to, to, 1e-6);
}

// Fixture for the axial method, in a dialog that offers it and with a rotated work coordinate
// system. The frame is queued for each test, so the tests add only their vector answers and
// faults.
class Vector : public Dialog {
protected:
    void SetUp() override {
        Dialog::SetUp();
        use_axial_dialog();
        standin::set_wcs(kWcs);
        frame();
    }
    // The axial method chosen, then the script; VECTOR starts at its default, +Z of the WCS.
    void axial(const std::vector<Step> &script, const std::vector<Step> &before = {}) {
        // `before` is played ahead of METHOD for items the axial method switches off. COPY is one
        // of them and could no longer be set afterwards.
        std::vector<Step> s = before;
        s.push_back(Step::choose("METHOD", kAxial));
        s.insert(s.end(), script.begin(), script.end());
        pass(chain(), s);
        // The run happens inside this helper, so vector answers and faults must be queued before
        // axial() is called, and checks can follow it directly.
        run();
    }
};

TEST_F(Vector, ChoosingTheAxisClearsTheReversal) {
    axial({Step::press("REVERSE"), Step::choose("VECTOR", 4), Step::ok()});
    // Choosing the method alone already turns the marker from the frame's answer to the default
    // axis, option 2.
    EXPECT_TRUE(cone_along(Step::choose("METHOD", kAxial), kWcsAxes[2]));
    EXPECT_TRUE(cone_along(Step::press("REVERSE"), neg(kWcsAxes[2])));
    EXPECT_TRUE(cone_along(Step::choose("VECTOR", 4), kWcsAxes[4]));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    EXPECT_TRUE(datum_along(*standin::offset_request(0), kWcsAxes[4]));
    // A positive distance shows that the reversal was dropped from the offset as well and not only
    // from the marker.
    EXPECT_EQ(standin::offset_request(0)->distance_text, "1.0000000000000000");
}

// Option 6 opens the vector dialog, titled in code page 932 with its ideographic space, and
// takes the user's vector.
TEST_F(Vector, OptionSixAsksAndTakesTheUsersVector) {
    // Response 2 means that a vector was given. The point {5, 5, 5} returned with it must have no
    // effect: cone and datum axis are still expected at kPoint.
    standin::queue_vector(2, {1, 2, 2}, {5, 5, 5});
    axial({Step::choose("VECTOR", 6), Step::ok()});

    std::vector<standin::Event> asks = of(EventKind::vector);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, kVectorTitle);
    EXPECT_NE(asks[0].text.find("\xE3\x80\x80"), std::string::npos) << "U+3000 between the two parts";
    EXPECT_EQ(asks[0].value, 13) << "the mode";
    EXPECT_EQ(asks[0].flag, 1) << "the display flag";
    // The option stays on 6 when a vector was taken, unlike the unanswered cases in NoVector,
    // where the old option is written back.
    EXPECT_EQ(item(last_snapshot(1), "VECTOR").integer, 6);
    EXPECT_TRUE(cone_along(Step::choose("VECTOR", 6), {1, 2, 2}));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    // The vector {1, 2, 2} has length 3, so the datum axis has to follow its unit vector, each
    // component divided by 3.
    EXPECT_TRUE(datum_along(*standin::offset_request(0), {1.0 / 3, 2.0 / 3, 2.0 / 3}));
    EXPECT_TRUE(standin::violations().empty()) << "the title is code page 932";
}

// Cancelling the vector dialog closes the parameter dialog as a failure, without a report.
TEST_F(Vector, CancelledVectorDialogClosesTheDialogAndEndsTheRun) {
    // Response 3 is the cancel. It needs no vector, and unlike responses 1 and 5 it doesn't return
    // to the parameter dialog.
    standin::queue_vector(3);
    axial({Step::choose("VECTOR", 6), Step::ok()});
    EXPECT_FALSE(open_after(Step::choose("VECTOR", 6)));
    // The script's OK would have answered 1. A single 2 shows that the callback itself closed the
    // dialog and that OK was not played.
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_EQ(standin::offset_request_count(), 0u);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(calls(HostOp::UF_UI_select_with_class_dialog), 1);
    EXPECT_EQ(calls(HostOp::UF_terminate), calls(HostOp::UF_initialize));
}

class AxialCopies : public Vector, public ::testing::WithParamInterface<bool> {};

// One copy whatever COPY says, and that one is all of them: the input is disposed of and the
// work committed, by OK (closing) and by Apply (staying open).
TEST_P(AxialCopies, OneCopyIsTheWholeSeries) {
    const bool apply = GetParam();
    // COPY 5 is set before the axial method is chosen, as the item is off afterwards. INPUT 1
    // makes the disposal visible: it happens only if the single copy counts as the complete
    // series.
    axial({apply ? Step::apply() : Step::ok(), Step::close_box()}, {Step::set_int("COPY", 5), Step::choose("INPUT", 1)});
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{apply ? 3 : 1});
    EXPECT_EQ(mark_letters(), "kd");
    ASSERT_EQ(standin::offset_request_count(), 1u);
    const standin::OffsetRequest r = *standin::offset_request(0);
    EXPECT_EQ(r.kind, 9);
    // The request's own curves are the input, so walking them checks the disposal without keeping
    // the chain in a variable.
    for (Tag t : r.curves) EXPECT_TRUE(standin::object(t)->blanked) << t;
}

INSTANTIATE_TEST_SUITE_P(OkAndApply, AxialCopies, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Apply" : "Ok"; });

struct VectorFailure {
    std::string name;
    HostOp op;
    // Answer of the vector dialog. Putting the old option back happens only when no vector was
    // given, so the row that fails the write has to answer 1 while the others answer 2.
    int response;
    std::string call;
};
void PrintTo(const VectorFailure &f, std::ostream *os) { *os << f.name; }

class VectorStepFails : public Vector, public ::testing::WithParamInterface<VectorFailure> {};

// A failed call while asking for the axis closes the dialog as a failure, its record released
// and its bracket closed.
TEST_P(VectorStepFails, ClosesTheDialog) {
    const VectorFailure &f = GetParam();
    standin::queue_vector(f.response, {1, 0, 0});
    // Tied to the VECTOR step and set to its first call of the operation, so the reads and writes
    // made while the dialog opens are left alone.
    fail_during(Step::choose("VECTOR", 6), f.op, 1);
    axial({Step::choose("VECTOR", 6), Step::ok()});

    std::vector<Report> r = reports();
    // Exactly one report: closing after the failure must not add a second one for the same fault.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, f.call);
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_EQ(standin::offset_request_count(), 0u);
    EXPECT_EQ(calls(HostOp::UF_terminate), calls(HostOp::UF_initialize));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, VectorStepFails,
    ::testing::Values(VectorFailure{"ReadingTheChoice", HostOp::UF_STYLER_ask_value, 2, "UF_STYLER_ask_value(dialog_id,&data)"},
                      VectorFailure{"TheVectorDialog", HostOp::UF_UI_specify_vector, 2,
                                    "UF_UI_specify_vector(\"軸ベクトル方向を指定　オフセット曲線\",&i_mod,i_dis,d_vec,d_pnt,&i_res)"},
                      VectorFailure{"PuttingTheChoiceBack", HostOp::UF_STYLER_set_value, 1,
                                    "UF_STYLER_set_value(dialog_id,&data)"}),
    [](const ::testing::TestParamInfo<VectorFailure> &info) { return info.param.name; });

struct Unanswered {
    std::string name;
    int response;
    // The option in force before the unanswered dialog. The value 6 is valid only together with
    // user_axis, because the table of WCS axes holds options 0 to 5 and would otherwise be read
    // past its end.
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
    // Queued first so that the first vector dialog takes it. The answer under test must come
    // second, since the tool consumes the answers in order.
    if (u.user_axis) standin::queue_vector(2, earlier);
    // A vector accompanies the response although none was given. Had the tool taken it, the datum
    // axis would run along {9, 9, 9} and the last check would fail.
    standin::queue_vector(u.response, {9, 9, 9});
    const Step again = Step::choose("VECTOR", 6);
    std::vector<Step> script{Step::choose("VECTOR", u.vector_before)};
    if (u.vector_before == 6) script.push_back(Step::press("SHOW"));  // a second VECTOR 6 is a second step
    script.push_back(again);
    script.push_back(Step::ok());
    axial(script);

    // An axis taken from the user costs one vector dialog more, so this also proves that the
    // second dialog was opened and not skipped because the option was already 6.
    EXPECT_EQ(calls(HostOp::UF_UI_specify_vector), u.user_axis ? 2 : 1);
    EXPECT_EQ(item(last_snapshot(1), "VECTOR").integer, u.vector_before);
    ASSERT_EQ(standin::offset_request_count(), 1u);
    // Brings the expected axis to length 1 as datum_along requires. The WCS axes have that length
    // already, and {0.6, 0.8, 0} has it up to rounding.
    double n = std::sqrt(before[0] * before[0] + before[1] * before[1] + before[2] * before[2]);
    EXPECT_TRUE(datum_along(*standin::offset_request(0), {before[0] / n, before[1] / n, before[2] / n}));
}

INSTANTIATE_TEST_SUITE_P(Responses, NoVector,
                         ::testing::Values(Unanswered{"BackFromWcsAxis", 1, 4, false},
                                           Unanswered{"OtherFromWcsAxis", 5, 0, false},
                                           Unanswered{"BackKeepsEarlierVector", 1, 6, true}),
                         [](const ::testing::TestParamInfo<Unanswered> &info) { return info.param.name; });

// ---- item callbacks and their host bracket -------------------------------------------------------

// A refused value keeps the dialog open; sensitivity and marker are refreshed all the same.
TEST_F(Dialog, RefusedValueBeforeShowKeepsTheDialogOpenUntilTheNextRead) {
    frame();
    // SHOW makes the tool read the dialog without making an offset. The first one meets the
    // refused -1.0, the second finds 0.5, and OK then goes through with that value.
    pass(chain(), {Step::set_real("EXTEND", -1.0), Step::press("SHOW"), Step::set_real("EXTEND", 0.5),
                   Step::press("SHOW"), Step::ok()});
    run();
    // One message only: the corrected value must not bring up the old complaint again, neither at
    // the second SHOW nor at OK.
    EXPECT_EQ(messages(), std::vector<std::string>{kExtendMessage});
    EXPECT_TRUE(open_after(Step::press("SHOW")));
    EXPECT_TRUE(cone_along(Step::press("SHOW"), kDir));
    EXPECT_EQ(calls(HostOp::UF_DISP_refresh), 3);
    // Comes to 53 writes for the whole run. The exact count shows that the refused reading
    // refreshed the items like an accepted one, and it has to be adjusted when an item or option
    // is added to what the tool sets.
    EXPECT_EQ(calls(HostOp::UF_STYLER_set_value), 14 + 3 * 13);
    ASSERT_EQ(standin::offset_request_count(), 1u);
    EXPECT_EQ(standin::offset_request(0)->extend_factor, 0.5);
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
}

struct InitFailure {
    std::string name;
    std::vector<Step> before;
    Step step;  // its callback cannot open the host bracket
    // In SecondApply the step equals one played before it, so the count starts at the first Apply:
    // that one takes call 1, and 2 hits the second Apply. The other rows fail on the first call.
    int k;      // which UF_initialize from the step on fails: 1 is the step's own
    int kept;   // copies an earlier Apply made that survive the run
};
void PrintTo(const InitFailure &f, std::ostream *os) { *os << f.name; }

class InitializeFails : public BlackBox, public ::testing::WithParamInterface<InitFailure> {};

// Without the host there is nothing to do but close: no UF_terminate for a bracket that never
// opened, no further callback, and the run ends after the pass keeping what was accepted.
TEST_P(InitializeFails, ClosesTheDialogAndEndsTheRun) {
    const InitFailure &f = GetParam();
    std::vector<Tag> input = chain();
    std::vector<Step> script = f.before;
    script.push_back(f.step);
    // This OK must not be played. It is there so that a dialog left open by mistake goes on and is
    // noticed in the list of played steps.
    script.push_back(Step::ok());
    pass(input, script);
    fail_during(f.step, HostOp::UF_initialize, f.k);
    run();

    std::vector<Step> played;
    for (const standin::Event &e : of(EventKind::step)) played.push_back(e.step);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), f.step);
    // For ShowAfterApply two steps are expected, Apply and SHOW. A third would be the OK and mean
    // that the dialog survived the failure.
    EXPECT_EQ(played.size(), f.before.size() + 1);
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, "UF_initialize()");
    // The failed call is counted too but must not be matched by a UF_terminate, hence the
    // difference of one. Equal counts would mean that a bracket was closed which had not been
    // opened.
    EXPECT_EQ(calls(HostOp::UF_initialize), calls(HostOp::UF_terminate) + 1);
    EXPECT_EQ(calls(HostOp::UF_UI_select_with_class_dialog), 1);
    // Work accepted by an earlier Apply stays committed although the run ends on a failure.
    // Without such an Apply nothing may remain.
    EXPECT_EQ(mark_letters(), f.kept > 0 ? "kd" : "d");
    EXPECT_EQ(live_results().size(), input.size() * static_cast<std::size_t>(f.kept));
    EXPECT_EQ(standin::status_line(), " ");
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, InitializeFails,
    ::testing::Values(InitFailure{"Method", {}, Step::choose("METHOD", 1), 1, 0},
                      InitFailure{"Trim", {}, Step::choose("TRIM", 2), 1, 0},
                      InitFailure{"Reverse", {}, Step::press("REVERSE"), 1, 0},
                      InitFailure{"Show", {}, Step::press("SHOW"), 1, 0},
                      InitFailure{"Rough", {}, Step::toggle("ROUGH"), 1, 0},
                      InitFailure{"Apply", {}, Step::apply(), 1, 0},
                      InitFailure{"ShowAfterApply", {Step::apply()}, Step::press("SHOW"), 1, 1},
                      InitFailure{"SecondApply", {Step::choose("SELECT", 1), Step::apply()}, Step::apply(), 2, 1}),
    [](const ::testing::TestParamInfo<InitFailure> &info) { return info.param.name; });

// ---- what the dialog offers ----------------------------------------------------------------------

struct Offered {
    // Describes a dialog state and derives from it which items and options must be sensitive,
    // independently of the steps that led there. Method 0 works with a distance, 1 with height and
    // angle, and kAxial with an axis.
    int method, trim;
    bool rough;
    bool file_on = true;  // what the dialog file says for what the tool never sets
    bool item(const std::string &id) const {
        // The two methods other than the axial one share TRIM, ROUGH, EXTEND and COPY. Draft with
        // trim 3 and rough off thus offers HEIGHT, ANGLE, TRIM, ROUGH and COPY, but neither
        // DISTANCE nor EXTEND, which needs trim 1.
        const bool planar = method <= 1;
        if (id == "DISTANCE") return method == 0;
        if (id == "HEIGHT" || id == "ANGLE") return method == 1;
        if (id == "DIMENSION" || id == "VECTOR") return !planar;
        if (id == "TRIM" || id == "ROUGH") return planar;
        if (id == "EXTEND") return planar && trim == 1;
        if (id == "COPY") return planar && !rough;
        return file_on;  // METHOD, GROUP, TOLERANCE, INPUT, SELECT, REVERSE, SHOW
    }
    bool option(const std::string &id, int k) const {
        // Options 0 and 1 are always on and 2 always off. Option 3, the axial one, falls through
        // to what the dialog file says.
        if (id == "METHOD" && k <= 2) return k != 2;
        if (id == "TRIM" && k == 0) return !rough;
        return file_on;
    }
};
std::ostream &operator<<(std::ostream &os, const Offered &o) {
    return os << "method " << o.method << ", trim " << o.trim << ", rough " << (o.rough ? "on" : "off");
}

::testing::AssertionResult offers(const standin::DialogSnapshot &s, const Offered &o) {
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    // Turns false at the first mismatch. That one starts the failure text with the state and the
    // step, and later ones append to it, so a single message lists all the deviations.
    bool ok = true;
    auto fail = [&]() -> ::testing::AssertionResult & {
        if (ok) r = ::testing::AssertionFailure() << "with " << o << " after '" << (s.step ? standin::describe(s.played) : "open") << "':";
        ok = false;
        return r;
    };
    // Sixteen is the number of items that Offered::item knows: nine with a rule of their own and
    // seven left to the file. Without this check a missing item would go unnoticed, as the loop
    // visits only what is there.
    if (s.items.size() != 16) fail() << " the dialog has " << s.items.size() << " items";
    for (const standin::ItemState &it : s.items) {
        if (it.sensitive != o.item(it.id)) fail() << " " << it.id << (it.sensitive ? " on" : " off");
        for (std::size_t k = 0; k < it.option_sensitive.size(); ++k)
            if (it.option_sensitive[k] != o.option(it.id, static_cast<int>(k)))
                fail() << " " << it.id << " option " << k << (it.option_sensitive[k] ? " on" : " off");
    }
    // The values are compared along with the sensitivity, because a row such as RoughFromTrimZero
    // also claims that TRIM was changed by the tool.
    if (item(s, "METHOD").integer != o.method) fail() << " METHOD shows " << item(s, "METHOD").integer;
    if (item(s, "TRIM").integer != o.trim) fail() << " TRIM shows " << item(s, "TRIM").integer;
    if ((item(s, "ROUGH").integer != 0) != o.rough) fail() << " ROUGH shows " << item(s, "ROUGH").integer;
    return r;
}

struct State {
    std::string name;
    std::vector<Step> steps;
    Offered offered;
};
void PrintTo(const State &s, std::ostream *os) { *os << s.name; }

class Sensitivity : public BlackBox, public ::testing::WithParamInterface<State> {};

TEST_P(Sensitivity, MatchesMethodTrimAndRough) {
    const State &st = GetParam();
    // Used for all rows so that option 3 of METHOD exists where a row chooses it.
    use_axial_dialog();
    std::vector<Step> script = st.steps;
    script.push_back(Step::close_box());
    pass(chain(), script);
    run();
    // Snapshots count the steps played, with 0 for the dialog as it opened, so this index is the
    // state right after the row's last step and before the close box. The next check makes sure
    // that the snapshot belongs to that step.
    standin::DialogSnapshot s = snapshot(1, st.steps.size());
    EXPECT_EQ(static_cast<std::size_t>(s.step), st.steps.size());
    EXPECT_TRUE(offers(s, st.offered));
}

const Step kDraft = Step::choose("METHOD", 1);
const Step kAxialStep = Step::choose("METHOD", kAxial);
const Step kRough = Step::toggle("ROUGH");

// COPY and TRIM show the interplay best. RoughFromTrimZero ends with trim 1, because the tool
// moves it, and with COPY off. AxialRough keeps ROUGH switched on although the axial method no
// longer offers the item, and COPY is off there as well.
INSTANTIATE_TEST_SUITE_P(
    States, Sensitivity,
    ::testing::Values(State{"Defaults", {}, {0, 1, false}}, State{"Draft", {kDraft}, {1, 1, false}},
                      State{"DraftTrimZero", {kDraft, Step::choose("TRIM", 0)}, {1, 0, false}},
                      State{"DraftTrimThree", {kDraft, Step::choose("TRIM", 3)}, {1, 3, false}},
                      State{"TrimTwo", {Step::choose("TRIM", 2)}, {0, 2, false}},
                      State{"TrimThree", {Step::choose("TRIM", 3)}, {0, 3, false}},
                      State{"Rough", {kRough}, {0, 1, true}},
                      State{"RoughFromTrimZero", {Step::choose("TRIM", 0), kRough}, {0, 1, true}},
                      State{"RoughTrimTwo", {Step::choose("TRIM", 2), kRough}, {0, 2, true}},
                      State{"RoughOffAgain", {kRough, kRough}, {0, 1, false}},
                      State{"DraftRough", {kDraft, kRough}, {1, 1, true}},
                      State{"BackToDistance", {kDraft, Step::choose("METHOD", 0)}, {0, 1, false}},
                      State{"DraftAfterApply", {kDraft, Step::apply()}, {1, 1, false}},
                      State{"Axial", {kAxialStep}, {kAxial, 1, false}},
                      State{"AxialTrimZero", {Step::choose("TRIM", 0), kAxialStep}, {kAxial, 0, false}},
                      State{"AxialRough", {kRough, kAxialStep, Step::press("SHOW")}, {kAxial, 1, true}},
                      State{"AxialAfterApply", {kAxialStep, Step::apply()}, {kAxial, 1, false}}),
    [](const ::testing::TestParamInfo<State> &info) { return info.param.name; });

// Combines a starting sensitivity of the dialog file with a state. The two starts catch opposite
// errors: with everything off, an item the tool forgets to switch on stays off; with everything
// on, one it forgets to switch off stays on.
class SensitivityFromAnyStart : public BlackBox, public ::testing::WithParamInterface<std::tuple<bool, State>> {};

// Every row reaches its own item or option: whatever the dialog file starts with, the dialog
// then offers exactly what the state allows, and what the tool never sets stays as the file says.
TEST_P(SensitivityFromAnyStart, EveryRowReachesItsItemOrOption) {
    const bool on = std::get<0>(GetParam());
    // A copy, because the parameter is constant and the expectation needs the file's setting added
    // to it.
    State st = std::get<1>(GetParam());
    st.offered.file_on = on;
    use_dialog_variant(true, on ? 1 : 0);
    std::vector<Step> script = st.steps;
    script.push_back(Step::close_box());
    pass(chain(), script);
    run();
    // Checked before the first step as well, so the defaults, method 0 with trim 1 and rough off,
    // must already be applied when the dialog opens.
    EXPECT_TRUE(offers(snapshot(1, 0), {0, 1, false, on})) << "as the dialog opened";
    EXPECT_TRUE(offers(snapshot(1, st.steps.size()), st.offered));
}

// The states a user reaches also in a dialog whose file leaves off all that the tool never sets.
INSTANTIATE_TEST_SUITE_P(
    Files, SensitivityFromAnyStart,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(State{"Distance", {}, {0, 1, false}},
                                         State{"DistanceTrimZero", {Step::choose("TRIM", 0)}, {0, 0, false}},
                                         State{"Rough", {kRough}, {0, 1, true}})),
    [](const auto &info) { return std::string(std::get<0>(info.param) ? "AllOn" : "AllOff") + std::get<1>(info.param).name; });

// Where the user needs what only the file can offer: METHOD itself, the other trims, the axial option.
INSTANTIATE_TEST_SUITE_P(
    AllOn, SensitivityFromAnyStart,
    ::testing::Combine(::testing::Values(true),
                       ::testing::Values(State{"Draft", {kDraft}, {1, 1, false}},
                                         State{"DraftTrimTwo", {kDraft, Step::choose("TRIM", 2)}, {1, 2, false}},
                                         State{"Axial", {kAxialStep}, {kAxial, 1, false}})),
    [](const auto &info) { return std::get<1>(info.param).name; });

// A step that the state reached by `before` doesn't offer, with the reason for which it must be
// refused: the whole item is off, or only the chosen option.
struct Reach {
    std::string name;
    std::vector<Step> before;
    Step step;
    standin::StepRefusal refusal;
};
void PrintTo(const Reach &r, std::ostream *os) { *os << r.name; }

class Unreachable : public BlackBox, public ::testing::WithParamInterface<Reach> {};

// The stand-in refuses what the dialog does not offer, and nothing in the tool runs for it.
TEST_P(Unreachable, StepIsRefused) {
    const Reach &r = GetParam();
    // The refusal is the purpose of the test, so it is announced before the run. It is attributed
    // to UF_STYLER_create_dialog, the call under which the steps are played.
    expect_violation(standin::ViolationKind::step_refused, HostOp::UF_STYLER_create_dialog);
    std::vector<Step> script = r.before;
    script.push_back(r.step);
    script.push_back(Step::ok());
    pass(chain(), script);
    run();

    standin::DialogSnapshot s0 = snapshot(1, r.before.size());
    standin::DialogSnapshot s1 = snapshot(1, r.before.size() + 1);
    // Compares the values before and after the refused step, item by item. The bound on both sizes
    // keeps the loop from reading past the shorter list.
    for (std::size_t i = 0; i < s0.items.size() && i < s1.items.size(); ++i) {
        EXPECT_EQ(s1.items[i].integer, s0.items[i].integer) << s0.items[i].id;
        EXPECT_EQ(s1.items[i].real, s0.items[i].real) << s0.items[i].id;
    }
    std::vector<standin::Event> refused = of(EventKind::step_refused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].refusal, r.refusal);
    EXPECT_EQ(calls(HostOp::UF_UI_specify_vector), 0);
    // OK is still played after the refusal and must make an offset, which shows that the dialog
    // went on normally.
    ASSERT_GT(standin::offset_request_count(), 0u);
    EXPECT_NE(standin::offset_request(0)->kind, 9) << "never the 3D-axial kind";
}

using SR = standin::StepRefusal;
// TrimZeroWithRough is an option refusal because ROUGH switches off only option 0 of TRIM, whereas
// CopyWithRough is an item refusal because COPY goes off as a whole.
INSTANTIATE_TEST_SUITE_P(
    Steps, Unreachable,
    ::testing::Values(Reach{"AxialMethod", {}, Step::choose("METHOD", 2), SR::insensitive_option},
                      Reach{"AxialMethodFromDraft", {kDraft}, Step::choose("METHOD", 2), SR::insensitive_option},
                      Reach{"HeightInDistanceMethod", {}, Step::set_real("HEIGHT", 4.0), SR::insensitive_item},
                      Reach{"DistanceInDraftMethod", {kDraft}, Step::set_real("DISTANCE", 4.0), SR::insensitive_item},
                      Reach{"VectorInDistanceMethod", {}, Step::choose("VECTOR", 6), SR::insensitive_item},
                      Reach{"DimensionInDraftMethod", {kDraft}, Step::set_real("DIMENSION", 3.0), SR::insensitive_item},
                      Reach{"ExtendWithTrimTwo", {Step::choose("TRIM", 2)}, Step::set_real("EXTEND", 0.5), SR::insensitive_item},
                      Reach{"CopyWithRough", {kRough}, Step::set_int("COPY", 4), SR::insensitive_item},
                      Reach{"TrimZeroWithRough", {kRough}, Step::choose("TRIM", 0), SR::insensitive_option}),
    [](const ::testing::TestParamInfo<Reach> &info) { return info.param.name; });

// ---- values ----------------------------------------------------------------------------------------

TEST_F(Dialog, SeveralRefusedValuesAreToldInReadingOrderAndNothingIsMade) {
    // Entered in the opposite order to the reading order.
    pass(chain(), {Step::set_int("COPY", 0), Step::set_real("TOLERANCE", 0.0), Step::set_real("EXTEND", -1.0), Step::ok(),
                   Step::close_box()});
    run();
    // The order is that of the tool's reading, EXTEND, TOLERANCE, COPY, although the script enters
    // them the other way round. All three appear, so the reading doesn't stop at the first refused
    // value.
    EXPECT_EQ(messages(), (std::vector<std::string>{kExtendMessage, kToleranceMessage, kCopyMessage}));
    for (const standin::MessageBox &m : standin::message_boxes()) EXPECT_EQ(m.wait, 1);
    EXPECT_TRUE(open_after(Step::ok()));
    EXPECT_EQ(standin::offset_request_count(), 0u);
    EXPECT_EQ(standin::status_line(), " ");
}

// Comparisons with NaN are false, so a test such as "less than zero" would let it pass. The tool's
// limits have to be written so that only a value shown to be in range is accepted.
TEST_F(Dialog, NotANumberFailsBothRealChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    pass(chain(), {Step::set_real("EXTEND", nan), Step::set_real("TOLERANCE", nan), Step::ok(), Step::close_box()});
    run();
    EXPECT_EQ(messages(), (std::vector<std::string>{kExtendMessage, kToleranceMessage}));
    EXPECT_TRUE(open_after(Step::ok()));
    EXPECT_EQ(standin::offset_request_count(), 0u);
}

struct Limit {
    std::string name;
    Step entry;
    // Points to one of the message constants, which outlive the tests. The null pointer also
    // decides which half of the test runs.
    const std::string *message;  // null: the value passes
};
void PrintTo(const Limit &l, std::ostream *os) { *os << l.name; }

class Limits : public BlackBox, public ::testing::WithParamInterface<Limit> {};

// A passing value reaches the host as entered; a refused one keeps the dialog open and makes
// nothing.
TEST_P(Limits, RefusedOrPassedOn) {
    const Limit &l = GetParam();
    // A refused value leaves the dialog open after OK, and the close box then ends it with
    // response 3. For a passing value OK has closed it and the answer is 1.
    pass(chain(), {l.entry, Step::ok(), Step::close_box()});
    run();
    auto requests = standin::offset_requests();
    if (l.message) {
        EXPECT_EQ(messages(), std::vector<std::string>{*l.message});
        EXPECT_TRUE(open_after(Step::ok()));
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(standin::dialog_responses(), std::vector<int>{3});
        return;
    }
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
    // A COPY entry determines how many offset requests must arrive; for the other items the
    // default of one copy applies.
    const int copies = l.entry.item == "COPY" ? l.entry.integer : 1;
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(copies));
    if (l.entry.item == "EXTEND") {
        ASSERT_TRUE(requests[0].has_extend);
        // Compared exactly and not within a tolerance, since the value must be handed on
        // unchanged.
        EXPECT_EQ(requests[0].extend_factor, l.entry.real);
    }
    if (l.entry.item == "TOLERANCE") {
        EXPECT_EQ(requests[0].approx_tol, l.entry.real);
    }
}

// The rows sit on both sides of each limit. EXTEND may be 0 but not -1e-12, TOLERANCE must be
// above 0 and passes at 1e-9, and COPY passes from 1 on.
INSTANTIATE_TEST_SUITE_P(
    ExtendToleranceCopy, Limits,
    ::testing::Values(Limit{"ExtendZeroPasses", Step::set_real("EXTEND", 0.0), nullptr},
                      Limit{"ExtendSlightlyNegative", Step::set_real("EXTEND", -1e-12), &kExtendMessage},
                      Limit{"ExtendMinusInfinity", Step::set_real("EXTEND", -HUGE_VAL), &kExtendMessage},
                      Limit{"ToleranceZero", Step::set_real("TOLERANCE", 0.0), &kToleranceMessage},
                      Limit{"ToleranceNegative", Step::set_real("TOLERANCE", -0.5), &kToleranceMessage},
                      Limit{"ToleranceSmallPasses", Step::set_real("TOLERANCE", 1e-9), nullptr},
                      Limit{"CopyZero", Step::set_int("COPY", 0), &kCopyMessage},
                      Limit{"CopyNegative", Step::set_int("COPY", -2), &kCopyMessage},
                      Limit{"CopyOnePasses", Step::set_int("COPY", 1), nullptr},
                      Limit{"CopyTwoPasses", Step::set_int("COPY", 2), nullptr}),
    [](const ::testing::TestParamInfo<Limit> &info) { return info.param.name; });

TEST_F(Dialog, RefusedValueKeepsTheDialogOpenUntilCorrected) {
    pass(chain(), {Step::set_int("COPY", 0), Step::ok(), Step::set_int("COPY", 2), Step::ok()});
    run();
    EXPECT_EQ(messages(), std::vector<std::string>{kCopyMessage});
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{1});
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 2u);
    // Copy number i lies at i times the distance: with the default of 1 the two copies go to 1 and
    // 2.
    EXPECT_EQ(requests[0].distance_text, "1.0000000000000000");
    EXPECT_EQ(requests[1].distance_text, "2.0000000000000000");
    EXPECT_EQ(mark_letters(), "kd");
    // Two copies of a chain of three curves. The refused first OK must not have contributed to the
    // number.
    EXPECT_EQ(live_results().size(), 6u);
}

struct RoughCase {
    std::string name;
    std::vector<Step> steps;
    // What TRIM shows before OK, then the offset kind and the rough flag in the request. For the
    // distance method the rows pair trims 0, 1, 2 and 3 with kinds 1, 4, 3 and 2; draft with trim
    // 1 goes as kind 8.
    int trim_shown, kind, rough_flag;
};
void PrintTo(const RoughCase &c, std::ostream *os) { *os << c.name; }

class RoughRule : public BlackBox, public ::testing::WithParamInterface<RoughCase> {};

// Rough offset has no untrimmed variant: the reading writes TRIM 1 into the dialog, and the
// copy goes as the extending kind.
TEST_P(RoughRule, TrimShownAndSent) {
    const RoughCase &c = GetParam();
    std::vector<Step> script = c.steps;
    script.push_back(Step::ok());
    pass(chain(), script);
    run();
    EXPECT_EQ(item(snapshot(1, c.steps.size()), "TRIM").integer, c.trim_shown);
    ASSERT_EQ(standin::offset_request_count(), 1u);
    const standin::OffsetRequest r = *standin::offset_request(0);
    EXPECT_EQ(r.kind, c.kind);
    // The request carries the rough setting also when the flag is 0, so the rows with rough off
    // check a value that was really sent.
    EXPECT_TRUE(r.has_rough);
    EXPECT_EQ(r.rough_flag, c.rough_flag);
}

// RoughOffAgainKeepsTheMovedTrim shows that the move is not undone: TRIM goes from 0 to 1 with the
// first toggle and stays there after the second, so the copy is sent as kind 4 with flag 0, not as
// kind 1.
INSTANTIATE_TEST_SUITE_P(
    TrimAndRough, RoughRule,
    ::testing::Values(RoughCase{"RoughOnMovesTrimZeroToOne", {Step::choose("TRIM", 0), Step::toggle("ROUGH")}, 1, 4, 1},
                      RoughCase{"RoughOnKeepsTrimTwo", {Step::choose("TRIM", 2), Step::toggle("ROUGH")}, 2, 3, 1},
                      RoughCase{"RoughOnKeepsTrimThree", {Step::choose("TRIM", 3), Step::toggle("ROUGH")}, 3, 2, 1},
                      RoughCase{"RoughOffLeavesTrimZero", {Step::choose("TRIM", 0), Step::press("SHOW")}, 0, 1, 0},
                      RoughCase{"RoughOffAgainKeepsTheMovedTrim",
                                {Step::choose("TRIM", 0), Step::toggle("ROUGH"), Step::toggle("ROUGH")}, 1, 4, 0},
                      RoughCase{"DraftRoughMovesTrimZeroToOne",
                                {Step::choose("METHOD", 1), Step::choose("TRIM", 0), Step::toggle("ROUGH")}, 1, 8, 1}),
    [](const ::testing::TestParamInfo<RoughCase> &info) { return info.param.name; });

// The TRIM write fails: reported, the dialog closes as a failure, the run ends.
TEST_F(Dialog, FailedTrimWriteClosesTheDialog) {
    // TRIM 0 is needed for the fault to hit the right write: only from there does switching ROUGH
    // on move the trim, which makes that the first value written during the step.
    pass(chain(), {Step::choose("TRIM", 0), Step::toggle("ROUGH"), Step::ok()});
    fail_during(Step::toggle("ROUGH"), HostOp::UF_STYLER_set_value, 1);
    run();
    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, "UF_STYLER_set_value(dialog_id,&data)");
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_EQ(calls(HostOp::UF_UI_select_with_class_dialog), 1);
    // OK follows in the script but is not played, so the offset that would have run with an
    // inconsistent TRIM is not made.
    EXPECT_EQ(standin::offset_request_count(), 0u);
}

}  // namespace
}  // namespace blackbox
