// The selection filter, the input string built from a pick, and its release.
#include "io_test.h"

namespace io {
namespace {

using namespace standin;

class InputString : public ToolTest {};

TEST_F(InputString, SelectionLetsOnlyCurvesAndSolidEdgesThrough)
{
    // The order matters, as the pick must come back in the order in which the objects were
    // offered.
    std::vector<Tag> wanted{curve("line", type::line), curve("arc", type::arc),
                            curve("conic", type::conic), curve("spline", type::spline),
                            edge("edge")};
    Tag pt = add_object(type::point, 0, "point");
    Tag face = add_object(type::solid, subtype::solid_face, "face");
    Tag body = add_object(type::solid, subtype::solid_body, "body");

    // The log is made before the selection so that it sees the mask and the procedures being set.
    quenlar_test::EventLog log;
    // Things to be dropped stand between wanted ones, so the filter must close the gaps. The
    // result 1 means that a pick was made.
    ASSERT_EQ(select({pt, wanted[0], face, wanted[1], wanted[2], body, wanted[3], wanted[4]}), 1);

    EXPECT_EQ(object_tags(), wanted);
    EXPECT_EQ(held_arrays(), 1u);
    auto mask = log.of(standin::EventKind::selection_mask);
    ASSERT_EQ(mask.size(), 1u);
    EXPECT_EQ(mask[0].value, 3) << "clear the mask and enable what follows";
    // Compared by position, so the order of the triples is part of the check. Type 70 covers faces
    // and bodies as well, and the nonzero last number is what narrows it to edges.
    const std::vector<std::array<int, 3>> triples = {{3, 0, 0}, {5, 0, 0}, {6, 0, 0}, {9, 0, 0}, {70, 0, 1}};
    ASSERT_EQ(mask[0].mask.size(), triples.size());
    for (std::size_t i = 0; i < triples.size(); ++i) {
        const standin::MaskTriple &t = mask[0].mask[i];
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((std::array<int, 3>{t.type, t.subtype, t.solid}), triples[i]) << i;
    }
    auto procs = log.of(standin::EventKind::selection_procs);
    ASSERT_EQ(procs.size(), 1u);
    EXPECT_EQ(procs[0].value, 0) << "no filter procedure";
    EXPECT_EQ(procs[0].flag, 0) << "no selection callback";
    // With true the pick's array is given back too, although no string was ever built from it.
    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(g_par.obj_num, 0);
    EXPECT_EQ(held_arrays(), 0u);
}

TEST_F(InputString, FailedMaskOrProceduresEndTheSelectionWithNothingPicked)
{
    struct Case {
        standin::HostOp op;
        const char *call_text;
    } cases[] = {
        {standin::HostOp::UF_UI_set_sel_mask,
         "UF_UI_set_sel_mask(select,UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC,num_triples,mask_triples)"},
        {standin::HostOp::UF_UI_set_sel_procs, "UF_UI_set_sel_procs(select,NULL,NULL,NULL)"},
    };
    Tag a = curve("a");
    for (const Case &c : cases) {
        SCOPED_TRACE(standin::op_name(c.op));
        // The syslog grows over both cases, so each one only checks that its own failure added
        // something.
        size_t reports = syslog().size();
        fail_next(c.op, 1, 901);

        // A failed set-up gives 4 rather than the 1 of a pick, and no array may be held although a
        // curve was on offer.
        EXPECT_EQ(select({a}), 4);
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(held_arrays(), 0u);
        EXPECT_GT(syslog().size(), reports);
        EXPECT_NE(syslog_text().find(std::string(c.call_text) + ";\n"), std::string::npos);
    }
}

TEST_F(InputString, PickBecomesOneHighlightedStringWithTheHostsFrame)
{
    std::vector<Tag> picks{curve("a"), curve("b", type::arc), edge("e")};
    ASSERT_EQ(select(picks), 1);
    // The answer is queued first because the preparation asks the host for the direction itself.
    queue_offset_direction(0, {0, 1, 0}, {0.6, 0, 0.8}, {4, 5, 6});
    // Settings other than the usual ones, so that it shows which of them the preparation resets.
    g_par.method = 1;
    g_par.trim = 3;
    g_par.reverse = true;

    // False builds the string from the user's pick, true from the curves of the last copy. The
    // result is 0 for success, 1 for a refused chain and 2 for a failed call.
    EXPECT_EQ(prepare_input_string(false), 0);

    EXPECT_EQ(g_par.str_num, 3);
    // One string holding all three picks, running forwards, with the entries in pick order.
    EXPECT_EQ(g_par.string.num, 1);
    EXPECT_EQ(g_par.string.string[0], 3);
    EXPECT_EQ(g_par.string.dir[0], 1);
    EXPECT_EQ(string_ids(), picks);
    for (Tag t : picks) {
        EXPECT_TRUE(highlighted(t)) << t;
    }
    EXPECT_TRUE(vec_near(vec(g_par.dir), {0, 1, 0}));
    EXPECT_TRUE(vec_near(vec(g_par.draft), {0.6, 0, 0.8}));
    EXPECT_TRUE(vec_near(vec(g_par.point), {4, 5, 6}));
    // A fresh pick always starts with the distance method; nothing else changes.
    EXPECT_EQ(g_par.method, 0);
    EXPECT_EQ(g_par.trim, 3);
    EXPECT_TRUE(g_par.reverse);
    // Once the string holds the tags, the array of the pick is no longer needed and goes back to
    // the host.
    EXPECT_EQ(g_par.obj_num, 0);
    EXPECT_EQ(held_arrays(), 0u);
    EXPECT_TRUE(message_boxes().empty());
    EXPECT_TRUE(syslog().empty());

    EXPECT_FALSE(release_input(true));
    EXPECT_TRUE(highlighted_tags().empty());
    EXPECT_EQ(g_par.str_num, 0);
}

TEST_F(InputString, PickWithoutATagIsCarriedAsZeroWithoutAHostCall)
{
    std::vector<Tag> picks{curve("a"), curve("b"), curve("c")};
    ASSERT_EQ(select(picks), 1);
    // Emptied in the middle, so the test also shows that the entries behind it keep their
    // positions.
    g_par.object[1] = 0;
    int before = count_of(standin::HostOp::UF_DISP_set_highlight);

    EXPECT_EQ(prepare_input_string(false), 0);

    // Two calls for three picks: the zero is copied into the string but not highlighted.
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - before, 2);
    EXPECT_EQ(string_ids(), (std::vector<Tag>{picks[0], 0, picks[2]}));
    EXPECT_EQ(sorted(highlighted_tags()), sorted({picks[0], picks[2]}));
}

TEST_F(InputString, RefusedChainIsToldAndStaysHighlightedUntilReleased)
{
    // These two statuses of the direction call are the user's to mend, so each has its own
    // message, and neither is logged as an error.
    struct Case {
        const char *name;
        int status;
        std::string text;
    } cases[] = {
        {"not connected", 1395037,
         "選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。"},
        {"not coplanar", 670971,
         "選択した全てのオブジェクトが同一平面上に有りません。\n　オブジェクトを選択し直して下さい。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Tag> picks{curve("a"), curve("b")};
        ASSERT_EQ(select(picks), 1);
        // Boxes add up over the cases, so the new one is found by the count before the call.
        size_t shown = message_boxes().size();
        queue_offset_direction(c.status);
        g_par.method = 1;

        EXPECT_EQ(prepare_input_string(false), 1);

        auto boxes = message_boxes();
        ASSERT_EQ(boxes.size(), shown + 1);
        EXPECT_EQ(boxes.back().text, c.text);
        EXPECT_EQ(boxes.back().wait, 1);
        // The text is compared once decoded and once as bytes, since the host is given code page
        // 932 and not UTF-8.
        const std::string &raw = boxes.back().raw;
        EXPECT_EQ(raw, cp932(c.text));
        // A real line feed, then the ideographic space in code page 932.
        size_t lf = raw.find('\n');
        // Without this check a missing line feed would send npos into substr, which throws.
        ASSERT_NE(lf, std::string::npos);
        EXPECT_EQ(raw.substr(lf, 3), "\n\x81\x40");
        EXPECT_TRUE(syslog().empty());

        // The method is reset only when the chain is accepted, so a refusal leaves the user's
        // setting alone.
        EXPECT_EQ(g_par.method, 1);
        // The pick survives a refusal together with the string, so both have to be released
        // afterwards.
        EXPECT_EQ(object_tags(), picks);
        EXPECT_EQ(held_arrays(), 1u);
        for (Tag t : picks) {
            EXPECT_TRUE(highlighted(t)) << t;
        }

        // Each case must end with nothing held or lit, as the next one starts with a new
        // selection.
        EXPECT_FALSE(release_input(true));
        EXPECT_TRUE(highlighted_tags().empty());
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(g_par.str_num, 0);
        EXPECT_EQ(held_arrays(), 0u);
    }
}

TEST_F(InputString, OtherDirectionFailureIsReportedAsIErr)
{
    std::vector<Tag> picks{curve("a"), curve("b")};
    ASSERT_EQ(select(picks), 1);
    // A status that is neither of the two refusals counts as a failed call: result 2, a report and
    // no message box.
    queue_offset_direction(4711);
    g_par.method = 1;

    EXPECT_EQ(prepare_input_string(false), 2);

    EXPECT_TRUE(message_boxes().empty());
    std::string log = syslog_text();
    EXPECT_NE(log.find("*** ERROR code 4711 at line "), std::string::npos) << log;
    // The status was kept in a variable before it was checked, so the report quotes the variable
    // and not the call.
    EXPECT_NE(log.find("\ni_err;\n"), std::string::npos) << log;
    EXPECT_NE(listing_text().find("\ni_err;\n"), std::string::npos);
    EXPECT_EQ(g_par.method, 1);
    EXPECT_EQ(object_tags(), picks);
    for (Tag t : picks) {
        EXPECT_TRUE(highlighted(t)) << t;
    }

    EXPECT_FALSE(release_input(true));
    EXPECT_TRUE(highlighted_tags().empty());
    EXPECT_EQ(held_arrays(), 0u);
}

TEST_F(InputString, HighlightFailurePartWayLeavesTheRestEmpty)
{
    std::vector<Tag> picks{curve("a"), curve("b"), curve("c")};
    ASSERT_EQ(select(picks), 1);
    // The second highlight fails, so one entry is finished, one is begun and one is not reached.
    fail_next(standin::HostOp::UF_DISP_set_highlight, 2, 902);

    EXPECT_EQ(prepare_input_string(false), 2);

    EXPECT_NE(syslog_text().find("UF_DISP_set_highlight(g_par.object[i],1);\n"), std::string::npos);
    // The length is already the full 3 while two entries are unfilled, so those must be zero for
    // the release to be able to walk all of them.
    EXPECT_EQ(g_par.str_num, 3);
    // A tag enters the string only after its highlight worked; the second entry is therefore 0
    // although its pick has a tag.
    EXPECT_EQ(string_ids(), (std::vector<Tag>{picks[0], 0, 0}));
    EXPECT_EQ(highlighted_tags(), (std::vector<Tag>{picks[0]}));
    // The direction is asked only for a complete string.
    EXPECT_EQ(count_of(standin::HostOp::UF_CURVE_ask_offset_direction), 0);
    EXPECT_EQ(object_tags(), picks);

    // The entries never filled are skipped: one unhighlight, for the first pick only.
    int before = count_of(standin::HostOp::UF_DISP_set_highlight);
    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - before, 1);
    EXPECT_TRUE(highlighted_tags().empty());
    EXPECT_EQ(held_arrays(), 0u);
}

TEST_F(InputString, StringListTheHostDidNotMakeIsAFailureNotAWrite)
{
    std::vector<Tag> picks{curve("a"), curve("b")};
    ASSERT_EQ(select(picks), 1);
    // When this call fails the record has no arrays, so filling the entries would write through
    // pointers that lead nowhere.
    fail_next(standin::HostOp::UF_MODL_create_string_list, 1, 909);

    EXPECT_EQ(prepare_input_string(false), 2);

    // One report, naming the host's status and the call that gave no list.
    std::vector<std::string> log = syslog();
    // The exact count shows that the failure is reported once and not again by a later step.
    ASSERT_EQ(log.size(), 5u) << syslog_text();
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the line.
    EXPECT_EQ(log[0].rfind("*** ERROR code 909 at line ", 0), 0u) << log[0];
    EXPECT_EQ(log[3], "UF_MODL_create_string_list(1,g_par.str_num,&g_par.string)");
    // The length goes back to 0 so that later loops over the string do not touch arrays that were
    // never made.
    EXPECT_EQ(g_par.str_num, 0);
    EXPECT_EQ(count_of(standin::HostOp::UF_CURVE_ask_offset_direction), 0);
    EXPECT_TRUE(highlighted_tags().empty());
    EXPECT_EQ(object_tags(), picks);
}

TEST_F(InputString, FirstPreparationAfterLoadAndRepeatedPreparationsAreHarmless)
{
    // The fixture starts from the all-zero record of a freshly loaded library.
    std::vector<Tag> first{curve("a"), curve("b")};
    ASSERT_NO_FATAL_FAILURE(prepare(first));
    // The first preparation frees a record that is still all zero, and the host model must not
    // count that as misuse.
    EXPECT_TRUE(violations().empty());

    // A second preparation right after a release frees an already freed record.
    ASSERT_FALSE(release_input(true));
    std::vector<Tag> second{curve("c")};
    ASSERT_NO_FATAL_FAILURE(prepare(second));
    EXPECT_EQ(string_ids(), second);

    // And one without a release in between replaces the string outright.
    std::vector<Tag> third{curve("d"), curve("e"), curve("f")};
    // Three new curves after one, with the old string still in place, so the arrays have to be
    // made anew for the greater length.
    ASSERT_NO_FATAL_FAILURE(prepare(third));
    EXPECT_EQ(string_ids(), third);
    EXPECT_TRUE(violations().empty());
}

// The suite runs on hosts whose free clears the record and on hosts that leave its pointers;
// either way the tool's record is empty once the input is released, so that no later free or
// read reaches the freed arrays.
TEST_F(InputString, ReleasedRecordIsEmptyWhateverTheHostLeavesInIt)
{
    ASSERT_NO_FATAL_FAILURE(prepare({curve("a"), curve("b")}));
    ASSERT_FALSE(release_input(true));
    // The pointers are checked one by one, because a host that leaves them after the free relies
    // on the tool to clear the record.
    EXPECT_EQ(g_par.string.string, nullptr);
    EXPECT_EQ(g_par.string.dir, nullptr);
    EXPECT_EQ(g_par.string.id, nullptr);

    host_string_t probe;
    // The probe is cleared first, so a pointer found in it later can only come from the create
    // call.
    memset(&probe, 0, sizeof probe);
    ASSERT_EQ(UF_MODL_create_string_list(1, 1, &probe), 0);
    const tag_t *made = probe.id;
    UF_MODL_free_string_list(&probe);
    // This checks the run itself: if the host did not behave as asked for, the checks above would
    // cover the other kind of host without anyone noticing.
    EXPECT_EQ(probe.id == made, quenlar_test::free_keeps_pointers()) << "the host is not the one the run asked for";
}

TEST_F(InputString, ChainingRebuildsTheInputFromTheLastCopyOnly)
{
    std::vector<Tag> picks = prepare_three();
    // The draft method is used because it gives a preview plane, which the chaining then has to
    // remove.
    g_par.method = 1;
    g_par.copy = 3;
    ASSERT_FALSE(show_direction());
    Tag plane = g_par.plane;
    ASSERT_NE(plane, 0u);
    ASSERT_EQ(create_offset_copies(), 4);
    auto requests = offset_requests();
    ASSERT_EQ(requests.size(), 3u);
    // The third request made the last copy. Only its tags are still held, as the arrays of the
    // first two went back during the series.
    std::vector<Tag> last = requests[2].created;
    ASSERT_EQ(object_tags(), last);
    // A frame unlike the first one, so the values checked below can only come from the second
    // question to the host.
    queue_offset_direction(0, {0, 0, -1}, {1, 0, 0}, {7, 8, 9});

    // True releases the old input first and then builds the string from the curves just made.
    EXPECT_EQ(prepare_input_string(true), 0);

    EXPECT_EQ(string_ids(), last);
    EXPECT_EQ(sorted(highlighted_tags()), sorted(last));
    for (Tag t : picks) {
        EXPECT_FALSE(highlighted(t));
    }
    EXPECT_FALSE(object(plane)->alive);
    EXPECT_EQ(g_par.plane, 0u);
    // A chained input goes on with the method in use, unlike a fresh pick, which falls back to
    // distance.
    EXPECT_EQ(g_par.method, 1);
    EXPECT_TRUE(vec_near(vec(g_par.dir), {0, 0, -1}));
    EXPECT_TRUE(vec_near(vec(g_par.draft), {1, 0, 0}));
    EXPECT_TRUE(vec_near(vec(g_par.point), {7, 8, 9}));
    EXPECT_EQ(g_par.obj_num, 0);
    EXPECT_EQ(held_arrays(), 0u);
}

TEST_F(InputString, RefusedChainOfNewCurvesKeepsThemAndTheMethod)
{
    prepare_three();
    g_par.method = 1;
    ASSERT_EQ(create_offset_copies(), 2);
    std::vector<Tag> made = object_tags();
    // Queued after the first input is prepared, so the refusal meets the chained curves and not
    // the original ones.
    queue_offset_direction(670971);

    EXPECT_EQ(prepare_input_string(true), 1);

    EXPECT_EQ(message_boxes().size(), 1u);
    EXPECT_EQ(g_par.method, 1);
    // The new curves stay held, so they can still be released or tried again after the refusal.
    EXPECT_EQ(object_tags(), made);
    EXPECT_EQ(sorted(highlighted_tags()), sorted(made));
}

TEST_F(InputString, FailedReleaseBeforeChainingGivesUp)
{
    prepare_three();
    ASSERT_EQ(create_offset_copies(), 2);
    std::vector<Tag> made = object_tags();
    // The first highlight call of the chaining is the one that turns off the old input, so the
    // failure falls into the release.
    fail_next(standin::HostOp::UF_DISP_set_highlight, 1, 903);

    EXPECT_EQ(prepare_input_string(true), 2);

    EXPECT_NE(syslog_text().find("UF_DISP_set_highlight(g_par.string.id[i],0);\n"), std::string::npos);
    // The old string is given up even though its release failed, while the new curves are still
    // held.
    EXPECT_EQ(g_par.str_num, 0);
    EXPECT_EQ(object_tags(), made);
    // The one call is from preparing the original input; the chaining stopped before asking for a
    // direction.
    EXPECT_EQ(count_of(standin::HostOp::UF_CURVE_ask_offset_direction), 1);
}

TEST_F(InputString, ReleaseLeavesThePickUnlessAskedAndSkipsEmptyEntries)
{
    std::vector<Tag> picks{curve("a"), curve("b"), curve("c")};
    ASSERT_EQ(select(picks), 1);
    // A refused chain is the way to have a string and a pick at the same time, since an accepted
    // one gives the pick's array back.
    queue_offset_direction(1395037);
    ASSERT_EQ(prepare_input_string(false), 1);
    g_par.string.id[1] = 0;  // as after the curve was deleted
    ASSERT_EQ(UF_DISP_set_highlight(picks[1], 0), 0);

    int highlights = count_of(standin::HostOp::UF_DISP_set_highlight);
    // With false only the string is released: two unhighlights for three entries, and the pick's
    // array stays.
    EXPECT_FALSE(release_input(false));
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - highlights, 2);
    EXPECT_EQ(count_of(standin::HostOp::UF_OBJ_delete_object), 0);
    EXPECT_EQ(object_tags(), picks);
    EXPECT_EQ(held_arrays(), 1u);
    EXPECT_EQ(g_par.str_num, 0);
    EXPECT_TRUE(highlighted_tags().empty());

    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(g_par.obj_num, 0);
    EXPECT_EQ(held_arrays(), 0u);
    // The third release finds neither a string nor a pick, so the number of frees must not change.
    int frees = count_of(standin::HostOp::UF_free);
    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(count_of(standin::HostOp::UF_free), frees);
}

