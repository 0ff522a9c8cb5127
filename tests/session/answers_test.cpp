// Recorded curve answers: the session file's answers that give an offset's curves, read and
// refused as the rest of the file is, and the answers of every example written by one play and
// played again to the same transcript, with nothing left over.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "answers.h"
#include "examples.h"
#include "player.h"
#include "session.h"

namespace fs = std::filesystem;
using standin::Curve;

namespace {

// The smallest session that holds the answers: one line object and one empty run. The text is
// spliced in as it stands, so it must be a complete JSON value.
std::string with_answers(const std::string &answers) {
    return R"({"part": {"objects": [{"name": "L", "object": "line"}]}, "curve_answers": )" + answers +
           R"(, "runs": [{}]})";
}
// The entry becomes the only element of the offset list, which is why the errors expected below
// name curve_answers.offset[0].
std::string with_offset(const std::string &entry) { return with_answers(R"({"offset": [)" + entry + "]}"); }

// The text is a std::string because the helpers above build it, while the name ends up in the
// test's name and so must be unique and made of letters, digits and underscores.
struct BadCase {
    const char *name;
    std::string text;
    const char *error;  // what the error says after the file's name
};
// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// the raw bytes of the struct.
std::ostream &operator<<(std::ostream &o, const BadCase &c) { return o << c.name; }

class BadAnswers : public testing::TestWithParam<BadCase> {};

// A case passes only when parse throws a FileError. A normal return is turned into a failure by
// hand, and an exception of another type leaves the body and is reported by GoogleTest.
TEST_P(BadAnswers, AreRefusedWithPlaceAndReason) {
    const BadCase &c = GetParam();
    try {
        session::parse(c.text, "x.json");
        ADD_FAILURE() << "read without an error";
    } catch (const session::FileError &e) {
        // The whole message is compared, not a part of it, so a change of wording, of the key path
        // or of an index in it fails the case.
        EXPECT_EQ(std::string(e.what()), std::string("x.json") + c.error);
    }
}

// Indices in the expected paths count from zero: in kernel_point the text "x" is the second
// coordinate of the second point, hence points[1][1]. In made_and_status the presence of made
// decides the form of the answer, so status is refused as an unknown key although it is a valid
// key in a refusal.
INSTANTIATE_TEST_SUITE_P(
    Files, BadAnswers,
    testing::Values(
        BadCase{"recorded_on", with_answers(R"({"recorded_on": "yes"})"),
                ": curve_answers.recorded_on: a recording is made on \"geometry on\" or \"geometry off\", not \"yes\""},
        BadCase{"made_not_a_list", with_offset(R"({"made": {"line": {}}})"), ": curve_answers.offset[0].made: expected an array, found an object"},
        BadCase{"made_and_status", with_offset(R"({"made": [], "status": 1})"),
                ": curve_answers.offset[0].status: unknown key \"status\" (expected made)"},
        BadCase{"curve_with_name", with_offset(R"({"made": [{"name": "X", "line": {"from": [0, 0, 0], "to": [1, 0, 0]}}]})"),
                ": curve_answers.offset[0].made[0].name: unknown key \"name\" (expected line, arc, circle, ellipse, spline, box, point, object)"},
        BadCase{"curve_degenerate", with_offset(R"({"made": [{"line": {"from": [1, 0, 0], "to": [1, 0, 0]}}]})"),
                ": curve_answers.offset[0].made[0].line: a line needs two different end points"},
        BadCase{"curve_a_box", with_offset(R"({"made": [{"box": {"corner": [0, 0, 0], "size": [1, 1, 1]}}]})"),
                ": curve_answers.offset[0].made[0]: an offset makes curves: line, arc, circle, ellipse, spline, object (line, arc, conic, spline) or kernel"},
        BadCase{"curve_an_edge", with_offset(R"({"made": [{"object": "edge"}]})"),
                ": curve_answers.offset[0].made[0]: an offset makes curves: line, arc, circle, ellipse, spline, object (line, arc, conic, spline) or kernel"},
        BadCase{"kernel_one_point", with_offset(R"({"made": [{"kernel": {"points": [[0, 0, 0]]}}]})"),
                ": curve_answers.offset[0].made[0].kernel.points: a kernel curve needs at least 2 points"},
        BadCase{"kernel_type", with_offset(R"({"made": [{"kernel": {"points": [[0, 0, 0], [1, 0, 0]], "type": "line"}}]})"),
                ": curve_answers.offset[0].made[0].kernel.type: a kernel curve is a spline or a conic, not \"line\""},
        BadCase{"kernel_point", with_offset(R"({"made": [{"kernel": {"points": [[0, 0, 0], [1, "x", 0]]}}]})"),
                ": curve_answers.offset[0].made[0].kernel.points[1][1]: expected a number, found a string (\"x\")"},
        BadCase{"refusal_status_zero", with_offset(R"({"status": 0, "why": "none"})"),
                ": curve_answers.offset[0].status: a refusal answers a nonzero status (\"made\" makes curves)"},
        BadCase{"refusal_without_status", with_offset(R"({"why": "none"})"),
                ": curve_answers.offset[0]: an answer is {\"made\": [curves]} or {\"status\": s, \"why\": text}"},
        BadCase{"refusal_why", with_offset(R"({"status": 3, "why": 4})"), ": curve_answers.offset[0].why: expected a text, found a number (4)"}),
    [](const auto &info) { return std::string(info.param.name); });

// The list mixes the short forms with the full ones: the bare word "made", a bare number, a
// refusal with its reason, a list of six curves and an empty list. They are checked by position,
// o[0] to o[4].
TEST(Answers, MadeCurvesAreReadInTheirForms) {
    const auto s = session::parse(
        with_answers(R"({"recorded_on": "geometry off", "offset": ["made", 5, {"status": 7, "why": "no room"}, {"made": [
            {"line": {"from": [0, 0, 0], "to": [1, 0, 0]}},
            {"circle": {"center": [0, 0, 0], "radius": 2}},
            {"ellipse": {"center": [0, 0, 0], "major": 3, "minor": 1}},
            {"spline": {"poles": [[0, 0, 0], [1, 1, 0], [2, 0, 0]], "degree": 2}},
            {"object": "conic"},
            {"kernel": {"points": [[0, 0, 0], [1, 1, 0]], "type": "conic"}}]}, {"made": []}]})"),
        "x.json");
    EXPECT_EQ(s.answers.recorded_on, "geometry off");
    const auto &o = s.answers.offset;
    ASSERT_EQ(o.size(), 5u);
    // The bare word "made" means success without saying which curves, so exact stays false and the
    // status is 0.
    EXPECT_FALSE(o[0].exact);
    EXPECT_EQ(o[0].status, 0);
    // A bare number is the status itself, here 5, with no reason given.
    EXPECT_EQ(o[1].status, 5);
    EXPECT_EQ(o[2].status, 7);
    EXPECT_EQ(o[2].why, "no room");
    ASSERT_TRUE(o[3].exact);
    using F = Curve::Form;
    // The expected forms stand in the order of the file's curves. A circle is read as an arc, and
    // an object given only by its type has no form at all.
    const F forms[] = {F::line, F::arc, F::ellipse, F::spline, F::none, F::kernel};
    ASSERT_EQ(o[3].curves.size(), std::size(forms));
    for (std::size_t i = 0; i < std::size(forms); ++i) EXPECT_EQ(o[3].curves[i].curve.form, forms[i]) << i;
    // The sweep is what makes the arc a full circle; checking the difference leaves the start
    // angle open.
    EXPECT_EQ(o[3].curves[1].curve.end_angle - o[3].curves[1].curve.start_angle, 360);
    EXPECT_EQ(o[3].curves[3].curve.degree, 2);
    // With no form to go by, the type is what tells this object from another one without geometry.
    EXPECT_EQ(o[3].curves[4].type, standin::type::conic);
    EXPECT_EQ(o[3].curves[5].type, standin::type::conic);
    // A kernel curve has no poles of its own in the file: its points are kept in the same field
    // that a spline uses for its poles.
    EXPECT_EQ(o[3].curves[5].curve.poles.size(), 2u);
    // Unlike the bare "made" in o[0], an empty list is an exact answer: exact is true and the
    // number of curves is zero.
    EXPECT_TRUE(o[4].exact) << "a made answer of no curves makes none";
    EXPECT_TRUE(o[4].curves.empty());
}

