// The session director from the outside: the batch runner and the live front end play every
// example alike, outputs and the recording are refused before the page is served, and a live
// session killed at any step leaves a recording that replays to what the person saw.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "examples.h"
#include "runner_process.h"

namespace fs = std::filesystem;

namespace {

using runner_process::read;
using runner_process::Result;

fs::path scratch(const std::string &name) { return runner_process::test_folder("director_test") / name; }

using runner_process::quoted;
std::string q(const fs::path &p) { return quoted(p); }

Result run(const std::string &args, const std::string &prefix = "") {
    return runner_process::run(prefix + q(QUENLAR_SESSION_BIN) + " " + args, scratch("stdout.txt"), scratch("stderr.txt"));
}

std::string example(const std::string &name) { return std::string(QUENLAR_EXAMPLES_DIR) + "/" + name + ".json"; }

std::string without_first_line(const std::string &text) {
    const auto nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

// The part's JSON names the session it came from; the rest must agree.
nlohmann::json part_json(const fs::path &p) {
    auto j = nlohmann::json::parse(read(p), nullptr, false);
    if (j.is_object()) j.erase("session");
    return j;
}

// ---- the two front ends ------------------------------------------------------------------

// What the live page cannot do that a session file can: pick what the selection refuses.
const std::map<std::string, std::string> live_refuses = {
    {"refused", "F1 cannot be picked now"},
};

class FrontEnds : public testing::TestWithParam<std::string> {};

TEST_P(FrontEnds, PlayTheExampleAlike) {
    const std::string name = GetParam();
    const auto outputs = [&](const std::string &front) {
        const auto base = scratch(front);
        return "--out " + q(base.string() + ".txt") + " --svg " + q(base.string() + ".svg") + " --json " +
               q(base.string() + ".json") + " ";
    };
    const Result batch = run(outputs("batch") + q(example(name)));
    const auto record = scratch("recorded.json");
    const Result live = run("--live --live-script --port 0 --record " + q(record) + " " + outputs("live") + q(example(name)));
    ASSERT_NE(live.out.find("live session at http://127.0.0.1:"), std::string::npos) << live.err;
    const auto refused = live_refuses.find(name);
    const std::string live_text = read(scratch("live.txt"));
    if (refused != live_refuses.end()) {
        EXPECT_NE(live.err.find(refused->second), std::string::npos) << live.err;
    } else {
        EXPECT_EQ(live.status, batch.status) << live.err << "\n" << batch.err;
        EXPECT_EQ(without_first_line(live_text), without_first_line(read(scratch("batch.txt"))));
        EXPECT_EQ(read(scratch("live.svg")), read(scratch("batch.svg")));
        EXPECT_EQ(part_json(scratch("live.json")), part_json(scratch("batch.json")));
    }
    // What was played live replays, by the recording's name, to the same transcript.
    const Result replay = run("--out " + q(scratch("replay.txt")) + " " + q(record));
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(read(scratch("replay.txt")), live_text);
    // The recording is meant to be shared: no local path in it.
    const std::string recorded = read(record);
    EXPECT_EQ(recorded.find(QUENLAR_EXAMPLES_DIR), std::string::npos) << recorded.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Examples, FrontEnds, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string> &i) { return i.param; });

// ---- outputs and the recording, refused before the page is served -------------------------

struct Refusal {
    const char *name;
    std::string args;   // after --live --port 0; SESSION stands for a copy of main.json
    const char *message;
};
void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }
class LiveRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(LiveRefuses, BeforeThePageIsServed) {
    const auto session = scratch("session.json");
    fs::copy_file(example("main"), session, fs::copy_options::overwrite_existing);
    const std::string before = read(session);
    fs::create_directories(scratch("a-folder"));
    std::string args = GetParam().args;
    for (std::string::size_type at; (at = args.find("SESSION")) != std::string::npos;) args.replace(at, 7, q(session));
    for (std::string::size_type at; (at = args.find("DIR/")) != std::string::npos;)
        args.replace(at, 4, scratch("").string());
    // Scripted, so that a runner that serves all the same ends by itself.
    const Result r = run("--live --live-script --port 0 " + args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("live session at"), std::string::npos) << r.out;
    EXPECT_EQ(read(session), before) << "the session file was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveRefuses,
    testing::Values(
        Refusal{"unwritable_svg", "--svg DIR/missing/x.svg SESSION", "cannot write "},
        Refusal{"unwritable_json", "--json DIR/a-folder SESSION", "Is a directory"},
        Refusal{"record_folder_missing", "--record DIR/missing/r.json SESSION", "r.json: No such file or directory"},
        Refusal{"record_is_a_folder", "--record DIR/a-folder SESSION", "a-folder: Is a directory"},
        Refusal{"record_is_a_device", "--record /dev/full SESSION", "cannot write /dev/full: it is not a plain file"},
        Refusal{"record_names_the_session_file", "--record SESSION SESSION", "names the session file"},
        Refusal{"record_names_the_out_file", "--out DIR/t.txt --record DIR/t.txt SESSION", "names the file of --out too"},
        Refusal{"record_names_the_json_file", "--json DIR/p.json --record DIR/./p.json SESSION", "names the file of --json too"}),
    [](const testing::TestParamInfo<Refusal> &i) { return std::string(i.param.name); });

