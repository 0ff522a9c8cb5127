// The session runner from the outside: bad session files, the transcript check, what the
// runner reports about a session that goes wrong, and the pictures it draws.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include "examples.h"
#include "runner_process.h"
#include "check.h"
#include "format.h"
#include "picture.h"
#include "session.h"

namespace fs = std::filesystem;

namespace {

using runner_process::read;
using runner_process::Result;

fs::path scratch(const std::string &name) { return runner_process::test_folder("session_test") / name; }

Result run_session(const std::string &args) {
    return runner_process::run(runner_process::quoted(QUENLAR_SESSION_BIN) + " " + args, scratch("stdout.txt"),
                               scratch("stderr.txt"));
}

fs::path write_file(const std::string &name, const std::string &text) {
    const auto p = scratch(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// A small valid part and run, into which the bad cases put their one fault.
const char *const part = R"("part": {"objects": [
      {"name": "L1", "line": {"from": [0, 0, 0], "to": [10, 0, 0]}},
      {"name": "L2", "line": {"from": [10, 0, 0], "to": [10, 10, 0]}},
      {"name": "B", "box": {"corner": [0, 0, 0], "size": [1, 1, 1]}}]})";

std::string with_pass(const std::string &pass) {
    return std::string("{") + part + R"(, "runs": [{"passes": [)" + pass + "]}]}";
}

struct BadCase {
    const char *name;
    std::string text;
    const char *error;  // what stderr must say after "FILE" (at the start of the message)
};

std::ostream &operator<<(std::ostream &o, const BadCase &c) { return o << c.name; }

class BadSession : public testing::TestWithParam<BadCase> {};

// Every bad file is refused before anything is played: the last transcript stays as it was,
// exit status 1, and a message naming the file, the place and what is wrong.
void expect_refused(const BadCase &c) {
    const auto file = write_file("bad.json", c.text);
    const auto transcript = write_file("transcript.txt", "the last session's transcript\n");
    const auto r = run_session("--out '" + transcript.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(file.string() + c.error), std::string::npos)
        << "expected: " << file.string() << c.error << "\nstderr:   " << r.err;
    EXPECT_EQ(read(transcript), "the last session's transcript\n") << "a refused session must not be played";
    EXPECT_NO_THROW((void)nlohmann::json(r.err).dump()) << "the message is not UTF-8: " << r.err;
}