// The host's record of the play outlives this call, and the tests read it afterwards through
// made_curves and offset_frames. A second play brings its own record, so whatever is needed from
// the first must be copied before the next call.
std::string play_to_text(const session::Session &s) {
    std::ostringstream transcript;
    const session::Played played = session::play(s, {QUENLAR_TOOL_PATH, QUENLAR_DIALOG_DIR}, transcript);
    return transcript.str();
}

// The curves the offsets made: their type, kind and geometry as the host describes it.
struct Made {
    // The curve is held by value, so a list taken after one play can still be compared after the
    // next one.
    int type;
    standin::ObjectKind kind;
    Curve curve;
};
// The order is that of the requests and, within each, of the tags created, so index i means the
// same curve in two plays that ask for the same offsets.
std::vector<Made> made_curves() {
    std::vector<Made> made;
    for (const auto &r : standin::offset_requests())
        for (standin::Tag t : r.created) made.push_back({standin::object(t)->type, standin::object(t)->kind, standin::curve_of(t)});
    return made;
}
// The tolerance is absolute and applies to each coordinate separately, not to the distance between
// the points.
bool near(const standin::Vec3 &a, const standin::Vec3 &b) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9) return false;
    return true;
}
// The same curve within rounding: the host makes it again from its description.
bool same_curve(const Curve &a, const Curve &b) {
    // Form, number of poles and degree must agree exactly. The check of the sizes also keeps
    // b.poles[i] in range in the loop below.
    if (a.form != b.form || a.poles.size() != b.poles.size() || a.degree != b.degree) return false;
    for (std::size_t i = 0; i < a.poles.size(); ++i)
        if (!near(a.poles[i], b.poles[i])) return false;
    // All the fields are compared, whichever the form uses. Angles are taken as they stand: an arc
    // from 0 to 90 and one from 360 to 450 count as different.
    return near(a.p0, b.p0) && near(a.p1, b.p1) && near(a.center, b.center) && near(a.normal, b.normal) &&
           near(a.xdir, b.xdir) && std::fabs(a.radius - b.radius) < 1e-9 && std::fabs(a.radius2 - b.radius2) < 1e-9 &&
           std::fabs(a.start_angle - b.start_angle) < 1e-9 && std::fabs(a.end_angle - b.end_angle) < 1e-9;
}

