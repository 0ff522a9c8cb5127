// quenlar-bench: the project's benchmark. For every case it writes the session, counts the host
// calls of its pass against the tool's call sequence, checks that the runner and the direct
// kernel program make the same curves, then times both side by side (interleaved runs, wall
// time and peak memory from the operating system's accounting of each finished process) and
// prints one table, the fitted log-log slopes and where the runner's time goes.
//
// Exit status: 0 every check held (cases over the time bound are reported, not failed); 1 a
// check failed or a program did not run as it should; 2 bad command line.
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cases.h"
#include "fit.h"
#include "profile.h"

#ifndef QUENLAR_SESSION_BIN
// The build may define these four program names, normally as full paths. The fallbacks are bare
// names, which execvp in run() then looks up along PATH.
#define QUENLAR_SESSION_BIN "quenlar-session"
#endif
#ifndef QUENLAR_BENCH_DIRECT_BIN
#define QUENLAR_BENCH_DIRECT_BIN "quenlar-bench-direct"
#endif
#ifndef QUENLAR_BENCH_CHECK_BIN
#define QUENLAR_BENCH_CHECK_BIN "quenlar-bench-check"
#endif
#ifndef QUENLAR_BENCH_CALLS_BIN
#define QUENLAR_BENCH_CALLS_BIN "quenlar-bench-calls"
#endif

namespace fs = std::filesystem;
using bench::Case;

