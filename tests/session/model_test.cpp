// The runner's model of the part is kept from the stand-in's events alone; after every example
// it must agree with what the stand-in itself holds. A change the stream does not tell, or
// tells wrongly, shows here as a difference.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "examples.h"
#include "items.h"
#include "player.h"
#include "session.h"

namespace fs = std::filesystem;

namespace {

// Plays each example through the tool, then compares the model in the returned Played with what
// the standin functions still report. That host state is shared by the whole process, so the
// comparison has to follow play directly, and the CurveOf test resets it before and after. Sizes
// are asserted ahead of each indexed loop, while differences inside the loops are only expected,
// so one run can show several. CurveOf builds its own objects to check curve_of, which the example
// comparison also calls.
std::vector<std::string> examples() { return example_names(); }

class ModelOfExample : public testing::TestWithParam<std::string> {};

TEST_P(ModelOfExample, AgreesWithTheHost) {
    const auto s = session::load(std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json");
    if (s.needs_geometry && !standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    const session::Model &m = played.model;

    ASSERT_EQ(m.size(), standin::object_count());
    for (std::size_t i = 0; i < m.size(); ++i) {
        const standin::Tag t = static_cast<standin::Tag>(i + 2);
        const auto host = standin::object(t);
        const session::Model::Object &o = *m.find(t);
        SCOPED_TRACE("object #" + std::to_string(t) + " " + host->name);
        EXPECT_EQ(o.kind, host->kind);
        EXPECT_EQ(o.type, host->type);
        EXPECT_EQ(o.subtype, host->subtype);
        EXPECT_EQ(m.name(t), host->name);
        EXPECT_EQ(o.alive, host->alive);
        EXPECT_EQ(o.blanked, host->blanked);
        EXPECT_EQ(m.color(o), host->color);
        EXPECT_EQ(m.request_of(t), host->request);
        // The picture's description of a result is the host's own.
        if (host->request >= 0) {
            const standin::Curve c = standin::curve_of(t);
            EXPECT_EQ(c.form, host->curve.form);
            EXPECT_EQ(c.p0, host->curve.p0);
            EXPECT_EQ(c.p1, host->curve.p1);
            EXPECT_EQ(c.center, host->curve.center);
            EXPECT_EQ(c.normal, host->curve.normal);
            EXPECT_EQ(c.radius, host->curve.radius);
            EXPECT_EQ(c.start_angle, host->curve.start_angle);
            EXPECT_EQ(c.end_angle, host->curve.end_angle);
        }
        if (const session::Model::Extra *x = m.extra(o)) {
            if (host->type == standin::type::group) {
                EXPECT_EQ(x->members, host->members);
            }
            if (host->type == standin::type::plane) {
                EXPECT_EQ(x->point, host->origin);
            }
            if (host->type == standin::type::datum_axis) {
                EXPECT_EQ(x->vec, host->to);
            }
        }
    }
    const auto edits = standin::edits();
    std::vector<session::Model::Edit> mine;
    m.for_each_edit(0, [&](const session::Model::Edit &e) { mine.push_back(e); });
    ASSERT_EQ(m.edit_count(), edits.size());
    ASSERT_EQ(mine.size(), edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(mine[i].what, edits[i].what) << i;
        EXPECT_EQ(mine[i].tag, edits[i].tag) << i;
        EXPECT_EQ(mine[i].undone, edits[i].undone) << i;
    }
    const auto marks = standin::marks();
    ASSERT_EQ(m.marks().size(), marks.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(m.marks()[i].id, marks[i].id);
        EXPECT_EQ(m.marks()[i].name, marks[i].name);
        EXPECT_EQ(m.marks()[i].deleted, marks[i].deleted);
    }
    const auto requests = standin::offset_requests();
    ASSERT_EQ(m.requests().size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(m.requests()[i].status, requests[i].status) << i;
        const session::Model::Tags made = m.made(i);
        EXPECT_EQ(std::vector<standin::Tag>(made.begin(), made.end()), requests[i].created) << i;
        EXPECT_EQ(m.requests()[i].distance_text, requests[i].distance_text) << i;
        EXPECT_EQ(played.copies.at(i).request, static_cast<int>(i));
    }
    const auto lit = standin::highlighted_tags();
    EXPECT_EQ(std::vector<standin::Tag>(m.highlighted().begin(), m.highlighted().end()), lit);
    EXPECT_EQ(m.status_line(), standin::status_line());
    std::vector<std::string> boxes;
    for (const auto &b : standin::message_boxes()) boxes.push_back(b.text);
    EXPECT_EQ(m.messages(), boxes);
    EXPECT_EQ(m.syslog(), standin::syslog_text());
    EXPECT_EQ(m.listing(), standin::listing_text());
    EXPECT_EQ(m.dialog_responses(), standin::dialog_responses());
    // The cone heads on the screen are those drawn since the last refresh; the others are erased.
    const auto on_screen = standin::coneheads();
    ASSERT_EQ(played.shown().size(), on_screen.size());
    std::size_t not_erased = 0;
    for (const auto &marker : played.markers) not_erased += !marker.erased;
    EXPECT_EQ(not_erased, on_screen.size());
    for (std::size_t i = 0; i < on_screen.size(); ++i) {
        EXPECT_EQ(played.shown()[i].cone.origin, on_screen[i].origin) << i;
        EXPECT_EQ(played.shown()[i].cone.vec, on_screen[i].vec) << i;
    }
    if (const auto plane = played.live_plane()) {
        EXPECT_TRUE(standin::object(*plane)->alive);
    }
    const auto cone = standin::last_conehead();
    ASSERT_EQ(m.last_conehead().has_value(), cone.has_value());
    if (cone) {
        EXPECT_EQ(m.last_conehead()->origin, cone->origin);
        EXPECT_EQ(m.last_conehead()->vec, cone->vec);
    }
}

// The file stem becomes the test name's suffix, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, ModelOfExample, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

// A copy series makes more curves than one of the model's blocks holds: each object is found by
// its tag across the blocks, an offset curve's colour by the object itself, and a copy of the
// model holds the same.
TEST(ModelObjects, AreFoundAcrossTheirBlocks) {
    session::Model m;
    auto made = [&](standin::Tag t, int request, int index) {
        standin::Event e;
        e.kind = standin::EventKind::created;
        e.tag = t;
        e.object = request < 0 ? standin::ObjectKind::arc : standin::ObjectKind::line;
        e.type = request < 0 ? standin::type::arc : standin::type::line;
        e.request = request;
        e.index = index;
        m.apply(e);
    };
    made(2, -1, 0);
    const standin::Tag first = 3, count = 10000;
    for (standin::Tag t = first; t < first + count; ++t) made(t, 0, static_cast<int>(t - first) + 1);
    // A tag given beyond the end leaves the objects between as no one made them.
    const standin::Tag far = first + count + 5000;
    made(far, 1, 1);
    const std::map<standin::Tag, int> colored = {{first, 4}, {first + 4093, 5}, {first + 4094, 6}, {first + 9000, 7}, {far, 8}};
    for (const auto &[t, c] : colored) {
        standin::Event e;
        e.kind = standin::EventKind::colored;
        e.tag = t;
        e.value = c;
        m.apply(e);
    }
    const session::Model copy = m;
    for (const session::Model *model : {static_cast<const session::Model *>(&m), &copy}) {
        ASSERT_EQ(model->size(), far - 1);
        for (standin::Tag t : {standin::Tag(2), first, first + 4093, first + 4094, first + 8190, first + count - 1, first + count, far}) {
            SCOPED_TRACE("object #" + std::to_string(t));
            const session::Model::Object *o = model->find(t);
            ASSERT_NE(o, nullptr);
            const bool ours = t < first + count || t == far;
            EXPECT_EQ(model->request_of(t), t == 2 ? -1 : t == far ? 1 : ours ? 0 : -1);
            EXPECT_EQ(o->kind, t == 2 ? standin::ObjectKind::arc : ours ? standin::ObjectKind::line : standin::ObjectKind::object);
            const auto c = colored.find(t);
            EXPECT_EQ(model->color(*o), c == colored.end() ? 0 : c->second);
        }
        EXPECT_EQ(model->find(far + 1), nullptr);
    }
}

// What is lit is the display's, not the object's: a tag may be lit before the model holds its
// object, lit again, put out, or made anew, and each sequence leaves the tags the host would
// show lit, in tag order, also in a copy of the model.
TEST(ModelHighlights, FollowEverySequenceOfLightsAndCreations) {
    struct Case {
        const char *what;
        std::vector<std::pair<char, standin::Tag>> steps;  // c: created, +: lit, -: put out
        std::vector<standin::Tag> lit;
    };
    const Case cases[] = {
        {"lit and put out", {{'c', 2}, {'c', 3}, {'c', 4}, {'+', 4}, {'+', 2}, {'+', 3}, {'-', 3}}, {2, 4}},
        {"lit twice, put out once", {{'c', 2}, {'+', 2}, {'+', 2}, {'-', 2}}, {}},
        {"a tag the model does not hold", {{'c', 2}, {'+', 9}, {'+', 1}, {'+', 2}}, {1, 2, 9}},
        {"lit before its object is made", {{'+', 3}, {'c', 2}, {'c', 3}}, {3}},
        {"put out after its object is made", {{'+', 3}, {'c', 2}, {'c', 3}, {'-', 3}}, {}},
        {"made anew while lit", {{'c', 2}, {'c', 3}, {'+', 3}, {'c', 3}}, {3}},
    };
    for (const Case &c : cases)
        for (const bool ask_between : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ask_between ? ", asked between the events" : ""));
            session::Model m;
            for (const auto &[op, t] : c.steps) {
                standin::Event e;
                e.kind = op == 'c' ? standin::EventKind::created : standin::EventKind::highlighted;
                e.tag = t;
                e.object = standin::ObjectKind::line;
                e.type = standin::type::line;
                e.on = op == '+';
                m.apply(e);
                // Asked for between the events too, so that a stale answer shows.
                if (ask_between) (void)m.highlighted();
            }
            const session::Model copy = m;
            EXPECT_EQ(std::vector<standin::Tag>(m.highlighted().begin(), m.highlighted().end()), c.lit);
            EXPECT_EQ(std::vector<standin::Tag>(copy.highlighted().begin(), copy.highlighted().end()), c.lit);
        }
}

// The runner's own table of dialog items is the dialog the tool shows, as the host reads it
// from quenlar.dlg: the same items in the same order, of the same kinds, with as many options,
// and the options a session may never choose are those the dialog never offers.
TEST(DialogItems, AreThoseOfTheDialogFile) {
    const auto s = session::parse(R"({"part": {"objects": [{"name": "L", "line": {"from": [0, 0, 0], "to": [10, 0, 0]}}]},
        "runs": [{"passes": [{"pick": ["L"], "dialog": ["Cancel"]}]}]})", "items");
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    const auto &shown = played.items;
    const auto &table = session::dialog_items();
    ASSERT_EQ(shown.size(), table.size()) << transcript.str();
    static const std::map<session::DialogItem::Kind, standin::ItemKind> kinds = {
        {session::DialogItem::Kind::choice, standin::ItemKind::choice},
        {session::DialogItem::Kind::toggle, standin::ItemKind::toggle},
        {session::DialogItem::Kind::integer, standin::ItemKind::integer},
        {session::DialogItem::Kind::real, standin::ItemKind::real},
        {session::DialogItem::Kind::button, standin::ItemKind::button}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(shown[i].id, table[i].id);
        EXPECT_EQ(shown[i].kind, kinds.at(table[i].kind));
        EXPECT_EQ(shown[i].options.size(), table[i].options.size());
        for (std::size_t k = 0; k < shown[i].option_sensitive.size(); ++k) {
            const bool never = std::count(table[i].never_offered.begin(), table[i].never_offered.end(), static_cast<int>(k)) > 0;
            if (never) {
                EXPECT_FALSE(shown[i].option_sensitive[k]) << "option " << k;
            }
        }
    }
}

