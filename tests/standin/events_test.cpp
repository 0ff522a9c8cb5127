// The event stream: every host-visible change is one typed event, in the order it happened,
// attributed to the call it happened in, and complete enough to keep state from.
#include <map>

#include "abi.h"
#include "host_string.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::EventKind;
using s::HostOp;

namespace {

using StandinEvents = HostTest;

std::vector<EventKind> kinds(const std::vector<s::Event> &events, bool with_calls = false) {
    std::vector<EventKind> r;
    for (const s::Event &e : events)
        if (with_calls || e.kind != EventKind::call) r.push_back(e.kind);
    return r;
}

// A new session is told as such, with the objects it starts with; the part set up afterwards
// is told too, as no edit and in no call.
TEST_F(StandinEvents, ResetAndThePartSetUp) {
    EventLog log;
    s::reset();
    const s::Tag a = s::add_point({1, 2, 3}, "a");
    const auto events = log.events();
    ASSERT_EQ(kinds(events), (std::vector<EventKind>{EventKind::reset, EventKind::created, EventKind::created,
                                                     EventKind::created}));
    EXPECT_EQ(events[1].object, s::ObjectKind::matrix);
    EXPECT_EQ(events[2].tag, s::wcs_tag());
    EXPECT_EQ(events[3].tag, a);
    EXPECT_EQ(events[3].name, "a");
    EXPECT_TRUE(vec_near(events[3].point, {1, 2, 3}));
    for (const s::Event &e : events) {
        EXPECT_EQ(e.call, 0u);
        EXPECT_EQ(e.edit, -1);
    }
}

// Each operation's changes come before the operation's own call event, which closes them, and
// all carry that call's number.
TEST_F(StandinEvents, ChangesBelongToTheirCall) {
    const s::Tag p = s::add_point({0, 0, 0}, "p");
    s::inject_fault(HostOp::UF_OBJ_set_color, 1, 4711);
    EventLog log;
    {
        Bracket b;
        EXPECT_EQ(UF_DISP_set_highlight(p, 1), 0);
        EXPECT_EQ(UF_OBJ_set_color(p, 5), 4711);  // fails: nothing changes
        EXPECT_EQ(UF_OBJ_set_color(p, 6), 0);
        EXPECT_EQ(UF_OBJ_set_blank_status(p, 1), 0);
        EXPECT_EQ(UF_OBJ_set_blank_status(p, 0), 0);
        EXPECT_EQ(UF_OBJ_delete_object(p), 0);  // and its highlight goes with it
    }
    const auto events = log.events();
    using K = EventKind;
    ASSERT_EQ(kinds(events, true), (std::vector<K>{K::call, K::highlighted, K::call, K::call, K::colored, K::call,
                                                   K::blanked, K::call, K::blanked, K::call, K::deleted, K::highlighted,
                                                   K::call, K::call}));
    const auto journal = s::journal();
    std::size_t call = 0;
    for (const s::Event &e : events) {
        ASSERT_LT(call, journal.size());
        EXPECT_EQ(e.call, journal[call].seq) << s::event_name(e.kind);
        EXPECT_EQ(e.op, journal[call].op) << s::event_name(e.kind);
        if (e.kind == K::call) {
            EXPECT_EQ(e.status, journal[call].status);
            EXPECT_EQ(e.injected, journal[call].injected);
            ++call;
        }
    }
    EXPECT_EQ(call, journal.size()) << "one call event per call";
    EXPECT_TRUE(events[3].injected) << "the failed colouring";
    EXPECT_EQ(events[4].value, 6);
    EXPECT_TRUE(events[6].on) << "blanked";
    EXPECT_FALSE(events[8].on) << "shown again";
    EXPECT_FALSE(events[11].on) << "the highlight went with the deleted object";
    // Each edit names its place among the edits.
    const auto edits = s::edits();
    ASSERT_EQ(edits.size(), 4u);
    EXPECT_EQ(events[4].edit, 0);
    EXPECT_EQ(events[6].edit, 1);
    EXPECT_EQ(events[8].edit, 2);
    EXPECT_EQ(events[10].edit, 3);
    EXPECT_EQ(edits[3].what, s::EditKind::remove);
}

// The undo tells every edit it takes back, newest first, with what the object is afterwards,
// then how far it went.
TEST_F(StandinEvents, UndoTellsEachEditItTakesBack) {
    const s::Tag p = s::add_point({0, 0, 0}, "p");
    Bracket b;
    std::int32_t mark = 0, back = 0;
    ASSERT_EQ(UF_UNDO_set_mark(0, "m", &mark), 0);
    ASSERT_EQ(UF_OBJ_set_color(p, 3), 0);
    ASSERT_EQ(UF_OBJ_set_blank_status(p, 1), 0);
    double o[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    tag_t plane = 0;
    ASSERT_EQ(UF_MODL_create_plane(o, n, &plane), 0);
    ASSERT_EQ(UF_DISP_set_highlight(plane, 1), 0);
    EventLog log;
    ASSERT_EQ(UF_UNDO_undo_to_last_mark(0, &back), 0);
    const auto events = log.events();
    using K = EventKind;
    ASSERT_EQ(kinds(events), (std::vector<K>{K::undone, K::highlighted, K::undone, K::undone, K::undo}));
    EXPECT_EQ(events[0].tag, plane);
    EXPECT_EQ(events[0].edit_kind, s::EditKind::create);
    EXPECT_FALSE(events[0].on) << "the plane is gone";
    EXPECT_EQ(events[1].tag, plane);
    EXPECT_FALSE(events[1].on);
    EXPECT_EQ(events[2].edit_kind, s::EditKind::blank);
    EXPECT_FALSE(events[2].blanked);
    EXPECT_EQ(events[3].edit_kind, s::EditKind::color);
    EXPECT_EQ(events[3].value, 0) << "the colour before";
    EXPECT_TRUE(events[3].on);
    EXPECT_EQ(events[0].edit, 2);
    EXPECT_EQ(events[3].edit, 0);
    EXPECT_EQ(events[4].value, mark);
    EXPECT_EQ(events[4].count, 3);
}

// An offset tells each curve it made, with its request and place, then the request itself;
// the curves' names are found again though they are not stored.
TEST_F(StandinEvents, OffsetCurvesAndTheirRequest) {
    const s::Tag a = s::add_object(s::type::line, 0, "a");
    const s::Tag e = s::add_box({0, 0, 0}, {1, 1, 1}, "box")[0];
    Bracket b;
    uf_string_t str{};
    ASSERT_EQ(make_string(&str, {a, e}), 0);
    uf_offset_distance_data_t d{"1.0", 0};
    uf_offset_request_t req{&str, 0.001, 0, 1, &d};
    EventLog log;
    for (int r = 0; r < 2; ++r) {
        int count = 0;
        tag_t *curves = nullptr;
        ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
        UF_free(curves);
    }
    s::queue_offset_result(910012);
    int count = 0;
    tag_t *curves = nullptr;
    EXPECT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 910012);
    UF_MODL_free_string_list(&str);

    using K = EventKind;
    ASSERT_EQ(kinds(log.events()), (std::vector<K>{K::created, K::created, K::offset_request, K::created, K::created,
                                                   K::offset_request, K::offset_request}));
    const auto made = log.of(K::created);
    const std::vector<std::string> names = {"offset1.1", "offset1.2", "offset2.1", "offset2.2"};
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].name, names[i]);
        EXPECT_EQ(made[i].request, static_cast<int>(i / 2));
        EXPECT_EQ(made[i].index, static_cast<int>(i % 2) + 1);
        EXPECT_EQ(made[i].object, s::ObjectKind::line) << "a line, and a line for the edge";
        EXPECT_EQ(s::find(names[i]), made[i].tag);
        EXPECT_EQ(s::object(made[i].tag)->name, names[i]);
        EXPECT_EQ(s::edits().at(made[i].edit).tag, made[i].tag);
    }
    const auto requests = log.of(K::offset_request);
    EXPECT_EQ(requests[1].request, 1);
    EXPECT_EQ(requests[1].count, 2);
    EXPECT_EQ(requests[2].status, 910012);
    EXPECT_EQ(requests[2].refused, s::OffsetRefusal::scripted);
    EXPECT_EQ(requests[2].count, 0);
    EXPECT_EQ(s::find("offset3.1"), 0u) << "the refused request made nothing";
    EXPECT_EQ(s::find("offset1.3"), 0u);
    EXPECT_EQ(s::find("offset01.1"), 0u) << "only the names the host gives";
}