namespace {

// ---- running a program -----------------------------------------------------------------

struct Finished {
    // Stays false only when fork failed. A program that could not be executed counts as started
    // and shows up as exit code 127.
    bool started = false;
    // Test this before exit_code: a run killed at the bound normally leaves -1 there too, and
    // would otherwise be reported as a crash.
    bool over_limit = false;
    int exit_code = -1;  // -1 when killed by a signal
    double wall = 0;     // seconds
    long peak_kb = 0;    // largest resident set of the process
};

// The program running now: its process group goes with the driver when it is interrupted.
volatile sig_atomic_t g_child = 0;

// Calls nothing but kill and _exit, which are allowed inside a signal handler. The negative pid
// addresses the whole process group, and the test for zero matters because kill(0, ...) would hit
// the driver's own group. The exit status follows the shell's convention, so SIGINT (2) gives 130.
extern "C" void interrupted(int sig) {
    if (g_child > 0) kill(-g_child, SIGKILL);
    _exit(128 + sig);
}

// Runs argv with its output going to the two files, bounded by limit seconds (then the
// process group is killed). SIGCHLD is blocked in the driver, so that the wait can time out.
Finished run(const std::vector<std::string> &argv, const std::string &out, const std::string &err, double limit) {
    Finished f;
    // These pointers borrow the strings of argv, which outlive the call. execvp needs the closing
    // null pointer to find the end of the list.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return f;
    if (pid == 0) {
        // The child leads its own group, numbered like its pid, so that kill(-pid) also reaches
        // what it starts itself, such as the programs under hyperfine or perf. Being outside the
        // terminal's foreground group, it gets no Ctrl-C of its own, which is why interrupted()
        // has to pass the end on.
        setpgid(0, 0);
        // A signal mask survives exec. Without this reset the program would start with the
        // driver's blocked SIGCHLD.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves through _exit, so that buffers and exit handlers copied from the driver
        // are not run a second time. 126 marks a failed redirection, 127 below a failed exec.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        execvp(args[0], args.data());
        // Reached only when execvp failed. Descriptor 2 is already the error file here, so tail()
        // shows this message to the person reading the failure.
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    g_child = pid;
    f.started = true;
    int status = 0;
    rusage use{};
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    // Look first, then sleep. If the program ends between the two, its SIGCHLD stays pending
    // because it is blocked, and sigtimedwait returns at once, so no end is missed. A signal left
    // over from an earlier child costs just one more turn.
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &use);
        if (done == pid) break;
        // Worked out afresh on each turn from the one start time, so early wake-ups cannot stretch
        // the bound.
        const double left = limit - std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (left <= 0) {
            f.over_limit = true;
            kill(-pid, SIGKILL);
            // A blocking wait after the kill reaps the child, so that no zombie stays, and still
            // fills in its resource use.
            wait4(pid, &status, 0, &use);
            break;
        }
        // Splits the rest into whole seconds and nanoseconds: 2.25 s becomes 2 and 250,000,000.
        timespec ts{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
        sigtimedwait(&chld, nullptr, &ts);
    }
    g_child = 0;
    // The time runs from before fork until after the wait, so process start and exit are part of
    // it for each program alike.
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Linux gives ru_maxrss in kilobytes, which megabytes() relies on.
    f.peak_kb = use.ru_maxrss;
    f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// A file that cannot be opened gives an empty string and no error. Callers notice it later:
// parsing the empty text as JSON throws, and a search for "checked " finds nothing.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last lines of a program's error output, for a person.
std::string tail(const std::string &path, std::size_t lines = 6) {
    std::string text = slurp(path);
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) all.push_back(l);
    // A full disk leaves the log empty too: say so rather than show nothing.
    if (all.empty()) return "    (" + path + " is empty or could not be read)\n";
    std::string out;
    // With 10 lines and a limit of 6 this starts at index 4. The comparison comes before the
    // subtraction because the sizes are unsigned and would wrap for a short log.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += "    " + all[i] + "\n";
    return out;
}

// Looks for an executable without starting it, so that a missing hyperfine or perf is found before
// any work. An unset PATH gives false, and empty entries are skipped.
bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Takes its own copy, since sorting would reorder the caller's times. The middle of 3, 1, 2 is 2;
// for an even count the two middle values are averaged. An empty list gives NAN, which the tables
// print as a dash.
double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---- options -----------------------------------------------------------------------------

struct Options {
    std::string out = "out/bench";
    int runs = 3;
    double limit = 120;
    bool smallest = false;
    bool hyperfine = false;
    bool keep = false;
    std::string profile = "auto";  // "auto", "none" or a case stem
    std::set<std::string> series;  // empty: all
    std::set<std::string> cases;   // empty: all
    int max_segments = 10000, max_copies = 100;
    long step_check_max = 200000;  // curves; the kernel's reader takes about 30 µs and 3 KB a curve
    // The defaults come from the build's macros. The direct and check programs are separate
    // settings, although --direct replaces both with one path.
    std::string runner = QUENLAR_SESSION_BIN, direct = QUENLAR_BENCH_DIRECT_BIN, calls = QUENLAR_BENCH_CALLS_BIN;
    std::string check = QUENLAR_BENCH_CHECK_BIN;
};

void usage(std::ostream &out) {
    out << "usage: quenlar-bench [options]\n"
           "  --out DIR          sessions, outputs and the table go here (default out/bench)\n"
           "  --runs N           timed runs of each program per case (default 3)\n"
           "  --limit SECONDS    bound on one run (default 120): a case over it is reported as\n"
           "                     such, and the larger cases of its series are left out\n"
           "  --max-segments N   leave out chains longer than N (10, 100, 1000, 10000)\n"
           "  --max-copies N     leave out cases of more than N copies (1, 10, 100)\n"
           "  --series NAME      only this series (lines-extend, lines-round, lines-draft,\n"
           "                     arcs-extend, arcs-round, arcs-draft); may be repeated\n"
           "  --case STEM        only this case, e.g. lines-extend-10000x100; may be repeated\n"
           "  --smallest         the smallest case of every series, one run, no profile (CI)\n"
           "  --profile CASE     the case whose time is broken down, e.g. lines-extend-10000x100;\n"
           "                     'none' for no breakdown; default the largest lines-extend case\n"
           "  --hyperfine        time with hyperfine instead of the built-in loop\n"
           "  --keep             keep the runner's JSON and STEP output of the checks\n"
           "  --step-check-max N read the STEP file back with the kernel's reader only for cases\n"
           "                     of at most N curves (default 200000)\n"
           "  --runner PATH, --direct PATH, --calls PATH   the programs (default: this build's);\n"
           "                     --direct also stands for the check program\n";
}

// Fills *o from the command line. False means a bad line: a message has been printed and the
// caller adds the usage text and exits with 2. --help ends the process here with 0.
bool parse_options(int argc, char **argv, Options *o) {
    // getopt_long returns these values because the table's flag pointers are null. They start at 1
    // and stay far below '?', the code for an unknown option or a missing argument, which
    // therefore lands in the default branch.
    enum { o_out = 1, o_runs, o_limit, o_maxseg, o_maxcop, o_series, o_case, o_small, o_profile, o_hf, o_keep, o_runner,
           o_direct, o_calls, o_help, o_stepmax };
    static const option longopts[] = {
        {"out", required_argument, nullptr, o_out},          {"runs", required_argument, nullptr, o_runs},
        {"limit", required_argument, nullptr, o_limit},      {"max-segments", required_argument, nullptr, o_maxseg},
        {"max-copies", required_argument, nullptr, o_maxcop}, {"series", required_argument, nullptr, o_series},
        {"case", required_argument, nullptr, o_case},        {"smallest", no_argument, nullptr, o_small},         {"profile", required_argument, nullptr, o_profile},
        {"hyperfine", no_argument, nullptr, o_hf},           {"keep", no_argument, nullptr, o_keep},
        {"runner", required_argument, nullptr, o_runner},    {"direct", required_argument, nullptr, o_direct},
        {"calls", required_argument, nullptr, o_calls},      {"help", no_argument, nullptr, o_help},
        {"step-check-max", required_argument, nullptr, o_stepmax},
        {nullptr, 0, nullptr, 0}};
    // Accepts the text only if the whole of it is a number within the range: "3x" fails because
    // the end is not reached, an empty text because nothing was read, and "nan" because it fails
    // both comparisons. errno is cleared first so that an old error is not taken for an overflow.
    auto number = [](const char *text, double lo, double hi, double *v) {
        char *end = nullptr;
        errno = 0;
        *v = std::strtod(text, &end);
        return errno == 0 && end != text && *end == 0 && *v >= lo && *v <= hi;
    };
    double v = 0;
    for (int c; (c = getopt_long(argc, argv, "", longopts, nullptr)) != -1;) {
        switch (c) {
        case o_out: o->out = optarg; break;
        case o_runs:
            // The number is read as a double, so 2.5 passes the range and has to be refused by the
            // comparison with its floor.
            if (!number(optarg, 1, 100, &v) || v != std::floor(v)) return std::cerr << "--runs takes 1 to 100\n", false;
            o->runs = static_cast<int>(v);
            break;
        case o_limit:
            if (!number(optarg, 0.1, 86400, &v)) return std::cerr << "--limit takes 0.1 to 86400 seconds\n", false;
            o->limit = v;
            break;
        case o_maxseg:
        case o_maxcop:
            // The upper bound keeps the conversion to int below in range. A fraction is cut off,
            // so 10.5 counts as 10.
            if (!number(optarg, 1, 1e9, &v)) return std::cerr << "--max-segments and --max-copies take a count\n", false;
            (c == o_maxseg ? o->max_segments : o->max_copies) = static_cast<int>(v);
            break;
        case o_series: o->series.insert(optarg); break;
        case o_case: o->cases.insert(optarg); break;
        case o_small: o->smallest = true; break;
        case o_profile: o->profile = optarg; break;
        case o_hf: o->hyperfine = true; break;
        case o_keep: o->keep = true; break;
        case o_runner: o->runner = optarg; break;
        case o_direct: o->direct = o->check = optarg; break;
        case o_stepmax:
            if (!number(optarg, 0, 1e12, &v)) return std::cerr << "--step-check-max takes a count of curves\n", false;
            o->step_check_max = static_cast<long>(v);
            break;
        case o_calls: o->calls = optarg; break;
        case o_help: usage(std::cout); std::exit(0);
        default: return false;
        }
    }
    if (optind != argc) return std::cerr << "quenlar-bench takes no arguments besides options\n", false;
    // Applied after the loop, so it overrides --runs, --max-segments, --max-copies and --profile
    // wherever they stand on the line.
    if (o->smallest) {
        o->runs = 1;
        o->max_segments = 10;
        o->max_copies = 1;
        o->profile = "none";
    }
    return true;
}

// ---- one case --------------------------------------------------------------------------

struct Result {
    Case c;
    std::string stem;
    // Starts as skipped, and a case that bench_main leaves out keeps that value. play() moves it
    // to one of the others, and to done only at its very end.
    enum class State { skipped, over_limit, failed, done } state = State::skipped;
    std::string note;  // why it was skipped or failed
    // host calls
    bool calls_ok = false;
    long calls_measured = 0, calls_expected = 0;
    std::string formula;
    // check
    bool same = false;
    long curves = 0;
    long step_curves = 0;  // read back from the STEP file; 0 when not read
    // timing: the runner with --out and --svg, and with --step or --json besides
    double runner_s = NAN, step_s = NAN, json_s = NAN, direct_s = NAN;
    long runner_kb = 0, step_kb = 0, json_kb = 0, direct_kb = 0;
};

// Runs the cases one after the other and gathers their failures. prepare() must have succeeded
// before the first play(), because each output of run() is opened in the directories it makes. One
// object serves all cases, so the failure list at the end covers the whole benchmark.
class Bench {
public:
    explicit Bench(const Options &o) : o_(o) {}