TEST_P(BadSession, IsRefusedWithPlaceAndReason) { expect_refused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Files, BadSession,
    testing::Values(
        BadCase{"syntax_error_line_col", "{\n  \"part\": {},\n  \"runs\": [1,,]\n}", ":3:14: invalid JSON: syntax error"},
        // The column counts characters: the Japanese title is 5 characters but 15 bytes.
        BadCase{"syntax_error_after_utf8", "{\"title\": \"オフセット\" \"part\": {}}", ":1:24: invalid JSON"},
        BadCase{"truncated", "{\"part\": {", ":1:11: invalid JSON"},
        // A quoted text is cut between characters, never inside one.
        BadCase{"quote_cut_between_characters",
                R"({"part": {}, "runs": [{"passes": [{"pick": "aオフセット曲線オフセット曲線オフセット曲線"}]}]})",
                ": runs[0].passes[0].pick: expected an array, found a string (\"aオフセット曲線オフセッ...)"},
        // The JSON library quotes the first byte of a character it cannot read.
        BadCase{"broken_character_quoted", "{\"part\": オ}",
                ":1:10: invalid JSON: syntax error while parsing value - invalid literal; last read: '\"part\": \xEF\xBF\xBD'"},
        BadCase{"number_overflow", R"({"part": {"display_color": 1e999}, "runs": [{}]})",
                ":1:28: invalid JSON: number overflow parsing '1e999'"},
        BadCase{"no_runs", std::string("{") + part + "}", ": (top level): the session has no \"runs\""},
        BadCase{"unknown_top_key", std::string("{") + part + R"(, "runs": [], "rnus": 1})",
                ": rnus: unknown key \"rnus\""},
        BadCase{"empty_runs", std::string("{") + part + R"(, "runs": []})", ": runs: a session needs at least one run"},
        BadCase{"unknown_pick", with_pass(R"({"pick": ["L1", "L9"]})"),
                ": runs[0].passes[0].pick[1]: unknown name \"L9\""},
        // A result of the tool is named as the transcript names it; only its form is checked
        // before it is made.
        BadCase{"result_name_zero", with_pass(R"({"pick": ["offset0.1"]})"),
                ": runs[0].passes[0].pick[0]: \"offset0.1\" is not the name of a result of the tool, which is offsetR.I"},
        BadCase{"result_name_leading_zero", with_pass(R"({"pick": ["L1", "offset1.02"]})"),
                ": runs[0].passes[0].pick[1]: \"offset1.02\" is not the name of a result of the tool"},
        BadCase{"result_name_no_place", with_pass(R"({"pick": ["offset1"]})"),
                ": runs[0].passes[0].pick[0]: \"offset1\" is not the name of a result of the tool"},
        BadCase{"result_name_too_long", with_pass(R"({"pick": ["offset1.2.3"]})"),
                ": runs[0].passes[0].pick[0]: \"offset1.2.3\" is not the name of a result of the tool"},
        BadCase{"result_name_overflows", with_pass(R"({"pick": ["offset99999999999.1"]})"),
                ": runs[0].passes[0].pick[0]: \"offset99999999999.1\" is not the name of a result of the tool"},
        // The form is the tool's: a part object that took it would be picked in its place.
        BadCase{"part_object_named_as_a_result",
                R"({"part": {"objects": [{"name": "offset1.1", "line": {"from": [0, 0, 0], "to": [1, 0, 0]}}]}, "runs": [{}]})",
                ": part.objects[0].name: the name \"offset1.1\" is of the form offsetR.I, which names the tool's results"},
        BadCase{"pick_not_text", with_pass(R"({"pick": [1]})"), ": runs[0].passes[0].pick[0]: expected a text, found a number (1)"},
        BadCase{"pass_key_typo", with_pass(R"({"pick": ["L1"], "dialgo": ["OK"]})"),
                ": runs[0].passes[0].dialgo: unknown key \"dialgo\""},
        BadCase{"pass_text", with_pass(R"("later")"), ": runs[0].passes[0]: a pass written as a text is \"back\" or \"cancel\""},
        BadCase{"selection_response", with_pass(R"({"pick": ["L1"], "response": "yes"})"),
                ": runs[0].passes[0].response: the selection answers ok, back or cancel"},
        BadCase{"dialog_after_cancel", with_pass(R"({"pick": ["L1"], "response": "cancel", "dialog": ["OK"]})"),
                ": runs[0].passes[0].dialog: the selection was left with back or cancel: no dialog opens"},
        BadCase{"dialog_without_pick", with_pass(R"({"pick": [], "dialog": ["OK"]})"),
                ": runs[0].passes[0].dialog: nothing is picked in this pass, so no dialog opens"},
        BadCase{"unknown_item", with_pass(R"({"pick": ["L1"], "dialog": [{"DISTANC": 2}, "OK"]})"),
                ": runs[0].passes[0].dialog[0].DISTANC: unknown item \"DISTANC\""},
        BadCase{"integer_entry_real", with_pass(R"({"pick": ["L1"], "dialog": [{"COPY": 1.5}]})"),
                ": runs[0].passes[0].dialog[0].COPY: COPY is an integer entry: a number (1.5) is not a whole number"},
        BadCase{"real_entry_text", with_pass(R"({"pick": ["L1"], "dialog": [{"DISTANCE": "two"}]})"),
                ": runs[0].passes[0].dialog[0].DISTANCE: DISTANCE is a real entry: it takes a number"},
        BadCase{"choice_out_of_range", with_pass(R"({"pick": ["L1"], "dialog": ["OK", {"TRIM": 4}]})"),
                ": runs[0].passes[0].dialog[1].TRIM: TRIM has options 0 to 3; 4 is out of range"},
        BadCase{"choice_unknown_name", with_pass(R"({"pick": ["L1"], "dialog": [{"INPUT": "hide"}]})"),
                ": runs[0].passes[0].dialog[0].INPUT: INPUT has no option \"hide\" (options: keep, blank, delete)"},
        BadCase{"method_axial", with_pass(R"({"pick": ["L1"], "dialog": [{"METHOD": "axial"}]})"),
                ": runs[0].passes[0].dialog[0].METHOD: METHOD option 2 (axial) is never offered"},
        BadCase{"toggle_with_value", with_pass(R"({"pick": ["L1"], "dialog": [{"GROUP": true}]})"),
                ": runs[0].passes[0].dialog[0].GROUP: GROUP is a toggle: click it with the step \"GROUP\""},
        BadCase{"button_with_value", with_pass(R"({"pick": ["L1"], "dialog": [{"REVERSE": 1}]})"),
                ": runs[0].passes[0].dialog[0].REVERSE: REVERSE is a button: press it with the step \"REVERSE\""},
        BadCase{"entry_clicked", with_pass(R"({"pick": ["L1"], "dialog": ["DISTANCE"]})"),
                ": runs[0].passes[0].dialog[0]: DISTANCE is a real entry: give it a value"},
        BadCase{"unknown_step", with_pass(R"({"pick": ["L1"], "dialog": ["Ok"]})"),
                ": runs[0].passes[0].dialog[0]: unknown step \"Ok\""},
        BadCase{"step_number", with_pass(R"({"pick": ["L1"], "dialog": [3]})"),
                ": runs[0].passes[0].dialog[0]: a step is a text"},
        BadCase{"vector_without_dialog", with_pass(R"({"pick": [], "vector": ["back"]})"),
                ": runs[0].passes[0].vector: the vector dialog opens only from the parameter dialog"},
        BadCase{"vector_answer", with_pass(R"({"pick": ["L1"], "dialog": ["OK"], "vector": [{"ok": [0, 0, 0]}]})"),
                ": runs[0].passes[0].vector[0].ok: a direction cannot be the zero vector"},
        BadCase{"fault_op", std::string("{") + part + R"(, "faults": [{"op": "UF_OBJ_delete", "nth": 1}], "runs": [{}]})",
                ": faults[0].op: unknown host operation \"UF_OBJ_delete\""},
        BadCase{"fault_nth", std::string("{") + part + R"(, "faults": [{"op": "UF_terminate", "nth": 0}], "runs": [{}]})",
                ": faults[0].nth: calls are counted from 1"},
        BadCase{"fault_status_zero",
                std::string("{") + part + R"(, "faults": [{"op": "UF_terminate", "nth": 1, "status": 0}], "runs": [{}]})",
                ": faults[0].status: a fault answers a nonzero status"},
        // Each copy is a request played on the host: a huge count would only seem to hang.
        BadCase{"copy_over_limit", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"COPY": 1001}, "OK"]})"),
                ": runs[0].passes[0].dialog[0].COPY: COPY is at most 1000"},
        BadCase{"fault_status_type",
                std::string("{") + part + R"(, "faults": [{"op": "UF_terminate", "nth": 1, "status": "x"}], "runs": [{}]})",
                ": faults[0].status: expected a whole number"},
        BadCase{"answer_unknown", std::string("{") + part + R"(, "curve_answers": {"offset_direction": ["bent"]}, "runs": [{}]})",
                ": curve_answers.offset_direction[0]: unknown answer \"bent\""},
        BadCase{"duplicate_name", R"({"part": {"objects": [{"name": "A", "point": [0, 0, 0]}, {"name": "A", "point": [1, 0, 0]}]}, "runs": [{}]})",
                ": part.objects[1].name: the name \"A\" is given twice"},
        // A name is written into the transcript's lines and the picture's XML, which cannot hold it.
        BadCase{"name_control_character", R"({"part": {"objects": [{"name": "L\u0001", "point": [0, 0, 0]}]}, "runs": [{}]})",
                ": part.objects[0].name: a name cannot hold a control character (U+0001 found)"},
        BadCase{"name_line_feed", R"({"part": {"objects": [{"name": "P", "point": [0, 0, 0]}, {"name": "a\nb", "point": [1, 0, 0]}]}, "runs": [{}]})",
                ": part.objects[1].name: a name cannot hold a control character (U+000A found)"},
        BadCase{"box_edge_name_taken",
                R"({"part": {"objects": [{"name": "B.e3", "point": [0, 0, 0]}, {"name": "B", "box": {"corner": [0, 0, 0], "size": [1, 1, 1]}}]}, "runs": [{}]})",
                ": part.objects[1].name: the name \"B.e3\" is given twice"},
        BadCase{"degenerate_line", R"({"part": {"objects": [{"name": "L", "line": {"from": [1, 1, 1], "to": [1, 1, 1]}}]}, "runs": [{}]})",
                ": part.objects[0].line: a line needs two different end points"},
        BadCase{"arc_angles", R"({"part": {"objects": [{"name": "A", "arc": {"center": [0, 0, 0], "radius": 1, "start": 90, "end": 10}}]}, "runs": [{}]})",
                ": part.objects[0].arc: the end angle must be above the start angle"},
        BadCase{"two_forms", R"({"part": {"objects": [{"name": "X", "point": [0, 0, 0], "line": {"from": [0, 0, 0], "to": [1, 0, 0]}}]}, "runs": [{}]})",
                ": part.objects[0]: an object is one thing: found both \"line\" and \"point\""},
        BadCase{"vector_short", R"({"part": {"objects": [{"name": "P", "point": [0, 0]}]}, "runs": [{}]})",
                ": part.objects[0].point: a point or direction is three numbers [x, y, z], found an array of 2"},
        // A member of a part's object names its own place.
        BadCase{"line_end_not_numbers", R"({"part": {"objects": [{"name": "L", "line": {"from": [0, "a", 0], "to": [1, 1, 1]}}]}, "runs": [{}]})",
                ": part.objects[0].line.from[1]: expected a number, found a string (\"a\")"},
        BadCase{"line_end_not_vector", R"({"part": {"objects": [{"name": "L", "line": {"from": [0, 0, 0], "to": 7}}]}, "runs": [{}]})",
                ": part.objects[0].line.to: a point or direction is three numbers [x, y, z], found a number (7)"},
        BadCase{"arc_radius_zero", R"({"part": {"objects": [{"name": "A", "arc": {"center": [0, 0, 0], "radius": 0, "start": 0, "end": 10}}]}, "runs": [{}]})",
                ": part.objects[0].arc.radius: must be above 0, found 0"},
        BadCase{"arc_normal_zero",
                R"({"part": {"objects": [{"name": "A", "arc": {"center": [0, 0, 0], "radius": 1, "start": 0, "end": 10, "normal": [0, 0, 0]}}]}, "runs": [{}]})",
                ": part.objects[0].arc.normal: a direction cannot be the zero vector"},
        BadCase{"arc_angle_not_number", R"({"part": {"objects": [{"name": "A", "arc": {"center": [0, 0, 0], "radius": 1, "start": "a", "end": 10}}]}, "runs": [{}]})",
                ": part.objects[0].arc.start: expected a number, found a string (\"a\")"},
        BadCase{"name_not_text", R"({"part": {"objects": [{"name": 5, "point": [0, 0, 0]}]}, "runs": [{}]})",
                ": part.objects[0].name: expected a text, found a number (5)"},
        BadCase{"wcs_skew", R"({"part": {"wcs": {"x": [1, 0, 0], "y": [1, 1, 0]}}, "runs": [{}]})",
                ": part.wcs: the rows x, y, z must be unit vectors at right angles"},
        BadCase{"plain_kind", R"({"part": {"objects": [{"name": "F", "object": "surface"}]}, "runs": [{}]})",
                ": part.objects[0].object: unknown kind of object \"surface\""},
        // The fault is in the second run: the first must not have been played either.
        BadCase{"fault_in_second_run",
                std::string("{") + part + R"(, "runs": [{"passes": [{"pick": ["L1", "L2"], "dialog": ["OK"]}]}, {"passes": [{"pick": ["L3"]}]}]})",
                ": runs[1].passes[0].pick[0]: unknown name \"L3\""},
        BadCase{"expect_empty_line", with_pass(R"("cancel")").insert(1, R"("expect": {"check": [""]}, )"),
                ": expect.check[0]: an empty check matches every line"}),
    [](const testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

// Curves the reader cannot tell from sound ones, but the host's geometry refuses. The second
// object is the bad one, so the place named is the object's own.
class DegenerateCurve : public testing::TestWithParam<BadCase> {};

TEST_P(DegenerateCurve, IsRefusedBeforePlaying) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    expect_refused(GetParam());
}

std::string with_curve(const std::string &object) {
    return R"({"part": {"objects": [{"name": "L1", "line": {"from": [0, 0, 0], "to": [10, 0, 0]}}, )" + object +
           R"(]}, "runs": [{"passes": [{"pick": ["L1"], "dialog": ["OK"]}]}]})";
}