TEST_F(InputString, FailedReleaseStepsStopAtOnce)
{
    struct Case {
        const char *name;
        standin::HostOp op;
        const char *call_text;
    } cases[] = {
        {"unhighlight", standin::HostOp::UF_DISP_set_highlight, "UF_DISP_set_highlight(g_par.string.id[i],0)"},
        {"plane", standin::HostOp::UF_OBJ_delete_object, "UF_OBJ_delete_object(g_par.plane)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(prepare_three());
        g_par.method = 1;
        ASSERT_FALSE(show_direction());
        Tag plane = g_par.plane;
        // Armed after the marker is shown, so the fault meets the first such call of the release
        // and not one of the preparation.
        fail_next(c.op, 1, 904);

        EXPECT_TRUE(release_input(true));

        EXPECT_NE(syslog_text().find(std::string(c.call_text) + ";\n"), std::string::npos);
        // The string and the pick are given up even on a failure. The plane stays in both cases:
        // either the unhighlight failed before it was reached, or its own deletion failed.
        EXPECT_EQ(g_par.str_num, 0);
        EXPECT_EQ(g_par.obj_num, 0);
        EXPECT_EQ(g_par.plane, plane);
        EXPECT_TRUE(object(plane)->alive);

        // The next release finishes the job.
        EXPECT_FALSE(release_input(true));
        // The tag kept from the failed attempt is what lets this release find the plane.
        EXPECT_EQ(g_par.plane, 0u);
        EXPECT_FALSE(object(plane)->alive);
    }
}

}  // namespace
}  // namespace io
