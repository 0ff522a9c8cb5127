// The direction marker: the cone head, the draft preview plane, the axis taken from the WCS,
// and the input highlighted again.
#include "io_test.h"

namespace io {
namespace {

using namespace standin;

// The fixture sets this as the display colour, and the preview plane is expected to carry it.
constexpr int kColour = 137;

class Direction : public ToolTest {
protected:
    // The curves of the last chain, kept so that the tests can compare the highlighted tags with
    // them.
    std::vector<Tag> input;

    void SetUp() override
    {
        // The base set-up runs first so that the colour is set on a host that is already prepared.
        ToolTest::SetUp();
        set_display_color(kColour);
    }

    // Builds an input of three curves for which the host answers with the given direction, draft
    // direction and point. A fatal assertion in a helper leaves only the helper, so callers wrap
    // this in ASSERT_NO_FATAL_FAILURE.
    void chain(const Vec3 &dir, const Vec3 &draft, const Vec3 &point)
    {
        input = {curve("a"), curve("b"), curve("c")};
        ASSERT_NO_FATAL_FAILURE(prepare(input, dir, draft, point));
    }

    void set_axis(const Vec3 &a)
    {
        for (int k = 0; k < 3; k++)
            g_par.axis[k] = a[k];
    }
};

// One row holds the settings and input frame of a call, then the expected cone direction and, for
// the draft method, where the preview plane lies.
struct Marker {
    const char *name;
    int method;
    bool reverse;
    double height;
    Vec3 dir, draft, point, axis;  // axis with VECTOR 6: the user's vector
    Vec3 cone;
    bool plane;
    Vec3 plane_at;
};

void PrintTo(const Marker &c, std::ostream *os) { *os << c.name; }

class MarkerByMethod : public Direction, public ::testing::WithParamInterface<Marker> {};

TEST_P(MarkerByMethod, ConeHeadAndPlaneShowTheOffsetSide)
{
    const Marker &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(chain(c.dir, c.draft, c.point));
    g_par.method = c.method;
    g_par.reverse = c.reverse;
    g_par.height = c.height;
    // With 6 the axis given by the user is kept, so the expected vector does not depend on the
    // WCS.
    g_par.vector = 6;
    set_axis(c.axis);

    // False means success here, as with the release and disposal calls in these tests.
    EXPECT_FALSE(show_direction());

    auto cones = coneheads();
    ASSERT_EQ(cones.size(), 1u);
    EXPECT_EQ(cones[0].attributes, -1);
    EXPECT_EQ(cones[0].flag, 0);
    EXPECT_TRUE(vec_near(cones[0].origin, c.point));
    EXPECT_TRUE(vec_near(cones[0].vec, c.cone));
    // Reversal turns only the marker.
    EXPECT_TRUE(vec_near(vec(g_par.dir), c.dir));
    EXPECT_TRUE(vec_near(vec(g_par.draft), c.draft));
    EXPECT_TRUE(vec_near(vec(g_par.axis), c.axis));
    auto planes = live_objects(type::plane);
    // The plane lies at the point moved by the height along the draft direction made unit length.
    // For draft (0,3,4), height 10 and point (1,2,3) the step is (0,6,8), which gives (1,8,11).
    if (c.plane) {
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(g_par.plane, planes[0]);
        auto plane = object(planes[0]);
        EXPECT_TRUE(vec_near(plane->origin, c.plane_at, 1e-9));
        EXPECT_TRUE(vec_near(plane->normal, c.draft));
        EXPECT_EQ(plane->color, kColour);
    } else {
        // For the other methods the stored tag must be 0 as well, since a later call would take a
        // nonzero tag for a plane to delete.
        EXPECT_TRUE(planes.empty());
        EXPECT_EQ(g_par.plane, 0u);
    }
    // Only the set of highlighted curves matters, so both sides are sorted before the comparison.
    EXPECT_EQ(sorted(highlighted_tags()), sorted(input));
    EXPECT_TRUE(syslog().empty());
}

// Methods below 0 act as distance and those above 2 as axial. Distance and draft point the cone
// along dir, axial along axis, and reversal negates it. The plane ignores reversal and follows the
// sign of the height: draft (0,0,2) with height -4 moves z from 6 to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerByMethod,
    ::testing::Values(
        Marker{"distance", 0, false, 5, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}, {0, 1, 0}, {1, 0, 0}, false, {}},
        Marker{"distance_reversed", 0, true, 5, {0.6, 0.8, 0}, {0, 0, 1}, {1, 2, 3}, {0, 1, 0},
               {-0.6, -0.8, 0}, false, {}},
        Marker{"below_distance_is_distance", -3, true, 5, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0},
               {-1, 0, 0}, false, {}},
        Marker{"draft", 1, false, 10, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}, {0, 1, 0}, {1, 0, 0}, true, {1, 2, 13}},
        Marker{"draft_reversed_plane_stays", 1, true, 10, {1, 0, 0}, {0, 3, 4}, {1, 2, 3}, {0, 1, 0},
               {-1, 0, 0}, true, {1, 8, 11}},
        Marker{"draft_height_zero", 1, false, 0, {0, 1, 0}, {0, 0, 2}, {4, 5, 6}, {0, 1, 0}, {0, 1, 0}, true,
               {4, 5, 6}},
        Marker{"draft_height_negative", 1, false, -4, {0, 1, 0}, {0, 0, 2}, {4, 5, 6}, {0, 1, 0}, {0, 1, 0},
               true, {4, 5, 2}},
        Marker{"axial_user_vector", 2, false, 5, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}, {0, 0.6, 0.8},
               {0, 0.6, 0.8}, false, {}},
        Marker{"axial_reversed", 2, true, 5, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}, {0, 0.6, 0.8}, {0, -0.6, -0.8},
               false, {}},
        Marker{"above_axial_is_axial", 5, false, 5, {1, 0, 0}, {0, 0, 1}, {1, 2, 3}, {0, 0, -1}, {0, 0, -1},
               false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Direction, PreviewPlaneIsMadeAnewEachTimeAndGoesWithTheMethod)
{
    ASSERT_NO_FATAL_FAILURE(chain({1, 0, 0}, {0, 0, 1}, {0, 0, 0}));
    g_par.method = 1;
    ASSERT_FALSE(show_direction());
    // The tag is kept because the next call overwrites g_par.plane, and the test still has to ask
    // whether the old plane is gone.
    Tag first = g_par.plane;
    ASSERT_NE(first, 0u);

    g_par.height = 3;
    ASSERT_FALSE(show_direction());
    Tag second = g_par.plane;
    EXPECT_NE(second, first);
    EXPECT_FALSE(object(first)->alive);
    // The old plane is deleted before the new one is made, so one plane is alive at a time.
    EXPECT_EQ(live_objects(type::plane), std::vector<Tag>{second});
    EXPECT_TRUE(vec_near(object(second)->origin, {0, 0, 3}));
    // The refresh took the first cone head off the screen.
    EXPECT_EQ(coneheads().size(), 1u);

    // The first of these calls deletes the draft plane and the second starts with the tag at 0, so
    // both the change of method and the case with nothing to delete are covered.
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        g_par.method = method;
        ASSERT_FALSE(show_direction());
        EXPECT_EQ(g_par.plane, 0u);
        EXPECT_TRUE(live_objects(type::plane).empty());
        EXPECT_EQ(coneheads().size(), 1u);
    }
    EXPECT_FALSE(object(second)->alive);
}