    bool prepare() {
        std::error_code ec;
        for (const char *d : {"sessions", "output", "logs"}) fs::create_directories(fs::path(o_.out) / d, ec);
        if (ec) {
            std::cerr << "quenlar-bench: cannot make " << o_.out << ": " << ec.message() << "\n";
            return false;
        }
        if (o_.hyperfine && !on_path("hyperfine")) {
            std::cerr << "quenlar-bench: --hyperfine needs hyperfine (apt-get install hyperfine)\n";
            return false;
        }
        return true;
    }

    // Takes one case through its stages: write the session, count the host calls, compare the
    // curves, time. A wrong count or differing curves are noted as failures but the case goes on
    // and is still timed. A program over the bound or one that does not work ends the case through
    // over() or fail(), and what was found until then stays in r for the table.
    void play(Result &r) {
        const fs::path dir(o_.out);
        const std::string session = (dir / "sessions" / (r.stem + ".json")).string();
        const std::string log = (dir / "logs" / r.stem).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the first program reads it.
        std::ofstream(session) << bench::session(r.c).dump(1) << "\n";

        // Host calls of the pass.
        Finished f = run({o_.calls, session}, log + ".calls.json", log + ".calls.err", o_.limit);
        if (f.over_limit) return over(r, "the host-call count");
        if (!f.started || (f.exit_code != 0 && f.exit_code != 2))
            return fail(r, "the host-call count did not run:\n" + tail(log + ".calls.err"));
        // at() and get() throw on a missing key or a wrong type, so an incomplete report ends in
        // the same failure as text that is not JSON.
        try {
            const auto j = nlohmann::json::parse(slurp(log + ".calls.json"));
            r.calls_ok = j.at("ok").get<bool>();
            for (const auto &s : j.at("segments"))
                if (s.at("what") == "pass 1") {
                    r.calls_measured = s.at("measured").get<long>();
                    r.calls_expected = s.at("expected").get<long>();
                    r.formula = s.at("formula").get<std::string>();
                }
            if (!r.calls_ok) failures_.push_back(r.stem + ": host calls: " + j.at("problems").dump());
        } catch (const std::exception &e) {
            return fail(r, std::string("the host-call count gave no result: ") + e.what());
        }

        // The runner's curves against the direct program's, from its JSON and its STEP file.
        const std::string json = (dir / "output" / (r.stem + ".json")).string();
        const std::string step = (dir / "output" / (r.stem + ".step")).string();
        // One run writes both files, so the two checks that follow judge the same result of the
        // runner.
        f = run({o_.runner, "--out", log + ".check.txt", "--json", json, "--step", step, session}, log + ".check.out",
                log + ".check.err", o_.limit);
        if (f.over_limit) return over(r, "the runner's check run");
        if (f.exit_code != 0) return fail(r, "the runner failed:\n" + tail(log + ".check.err"));
        f = run({o_.check, "--check", json, session}, log + ".direct.out", log + ".direct.err", o_.limit);
        // Removed before the outcome is looked at, so the file goes whether the check passed or
        // not, unless --keep is given.
        if (!o_.keep) fs::remove(json);
        if (f.over_limit) return over(r, "the direct program's check");
        // Exit code 0 means equal curves and 2 means a difference, which is recorded without
        // ending the case. Any other code means the check itself did not work, and the case ends.
        r.same = f.exit_code == 0;
        if (f.exit_code == 2) failures_.push_back(r.stem + ": the curves differ:\n" + tail(log + ".direct.err", 12));
        else if (f.exit_code != 0) return fail(r, "the direct program failed:\n" + tail(log + ".direct.err"));
        if (r.same) {
            const std::string said = slurp(log + ".direct.out");
            // The count is taken from the check's own words. The offset 8 is the length of
            // "checked " with its space, and atol stops at the first character that is no digit,
            // so "checked 1200 curves" would give 1200. Without the word the count stays 0 and
            // fails below.
            const std::size_t at = said.find("checked ");
            if (at != std::string::npos) r.curves = std::atol(said.c_str() + at + 8);
            // Every case makes copies: a check of none compared nothing.
            if (r.curves <= 0) return fail(r, "the direct program's check compared no curves:\n" + tail(log + ".direct.out"));
        }
        // The STEP file is read back only after the JSON comparison succeeded, since r.curves
        // serves as the measure below. At this point it is at least 1, so --step-check-max 0 turns
        // the reading off for all cases.
        if (r.same && r.curves <= o_.step_check_max) {
            f = run({o_.check, "--check-step", step, session}, log + ".step.out", log + ".step.err", o_.limit);
            if (f.over_limit) return over(r, "the check of the STEP file");
            if (f.exit_code == 2) failures_.push_back(r.stem + ": the STEP file's curves differ:\n" + tail(log + ".step.err", 12));
            else if (f.exit_code != 0) return fail(r, "the check of the STEP file failed:\n" + tail(log + ".step.err"));
            const std::string said = slurp(log + ".step.out");
            const std::size_t at = said.find("checked ");
            if (f.exit_code == 0 && at != std::string::npos) r.step_curves = std::atol(said.c_str() + at + 8);
            // The STEP count has to be strictly larger than the JSON one: against 1,200 curves,
            // 1,200 fails and 1,201 passes. Output without the word "checked" leaves 0 and fails
            // here as well.
            if (f.exit_code == 0 && r.step_curves <= r.curves) return fail(r, "the check of the STEP file compared too few curves");
        }
        if (!o_.keep) fs::remove(step);

        // Timing, the programs in turn so that all see the same drift of the machine.
        const std::vector<std::string> runner = {o_.runner, "--out", log + ".txt", "--svg", log + ".svg", session};
        std::vector<std::string> with_step = runner, with_json = runner;
        // Inserted in front of the last element, so the session file stays the final argument
        // after the options.
        with_step.insert(with_step.end() - 1, {"--step", log + ".step"});
        with_json.insert(with_json.end() - 1, {"--json", log + ".json"});
        const std::vector<std::string> direct = {o_.direct, session};
        // On false the case has already been marked by over() or fail(), so there is nothing to
        // add here.
        if (o_.hyperfine && !time_with_hyperfine(r, runner, direct, log)) return;
        // Ties a command line to its times and to the field of r that takes its peak. argv points
        // at the local vectors above, which must stay in place while the array is used.
        struct Timed {
            const std::vector<std::string> *argv;
            std::vector<double> walls;
            long *peak;
        };
        // The order matters: the medians further down are picked by index, 0 the plain runner, 1
        // with STEP, 2 with JSON, 3 the direct program.
        Timed timed[] = {{&runner, {}, &r.runner_kb}, {&with_step, {}, &r.step_kb}, {&with_json, {}, &r.json_kb},
                         {&direct, {}, &r.direct_kb}};
        // hyperfine times only the plain runner and the direct program, so in that mode the STEP
        // and JSON times rest on this single run.
        const int runs = o_.hyperfine ? 1 : o_.runs;  // with hyperfine: one more run each for the memory
        for (int i = 0; i < runs; ++i) {
            for (Timed &t : timed) {
                // Every timed run writes new files, as the first does: replacing the last run's
                // makes the file system flush them at close, work the direct program never has.
                for (const char *ext : {".txt", ".svg", ".step", ".json"}) fs::remove(log + ext);
                // Compares addresses, not contents, to tell which program this is and so which log
                // and which name a failure gets.
                const bool is_direct = t.argv == &direct;
                f = run(*t.argv, "/dev/null", log + (is_direct ? ".direct.err" : ".runner.err"), o_.limit);
                if (f.over_limit) return over(r, "a timed run");
                if (f.exit_code != 0)
                    return fail(r, std::string(is_direct ? "the direct program" : "the runner") + " failed:\n" +
                                       tail(log + (is_direct ? ".direct.err" : ".runner.err")));
                // Times are collected for a median, while the peak keeps the largest value of any
                // run.
                t.walls.push_back(f.wall);
                *t.peak = std::max(*t.peak, f.peak_kb);
            }
        }
        for (const char *ext : {".step", ".json"}) fs::remove(log + ext);
        // With hyperfine these two already hold its medians, and the one extra run made for the
        // memory must not replace them.
        if (!o_.hyperfine) {
            r.runner_s = median(timed[0].walls);
            r.direct_s = median(timed[3].walls);
        }
        r.step_s = median(timed[1].walls);
        r.json_s = median(timed[2].walls);
        r.state = Result::State::done;
    }

