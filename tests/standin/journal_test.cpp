// The call journal: one entry per call, in order, with its arguments as a person reads them,
// however long the session grows.
#include <functional>

#include "abi.h"
#include "host_test.h"

using namespace quenlar_test;
namespace s = standin;
using s::HostOp;

namespace {

using StandinJournal = HostTest;

struct ArgsCase {
    const char *what;
    HostOp op;
    std::function<int(tag_t)> call;  // given a live point
    std::string args;                // "{p}" stands for the point's tag
    long long value;
};

// The journal tells each operation's arguments the same way, whether they are kept as text
// or as the call's object and number.
TEST_F(StandinJournal, ArgumentsAsAPersonReadsThem) {
    const ArgsCase cases[] = {
        {"highlight on", HostOp::UF_DISP_set_highlight, [](tag_t p) { return UF_DISP_set_highlight(p, 1); }, "{p}, 1", 1},
        {"highlight off", HostOp::UF_DISP_set_highlight, [](tag_t p) { return UF_DISP_set_highlight(p, 0); }, "{p}, 0", 0},
        {"colour", HostOp::UF_OBJ_set_color, [](tag_t p) { return UF_OBJ_set_color(p, 12); }, "{p}, 12", 12},
        {"blank", HostOp::UF_OBJ_set_blank_status, [](tag_t p) { return UF_OBJ_set_blank_status(p, 1); }, "{p}, 1", 1},
        {"type", HostOp::UF_OBJ_ask_type_and_subtype,
         [](tag_t p) {
             int t = 0, st = 0;
             return UF_OBJ_ask_type_and_subtype(p, &t, &st);
         },
         "{p}", 0},
        {"dead tag", HostOp::UF_DISP_set_highlight, [](tag_t) { return UF_DISP_set_highlight(99999, 1) == 0 ? 1 : 0; },
         "#99999, 1", 1},
        {"delete", HostOp::UF_OBJ_delete_object, [](tag_t p) { return UF_OBJ_delete_object(p); }, "{p}", 0},
        {"vector", HostOp::UF_VEC3_copy,
         [](tag_t) {
             const double v[3] = {1, -2.5, 3};
             double out[3];
             return UF_VEC3_copy(v, out);
         },
         "(1, -2.5, 3)", 0},
    };
    for (const ArgsCase &c : cases) {
        SCOPED_TRACE(c.what);
        s::reset();
        const s::Tag p = s::add_point({0, 0, 0}, "p");
        Bracket b;
        EXPECT_EQ(c.call(p), 0);
        std::string args = c.args;
        if (const auto at = args.find("{p}"); at != std::string::npos) args.replace(at, 3, "#" + std::to_string(p));
        const auto calls = calls_of(c.op);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, args);
        EXPECT_EQ(calls[0].value, c.value);
        const std::string line = "#" + std::to_string(calls[0].seq) + " " + s::op_name(c.op) + "(" + args + ") = " +
                                 std::to_string(calls[0].status) + "\n";
        EXPECT_NE(s::journal_text().find(line), std::string::npos) << s::journal_text();
    }
}

// A long session keeps every call where it was: numbers, operations and arguments.
TEST_F(StandinJournal, LongSessionKeepsEveryCall) {
    const s::Tag p = s::add_point({0, 0, 0}, "p");
    Bracket b;
    constexpr int n = 5000;
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 2) {
            const double v[3] = {static_cast<double>(i), 0, 0};
            double out[3];
            ASSERT_EQ(UF_VEC3_copy(v, out), 0);
        } else {
            ASSERT_EQ(UF_DISP_set_highlight(p, i % 3), 0);
        }
    }
    const auto journal = s::journal();
    ASSERT_EQ(journal.size(), static_cast<std::size_t>(n) + 1);  // and UF_initialize
    EXPECT_EQ(s::call_number(), journal.size());
    for (int i = 0; i < n; ++i) {
        const s::Call &c = journal[static_cast<std::size_t>(i) + 1];
        ASSERT_EQ(c.seq, static_cast<std::uint64_t>(i) + 2);
        if (i % 3 == 2) {
            ASSERT_EQ(c.op, HostOp::UF_VEC3_copy);
            ASSERT_EQ(c.args, "(" + std::to_string(i) + ", 0, 0)");
        } else {
            ASSERT_EQ(c.op, HostOp::UF_DISP_set_highlight);
            ASSERT_EQ(c.args, "#" + std::to_string(p) + ", " + std::to_string(i % 3));
        }
    }
}

}  // namespace
