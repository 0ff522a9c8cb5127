// The guard zones around the arrays the stand-in hands out, and the host whose
// UF_MODL_free_string_list leaves the record's pointers alone. Under AddressSanitizer the
// faulty access itself stops the process; in every other build it is a violation.
#include <cstring>
#include <ostream>

#include "abi.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::HostArray;
using s::HostOp;
using VK = s::ViolationKind;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif

// Every array kind the stand-in hands out, all held at once.
struct Arrays {
    uf_string_t str{};
    tag_t *picks = nullptr;
    int count = 0;

    Arrays() {
        EXPECT_EQ(UF_MODL_create_string_list(1, 2, &str), 0);
        s::queue_selection(1, {s::add_point({0, 0, 0}), s::add_point({1, 0, 0})});
        int response = 0;
        EXPECT_EQ(UF_UI_select_with_class_dialog("p", "t", 1, nullptr, nullptr, &response, &count, &picks), 0);
        EXPECT_EQ(count, 2);
    }
    void release() {
        UF_free(picks);
        UF_MODL_free_string_list(&str);
    }
    // The array named, as 32-bit elements, and their number.
    std::int32_t *array(const std::string &name, int *n) {
        *n = name == "picks" ? count : name == "ids" ? 2 : 1;
        if (name == "picks") return reinterpret_cast<std::int32_t *>(picks);
        if (name == "ids") return reinterpret_cast<std::int32_t *>(str.id);
        return name == "counts" ? str.counts : str.dirs;
    }
};

// Overruns of any array told among the violations.
std::vector<s::Violation> overruns(const std::vector<s::Violation> &v) {
    std::vector<s::Violation> r;
    for (const s::Violation &x : v)
        if (x.kind == VK::written_past_end || x.kind == VK::written_before_start) r.push_back(x);
    return r;
}

struct Overrun {
    const char *name;
    const char *array;
    bool past;      // one element past the end, else one before the start
    bool released;  // the array is released, else still held when the run ends
    s::HostArray kind;
    HostOp made_by;
};
void PrintTo(const Overrun &c, std::ostream *os) { *os << c.name; }

class StandinGuard : public HostTest, public ::testing::WithParamInterface<Overrun> {};

