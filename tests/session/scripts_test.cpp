// The two entry scripts, test.sh and tools/main-job.sh, on a made-up machine: a copy of each
// script in a scratch tree, run with a PATH of stand-ins for id, dpkg-query and cmake, so that
// a machine without root or sudo, or a transcript that misses its expectations, can be shown.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "runner_process.h"

namespace fs = std::filesystem;

namespace {

using runner_process::read;
using runner_process::Result;

void write(const fs::path &p, const std::string &text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
}

struct Machine {
    bool root;       // what id -u answers
    bool installed;  // what dpkg-query answers for every package
};

class Scripts : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "quenlar-scripts-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "bin");
        fs::copy_file(fs::path(QUENLAR_SOURCE_DIR) / "test.sh", root_ / "test.sh");
        fs::create_directories(root_ / "tools");
        fs::copy_file(fs::path(QUENLAR_SOURCE_DIR) / "tools" / "main-job.sh", root_ / "tools" / "main-job.sh");
        fs::create_directories(root_ / "examples");
        fs::copy_file(fs::path(QUENLAR_SOURCE_DIR) / "examples" / "main.json", root_ / "examples" / "main.json");
        fs::create_directories(root_ / "build" / "plain" / "tools");
        fs::create_symlink(QUENLAR_SESSION_BIN, root_ / "build" / "plain" / "tools" / "quenlar-session");
        // The real tools the scripts use besides the stand-ins; sudo is not among them.
        for (const char *tool : {"dirname", "grep", "mkdir", "nproc"}) {
            for (const char *dir : {"/usr/bin/", "/bin/"}) {
                if (fs::exists(std::string(dir) + tool)) {
                    fs::create_symlink(std::string(dir) + tool, root_ / "bin" / tool);
                    break;
                }
            }
        }
        write(root_ / "bin" / "cmake", "#!/bin/sh\necho \"cmake $*\" >>'" + (root_ / "builds").string() + "'\n", true);
    }

    void machine(const Machine &m) {
        write(root_ / "bin" / "id", std::string("#!/bin/sh\necho ") + (m.root ? "0" : "1000") + "\n", true);
        write(root_ / "bin" / "dpkg-query",
              m.installed ? "#!/bin/sh\necho 'install ok installed'\n" : "#!/bin/sh\nexit 1\n", true);
    }

    // Runs `SHELL SCRIPT` with nothing but the scratch bin/ on PATH.
    Result run(const std::string &shell, const std::string &script) {
        return runner_process::run("env -i PATH=" + runner_process::quoted(root_ / "bin") + " " + shell + " " +
                                       runner_process::quoted(root_ / script),
                                   root_ / "stdout.txt", root_ / "stderr.txt");
    }

    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(root_, ec);  // a failed test leaves its tree to look at
    }

    bool built() const { return fs::exists(root_ / "builds"); }

    fs::path root_;
};

struct NoRootCase {
    const char *name, *shell, *script, *says;
};
void PrintTo(const NoRootCase &c, std::ostream *os) { *os << c.name; }

class ScriptsWithoutRoot : public Scripts, public ::testing::WithParamInterface<NoRootCase> {};

// Without root and without sudo, a script names what is missing and how to install it, and
// builds nothing.
TEST_P(ScriptsWithoutRoot, NameTheMissingPackagesAndHowToInstallThem) {
    const NoRootCase &c = GetParam();
    machine({false, false});
    const Result r = run(c.shell, c.script);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string(c.says) + ": these packages are missing and there is no root or sudo to install "
                                                "them: cmake ninja-build"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("as root, run: apt-get update && apt-get install -y cmake ninja-build"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_FALSE(built());
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptsWithoutRoot,
                         ::testing::Values(NoRootCase{"TestSh", "/bin/bash", "test.sh", "test.sh"},
                                           NoRootCase{"MainJob", "/bin/sh", "tools/main-job.sh", "main-job"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The main job checks the transcript against the example's own expectations.
TEST_F(Scripts, MainJobSaysTheTranscriptIsAsExpected) {
    machine({true, true});
    const Result r = run("/bin/sh", "tools/main-job.sh");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("main-job: the transcript holds every line examples/main.json expects"), std::string::npos)
        << r.out;
    EXPECT_TRUE(built());
    EXPECT_NE(read(root_ / "out" / "main.txt").find("selection  "), std::string::npos);
    EXPECT_TRUE(fs::exists(root_ / "out" / "main.svg"));
}

TEST_F(Scripts, MainJobFailsWhenTheTranscriptIsNotAsExpected) {
    machine({true, true});
    std::string example = read(root_ / "examples" / "main.json");
    const std::string anchor = "\"check\": [";
    const auto at = example.find(anchor);
    ASSERT_NE(at, std::string::npos);
    example.insert(at + anchor.size(), "\"a line no transcript has\", ");
    write(root_ / "examples" / "main.json", example);

    const Result r = run("/bin/sh", "tools/main-job.sh");
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("a line no transcript has"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("main-job: the transcript is NOT as examples/main.json expects"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(root_ / "out" / "main.txt")) << "the transcript is left for the reader";
}

}  // namespace
