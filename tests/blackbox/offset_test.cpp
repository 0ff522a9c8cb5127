// The offset request the host receives for every method, trim and rough setting, the texts of
// the values, the series of copies, the temporary datum axis of the 3D-axial method, grouping,
// and the direction display: the cone head, the draft preview plane and the axis from the WCS.
#include <cmath>
#include <limits>
#include <ostream>
#include <tuple>

#include "blackbox.h"

namespace blackbox {
namespace {

using quenlar_test::vec_near;
namespace type = standin::type;

constexpr int kAxial = 3;  // METHOD option of the axial dialog: the tool's 3D-axial method

class Offset : public BlackBox {};

// The steps that set method, trim and rough, in an order the dialog allows.
std::vector<Step> settings(int method, int trim, int rough) {
    std::vector<Step> s{Step::set_real("EXTEND", 1.75), Step::set_real("TOLERANCE", 0.004), Step::choose("TRIM", trim)};
    if (rough) s.push_back(Step::toggle("ROUGH"));
    if (method == 0) s.push_back(Step::set_real("DISTANCE", 2.5));
    if (method != 0) s.push_back(Step::choose("METHOD", method));
    if (method == 1) {
        s.push_back(Step::set_real("HEIGHT", 2.5));
        s.push_back(Step::set_real("ANGLE", -7.25));
    }
    if (method == kAxial) s.push_back(Step::set_real("DIMENSION", 2.5));
    return s;
}

using KindParam = std::tuple<int, int, int>;  // method, trim, rough

class OffsetKind : public BlackBox, public ::testing::WithParamInterface<KindParam> {};

TEST_P(OffsetKind, RequestCarriesExactlyTheRecordOfItsKind) {
    const auto [method, trim, rough] = GetParam();
    use_axial_dialog();
    std::vector<Tag> input = chain();
    std::vector<Step> script = settings(method, trim, rough);
    script.push_back(Step::ok());
    pass(input, script);
    run();

    // A rough offset never runs untrimmed: TRIM 0 becomes 1.
    const int t = rough && trim == 0 ? 1 : trim;
    const int lowest = method == 1 ? 5 : 1;
    const int kind = method == kAxial ? 9 : t == 0 ? lowest : t == 1 ? lowest + 3 : t == 2 ? lowest + 2 : lowest + 1;
    const bool draft = kind >= 5 && kind <= 8;
    ASSERT_EQ(standin::offset_request_count(), 1u);
    const standin::OffsetRequest r = *standin::offset_request(0);
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.curves, input);
    EXPECT_EQ(r.approx_tol, 0.004);
    EXPECT_EQ(r.second_tol, 0.004);
    EXPECT_EQ(r.distance_text, draft ? "" : "2.5000000000000000");
    EXPECT_EQ(r.height_text, draft ? "2.5000000000000000" : "");
    EXPECT_EQ(r.angle_text, draft ? "-7.2500000000000000" : "");
    const bool ext = kind == 3 || kind == 4 || kind == 7 || kind == 8;
    EXPECT_EQ(r.has_extend, ext);
    if (ext) {
        EXPECT_EQ(r.extend_factor, 1.75);
    }
    EXPECT_EQ(r.has_rough, kind != 9);
    if (kind != 9) {
        EXPECT_EQ(r.rough_flag, rough);
    }
    EXPECT_EQ(r.axis_tag != 0, kind == 9);
    EXPECT_EQ(r.axis_alive, kind == 9) << "the datum axis lives through the call";
    EXPECT_EQ(standin::call_count(HostOp::UF_MODL_create_fixed_daxis), kind == 9 ? 1 : 0);
    EXPECT_TRUE(standin::live_objects(type::datum_axis).empty()) << "and not after it";
    EXPECT_EQ(r.created.size(), 3u);
    EXPECT_TRUE(standin::live_objects(type::group).empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(reports().empty());
}

INSTANTIATE_TEST_SUITE_P(MethodTrimRough, OffsetKind,
                         ::testing::Combine(::testing::Values(0, 1, kAxial), ::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(0, 1)));

std::string fixed16(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.16f", v);
    return buf;
}

// Each value reaches the host as its fixed-point text with 16 decimals, up to the 99
// characters the tool's buffer holds.
TEST_F(Offset, ValuesReachTheHostAsFixedPointTexts) {
    struct Case {
        double value;
        std::string text;
    } cases[] = {
        {0.0, "0.0000000000000000"},           {-1.5, "-1.5000000000000000"},
        {2.5, "2.5000000000000000"},           {0.125, "0.1250000000000000"},
        {1234567.5, "1234567.5000000000000000"}, {1e-17, "0.0000000000000000"},
        {1e82, fixed16(1e82)},                 {-1e81, fixed16(-1e81)},
    };
    ASSERT_EQ(fixed16(1e82).size(), 99u);
    ASSERT_EQ(fixed16(-1e81).size(), 99u);
    use_axial_dialog();
    for (const Case &c : cases) {
        for (int method : {0, 1, kAxial}) {
            SCOPED_TRACE(c.text + " method " + std::to_string(method));
            standin::reset();
            std::vector<Step> s;
            if (method == 0) s.push_back(Step::set_real("DISTANCE", c.value));
            if (method != 0) s.push_back(Step::choose("METHOD", method));
            if (method == 1) s.push_back(Step::set_real("HEIGHT", c.value)), s.push_back(Step::set_real("ANGLE", c.value));
            if (method == kAxial) s.push_back(Step::set_real("DIMENSION", c.value));
            s.push_back(Step::ok());
            pass(chain(1), s);
            run();
            ASSERT_EQ(standin::offset_request_count(), 1u);
            const standin::OffsetRequest r = *standin::offset_request(0);
            if (method == 1) {
                EXPECT_EQ(r.height_text, c.text);
                EXPECT_EQ(r.angle_text, c.text);
            } else {
                EXPECT_EQ(r.distance_text, c.text);
            }
            EXPECT_TRUE(standin::end_run().empty());
        }
    }
    EXPECT_TRUE(messages().empty());
}

// A value too long for its text, no number or infinite would reach the host as another number
// or as "nan" or "inf": it is refused like a copy the host cannot make, before anything is made.
TEST_F(Offset, ValueWithoutAFittingNumberTextIsRefusedBeforeTheHostSeesIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        int method;
        double value, angle;
        bool reverse;
    } cases[] = {
        {"distance no number", 0, nan, 0, false},
        {"distance infinite", 0, inf, 0, false},
        {"distance minus infinite", 0, -inf, 0, false},
        {"draft height no number", 1, nan, 10, false},
        {"draft height infinite", 1, inf, 10, false},
        {"draft angle no number", 1, 5, nan, false},
        {"draft angle minus infinite", 1, 5, -inf, false},
        {"axial distance no number", kAxial, nan, 0, false},
        {"axial distance reversed infinite", kAxial, inf, 0, true},
        {"distance", 0, 1e90, 0, false},
        {"distance one character too long", 0, -1e82, 0, false},
        {"positive distance past the buffer", 0, 1e83, 0, false},
        {"draft height", 1, 1e90, 10, false},
        {"draft angle", 1, 5, -1e90, false},
        {"axial distance", kAxial, 1e90, 0, false},
        {"axial distance reversed", kAxial, 1e300, 0, true},
    };
    use_axial_dialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        std::vector<Step> s{Step::toggle("GROUP")};
        if (c.method == 0) s.push_back(Step::set_real("DISTANCE", c.value));
        if (c.method != 0) s.push_back(Step::choose("METHOD", c.method));
        if (c.method == 1) s.push_back(Step::set_real("HEIGHT", c.value)), s.push_back(Step::set_real("ANGLE", c.angle));
        if (c.method == kAxial) s.push_back(Step::set_real("DIMENSION", c.value));
        if (c.reverse) s.push_back(Step::press("REVERSE"));
        s.push_back(Step::ok());
        s.push_back(Step::cancel());
        pass(chain(), s);
        run();

