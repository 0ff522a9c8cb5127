// The runner played as a separate process by the suites: its folder of scratch files per test,
// and its exit status and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace runner_process {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string read(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One folder per process and test: builds of other checkouts may run the same tests at once.
inline std::filesystem::path test_folder(const std::string &suite) {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const auto dir = std::filesystem::path(testing::TempDir()) / (suite + "-" + std::to_string(::getpid())) / test;
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string quoted(const std::filesystem::path &p) { return "'" + p.string() + "'"; }

// Runs `command` (the runner and its arguments, quoted as the shell needs) with its output in
// `out` and `err`.
inline Result run(const std::string &command, const std::filesystem::path &out, const std::filesystem::path &err) {
    const std::string cmd = command + " >" + quoted(out) + " 2>" + quoted(err);
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(out);
    r.err = read(err);
    return r;
}

}  // namespace runner_process
