// The part model: undo, coordinate systems, selection, offset requests.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "abi.h"
#include "host_string.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::EventKind;
using VK = s::ViolationKind;

namespace {

using StandinModel = HostTest;

// Two marks split the edits: one edit falls between them and five follow the second, so one undo
// has to take back exactly those five. The undo calls after that show that a mark outlives its own
// undo, and that deleting the last mark makes the one before it the target.
TEST_F(StandinModel, UndoTakesBackTheEditsSinceTheLastMark) {
    Bracket b;
    s::Tag keep = s::add_point({0, 0, 0}, "keep");
    s::Tag gone = s::add_point({1, 0, 0}, "gone");
    std::int32_t m1 = 0, m2 = 0, back = 0;
    ASSERT_EQ(UF_UNDO_set_mark(0, "first", &m1), 0);
    ASSERT_EQ(UF_OBJ_set_blank_status(keep, 1), 0);  // before the last mark: stays
    ASSERT_EQ(UF_UNDO_set_mark(0, "second", &m2), 0);
    EXPECT_NE(m1, m2);
    double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    tag_t plane = 0;
    ASSERT_EQ(UF_MODL_create_plane(o, n, &plane), 0);
    ASSERT_EQ(UF_OBJ_set_color(keep, 7), 0);
    ASSERT_EQ(UF_OBJ_delete_object(gone), 0);
    ASSERT_EQ(UF_OBJ_set_blank_status(keep, 0), 0);
    tag_t members[1] = {keep}, group = 0;
    ASSERT_EQ(UF_GROUP_create_group(members, 1, &group), 0);
    // This call comes after the second mark yet adds nothing to the list of edits, which is why
    // the count below is six and why the highlight survives the undo.
    ASSERT_EQ(UF_DISP_set_highlight(keep, 1), 0);

    ASSERT_EQ(UF_UNDO_undo_to_last_mark(0, &back), 0);
    EXPECT_EQ(back, m2);
    // An object taken back stays known to the host under its tag, only no longer alive. If the
    // lookup gave nothing for it, this dereference would be invalid.
    EXPECT_FALSE(s::object(plane)->alive);
    EXPECT_FALSE(s::object(group)->alive);
    EXPECT_TRUE(s::object(gone)->alive);
    // The blanking set between the marks is back because the unblanking after the second mark was
    // undone. Undo restores the state at the mark, not the state the object was made in.
    EXPECT_TRUE(s::object(keep)->blanked);
    EXPECT_EQ(s::object(keep)->color, 0);
    EXPECT_TRUE(s::highlighted(keep)) << "highlight is not part of undo";
    auto e = s::edits();
    // The six are blank on, plane, colour, delete, blank off and group. Undone edits stay in the
    // list with a flag, and entry 0, the blanking made before the second mark, is the one left
    // standing. The points set up by the test itself are not counted.
    ASSERT_EQ(e.size(), 6u);
    EXPECT_FALSE(e[0].undone);
    for (std::size_t i = 1; i < e.size(); ++i) EXPECT_TRUE(e[i].undone) << e[i].what;

    // The mark stays: undoing again takes back nothing more and names the same mark.
    ASSERT_EQ(UF_UNDO_undo_to_last_mark(0, &back), 0);
    EXPECT_EQ(back, m2);
    EXPECT_TRUE(s::object(keep)->blanked);
    // After the mark is deleted, the one before it is the last.
    ASSERT_EQ(UF_UNDO_delete_mark(m2, "second"), 0);
    // A mark can be deleted once. The second attempt is refused, just as a number that no mark was
    // given.
    EXPECT_NE(UF_UNDO_delete_mark(m2, "second"), 0);
    EXPECT_NE(UF_UNDO_delete_mark(999, "x"), 0);
    ASSERT_EQ(UF_UNDO_undo_to_last_mark(0, &back), 0);
    EXPECT_EQ(back, m1);
    // With the second mark gone the undo reaches back to the first one, so the blanking that
    // survived the earlier undo calls is taken back as well.
    EXPECT_FALSE(s::object(keep)->blanked);
    ASSERT_EQ(UF_UNDO_delete_mark(m1, "first"), 0);
    EXPECT_NE(UF_UNDO_undo_to_last_mark(0, &back), 0);
    auto marks = s::marks();
    // Deleted marks remain in the host's list, flagged, so a test can still count how many the
    // tool set.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks[0].deleted && marks[1].deleted);
}

// Follows the route from the WCS to its matrix object and then to the nine values, with a wrong
// tag tried at both steps, and then checks the frame and vector helpers by their arithmetic.
TEST_F(StandinModel, WcsMatrixAndFrames) {
    Bracket b;
    const double r = std::sqrt(0.5);
    // The nine numbers are three rows, here a turn of 45 degrees about Z: the first row is
    // (0.7071, 0.7071, 0) and the second (-0.7071, 0.7071, 0). Element 3 therefore starts the
    // second row and is negative. A transposed matrix would have +0.7071 there, which is what the
    // check of v[3] below tells apart.
    s::set_wcs({r, r, 0, -r, r, 0, 0, 0, 1}, {1, 2, 3});
    tag_t wcs = 0, mtx = 0;
    ASSERT_EQ(UF_CSYS_ask_wcs(&wcs), 0);
    ASSERT_EQ(UF_CSYS_ask_matrix_of_object(wcs, &mtx), 0);
    double v[9];
    ASSERT_EQ(UF_CSYS_ask_matrix_values(mtx, v), 0);
    EXPECT_DOUBLE_EQ(v[0], r);
    EXPECT_DOUBLE_EQ(v[3], -r);
    EXPECT_NE(UF_CSYS_ask_matrix_values(wcs, v), 0) << "a csys is not a matrix object";
    EXPECT_NE(UF_CSYS_ask_matrix_of_object(mtx, &mtx), 0);

    // None of the three has unit length (2, 3 and about 2.29), so the helper has to normalise.
    // They point along Z, along X and along no axis, since a frame built from one fixed helper
    // axis breaks down when the given direction is parallel to it.
    for (s::Vec3 z : {s::Vec3{0, 0, 2}, s::Vec3{3, 0, 0}, s::Vec3{1, -2, 0.5}}) {
        double m[9];
        ASSERT_EQ(UF_MTX3_initialize_z(z.data(), m), 0);
        double n = std::sqrt(z[0] * z[0] + z[1] * z[1] + z[2] * z[2]);
        // The given direction ends up in the third row, elements 6 to 8, divided by its length.
        // For {0, 0, 2} that row is (0, 0, 1).
        EXPECT_TRUE(vec_near({m[6], m[7], m[8]}, {z[0] / n, z[1] / n, z[2] / n}, 1e-12));
        // Rows orthonormal and right-handed.
        auto dot = [&](int a, int c) { return m[a] * m[c] + m[a + 1] * m[c + 1] + m[a + 2] * m[c + 2]; };
        // The arguments of dot are the index where a row starts, 0, 3 or 6, not the row number.
        EXPECT_NEAR(dot(0, 0), 1, 1e-12);
        EXPECT_NEAR(dot(3, 3), 1, 1e-12);
        EXPECT_NEAR(dot(0, 3), 0, 1e-12);
        EXPECT_NEAR(dot(0, 6), 0, 1e-12);
        EXPECT_NEAR(dot(3, 6), 0, 1e-12);
        // Multiplying by the transpose takes a vector from the frame to the part, so (0, 0,
        // 999999) becomes 999999 times the third row. The tolerance is wider than above because a
        // rounding error of 1e-12 in the row grows by the same factor, to about 1e-6.
        double far[3] = {0, 0, 999999.0}, out[3];
        ASSERT_EQ(UF_MTX3_vec_multiply_t(far, m, out), 0);
        EXPECT_TRUE(vec_near({out[0], out[1], out[2]}, {999999.0 * z[0] / n, 999999.0 * z[1] / n, 999999.0 * z[2] / n}, 1e-6));
    }
    // A zero vector has no direction to normalise, so the helper has to report failure instead of
    // dividing by zero.
    double zero[3] = {0, 0, 0}, m[9];
    EXPECT_NE(UF_MTX3_initialize_z(zero, m), 0);
    double a[3] = {1, -2, 3}, out[3];
    UF_VEC3_negate(a, out);
    EXPECT_TRUE(vec_near({out[0], out[1], out[2]}, {-1, 2, -3}));
    UF_VEC3_copy(a, out);
    EXPECT_TRUE(vec_near({out[0], out[1], out[2]}, {1, -2, 3}));
}

TEST_F(StandinModel, DisplayState) {
    Bracket b;
    s::set_display_color(42);
    uf_disp_system_params_t p;
    // The record is filled with a pattern first, so that the 42 read back must have been written
    // by the call and cannot be what the memory held before.
    std::memset(&p, 0xAB, sizeof p);
    ASSERT_EQ(UF_DISP_ask_system_parameters(&p), 0);
    std::int32_t color = 0;
    // The colour is read as four bytes at offset 56, not through a field, which pins the place in
    // the record where a reader of the raw layout finds it.
    std::memcpy(&color, reinterpret_cast<const unsigned char *>(&p) + 56, 4);
    EXPECT_EQ(color, 42);
    double o[3] = {1, 2, 3}, v[3] = {0, 0, 1};
    UF_DISP_conehead(-1, o, v, 0);
    // Two views of the same drawing are checked: the list of cones now on the screen, which a
    // refresh empties, and the last cone drawn, which stays available after it.
    EXPECT_EQ(s::coneheads().size(), 1u);
    UF_DISP_refresh();
    EXPECT_TRUE(s::coneheads().empty());
    ASSERT_TRUE(s::last_conehead().has_value());
    EXPECT_TRUE(vec_near(s::last_conehead()->origin, {1, 2, 3}));
    EXPECT_EQ(s::refresh_count(), 1);
    s::set_display_part(false);
    // Without a displayed part the answer is the null tag, which a caller has to test before using
    // it.
    EXPECT_EQ(UF_PART_ask_display_part(), 0u);
}

// The init procedure of a selection, as a tool writes it.
int g_init_result = 1;
// The mask and the result travel to init_proc through globals, because the dialog is called with a
// null client pointer. Both must be set before the dialog opens, or the procedure works with the
// values of the previous case.
std::vector<uf_sel_mask_triple_t> g_mask;
// The host calls this while the dialog opens, and the handle is good only during that call's
// selection. A result of 1 lets the selection go on; 0, given also when the host refuses the mask
// or the procedures, cancels it.
int init_proc(void *select, void *) {
    if (UF_UI_set_sel_mask(select, 3, static_cast<int>(g_mask.size()), g_mask.data()) != 0) return 0;
    if (UF_UI_set_sel_procs(select, nullptr, nullptr, nullptr) != 0) return 0;
    return g_init_result;
}

// One selection: the mask and the init result go in, the queued response and picks play the user,
// and the last two fields are what the tool must get back. Objects are given by name because their
// tags are not known until the test has made them.
struct SelectionCase {
    const char *name;
    std::vector<uf_sel_mask_triple_t> mask;
    int init_result;
    int queued_response;
    std::vector<std::string> picks;  // names
    int response;
    std::vector<std::string> returned;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case is printed as raw bytes.
void PrintTo(const SelectionCase &c, std::ostream *os) { *os << c.name; }

class StandinSelection : public HostTest, public ::testing::WithParamInterface<SelectionCase> {};

// The scene is built first, then the names are turned into tags and the user's answer is queued,
// and only then does the dialog run. The outcome is checked twice, in what the call returns and in
// the events it raised, so the two must agree.
TEST_P(StandinSelection, MaskFiltersThePicks) {
    const SelectionCase &c = GetParam();
    Bracket b;
    s::add_curve(s::Curve::line({0, 0, 0}, {1, 0, 0}), "line");
    s::add_curve(s::Curve::arc({0, 0, 0}, 1, 0, 90), "arc");
    s::add_point({5, 5, 5}, "point");
    s::add_box({0, 0, 0}, {1, 1, 1}, "box");  // body "box", faces box.f*, edges box.e*
    std::vector<s::Tag> picks;
    for (const std::string &n : c.picks) picks.push_back(s::find(n));
    g_mask = c.mask;
    g_init_result = c.init_result;
    s::queue_selection(c.queued_response, picks);
    EventLog log;
    int response = 0, count = -1;
    // A pointer that is not null, but points to no array, goes in. The check for null further down
    // therefore proves that the host wrote the output even when no object was left.
    tag_t *objects = reinterpret_cast<tag_t *>(&response);  // must be overwritten
    // The strings go in as code page 932 bytes, as the tool passes them, and the events below are
    // compared with the plain literals. That shows the host converts the text and does not merely
    // copy it.
    const std::string prompt = cp932("連続線を選択"), title = cp932("オフセット曲線");
    ASSERT_EQ(UF_UI_select_with_class_dialog(prompt.c_str(), title.c_str(), 1, init_proc, nullptr, &response, &count,
                                             &objects),
              0);
    ASSERT_EQ(log.of(EventKind::selection).size(), 1u);
    EXPECT_EQ(log.of(EventKind::selection)[0].text, "連続線を選択");
    EXPECT_EQ(log.of(EventKind::selection)[0].title, "オフセット曲線");
    EXPECT_EQ(response, c.response);
    // A wrong count must end the test here, since the loop below indexes both the returned array
    // and the expected names by it.
    ASSERT_EQ(count, static_cast<int>(c.returned.size()));
    if (count == 0) {
        EXPECT_EQ(objects, nullptr);
    }
    for (int i = 0; i < count; ++i) EXPECT_EQ(objects[i], s::find(c.returned[i])) << i;
    // This also runs in the cases with no objects left, where the pointer is null.
    UF_free(objects);
    // Picks are filtered only once the init procedure has let the selection go on.
    // OtherObjectsDropped offers five and returns two, so three refusals are expected.
    // InitRefusedCancels offers one and returns none, yet expects no refusal, because the mask was
    // not applied to it.
    std::size_t dropped = c.init_result == 1 ? c.picks.size() - c.returned.size() : 0;
    const auto refused = log.of(EventKind::pick_refused);
    EXPECT_EQ(refused.size(), dropped);
    for (const s::Event &e : refused) EXPECT_EQ(e.pick, s::PickRefusal::masked) << e.tag;
    if (c.init_result == 1) {
        ASSERT_EQ(log.of(EventKind::picked).size(), 1u);
        EXPECT_EQ(log.of(EventKind::picked)[0].value, c.response);
        std::vector<s::Tag> returned;
        for (const std::string &n : c.returned) returned.push_back(s::find(n));
        EXPECT_EQ(log.of(EventKind::picked)[0].tags, returned);
    } else {
        // A selection stopped by its init procedure raises a cancelled event that carries the
        // procedure's result, in place of the picked event.
        EXPECT_EQ(log.of(EventKind::selection_cancelled).at(0).value, c.init_result);
    }
    // The queued answer is used up even if the init procedure refuses, so it cannot leak into a
    // later dialog.
    EXPECT_EQ(s::pending_selections(), 0u);
}

// The third number narrows a type. With {70, 0, 1} the edges of the box pass while its body and
// faces are dropped; with {70, 0, 0}, used in one case below, body, face and edge pass alike.
const std::vector<uf_sel_mask_triple_t> curves_and_edges = {{3, 0, 0}, {5, 0, 0}, {6, 0, 0}, {9, 0, 0}, {70, 0, 1}};

// Responses 3 and 4 still hand out an array, so a tool that leaves early on them has something to
// free. When the init procedure refuses, the queued response 1 is replaced by 4. The names become
// part of the test names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinSelection,
    ::testing::Values(
        SelectionCase{"CurvesAndEdgesPass", curves_and_edges, 1, 1, {"line", "box.e3", "arc"}, 1, {"line", "box.e3", "arc"}},
        SelectionCase{"OtherObjectsDropped", curves_and_edges, 1, 1, {"point", "line", "box", "box.f1", "box.e0"}, 1,
                      {"line", "box.e0"}},
        SelectionCase{"WholeTypeAllowsEverySubtype", {{70, 0, 0}}, 1, 1, {"box", "box.f0", "box.e0", "line"}, 1,
                      {"box", "box.f0", "box.e0"}},
        SelectionCase{"NothingLeft", curves_and_edges, 1, 1, {"point"}, 1, {}},
        SelectionCase{"BackStillHandsOutTheTags", curves_and_edges, 1, 3, {"line"}, 3, {"line"}},
        SelectionCase{"CancelStillHandsOutTheTags", curves_and_edges, 1, 4, {"arc"}, 4, {"arc"}},
        SelectionCase{"InitRefusedCancels", curves_and_edges, 0, 1, {"line"}, 4, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// With no answer queued the dialog behaves as if the user cancelled: the call itself succeeds and
// the response is 4. A tool has to look at both, as a status of 0 does not mean that objects were
// picked.
TEST_F(StandinModel, EmptySelectionQueueCancels) {
    Bracket b;
    int response = 0, count = -1;
    tag_t *objects = nullptr;
    ASSERT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, nullptr, nullptr, &response, &count, &objects), 0);
    EXPECT_EQ(response, 4);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(objects, nullptr);
}

// The address of a local int stands for a handle that no selection gave out. The call fails and is
// also recorded as a violation, which is announced to the fixture beforehand.
TEST_F(StandinModel, SelectionHandleIsOnlyValidDuringTheSelection) {
    expect_violation(VK::bad_selection_handle, s::HostOp::UF_UI_set_sel_mask);
    Bracket b;
    uf_sel_mask_triple_t t{3, 0, 0};
    int dummy = 0;
    EXPECT_NE(UF_UI_set_sel_mask(&dummy, 3, 1, &t), 0);
}

// Three calls meet two queued answers, taken in the order they were queued. The nines put into the
// outputs show that the first call writes both the vector and the point.
TEST_F(StandinModel, VectorDialogAnswersFromItsQueue) {
    Bracket b;
    s::queue_vector(2, {0, 1, 0}, {4, 5, 6});
    s::queue_vector(1);
    int mode = 13, response = 0;
    double vec[3] = {9, 9, 9}, point[3] = {9, 9, 9};
    ASSERT_EQ(UF_UI_specify_vector("v", &mode, 1, vec, point, &response), 0);
    EXPECT_EQ(response, 2);
    EXPECT_TRUE(vec_near({vec[0], vec[1], vec[2]}, {0, 1, 0}));
    EXPECT_TRUE(vec_near({point[0], point[1], point[2]}, {4, 5, 6}));
    ASSERT_EQ(UF_UI_specify_vector("v", &mode, 1, vec, point, &response), 0);
    EXPECT_EQ(response, 1);
    ASSERT_EQ(UF_UI_specify_vector("v", &mode, 1, vec, point, &response), 0);
    // The queue is empty by now, and response 3 is what the dialog answers on its own.
    EXPECT_EQ(response, 3);
    EXPECT_TRUE(vec_near({vec[0], vec[1], vec[2]}, {0, 1, 0})) << "only OK writes the vector";
}

TEST_F(StandinModel, OffsetDirectionAnswers) {
    Bracket b;
    s::Tag l = s::add_object(s::type::line, 0, "no geometry");
    // Declared after the bracket and therefore destroyed before it, so the list is freed while the
    // host is still open.
    HostString str({l});
    double dir[3], draft[3], point[3];
    ASSERT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 0);
    // The line has no geometry to work from and no answer is queued, so the host gives a fixed
    // reply: offset along X, draft along Z.
    EXPECT_TRUE(vec_near({dir[0], dir[1], dir[2]}, {1, 0, 0}));
    EXPECT_TRUE(vec_near({draft[0], draft[1], draft[2]}, {0, 0, 1}));
    // Queued answers go before the fixed reply and are used one per call, the failure first. The
    // failed call does not consume the second answer.
    s::queue_offset_direction(1395037);
    s::queue_offset_direction(0, {0, 1, 0}, {1, 0, 0}, {3, 3, 3});
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 1395037);
    ASSERT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 0);
    EXPECT_TRUE(vec_near({point[0], point[1], point[2]}, {3, 3, 3}));
    // An entry the tool never set holds no live tag, so the host refuses the string.
    HostString unset({l}, 1);
    EXPECT_NE(UF_CURVE_ask_offset_direction(&unset.rec, dir, draft, point), 0);
}

