/*
 * Brings the tool into a known state for a test and reads its state back as plain vectors. SetUp
 * clears g_par, opens the host bracket and sets the defaults; select and prepare then script the
 * host's answers first and call the tool's own code after, so g_par is filled the way a user's
 * pick fills it. TearDown releases the input while the bracket is still open.
 */
#include "io_test.h"

namespace io {

void fail_next(standin::HostOp op, int k, int status)
{
    // The injected position counts from the first call of op, so the calls already made are added:
    // after three calls, k = 1 hits the fourth.
    standin::inject_fault(op, count_of(op) + k, status);
}

long journal_index(standin::HostOp op, int n)
{
    auto journal = standin::journal();
    // n goes down only on entries of op, because the second test is skipped for others: with n = 1
    // the first match leaves 0 and the second is returned.
    for (size_t i = 0; i < journal.size(); i++)
        if (journal[i].op == op && n-- == 0)
            return static_cast<long>(i);
    return -1;
}

Tag curve(const std::string &name, int type)
{
    return standin::add_object(type, 0, name);
}

Tag edge(const std::string &name)
{
    return standin::add_object(standin::type::solid, standin::subtype::solid_edge, name);
}

std::vector<Tag> sorted(std::vector<Tag> tags)
{
    std::sort(tags.begin(), tags.end());
    return tags;
}

std::vector<Tag> string_ids()
{
    std::vector<Tag> ids;
    for (int i = 0; i < g_par.str_num; i++)
        ids.push_back(g_par.string.id[i]);
    return ids;
}

std::vector<Tag> object_tags()
{
    std::vector<Tag> tags;
    for (int i = 0; i < g_par.obj_num; i++)
        tags.push_back(g_par.object[i]);
    return tags;
}

Vec3 vec(const double v[3])
{
    return {v[0], v[1], v[2]};
}

void ToolTest::SetUp()
{
    HostTest::SetUp();
    // Every test is a fresh load of the library on a fresh host.
    g_par = offset_par_t{};
    ASSERT_EQ(UF_initialize(), 0);
    set_defaults();
}

void ToolTest::TearDown()
{
    // What the run driver does after every pass; a tool that leaked would still show.
    standin::clear_faults();
    release_input(true);
    UF_terminate();
    HostTest::TearDown();
}

int ToolTest::select(const std::vector<Tag> &picks)
{
    standin::queue_selection(1, picks);
    int response = 0;
    EXPECT_EQ(UF_UI_select_with_class_dialog("chain", "offset", UF_UI_SEL_SCOPE_WORK_PART, InitProc,
                                             NULL, &response, &g_par.obj_num, &g_par.object),
              0);
    return response;
}

void ToolTest::prepare(const std::vector<Tag> &picks, const Vec3 &dir, const Vec3 &draft,
                       const Vec3 &point)
{
    // A failed ASSERT leaves only this function, so a caller that needs the prepared input has to
    // check HasFatalFailure itself.
    ASSERT_EQ(select(picks), 1);
    ASSERT_EQ(g_par.obj_num, static_cast<int>(picks.size()));
    standin::queue_offset_direction(0, dir, draft, point);
    ASSERT_EQ(prepare_input_string(false), 0);
}

std::vector<Tag> ToolTest::prepare_three()
{
    std::vector<Tag> picks{curve("a"), curve("b"), curve("c")};
    prepare(picks);
    return picks;
}

}  // namespace io