// The batch runner refuses an output naming the session file as well: it would be lost.
TEST(BatchRefuses, AnOutputNamingTheSessionFile) {
    const auto session = scratch("session.json");
    fs::copy_file(example("main"), session, fs::copy_options::overwrite_existing);
    const Result r = run("--json " + q(session) + " " + q(session));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("--json " + session.string() + " names the session file"), std::string::npos) << r.err;
    EXPECT_EQ(read(session), read(example("main")));
}

// A destination without room is refused at start with the system's reason: a small tmpfs
// filled to the brim where one can be mounted, else a shell that lets no file grow.
TEST(LiveRefuses, AFullDestination) {
    const auto dir = scratch("full");
    fs::create_directories(dir);
    // A part whose recording takes some 8 KB, so that a limit of 4 KB leaves room for the message.
    std::string objects;
    for (int i = 0; i < 100; ++i)
        objects += std::string(i ? ", " : "") + "{\"name\": \"P" + std::to_string(i) + "\", \"point\": [" + std::to_string(i) + ", 0, 0]}";
    const auto session = scratch("points.json");
    std::ofstream(session) << R"({"part": {"objects": [)" << objects << R"(]}, "runs": [{"passes": ["cancel"]}]})";
    const bool mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
    std::string prefix, reason = "No space left on device";
    if (mounted) {
        std::ofstream fill(dir / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
    } else {
        prefix = "trap '' XFSZ; ulimit -f 4; exec ";
        reason = "File too large";
    }
    const Result r = run("--live --live-script --port 0 --record " + q(dir / "rec.json") + " " + q(session), prefix);
    if (mounted) ::umount(dir.c_str());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + (dir / "rec.json").string() + ": " + reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("live session at"), std::string::npos) << r.out;
}

// ---- a live session killed for real -------------------------------------------------------

// A live runner whose scripted person has taken `actions` steps and stopped: the host waits.
struct Waiting {
    pid_t pid = -1;
    std::string said;  // its standard output so far
};

