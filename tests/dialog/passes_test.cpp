// Runs of several passes: what a dialog opens with, how Apply goes on from its own result, and
// which work the undo marks keep.
#include <ostream>

#include "dialog_session.h"

namespace dialog_test {
namespace {

using standin::ObjectInfo;

class Passes : public DialogTest {};

// Every value the user can reach, changed away from its default.
const std::vector<Step> kEverything{
    Step::set_real("DISTANCE", 5.0), Step::set_real("EXTEND", 0.5), Step::set_real("TOLERANCE", 0.01),
    Step::set_int("COPY", 3),        Step::toggle("GROUP"),          Step::choose("INPUT", 1),
    Step::choose("SELECT", 1),       Step::choose("METHOD", 1),      Step::set_real("HEIGHT", 2.5),
    Step::set_real("ANGLE", 7.0),    Step::choose("TRIM", 2),        Step::toggle("ROUGH"),
    Step::press("REVERSE")};

struct Expected {
    int method;
    double distance, height, angle, dimension;
    int vector, trim;
    double extend;
    int group;
    double tolerance;
    int copy, rough, input, select;
};

void expect_values(const standin::DialogSnapshot &s, const Expected &e) {
    EXPECT_EQ(item(s, "METHOD").integer, e.method);
    EXPECT_EQ(item(s, "DISTANCE").real, e.distance);
    EXPECT_EQ(item(s, "HEIGHT").real, e.height);
    EXPECT_EQ(item(s, "ANGLE").real, e.angle);
    EXPECT_EQ(item(s, "DIMENSION").real, e.dimension);
    EXPECT_EQ(item(s, "VECTOR").integer, e.vector);
    EXPECT_EQ(item(s, "TRIM").integer, e.trim);
    EXPECT_EQ(item(s, "EXTEND").real, e.extend);
    EXPECT_EQ(item(s, "GROUP").integer, e.group);
    EXPECT_EQ(item(s, "TOLERANCE").real, e.tolerance);
    EXPECT_EQ(item(s, "COPY").integer, e.copy);
    EXPECT_EQ(item(s, "ROUGH").integer, e.rough);
    EXPECT_EQ(item(s, "INPUT").integer, e.input);
    EXPECT_EQ(item(s, "SELECT").integer, e.select);
}

const Expected kDefaults{0, 1.0, 1.0, 0.0, 1.0, 2, 1, 1.0, 0, 0.001, 1, 0, 0, 0};

TEST_F(Passes, FirstDialogOpensWithTheDefaults) {
    queue_pass(make_chain(), {Step::close_box()});
    run_tool();
    expect_values(snapshot_open(1), kDefaults);
}

// The next pass keeps what was read, but starts again with one copy, the distance method of a
// fresh pick and the side the host reports.
TEST_F(Passes, ValuesCarryOverToTheNextPass) {
    standin::queue_offset_direction(0, {0, 1, 0});
    standin::queue_offset_direction(0, {0, 1, 0});
    std::vector<Step> first = kEverything;
    first.push_back(Step::ok());
    queue_pass(make_chain(3, "a"), first);
    queue_pass(make_chain(2, "b"), {Step::close_box()});
    run_tool();

    ASSERT_EQ(standin::dialog_responses(), (std::vector<int>{1, 3}));
    expect_values(snapshot_open(2), {0, 5.0, 2.5, 7.0, 1.0, 2, 2, 0.5, 1, 0.01, 1, 1, 1, 1});
    Seen second = opened(2);
    EXPECT_FALSE(second.reverse);
    ASSERT_TRUE(second.cone.has_value());
    EXPECT_TRUE(quenlar_test::vec_near(second.cone->vec, {0, 1, 0}));
    EXPECT_EQ(g_par.copy, 1);
}

TEST_F(Passes, SecondRunStartsFromTheDefaults) {
    std::vector<Step> first = kEverything;
    first.push_back(Step::ok());
    queue_pass(make_chain(3, "a"), first);
    run_tool();
    queue_pass(make_chain(3, "b"), {Step::close_box()});
    run_tool();

    ASSERT_FALSE(standin::dialog_snapshots().empty());
    ASSERT_EQ(standin::dialog_snapshots().back().dialog, 2);
    expect_values(snapshot_open(2), kDefaults);
}

class Chaining : public DialogTest, public ::testing::WithParamInterface<int> {};

// With SELECT 0 every Apply disposes of its input as INPUT says and goes on from the curves of
// its last copy.
TEST_P(Chaining, ApplyGoesOnFromTheLastCopy) {
    const int input = GetParam();
    std::vector<Tag> chain = make_chain();
    queue_pass(chain, {Step::choose("INPUT", input), Step::set_int("COPY", 2), Step::apply(), Step::apply(),
                       Step::close_box()});
    run_tool();

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].curves, chain);
    EXPECT_EQ(requests[1].curves, chain);
    // Copy 2 of the first Apply is the input of the second; copy 1 is left alone.
    const std::vector<Tag> copy1 = requests[0].created, copy2 = requests[1].created;
    EXPECT_EQ(requests[2].curves, copy2);
    EXPECT_EQ(requests[3].curves, copy2);
    EXPECT_EQ(requests[2].distance_text, "1.0000000000000000");
    EXPECT_EQ(requests[3].distance_text, "2.0000000000000000");