// Everything but the first line, which names the session file.
std::string after_first_line(const std::string &t) { return t.substr(t.find('\n') + 1); }

// The parameter is an example's name without folder or extension.
class RecordedExample : public testing::TestWithParam<std::string> {};

// What an example's play on this host answered, played again from the file --answers writes,
// tells the same transcript, and every recorded answer is taken.
TEST_P(RecordedExample, PlaysAgainAsItPlayed) {
    const auto s = session::load(std::string(QUENLAR_EXAMPLES_DIR) + "/" + GetParam() + ".json");
    if (s.needs_geometry && !standin::geometry_available()) GTEST_SKIP() << "needs geometry";
    const std::string played = play_to_text(s);
    // The process id and the example's name keep tests that run at the same time from writing to
    // one file.
    const fs::path file = fs::path(testing::TempDir()) / ("answers_test-" + std::to_string(::getpid()) + "-" + GetParam() + ".json");
    // The answers come from what the host holds of the play just made, so this must stand between
    // the two plays.
    ASSERT_NO_THROW(session::write_answers(file.string(), s));
    // The number of frames and the curves are taken now, because the second play puts its own in
    // their place.
    const std::size_t frames = standin::offset_frames().size();
    const std::vector<Made> made = made_curves();
    const auto recorded = session::load(file.string());
    fs::remove(file);
    // One direction answer is written for each frame the host was asked for.
    EXPECT_EQ(recorded.answers.direction.size(), frames);
    EXPECT_EQ(recorded.answers.recorded_on, standin::geometry_available() ? "geometry on" : "geometry off");
    const std::string replayed = play_to_text(recorded);
    EXPECT_EQ(after_first_line(replayed), after_first_line(played));
    // Answers left over would not show in the transcript, so they are looked for separately.
    EXPECT_EQ(standin::pending_curve_answers(), 0u) << "answers were recorded that no call took";
    const std::vector<Made> again = made_curves();
    // An assertion rather than an expectation, since the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(again.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(again[i].type, made[i].type) << i;
        EXPECT_EQ(again[i].kind, made[i].kind) << i;
        EXPECT_TRUE(same_curve(again[i].curve, made[i].curve)) << "curve " << i << " is not made again as it was";
    }
}