// Only curves and solid edges can be offset; a string of nothing but null tags holds no curve.
TEST_F(StandinModel, CurveOperationsRefuseWhatIsNoCurve) {
    Bracket b;
    std::vector<s::Tag> box = s::add_box({0, 0, 0}, {1, 1, 1}, "box");
    double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    tag_t plane = 0, axis = 0;
    ASSERT_EQ(UF_MODL_create_plane(o, n, &plane), 0);
    ASSERT_EQ(UF_MODL_create_fixed_daxis(o, n, &axis), 0);
    s::Tag line = s::add_object(s::type::line, 0, "l");
    // Status 910004 means an entry is a live object but no curve, and 910003 that there is no
    // curve at all. The first case puts a point behind a valid line, so one wrong entry is enough
    // to refuse the string.
    struct Case {
        const char *name;
        std::vector<tag_t> tags;
        int status;
    } cases[] = {
        {"point", {line, s::add_point({1, 2, 3})}, 910004},
        {"face", {s::find("box.f0")}, 910004},
        {"body", {s::find("box")}, 910004},
        {"plane", {plane}, 910004},
        {"datum axis", {axis}, 910004},
        {"csys", {s::wcs_tag()}, 910004},
        {"null tags only", {0, 0}, 910003},
    };
    for (const Case &c : cases) {
        HostString str(c.tags);
        double dir[3] = {9, 9, 9}, draft[3], point[3];
        EXPECT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), c.status) << c.name;
        // A refused call leaves the outputs alone: the 9 put in before is still there. A caller
        // that ignores the status would go on with its old values.
        EXPECT_EQ(dir[0], 9) << c.name;
        uf_offset_distance_data_t d{"1.0", 0};
        uf_offset_request_t req{&str.rec, 0.001, 0, 1, &d};
        int count = -1;
        tag_t *curves = nullptr;
        EXPECT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), c.status) << c.name;
        EXPECT_EQ(curves, nullptr) << c.name;
    }
    // Only the line the test added is there, so none of the refused offsets left a curve behind.
    EXPECT_EQ(s::live_objects(s::type::line).size(), 1u);
    // An edge of the solid is taken.
    HostString edge({box[0], 0});
    double dir[3], draft[3], point[3];
    // The null tag next to the edge is passed over. Nulls are a reason to refuse only when the
    // string holds nothing else.
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&edge.rec, dir, draft, point), 0);
}