INSTANTIATE_TEST_SUITE_P(
    Files, DegenerateCurve,
    testing::Values(
        BadCase{"short_line", with_curve(R"({"name": "L", "line": {"from": [0, 0, 0], "to": [1e-12, 0, 0]}})"),
                ": part.objects[1]: the host cannot make the curve L: "},
        BadCase{"spline_poles_coincide",
                with_curve(R"({"name": "S", "spline": {"poles": [[1, 1, 0], [1, 1, 0], [1, 1, 0], [1, 1, 0]]}})"),
                ": part.objects[1]: the host cannot make the curve S: "},
        BadCase{"tiny_arc",
                with_curve(R"({"name": "A", "arc": {"center": [0, 0, 0], "radius": 1e-300, "start": 0, "end": 90}})"),
                ": part.objects[1]: the host cannot make the curve A: "}),
    [](const testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

// Every output is checked before anything is played: a folder that is not there or a folder
// where a file should go is told with the system's reason, and no transcript is written.
struct BadOutput {
    const char *name;
    const char *option;  // the option that names the output
    const char *where;   // its path, under the test's scratch folder
    const char *reason;
};
std::ostream &operator<<(std::ostream &o, const BadOutput &c) { return o << c.name; }

class BadOutputs : public testing::TestWithParam<BadOutput> {};

TEST_P(BadOutputs, AreRefusedBeforeAnythingIsPlayed) {
    const BadOutput &c = GetParam();
    const auto file = write_file("session.json", with_pass(R"({"pick": ["L1", "L2"], "dialog": ["OK"]})"));
    const auto transcript = scratch("transcript.txt");
    fs::remove(transcript);
    fs::create_directories(scratch("a-folder"));
    write_file("a-file", "");
    const std::string output = scratch(c.where).string();
    const std::string out = std::string(c.option) == "--out" ? output : transcript.string();
    std::string args = "--out '" + out + "' ";
    if (std::string(c.option) != "--out") args += std::string(c.option) + " '" + output + "' ";
    const auto r = run_session(args + "'" + file.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("quenlar-session: cannot write " + output + ": " + c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(transcript)) << "nothing is played";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputs,
    testing::Values(BadOutput{"transcript_folder_missing", "--out", "missing/t.txt", "No such file or directory"},
                    BadOutput{"picture_folder_missing", "--svg", "missing/p.svg", "No such file or directory"},
                    BadOutput{"step_folder_missing", "--step", "missing/p.step", "No such file or directory"},
                    BadOutput{"json_is_a_folder", "--json", "a-folder", "Is a directory"},
                    BadOutput{"folder_is_a_file", "--svg", "a-file/p.svg", "Not a directory"}),
    [](const testing::TestParamInfo<BadOutput> &i) { return std::string(i.param.name); });

// A command line that cannot be played is told with its reason, and nothing is played.
struct CommandLineCase {
    const char *name;
    std::string args;
    std::string message;
};
void PrintTo(const CommandLineCase &c, std::ostream *os) { *os << c.name; }
class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, IsToldWithTheReason) {
    const auto r = run_session(GetParam().args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("══ run"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        CommandLineCase{"missing_file", "'/nonexistent/session.json'",
                        "/nonexistent/session.json: cannot read the file: No such file or directory"},
        CommandLineCase{"folder_as_session_file", "'" QUENLAR_EXAMPLES_DIR "'",
                        QUENLAR_EXAMPLES_DIR ": this is a folder, not a session file"},
        // The session file taken as the picture's name: nothing would be played, and the
        // session file would be written over.
        CommandLineCase{"output_name_forgotten", "--svg '" QUENLAR_EXAMPLES_DIR "/main.json'",
                        "--svg took " QUENLAR_EXAMPLES_DIR "/main.json as its own file name; did you forget the file name after --svg?"}),
    [](const testing::TestParamInfo<CommandLineCase> &i) { return std::string(i.param.name); });

// A note may sit in any object, a dialog step too; it never becomes a step of its own.
TEST(Reader, NoteInAStepIsIgnored) {
    const auto s = session::parse(with_pass(R"({"pick": ["L1"], "dialog": [{"note": "wider", "DISTANCE": 4}, "OK"]})"),
                                  "note.json");
    const auto &steps = s.runs.at(0).passes.at(0).dialog;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].kind, standin::Step::Kind::set_real);
    EXPECT_EQ(steps[0].item, "DISTANCE");
    EXPECT_EQ(steps[0].real, 4);
    EXPECT_EQ(steps[1].kind, standin::Step::Kind::ok);
}

TEST(LineColumn, CountsCharactersNotBytes) {
    const std::string text = "ab\nオフ x";
    using LC = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(session::line_column(text, 0), LC(1, 1));
    EXPECT_EQ(session::line_column(text, 3), LC(2, 1));
    // "オフ" is six bytes and two characters: the blank after it is column 3.
    EXPECT_EQ(session::line_column(text, 9), LC(2, 3));
}

// ---- numbers in the transcript ----------------------------------------------------------

// Numbers the runner prints are exact and short; a vector's rounding noise shows as 0.
TEST(Numbers, ShortestExactForm) {
    struct Case {
        double v;
        const char *text;
    } cases[] = {{2, "2"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {-0.0, "0"}, {1e-7, "1e-07"}, {1e20, "1e+20"}, {1e6, "1000000"},
                 {1.0 / 3, "0.3333333333333333"},
                 {11.889437833309932, "11.889437833309932"}};
    for (const Case &c : cases) {
        EXPECT_EQ(session::fmt_real(c.v), c.text);
        EXPECT_EQ(std::strtod(session::fmt_real(c.v).c_str(), nullptr), c.v) << c.text << " reads back";
    }
}

TEST(Numbers, VectorNoiseShowsAsZero) {
    EXPECT_EQ(session::fmt_vec({-3.18e-14, 0, 1}), "(0, 0, 1)");
    EXPECT_EQ(session::fmt_vec({1e6, 3e-7, -2}), "(1000000, 0, -2)");  // noise beside a large component
    EXPECT_EQ(session::fmt_vec({0.5, 1e-9, 0}), "(0.5, 1e-09, 0)");     // small, but no noise
}
void elements(const tinyxml2::XMLElement *e, std::vector<const tinyxml2::XMLElement *> &out);
bool has_class(const tinyxml2::XMLElement *e, const std::string &cls);
// A presentation attribute as the element is drawn with it: its own, or its nearest enclosing
// element's.
const char *drawn_with(const tinyxml2::XMLElement *e, const char *name);

// ---- the transcript check ---------------------------------------------------------------

struct CheckCase {
    const char *name;
    std::vector<std::string> check, check_not;
    bool ok;
    std::vector<std::string> report;  // what the account of a failure must say
};

std::ostream &operator<<(std::ostream &o, const CheckCase &c) { return o << c.name; }

class TranscriptCheck : public testing::TestWithParam<CheckCase> {};

const char *const transcript = "selection  pick a chain\n"
                               "step       set DISTANCE = 2\n"
                               "message    done\n"
                               "step       OK\n";

TEST_P(TranscriptCheck, FindsLinesInOrder) {
    const auto &c = GetParam();
    std::ostringstream report;
    EXPECT_EQ(session::check_transcript(transcript, {c.check, c.check_not}, report), c.ok) << report.str();
    for (const auto &want : c.report) EXPECT_NE(report.str().find(want), std::string::npos) << report.str();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptCheck,
    testing::Values(
        CheckCase{"in_order", {"pick a chain", "DISTANCE = 2", "OK"}, {"VIOLATION"}, true, {}},
        CheckCase{"same_line_twice", {"DISTANCE = 2", "DISTANCE = 2"}, {}, false,
                  {"check 2 failed", "appears only earlier, at line 2", "searched from line 3"}},
        CheckCase{"out_of_order", {"OK", "done"}, {}, false,
                  {"check 2 failed: expected a line containing\n    done", "appears only earlier, at line 3",
                   "after the line matching \"OK\"", "(nothing: the transcript ended there)"}},
        CheckCase{"absent", {"pick a chain", "Cancel"}, {}, false,
                  {"check 2 failed", "Cancel", "searched from line 2", "2: step       set DISTANCE = 2", "4: step       OK"}},
        CheckCase{"unwanted", {}, {"done"}, false, {"check_not failed: line 3 contains \"done\"", "3: message    done"}}),
    [](const testing::TestParamInfo<CheckCase> &i) { return std::string(i.param.name); });

// ---- picks of the tool's results ---------------------------------------------------------

struct ResultPickCase {
    const char *name;
    std::string runs;
    std::vector<const char *> lines;  // in this order in the transcript
};

std::ostream &operator<<(std::ostream &o, const ResultPickCase &c) { return o << c.name; }

class ResultPick : public testing::TestWithParam<ResultPickCase> {};

// A copy the tool made is picked again by its transcript name, in a later run or a later pass
// of the same run, and becomes the input of the next offset.
TEST_P(ResultPick, PicksTheCopyTheTranscriptNames) {
    const auto &c = GetParam();
    const auto file = write_file("session.json", std::string("{") + part + R"(, "runs": )" + c.runs + "}");
    const auto out = scratch("transcript.txt");
    const auto r = run_session("--out '" + out.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string transcript = read(out);
    std::size_t at = 0;
    for (const char *line : c.lines) {
        at = transcript.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << transcript;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ResultPick,
    testing::Values(
        // The input blanked in run 1: only the copies are left to pick in run 2.
        ResultPickCase{"copy_of_run_1_in_run_2",
                       R"([{"passes": [{"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 2}, {"INPUT": "blank"}, "OK"]}]},)"
                       R"( {"passes": [{"pick": ["offset1.2", "offset1.1"], "dialog": [{"DISTANCE": 1}, "OK"]}]}])",
                       {"══ run 2 ══", "picked     OK (1), 2 picked: line 'offset1.2' #26, line 'offset1.1' #25",
                        "created    line 'offset2.1' #27 (offset copy)",
                        "OK #1 copy 1 (kind 4: distance, extended corners; distance 1.0000000000000000, extend 1): line "
                        "offset2.1, line offset2.2"}},
        // The second copy of a series, in the next pass of the same run.
        ResultPickCase{"copy_of_pass_1_in_pass_2",
                       R"([{"passes": [{"pick": ["L1", "L2"], "dialog": [{"COPY": 2}, "OK"]},)"
                       R"( {"pick": ["offset2.1", "offset2.2"], "dialog": ["OK"]}]}])",
                       {"── pass 2", "picked     OK (1), 2 picked: line 'offset2.1' #27, line 'offset2.2' #28",
                        "created    line 'offset3.1' #29 (offset copy)"}}),
    [](const testing::TestParamInfo<ResultPickCase> &i) { return std::string(i.param.name); });

