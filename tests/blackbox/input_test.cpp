// What the user may pick, how a pick becomes the one highlighted input string with the host's
// frame, how Apply goes on from its own result, the release of each pass, and what becomes of
// the input curves once all copies exist.
#include <algorithm>
#include <array>
#include <ostream>

#include "blackbox.h"

namespace blackbox {
namespace {

using quenlar_test::vec_near;
namespace type = standin::type;
namespace subtype = standin::subtype;

class Input : public BlackBox {};

Tag edge(const std::string &name) { return standin::add_object(type::solid, subtype::solid_edge, name); }

std::vector<Tag> sorted(std::vector<Tag> t) {
    std::sort(t.begin(), t.end());
    return t;
}

TEST_F(Input, SelectionLetsOnlyCurvesAndSolidEdgesThrough) {
    std::vector<Tag> wanted{standin::add_object(type::line, 0, "line"), standin::add_object(type::arc, 0, "arc"),
                            standin::add_object(type::conic, 0, "conic"), standin::add_object(type::spline, 0, "spline"),
                            edge("edge")};
    Tag point = standin::add_object(type::point, 0, "point");
    Tag face = standin::add_object(type::solid, subtype::solid_face, "face");
    Tag body = standin::add_object(type::solid, subtype::solid_body, "body");
    pass({point, wanted[0], face, wanted[1], wanted[2], body, wanted[3], wanted[4]}, {Step::ok()});
    run();

    std::vector<standin::Event> mask = of(EventKind::selection_mask);
    ASSERT_EQ(mask.size(), 2u) << "one a selection";
    EXPECT_EQ(mask[0].value, 3) << "clear the mask and enable what follows";
    const std::vector<std::array<int, 3>> triples = {{3, 0, 0}, {5, 0, 0}, {6, 0, 0}, {9, 0, 0}, {70, 0, 1}};
    ASSERT_EQ(mask[0].mask.size(), triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) {
        const standin::MaskTriple &t = mask[0].mask[i];
        EXPECT_EQ((std::array<int, 3>{t.type, t.subtype, t.solid}), triples[i]) << i;
    }
    std::vector<standin::Event> procs = of(EventKind::selection_procs);
    ASSERT_FALSE(procs.empty());
    EXPECT_EQ(procs[0].value, 0) << "no filter procedure";
    EXPECT_EQ(procs[0].flag, 0) << "no selection callback";
    std::vector<Tag> refused;
    for (const standin::Event &e : of(EventKind::pick_refused)) refused.push_back(e.tag);
    EXPECT_EQ(refused, (std::vector<Tag>{point, face, body}));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    EXPECT_EQ(standin::offset_request(0)->curves, wanted);
}

TEST_F(Input, FailedMaskOrProceduresEndTheSelectionWithNothingPicked) {
    const std::pair<HostOp, std::string> cases[] = {
        {HostOp::UF_UI_set_sel_mask,
         "UF_UI_set_sel_mask(select,UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC,num_triples,mask_triples)"},
        {HostOp::UF_UI_set_sel_procs, "UF_UI_set_sel_procs(select,NULL,NULL,NULL)"},
    };
    for (const auto &[op, call] : cases) {
        SCOPED_TRACE(standin::op_name(op));
        standin::reset();
        std::size_t before = reports().size();
        pass(chain(), {Step::ok()});
        standin::inject_fault(op, 1, kFault);
        run();
        std::vector<standin::Event> cancelled = of(EventKind::selection_cancelled);
        ASSERT_FALSE(cancelled.empty());
        EXPECT_EQ(cancelled.back().value, 0) << "the init procedure answered 0";
        std::vector<Report> now = reports();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back().call, call);
        EXPECT_EQ(standin::offset_request_count(), 0u);
        EXPECT_EQ(standin::call_count(HostOp::UF_STYLER_create_dialog), 0) << "the run ends";
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// The string holds the pick in its order, as one string of one direction; every pick is
// highlighted while the dialog is open, and the marker stands at the host's point.
TEST_F(Input, PickBecomesOneHighlightedStringWithTheHostsFrame) {
    std::vector<Tag> picks{standin::add_object(type::line, 0, "a"), standin::add_object(type::arc, 0, "b"), edge("e")};
    standin::queue_offset_direction(0, {0, 1, 0}, {0.6, 0, 0.8}, {4, 5, 6});
    pass(picks, {Step::ok()});
    std::vector<Tag> lit;
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::dialog_opened) lit = standin::highlighted_tags();
    });
    run();