// A copy made from a copy knows the one it was made from and its distance from the curves the
// person started with, as the host's geometry has it: each Apply makes its result the next
// input, so -2, -4, -6 and then 1 leave lines 2, 6, 12 and 11 away from L1.
TEST(Copies, KnowTheirDistanceFromTheOriginal) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const auto s = session::parse(R"({"part": {"objects": [
        {"name": "L1", "line": {"from": [0, 0, 0], "to": [20, 0, 0]}},
        {"name": "A1", "arc": {"center": [20, 10, 0], "radius": 10, "start": -90, "end": 0}},
        {"name": "L2", "line": {"from": [30, 10, 0], "to": [30, 30, 0]}}]},
      "runs": [{"passes": [{"pick": ["L1", "A1", "L2"], "dialog": [{"DISTANCE": -2}, "Apply", {"DISTANCE": -4}, "Apply",
                            {"DISTANCE": -6}, "Apply", {"DISTANCE": 1}, "OK"]}]}]})", "chain");
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    ASSERT_EQ(played.copies.size(), 4u) << transcript.str();
    for (std::size_t i = 0; i < 4; ++i) {
        const session::Copy &c = played.copies[i];
        EXPECT_EQ(c.from, static_cast<int>(i) - 1) << i;
        const standin::Curve first = standin::curve_of(played.model.first_of(c.request));
        ASSERT_EQ(first.form, standin::Curve::Form::line) << i;
        EXPECT_NEAR(std::fabs(c.from_original), first.p0[1], 1e-9) << i;
        EXPECT_EQ(c.run, 1);
        EXPECT_EQ(c.pass, 1);
    }
}