// A curve the caller set up comes back as it was given, bit for bit, whether the host keeps it
// by its ends (a plain line) or whole (anything else, a line with more in it among them).
TEST_F(StandinModel, CurvesComeBackAsTheyWereSetUp) {
    // A plain line makes no use of a radius. A host that kept this curve by its two ends, going by
    // its form alone, would lose the 5.
    s::Curve stray = s::Curve::line({0, 0, 0}, {1, 0, 0});
    stray.radius = 5;
    // Negative zero compares equal to zero, so a test for unused fields written with == would take
    // this centre for the default and drop its sign.
    s::Curve signed_zero = s::Curve::line({0, -0.0, 0}, {2, 0, 0});
    signed_zero.center = {-0.0, 0, 0};
    // The spline's lists have to fit together: four poles of degree 3 need 4 + 3 + 1 = 8 knots,
    // and there is one weight per pole.
    const std::pair<const char *, s::Curve> cases[] = {
        {"line", s::Curve::line({1, 2, 3}, {4, 5, 6.5})},
        {"line with a radius", stray},
        {"line with a signed zero", signed_zero},
        {"arc", s::Curve::arc({1, 1, 0}, 2, 10, 80)},
        {"ellipse", s::Curve::ellipse({0, 0, 0}, 3, 1, 0, 270)},
        {"spline", s::Curve::spline({{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 0, 0}}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 2, 2, 1})},
    };
    // Compares the bytes, because == would accept 0.0 for -0.0. It suits only values that hold
    // their numbers directly; the poles, knots and weights vary in length and are compared by
    // element below.
    auto same = [](const auto &a, const auto &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const auto &[what, c] : cases) {
        SCOPED_TRACE(what);
        const s::Tag t = s::add_curve(c, what);
        const s::Curve back = s::object(t)->curve;
        EXPECT_EQ(back.form, c.form);
        EXPECT_TRUE(same(back.p0, c.p0) && same(back.p1, c.p1));
        EXPECT_TRUE(same(back.center, c.center) && same(back.normal, c.normal) && same(back.xdir, c.xdir));
        EXPECT_TRUE(same(back.radius, c.radius) && same(back.radius2, c.radius2));
        EXPECT_TRUE(same(back.start_angle, c.start_angle) && same(back.end_angle, c.end_angle));
        EXPECT_EQ(back.degree, c.degree);
        EXPECT_EQ(back.poles, c.poles);
        EXPECT_EQ(back.knots, c.knots);
        EXPECT_EQ(back.weights, c.weights);
    }
    // An object with a name and no curve set up has none.
    EXPECT_EQ(s::object(s::add_point({1, 1, 1}, "p"))->curve.form, s::Curve::Form::none);
}