// A request's curves are told one by one, each as the host holds it: a rounded corner is an
// arc between two lines, and the second request's names start again at 1.
TEST_F(StandinEvents, EachCurveOfARequestIsToldAsItIs) {
    if (!s::geometry_available()) GTEST_SKIP() << "built without the geometry kernel";
    Bracket b;
    const s::Tag a = s::add_curve(s::Curve::line({0, 0, 0}, {10, 0, 0}), "a");
    const s::Tag c = s::add_curve(s::Curve::line({10, 0, 0}, {10, 10, 0}), "c");
    uf_string_t str{};
    ASSERT_EQ(make_string(&str, {a, c}), 0);
    double dir[3], draft[3], point[3];
    ASSERT_EQ(UF_CURVE_ask_offset_direction(&str, dir, draft, point), 0);
    uf_offset_distance_ext_data_t d{"1.0", 1.0, 0};
    uf_offset_request_t req{&str, 0.001, 0, 3, &d};
    EventLog log;
    std::vector<tag_t> made;
    for (int r = 0; r < 2; ++r) {
        int count = 0;
        tag_t *curves = nullptr;
        ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0) << s::offset_requests().back().refusal;
        made.insert(made.end(), curves, curves + count);
        UF_free(curves);
    }
    UF_MODL_free_string_list(&str);
    const auto told = log.of(EventKind::created);
    ASSERT_EQ(told.size(), 6u);
    const s::ObjectKind kinds[] = {s::ObjectKind::line, s::ObjectKind::arc, s::ObjectKind::line};
    for (std::size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(i);
        const s::Event &e = told[i];
        const auto host = s::object(made[i]);
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(e.tag, made[i]);
        EXPECT_EQ(e.object, kinds[i % 3]);
        EXPECT_EQ(e.object, host->kind);
        EXPECT_EQ(e.type, host->type);
        EXPECT_EQ(e.request, static_cast<int>(i / 3));
        EXPECT_EQ(e.index, static_cast<int>(i % 3) + 1);
        EXPECT_EQ(e.name, host->name);
        EXPECT_EQ(e.name, "offset" + std::to_string(i / 3 + 1) + "." + std::to_string(i % 3 + 1));
        EXPECT_EQ(s::edits().at(e.edit).tag, e.tag);
    }
}