// Every form of curve, placed off the defaults, and a refusal with its reason, as recorded.
TEST(Recording, WritesEveryCurveAndRefusalAsTheHostMadeIt) {
    if (!standin::geometry_available()) GTEST_SKIP() << "a host without geometry records curves without it";
    // The arc, circle and ellipse are turned by their normal or xdir, so a recording that dropped
    // an axis would show. The sixth entry has no geometry, and the kernel curve leaves its type
    // out.
    const std::string made = R"([
        {"line": {"from": [0, 0, 0], "to": [1, 2, 3]}},
        {"arc": {"center": [1, 1, 0], "radius": 2, "start": 10, "end": 80, "normal": [0, 0, -1], "xdir": [0, 1, 0]}},
        {"circle": {"center": [0, 0, 5], "radius": 3, "normal": [1, 0, 0], "xdir": [0, 0, 1]}},
        {"ellipse": {"center": [0, 0, 0], "major": 3, "minor": 1, "start": 0, "end": 120, "xdir": [0, 1, 0]}},
        {"spline": {"poles": [[0, 0, 0], [1, 2, 0], [3, 2, 1], [4, 0, 0]], "degree": 2}},
        {"object": "arc"},
        {"kernel": {"points": [[0, 0, 0], [1, 1, 0], [2, 0, 0]]}}])";
    const fs::path given = fs::path(testing::TempDir()) / ("answers_test-" + std::to_string(::getpid()) + "-given.json");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before load reads it. Two copies need two offsets: the first takes the seven curves, the
    // second the refusal with status 5.
    std::ofstream(given) << R"({"part": {"objects": [{"name": "L", "object": "line"}]},
        "curve_answers": {"offset": [{"made": )" << made << R"(}, {"status": 5, "why": "no room"}]},
        "runs": [{"passes": [{"pick": ["L"], "dialog": [{"COPY": 2}, "OK"]}]}]})";
    const auto s = session::load(given.string());
    const std::string played = play_to_text(s);
    // This makes sure that the refusal was reached in the first play; otherwise the checks on the
    // recorded one would have nothing to stand on.
    ASSERT_NE(played.find("refused, status 5: no room"), std::string::npos) << played;
    // Copied here for the comparison below, before the last line of the test plays the recording.
    const std::vector<Made> first = made_curves();
    const fs::path file = fs::path(given).replace_filename("recorded.json");
    ASSERT_NO_THROW(session::write_answers(file.string(), s));
    const auto recorded = session::load(file.string());
    fs::remove(given);
    fs::remove(file);
    ASSERT_EQ(recorded.answers.offset.size(), 2u);
    EXPECT_EQ(recorded.answers.offset[1].status, 5);
    EXPECT_EQ(recorded.answers.offset[1].why, "no room");
    const auto &curves = recorded.answers.offset[0].curves;
    ASSERT_EQ(curves.size(), first.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // An object of this kind is written in the kernel form, so it is compared with the points
        // given above and not through same_curve.
        if (first[i].kind == standin::ObjectKind::curve) {
            EXPECT_EQ(curves[i].curve.form, Curve::Form::kernel) << i;
            EXPECT_EQ(curves[i].type, first[i].type) << i;
            EXPECT_EQ(curves[i].curve.poles, (std::vector<standin::Vec3>{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}})) << i;
            continue;
        }
        // For an object without geometry there is only the type to compare.
        if (first[i].curve.form == Curve::Form::none) {
            EXPECT_EQ(curves[i].curve.form, Curve::Form::none) << i;
            EXPECT_EQ(curves[i].type, first[i].type) << i;
            continue;
        }
        EXPECT_TRUE(same_curve(curves[i].curve, first[i].curve)) << "curve " << i << " is not recorded as the host made it";
    }
    // The two plays come from files of different names, so the first line is left out on both
    // sides.
    EXPECT_EQ(after_first_line(play_to_text(recorded)), after_first_line(played));
}

