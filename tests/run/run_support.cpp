#include "run_support.h"

#include <map>

#include "quenlar.h"

namespace run_test {

void run_tool()
{
    char param[1] = {'\0'};
    int retcode = 0;
    ufusr(param, &retcode, 0);
}

std::vector<standin::Tag> two_lines()
{
    return {standin::add_object(standin::type::line, 0, "a"),
            standin::add_object(standin::type::line, 0, "b")};
}

namespace {

// Walks the journal keeping the bracket depth: the driver works at depth 1 (its own
// UF_initialize and UF_terminate cross 0 and 1), the dialog callbacks nest one deeper.
template <typename Visit>
void walk_driver_calls(Visit visit)
{
    // For example, the driver's init at depth 0 is its own and gives 1, a callback's init at 1 is
    // not and gives 2, its term at 2 is not and returns to 1, and the last term at 1 is the
    // driver's again.
    int depth = 0;
    for (const standin::Call &c : standin::journal()) {
        bool own;
        if (c.op == standin::HostOp::UF_initialize) {
            own = depth == 0;
            // A failed initialize opens no bracket; counting it would shift the depth of all later
            // calls.
            if (c.status == 0)
                ++depth;
        } else if (c.op == standin::HostOp::UF_terminate) {
            own = depth <= 1;
            if (c.status == 0)
                --depth;
        } else {
            own = depth <= 1;
        }
        visit(c, own);
    }
}

}  // namespace

std::string driver_calls()
{
    using standin::HostOp;
    static const std::map<HostOp, std::string> words = {
        {HostOp::UF_initialize, "init"},
        {HostOp::UF_terminate, "term"},
        {HostOp::UF_PART_ask_display_part, "part"},
        {HostOp::UF_UNDO_set_mark, "mark"},
        {HostOp::UF_UNDO_undo_to_last_mark, "undo"},
        {HostOp::UF_UNDO_delete_mark, "unmark"},
        {HostOp::UF_UI_set_status, "status"},
        {HostOp::UF_UI_select_with_class_dialog, "select"},
        {HostOp::UF_STYLER_create_dialog, "dialog"},
        {HostOp::uc1601, "message"},
    };
    std::string out;
    walk_driver_calls([&](const standin::Call &c, bool own) {
        auto w = words.find(c.op);
        if (!own || w == words.end())
            return;
        if (!out.empty())
            out += ' ';
        out += w->second;
        if (c.status != 0)
            out += '!';
    });
    return out;
}

int first_driver_call_after(standin::HostOp op, standin::HostOp after)
{
    int nth = 0, found = 0;
    bool seen = false;
    // Calls from callbacks raise nth too, which matches how inject_fault numbers them. The result
    // is 0 when no call fits.
    walk_driver_calls([&](const standin::Call &c, bool own) {
        if (found)
            return;
        if (c.op == op) {
            ++nth;
            if (seen && own)
                found = nth;
        }
        // Set after the test above, so when op and after are the same the first call cannot be its
        // own answer.
        if (c.op == after)
            seen = true;
    });
    return found;
}

Results offset_results()
{
    Results r;
    for (const standin::ObjectInfo &o : standin::objects()) {
        if (o.request < 0)
            continue;
        if (o.alive)
            ++r.alive;
        else
            ++r.gone;
    }
    return r;
}

std::string mark_letters()
{
    std::string out;
    for (const standin::Mark &m : standin::marks())
        out += m.deleted ? 'd' : 'k';
    return out;
}

std::vector<std::string> syslog_reports()
{
    std::vector<std::string> reports;
    for (const std::string &piece : standin::syslog()) {
        // A header piece opens a new report and later pieces join it. The empty check gives text
        // before any header its own entry, so back() is never called on an empty vector.
        if (piece.rfind("*** ERROR", 0) == 0 || reports.empty())
            reports.emplace_back();
        reports.back() += piece;
    }
    return reports;
}

PassWatch::PassWatch(std::function<void(const standin::Event &)> also)
{
    standin::set_event_listener([this, also](const standin::Event &e) {
        if (e.kind != standin::EventKind::selection) {
            if (also)
                also(e);
            return;
        }
        PassStart s;
#ifndef QUENLAR_SHIPPED_MODULE  // the record is not to be seen from outside the module
        // In a shipped-module build these fields keep their defaults and say nothing about the
        // tool.
        s.copy = g_par.copy;
        s.reverse = g_par.reverse;
        s.failed = g_par.failed;
        s.committed = g_par.committed;
        s.str_num = g_par.str_num;
        s.obj_num = g_par.obj_num;
        s.plane = g_par.plane;
#endif
        s.highlighted = standin::highlighted_tags().size();
        s.held_arrays = standin::held_arrays();
        starts_.push_back(s);
    });
}

// The listener holds this, so it must be gone before starts_ is.
PassWatch::~PassWatch() { standin::set_event_listener({}); }

}  // namespace run_test