// The quick question of whether an object has a shape answers as its ObjectInfo does, and not
// at all for a tag that names no object.
TEST_F(StandinModel, HasGeometryAnswersAsTheObjectDoes) {
    const s::Tag line = s::add_curve(s::Curve::line({0, 0, 0}, {1, 0, 0}), "line");
    const s::Tag plain = s::add_object(s::type::line, 0, "plain");
    for (const s::Tag t : {line, plain}) {
        // The answer has three states: no value for an unknown tag, false for an object without a
        // shape, and true. The assertion guards the dereference on the next line.
        ASSERT_TRUE(s::has_geometry(t).has_value()) << t;
        EXPECT_EQ(*s::has_geometry(t), s::object(t)->has_geometry) << t;
    }
    // In a build without the geometry kernel even a curve with ends counts as having no geometry,
    // so the expected answer depends on the build.
    EXPECT_EQ(s::has_geometry(line), std::optional<bool>(s::geometry_available()));
    EXPECT_EQ(s::has_geometry(plain), std::optional<bool>(false));
    // The value plain + 1 is the tag just after the last object made, which catches a lookup that
    // reaches one place too far.
    for (const s::Tag t : {s::Tag(0), s::Tag(1), plain + 1, s::Tag(0xDEADBEEF)}) EXPECT_FALSE(s::has_geometry(t).has_value()) << t;
}