// Every created event says only what its own object is: nothing of the object told before it
// shows in the next one, whatever kind each is.
TEST_F(StandinEvents, EachCreatedEventIsItsOwnObject) {
    const s::Tag a = s::add_object(s::type::line, 0, "a");
    Bracket b;
    uf_string_t str{};
    ASSERT_EQ(make_string(&str, {a}), 0);
    uf_offset_distance_data_t d{"1.0", 0};
    uf_offset_request_t req{&str, 0.001, 0, 1, &d};
    EventLog log;
    s::add_point({1, 2, 3}, "p");
    int count = 0;
    tag_t *curves = nullptr;
    ASSERT_EQ(UF_CURVE_create_offset_curve(&req, &count, &curves), 0);
    ASSERT_EQ(count, 1);
    const tag_t offset = curves[0];
    UF_free(curves);
    tag_t members[] = {a}, group = 0, plane = 0, axis = 0;
    ASSERT_EQ(UF_GROUP_create_group(members, 1, &group), 0);
    const double o[3] = {4, 5, 6}, n[3] = {0, 0, 1}, to[3] = {4, 5, 7};
    ASSERT_EQ(UF_MODL_create_plane(o, n, &plane), 0);
    ASSERT_EQ(UF_MODL_create_fixed_daxis(o, to, &axis), 0);
    const s::Tag q = s::add_object(s::type::line, 0);
    UF_MODL_free_string_list(&str);

    const auto made = log.of(EventKind::created);
    ASSERT_EQ(made.size(), 6u);
    struct Told {
        s::Tag tag;
        s::ObjectKind object;
        const char *name;
        int request, index;
        s::Vec3 point, vec;
        std::vector<s::Tag> tags;
        bool edited;
    };
    const Told told[] = {
        {made[0].tag, s::ObjectKind::point, "p", -1, 0, {1, 2, 3}, {}, {}, false},
        {offset, s::ObjectKind::line, "offset1.1", 0, 1, {}, {}, {}, true},
        {group, s::ObjectKind::group, "", -1, 0, {}, {}, {a}, true},
        {plane, s::ObjectKind::plane, "", -1, 0, {4, 5, 6}, {0, 0, 1}, {}, true},
        {axis, s::ObjectKind::datum_axis, "", -1, 0, {4, 5, 6}, {4, 5, 7}, {}, true},
        {q, s::ObjectKind::line, "", -1, 0, {}, {}, {}, false},
    };
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const s::Event &e = made[i];
        EXPECT_EQ(e.tag, told[i].tag);
        EXPECT_EQ(e.object, told[i].object);
        EXPECT_EQ(e.name, told[i].name);
        EXPECT_EQ(e.request, told[i].request);
        EXPECT_EQ(e.index, told[i].index);
        EXPECT_TRUE(vec_near(e.point, told[i].point));
        EXPECT_TRUE(vec_near(e.vec, told[i].vec));
        EXPECT_EQ(e.tags, told[i].tags);
        EXPECT_EQ(e.edit >= 0, told[i].edited);
        EXPECT_EQ(e.call == 0, !told[i].edited) << "set-up objects are made in no call";
    }
}