    EXPECT_EQ(lit, sorted(picks));
    ASSERT_EQ(standin::offset_request_count(), 1u);
    standin::OffsetRequest r = *standin::offset_request(0);
    EXPECT_EQ(r.curves, picks);
    EXPECT_EQ(r.num_strings, 1);
    EXPECT_EQ(r.seg_counts, std::vector<int>{3});
    EXPECT_EQ(r.dir_flags, std::vector<int>{1});
    std::vector<standin::Event> cones = of(EventKind::conehead);
    ASSERT_FALSE(cones.empty());
    EXPECT_TRUE(vec_near(cones[0].point, {4, 5, 6}));
    EXPECT_TRUE(vec_near(cones[0].vec, {0, 1, 0}));
    EXPECT_EQ(cones[0].value, -1);
    EXPECT_EQ(cones[0].flag, 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

// A chain the host cannot frame is told, stays highlighted until the pass releases it, and the
// selection opens again.
TEST_F(Input, RefusedChainIsToldAndReleasedBeforeTheNextSelection) {
    for (int status : {kNotConnectedStatus, kNotCoplanarStatus}) {
        SCOPED_TRACE(status);
        standin::reset();
        std::vector<Tag> picks = chain(2);
        standin::queue_selection(1, picks);
        standin::queue_offset_direction(status);
        std::vector<Tag> lit_at_message, lit_at_selection;
        watch([&](const standin::Event &e) {
            if (e.kind == EventKind::message) lit_at_message = standin::highlighted_tags();
            if (e.kind == EventKind::selection) lit_at_selection = standin::highlighted_tags();
        });
        run();
        EXPECT_EQ(lit_at_message, sorted(picks));
        EXPECT_TRUE(lit_at_selection.empty());
        EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 2);
        EXPECT_EQ(standin::call_count(HostOp::UF_STYLER_create_dialog), 0);
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// A failed highlight stops the string; the release then unhighlights only what was lit.
TEST_F(Input, HighlightFailurePartWayLeavesTheRestUntouched) {
    std::vector<Tag> picks = chain(3);
    standin::queue_selection(1, picks);
    standin::inject_fault(HostOp::UF_DISP_set_highlight, 2, kFault);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, "UF_DISP_set_highlight(g_par.object[i],1)");
    EXPECT_EQ(standin::call_count(HostOp::UF_CURVE_ask_offset_direction), 0);
    std::vector<std::pair<Tag, bool>> lights;
    for (const standin::Event &e : of(EventKind::highlighted)) lights.emplace_back(e.tag, e.on);
    EXPECT_EQ(lights, (std::vector<std::pair<Tag, bool>>{{picks[0], true}, {picks[0], false}}));
    EXPECT_EQ(standin::call_count(HostOp::UF_DISP_set_highlight), 3) << "no call for the entries never filled";
}

// A string record the host did not make is a failure, never written into.
TEST_F(Input, StringListTheHostDidNotMakeIsAFailureNotAWrite) {
    standin::queue_selection(1, chain(2));
    standin::inject_fault(HostOp::UF_MODL_create_string_list, 1, 909);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 909);
    EXPECT_EQ(r[0].call, "UF_MODL_create_string_list(1,g_par.str_num,&g_par.string)");
    EXPECT_EQ(standin::call_count(HostOp::UF_CURVE_ask_offset_direction), 0);
    EXPECT_TRUE(of(EventKind::highlighted).empty());
    EXPECT_EQ(mark_letters(), "d");
}

// Passes one after another build their strings on the record the last one released, from the
// record as the module was loaded on; the suite also runs on a host whose free leaves the
// record's pointers.
TEST_F(Input, StringsOfManyPassesAreEachTheirOwnPick) {
    std::vector<std::vector<Tag>> picks{chain(2, "a"), chain(1, "b"), chain(3, "c")};
    for (const auto &p : picks) pass(p, {Step::ok()});
    run();
    ASSERT_EQ(standin::offset_request_count(), 3u);
    for (std::size_t i = 0; i < picks.size(); ++i) EXPECT_EQ(standin::offset_request(i)->curves, picks[i]) << i;
}

// ---- Apply goes on ---------------------------------------------------------------------------

class Chaining : public BlackBox, public ::testing::WithParamInterface<int> {};

// With SELECT 0 every Apply disposes of its input as INPUT says and goes on from the curves of
// its last copy, framed anew by the host; the method stays.
TEST_P(Chaining, ApplyGoesOnFromTheLastCopy) {
    const int input = GetParam();
    std::vector<Tag> c = chain();
    standin::queue_offset_direction(0, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
    standin::queue_offset_direction(0, {0, -1, 0}, {0, 0, 1}, {7, 8, 9});
    pass(c, {Step::choose("METHOD", 1), Step::choose("INPUT", input), Step::set_int("COPY", 2), Step::apply(),
             Step::apply(), Step::close_box()});
    std::vector<Tag> lit;
    std::vector<Tag> planes_then;
    watch([&](const standin::Event &e) {
        if (e.kind == EventKind::step && e.step == Step::apply() && lit.empty() && standin::offset_request_count() > 0)
            lit = standin::highlighted_tags(), planes_then = standin::live_objects(type::plane);
    });
    run();

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].curves, c);
    EXPECT_EQ(requests[1].curves, c);
    const std::vector<Tag> copy1 = requests[0].created, copy2 = requests[1].created;
    EXPECT_EQ(requests[2].curves, copy2);
    EXPECT_EQ(requests[3].curves, copy2);
    EXPECT_EQ(requests[2].height_text, "1.0000000000000000");
    EXPECT_EQ(requests[3].height_text, "2.0000000000000000");
    for (const auto &r : requests) EXPECT_EQ(r.kind, 8) << "the draft method throughout";
    EXPECT_EQ(lit, sorted(copy2)) << "between the Applies the new input is what is lit";
    // The new frame's marker, and one preview plane at a time.
    std::vector<standin::Event> cones;
    for (const standin::Event &e : during(Step::apply()))
        if (e.kind == EventKind::conehead) cones.push_back(e);
    ASSERT_FALSE(cones.empty());
    EXPECT_TRUE(vec_near(cones.back().point, {7, 8, 9}));
    EXPECT_TRUE(vec_near(cones.back().vec, {0, -1, 0}));
    EXPECT_EQ(planes_then.size(), 1u);

