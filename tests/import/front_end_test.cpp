// The runner's two front ends on a drawing: --dxf is an output like the others, refused before
// anything plays, and the recording of a live session names its drawing so that it can be
// shared and replayed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../session/runner_process.h"
#include "standin/control.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = QUENLAR_IMPORT_FIXTURES;

using runner_process::read;
using runner_process::Result;

// A folder of the test's own, by its full path without links, as the runner names files.
fs::path scratch() { return fs::canonical(runner_process::test_folder("front_end_test")); }
std::string q(const fs::path &p) { return runner_process::quoted(p); }

Result run(const std::string &args) {
    const fs::path dir = scratch();
    return runner_process::run(q(QUENLAR_SESSION_BIN) + " " + args, dir / "stdout.txt", dir / "stderr.txt");
}

// The bracket's session file and the drawing it imports, put in `folder`.
void place_bracket(const fs::path &folder) {
    fs::create_directories(folder);
    for (const char *name : {"bracket.json", "bracket.dxf"})
        fs::copy_file(fixtures / name, folder / name, fs::copy_options::overwrite_existing);
}

std::string without_line(const std::string &text, const std::string &start) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(start, 0) != 0) out += line + "\n";
    return out;
}

std::string without_first_line(const std::string &text) {
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

// ---- --dxf, refused before anything plays ------------------------------------------------

struct Refusal {
    const char *name;
    std::string args;  // DRAWING and SESSION stand for copies of the bracket's, DIR/ for a folder
    const char *message;
    bool live = true;  // refused by the live front end too
};
void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }
class DxfRefused : public testing::TestWithParam<Refusal> {};

TEST_P(DxfRefused, BeforeAnythingPlays) {
    const fs::path dir = scratch();
    place_bracket(dir);
    for (const bool live : {false, true}) {
        if (live && !GetParam().live) continue;
        std::string args = GetParam().args;
        const std::pair<const char *, std::string> names[] = {
            {"DRAWING", q(dir / "bracket.dxf")}, {"SESSION", q(dir / "bracket.json")}, {"DIR/", (dir / "").string()}};
        for (const auto &[name, path] : names)
            for (std::string::size_type at; (at = args.find(name)) != std::string::npos;)
                args.replace(at, std::string(name).size(), path);
        const Result r = run((live ? "--live --live-script --port 0 " : "") + args);
        const std::string front = live ? "live" : "batch";
        EXPECT_EQ(r.status, 1) << front << ": " << r.err;
        EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << front << ": " << r.err;
        EXPECT_EQ(r.out.find("══ run"), std::string::npos) << front << ": " << r.out;
        EXPECT_EQ(r.out.find("live session at"), std::string::npos) << front << ": " << r.out;
        EXPECT_EQ(read(dir / "bracket.dxf"), read(fixtures / "bracket.dxf")) << front << ": the drawing was written";
        EXPECT_EQ(read(dir / "bracket.json"), read(fixtures / "bracket.json")) << front << ": the session file was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DxfRefused,
    testing::Values(Refusal{"naming_the_drawing_played", "--dxf DRAWING DRAWING", "names the session file"},
                    Refusal{"naming_the_session_file", "--dxf SESSION SESSION", "names the session file"},
                    Refusal{"naming_the_file_of_svg", "--svg DIR/p.dxf --dxf DIR/./p.dxf SESSION", "names the file of --svg too"},
                    Refusal{"in_a_missing_folder", "--dxf DIR/missing/p.dxf SESSION", "No such file or directory"},
                    // Live, no file named is the default part, whose DXF would write over the drawing.
                    Refusal{"taking_the_drawing_as_its_file", "--dxf DRAWING",
                            "did you forget the file name after --dxf?", true}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// ---- the recording of a live session on a drawing ----------------------------------------

struct Placing {
    const char *name;
    const char *folder;     // where the session file and drawing lie, in the test's folder
    bool drawing_itself;    // the drawing is opened in place of the session file
    const char *recording;  // where the recording is kept
    const char *import;     // how the recording names the drawing
    bool under;             // the drawing lies under the recording's folder
};
void PrintTo(const Placing &c, std::ostream *os) { *os << c.name; }
class LiveOnADrawing : public testing::TestWithParam<Placing> {};

TEST_P(LiveOnADrawing, RecordsItWithoutALocalPathAndReplays) {
    if (!standin::geometry_available()) GTEST_SKIP() << "the bracket's offsets and its DXF need geometry";
    const Placing &c = GetParam();
    const fs::path dir = scratch();
    place_bracket(dir / c.folder);
    const fs::path opened = dir / c.folder / (c.drawing_itself ? "bracket.dxf" : "bracket.json");
    const fs::path record = dir / c.recording;
    fs::create_directories(record.parent_path());

    const Result live = run("--live --live-script --port 0 --record " + q(record) + " --out " + q(dir / "live.txt") +
                            " --dxf " + q(dir / "live.dxf") + " " + q(opened));
    ASSERT_EQ(live.status, 0) << live.err;
    const Result batch = run("--out " + q(dir / "batch.txt") + " --dxf " + q(dir / "batch.dxf") + " " + q(opened));
    ASSERT_EQ(batch.status, 0) << batch.err;
    // --dxf goes through the same director live: the same curves, written alike.
    EXPECT_NE(read(dir / "live.dxf").find("\nLINE\n"), std::string::npos);
    EXPECT_EQ(read(dir / "live.dxf"), read(dir / "batch.dxf"));
    const std::string live_text = read(dir / "live.txt");
    // The batch runner plays no run on a drawing; the live person starts one.
    if (!c.drawing_itself) {
        EXPECT_EQ(without_first_line(live_text), without_first_line(read(dir / "batch.txt")));
    }

    const std::string recorded = read(record);
    EXPECT_EQ(recorded.find(dir.string()), std::string::npos) << recorded.substr(0, 2000);
    const auto j = nlohmann::json::parse(recorded);
    EXPECT_EQ(j["part"]["import"], c.import);

    const fs::path replayed = dir / "replay.txt";
    if (!c.under) {
        const Result lost = run("--out " + q(replayed) + " " + q(record));
        EXPECT_EQ(lost.status, 1) << lost.err;
        EXPECT_NE(lost.err.find((record.parent_path() / c.import).string()), std::string::npos) << lost.err;
        fs::copy_file(dir / c.folder / "bracket.dxf", record.parent_path() / "bracket.dxf");
    }
    const Result replay = run("--out " + q(replayed) + " " + q(record));
    EXPECT_EQ(replay.status, 0) << replay.err;
    // A drawing put beside the recording is read from there: the one line that names it differs.
    if (c.under) {
        EXPECT_EQ(read(replayed), live_text);
    } else {
        EXPECT_EQ(without_line(read(replayed), "  drawing "), without_line(live_text, "  drawing "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveOnADrawing,
    testing::Values(Placing{"session_below_the_recording", "rec/in", false, "rec/rec.json", "in/bracket.dxf", true},
                    Placing{"drawing_beside_the_recording", "rec", true, "rec/rec.json", "bracket.dxf", true},
                    Placing{"session_elsewhere", "elsewhere", false, "rec/rec.json", "bracket.dxf", false},
                    Placing{"drawing_elsewhere", "elsewhere", true, "rec/rec.json", "bracket.dxf", false}),
    [](const testing::TestParamInfo<Placing> &i) { return std::string(i.param.name); });

}  // namespace