// ---- sessions that do not go as they should ---------------------------------------------

// Sessions that play but go wrong: each is told on stderr with its own exit status.
struct PlayCase {
    const char *name;
    std::string text;
    int status;
    const char *err;
    const char *transcript;
    const char *absent = nullptr;  // must be in no line of the transcript
    const char *options = "";      // more of the command line
};

std::ostream &operator<<(std::ostream &o, const PlayCase &c) { return o << c.name; }

// A line that quotes the tool's Japanese points to the English glosses, unless they are on.
TEST(GoneWrongInJapanese, SuggestsTheGlosses) {
    const auto file = write_file("session.json", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"COPY": 0}, "OK"]})"));
    for (const bool glossed : {false, true}) {
        const auto r = run_session(std::string(glossed ? "--gloss en " : "") + "--out '" + scratch("t.txt").string() + "' '" +
                                   file.string() + "'");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err.find("--gloss en") != std::string::npos, !glossed) << r.err;
    }
}

class GoneWrong : public testing::TestWithParam<PlayCase> {};

TEST_P(GoneWrong, IsToldAndFails) {
    const auto &c = GetParam();
    const auto file = write_file("session.json", c.text);
    const auto out = scratch("transcript.txt");
    const auto r = run_session(std::string(c.options) + " --out '" + out.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(read(out).find(c.transcript), std::string::npos) << read(out);
    if (c.absent) {
        EXPECT_EQ(read(out).find(c.absent), std::string::npos) << read(out);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, GoneWrong,
    testing::Values(
        // The distance method keeps HEIGHT insensitive: a person could not type there, so it is
        // the session that is at fault, told with the state that made it so.
        PlayCase{"insensitive_step", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"HEIGHT": 5}, "Cancel"]})"), 3,
                 "runs[0].passes[0].dialog[0].HEIGHT: HEIGHT is insensitive, so a person could not use it; the dialog had "
                 "METHOD distance, VECTOR +Z, TRIM extend, GROUP off, ROUGH off, INPUT keep, SELECT result",
                 "MISMATCH", "VIOLATION"},
        // Steps written after the dialog closed are named, the first one left first.
        PlayCase{"step_after_ok", with_pass(R"({"pick": ["L1", "L2"], "dialog": ["OK", {"DISTANCE": 3}]})"), 3,
                 "runs[0].passes[0].dialog[1].DISTANCE (set DISTANCE = 3) was never played: the dialog closed with "
                 "response 1 at runs[0].passes[0].dialog[0] (OK)",
                 "MISMATCH"},
        PlayCase{"ok_twice", with_pass(R"({"pick": ["L1", "L2"], "dialog": ["OK", "OK"]})"), 3,
                 "runs[0].passes[0].dialog[1] (OK) was never played: the dialog closed with response 1 at "
                 "runs[0].passes[0].dialog[0] (OK)",
                 "MISMATCH"},
        PlayCase{"steps_after_apply_then_ok", with_pass(R"({"pick": ["L1", "L2"], "dialog": ["Apply", "OK", "REVERSE", "OK"]})"),
                 3,
                 "runs[0].passes[0].dialog[2] (press REVERSE) was never played, nor the 1 step(s) after it: the dialog "
                 "closed with response 1 at runs[0].passes[0].dialog[1] (OK)",
                 "MISMATCH"},
        // Steps that never close the dialog are the session's fault, not the tool's.
        PlayCase{"dialog_left_open", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 5}]})"), 3,
                 "the steps ended with the dialog open: the last one, runs[0].passes[0].dialog[0].DISTANCE (set DISTANCE = 5), "
                 "did not close it",
                 "MISMATCH", "VIOLATION"},
        // The tool keeps the dialog open on OK while a value is out of range: its message is the cause.
        PlayCase{"ok_refused_dialog_stays_open",
                 with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"TOLERANCE": "nan"}, "OK"]})"), 3,
                 "the tool answered runs[0].passes[0].dialog[1] (OK) with the message \"近似許容値がゼロ以下です。", "MISMATCH",
                 "VIOLATION"},
        PlayCase{"copy_zero_then_ok", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"COPY": 0}, "OK"]})"), 3,
                 "the tool answered runs[0].passes[0].dialog[1] (OK) with the message "
                 "\"コピーの数がゼロ以下です。コピーの数を入力し直して下さい。\" and kept the dialog open",
                 "MISMATCH"},
        // The host refuses the chain, so the dialog written for this pass never opens: the
        // tool's message is the cause.
        PlayCase{"dialog_never_opens",
                 std::string("{") + part +
                     R"(, "curve_answers": {"offset_direction": ["not connected"]}, "runs": [{"passes": [{"pick": ["L1", "L2"], "dialog": ["OK"]}]}, {}]})",
                 3, "pass 1 (runs[0].passes[0]): the tool said \"選択した全てのオブジェクトが繋がっていません。",
                 "remaining runs are not played"},
        // No dialog file where the runner was told to look: the file is the cause, and the
        // passes the run then never reached are no fault of their own.
        PlayCase{"dialog_file_missing", with_pass(R"({"pick": ["L1", "L2"], "dialog": ["OK"]}, "cancel")"), 3,
                 "pass 1 (runs[0].passes[0]): the dialog could not open (quenlar.dlg: no such file in the dialog path "
                 "(/nonexistent-dialogs)), so its steps were not played",
                 "MISMATCH", "selection answer(s) unused", "--dialog-path /nonexistent-dialogs"},
        // The steps of a pass whose dialog never opened are not played in the next pass's dialog.
        PlayCase{"steps_stay_in_their_pass",
                 std::string("{") + part +
                     R"(, "curve_answers": {"offset_direction": ["not connected"]}, "runs": [{"passes": [)"
                     R"({"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 7}, "OK"]}, {"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 3}, "OK"]}]}]})",
                 3, "pass 1 (runs[0].passes[0]): the tool said", "set DISTANCE = 3", "DISTANCE = 7"},
        PlayCase{"vector_answers_left_in_their_pass",
                 std::string("{") + part +
                     R"(, "curve_answers": {"offset_direction": ["not connected"]}, "runs": [{"passes": [)"
                     R"({"pick": ["L1", "L2"], "dialog": ["OK"], "vector": ["back"]}]}]})",
                 3, "pass 1 (runs[0].passes[0]) left 1 vector answer(s) unused", "MISMATCH"},
        // A pick of a result of the tool is looked up as its pass opens: one not made yet, or
        // one the undo took back, is not picked, and the session did not play as written.
        PlayCase{"result_not_made_yet",
                 std::string("{") + part +
                     R"(, "runs": [{"passes": [{"pick": ["L1", "L2"], "dialog": ["OK"]}]}, {"passes": [{"pick": ["offset2.1"]}]}]})",
                 3, "runs[1].passes[0].pick[0] (offset2.1): no such result yet: the tool has made 1 offset(s) so far",
                 "picked     OK (1), 0 picked", "offset2.1 #"},
        PlayCase{"result_place_beyond_its_offset",
                 std::string("{") + part +
                     R"(, "runs": [{"passes": [{"pick": ["L1", "L2"], "dialog": ["OK"]}]}, {"passes": [{"pick": ["offset1.3"]}]}]})",
                 3, "runs[1].passes[0].pick[0] (offset1.3): no such result: offset1 made 2 curve(s)",
                 "picked     OK (1), 0 picked"},
        // The host cannot group the second copy: the tool ends the run and the undo takes both
        // copies back.
        PlayCase{"result_taken_back_by_the_undo",
                 std::string("{") + part +
                     R"(, "faults": [{"op": "UF_GROUP_create_group", "nth": 2, "status": 910003}], "runs": [)"
                     R"({"passes": [{"pick": ["L1", "L2"], "dialog": [{"COPY": 2}, "GROUP", "OK"]}]}, {"passes": [{"pick": ["offset1.1"]}]}]})",
                 3, "runs[1].passes[0].pick[0] (offset1.1): an undo in run 1 took it back, so it was not picked",
                 "picked     OK (1), 0 picked"},
        // Passes are handed to the host as their selections open: those the run never reached
        // are told all the same.
        PlayCase{"passes_never_opened",
                 R"({"part": {"displayed": false, "objects": [{"name": "L1", "line": {"from": [0, 0, 0], "to": [1, 0, 0]}}]},)"
                 R"( "runs": [{"passes": [{"pick": ["L1"]}, "cancel"]}]})",
                 3, "run 1 left 2 selection answer(s) unused", "MISMATCH"},
        PlayCase{"dialog_opens_unscripted", with_pass(R"({"pick": ["L1", "L2"]})"), 3,
                 "a dialog opened in pass 1", "MISMATCH"}),
    [](const testing::TestParamInfo<PlayCase> &i) { return std::string(i.param.name); });