// The arguments go to the shell unchanged, so callers quote their own paths. Standard output is
// dropped, and the error file is overwritten by each run and must be read before the next. The
// result is the exit status, or -1 when the shell did not end normally.
int run_runner(const std::string &args, const fs::path &err) {
    const std::string cmd = std::string("'") + QUENLAR_SESSION_BIN + "' " + args + " >/dev/null 2>'" + err.string() + "'";
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
// A file that cannot be opened gives an empty text, not an error.
std::string text_of(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// --answers is an output like the others: one that cannot be written is told before anything
// is played, and a live session has no file to write again.
TEST(AnswersOption, IsCheckedBeforePlayingAndWritesAFileThatReads) {
    const fs::path dir = fs::path(testing::TempDir()) / ("answers_test-" + std::to_string(::getpid()) + "-cli");
    fs::create_directories(dir);
    const std::string example = std::string(QUENLAR_EXAMPLES_DIR) + "/scripted_copies.json";
    const fs::path out = dir / "t.txt", err = dir / "err.txt", answers = dir / "a.json";
    // The folder "no" is not created, so the answers file cannot be opened, while the --out path
    // beside it is a good one.
    EXPECT_EQ(run_runner("--out '" + out.string() + "' --answers '" + (dir / "no" / "a.json").string() + "' '" + example + "'", err), 1);
    EXPECT_NE(text_of(err).find("cannot write " + (dir / "no" / "a.json").string() + ": No such file or directory"), std::string::npos)
        << text_of(err);
    // The --out file would exist if the runner had begun to write its outputs before checking them
    // all.
    EXPECT_FALSE(fs::exists(out)) << "nothing is played";
    EXPECT_EQ(run_runner("--live --answers '" + answers.string() + "'", err), 1);
    EXPECT_NE(text_of(err).find("--answers belongs to a session played from its file"), std::string::npos) << text_of(err);
    // The same example with a path that can be written; the rest of the test reads that file, so a
    // failure here ends it.
    ASSERT_EQ(run_runner("--out '" + out.string() + "' --answers '" + answers.string() + "' '" + example + "'", err), 0) << text_of(err);
    const auto recorded = session::load(answers.string());
    // The two scripted frames, and the host's default for the chain of copies after them.
    ASSERT_EQ(recorded.answers.direction.size(), 3u);
    // A frame that was answered with a failure is recorded with its status, in its place among the
    // others.
    EXPECT_EQ(recorded.answers.direction[0].status, 1395037);
    EXPECT_EQ(recorded.answers.direction[1].point, (standin::Vec3{5, 0, 0}));
    EXPECT_EQ(recorded.answers.direction[2].dir, (standin::Vec3{1, 0, 0}));
    EXPECT_EQ(recorded.answers.offset.size(), 3u);
    fs::remove_all(dir);
}

// The example's name is used unchanged as the test's suffix, so an example may be named only with
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(All, RecordedExample, testing::ValuesIn(example_names()),
                         [](const auto &info) { return info.param; });

}  // namespace
