// The state record across runs and passes: every run starts from the defaults, every pass
// from one copy without reversal, and the dialog values carry over from pass to pass.
#include <optional>
#include <string>

#include "quenlar.h"
#include "run_support.h"

namespace {

using quenlar_test::HostTest;
using quenlar_test::vec_near;
using run_test::run_tool;
using run_test::two_lines;
using standin::Step;

class RunState : public HostTest {};

const standin::ItemState &item(const standin::DialogSnapshot &snap, const std::string &id)
{
    static const standin::ItemState missing;
    for (const standin::ItemState &it : snap.items)
        if (it.id == id)
            return it;
    ADD_FAILURE() << "the dialog has no item " << id;
    return missing;
}

// The items as the constructor of the dialog-th opening of this session left them.
std::optional<standin::DialogSnapshot> opened(int dialog)
{
    for (const standin::DialogSnapshot &s : standin::dialog_snapshots())
        if (s.dialog == dialog && s.step == 0)
            return s;
    return std::nullopt;
}

// Keeps a copy of the whole record as it is when the first selection dialog opens.
class FirstPassRecord {
public:
    FirstPassRecord()
    {
        standin::set_event_listener([this](const standin::Event &e) {
            if (e.kind == standin::EventKind::selection && !record_)
                record_ = g_par;
        });
    }
    ~FirstPassRecord() { standin::set_event_listener({}); }
    const std::optional<offset_par_t> &record() const { return record_; }

private:
    std::optional<offset_par_t> record_;
};

TEST_F(RunState, SecondRunStartsFromTheDefaults)
{
    // The first run changes every value its dialog lets the user change, and the chain's frame,
    // and ends in the pass that changed them.
    standin::queue_selection(1, two_lines());
    standin::queue_offset_direction(0, {0, 1, 0}, {1, 0, 0}, {5, 6, 7});
    standin::queue_dialog({Step::set_real("DISTANCE", 3.0), Step::set_real("EXTEND", 2.5),
                           Step::set_real("TOLERANCE", 0.01), Step::set_int("COPY", 3),
                           Step::toggle("GROUP"), Step::choose("INPUT", 1), Step::choose("SELECT", 1),
                           Step::choose("TRIM", 2), Step::toggle("ROUGH"), Step::choose("METHOD", 1),
                           Step::set_real("HEIGHT", 5.0), Step::set_real("ANGLE", 10.0), Step::apply(),
                           Step::press("REVERSE"), Step::cancel()});
    run_tool();
    ASSERT_EQ(g_par.method, 1);
    ASSERT_EQ(g_par.distance, 3.0);
    ASSERT_EQ(g_par.height, 5.0);
    ASSERT_EQ(g_par.angle, 10.0);
    ASSERT_EQ(g_par.trim, 2);
    ASSERT_EQ(g_par.extend, 2.5);
    ASSERT_EQ(g_par.group, 1);
    ASSERT_EQ(g_par.tolerance, 0.01);
    ASSERT_EQ(g_par.copy, 3);
    ASSERT_EQ(g_par.rough, 1);
    ASSERT_EQ(g_par.input, 1);
    ASSERT_EQ(g_par.select, 1);
    ASSERT_TRUE(g_par.reverse);
    ASSERT_TRUE(g_par.committed);
    ASSERT_TRUE(vec_near({g_par.dir[0], g_par.dir[1], g_par.dir[2]}, {0, 1, 0}));
    ASSERT_TRUE(vec_near({g_par.point[0], g_par.point[1], g_par.point[2]}, {5, 6, 7}));
    // What a run with the axial method would leave; the dialog cannot reach it.
    g_par.dimension = 9.0;
    g_par.vector = 6;
    g_par.axis[0] = 1.0, g_par.axis[1] = 0.0, g_par.axis[2] = 0.0;
    g_par.failed = true;

    FirstPassRecord first;
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::cancel()});
    run_tool();

    ASSERT_TRUE(first.record().has_value());
    const offset_par_t &p = *first.record();
    EXPECT_EQ(p.method, 0);
    EXPECT_EQ(p.distance, 1.0);
    EXPECT_EQ(p.height, 1.0);
    EXPECT_EQ(p.angle, 0.0);
    EXPECT_EQ(p.dimension, 1.0);
    EXPECT_EQ(p.vector, 2);
    EXPECT_EQ(p.trim, 1);
    EXPECT_EQ(p.extend, 1.0);
    EXPECT_EQ(p.group, 0);
    EXPECT_EQ(p.tolerance, 0.001);
    EXPECT_EQ(p.copy, 1);
    EXPECT_EQ(p.rough, 0);
    EXPECT_EQ(p.input, 0);
    EXPECT_EQ(p.select, 0);
    EXPECT_FALSE(p.reverse);
    EXPECT_TRUE(vec_near({p.dir[0], p.dir[1], p.dir[2]}, {0, 0, 1}));
    EXPECT_TRUE(vec_near({p.draft[0], p.draft[1], p.draft[2]}, {0, 0, 1}));
    EXPECT_TRUE(vec_near({p.axis[0], p.axis[1], p.axis[2]}, {0, 0, 1}));
    EXPECT_TRUE(vec_near({p.point[0], p.point[1], p.point[2]}, {0, 0, 0}));
    EXPECT_EQ(p.plane, 0u);
    EXPECT_FALSE(p.failed);
    EXPECT_FALSE(p.committed);
    EXPECT_EQ(p.str_num, 0);
    EXPECT_EQ(p.obj_num, 0);

    // The second run's dialog opens with the defaults.
    std::optional<standin::DialogSnapshot> snap = opened(2);
    ASSERT_TRUE(snap.has_value());
    struct Expected {
        const char *id;
        int integer;
        double real;
    };
    const Expected defaults[] = {
        {"METHOD", 0, 0}, {"DISTANCE", 0, 1.0}, {"HEIGHT", 0, 1.0}, {"ANGLE", 0, 0.0},
        {"DIMENSION", 0, 1.0}, {"VECTOR", 2, 0}, {"TRIM", 1, 0}, {"EXTEND", 0, 1.0},
        {"GROUP", 0, 0}, {"TOLERANCE", 0, 0.001}, {"COPY", 1, 0}, {"ROUGH", 0, 0},
        {"INPUT", 0, 0}, {"SELECT", 0, 0},
    };
    for (const Expected &d : defaults) {
        SCOPED_TRACE(d.id);
        const standin::ItemState &it = item(*snap, d.id);
        if (it.kind == standin::ItemKind::real) {
            EXPECT_EQ(it.real, d.real);
        } else {
            EXPECT_EQ(it.integer, d.integer);
        }
    }
}

