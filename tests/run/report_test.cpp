// The error report of a failed host call: three lines, five writes, in the system log and,
// when it opens, the listing window.
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "quenlar.h"
#include "run_support.h"

namespace {

using quenlar_test::HostTest;
using standin::Step;

class Report : public HostTest {};

// The expected text is asked from the host, so the tests hold no copy of its messages. The buffer
// starts zeroed, so a call that writes nothing gives an empty string.
std::string host_message(int code)
{
    char msg[133] = {};
    UF_get_fail_message(code, msg);
    return msg;
}

// Each element is one write, so comparing vectors checks where the writes split as well as their
// text. The "+++ " that opens the second line belongs to the first piece, which leaves the message
// alone in its own; an empty message still keeps its element and the count stays five.
std::vector<std::string> pieces(int code, int line, const std::string &file, const std::string &message,
                                const std::string &call)
{
    return {"*** ERROR code " + std::to_string(code) + " at line " + std::to_string(line) + " in " + file +
                ":\n+++ ",
            message, "\n", call, ";\n"};
}

struct ReportCase {
    const char *name;
    int code;
    bool listing_openable;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }

class ReportCases : public HostTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportCases, ThreeLinesInFiveWrites)
{
    const ReportCase &c = GetParam();
    const std::string message = host_message(c.code);
    // With an empty text the comparison below could not tell a report that lost its message from a
    // complete one.
    ASSERT_FALSE(message.empty());
    standin::set_listing_openable(c.listing_openable);

    // The status must come back unchanged, sign included, while the report is written as a side
    // effect.
    EXPECT_EQ(report_call_error("offset_copy.cpp", 77, "UF_OBJ_delete_object(t_obj)", c.code), c.code);