TEST(Check, FailureGivesExitStatusAndTheMissingLine) {
    const auto file = write_file("session.json", with_pass(R"("cancel")").insert(1, R"("expect": {"check": ["no such line"]}, )"));
    const auto r = run_session("--check --out '" + scratch("t.txt").string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("check 1 failed: expected a line containing\n    no such line"), std::string::npos) << r.err;
}

// The part as JSON holds UTF-8 only: a session file named otherwise is told, not a crash.
TEST(Json, FileNameNotUtf8IsToldAndFails) {
    const auto file = write_file("session-\xff.json", with_pass(R"("cancel")"));
    const auto json = scratch("part.json");
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --json '" + json.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("quenlar-session: cannot write " + json.string() + ": "), std::string::npos) << r.err;
    EXPECT_NE(read(scratch("t.txt")).find("the part at the end"), std::string::npos) << "the session itself plays";
    EXPECT_FALSE(fs::exists(json)) << "the half-written file is removed";
}

// The picture is written beside the other outputs: a failure of one of them is still told and
// still fails the run, and the picture written at the same time is whole.
TEST(Json, FailureBesideThePictureIsToldAndThePictureIsWhole) {
    const auto file = write_file("session-\xff.json", with_pass(R"("cancel")"));
    const auto json = scratch("part.json"), svg = scratch("part.svg");
    fs::remove(svg);
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' --json '" +
                               json.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("quenlar-session: cannot write " + json.string() + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(json)) << "the half-written file is removed";
    const std::string picture = read(svg);
    EXPECT_NE(picture.rfind("</svg>"), std::string::npos) << "the picture is whole";
}

// The transcript's file is written on a thread of its own in chunks: a transcript of several
// chunks, more than wait in its queue at once, reaches the file as it reaches standard output.
TEST(TranscriptFile, HoldsWhatStandardOutputGets) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    std::string objects, picks;
    for (int i = 0; i < 1000; ++i) {
        const auto y = [](int k) { return k % 2 ? "4" : "0"; };
        objects += std::string(i ? ", " : "") + R"({"name": "c)" + std::to_string(i + 1) + R"(", "line": {"from": [)" +
                   std::to_string(10 * i) + ", " + y(i) + ", 0], \"to\": [" + std::to_string(10 * (i + 1)) + ", " + y(i + 1) + ", 0]}}";
        picks += std::string(i ? ", " : "") + "\"c" + std::to_string(i + 1) + "\"";
    }
    const auto file = write_file("session.json", R"({"part": {"objects": [)" + objects + R"(]}, "runs": [{"passes": [{"pick": [)" +
                                                     picks + R"(], "dialog": [{"DISTANCE": 0.05}, {"COPY": 100}, "OK"]}]}]})");
    const auto transcript = scratch("t.txt");
    const auto to_file = run_session("--out '" + transcript.string() + "' '" + file.string() + "'");
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    const auto to_stdout = run_session("'" + file.string() + "'");
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    const std::string written = read(transcript);
    EXPECT_GT(written.size(), std::size_t{6} << 20) << "the transcript spans several chunks";
    EXPECT_TRUE(written == to_stdout.out) << "the file differs from standard output (" << written.size() << " against "
                                          << to_stdout.out.size() << " bytes)";
}

// A session read from a pipe, which has no size to read it in one go, plays as from its file.
TEST(SessionFile, ReadFromAPipeAsFromAFile) {
    std::string objects, picks;
    for (int i = 0; i < 2000; ++i) {
        objects += std::string(i ? ",\n  " : "") + R"({"name": "c)" + std::to_string(i + 1) + R"(", "line": {"from": [)" +
                   std::to_string(10 * i) + ", " + (i % 2 ? "4" : "0") + ", 0], \"to\": [" + std::to_string(10 * (i + 1)) +
                   ", " + (i % 2 ? "0" : "4") + ", 0]}}";
        picks += std::string(i ? ", " : "") + "\"c" + std::to_string(i + 1) + "\"";
    }
    const std::string text = R"({"part": {"objects": [)" + objects + R"(]}, "runs": [{"passes": [{"pick": [)" + picks +
                             R"(], "dialog": [{"DISTANCE": 0.05}, "OK"]}]}]})";
    ASSERT_GT(text.size(), std::size_t{1} << 17) << "more than a pipe holds at once";
    const auto file = write_file("session.json", text);
    const auto from_file = run_session("'" + file.string() + "'");
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    const auto out = scratch("piped.txt");
    const std::string cmd = "cat '" + file.string() + "' | '" + QUENLAR_SESSION_BIN + "' /dev/stdin >'" + out.string() + "'";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << cmd;
    // The first line names the file it was read from.
    const auto after_first_line = [](const std::string &t) { return t.substr(t.find('\n')); };
    const std::string piped = read(out);
    EXPECT_TRUE(after_first_line(piped) == after_first_line(from_file.out)) << piped.substr(0, 2000);
}

// A write that fails removes the half-written file, but only a plain file: a path that leads to
// a device stays as it was (as root, removing it would take the device away from everyone).
// A transcript that cannot reach standard output is told as such, not as a file of no name.
TEST(FailedWrite, StandardOutputIsNamed) {
    const auto err = scratch("stderr.txt");
    const std::string cmd = runner_process::quoted(QUENLAR_SESSION_BIN) + " '" + QUENLAR_EXAMPLES_DIR +
                            "/draft.json' >/dev/full 2>" + runner_process::quoted(err);
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_NE(read(err).find("cannot write the transcript to standard output"), std::string::npos) << read(err);
}