TEST_F(StandinModel, OnlyLiveObjectsStayHighlighted) {
    Bracket b;
    s::Tag gone = s::add_point({0, 0, 0}, "gone");
    s::Tag kept = s::add_point({1, 0, 0}, "kept");
    std::int32_t mark = 0, back = 0;
    ASSERT_EQ(UF_UNDO_set_mark(0, "m", &mark), 0);
    double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    tag_t plane = 0;
    ASSERT_EQ(UF_MODL_create_plane(o, n, &plane), 0);
    // All three are lit before anything is deleted, so the two lists below show which highlights
    // the deletion and the undo took away.
    for (tag_t t : {gone, kept, plane}) ASSERT_EQ(UF_DISP_set_highlight(t, 1), 0);
    ASSERT_EQ(UF_OBJ_delete_object(gone), 0);
    EXPECT_EQ(s::highlighted_tags(), (std::vector<s::Tag>{kept, plane}));
    ASSERT_EQ(UF_UNDO_undo_to_last_mark(0, &back), 0);  // the plane goes, "gone" comes back
    EXPECT_TRUE(s::object(gone)->alive);
    EXPECT_FALSE(s::object(plane)->alive);
    EXPECT_EQ(s::highlighted_tags(), std::vector<s::Tag>{kept}) << "undo does not highlight again";
}

// The kind selects the record that goes with the request. The first text is a distance, or a
// height for the draft kinds 5 to 8, which alone use the second text as an angle. The flags say
// which further parts the host must find in the record.
struct RequestCase {
    int kind;
    const char *text1, *text2;
    bool extend, rough, axial;
};
void PrintTo(const RequestCase &c, std::ostream *os) { *os << "kind" << c.kind; }

class StandinOffsetRequest : public HostTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(StandinOffsetRequest, IsRecordedAsDecoded) {
    const RequestCase &c = GetParam();
    Bracket b;
    s::Tag a = s::add_object(s::type::arc, 0, "a");
    s::Tag l = s::add_object(s::type::line, 0, "l");
    s::Tag e = s::add_box({0, 0, 0}, {1, 1, 1}, "box")[0];
    // The null entry in the middle stays part of the string: four entries are recorded, in this
    // order, but only three curves come out, and the later ones are not shifted.
    HostString str({a, 0, l, e});
    double from[3] = {1, 1, 1}, to[3] = {1, 1, 999999};
    tag_t axis = 0;
    ASSERT_EQ(UF_MODL_create_fixed_daxis(from, to, &axis), 0);
    uf_offset_distance_data_t d{c.text1, 1};
    uf_offset_distance_ext_data_t de{c.text1, 2.5, 1};
    uf_offset_draft_data_t f{c.text1, c.text2, 1};
    uf_offset_draft_ext_data_t fe{c.text1, c.text2, 2.5, 1};
    uf_offset_axial_data_t x{c.text1, axis};
    // Indexed by kind, so the order matters. Kinds 1 to 8 share a record in pairs, 9 has one of
    // its own, and slot 0 is null only to keep index and kind equal.
    void *data[] = {nullptr, &d, &d, &de, &de, &f, &f, &fe, &fe, &x};
    uf_offset_request_t req{&str.rec, 0.001, 0.5, c.kind, data[c.kind]};
    int count = 0;
    tag_t *curves = nullptr;
    ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
    auto reqs = s::offset_requests();
    ASSERT_EQ(reqs.size(), 1u);
    const s::OffsetRequest &r = reqs[0];
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.curves, (std::vector<s::Tag>{a, 0, l, e}));
    EXPECT_EQ(r.num_strings, 1);
    EXPECT_EQ(r.seg_counts, std::vector<int>{4});
    EXPECT_DOUBLE_EQ(r.approx_tol, 0.001);
    EXPECT_DOUBLE_EQ(r.second_tol, 0.5);
    // For the draft kinds the first text must be recorded as the height and the distance must stay
    // empty. A decoder that used the wrong record could still find a readable text there.
    if (c.kind >= 5 && c.kind <= 8) {
        EXPECT_EQ(r.height_text, c.text1);
        EXPECT_EQ(r.angle_text, c.text2);
        EXPECT_EQ(r.distance_text, "");
    } else {
        EXPECT_EQ(r.distance_text, c.text1);
    }
    EXPECT_EQ(r.has_extend, c.extend);
    if (c.extend) {
        EXPECT_DOUBLE_EQ(r.extend_factor, 2.5);
    }
    EXPECT_EQ(r.has_rough, c.rough);
    if (c.rough) {
        EXPECT_EQ(r.rough_flag, 1);
    }
    if (c.axial) {
        EXPECT_EQ(r.axis_tag, axis);
        EXPECT_TRUE(r.axis_alive);
        EXPECT_TRUE(vec_near(r.axis_to, {1, 1, 999999}));
    }
    // Without geometry: one curve per input, of the input's type; an edge gives a line.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(r.created, (std::vector<s::Tag>{curves[0], curves[1], curves[2]}));
    EXPECT_EQ(s::object(curves[0])->type, s::type::arc);
    EXPECT_EQ(s::object(curves[1])->type, s::type::line);
    EXPECT_EQ(s::object(curves[2])->type, s::type::line);
    // A created curve carries the index of the request it came from, 0 for the first, so a test
    // can trace it back.
    EXPECT_EQ(s::object(curves[2])->request, 0);
    UF_free(curves);
}