TEST_F(Direction, AxisFollowsTheWcsForTheFixedChoices)
{
    // A rotated frame whose rows are all different.
    const Vec3 x{0.36, 0.48, -0.8}, y{-0.8, 0.6, 0}, z{0.48, 0.64, 0.6};
    auto neg = [](const Vec3 &v) { return Vec3{-v[0], -v[1], -v[2]}; };
    // A vector that matches no row of the frame or its negative, so an axis left alone cannot be
    // mistaken for one taken from the WCS.
    const Vec3 own{0.1, 0.2, 0.3};
    // Choices up to 0 take the first row, 1 the second and 2 the third; 3 to 5 take the same rows
    // negated, and from 6 on the axis is left as it is.
    struct Case {
        int vector;
        Vec3 axis;
    } cases[] = {
        {-4, x}, {0, x}, {1, y}, {2, z}, {3, neg(x)}, {4, neg(y)}, {5, neg(z)}, {6, own}, {11, own},
    };
    ASSERT_NO_FATAL_FAILURE(chain({1, 0, 0}, {0, 0, 1}, {2, 2, 2}));
    // The origin (5,5,5) differs from the input point (2,2,2), so a marker drawn at the WCS origin
    // would be noticed.
    set_wcs({x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]}, {5, 5, 5});
    g_par.method = 2;
    for (const Case &c : cases) {
        for (bool reverse : {false, true}) {
            SCOPED_TRACE("VECTOR " + std::to_string(c.vector) + (reverse ? " reversed" : ""));
            // The call writes its result into g_par.axis, so the axis is set back each time;
            // otherwise choices 6 and 11 would find the row left by the case before.
            set_axis(own);
            g_par.vector = c.vector;
            g_par.reverse = reverse;

            EXPECT_FALSE(show_direction());

            EXPECT_TRUE(vec_near(vec(g_par.axis), c.axis));
            ASSERT_EQ(coneheads().size(), 1u);
            // Reversal shows in the cone only; the stored axis keeps its sign, so repeated calls
            // cannot flip it back and forth.
            EXPECT_TRUE(vec_near(coneheads()[0].vec, reverse ? neg(c.axis) : c.axis));
            EXPECT_TRUE(vec_near(coneheads()[0].origin, {2, 2, 2}));
        }
    }

    // Taken afresh on every call.
    set_wcs({0, 1, 0, 0, 0, 1, 1, 0, 0});
    // The second row of the new frame is (0,0,1), while under the old frame the same choice gave
    // (-0.8,0.6,0).
    g_par.vector = 1;
    g_par.reverse = false;
    EXPECT_FALSE(show_direction());
    EXPECT_TRUE(vec_near(vec(g_par.axis), {0, 0, 1}));
    EXPECT_TRUE(live_objects(type::plane).empty());
}