    for (Tag t : c) {
        auto o = standin::object(t);
        EXPECT_EQ(o->alive, input < 2) << t;
        EXPECT_EQ(o->alive && o->blanked, input == 1) << t;
    }
    for (Tag t : copy2) {
        auto o = standin::object(t);
        EXPECT_EQ(o->alive, input < 2) << t;
        EXPECT_EQ(o->alive && o->blanked, input == 1) << t;
    }
    for (const std::vector<Tag> &kept : {copy1, requests[2].created, requests[3].created})
        for (Tag t : kept) EXPECT_TRUE(standin::object(t)->alive && !standin::object(t)->blanked) << t;
    EXPECT_EQ(mark_letters(), "kd");
    EXPECT_TRUE(standin::highlighted_tags().empty());
    EXPECT_TRUE(standin::live_objects(type::plane).empty());
}

INSTANTIATE_TEST_SUITE_P(KeepBlankDelete, Chaining, ::testing::Values(0, 1, 2));

// With SELECT 1 Apply offsets the same input again and leaves it alone; the OK after it
// deletes it as INPUT says.
TEST_F(Input, ApplyWithSelectOneOffsetsTheSameInputAgain) {
    std::vector<Tag> c = chain();
    pass(c, {Step::choose("SELECT", 1), Step::choose("INPUT", 2), Step::set_real("DISTANCE", 2.0), Step::apply(),
             Step::set_real("DISTANCE", 3.0), Step::apply(), Step::ok()});
    run();

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 3u);
    const char *texts[] = {"2.0000000000000000", "3.0000000000000000", "3.0000000000000000"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].curves, c) << i;
        EXPECT_EQ(requests[i].distance_text, texts[i]) << i;
    }
    EXPECT_TRUE(live(c).empty());
    EXPECT_EQ(live_results().size(), 9u);
    EXPECT_EQ(mark_letters(), "kd");
}