// A listener that makes the host tell more while it hears an event gets each event whole:
// the one it is hearing is not changed under it.
TEST_F(StandinEvents, EventsToldWhileOneIsHeardAreTheirOwn) {
    const s::Tag p = s::add_point({0, 0, 0}, "p");
    struct Heard {
        EventKind kind;
        s::Tag tag;
        std::string name;
        HostOp op;
    };
    std::vector<Heard> before, after;
    bool nested = false, created_nested = false, call_nested = false;
    s::set_event_listener([&](const s::Event &e) {
        const std::size_t i = before.size();
        before.push_back({e.kind, e.tag, e.name, e.op});
        bool &once = e.kind == EventKind::created ? created_nested : call_nested;
        if (!nested && !once && (e.kind == EventKind::created || e.kind == EventKind::call)) {
            nested = once = true;
            if (e.kind == EventKind::created) s::add_point({1, 1, 1}, "inner");
            else UF_DISP_set_highlight(p, 1);
            nested = false;
        }
        after.resize(before.size());
        after[i] = {e.kind, e.tag, e.name, e.op};
    });
    s::add_point({2, 2, 2}, "outer");
    {
        Bracket b;  // its UF_initialize tells a call, in which the listener calls the host
    }
    s::set_event_listener(nullptr);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].kind, before[i].kind);
        EXPECT_EQ(after[i].tag, before[i].tag);
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].op, before[i].op);
    }
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(before[0].name, "outer");
    EXPECT_EQ(before[1].name, "inner");
    EXPECT_TRUE(s::highlighted(p));
}

// The first object of a name is the one found.
TEST_F(StandinEvents, NamesFindTheFirstObject) {
    const s::Tag first = s::add_point({0, 0, 0}, "twice");
    s::add_point({1, 0, 0}, "twice");
    EXPECT_EQ(s::find("twice"), first);
    EXPECT_EQ(s::find("never"), 0u);
}

int writing_constructor(int id, void *, uf_styler_item_value_t *) {
    uf_styler_item_value_t d{};
    d.item_id = "COPY";
    d.item_attr = 2;
    for (int v : {1, 4}) {  // the first write leaves the value as it was
        d.value.integer = v;
        EXPECT_EQ(UF_STYLER_set_value(id, &d), 0);
    }
    UF_STYLER_free_value(&d);
    return 0;
}

// A dialog is told as it opens with all its items, then every item that changes, each step
// and its end, and how it closed.
TEST_F(StandinEvents, DialogOpensChangesAndCloses) {
    uf_styler_callback_row_t table[] = {{"__dialog__", 8, 0, writing_constructor}, {nullptr, -1, 0, nullptr}};
    s::queue_dialog({s::Step::set_real("DISTANCE", 2.5), s::Step::set_real("DISTANCE", 2.5), s::Step::cancel()});
    EventLog log;
    Bracket b;
    int response = 0;
    ASSERT_EQ(UF_STYLER_create_dialog("quenlar.dlg", table, 2, nullptr, &response), 0);
    using K = EventKind;
    ASSERT_EQ(kinds(log.events()), (std::vector<K>{K::item_changed, K::dialog_opened, K::step, K::item_changed,
                                                   K::step_done, K::step, K::step_done, K::step, K::dialog_closed,
                                                   K::step_done}));
    const auto events = [&] {
        std::vector<s::Event> r;
        for (const s::Event &e : log.events())
            if (e.kind != K::call) r.push_back(e);
        return r;
    }();
    EXPECT_EQ(events[0].items.at(0).id, "COPY") << "only the write that changed the value";
    EXPECT_EQ(events[0].items.at(0).integer, 4);
    EXPECT_EQ(events[1].dialog, 1);
    EXPECT_EQ(events[1].title, "オフセット曲線");
    ASSERT_EQ(events[1].items.size(), 16u);
    EXPECT_EQ(events[1].items.at(events[0].index).integer, 4) << "it opens as the constructor left it";
    EXPECT_EQ(events[2].step, s::Step::set_real("DISTANCE", 2.5));
    EXPECT_DOUBLE_EQ(events[3].items.at(0).real, 2.5);
    EXPECT_EQ(events[4].index, 1);
    EXPECT_EQ(events[8].value, 3);
    EXPECT_TRUE(events[8].on) << "it had shown";
}

}  // namespace
