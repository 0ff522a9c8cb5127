// What becomes of the input curves after a complete series: kept, blanked or deleted, with
// solid edges left alone.
#include "io_test.h"

namespace io {
namespace {

using namespace standin;

// Per entry of the input: 'c' a curve, 'e' a solid edge, 'f' a solid face (type 70 with a
// subtype other than the edge's), '0' an entry already emptied.
// Expected per entry: 'B' blanked, 'D' deleted, 'U' only unhighlighted, 'E' an edge left
// highlighted, 'H' an entry untouched (still highlighted), '0' an empty entry nobody asked about.
class Dispose : public ToolTest {
protected:
    // One tag for each letter of the chain, also for '0', whose curve exists although its entry in
    // the string is empty.
    std::vector<Tag> tags;

    // Makes the objects, lets the tool prepare its string from them, and rebuilds that string by
    // hand if the chain has a face or an empty entry. For "c0c" three curves are made and the
    // entries become first tag, 0, third tag.
    void build(const std::string &chain)
    {
        std::vector<Tag> picks;
        for (size_t i = 0; i < chain.size(); i++) {
            std::string name = std::string(1, chain[i]) + std::to_string(i);
            // Curves alternate between line and arc by position, so longer chains hold both types.
            tags.push_back(chain[i] == 'e' ? edge(name)
                           : chain[i] == 'f' ? add_object(type::solid, subtype::solid_face, name)
                                             : curve(name, i % 2 ? type::arc : type::line));
            // The mask would drop a face; it goes into the string by hand below.
            if (chain[i] != 'f')
                picks.push_back(tags.back());
        }
        ASSERT_NO_FATAL_FAILURE(prepare(picks));
        if (chain.find_first_of("f0") == std::string::npos)
            return;
        // Rebuild the string with the entries the selection cannot deliver.
        UF_MODL_free_string_list(&g_par.string);
        // The record is freed, initialised and created again in that order, so that the new arrays
        // do not replace ones still owned.
        UF_MODL_init_string_list(&g_par.string);
        g_par.str_num = static_cast<int>(chain.size());
        UF_MODL_create_string_list(1, g_par.str_num, &g_par.string);
        // One string with all entries, running forwards, which is the same shape that the tool's
        // own preparation gives.
        g_par.string.num = 1;
        g_par.string.string[0] = g_par.str_num;
        g_par.string.dir[0] = 1;
        for (size_t i = 0; i < chain.size(); i++) {
            g_par.string.id[i] = chain[i] == '0' ? 0 : tags[i];
            // The face was not in the pick, so nothing has highlighted it yet; it is lit here to
            // start out like the other entries.
            if (chain[i] == 'f') {
                ASSERT_EQ(UF_DISP_set_highlight(tags[i], 1), 0);
            }
        }
    }

    void expect(const std::string &want)
    {
        // Each letter stands for one entry, so the lengths must agree before the loop indexes the
        // tags.
        ASSERT_EQ(want.size(), tags.size());
        for (size_t i = 0; i < want.size(); i++) {
            SCOPED_TRACE("entry " + std::to_string(i) + " expected " + want[i]);
            // The host model still answers for a deleted object, with alive false, so a missing
            // answer means a wrong tag and ends the check.
            auto info = object(tags[i]);
            ASSERT_TRUE(info);
            Tag id = g_par.string.id[i];
            switch (want[i]) {
            case 'B':
                EXPECT_TRUE(info->alive && info->blanked);
                EXPECT_FALSE(highlighted(tags[i]));
                EXPECT_EQ(id, tags[i]);
                break;
            case 'D':
                EXPECT_FALSE(info->alive);
                // A deleted curve must leave a zero in the string, or the release would pass a
                // dead tag to the host.
                EXPECT_EQ(id, 0u);
                break;
            case 'U':
                EXPECT_TRUE(info->alive && !info->blanked);
                EXPECT_FALSE(highlighted(tags[i]));
                EXPECT_EQ(id, tags[i]);
                break;
            // E and H look the same from outside. The difference is whether the type was asked,
            // which the test of the choices checks by counting calls.
            case 'E':
            case 'H':
                EXPECT_TRUE(info->alive && !info->blanked);
                EXPECT_TRUE(highlighted(tags[i]));
                EXPECT_EQ(id, tags[i]);
                break;
            case '0':
                // The curve behind an emptied entry must be untouched, since the tool no longer
                // has its tag.
                EXPECT_TRUE(info->alive && !info->blanked);
                EXPECT_EQ(id, 0u);
                break;
            }
        }
    }
};

struct Choice {
    const char *name;
    // Up to 0 keeps the curves, 1 blanks them and anything above deletes them.
    int input;
    std::string chain, want;
};

void PrintTo(const Choice &c, std::ostream *os) { *os << c.name; }

class DisposeChoice : public Dispose, public ::testing::WithParamInterface<Choice> {};

TEST_P(DisposeChoice, DecidesForEveryCurveAndSparesEdges)
{
    const Choice &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(build(c.chain));
    g_par.input = c.input;
    // Building the chain makes highlight calls of its own, so only the difference from here on
    // counts.
    int asks = count_of(standin::HostOp::UF_OBJ_ask_type_and_subtype), lights = count_of(standin::HostOp::UF_DISP_set_highlight);

    EXPECT_FALSE(dispose_input_curves());

    ASSERT_NO_FATAL_FAILURE(expect(c.want));
    // Counts the expected letters that occur in the given set: for "DEDE", count("BDU") is 2 and
    // count("BDUE") is 4.
    auto count = [&](const std::string &of) {
        return static_cast<int>(std::count_if(c.want.begin(), c.want.end(),
                                              [&](char w) { return of.find(w) != std::string::npos; }));
    };
    // Each nonempty entry has its type asked once, because only the type tells an edge from a
    // curve.
    EXPECT_EQ(count_of(standin::HostOp::UF_OBJ_ask_type_and_subtype) - asks, count("BDUE"));
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - lights, count("BDU"));
    EXPECT_EQ(count_of(standin::HostOp::UF_OBJ_delete_object), count("D"));
    EXPECT_EQ(count_of(standin::HostOp::UF_OBJ_set_blank_status), count("B"));
    // Deleted entries are zeroed in place and the length stays, so the positions of the others do
    // not move.
    EXPECT_EQ(g_par.str_num, static_cast<int>(c.chain.size()));
    EXPECT_TRUE(syslog().empty());