TEST(FailedWrite, LeavesAPathToADeviceInPlace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    const auto file = write_file("session.json", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 2}, "OK"]})"));
    for (const char *option : {"--out", "--svg", "--json"}) {
        const auto device = scratch(std::string("full") + option);
        fs::remove(device);
        fs::create_symlink("/dev/full", device);
        const std::string transcript = std::string(option) == "--out" ? "" : "--out '" + scratch("t.txt").string() + "' ";
        const auto r = run_session(transcript + option + " '" + device.string() + "' '" + file.string() + "'");
        EXPECT_EQ(r.status, 1) << option << ": " << r.err;
        EXPECT_NE(r.err.find("quenlar-session: cannot write " + device.string()), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(device)) << option << ": the path to the device was removed";
    }
}

// STEP output comes from a module of the host's own, loaded on the first write: the kernel's
// STEP libraries stay out of a run that writes none, and a run that does gets every live curve.
TEST(Step, WrittenByItsModuleWhichARunWithoutStepNeverLoads) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const auto file = write_file("session.json", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"DISTANCE": 2}, "OK"]})"));
    const auto step = scratch("part.stp");
    const std::string common = "--out '" + scratch("t.txt").string() + "' '" + file.string() + "'";

    ::setenv("LD_DEBUG", "libs", 1);
    const auto plain = run_session(common);
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char *lib : {"libufun_step.so", "libTKSTEP", "libTKXSBase"})
        EXPECT_EQ(plain.err.find(lib), std::string::npos) << lib << " is loaded without --step";

    const auto written = run_session("--step '" + step.string() + "' " + common);
    ::unsetenv("LD_DEBUG");
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.err.find("libufun_step.so"), std::string::npos) << "the module is what wrote it";
    const std::string text = read(step);
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u) << text.substr(0, 200);
    std::string bare;  // the entities without the spaces the format allows between tokens
    std::copy_if(text.begin(), text.end(), std::back_inserter(bare), [](char c) { return c != ' '; });
    std::size_t lines = 0;
    for (std::size_t at = bare.find("=LINE("); at != std::string::npos; at = bare.find("=LINE(", at + 1)) ++lines;
    EXPECT_EQ(lines, 16u) << "the two picked lines, the box's twelve edges and the two offsets";
}

// Copies that later became input and were blanked are drawn dashed, as blanked input is; the
// runner writes the elements of copies itself, so they must read as any other element.
TEST(Svg, BlankedCopiesAreDashedAndWellFormed) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const auto file = write_file("blank.json", std::string("{") + part +
                                                   R"(, "runs": [{"passes": [{"pick": ["L1", "L2"], "dialog": )"
                                                   R"([{"INPUT": "blank"}, "Apply", "Apply", "OK"]}]}]})");
    const auto svg = scratch("picture.svg"), json = scratch("part.json");
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' --json '" +
                               json.string() + "' '" + file.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> blanked_copies;
    const auto part_json = nlohmann::json::parse(read(json));
    for (const auto &o : part_json["objects"])
        if (o["alive"].get<bool>() && o["blanked"].get<bool>() && o["request"].get<int>() >= 0)
            blanked_copies.insert(std::to_string(o["tag"].get<unsigned>()));
    ASSERT_EQ(blanked_copies.size(), 4u) << "the copies of both Applies were blanked";
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(svg.string().c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    std::vector<const tinyxml2::XMLElement *> all;
    elements(doc.RootElement(), all);
    std::set<std::string> dashed;
    for (const auto *e : all) {
        if (!has_class(e, "copy")) continue;
        EXPECT_STREQ(drawn_with(e, "stroke-width"), "2.00");
        EXPECT_NE(e->Attribute("data-name"), nullptr);
        EXPECT_EQ(std::string(e->Attribute("d")).rfind("M", 0), 0u);
        if (has_class(e, "blanked")) {
            EXPECT_STREQ(drawn_with(e, "stroke-dasharray"), "6 4");
            dashed.insert(e->Attribute("data-tag"));
        } else {
            EXPECT_EQ(drawn_with(e, "stroke-dasharray"), nullptr);
        }
    }
    EXPECT_EQ(dashed, blanked_copies);
}

// An SVG arc from the end of the path so far, by its centre and the angles it sweeps (the
// standard endpoint-to-centre conversion of an SVG arc, for a circle).
struct SvgArc {
    double cx, cy, r, from, sweep;  // degrees; sweep > 0 runs as the page's angles grow (y down)
};
SvgArc svg_arc(double x1, double y1, double r, bool large, bool positive, double x2, double y2) {
    const double pi = 3.14159265358979323846;
    const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
    r = std::max(r, std::hypot(hx, hy));
    double k = std::sqrt(std::max(0.0, (r * r - hx * hx - hy * hy) / (hx * hx + hy * hy)));
    if (large == positive) k = -k;
    const double cx = k * hy + (x1 + x2) / 2, cy = -k * hx + (y1 + y2) / 2;
    const double a1 = std::atan2(y1 - cy, x1 - cx) * 180 / pi, a2 = std::atan2(y2 - cy, x2 - cx) * 180 / pi;
    double sweep = a2 - a1;
    if (positive && sweep < 0) sweep += 360;
    if (!positive && sweep > 0) sweep -= 360;
    return {cx, cy, r, a1, sweep};
}

// Points along an arc as the JSON describes it ("curve" of form arc), its ends among them.
std::vector<std::array<double, 3>> along_arc(const nlohmann::json &c, int n = 40) {
    const auto v = [&](const char *key, int i) { return c.at(key).at(i).get<double>(); };
    const double r = c.at("radius").get<double>(), pi = 3.14159265358979323846;
    const double a0 = c.at("start").get<double>() * pi / 180, a1 = c.at("end").get<double>() * pi / 180;
    std::array<double, 3> x{}, y{};  // y = normal x xdir, the direction of angle 90
    for (int i = 0; i < 3; ++i) x[i] = v("xdir", i);
    y = {v("normal", 1) * x[2] - v("normal", 2) * x[1], v("normal", 2) * x[0] - v("normal", 0) * x[2],
         v("normal", 0) * x[1] - v("normal", 1) * x[0]};
    std::vector<std::array<double, 3>> points;
    for (int k = 0; k <= n; ++k) {
        const double a = a0 + (a1 - a0) * k / n;
        std::array<double, 3> p{};
        for (int i = 0; i < 3; ++i) p[i] = v("center", i) + r * (std::cos(a) * x[i] + std::sin(a) * y[i]);
        points.push_back(p);
    }
    return points;
}

// Whether the point of the page lies on one of the arcs of a path "M x,y A r,r 0 L,S x,y ...".
bool on_arcs(const std::string &d, double px, double py, std::string *why) {
    std::istringstream in(d);
    char c = 0, comma = 0;
    double x = 0, y = 0;
    in >> c >> x >> comma >> y;
    if (c != 'M') return *why = "no M: " + d, false;
    std::ostringstream seen;
    while (in >> c) {
        if (c != 'A') return *why = "not an arc: " + d, false;
        double rx, ry, rot, x2, y2;
        int large, positive;
        in >> rx >> comma >> ry >> rot >> large >> comma >> positive >> x2 >> comma >> y2;
        const SvgArc a = svg_arc(x, y, rx, large != 0, positive != 0, x2, y2);
        const double pi = 3.14159265358979323846;
        double t = std::atan2(py - a.cy, px - a.cx) * 180 / pi - a.from;
        if (a.sweep > 0) t = std::fmod(t + 720, 360);
        else t = -std::fmod(720 - t, 360);
        const bool within = a.sweep > 0 ? t <= a.sweep + 0.5 || t >= 359.5 : t >= a.sweep - 0.5 || t <= -359.5;
        if (std::fabs(std::hypot(px - a.cx, py - a.cy) - a.r) < 0.05 && within) return true;
        seen << " centre (" << a.cx << ", " << a.cy << ") r " << a.r << " from " << a.from << " sweep " << a.sweep << ";";
        x = x2, y = y2;
    }
    *why = "(" + std::to_string(px) + ", " + std::to_string(py) + ") is on none of" + seen.str() + " d=" + d;
    return false;
}

// The picture's numbers read as "%.2f" writes them: near and at ties of the hundredths, signs,
// zero, large values and values past the whole-number range.
TEST(Svg, NumbersAsFixedWithTwoDecimals) {
    auto put = [](double v) {
        char buf[64];
        return std::string(buf, session::put_num(buf, buf + sizeof buf, v));
    };
    auto printf_2f = [](double v) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return std::string(buf);
    };
    const double cases[] = {0,       -0.0,   0.004,      -0.004,  0.005,   0.015,    0.125,    1.005,
                            2.675,   0.994,  0.995,      0.996,   12.3449, 12.3451,  99.995,   -99.995,
                            0.49999, 0.5001, 1234567.89, 9999999, 1e7,     12345678.905, 1e9,  -3.3e15};
    for (double v : cases) EXPECT_EQ(put(v), printf_2f(v)) << v;
    // Every thousandth over a range, and the values just either side of each.
    for (int i = -200000; i <= 200000; ++i) {
        const double v = i / 1000.0;
        for (double w : {std::nextafter(v, -1e9), v, std::nextafter(v, 1e9)}) ASSERT_EQ(put(w), printf_2f(w)) << w;
    }
    char small[8];
    EXPECT_EQ(session::put_num(small, small + sizeof small, 1e300), small) << "writes nothing when it does not fit";
}