    // Between the Applies the new input is what is highlighted.
    std::vector<Tag> lit = after_step(Step::apply()).highlighted;
    EXPECT_EQ(lit, copy2);

    auto disposed = [&](const std::vector<Tag> &tags, const char *what) {
        for (Tag t : tags) {
            std::optional<ObjectInfo> o = standin::object(t);
            ASSERT_TRUE(o.has_value());
            EXPECT_EQ(o->alive, input < 2) << what << " " << t;
            EXPECT_EQ(o->alive && o->blanked, input == 1) << what << " " << t;
        }
    };
    disposed(chain, "input curve");
    disposed(copy2, "first result");
    for (const std::vector<Tag> &kept : {copy1, requests[2].created, requests[3].created})
        for (Tag t : kept) {
            EXPECT_TRUE(standin::object(t)->alive) << t;
            EXPECT_FALSE(standin::object(t)->blanked) << t;
        }
    EXPECT_EQ(standin::marks().size(), 2u);
    EXPECT_TRUE(standin::highlighted_tags().empty());
}

INSTANTIATE_TEST_SUITE_P(KeepBlankDelete, Chaining, ::testing::Values(0, 1, 2));

// With SELECT 1 Apply offsets the same input again and leaves it alone; the OK that follows
// deletes it as INPUT says.
TEST_F(Passes, ApplyWithSelectOneOffsetsTheSameInputAgain) {
    std::vector<Tag> chain = make_chain();
    queue_pass(chain, {Step::choose("SELECT", 1), Step::choose("INPUT", 2), Step::set_real("DISTANCE", 2.0),
                       Step::apply(), Step::set_real("DISTANCE", 3.0), Step::apply(), Step::ok()});
    run_tool();

    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 3u);
    const char *texts[] = {"2.0000000000000000", "3.0000000000000000", "3.0000000000000000"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].curves, chain) << "request " << i;
        EXPECT_EQ(requests[i].distance_text, texts[i]) << "request " << i;
    }
    Seen between = after_step(Step::apply());
    EXPECT_EQ(between.highlighted, chain);
    EXPECT_TRUE(between.committed);
    for (Tag t : chain) EXPECT_FALSE(standin::object(t)->alive) << t;
    EXPECT_EQ(live_results().size(), 9u);
}

// Two accepted passes (OK; Apply then OK), then a pass whose OK fails after making a copy: the
// run sets three marks, deletes only the last and takes back exactly the third pass.
TEST_F(Passes, UndoMarksKeepExactlyTheAcceptedWork) {
    queue_pass(make_chain(3, "a"), {Step::ok()});
    queue_pass(make_chain(2, "b"), {Step::apply(), Step::ok()});
    queue_pass(make_chain(2, "c"), {Step::toggle("GROUP"), Step::ok()});
    queue_pass(make_chain(1, "d"), {Step::ok()});
    standin::inject_fault(standin::HostOp::UF_GROUP_create_group, 1, kFault);
    run_tool();

    EXPECT_EQ(selections(), 3);
    EXPECT_EQ(standin::pending_selections(), 1u);
    auto marks = standin::marks();
    ASSERT_EQ(marks.size(), 3u);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].name, "オフセット曲線");
        EXPECT_EQ(marks[i].visibility, 0);
        EXPECT_EQ(marks[i].deleted, i == 2) << "mark " << i;
    }
    auto requests = standin::offset_requests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<Tag> kept;
    for (std::size_t i = 0; i < 3; ++i) kept.insert(kept.end(), requests[i].created.begin(), requests[i].created.end());
    EXPECT_EQ(live_results(), kept);
    for (Tag t : requests[3].created) EXPECT_FALSE(standin::object(t)->alive) << t;
    EXPECT_TRUE(standin::live_objects(standin::type::group).empty());
    EXPECT_TRUE(reported(kFault, "UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)"));
}

}  // namespace
}  // namespace dialog_test