    std::vector<std::string> &failures() { return failures_; }

private:
    // Puts nothing into failures_, so a slow case does not change the exit status. bench_main
    // reads the state to leave out larger cases of the series.
    void over(Result &r, const std::string &what) {
        r.state = Result::State::over_limit;
        r.note = what + " took more than " + fmt_limit();
    }
    // The complete text goes into the list printed at the end. The table takes just the first line
    // of the note.
    void fail(Result &r, const std::string &why) {
        r.state = Result::State::failed;
        r.note = why;
        failures_.push_back(r.stem + ": " + why);
    }
    // %g drops needless zeros: 120 gives "120 s" and 0.5 gives "0.5 s".
    std::string fmt_limit() const {
        char b[32];
        std::snprintf(b, sizeof b, "%g s", o_.limit);
        return b;
    }

    // hyperfine takes each command as one string and splits it by shell quoting rules even without
    // a shell, so each argument is put in single quotes. A single quote inside is written by
    // closing the quotes, adding an escaped one and opening them again.
    static std::string quoted(const std::vector<std::string> &argv) {
        std::string s;
        for (const std::string &a : argv) {
            if (!s.empty()) s += ' ';
            s += '\'';
            for (char ch : a) s += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
            s += '\'';
        }
        return s;
    }

    bool time_with_hyperfine(Result &r, const std::vector<std::string> &runner, const std::vector<std::string> &direct,
                             const std::string &log) {
        // The prepare command runs before each timed run and removes the text and SVG output, so
        // that hyperfine measures the writing of new files as the built-in loop does.
        const std::string exported = log + ".hyperfine.json";
        std::vector<std::string> argv = {"hyperfine", "--shell=none", "--style=basic", "--warmup", "0", "--runs",
                                         std::to_string(o_.runs), "--export-json", exported,
                                         "--prepare", quoted({"rm", "-f", log + ".txt", log + ".svg"})};
        argv.push_back(quoted(runner));
        argv.push_back(quoted(direct));
        // The bound covers the whole batch, two programs times the number of runs, plus ten
        // seconds for hyperfine itself: 3 runs at 120 s give 730 s.
        const Finished f = run(argv, log + ".hyperfine.out", log + ".hyperfine.err", o_.limit * 2 * o_.runs + 10);
        if (f.over_limit) {
            over(r, "a timed run");
            return false;
        }
        try {
            const auto j = nlohmann::json::parse(slurp(exported));
            // Results stand in the order of the commands given above, the runner first and the
            // direct program second. The medians are in seconds.
            r.runner_s = j.at("results").at(0).at("median").get<double>();
            r.direct_s = j.at("results").at(1).at("median").get<double>();
        } catch (const std::exception &) {
            fail(r, "hyperfine gave no result:\n" + tail(log + ".hyperfine.err"));
            return false;
        }
        return true;
    }