// New curves the host cannot frame: the user is told, the dialog closes, the work is kept and
// the run goes on.
TEST_F(Input, RefusedChainOfNewCurvesKeepsThem) {
    std::vector<Tag> c = chain();
    standin::queue_offset_direction(0);
    standin::queue_offset_direction(kNotCoplanarStatus);
    pass(c, {Step::apply(), Step::ok()});
    run();

    EXPECT_FALSE(open_after(Step::apply()));
    EXPECT_EQ(messages(), std::vector<std::string>{kNotCoplanar});
    EXPECT_EQ(standin::dialog_responses(), std::vector<int>{2});
    EXPECT_EQ(live_results().size(), 3u);
    EXPECT_EQ(mark_letters(), "kd");
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 2) << "the run goes on";
}

// The release before going on fails: the dialog closes as a failure and the run ends, taking
// back the Apply.
TEST_F(Input, FailedReleaseBeforeGoingOnEndsTheRun) {
    std::vector<Tag> c = chain();
    pass(c, {Step::apply(), Step::ok()});
    fail_during(Step::apply(), HostOp::UF_DISP_set_highlight, 1);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, "UF_DISP_set_highlight(g_par.string.id[i],0)");
    EXPECT_FALSE(open_after(Step::apply()));
    EXPECT_EQ(standin::call_count(HostOp::UF_CURVE_ask_offset_direction), 1);
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 1);
    EXPECT_TRUE(live_results().empty());
    EXPECT_EQ(mark_letters(), "d");
}

// A failed release at the end of a pass stops at once and ends the run; nothing is left held.
TEST_F(Input, FailedReleaseStepsEndTheRun) {
    const std::pair<HostOp, std::string> cases[] = {
        {HostOp::UF_DISP_set_highlight, "UF_DISP_set_highlight(g_par.string.id[i],0)"},
        {HostOp::UF_OBJ_delete_object, "UF_OBJ_delete_object(g_par.plane)"},
    };
    for (const auto &[op, call] : cases) {
        SCOPED_TRACE(standin::op_name(op));
        standin::reset();
        std::size_t before = reports().size();
        // The release is the first call of op after the dialog closed.
        watch([op = op](const standin::Event &e) {
            if (e.kind == EventKind::dialog_closed) standin::inject_fault(op, standin::call_count(op) + 1, kFault);
        });
        pass(chain(), {Step::choose("METHOD", 1), Step::ok()});
        run();
        watch({});
        std::vector<Report> now = reports();
        ASSERT_EQ(now.size(), before + 1);
        EXPECT_EQ(now.back().call, call);
        EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 1) << "the run ends";
        EXPECT_EQ(standin::held_arrays(), 0u);
        EXPECT_EQ(mark_letters(), "d") << "no fresh mark: the undo takes the pass back";
        EXPECT_TRUE(standin::end_run().empty());
    }
}

// ---- disposal of the input ----------------------------------------------------------------

// Per entry of the chain: 'c' a curve, 'e' a solid edge. Expected: 'B' blanked, 'D' deleted,
// 'K' kept and shown, each unhighlighted at the end.
struct Choice {
    const char *name;
    int input;
    std::string chain, want;
};
void PrintTo(const Choice &c, std::ostream *os) { *os << c.name; }

std::vector<Tag> build(const std::string &kinds) {
    std::vector<Tag> tags;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        std::string name = std::string(1, kinds[i]) + std::to_string(i);
        tags.push_back(kinds[i] == 'e' ? edge(name) : standin::add_object(i % 2 ? type::arc : type::line, 0, name));
    }
    return tags;
}

class DisposeChoice : public BlackBox, public ::testing::WithParamInterface<Choice> {};