TEST_F(Direction, HighlightsTheNonzeroInputAgain)
{
    ASSERT_NO_FATAL_FAILURE(chain({1, 0, 0}, {0, 0, 1}, {0, 0, 0}));
    // The preparation has already highlighted the curves, so they are turned off first; what is
    // lit at the end was lit by show_direction().
    for (Tag t : input) {
        ASSERT_EQ(UF_DISP_set_highlight(t, 0), 0);
    }
    g_par.string.id[1] = 0;  // as after the curve was deleted
    int before = count_of(standin::HostOp::UF_DISP_set_highlight);

    EXPECT_FALSE(show_direction());

    // Three entries with one emptied give two calls, since a zero tag is not passed to the host.
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - before, 2);
    EXPECT_EQ(sorted(highlighted_tags()), sorted({input[0], input[2]}));
}

TEST_F(Direction, EmptyInputHighlightsNothing)
{
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        g_par.method = method;
        EXPECT_FALSE(show_direction());
        // The count covers the whole test, so it stays at 0 through all three methods.
        EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight), 0);
        EXPECT_EQ(coneheads().size(), 1u);
    }
}

// Each row makes one host call fail and says how far show_direction() had come by then.
struct Failure {
    const char *name;
    int method;
    standin::HostOp op;
    int nth;
    // The call as the syslog must quote it, with the same spelling and spacing.
    const char *call_text;
    bool cone;         // the cone head was drawn before the failure
    bool plane;        // g_par.plane holds a live plane afterwards
};

void PrintTo(const Failure &c, std::ostream *os) { *os << c.name; }

class DirectionFailure : public Direction, public ::testing::WithParamInterface<Failure> {};