TEST_P(StandinGuard, OverrunIsToldOnce) {
    const Overrun &c = GetParam();
    accept_violations();
    Bracket b;
    Arrays a;
    int n = 0;
    std::int32_t *base = a.array(c.array, &n);
    volatile std::int32_t *at = c.past ? base + n : base - 1;
    if (kAsan) {
        EXPECT_DEATH(*at = 7, "AddressSanitizer");
        a.release();
        return;
    }
    *at = 7;
    if (c.released) a.release();
    const auto v = overruns(c.released ? s::violations() : s::end_run());
    ASSERT_EQ(v.size(), 1u) << "only that array is overrun, and once";
    EXPECT_EQ(v[0].kind, c.past ? VK::written_past_end : VK::written_before_start);
    EXPECT_EQ(v[0].array, c.kind);
    EXPECT_EQ(v[0].origin, calls_of(c.made_by).at(0).seq) << "the call that handed it out";
    EXPECT_GT(v[0].value, 0) << "the bytes of the zone changed";
    if (c.past) {
        EXPECT_EQ(v[0].limit, 4 * n) << "the array's bytes";
    }
    if (!c.released) {
        // Told at the end of the run; releasing it later tells nothing new.
        a.release();
        EXPECT_EQ(overruns(s::end_run()).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arrays, StandinGuard,
    ::testing::Values(
        Overrun{"PicksPastTheEnd", "picks", true, true, HostArray::picks, HostOp::UF_UI_select_with_class_dialog},
        Overrun{"PicksBeforeTheStart", "picks", false, true, HostArray::picks, HostOp::UF_UI_select_with_class_dialog},
        Overrun{"TagArrayPastTheEnd", "ids", true, true, HostArray::string_tags, HostOp::UF_MODL_create_string_list},
        Overrun{"SegmentCountsPastTheEnd", "counts", true, true, HostArray::segment_counts,
                HostOp::UF_MODL_create_string_list},
        Overrun{"DirectionFlagsBeforeTheStart", "dirs", false, true, HostArray::direction_flags,
                HostOp::UF_MODL_create_string_list},
        Overrun{"HeldPicksPastTheEnd", "picks", true, false, HostArray::picks, HostOp::UF_UI_select_with_class_dialog},
        Overrun{"HeldTagArrayBeforeTheStart", "ids", false, false, HostArray::string_tags,
                HostOp::UF_MODL_create_string_list}),
    [](const auto &info) { return std::string(info.param.name); });

struct Stray {
    const char *name;
    bool after_release;  // the first element after UF_free, else the one past the end
};
void PrintTo(const Stray &c, std::ostream *os) { *os << c.name; }

class StandinStrayRead : public HostTest, public ::testing::WithParamInterface<Stray> {};

// What such a read gives is no object's tag, and handing it to the host is a violation.
TEST_P(StandinStrayRead, GivesATagTheHostRefuses) {
    const Stray &c = GetParam();
    accept_violations();
    Bracket b;
    Arrays a;
    volatile tag_t *at = c.after_release ? a.picks : a.picks + a.count;
    if (c.after_release) UF_free(a.picks);
    if (kAsan) {
        EXPECT_DEATH((void)*at, "AddressSanitizer");
    } else {
        const tag_t t = *at;
        EXPECT_NE(UF_DISP_set_highlight(t, 1), 0);
        const auto v = s::violations();
        ASSERT_EQ(violation_kinds(v), std::vector<VK>{VK::guard_tag_read});
        EXPECT_EQ(v[0].op, HostOp::UF_DISP_set_highlight);
        EXPECT_EQ(v[0].value, 0xFDFDFDFDll);
    }
    if (!c.after_release) UF_free(a.picks);
    UF_MODL_free_string_list(&a.str);
}

INSTANTIATE_TEST_SUITE_P(Reads, StandinStrayRead,
                         ::testing::Values(Stray{"PastTheEnd", false}, Stray{"AfterRelease", true}),
                         [](const auto &info) { return std::string(info.param.name); });

using StandinFreeList = HostTest;

// The setting outlives reset(); the fixture sets it again for every test.
TEST_F(StandinFreeList, KeepingThePointersStillReleasesTheList) {
    accept_violations();
    s::set_free_string_list_keeps_pointers(true);
    s::reset();
    Bracket b;
    uf_string_t str{};
    ASSERT_EQ(UF_MODL_create_string_list(1, 1, &str), 0);
    str.id[0] = s::add_object(s::type::line, 0, "l");
    const uf_string_t made = str;

    EXPECT_EQ(UF_MODL_free_string_list(&str), 0);
    EXPECT_EQ(std::memcmp(&str, &made, sizeof str), 0) << "the record changed";
    EXPECT_TRUE(s::violations().empty());

    // The list is gone: using or freeing it again is refused, and nothing is left held.
    double dir[3], draft[3], point[3];
    EXPECT_NE(UF_CURVE_ask_offset_direction(&str, dir, draft, point), 0);
    EXPECT_NE(UF_MODL_free_string_list(&str), 0);
    EXPECT_EQ(UF_terminate(), 0);
    const auto v = s::end_run();
    EXPECT_EQ(UF_initialize(), 0);
    ASSERT_EQ(violation_kinds(v), (std::vector<VK>{VK::foreign_string_list, VK::bad_string_list_free}));
    EXPECT_EQ(v[0].op, HostOp::UF_CURVE_ask_offset_direction);
    EXPECT_EQ(v[1].op, HostOp::UF_MODL_free_string_list);

    // Brought back to empty, the record frees harmlessly.
    EXPECT_EQ(UF_MODL_init_string_list(&str), 0);
    EXPECT_EQ(UF_MODL_free_string_list(&str), 0);
    EXPECT_EQ(s::violations().size(), 2u);
}

}  // namespace