// The texts are compared as strings, so "-2.5000000000000000" has to come back with its sign and
// its zeros. A negative distance, a zero distance and a negative angle are accepted.
INSTANTIATE_TEST_SUITE_P(Kinds, StandinOffsetRequest,
                         ::testing::Values(RequestCase{1, "1.0000000000000000", nullptr, false, true, false},
                                           RequestCase{2, "-2.5000000000000000", nullptr, false, true, false},
                                           RequestCase{3, "3.0000000000000000", nullptr, true, true, false},
                                           RequestCase{4, "0.0000000000000000", nullptr, true, true, false},
                                           RequestCase{5, "5.0000000000000000", "-10.0000000000000000", false, true, false},
                                           RequestCase{6, "5.0", "10.0", false, true, false},
                                           RequestCase{7, "5.0", "10.0", true, true, false},
                                           RequestCase{8, "5.0", "10.0", true, true, false},
                                           RequestCase{9, "7.0000000000000000", nullptr, false, false, true}));

TEST_F(StandinModel, OffsetRequestsTheHostRefuses) {
    Bracket b;
    s::Tag l = s::add_object(s::type::line, 0, "l");
    HostString str({l});
    // Both bad texts get past a careless parser: "1.0abc" starts with a valid number, and "inf" is
    // something the C library reads as a double.
    uf_offset_distance_data_t good{"1.0", 0}, bad{"1.0abc", 0}, inf{"inf", 0};
    using R = s::OffsetRefusal;
    // Kinds 0 and 10 lie just outside the range 1 to 9. The other cases use a valid kind with no
    // record or with an unreadable distance, so the reason recorded must tell these apart.
    struct Case {
        int kind;
        void *data;
        R why;
    } cases[] = {
        {0, &good, R::bad_kind}, {10, &good, R::bad_kind}, {1, nullptr, R::no_kind_data},
        {1, &bad, R::not_a_number}, {1, &inf, R::not_a_number},
    };
    EventLog log;
    for (const Case &c : cases) {
        uf_offset_request_t req{&str.rec, 0.001, 0, c.kind, c.data};
        int count = -1;
        tag_t *curves = nullptr;
        EXPECT_NE(UF_CURVE_create_offset_curve(&req, &count, &curves), 0) << c.kind;
        EXPECT_EQ(curves, nullptr);
        EXPECT_EQ(s::offset_requests().back().refused, c.why) << s::offset_requests().back().refusal;
        // The event tells the same request as it is recorded.
        const s::Event told = log.of(EventKind::offset_request).back();
        // The event's number is the position of the request in the recorded list, so the latest
        // one is the count less one. Refused requests are counted too.
        EXPECT_EQ(told.request, static_cast<int>(s::offset_request_count()) - 1);
        EXPECT_EQ(told.refused, c.why);
        EXPECT_EQ(told.status, s::offset_requests().back().status);
    }
    EXPECT_TRUE(log.of(EventKind::created).empty()) << "a refused offset creates nothing";
    // The journal keeps what was asked next to why it was refused.
    const std::string args = calls_of(standin::HostOp::UF_CURVE_create_offset_curve).at(3).args;
    EXPECT_NE(args.find("kind=1 strings=1 [#" + std::to_string(l) + "] distance=\"1.0abc\""), std::string::npos) << args;
    EXPECT_NE(args.find("refused: the distance text \"1.0abc\" is not a finite number"), std::string::npos) << args;
    uf_offset_request_t no_curves{nullptr, 0.001, 0, 1, &good};
    int count = 0;
    tag_t *curves = nullptr;
    EXPECT_NE(UF_CURVE_create_offset_curve(&no_curves, &count, &curves), 0);
    // The scripted status goes to the next request that is made, which is why it is queued only
    // after the one with the null string. The request itself is a good one, so the refusal comes
    // from the script alone.
    s::queue_offset_result(12345);
    uf_offset_request_t req{&str.rec, 0.001, 0, 1, &good};
    EXPECT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 12345);
    EXPECT_EQ(s::live_objects(s::type::line).size(), 1u) << "a refused offset creates nothing";
    EXPECT_EQ(s::offset_requests().back().status, 12345);
    EXPECT_EQ(s::offset_requests().back().refused, R::scripted);
    // A dead axis refuses the axial offset.
    double from[3] = {0, 0, 0}, to[3] = {0, 0, 1};
    tag_t axis = 0;
    UF_MODL_create_fixed_daxis(from, to, &axis);
    // The tag still names the axis after this, but a dead one, and the offset must check that and
    // not just whether the tag is known.
    UF_OBJ_delete_object(axis);
    uf_offset_axial_data_t x{"1.0", axis};
    uf_offset_request_t axial{&str.rec, 0.001, 0, 9, &x};
    EXPECT_NE(UF_CURVE_create_offset_curve(&axial, &count, &curves), 0);
    EXPECT_FALSE(s::offset_requests().back().axis_alive);
    EXPECT_EQ(s::offset_requests().back().refused, R::dead_axis);
    // So does an axis set up without its ends: it has no direction.
    uf_offset_axial_data_t bare{"1.0", s::add_object(s::type::datum_axis, 0)};
    uf_offset_request_t along_bare{&str.rec, 0.001, 0, 9, &bare};
    EXPECT_NE(UF_CURVE_create_offset_curve(&along_bare, &count, &curves), 0);
    EXPECT_EQ(s::offset_requests().back().refused, R::dead_axis);
    // None of the refusals above left the caller an array to free.
    EXPECT_EQ(s::held_arrays(), 0u);
}