    // A reference, not a copy: the options must outlive this object.
    const Options &o_;
    std::vector<std::string> failures_;
};

// ---- profile -----------------------------------------------------------------------------

struct Profile {
    // A note that is not empty says why there is no breakdown, and then b must not be used.
    std::string stem, event, note;
    bench::Breakdown b;
};

// Samples of instructions where the processor counts them, else of time.
std::optional<std::string> perf_event(const std::string &logs) {
    if (!on_path("perf")) return std::nullopt;
    for (const char *event : {"instructions", "cpu-clock"}) {
        // A trial on the command "true". perf stat can succeed although the event is not
        // available, and says so in its error output, hence the search for the two markers besides
        // the exit code.
        const Finished f = run({"perf", "stat", "-x,", "-e", event, "true"}, "/dev/null", logs + "/perf-stat.err", 30);
        const std::string said = slurp(logs + "/perf-stat.err");
        if (f.exit_code == 0 && said.find("<not supported>") == std::string::npos &&
            said.find("<not counted>") == std::string::npos)
            return std::string(event);
    }
    return std::nullopt;
}

// Runs the runner once more under perf record, turns the samples into text and has them sorted
// into parts. Each way of failing returns a Profile with a note, so a machine without perf still
// gets its tables and the exit status is not touched.
Profile profile(const Options &o, const Result &r) {
    Profile p;
    p.stem = r.stem;
    const fs::path dir(o.out);
    const std::string logs = (dir / "logs").string(), data = (dir / "logs" / (r.stem + ".perf.data")).string();
    const std::optional<std::string> event = perf_event(logs);
    if (!event) {
        p.note = "not measured: perf cannot sample on this machine (apt-get install linux-perf; "
                 "kernel.perf_event_paranoid may forbid it)";
        return p;
    }
    p.event = *event;
    // About twenty thousand samples, whatever the length of the run.
    const int freq = static_cast<int>(std::clamp(20000.0 / std::max(r.runner_s, 1e-3), 100.0, 4000.0));
    const std::string session = (dir / "sessions" / (r.stem + ".json")).string();
    const std::string log = (dir / "logs" / r.stem).string();
    // Everything after "--" is the runner's own command line, the same as the plain timed one.
    // Recording copies stack memory for each sample, so the bound is wider than for a timed run:
    // 510 s at the default limit.
    Finished f = run({"perf", "record", "-q", "-o", data, "-e", p.event, "-F", std::to_string(freq), "--call-graph",
                      "dwarf", "--", o.runner, "--out", log + ".txt", "--svg", log + ".svg", session},
                     "/dev/null", log + ".perf.err", o.limit * 4 + 30);
    if (f.over_limit || f.exit_code != 0) {
        p.note = "not measured: perf record failed:\n" + tail(log + ".perf.err");
        return p;
    }
    const std::string script = log + ".perf.txt";
    f = run({"perf", "script", "-i", data, "-F", "ip,sym,dso"}, script, log + ".perf-script.err", o.limit * 10 + 60);
    if (f.exit_code != 0) {
        p.note = "not measured: perf script failed:\n" + tail(log + ".perf-script.err");
        return p;
    }
    std::ifstream in(script);
    p.b = bench::read_perf_script(in);
    if (!o.keep) {
        fs::remove(script);
        fs::remove(data);
    }
    // Zero samples must leave a note, because print_tables divides by this count whenever the note
    // is empty.
    if (p.b.samples == 0) p.note = "not measured: perf recorded no samples";
    return p;
}

// ---- the table ---------------------------------------------------------------------------

std::string fmt(const char *f, double v) {
    // f has to be a format for exactly one double. A longer result is cut to 63 characters, not
    // written past the buffer.
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// Fewer decimals as the time grows: 1.2345 prints as three decimals, 42.34 as "42.3 s", 250 as
// "250 s". NAN has to be caught first, since it would fail both comparisons and be printed by the
// last format.
std::string seconds(double s) {
    if (std::isnan(s)) return "–";
    return s < 10 ? fmt("%.3f s", s) : s < 100 ? fmt("%.1f s", s) : fmt("%.0f s", s);
}

std::string ratio(double a, double b) {
    // The test of b also covers a peak of 0, which means not measured, so the memory ratios need
    // no test of their own.
    if (std::isnan(a) || std::isnan(b) || b <= 0) return "–";
    const double r = a / b;
    return r < 10 ? fmt("%.2f×", r) : fmt("%.0f×", r);
}

std::string thousands(long v) {
    std::string s = std::to_string(v);
    // Works from the right end, so an inserted comma never shifts a position still to come:
    // 1234567 becomes 1234,567 at index 4 and then 1,234,567 at index 1. Meant for counts, which
    // are not negative.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

std::string megabytes(long kb) { return kb > 0 ? fmt("%.0f MB", kb / 1024.0) : "–"; }

// Writes Markdown: one row per case, the slopes per series, the profile if prof is not null, and a
// closing line on the method. Each row must fill the 17 columns of the header, whatever the state
// of its case.
void print_tables(std::ostream &out, const Options &o, const std::vector<Result> &results, const Profile *prof) {
    out << "| series | segments × copies | direct | runner | runner / direct | with --step | / direct | with --json | "
           "/ direct | direct peak | runner peak | --step peak | --json peak | largest peak ratio | host calls per pass | "
           "same curves | STEP read back |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Result &r : results) {
        out << "| " << bench::series(r.c) << " | " << thousands(r.c.segments) << " × " << r.c.copies << " | ";
        if (r.state == Result::State::skipped) {
            out << "left out: " << r.note << " | | | | | | | | | | | | | | |\n";
            continue;
        }
        if (r.state == Result::State::over_limit || r.state == Result::State::failed) {
            // A line break would end the table row, so just the first line of the note is shown.
            // It fills the column of the direct time, and the empty cells after it lead up to the
            // host calls.
            const std::string first = r.note.substr(0, r.note.find('\n'));
            out << (r.state == Result::State::over_limit ? "over the bound: " : "FAILED: ") << first
                << " | | | | | | | | | | | | ";
        } else {
            // The largest of the three runner variants is set against the direct program, so the
            // ratio shows the worst case of memory.
            const long largest = std::max({r.runner_kb, r.step_kb, r.json_kb});
            out << seconds(r.direct_s) << " | " << seconds(r.runner_s) << " | " << ratio(r.runner_s, r.direct_s) << " | "
                << seconds(r.step_s) << " | " << ratio(r.step_s, r.direct_s) << " | " << seconds(r.json_s) << " | "
                << ratio(r.json_s, r.direct_s) << " | " << megabytes(r.direct_kb) << " | " << megabytes(r.runner_kb)
                << " | " << megabytes(r.step_kb) << " | " << megabytes(r.json_kb) << " | " << ratio(largest, r.direct_kb)
                << " | ";
        }
        // Printed for unfinished cases too, as the calls are counted before anything else. An
        // empty formula means that no count was reached.
        if (!r.formula.empty())
            out << r.formula << " = " << thousands(r.calls_expected)
                << (r.calls_ok ? " ✓" : " ✗ measured " + thousands(r.calls_measured));
        out << " | ";
        // An unfinished case shows its curves only if some were compared. Otherwise "differ" would
        // be claimed for a check that never took place.
        if (r.state == Result::State::done || r.curves) out << (r.same ? thousands(r.curves) + " ✓" : "✗ differ");
        // A dash marks a finished case whose STEP file gave no count, for example one with more
        // curves than --step-check-max. An unfinished case leaves the cell blank.
        out << " | " << (r.step_curves ? thousands(r.step_curves) + " ✓" : r.state == Result::State::done ? "–" : "")
            << " |\n";
    }

    // Fitted slopes and the peak memory at the largest case, per series.
    bool fitted = false;
    // One finished case in the range is enough for the heading. Whether a series has enough points
    // is left to fit_slopes below, which may give no result.
    for (const Result &r : results) fitted |= r.state == Result::State::done && r.c.segments >= 1000 && r.c.copies >= 10;
    if (!fitted) out << "\nNo slopes: they need the cases of 1,000 and 10,000 segments × 10 and 100 copies.\n";
    else out << "\nSlopes over segments 1,000 → 10,000 and over copies 10 → 100 (segments / copies):\n\n"
           "| series | runner | with --step | with --json | direct | largest peak ratio at 10,000 × 100 |\n"
           "|---|---|---|---|---|---|\n";
    // The map sorts by name, so this list keeps the series in the order of their first appearance
    // in the results.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Result *>> by_series;
    for (const Result &r : results) {
        const std::string s = bench::series(r.c);
        if (!by_series.count(s)) order.push_back(s);
        by_series[s].push_back(&r);
    }
    // Without any case to fit, the loop runs over an empty list and prints no rows under the
    // message above.
    for (const std::string &s : fitted ? order : std::vector<std::string>{}) {
        std::vector<bench::Timing> t[4];
        std::string peak = "–";
        for (const Result *r : by_series[s]) {
            if (r->state != Result::State::done) continue;
            // Cases below 1,000 segments or 10 copies do not enter the fit, though they have their
            // rows in the table.
            if (r->c.segments >= 1000 && r->c.copies >= 10) {
                // The same order as the columns of the slope table, because the rows are printed
                // by running through t.
                const double secs[4] = {r->runner_s, r->step_s, r->json_s, r->direct_s};
                for (int k = 0; k < 4; ++k) t[k].push_back({double(r->c.segments), double(r->c.copies), secs[k]});
            }
            if (r->c.segments == 10000 && r->c.copies == 100)
                peak = ratio(std::max({r->runner_kb, r->step_kb, r->json_kb}), r->direct_kb);
        }
        out << "| " << s;
        for (const auto &points : t) {
            const auto f = bench::fit_slopes(points);
            out << " | " << (f ? fmt("%.2f", f->segments) + " / " + fmt("%.2f", f->copies) : std::string("–"));
        }
        out << " | " << peak << " |\n";
    }

    if (prof) {
        out << "\nWhere the runner's time goes, " << prof->stem;
        if (!prof->note.empty()) {
            out << ": " << prof->note << "\n";
        } else {
            out << " (" << thousands(prof->b.samples) << " perf samples of " << prof->event << "):\n\n"
                << "| part | in its own code | with the run-time library and system work it asked for |\n|---|---|---|\n";
            // Shares to two decimals, and a small one with its samples so that it reads as more than none.
            auto share = [&](long n) {
                // With 20,000 samples, 50 print as "0.25 %" and 3 as "0.015 % (3)". The total
                // cannot be zero here, since profile() leaves a note in that case.
                const double pc = 100.0 * n / prof->b.samples;
                if (n == 0) return std::string("0 %");
                return pc >= 0.1 ? fmt("%.2f %%", pc) : fmt("%.3f %%", pc) + " (" + thousands(n) + ")";
            };
            for (int i = 0; i < bench::part_count; ++i) {
                // Parts without a sample are dropped, except the tool itself, whose row is shown
                // even at 0 %.
                if (prof->b.self[i] == 0 && prof->b.charged[i] == 0 && static_cast<bench::Part>(i) != bench::Part::tool)
                    continue;
                out << "| " << bench::name(static_cast<bench::Part>(i)) << " | " << share(prof->b.self[i]) << " | "
                    << share(prof->b.charged[i]) << " |\n";
            }
        }
    }
    out << "\nMedian of " << o.runs << (o.hyperfine ? " hyperfine runs" : " runs") << " each, the runner (with each "
        << "output) and the direct program in turn; peak = largest resident set of a run; bound " << o.limit << " s per run; "
        << std::thread::hardware_concurrency() << " processors.\n";
}

int bench_main(int argc, char **argv) {
    Options o;
    if (!parse_options(argc, argv, &o)) {
        usage(std::cerr);
        return 2;
    }
    // The wait for a program must be able to time out: SIGCHLD is taken by sigtimedwait.
    sigset_t chld;
    // Must come before the first run(): sigtimedwait can collect SIGCHLD dependably only while it
    // is blocked.
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);
    signal(SIGINT, interrupted);
    signal(SIGTERM, interrupted);

    std::vector<Result> results;
    for (const Case &c : bench::all_cases()) {
        // Cases left out by the options here or below never enter results and so have no row,
        // unlike those skipped later for a slow smaller case, which are listed with the reason.
        if (c.segments > o.max_segments || c.copies > o.max_copies) continue;
        Result r;
        r.c = c;
        r.stem = bench::file_stem(c);
        // The series as --series takes it, shape and variant joined by a hyphen, for example
        // lines-extend.
        const std::string s = std::string(bench::name(c.shape)) + "-" + bench::name(c.variant);
        if (!o.series.empty() && !o.series.count(s)) continue;
        if (!o.cases.empty() && !o.cases.count(r.stem)) continue;
        results.push_back(r);
    }
    if (results.empty()) {
        std::cerr << "quenlar-bench: no case is left with these options\n";
        return 2;
    }
    Bench b(o);
    if (!b.prepare()) return 1;
    for (std::size_t i = 0; i < results.size(); ++i) {
        Result &r = results[i];
        // A case at least as large as one of its series that went over the bound would too.
        for (std::size_t k = 0; k < i; ++k) {
            const Result &e = results[k];
            if (e.state == Result::State::over_limit && bench::series(e.c) == bench::series(r.c) &&
                e.c.segments <= r.c.segments && e.c.copies <= r.c.copies) {
                r.note = "larger than " + e.stem + ", which went over the bound";
                break;
            }
        }
        // The note was empty until the loop above, so text in it means the case is left out. Its
        // state stays skipped.
        if (!r.note.empty()) continue;
        std::cerr << "quenlar-bench: " << r.stem << " ..." << std::flush;
        b.play(r);
        std::cerr << " " << (r.state == Result::State::done ? seconds(r.runner_s) + " / " + seconds(r.direct_s)
                             : r.state == Result::State::over_limit ? std::string("over the bound")
                                                                    : std::string("FAILED"))
                  << "\n";
    }

    std::optional<Profile> prof;
    if (o.profile != "none") {
        const Result *pick = nullptr;
        // Picks the finished case with the largest product of segments and copies. Equal products
        // go to the later one, as with 1,000 × 100 and 10,000 × 10, and the product is taken in
        // double so that it cannot overflow an int. With a named case the stem alone decides.
        for (const Result &r : results)
            if (r.state == Result::State::done &&
                (o.profile == "auto" ? r.c.shape == bench::Shape::lines && r.c.variant == bench::Variant::extend
                                     : r.stem == o.profile) &&
                (!pick || double(r.c.segments) * r.c.copies >= double(pick->c.segments) * pick->c.copies))
                pick = &r;
        if (pick) {
            std::cerr << "quenlar-bench: profile of " << pick->stem << " ...\n";
            prof = profile(o, *pick);
        } else {
            // A profile that cannot be made is only reported; the exit status does not depend on
            // it.
            std::cerr << "quenlar-bench: no finished case " << o.profile << " to profile\n";
        }
    }

    // Built once in memory, so that the standard output and table.md get the same text. The list
    // of failures below goes to the standard output alone.
    std::ostringstream table;
    print_tables(table, o, results, prof ? &*prof : nullptr);
    std::cout << table.str();
    std::ofstream(fs::path(o.out) / "table.md") << table.str();
    auto &failures = b.failures();
    if (!failures.empty()) {
        std::cout << "\nFAILED:\n";
        for (const std::string &f : failures) std::cout << "  " << f << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Catches what the stages do not handle themselves, such as a file that cannot be removed, and
    // turns it into a message and status 1.
    try {
        return bench_main(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "quenlar-bench: " << e.what() << "\n";
    }
    return 1;
}