TEST_P(DisposeChoice, DecidesForEveryCurveAndSparesEdges) {
    const Choice &c = GetParam();
    std::vector<Tag> tags = build(c.chain);
    pass(tags, {Step::choose("INPUT", c.input), Step::ok()});
    run();

    auto count = [&](char w) { return static_cast<int>(std::count(c.want.begin(), c.want.end(), w)); };
    for (std::size_t i = 0; i < tags.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + " expected " + c.want[i]);
        auto o = standin::object(tags[i]);
        EXPECT_EQ(o->alive, c.want[i] != 'D');
        EXPECT_EQ(o->blanked, c.want[i] == 'B');
    }
    // Only a disposal asks the types, and only of entries it may touch; an edge is asked, then
    // spared; nothing is asked when the input is kept.
    const int asked = c.input == 0 ? 0 : static_cast<int>(tags.size());
    EXPECT_EQ(standin::call_count(HostOp::UF_OBJ_ask_type_and_subtype), asked);
    EXPECT_EQ(standin::call_count(HostOp::UF_OBJ_delete_object), count('D'));
    EXPECT_EQ(standin::call_count(HostOp::UF_OBJ_set_blank_status), count('B'));
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(standin::highlighted_tags().empty());
    EXPECT_EQ(mark_letters(), "kd") << "the disposal is part of the accepted work";
}

INSTANTIATE_TEST_SUITE_P(Cases, DisposeChoice,
                         ::testing::Values(Choice{"blank_three_curves", 1, "ccc", "BBB"},
                                           Choice{"delete_three_curves", 2, "ccc", "DDD"},
                                           Choice{"edges_only", 2, "ee", "KK"},
                                           Choice{"mixed_chain_deleted", 2, "cece", "DKDK"},
                                           Choice{"mixed_chain_blanked", 1, "ecc", "KBB"},
                                           Choice{"keep", 0, "cec", "KKK"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The k-th call of op in OK's disposal fails: the entries before it are done, the failure is
// reported, the dialog closes as a failure, and the undo at the end of the run takes it all back.
struct Failure {
    const char *name;
    int input;
    HostOp op;
    int nth;
    const char *call;
    std::string done;  // per entry during OK: 'B' blanked, 'D' deleted, 'U' unhighlighted, '-' untouched
};
void PrintTo(const Failure &c, std::ostream *os) { *os << c.name; }

class DisposeFailure : public BlackBox, public ::testing::WithParamInterface<Failure> {};

TEST_P(DisposeFailure, LeavesTheEarlierEntriesDoneAndTheRunTakesThemBack) {
    const Failure &c = GetParam();
    std::vector<Tag> tags = chain();
    pass(tags, {Step::choose("INPUT", c.input), Step::ok()});
    fail_during(Step::ok(), c.op, c.nth);
    run();

    std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].call, c.call);
    EXPECT_TRUE(messages().empty());
    std::string done(tags.size(), '-');
    for (const standin::Event &e : during(Step::ok())) {
        auto at = std::find(tags.begin(), tags.end(), e.tag);
        if (at == tags.end()) continue;
        char &d = done[static_cast<std::size_t>(at - tags.begin())];
        if (e.kind == EventKind::deleted) d = 'D';
        if (e.kind == EventKind::blanked && e.on) d = 'B';
        if (e.kind == EventKind::highlighted && !e.on && d == '-') d = 'U';
    }
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(standin::call_count(HostOp::UF_UI_select_with_class_dialog), 1) << "the run ends";
    EXPECT_EQ(mark_letters(), "d");
    for (Tag t : tags) EXPECT_TRUE(standin::object(t)->alive && !standin::object(t)->blanked) << t;
    EXPECT_TRUE(live_results().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisposeFailure,
    ::testing::Values(
        Failure{"type_of_the_second", 2, HostOp::UF_OBJ_ask_type_and_subtype, 2,
                "UF_OBJ_ask_type_and_subtype(g_par.string.id[i],&type,&subtype)", "D--"},
        Failure{"type_of_the_first", 1, HostOp::UF_OBJ_ask_type_and_subtype, 1,
                "UF_OBJ_ask_type_and_subtype(g_par.string.id[i],&type,&subtype)", "---"},
        Failure{"unhighlight_of_the_second", 2, HostOp::UF_DISP_set_highlight, 2,
                "UF_DISP_set_highlight(g_par.string.id[i],0)", "D--"},
        Failure{"delete_of_the_second", 2, HostOp::UF_OBJ_delete_object, 2, "UF_OBJ_delete_object(g_par.string.id[i])",
                "DU-"},
        Failure{"blank_of_the_third", 1, HostOp::UF_OBJ_set_blank_status, 3,
                "UF_OBJ_set_blank_status(g_par.string.id[i],UF_OBJ_BLANKED)", "BBU"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