        std::vector<standin::MessageBox> boxes = standin::message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kRefused);
        EXPECT_EQ(boxes[0].wait, 1);
        EXPECT_FALSE(open_after(Step::ok())) << "a refused copy closes the dialog";
        EXPECT_EQ(standin::call_count(HostOp::UF_CURVE_create_offset_curve), 0);
        EXPECT_EQ(standin::call_count(HostOp::UF_MODL_create_fixed_daxis), 0);
        EXPECT_EQ(standin::call_count(HostOp::UF_GROUP_create_group), 0);
        EXPECT_TRUE(standin::syslog().empty());
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// The datum axis of an axial copy runs from the chain's point 999999 along the axis (reversed
// with the offset) and is deleted right after the host's answer, made or refused.
TEST_F(Offset, AxialOffsetUsesAFarDatumAxisThatLivesOnlyForTheCall) {
    const double s = 1.0 / std::sqrt(3.0);
    struct Case {
        const char *name;
        Vec3 axis, point;
        bool reverse;
        Vec3 unit;
        int result;  // the host's answer to the copy
    } cases[] = {
        {"up", {0, 0, 1}, {1, 2, 3}, false, {0, 0, 1}, 0},
        {"long axis reversed", {3, 4, 0}, {0, 0, 0}, true, {-0.6, -0.8, 0}, 0},
        {"down y", {0, -2, 0}, {-5, 0, 7}, false, {0, -1, 0}, 0},
        {"diagonal reversed", {1, 1, 1}, {10, -10, 0.5}, true, {-s, -s, -s}, 0},
        {"refused", {0, 0, 1}, {1, 2, 3}, false, {0, 0, 1}, 7},
    };
    use_axial_dialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        standin::queue_offset_direction(0, {1, 0, 0}, {0, 0, 1}, c.point);
        standin::queue_vector(2, c.axis);
        standin::queue_offset_result(c.result);
        std::vector<Step> script{Step::choose("METHOD", kAxial), Step::set_real("DIMENSION", 4), Step::choose("VECTOR", 6)};
        if (c.reverse) script.push_back(Step::press("REVERSE"));
        script.push_back(Step::ok());
        script.push_back(Step::cancel());
        pass(chain(), script);
        run();

        ASSERT_EQ(standin::offset_request_count(), 1u);
        const standin::OffsetRequest r = *standin::offset_request(0);
        EXPECT_EQ(r.kind, 9);
        EXPECT_EQ(r.distance_text, c.reverse ? "-4.0000000000000000" : "4.0000000000000000");
        EXPECT_TRUE(r.axis_alive);
        EXPECT_TRUE(vec_near(r.axis_from, c.point));
        Vec3 far{};
        for (int k = 0; k < 3; k++) far[k] = c.point[k] + 999999.0 * c.unit[k];
        EXPECT_TRUE(vec_near(r.axis_to, far, 1e-6));
        auto axis = standin::object(r.axis_tag);
        ASSERT_TRUE(axis.has_value());
        EXPECT_EQ(axis->type, type::datum_axis);
        EXPECT_FALSE(axis->alive);
        // The axis goes before the user is told of a refusal.
        std::size_t gone = 0, told = 0;
        for (std::size_t i = 0; i < events().size(); ++i) {
            const standin::Event &e = events()[i];
            if (e.kind == EventKind::deleted && e.tag == r.axis_tag) gone = i;
            if (e.kind == EventKind::message) told = i;
        }
        EXPECT_GT(gone, 0u);
        if (c.result != 0) {
            EXPECT_EQ(messages(), std::vector<std::string>{kRefused});
            EXPECT_LT(gone, told);
        } else {
            EXPECT_TRUE(messages().empty());
        }
        // The marker shows the side: the axis, turned when reversed.
        std::vector<standin::Event> cones = of(EventKind::conehead);
        ASSERT_FALSE(cones.empty());
        Vec3 shown = c.axis;
        if (c.reverse) shown = {-c.axis[0], -c.axis[1], -c.axis[2]};
        EXPECT_TRUE(vec_near(cones.back().vec, shown));
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// Group: every copy of its own, holding exactly that copy's curves.
TEST_F(Offset, GroupHoldsExactlyEachCopysCurves) {
    pass(chain(), {Step::toggle("GROUP"), Step::set_int("COPY", 2), Step::ok()});
    run();
    std::vector<Tag> groups = standin::live_objects(type::group);
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(standin::offset_request_count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(standin::object(groups[i])->members, standin::offset_request(i)->created);
}

// Failures of one copy's host calls: reported; the dialog closes as a failure, the run ends and
// the undo takes back what the copy made.
struct Failure {
    const char *name;
    int method;
    HostOp op;  // fails, or none: a zero axis the host cannot frame
    const char *call;
    bool offset_made;
};
void PrintTo(const Failure &c, std::ostream *os) { *os << c.name; }

class CopyFailure : public BlackBox, public ::testing::WithParamInterface<Failure> {};

TEST_P(CopyFailure, IsReportedAndEndsTheRun) {
    const Failure &c = GetParam();
    use_axial_dialog();
    std::vector<Step> script{Step::toggle("GROUP")};
    if (c.method != 0) script.push_back(Step::choose("METHOD", c.method));
    if (c.op == HostOp::none) {
        standin::queue_vector(2, {0, 0, 0});
        script.push_back(Step::choose("VECTOR", 6));
    }
    script.push_back(Step::ok());
    pass(chain(), script);
    if (c.op != HostOp::none) fail_during(Step::ok(), c.op, 1);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, c.call);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(open_after(Step::ok()));
    EXPECT_EQ(standin::offset_request_count(), c.offset_made ? 1u : 0u);
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 1) << "the run ends";
    EXPECT_EQ(mark_letters(), "d");
    EXPECT_TRUE(live_results().empty());
    EXPECT_TRUE(standin::live_objects(type::group).empty());
    EXPECT_TRUE(standin::live_objects(type::datum_axis).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyFailure,
    ::testing::Values(
        Failure{"axis_frame", kAxial, HostOp::UF_MTX3_initialize_z, "UF_MTX3_initialize_z(d_cop,d_mat)", false},
        Failure{"zero_axis", kAxial, HostOp::none, "UF_MTX3_initialize_z(d_cop,d_mat)", false},
        Failure{"datum_axis", kAxial, HostOp::UF_MODL_create_fixed_daxis,
                "UF_MODL_create_fixed_daxis(g_par.point,d_mov,&t_obj)", false},
        Failure{"datum_axis_delete", kAxial, HostOp::UF_OBJ_delete_object, "UF_OBJ_delete_object(t_obj)", true},
        Failure{"group_distance", 0, HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true},
        Failure{"group_draft", 1, HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true},
        Failure{"group_axial", kAxial, HostOp::UF_GROUP_create_group,
                "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)", true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the series of copies ---------------------------------------------------------------------

struct Series {
    const char *name;
    int method;
    bool reverse, rough;
    int copies;  // COPY
    int made;    // requests
    std::vector<std::string> values, angles;  // per request: distance (or height) and angle texts
};
void PrintTo(const Series &c, std::ostream *os) { *os << c.name; }

class CopySeries : public BlackBox, public ::testing::WithParamInterface<Series> {};

// Copy i lies i values from the input itself; a draft goes to the other side by its angle, its
// height keeping the sign; the axial and the rough offset make one copy, whatever COPY says.
TEST_P(CopySeries, OffsetsTheSameInputAtMultiplesOfTheValue) {
    const Series &c = GetParam();
    use_axial_dialog();
    std::vector<Tag> input = chain();
    std::vector<Step> s{Step::set_int("COPY", c.copies), Step::set_real("DISTANCE", 1.5)};
    if (c.rough) s.push_back(Step::toggle("ROUGH"));
    if (c.method != 0) s.push_back(Step::choose("METHOD", c.method));
    if (c.method == 1) s.push_back(Step::set_real("HEIGHT", 1.5)), s.push_back(Step::set_real("ANGLE", 3));
    if (c.method == kAxial) s.push_back(Step::set_real("DIMENSION", 1.5));
    if (c.reverse) s.push_back(Step::press("REVERSE"));
    s.push_back(Step::choose("INPUT", 1));
    s.push_back(Step::ok());
    pass(input, s);
    run();

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.made));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].curves, input) << "every copy from the input itself";
        EXPECT_EQ(c.method == 1 ? requests[i].height_text : requests[i].distance_text, c.values[i]);
        EXPECT_EQ(requests[i].angle_text, c.method == 1 ? c.angles[i] : "");
    }
    EXPECT_EQ(live_results().size(), 3u * static_cast<std::size_t>(c.made));
    for (Tag t : input) EXPECT_TRUE(standin::object(t)->blanked) << "the whole series exists: input disposed";
    EXPECT_EQ(mark_letters(), "kd");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopySeries,
    ::testing::Values(
        Series{"distance_three", 0, false, false, 3, 3, {"1.5000000000000000", "3.0000000000000000", "4.5000000000000000"}, {}},
        Series{"distance_reversed", 0, true, false, 2, 2, {"-1.5000000000000000", "-3.0000000000000000"}, {}},
        Series{"draft_two", 1, false, false, 2, 2, {"1.5000000000000000", "3.0000000000000000"},
               {"3.0000000000000000", "3.0000000000000000"}},
        Series{"draft_reversed", 1, true, false, 2, 2, {"1.5000000000000000", "3.0000000000000000"},
               {"-3.0000000000000000", "-3.0000000000000000"}},
        Series{"axial_one", kAxial, false, false, 3, 1, {"1.5000000000000000"}, {}},
        Series{"axial_reversed", kAxial, true, false, 3, 1, {"-1.5000000000000000"}, {}},
        Series{"rough_one", 0, false, true, 3, 1, {"1.5000000000000000"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A series broken by a refused copy keeps the copies made, closes the dialog, commits them and
// leaves the input alone; the run goes on.
TEST_F(Offset, RefusedCopyPartWayKeepsTheCopiesBefore) {
    std::vector<Tag> input = chain();
    standin::queue_offset_result(0);
    standin::queue_offset_result(0);
    standin::queue_offset_result(7);
    pass(input, {Step::set_int("COPY", 4), Step::choose("INPUT", 2), Step::ok()});
    run();

    EXPECT_EQ(standin::offset_request_count(), 3u);
    EXPECT_EQ(messages(), std::vector<std::string>{kRefused});
    EXPECT_FALSE(open_after(Step::ok()));
    EXPECT_EQ(live_results().size(), 6u);
    EXPECT_EQ(live(input), input) << "the input is not disposed of";
    EXPECT_EQ(mark_letters(), "kd");
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 2);
}

// ---- the direction display ---------------------------------------------------------------------

constexpr int kColour = 6;

// The marker at the chain's point towards the offset side; for the draft method a plane at the
// draft height, in the display colour; the input lit again after the refresh.
TEST_F(Offset, MarkerAndPreviewPlaneShowTheOffsetSide) {
    struct Case {
        const char *name;
        int method;
        bool reverse;
        double height;
        Vec3 cone;
        bool plane;
        Vec3 plane_at;
    } cases[] = {
        {"distance", 0, false, 1, {0, 1, 0}, false, {}},
        {"distance reversed", 0, true, 1, {0, -1, 0}, false, {}},
        {"draft", 1, false, 2, {0, 1, 0}, true, {4 + 2 * 0.6, 5, 6 + 2 * 0.8}},
        {"draft reversed", 1, true, -3, {0, -1, 0}, true, {4 - 3 * 0.6, 5, 6 - 3 * 0.8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        standin::set_display_color(kColour);
        std::vector<Tag> input = chain();
        standin::queue_offset_direction(0, {0, 1, 0}, {0.6, 0, 0.8}, {4, 5, 6});
        std::vector<Step> s;
        if (c.method == 1) s.push_back(Step::choose("METHOD", 1)), s.push_back(Step::set_real("HEIGHT", c.height));
        if (c.reverse) s.push_back(Step::press("REVERSE"));
        Step show = Step::press("SHOW");
        s.push_back(show);
        s.push_back(Step::cancel());
        pass(input, s);
        run();

        std::vector<standin::Event> seen = during(show);
        std::vector<standin::Event> cones, planes;
        std::size_t refresh = 0, first_light = 0, cone_at = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].kind == EventKind::conehead) cones.push_back(seen[i]), cone_at = i;
            if (seen[i].kind == EventKind::created && seen[i].type == type::plane) planes.push_back(seen[i]);
            if (seen[i].kind == EventKind::refresh) refresh = i;
            if (seen[i].kind == EventKind::highlighted && seen[i].on && !first_light) first_light = i;
        }
        ASSERT_EQ(cones.size(), 1u);
        EXPECT_TRUE(vec_near(cones[0].point, {4, 5, 6}));
        EXPECT_TRUE(vec_near(cones[0].vec, c.cone));
        EXPECT_LT(refresh, cone_at) << "the refresh takes the previous marker away first";
        ASSERT_EQ(planes.size(), c.plane ? 1u : 0u);
        if (c.plane) {
            EXPECT_TRUE(vec_near(planes[0].point, c.plane_at));
            EXPECT_TRUE(vec_near(planes[0].vec, {0.6, 0, 0.8}));
            int colour = -1;
            for (const standin::Event &e : seen)
                if (e.kind == EventKind::colored && e.tag == planes[0].tag) colour = e.value;
            EXPECT_EQ(colour, kColour);
        }
        EXPECT_GT(first_light, cone_at) << "the input lit again";
        EXPECT_TRUE(standin::live_objects(type::plane).empty()) << "the pass's release deletes the plane";
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// One preview plane at a time: made anew on every refresh, gone with the draft method.
TEST_F(Offset, PreviewPlaneIsMadeAnewAndGoesWithTheMethod) {
    std::vector<std::size_t> planes;
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::step_done) planes.push_back(standin::live_objects(type::plane).size());
    });
    pass(chain(), {Step::choose("METHOD", 1), Step::press("SHOW"), Step::press("SHOW"), Step::choose("METHOD", 0),
                   Step::cancel()});
    run();
    EXPECT_EQ(planes, (std::vector<std::size_t>{1, 1, 1, 0, 0}));
    std::vector<standin::Event> made;
    for (const standin::Event &e : of(EventKind::created))
        if (e.type == type::plane) made.push_back(e);
    EXPECT_EQ(made.size(), 3u);
    for (const standin::Event &e : made) EXPECT_FALSE(standin::object(e.tag)->alive);
}

// A height of no finite size has no preview plane: the host is never asked for one through a
// point of inf or nan, and the copy is then refused.
TEST_F(Offset, NonFiniteHeightShowsNoPlane) {
    for (double height : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(height);
        standin::reset();
        Step show = Step::press("SHOW");
        pass(chain(), {Step::choose("METHOD", 1), Step::set_real("HEIGHT", height), show, Step::ok(), Step::cancel()});
        run();
        int planes = 0;
        for (const standin::Event &e : during(show)) {
            if (e.kind == EventKind::created && e.type == type::plane) ++planes;
            if (e.kind == EventKind::conehead) {
                EXPECT_TRUE(std::isfinite(e.vec[0]) && std::isfinite(e.point[0]));
            }
        }
        EXPECT_EQ(planes, 0);
        EXPECT_TRUE(open_after(show)) << "the marker is shown and the dialog stays";
        EXPECT_EQ(messages(), std::vector<std::string>{kRefused});
        EXPECT_EQ(standin::call_count(HostOp::UF_CURVE_create_offset_curve), 0);
        EXPECT_TRUE(standin::live_objects(type::plane).empty());
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// A work coordinate system whose axes are not the absolute ones: X along z, Y along x, Z along y.
const standin::Mat9 kWcs{0, 0, 1, 1, 0, 0, 0, 1, 0};

// Options 0 to 5 of VECTOR are the WCS axes and their negations, taken without the vector dialog.
TEST_F(Offset, AxisFollowsTheWcsForTheFixedChoices) {
    const Vec3 want[6] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}};
    use_axial_dialog();
    for (int option = 0; option < 6; ++option) {
        SCOPED_TRACE(option);
        standin::reset();
        standin::set_wcs(kWcs);
        pass(chain(), {Step::choose("METHOD", kAxial), Step::choose("VECTOR", option), Step::ok()});
        run();
        EXPECT_EQ(standin::call_count(HostOp::UF_UI_specify_vector), 0);
        std::vector<standin::Event> cones = of(EventKind::conehead);
        ASSERT_FALSE(cones.empty());
        EXPECT_TRUE(vec_near(cones.back().vec, want[option]));
        ASSERT_EQ(standin::offset_request_count(), 1u);
        const standin::OffsetRequest r = *standin::offset_request(0);
        EXPECT_TRUE(vec_near(r.axis_to, {999999 * want[option][0], 999999 * want[option][1], 999999 * want[option][2]}, 1e-6));
        EXPECT_TRUE(standin::end_run().empty());
    }
}

struct DirectionFailure {
    const char *name;
    int method;
    HostOp op;
    int nth;  // of op during SHOW
    const char *call;
    bool cone;  // the marker was drawn before the failure
};
void PrintTo(const DirectionFailure &c, std::ostream *os) { *os << c.name; }

class DirectionFails : public BlackBox, public ::testing::WithParamInterface<DirectionFailure> {};

// A failed call of the display stops it at once: reported, the dialog closes as a failure and
// the run ends; the pass's release still deletes any plane.
TEST_P(DirectionFails, StopsAtOnceAndEndsTheRun) {
    const DirectionFailure &c = GetParam();
    use_axial_dialog();
    Step show = Step::press("SHOW");
    std::vector<Step> s{Step::choose("METHOD", 1)};  // an old plane, so that its deletion can fail
    if (c.method != 1) s.push_back(Step::choose("METHOD", c.method));
    s.push_back(show);
    s.push_back(Step::ok());
    pass(chain(), s);
    fail_during(show, c.op, c.nth);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, c.call);
    EXPECT_FALSE(open_after(show));
    int cones = 0;
    for (const standin::Event &e : during(show)) cones += e.kind == EventKind::conehead;
    EXPECT_EQ(cones, c.cone ? 1 : 0);
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 1) << "the run ends";
    EXPECT_TRUE(standin::live_objects(type::plane).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectionFails,
    ::testing::Values(
        DirectionFailure{"old_plane", 1, HostOp::UF_OBJ_delete_object, 1, "UF_OBJ_delete_object(g_par.plane)", false},
        DirectionFailure{"wcs", kAxial, HostOp::UF_CSYS_ask_wcs, 1, "UF_CSYS_ask_wcs(&t_wcs)", false},
        DirectionFailure{"wcs_matrix", kAxial, HostOp::UF_CSYS_ask_matrix_of_object, 1,
                         "UF_CSYS_ask_matrix_of_object(t_wcs,&t_mat)", false},
        DirectionFailure{"wcs_values", kAxial, HostOp::UF_CSYS_ask_matrix_values, 1, "UF_CSYS_ask_matrix_values(t_mat,d_mat)",
                         false},
        DirectionFailure{"draft_frame", 1, HostOp::UF_MTX3_initialize_z, 1, "UF_MTX3_initialize_z(g_par.draft,d_mat)", true},
        DirectionFailure{"plane", 1, HostOp::UF_MODL_create_plane, 1, "UF_MODL_create_plane(d_mov,g_par.draft,&g_par.plane)",
                         true},
        DirectionFailure{"display_parameters", 1, HostOp::UF_DISP_ask_system_parameters, 1,
                         "UF_DISP_ask_system_parameters(&system_parameters)", true},
        DirectionFailure{"plane_colour", 1, HostOp::UF_OBJ_set_color, 1, "UF_OBJ_set_color(g_par.plane,system_parameters.color)",
                         true},
        DirectionFailure{"highlight", 1, HostOp::UF_DISP_set_highlight, 2, "UF_DISP_set_highlight(g_par.string.id[i],1)", true},
        DirectionFailure{"highlight_axial", kAxial, HostOp::UF_DISP_set_highlight, 1,
                         "UF_DISP_set_highlight(g_par.string.id[i],1)", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A draft direction the host cannot frame fails the display when the draft method is chosen.
TEST_F(Offset, ZeroDraftDirectionCannotBeFramed) {
    standin::queue_offset_direction(0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0});
    Step draft = Step::choose("METHOD", 1);
    pass(chain(), {draft, Step::ok()});
    run();
    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, "UF_MTX3_initialize_z(g_par.draft,d_mat)");
    EXPECT_FALSE(open_after(draft));
    EXPECT_EQ(standin::call_count(HostOp::UF_MODL_create_plane), 0);
}

}  // namespace
}  // namespace blackbox