TEST_P(DirectionFailure, StopsAtOnceAndLeavesWhatItSays)
{
    const Failure &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(chain({1, 0, 0}, {0, 0, 1}, {0, 0, 0}));
    // A plane from an earlier call, so that its deletion can fail.
    g_par.method = 1;
    ASSERT_FALSE(show_direction());
    Tag old_plane = g_par.plane;
    g_par.method = c.method;
    // Choice 1 would replace the axis by a row of the WCS, so the odd vector set next shows
    // whether the axis was written before the failure.
    g_par.vector = 1;
    set_axis({0.1, 0.2, 0.3});
    for (Tag t : input) {
        ASSERT_EQ(UF_DISP_set_highlight(t, 0), 0);
    }
    // The counts are taken after the highlights were turned off, because those calls are counted
    // too.
    int cones = count_of(standin::HostOp::UF_DISP_conehead), lights = count_of(standin::HostOp::UF_DISP_set_highlight);
    fail_next(c.op, c.nth, 908);

    EXPECT_TRUE(show_direction());

    EXPECT_NE(syslog_text().find(std::string(c.call_text) + ";\n"), std::string::npos) << syslog_text();
    EXPECT_NE(syslog_text().find("*** ERROR code 908 at line "), std::string::npos);
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_conehead) - cones, c.cone ? 1 : 0);
    // Highlighting is the last step, so a failure in any other call must leave it without a single
    // attempt.
    if (c.op != standin::HostOp::UF_DISP_set_highlight) {
        EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight), lights);
    }
    // When the deletion fails the plane still exists, so its tag has to stay stored or nothing
    // could delete it later.
    if (c.op == standin::HostOp::UF_OBJ_delete_object) {
        EXPECT_EQ(g_par.plane, old_plane);
        EXPECT_TRUE(object(old_plane)->alive);
    } else {
        EXPECT_FALSE(object(old_plane)->alive);
        // A failure after the plane was made, such as in setting its colour, leaves the new tag
        // stored for the release to find.
        if (c.plane) {
            ASSERT_NE(g_par.plane, 0u);
            EXPECT_TRUE(object(g_par.plane)->alive);
        } else {
            EXPECT_EQ(g_par.plane, 0u);
            EXPECT_TRUE(live_objects(type::plane).empty());
        }
    }
    // These are the three WCS failures. The axis is written only once the matrix values are there,
    // so it still holds the old vector.
    if (c.method == 2 && c.cone == false) {
        EXPECT_TRUE(vec_near(vec(g_par.axis), {0.1, 0.2, 0.3}));
    }

    // Whatever plane is left, the release deletes it.
    clear_faults();
    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(g_par.plane, 0u);
    EXPECT_TRUE(live_objects(type::plane).empty());
}

// The rows up to plane_colour follow the order of the calls: old plane, WCS, draft frame, plane,
// colour. The cone head comes after the WCS and before the draft frame, hence false in the first
// four rows and true from there on. Highlighting ends both methods.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectionFailure,
    ::testing::Values(
        Failure{"old_plane", 0, standin::HostOp::UF_OBJ_delete_object, 1, "UF_OBJ_delete_object(g_par.plane)", false, true},
        Failure{"wcs", 2, standin::HostOp::UF_CSYS_ask_wcs, 1, "UF_CSYS_ask_wcs(&t_wcs)", false, false},
        Failure{"wcs_matrix", 2, standin::HostOp::UF_CSYS_ask_matrix_of_object, 1, "UF_CSYS_ask_matrix_of_object(t_wcs,&t_mat)",
                false, false},
        Failure{"wcs_values", 2, standin::HostOp::UF_CSYS_ask_matrix_values, 1, "UF_CSYS_ask_matrix_values(t_mat,d_mat)", false,
                false},
        Failure{"draft_frame", 1, standin::HostOp::UF_MTX3_initialize_z, 1, "UF_MTX3_initialize_z(g_par.draft,d_mat)", true,
                false},
        Failure{"plane", 1, standin::HostOp::UF_MODL_create_plane, 1, "UF_MODL_create_plane(d_mov,g_par.draft,&g_par.plane)",
                true, false},
        Failure{"display_parameters", 1, standin::HostOp::UF_DISP_ask_system_parameters, 1,
                "UF_DISP_ask_system_parameters(&system_parameters)", true, true},
        Failure{"plane_colour", 1, standin::HostOp::UF_OBJ_set_color, 1, "UF_OBJ_set_color(g_par.plane,system_parameters.color)",
                true, true},
        Failure{"highlight_distance", 0, standin::HostOp::UF_DISP_set_highlight, 2, "UF_DISP_set_highlight(g_par.string.id[i],1)",
                true, false},
        Failure{"highlight_draft", 1, standin::HostOp::UF_DISP_set_highlight, 1, "UF_DISP_set_highlight(g_par.string.id[i],1)",
                true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// No fault is set here: a vector of length zero has no direction, so the host call itself fails.
// By then the cone head is drawn, and no plane follows.
TEST_F(Direction, ZeroDraftDirectionCannotBeFramed)
{
    ASSERT_NO_FATAL_FAILURE(chain({1, 0, 0}, {0, 0, 0}, {0, 0, 0}));
    g_par.method = 1;

    EXPECT_TRUE(show_direction());

    EXPECT_NE(syslog_text().find("UF_MTX3_initialize_z(g_par.draft,d_mat);\n"), std::string::npos);
    EXPECT_EQ(coneheads().size(), 1u);
    EXPECT_EQ(g_par.plane, 0u);
}

}  // namespace
}  // namespace io