    std::vector<std::string> expected = pieces(c.code, 77, "offset_copy.cpp", message, "UF_OBJ_delete_object(t_obj)");
    EXPECT_EQ(standin::syslog(), expected);
    // Every piece goes to the system log with the flag 0.
    std::vector<standin::Call> writes = quenlar_test::calls_of(standin::HostOp::UF_print_syslog);
    ASSERT_EQ(writes.size(), 5u);
    for (const standin::Call &w : writes)
        EXPECT_EQ(w.value, 0) << w.args;
    if (c.listing_openable) {
        EXPECT_EQ(standin::listing(), expected);
    } else {
        EXPECT_TRUE(standin::listing().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Run, ReportCases,
                         ::testing::Values(ReportCase{"KnownStatus", 910002, true},
                                           ReportCase{"UnknownStatus", 4711, true},
                                           ReportCase{"NegativeStatus", -42, true},
                                           ReportCase{"ListingUnopenable", 910002, false},
                                           ReportCase{"NegativeListingUnopenable", -1, false}),
                         [](const ::testing::TestParamInfo<ReportCase> &info) { return info.param.name; });

TEST_F(Report, StatusZeroWritesNothing)
{
    // An empty journal is stricter than an empty log: status 0 may not even ask the host for a
    // message text.
    EXPECT_EQ(report_call_error("driver.cpp", 12, "UF_terminate()", 0), 0);
    EXPECT_TRUE(standin::journal().empty()) << standin::journal_text();
}

// However deep the build keeps the sources, the header names the file alone, also when the
// path is longer than the header buffer.
TEST_F(Report, HeaderNamesTheFileByItsLastPathComponent)
{
    std::string deep;
    // The appended folder has 27 characters, so the loop stops after 12 rounds at 324, well beyond
    // the 136 bytes of the header.
    while (deep.size() < 300)
        deep += "/build/a-rather-deep-folder";
    // The last separator is a slash in some paths and a backslash in another, and the bare name
    // has none, so cutting at only one kind of separator would fail a case.
    struct Case {
        std::string file, name;
    } cases[] = {
        {deep + "/offset/offset_copy.cpp", "offset_copy.cpp"},
        {"C:\\work\\quenlar\\dialog\\table.cpp", "table.cpp"},
        {"D:\\src/mixed\\run/report.cpp", "report.cpp"},
        {"run/driver.cpp", "driver.cpp"},
        {"driver.cpp", "driver.cpp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Without the reset the log would still hold the writes of the previous path, and the size
        // check and index 0 would look at the wrong report.
        standin::reset();
        EXPECT_EQ(report_call_error(c.file.c_str(), 12, "UF_terminate()", 5), 5);
        ASSERT_EQ(standin::syslog().size(), 5u);
        EXPECT_EQ(standin::syslog()[0], "*** ERROR code 5 at line 12 in " + c.name + ":\n+++ ");
    }

    // The tool's own reports, from sources at the build's full paths.
    standin::reset();
    // Failing the first UF_initialize with 4711 makes the driver report its own call, so the file
    // name comes from the build and not from a literal in the test.
    standin::inject_fault(standin::HostOp::UF_initialize, 1, 4711);
    run_test::run_tool();
    std::vector<std::string> reports = run_test::syslog_reports();
    ASSERT_EQ(reports.size(), 1u) << standin::syslog_text();
    // The line number is left open so that edits to the driver do not break the test. A folder
    // left before the name would break the match, since the name must follow "in " directly.
    EXPECT_TRUE(std::regex_search(reports[0], std::regex("^\\*\\*\\* ERROR code 4711 at line [0-9]+ in driver\\.cpp:\n")))
        << reports[0];
}

TEST_F(Report, LongFileNameStaysWithinTheHeaderBuffer)
{
    // 296 letters and the four of ".cpp" make 300 characters without a separator, so shortening to
    // the last component cannot help and the header has to be cut.
    const std::string file = std::string(296, 'f') + ".cpp";
    ASSERT_EQ(file.size(), 300u);
    EXPECT_EQ(report_call_error(file.c_str(), 9, "UF_terminate()", 5), 5);

    std::vector<std::string> full = pieces(5, 9, file, host_message(5), "UF_terminate()");
    for (const std::vector<std::string> &written : {standin::syslog(), standin::listing()}) {
        ASSERT_EQ(written.size(), 5u);
        EXPECT_LT(written[0].size(), 136u) << "the header with its terminator must fit 136 bytes";
        // rfind with position 0 can match only at the start, so this asks whether the written
        // header is a prefix of the full one.
        EXPECT_EQ(full[0].rfind(written[0], 0), 0u) << "the header is cut, not changed: " << written[0];
        // An empty header would pass the prefix check too; this one demands that the cut comes
        // only after the code, the line and the start of the name.
        EXPECT_EQ(written[0].rfind("*** ERROR code 5 at line 9 in ffff", 0), 0u) << written[0];
        // Only the first piece may lose text; the message, the call and both line ends stay whole.
        for (std::size_t i = 1; i < 5; ++i)
            EXPECT_EQ(written[i], full[i]);
    }
}

// A host that has no message for a status may leave the buffer untouched.
TEST_F(Report, NoHostMessageStillGivesATerminatedSecondLine)
{
    // The expected pieces below use a literal "" because host_message would itself call the
    // function whose first call is set to fail.
    standin::inject_fault(standin::HostOp::UF_get_fail_message, 1, 1);
    EXPECT_EQ(report_call_error("driver.cpp", 40, "UF_UI_set_status(\" \")", 123), 123);
    EXPECT_EQ(standin::syslog(), pieces(123, 40, "driver.cpp", "", "UF_UI_set_status(\" \")"));
    EXPECT_EQ(standin::listing_text(), "*** ERROR code 123 at line 40 in driver.cpp:\n+++ \nUF_UI_set_status(\" \");\n");
}

// The same guarded call written at two places of the tool: both reports name the same file,
// message and call, and differ in the line.
TEST_F(Report, SameCallAtTwoPlacesDiffersOnlyInLine)
{
    struct Place {
        const char *what;
        std::vector<Step> script;
        int nth;  // UF_initialize calls: the driver's, the constructor's, then the next callback's
    };
    // Both scripts are the same; only nth moves the failure, from the constructor's UF_initialize
    // (2) to that of the Cancel callback (3).
    const Place places[] = {
        {"constructor", {Step::cancel()}, 2},
        {"Cancel", {Step::cancel()}, 3},
    };
    std::vector<std::smatch> found;
    std::vector<std::string> texts;
    for (const Place &p : places) {
        SCOPED_TRACE(p.what);
        // The reset has to come before the queues and the fault are set up, since nth counts from
        // the start of this place's own run.
        standin::reset();
        standin::queue_selection(1, run_test::two_lines());
        standin::queue_dialog(p.script);
        standin::inject_fault(standin::HostOp::UF_initialize, p.nth, 4711);
        run_test::run_tool();
        std::vector<std::string> reports = run_test::syslog_reports();
        ASSERT_EQ(reports.size(), 1u) << standin::syslog_text();
        texts.push_back(reports[0]);
        EXPECT_TRUE(standin::end_run().empty());
    }
    // The groups are line, file and message. None can cross a line end, and regex_match must use
    // up the whole text, so extra output fails too.
    std::regex form("\\*\\*\\* ERROR code 4711 at line ([0-9]+) in ([^\n]+):\n\\+\\+\\+ ([^\n]*)\nUF_initialize\\(\\);\n");
    // The matches keep iterators into the strings of texts, which must stay unchanged until the
    // last comparison.
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(texts[0], a, form)) << texts[0];
    ASSERT_TRUE(std::regex_match(texts[1], b, form)) << texts[1];
    EXPECT_NE(a[1].str(), b[1].str()) << "both reports give the same line";
    EXPECT_EQ(a[2].str(), b[2].str());
    EXPECT_EQ(a[3].str(), b[3].str());
}

}  // namespace