// Starts the live runner with its scripted person taking `actions` steps on main.json, and
// waits until the host waits for the next one; its standard error goes to `err`.
Waiting start_waiting(int actions, const fs::path &record, const fs::path &transcript, const fs::path &err) {
    Waiting w;
    int out[2];
    if (::pipe(out) != 0) return w;
    const std::string script = "--live-script=" + std::to_string(actions);
    const std::vector<std::string> args = {QUENLAR_SESSION_BIN, "--live", script, "--port", "0", "--record", record.string(),
                                           "--out", transcript.string(), example("main")};
    w.pid = ::fork();
    if (w.pid == 0) {
        ::dup2(out[1], 1);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (e >= 0) ::dup2(e, 2);
        ::close(out[0]);
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (w.pid > 0 && w.said.find("the script waits after") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        w.said.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    return w;
}

// Sends the signal and waits for the runner's end; its wait status.
int end_with(const Waiting &w, int sig) {
    ::kill(w.pid, sig);
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    return status;
}

void kill_after(int actions, const fs::path &record, const fs::path &transcript) {
    const Waiting w = start_waiting(actions, record, transcript, scratch("stderr.txt"));
    ASSERT_GT(w.pid, 0);
    const int status = end_with(w, SIGKILL);
    ASSERT_NE(w.said.find("the script waits after " + std::to_string(actions) + " actions"), std::string::npos) << w.said;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(LiveKilled, LeavesARecordingThatReplaysToTheTranscriptSoFar) {
    // main.json: the pick, three steps and OK in the first pass, then the selection cancelled.
    for (int actions : {0, 1, 3, 5, 6}) {
        SCOPED_TRACE("killed after " + std::to_string(actions) + " actions");
        const auto record = scratch("rec-" + std::to_string(actions) + ".json");
        const auto transcript = scratch("live-" + std::to_string(actions) + ".txt");
        // An earlier session's recording at the destination is never what is left.
        std::ofstream(record) << R"({"title": "an earlier session", "part": {}, "runs": [{}]})";
        kill_after(actions, record, transcript);
        const std::string recorded = read(record);
        EXPECT_EQ(recorded.find("an earlier session"), std::string::npos);
        for (const auto &e : fs::directory_iterator(record.parent_path()))
            EXPECT_EQ(e.path().filename().string().find(".writing-"), std::string::npos) << e.path();
        const auto replayed = scratch("replay-" + std::to_string(actions) + ".txt");
        const Result r = run("--out " + q(replayed) + " " + q(record));
        ASSERT_NE(r.status, 1) << "standard error: " << r.err << "\nstandard output: " << r.out << "\nthe recording:\n" << recorded;
        const std::string seen = read(transcript), again = read(replayed);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(again.substr(0, seen.size()), seen) << "the replay of\n" << recorded;
        const auto runs = nlohmann::json::parse(recorded)["runs"];
        const auto passes = runs.at(0)["passes"];
        if (actions >= 1) {
            EXPECT_EQ(passes.at(0)["pick"], nlohmann::json({"L1", "A1", "L2"}));
        }
        if (actions >= 3) {
            EXPECT_EQ(passes.at(0)["dialog"].size(), static_cast<std::size_t>(std::min(actions, 5) - 1));
        }
        if (actions == 6) {
            EXPECT_EQ(passes.at(1), "cancel");
        }
    }
}

// A disk that fills up during the session: what the person does next cannot be kept, which is
// told with the reason and exit status 1; the recording on disk still holds every step before.
TEST(LiveRecording, ThatCannotBeWrittenAnyMoreIsTold) {
    const auto dir = scratch("disk");
    fs::create_directories(dir);
    if (::geteuid() != 0 || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "needs a small tmpfs, which only root may mount";
    const auto record = dir / "rec.json", err = scratch("stderr.txt");
    const Waiting w = start_waiting(1, record, scratch("live.txt"), err);
    {
        std::ofstream fill(dir / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
    }
    const int status = w.pid > 0 ? end_with(w, SIGINT) : -1;
    const std::string recorded = read(record), told = read(err);
    ::umount(dir.c_str());
    ASSERT_NE(w.said.find("the script waits after 1 actions"), std::string::npos) << w.said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << told;
    EXPECT_NE(told.find("cannot write " + record.string() + ": No space left on device"), std::string::npos) << told;
    const auto runs = nlohmann::json::parse(recorded)["runs"];
    EXPECT_EQ(runs.at(0)["passes"].at(0)["pick"], nlohmann::json({"L1", "A1", "L2"}));
}

}  // namespace