    // The release that follows makes no call for a deleted curve.
    lights = count_of(standin::HostOp::UF_DISP_set_highlight);
    EXPECT_FALSE(release_input(true));
    EXPECT_EQ(count_of(standin::HostOp::UF_DISP_set_highlight) - lights, count("BUE"));
    for (size_t i = 0; i < tags.size(); i++) {
        // The curve of an emptied entry may still be lit from the preparation, and the release has
        // no tag to turn it off with, so it is left out.
        EXPECT_TRUE(c.want[i] == '0' || !highlighted(tags[i])) << i;
    }
}

// In the mixed chains the edges between the curves are passed over and the loop goes on. A face
// shares the type of an edge but not its subtype, so it is deleted like a curve.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisposeChoice,
    ::testing::Values(Choice{"blank_three_curves", 1, "ccc", "BBB"},
                      Choice{"delete_three_curves", 2, "ccc", "DDD"},
                      Choice{"any_choice_above_1_deletes", 5, "cc", "DD"},
                      Choice{"edges_only", 2, "ee", "EE"},
                      Choice{"mixed_chain_deleted", 2, "cece", "DEDE"},
                      Choice{"mixed_chain_blanked", 1, "ecc", "EBB"},
                      Choice{"keep_only_unhighlights", 0, "cc", "UU"},
                      Choice{"negative_keeps", -1, "c", "U"},
                      Choice{"empty_entries_are_skipped", 2, "c0c", "D0D"},
                      Choice{"a_face_is_no_edge", 2, "cf", "DD"}),
    [](const auto &info) { return std::string(info.param.name); });

struct Failure {
    const char *name;
    int input;
    standin::HostOp op;
    int nth;  // which call of op during the disposal fails
    const char *call_text;
    // The state of all three entries after the failure, in the same letters as a successful
    // disposal.
    std::string want;
};

void PrintTo(const Failure &c, std::ostream *os) { *os << c.name; }

class DisposeFailure : public Dispose, public ::testing::WithParamInterface<Failure> {};

TEST_P(DisposeFailure, LeavesTheEarlierEntriesDone)
{
    const Failure &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(build("ccc"));
    g_par.input = c.input;
    // The fault is set after the chain is built, so the calls of the preparation do not use it up.
    fail_next(c.op, c.nth, 905);

    EXPECT_TRUE(dispose_input_curves());

    EXPECT_NE(syslog_text().find("*** ERROR code 905 at line "), std::string::npos);
    EXPECT_NE(syslog_text().find(std::string(c.call_text) + ";\n"), std::string::npos);
    EXPECT_TRUE(message_boxes().empty());
    // Nothing is undone: entries before the failure stay finished and those after it are not
    // touched.
    ASSERT_NO_FATAL_FAILURE(expect(c.want));
}

// Each entry goes through three steps: ask the type, unhighlight, then delete or blank. If the
// second deletion fails, the first curve is gone, the second is unhighlighted but alive with its
// tag kept, and the third is untouched, which reads DUH.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisposeFailure,
    ::testing::Values(
        Failure{"type_of_the_second", 2, standin::HostOp::UF_OBJ_ask_type_and_subtype, 2,
                "UF_OBJ_ask_type_and_subtype(g_par.string.id[i],&type,&subtype)", "DHH"},
        Failure{"type_of_the_first", 1, standin::HostOp::UF_OBJ_ask_type_and_subtype, 1,
                "UF_OBJ_ask_type_and_subtype(g_par.string.id[i],&type,&subtype)", "HHH"},
        Failure{"unhighlight_of_the_second", 2, standin::HostOp::UF_DISP_set_highlight, 2,
                "UF_DISP_set_highlight(g_par.string.id[i],0)", "DHH"},
        Failure{"delete_of_the_second", 2, standin::HostOp::UF_OBJ_delete_object, 2,
                "UF_OBJ_delete_object(g_par.string.id[i])", "DUH"},
        Failure{"blank_of_the_third", 1, standin::HostOp::UF_OBJ_set_blank_status, 3,
                "UF_OBJ_set_blank_status(g_par.string.id[i],UF_OBJ_BLANKED)", "BBU"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace io