// Arcs seen along their axis are drawn as SVG arcs that pass through the curve's own points:
// either turning sense, more and less than half a turn, full circles, input and copies.
TEST(Svg, ArcsSeenAlongTheirAxisAreDrawnExactly) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const auto file = write_file("arcs.json", R"({"part": {"objects": [
      {"name": "L", "line": {"from": [0, 0, 0], "to": [100, 0, 0]}},
      {"name": "A", "arc": {"center": [100, 100, 0], "radius": 100, "start": -90, "end": 0}},
      {"name": "CW", "arc": {"center": [300, 100, 0], "radius": 50, "start": 0, "end": 270, "normal": [0, 0, -1]}},
      {"name": "CCW", "arc": {"center": [300, 300, 0], "radius": 60, "start": 30, "end": 250}},
      {"name": "C", "circle": {"center": [0, 300, 0], "radius": 40, "normal": [0, 0, -1]}}]},
      "runs": [{"passes": [{"pick": ["L", "A"], "dialog": [{"DISTANCE": 5}, {"COPY": 2}, "OK"]}]}]})");
    const auto svg = scratch("picture.svg"), json = scratch("part.json");
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' --json '" +
                               json.string() + "' '" + file.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(svg.string().c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    std::vector<const tinyxml2::XMLElement *> all;
    elements(doc.RootElement(), all);
    std::map<unsigned, std::string> d;
    for (const auto *e : all)
        if (has_class(e, "curve")) d[std::stoul(e->Attribute("data-tag"))] = e->Attribute("d");
    // The page is the XY plane seen from +Z, scaled and moved: found from the line.
    const auto part_json = nlohmann::json::parse(read(json));
    double k = 0, x0 = 0, y0 = 0;
    for (const auto &o : part_json["objects"])
        if (o["name"] == "L") {
            double ax, ay, bx, by;
            char m, comma, l;
            std::istringstream(d.at(o["tag"].get<unsigned>())) >> m >> ax >> comma >> ay >> l >> bx >> comma >> by;
            k = (bx - ax) / 100, x0 = ax, y0 = ay;
        }
    ASSERT_GT(k, 0);
    int arcs = 0;
    for (const auto &o : part_json["objects"]) {
        if (!o.contains("curve") || o["curve"]["form"] != "arc" || !o["alive"].get<bool>()) continue;
        ++arcs;
        const std::string &path = d.at(o["tag"].get<unsigned>());
        for (const auto &p : along_arc(o["curve"])) {
            std::string why;
            EXPECT_TRUE(on_arcs(path, x0 + k * p[0], y0 - k * p[1], &why)) << o["name"] << ": " << why;
        }
    }
    EXPECT_EQ(arcs, 6) << "four arcs of the part and one in each copy";
}

// The names of many curves close together keep off each other: each label's box (its text at
// 0.6 em a character, from a quarter of its size under the baseline to its size above) meets
// no other.
TEST(Svg, NamesOfManyCurvesKeepApart) {
    if (!standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    std::string objects;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) {
            const std::string x = std::to_string(10 * i), y = std::to_string(10 * j), x1 = std::to_string(10 * i + 8);
            objects += std::string(objects.empty() ? "" : ",\n") + R"({"name": "name_)" + std::to_string(i) + "_" + std::to_string(j) +
                       R"(", "line": {"from": [)" + x + ", " + y + R"(, 0], "to": [)" + x1 + ", " + y + ", 0]}}";
        }
    const auto file = write_file("names.json", R"({"part": {"objects": [)" + objects + R"(]}, "runs": [{"passes": ["cancel"]}]})");
    const auto svg = scratch("picture.svg");
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' '" + file.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(svg.string().c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    std::vector<const tinyxml2::XMLElement *> all;
    elements(doc.RootElement(), all);
    struct Placed {
        std::string text;
        double x0, y0, x1, y1;
    };
    std::vector<Placed> placed;
    for (const auto *e : all)
        if (has_class(e, "name")) {
            const double x = e->DoubleAttribute("x"), y = e->DoubleAttribute("y");
            const std::string text = e->GetText();
            placed.push_back({text, x, y - 11, x + 0.6 * 11 * static_cast<double>(text.size()), y + 0.25 * 11});
        }
    ASSERT_EQ(placed.size(), 144u);
    for (std::size_t a = 0; a < placed.size(); ++a)
        for (std::size_t b = a + 1; b < placed.size(); ++b) {
            const Placed &p = placed[a], &q = placed[b];
            EXPECT_FALSE(p.x0 < q.x1 - 0.02 && q.x0 < p.x1 - 0.02 && p.y0 < q.y1 - 0.02 && q.y0 < p.y1 - 0.02)
                << p.text << " at (" << p.x0 << ", " << p.y1 << ") and " << q.text << " at (" << q.x0 << ", " << q.y1 << ")";
        }
}

// A picture of a session without a title is named after its file; a name that is not UTF-8
// must not make the SVG ill-formed.
TEST(Svg, FileNameNotUtf8StaysWellFormed) {
    const auto file = write_file("picture-\xff.json", with_pass(R"("cancel")"));
    const auto svg = scratch("picture.svg");
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' '" + file.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(svg.string().c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    const tinyxml2::XMLElement *title = doc.RootElement()->FirstChildElement("title");
    ASSERT_NE(title, nullptr);
    EXPECT_NE(std::string(title->GetText()).find("picture-\xEF\xBF\xBD.json"), std::string::npos) << title->GetText();
}

// ---- the English gloss ----------------------------------------------------------------------

// With --gloss en an English line stands under each prompt, title, message, dialog label and
// option, and under a choice a step changed; the Japanese texts above them stay as they are.
TEST(Gloss, EnglishLineUnderEachTextOfTheTool) {
    const auto file = write_file(
        "session.json", with_pass(R"({"pick": ["L1", "L2"], "dialog": [{"COPY": 0}, "OK", {"COPY": 1}, {"TRIM": "round"}, "OK"]})"));
    const auto out = scratch("t.txt");
    const auto r = run_session("--gloss en --out '" + out.string() + "' '" + file.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string t = read(out);
    for (const char *want : {
             "  selection  連続線を選択 — オフセット曲線\n             en: Select a chain of curves — Offset curve\n",
             "  dialog     オフセット曲線 opens\n             en: Offset curve\n",
             " — コーナーの処理: 0 延長しない (つながない), 1 延長して交点でトリム (延長率まで), 2 円弧でつなぐ, 3 直線でつなぐ (面取り)\n"
             "               en: Corners: 0 No extension (not joined), 1 Extend and trim where they meet (up to the "
             "extension factor), 2 Join with an arc, 3 Join with a line (chamfer)\n",
             "COPY = 1 — コピーの数\n               en: Number of copies\n",
             "  message    コピーの数がゼロ以下です。コピーの数を入力し直して下さい。\n"
             "             en: The number of copies is zero or below. Enter the number of copies again.\n",
             "→ TRIM = 2 円弧でつなぐ (was 1 延長して交点でトリム (延長率まで))\n"
             "               en: Join with an arc (was Extend and trim where they meet (up to the extension factor))\n",
             "  mark       set 1 オフセット曲線\n             en: Offset curve\n"})
        EXPECT_NE(t.find(want), std::string::npos) << "missing:\n" << want << "\nin:\n" << t;

    const auto plain = run_session("--out '" + out.string() + "' '" + file.string() + "'");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(read(out).find("en: "), std::string::npos) << "no gloss unless asked for";
}

TEST(Gloss, OnlyEnglishFromTheTableBesideTheDialogFile) {
    const auto file = write_file("session.json", with_pass(R"("cancel")"));
    const auto other = run_session("--gloss fr '" + file.string() + "'");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("--gloss fr: the glosses are in English only (--gloss en)"), std::string::npos) << other.err;

    // A dialog folder without the table: the gloss cannot be given.
    const fs::path dir = scratch("dialogs");
    fs::create_directories(dir);
    const auto missing = run_session("--gloss en --dialog-path '" + dir.string() + "' '" + file.string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find((dir / "quenlar.gloss.json").string() + ": cannot read the gloss table"), std::string::npos)
        << missing.err;
}