// A plane or datum axis can only be placed by finite points and directions: any infinite or
// NaN component is refused as the caller's fault, naming the argument, and nothing is made.
TEST_F(StandinModel, PlanesAndAxesNeedFiniteVectors) {
    // HUGE_VAL is infinity with IEEE doubles.
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        const char *name;
        bool plane;  // else a datum axis
        int place;   // the argument at fault
        double bad;
    } cases[] = {
        {"plane origin infinite", true, 1, inf},  {"plane origin not a number", true, 1, nan},
        {"plane normal infinite", true, 2, -inf}, {"plane normal not a number", true, 2, nan},
        {"axis start infinite", false, 1, -inf},  {"axis end not a number", false, 2, nan},
        {"axis end infinite", false, 2, inf},
    };
    accept_violations();
    Bracket b;
    EventLog log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both vectors start out valid and the line below spoils a single component of one of
        // them, so the refusal can only come from that argument.
        double first[3] = {1, 2, 3}, second[3] = {0, 0, 1};
        (c.place == 1 ? first : second)[2] = c.bad;
        // Violations pile up over the cases, so each turn expects one more than it found and looks
        // at the last.
        const std::size_t before = s::violations().size();
        tag_t made = 0;
        const int status = c.plane ? UF_MODL_create_plane(first, second, &made)
                                   : UF_MODL_create_fixed_daxis(first, second, &made);
        EXPECT_EQ(status, 910003);
        EXPECT_EQ(made, 0u);
        const auto v = s::violations();
        ASSERT_EQ(v.size(), before + 1);
        EXPECT_EQ(v.back().kind, VK::not_finite);
        // The value is the number of the argument at fault, 1 for the first vector and 2 for the
        // second.
        EXPECT_EQ(v.back().value, c.place);
        EXPECT_EQ(v.back().op, c.plane ? s::HostOp::UF_MODL_create_plane : s::HostOp::UF_MODL_create_fixed_daxis);
    }
    EXPECT_TRUE(log.of(EventKind::created).empty());
    EXPECT_TRUE(s::edits().empty());
    // The largest finite values are no fault.
    double big[3] = {1e308, -1e308, 1e308}, up[3] = {0, 0, 1};
    tag_t plane = 0;
    // Squaring 1e308 overflows to infinity. A check made on the length of the vector would refuse
    // this plane, so the components have to be looked at one by one.
    EXPECT_EQ(UF_MODL_create_plane(big, up, &plane), 0);
    EXPECT_NE(plane, 0u);
}

// The request's doubles: an infinite tolerance, or an infinite factor for the trim that
// extends, is refused as not finite, and the reason says so (it is neither below zero nor
// above any limit). A factor the trim does not use is not looked at.
TEST_F(StandinModel, OffsetRequestRefusesAnInfiniteToleranceOrExtension) {
    const double inf = HUGE_VAL;
    // With the kernel the two lines need real ends that meet at (10, 0, 0), or the offset would
    // fail for another reason. Without it, bare objects are enough.
    const bool geometry = s::geometry_available();
    struct Case {
        const char *name;
        int kind;
        double tolerance, extend;
        const char *refusal;  // null: made
    } cases[] = {
        {"tolerance", 1, inf, 1.0, "the approximation tolerance must be finite, not inf"},
        {"tolerance not a number", 4, std::nan(""), 1.0, "the approximation tolerance must be finite, not nan"},
        {"extending trim", 4, 0.001, inf, "the extension factor must be finite, not inf"},
        {"extending draft", 8, 0.001, inf, "the extension factor must be finite, not inf"},
        {"round trim keeps its unused factor", 3, 0.001, inf, nullptr},
    };
    Bracket b;
    s::Tag a = geometry ? s::add_curve(s::Curve::line({0, 0, 0}, {10, 0, 0}), "a") : s::add_object(s::type::line, 0, "a");
    s::Tag c = geometry ? s::add_curve(s::Curve::line({10, 0, 0}, {10, 10, 0}), "c") : s::add_object(s::type::line, 0, "c");
    HostString str({a, c});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        uf_offset_distance_ext_data_t d{"1.0", k.extend, 0};
        uf_offset_draft_ext_data_t f{"1.0", "10.0", k.extend, 0};
        // Kind 8 reads the draft record. The cast gives both arms of the choice a common type, as
        // the two records have different ones.
        uf_offset_request_t req{&str.rec, k.tolerance, 0, k.kind, k.kind == 8 ? static_cast<void *>(&f) : &d};
        int count = 0;
        tag_t *curves = nullptr;
        const int status = UF_CURVE_create_offset_curve(&req, &count, &curves);
        const s::OffsetRequest r = s::offset_requests().back();
        // The round trim of kind 3 ignores the infinite factor and the offset is made, so its
        // array has to be freed before the next case.
        if (!k.refusal) {
            EXPECT_EQ(status, 0) << r.refusal;
            UF_free(curves);
            continue;
        }
        EXPECT_EQ(status, 910017);
        EXPECT_EQ(curves, nullptr);
        EXPECT_EQ(r.refused, s::OffsetRefusal::not_finite);
        EXPECT_EQ(r.refusal, k.refusal);
    }
}

// Each request keeps the curves of its own string, when a series asks for many offsets of one
// string and when the string changes between them, the tool's entries as it set them.
TEST_F(StandinModel, OffsetRequestsKeepTheirStrings) {
    Bracket b;
    const s::Tag l = s::add_object(s::type::line, 0, "l");
    const s::Tag a = s::add_object(s::type::arc, 0, "a");
    uf_offset_distance_data_t d{"1.0", 0};
    // The series repeats a string, lengthens it, swaps its order and shortens it again. Going from
    // {l, a} to {a, l} changes neither the length nor the members, so a host that compared only
    // those would record the old order.
    const std::vector<std::vector<s::Tag>> strings = {{l}, {l}, {l, a}, {l, a}, {a, l}, {l}};
    // The record is made and freed in every turn, so what is checked after the loop must be the
    // host's own copy of the tags.
    for (const auto &tags : strings) {
        HostString str(tags);
        uf_offset_request_t req{&str.rec, 0.001, 0, 1, &d};
        int count = 0;
        tag_t *curves = nullptr;
        ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
        UF_free(curves);
    }
    s::queue_offset_result(910012);  // a refused request keeps its string too
    {
        HostString str({a});
        uf_offset_request_t req{&str.rec, 0.001, 0, 1, &d};
        int count = 0;
        tag_t *curves = nullptr;
        EXPECT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 910012);
    }
    const auto requests = s::offset_requests();
    ASSERT_EQ(requests.size(), strings.size() + 1);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].curves, strings[i]);
        // The objects have no geometry, so each input gives one curve and the sizes match.
        EXPECT_EQ(requests[i].created.size(), strings[i].size());
        EXPECT_EQ(s::offset_request(i)->curves, strings[i]);
    }
    EXPECT_EQ(requests.back().curves, std::vector<s::Tag>{a});
    EXPECT_TRUE(requests.back().created.empty());
}