// The release after the pass fails to delete the preview plane, so the plane's tag stays in
// the record; the run's undo takes the plane away. The next run in the same load has a plane
// of its own to make, and none to delete.
TEST_F(RunState, SecondRunAfterAFailedPlaneDeletionStartsWithoutAPlane)
{
    const int fault = 4711;
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::choose("METHOD", 1), Step::cancel()});
    standin::inject_fault(standin::HostOp::UF_OBJ_delete_object, 1, fault);
    run_tool();
    ASSERT_NE(g_par.plane, 0u) << "the failed deletion keeps the plane's tag";
    ASSERT_FALSE(standin::object(g_par.plane)->alive) << "the run's undo takes the plane away";
    ASSERT_EQ(run_test::syslog_reports().size(), 1u);

    FirstPassRecord first;
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::choose("METHOD", 1), Step::cancel()});
    run_tool();

    ASSERT_TRUE(first.record().has_value());
    EXPECT_EQ(first.record()->plane, 0u);
    EXPECT_EQ(run_test::syslog_reports().size(), 1u) << "the second run reported a failure";
    EXPECT_EQ(standin::dialog_responses(), (std::vector<int>{3, 3}));
    int planes = 0;
    for (const standin::ObjectInfo &o : standin::objects())
        planes += o.type == standin::type::plane;
    EXPECT_EQ(planes, 2) << "each run made its own preview plane";
    EXPECT_TRUE(standin::live_objects(standin::type::plane).empty());
}

// What the record holds when a pass has ended, and at the start of the next pass.
struct PassEnd {
    int copy = 0;
    bool reverse = false, committed = false;
    std::optional<standin::Cone> cone;
};

TEST_F(RunState, EachPassStartsWithOneCopyNoReversalAndDistanceMethod)
{
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::set_real("DISTANCE", 3.0), Step::set_int("COPY", 5),
                           Step::choose("METHOD", 1), Step::set_real("HEIGHT", 5.0),
                           Step::set_real("ANGLE", 10.0), Step::press("REVERSE"), Step::ok()});
    standin::queue_selection(1, two_lines());
    standin::queue_dialog({Step::cancel()});

    std::optional<PassEnd> first_end;
    run_test::PassWatch watch([&](const standin::Event &e) {
        // The fresh mark after the first pass: that pass is over.
        if (e.kind == standin::EventKind::mark_set && e.value == 2) {
            first_end = PassEnd{g_par.copy, g_par.reverse, g_par.committed, standin::last_conehead()};
            // No dialog outcome lets the run go on with failed set; the loop clears it all the same.
            g_par.failed = true;
        }
    });
    run_tool();

    ASSERT_TRUE(first_end.has_value());
    EXPECT_EQ(first_end->copy, 5);
    EXPECT_TRUE(first_end->reverse);
    EXPECT_TRUE(first_end->committed);
    ASSERT_TRUE(first_end->cone.has_value());
    EXPECT_TRUE(vec_near(first_end->cone->vec, {-1, 0, 0})) << "the first pass drew a reversed marker";

    ASSERT_EQ(watch.starts().size(), 2u);
    const run_test::PassStart &second = watch.starts()[1];
    EXPECT_EQ(second.copy, 1);
    EXPECT_FALSE(second.reverse);
    EXPECT_FALSE(second.failed);
    EXPECT_FALSE(second.committed);

    std::optional<standin::DialogSnapshot> snap = opened(2);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ(item(*snap, "COPY").integer, 1);
    EXPECT_EQ(item(*snap, "METHOD").integer, 0);
    EXPECT_TRUE(item(*snap, "DISTANCE").sensitive);
    EXPECT_FALSE(item(*snap, "HEIGHT").sensitive);
    EXPECT_EQ(item(*snap, "DISTANCE").real, 3.0);
    EXPECT_EQ(item(*snap, "HEIGHT").real, 5.0);
    EXPECT_EQ(item(*snap, "ANGLE").real, 10.0);
    std::optional<standin::Cone> cone = standin::last_conehead();
    ASSERT_TRUE(cone.has_value());
    EXPECT_TRUE(vec_near(cone->vec, {1, 0, 0})) << "the second dialog opened with the marker reversed";
}

}  // namespace