// What the picture draws from: the host's description of each curve, and none for what has no
// geometry or is no object.
TEST(CurveOf, DescribesWhatTheHostHolds) {
    standin::reset();
    const standin::Curve line = standin::Curve::line({1, 2, 0}, {11, 2, 0});
    const standin::Curve arc = standin::Curve::arc({5, 5, 0}, 3, 30, 200, {0, 0, -1});
    const standin::Tag l = standin::add_curve(line, "L"), a = standin::add_curve(arc, "A");
    const standin::Tag p = standin::add_point({1, 1, 1}, "P"), n = standin::add_object(standin::type::line, 0, "N");
    using F = standin::Curve::Form;
    EXPECT_EQ(standin::curve_of(p).form, F::none);
    EXPECT_EQ(standin::curve_of(n).form, F::none);
    EXPECT_EQ(standin::curve_of(n + 100).form, F::none);
    EXPECT_EQ(standin::curve_of(0).form, F::none);
    if (!standin::geometry_available()) {
        EXPECT_EQ(standin::curve_of(l).form, F::none);
        return;
    }
    const standin::Curve cl = standin::curve_of(l), ca = standin::curve_of(a);
    ASSERT_EQ(cl.form, F::line);
    EXPECT_EQ(cl.p0, line.p0);
    EXPECT_EQ(cl.p1, line.p1);
    ASSERT_EQ(ca.form, F::arc);
    EXPECT_NEAR(ca.radius, 3, 1e-12);
    EXPECT_NEAR(ca.end_angle - ca.start_angle, 170, 1e-9);
    EXPECT_NEAR(ca.normal[2], -1, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ca.center[i], arc.center[i], 1e-12);
    standin::reset();
}

}  // namespace