// Each offset is made of the curves of its own string, when the same string comes again and
// when another one of the same size takes its place.
TEST_F(StandinModel, OffsetsFollowTheirString) {
    if (!s::geometry_available()) GTEST_SKIP() << "built without the geometry kernel";
    Bracket b;
    const s::Tag low = s::add_curve(s::Curve::line({0, 0, 0}, {10, 0, 0}), "low");
    const s::Tag high = s::add_curve(s::Curve::line({0, 10, 0}, {10, 10, 0}), "high");
    uf_offset_distance_data_t d{"1.0", 0};
    // The order covers a repeat, a change to another string of the same size, a repeat of that one
    // and a return to the first.
    for (const s::Tag t : {low, low, high, high, low}) {
        SCOPED_TRACE(s::object(t)->name);
        HostString str({t});
        uf_offset_request_t req{&str.rec, 0.001, 0, 1, &d};
        int count = 0;
        tag_t *curves = nullptr;
        ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
        ASSERT_EQ(count, 1);
        const s::Curve c = s::object(curves[0])->curve;
        UF_free(curves);
        ASSERT_EQ(c.form, s::Curve::Form::line);
        const double y = t == low ? 0 : 10;
        // The side is left open: an offset of the low line may lie at 1 or -1, one of the high
        // line at 9 or 11. If the host answered for the high line with the low one's offset at 1,
        // the difference would be 9 and the check would fail.
        EXPECT_NEAR(std::fabs(c.p0[1] - y), 1, 1e-9);
        EXPECT_NEAR(c.p0[1], c.p1[1], 1e-9);
    }
}

// A part far larger than a test's usual one keeps every object where it is, with what it
// carries and its highlight.
TEST_F(StandinModel, LargePartKeepsEveryObject) {
    Bracket b;
    std::vector<s::Tag> points;
    for (int i = 0; i < 10000; ++i) points.push_back(s::add_point({static_cast<double>(i), 0, 0}, "p" + std::to_string(i)));
    std::vector<s::Tag> lit;
    // Lights the points 0, 1999, 3998, 5997, 7996 and 9995. Point 1999 is then turned off again,
    // which is entry 1 of the list.
    for (int i = 0; i < 10000; i += 1999) {
        ASSERT_EQ(UF_DISP_set_highlight(points[i], 1), 0);
        lit.push_back(points[i]);
    }
    ASSERT_EQ(UF_DISP_set_highlight(points[1999], 0), 0);
    lit.erase(lit.begin() + 1);
    EXPECT_EQ(s::highlighted_tags(), lit);
    EXPECT_EQ(s::object_count(), points.size() + 2) << "and the WCS with its matrix";
    // Takes both ends and the run across 4096. Of these points only 0 is still lit, so the
    // highlight is checked in both senses.
    for (int i : {0, 4093, 4094, 4095, 4096, 8190, 9999}) {
        SCOPED_TRACE(i);
        const auto o = s::object(points[i]);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->name, "p" + std::to_string(i));
        EXPECT_TRUE(vec_near(o->origin, {static_cast<double>(i), 0, 0}));
        EXPECT_EQ(s::find("p" + std::to_string(i)), points[i]);
        EXPECT_EQ(s::highlighted(points[i]), std::find(lit.begin(), lit.end(), points[i]) != lit.end());
    }
    // The tag after the last point names no object, however many objects there are.
    EXPECT_FALSE(s::object(points.back() + 1));
    EXPECT_EQ(s::live_objects(s::type::point), points);
}

TEST_F(StandinModel, GeometryAnswersTheCurveOperations) {
    if (!s::geometry_available()) GTEST_SKIP() << "built without the geometry kernel";
    Bracket b;
    s::Tag a = s::add_curve(s::Curve::line({0, 0, 0}, {10, 0, 0}), "a");
    s::Tag c = s::add_curve(s::Curve::line({10, 0, 0}, {10, 10, 0}), "b");
    ASSERT_TRUE(s::object(a)->has_geometry);
    HostString str({a, c});
    double dir[3], draft[3], point[3];
    ASSERT_EQ(UF_CURVE_ask_offset_direction(&str.rec, dir, draft, point), 0);
    // The sign is left open, since either normal of the plane is a right answer.
    EXPECT_NEAR(std::fabs(draft[2]), 1.0, 1e-9) << "the chain lies in the XY plane";
    uf_offset_distance_ext_data_t d{"1.0000000000000000", 1.0, 0};
    uf_offset_request_t req{&str.rec, 0.001, 0, 4, &d};
    int count = 0;
    tag_t *curves = nullptr;
    ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0) << s::offset_requests().back().refusal;
    // The number of curves is not fixed, because a trimmed corner may add pieces of its own.
    ASSERT_GE(count, 1);
    for (int i = 0; i < count; ++i) {
        auto o = s::object(curves[i]);
        ASSERT_TRUE(o.has_value());
        EXPECT_TRUE(o->has_geometry);
        EXPECT_FALSE(s::polyline(curves[i]).empty());
    }
    UF_free(curves);
    HostString far({a, s::add_curve(s::Curve::line({20, 0, 0}, {30, 0, 0}), "far")});
    // The second line starts ten units beyond the end of the first, so the two form no chain.
    // Nothing was queued: the kernel itself leads to this status, the one the earlier test
    // scripts.
    EXPECT_EQ(UF_CURVE_ask_offset_direction(&far.rec, dir, draft, point), 1395037);
}

}  // namespace