// ---- what the examples leave behind ---------------------------------------------------------

std::vector<std::string> examples() { return example_names(); }

void elements(const tinyxml2::XMLElement *e, std::vector<const tinyxml2::XMLElement *> &out) {
    for (; e; e = e->NextSiblingElement()) {
        out.push_back(e);
        elements(e->FirstChildElement(), out);
    }
}

const char *drawn_with(const tinyxml2::XMLElement *e, const char *name) {
    for (const tinyxml2::XMLNode *n = e; n && n->ToElement(); n = n->Parent())
        if (const char *v = n->ToElement()->Attribute(name)) return v;
    return nullptr;
}

bool has_class(const tinyxml2::XMLElement *e, const std::string &cls) {
    const char *c = e->Attribute("class");
    if (!c) return false;
    std::istringstream words(c);
    std::string w;
    while (words >> w)
        if (w == cls) return true;
    return false;
}

class Example : public testing::TestWithParam<std::string> {};

// The picture shows the part as the JSON tells it: one path per live curve with geometry,
// dashed when blanked, one legend entry per copy that still has curves, a box per group of
// drawn curves.
TEST_P(Example, PictureShowsThePart) {
    const std::string file = std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json";
    const auto svg = scratch("part.svg"), json = scratch("part.json"), step = scratch("part.step");
    // STEP holds curves with geometry; a session that needs none has none to write.
    const auto requires = nlohmann::json::parse(read(file)).value("requires", nlohmann::json::array());
    const bool geometry = std::find(requires.begin(), requires.end(), "geometry") != requires.end();
    const auto r = run_session("--out '" + scratch("t.txt").string() + "' --svg '" + svg.string() + "' --json '" +
                               json.string() + (geometry ? "' --step '" + step.string() : std::string()) + "' '" +
                               file + "'");
    if (r.status == 77) GTEST_SKIP() << "needs geometry";
    ASSERT_EQ(r.status, 0) << r.err;

    const auto part = nlohmann::json::parse(read(json));
    std::set<std::string> curves, blanked, copies, groups;
    for (const auto &o : part["objects"]) {
        if (!o["alive"].get<bool>()) continue;
        const std::string tag = std::to_string(o["tag"].get<unsigned>());
        // Points along a curve come exactly where its "curve" does not tell it as a line or an arc.
        const bool exact = o.contains("curve") && (o["curve"]["form"] == "line" || o["curve"]["form"] == "arc");
        if (o["has_geometry"].get<bool>()) {
            EXPECT_NE(o.contains("points"), exact) << o.dump();
        }
        if (o.contains("points") || exact) {
            curves.insert(tag);
            if (o["blanked"].get<bool>()) blanked.insert(tag);
            if (o["request"].get<int>() >= 0) copies.insert(std::to_string(o["request"].get<int>()));
        }
    }
    // An object whose making was taken back is gone; one still there was made for good.
    std::map<unsigned, bool> alive;
    for (const auto &o : part["objects"]) alive[o["tag"].get<unsigned>()] = o["alive"].get<bool>();
    for (const auto &e : part["edits"]) {
        ASSERT_EQ(e.size(), 3u) << e.dump();
        if (e["what"] != "create" || !alive.count(e["tag"].get<unsigned>())) continue;
        const bool undone = e["undone"].get<bool>(), there = alive[e["tag"].get<unsigned>()];
        EXPECT_FALSE(undone && there) << e.dump();
    }
    // A box goes round the drawn curves of a group; a group of curves without geometry has none.
    for (const auto &o : part["objects"]) {
        if (!o["alive"].get<bool>() || o["kind"] != "group") continue;
        for (const auto &m : o["members"])
            if (curves.count(std::to_string(m.get<unsigned>()))) groups.insert(std::to_string(o["tag"].get<unsigned>()));
    }

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(svg.string().c_str()), tinyxml2::XML_SUCCESS) << doc.ErrorStr();
    ASSERT_STREQ(doc.RootElement()->Name(), "svg");
    std::vector<const tinyxml2::XMLElement *> all;
    elements(doc.RootElement(), all);
    std::set<std::string> drawn, drawn_blanked, legend_copies, boxes;
    for (const auto *e : all) {
        if (has_class(e, "curve")) {
            EXPECT_STRNE(e->Attribute("d"), "");
            drawn.insert(e->Attribute("data-tag"));
            if (has_class(e, "blanked")) {
                drawn_blanked.insert(e->Attribute("data-tag"));
                EXPECT_NE(drawn_with(e, "stroke-dasharray"), nullptr);
            }
        }
        if (has_class(e, "legend-copy")) legend_copies.insert(e->Attribute("data-request"));
        if (has_class(e, "group") && e->Attribute("data-tag")) boxes.insert(e->Attribute("data-tag"));
    }
    EXPECT_EQ(drawn, curves);
    EXPECT_EQ(drawn_blanked, blanked);
    EXPECT_EQ(legend_copies, copies);
    EXPECT_EQ(boxes, groups);

    if (!geometry) return;
    const auto text = read(step);
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("END-ISO-10303-21;"), std::string::npos);
}

// The transcript of every example, byte for byte as recorded in tests/session/transcripts (the
// folder of the example and the path of the module left out). After a change meant to alter
// them, `cmake --build --preset plain --target renew-goldens` records them again.
std::string recorded_transcript(const std::string &name, const std::string &args) {
    const std::string file = std::string(QUENLAR_EXAMPLES_DIR) + "/" + name + ".json";
    const auto out = scratch(name + ".txt");
    const auto r = run_session(args + " --out '" + out.string() + "' '" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = read(out);
    const std::string session = "session " + std::string(QUENLAR_EXAMPLES_DIR) + "/";
    if (text.rfind(session, 0) == 0) text.replace(0, session.size(), "session ");
    const auto tool = text.find("\n  tool: ");
    if (tool != std::string::npos) text.replace(tool, text.find('\n', tool + 1) - tool, "\n  tool: quenlar.so");
    return text;
}

TEST_P(Example, TranscriptAsRecorded) {
    if (!standin::geometry_available()) GTEST_SKIP() << "recorded with geometry";
    const std::string want = read(fs::path(QUENLAR_TRANSCRIPTS_DIR) / (GetParam() + ".txt"));
    ASSERT_FALSE(want.empty()) << "no recorded transcript of " << GetParam();
    EXPECT_EQ(recorded_transcript(GetParam(), ""), want);
}

TEST(Transcript, GlossAsRecorded) {
    if (!standin::geometry_available()) GTEST_SKIP() << "recorded with geometry";
    EXPECT_EQ(recorded_transcript("main", "--gloss en"), read(fs::path(QUENLAR_TRANSCRIPTS_DIR) / "main.gloss-en.txt"));
}

INSTANTIATE_TEST_SUITE_P(All, Example, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace

namespace {

// The live mode's command line: each mistake is told and nothing is served.
struct LiveArgsCase {
    const char *name;
    std::string args;
    const char *message;
};
void PrintTo(const LiveArgsCase &c, std::ostream *os) { *os << c.name; }
class LiveArgs : public testing::TestWithParam<LiveArgsCase> {};

TEST_P(LiveArgs, AreRefusedBeforeServing) {
    const auto &c = GetParam();
    const auto r = run_session(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("live session at"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveArgs,
    testing::Values(
        LiveArgsCase{"port_out_of_range", "--live --port 70000", "--port takes a port number 0 to 65535, not 70000"},
        LiveArgsCase{"port_not_a_number", "--live --port http", "--port takes a port number 0 to 65535, not http"},
        LiveArgsCase{"record_without_live", "--record x.json y.json", "--record and --port belong to --live"},
        LiveArgsCase{"two_session_files", "--live a.json b.json", "--live takes at most one session file"},
        LiveArgsCase{"check_in_live", "--live --check", "--live takes at most one session file and no --check"},
        LiveArgsCase{"missing_session_file", "--live /nonexistent/s.json", "/nonexistent/s.json: cannot read the file"},
        LiveArgsCase{"unwritable_record", "--live --port 0 --record /nonexistent/dir/r.json", "cannot write /nonexistent/dir/r.json"}),
    [](const testing::TestParamInfo<LiveArgsCase> &i) { return std::string(i.param.name); });

}  // namespace
