// read_step: STEP and IGES files are read by quenlar-import-step, a program of builds with the
// geometry kernel (import_step.cpp), which writes what it read as JSON. The runner never loads
// the kernel's data exchange libraries, and a file the kernel's reader crashes on or takes
// without bound is refused instead of taking the runner down.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "import.h"

// Turns a STEP or IGES file into a Drawing by way of a child process: read_step has program find
// the reader, run_reader start it with a pipe on its standard output, and curve and item rebuild
// the types from the JSON that comes back. One deadline, set once the child has started, covers
// both reading its output and waiting for its end. Failures to find, start, finish or understand
// the reader are thrown as Error with the drawing's path. The keys read here must match those
// import_step.cpp writes.
extern char **environ;

namespace session::import {

namespace {

using json = nlohmann::json;
constexpr const char *program_name = "quenlar-import-step";

// Tries the path set by the build first, then the runner's own directory, and gives the first that
// may be executed. An empty result means none was found, and *why then says so.
std::string program(std::string *why) {
    std::vector<std::string> paths;
#ifdef QUENLAR_IMPORT_STEP_PROGRAM
    paths.push_back(QUENLAR_IMPORT_STEP_PROGRAM);
#endif
    // With an error code, a link that cannot be read only drops this candidate instead of
    // throwing.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) paths.push_back((self.parent_path() / program_name).string());
    for (const std::string &p : paths)
        if (access(p.c_str(), X_OK) == 0) return p;
    *why = std::string("this runner reads STEP and IGES files with ") + program_name +
           ", a program of builds with the geometry kernel, which is not there";
    return {};
}

// The reader's status when the file needs more memory than it may take (import_step.cpp).
constexpr int out_of_memory_status = 3;

// The reader's standard output, read until it closes or the deadline passes; false then.
bool read_until(int fd, std::chrono::steady_clock::time_point deadline, std::string &out) {
    char buf[1 << 16];
    for (;;) {
        // Worked out anew each round, so that neither interrupted polls nor output arriving in
        // small pieces extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // poll takes its milliseconds as an int, hence the cap: with 90 s left it waits 60 s at
        // most, goes round and waits for the rest.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is the end of the output: no process holds the write end any more.
        if (n <= 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The reader's end, waited for until the deadline; false when it has not ended by then.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int &status) {
    for (;;) {
        // WNOHANG returns at once while the child still runs, which lets the deadline be checked
        // between tries.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // It has closed its output, so it is ending: a short nap until it has.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs the reader on path and gives its standard output; throws Error when it could not run, did
// not end well or went beyond its limits, which stop it.
std::string run_reader(const std::string &reader, const std::string &path, const ReaderLimits &limits) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy adddup2 makes as
    // its descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(path, 0, std::string("cannot start the reader: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string megabytes = std::to_string(limits.megabytes);
    std::vector<char *> argv{const_cast<char *>(reader.c_str()), const_cast<char *>("--megabytes"),
                             const_cast<char *>(megabytes.c_str()), const_cast<char *>(path.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno. No shell is involved, so a
    // path with spaces stays one argument.
    const int started = posix_spawn(&pid, reader.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The runner's own copy of the write end must go, or read_until would never see the end of the
    // output and every run would last until the deadline.
    close(fds[1]);
    if (started != 0) {
        close(fds[0]);
        throw Error(path, 0, "cannot start " + reader + ": " + std::strerror(started));
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(limits.seconds));
    std::string out;
    int status = 0;
    // The pipe is drained before the wait: a child with more output than the pipe holds blocks in
    // its write and could not end.
    const bool in_time = read_until(fds[0], deadline, out) && wait_until(pid, deadline, status);
    close(fds[0]);
    if (!in_time) {
        kill(pid, SIGKILL);
        // The child has not been reaped when time runs out, so pid is still its own; this wait
        // collects it after the kill and leaves no zombie.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A stream writes 2.5 as "2.5", where std::to_string would give "2.500000".
        std::ostringstream seconds;
        seconds << limits.seconds;
        throw Error(path, 0, "the geometry kernel's reader took more than " + seconds.str() +
                                 " s on the file and was stopped");
    }
    if (WIFSIGNALED(status))
        throw Error(path, 0, std::string("the geometry kernel's reader failed on the file (") + strsignal(WTERMSIG(status)) + ")");
    if (WIFEXITED(status) && WEXITSTATUS(status) == out_of_memory_status)
        throw Error(path, 0, "the geometry kernel's reader needs more than " + megabytes + " MB of memory for the file and was stopped");
    // A file the reader refuses in good order does not end here: it exits with 0 and puts an
    // "error" in its JSON, which read_step handles.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Error(path, 0, "the geometry kernel's reader failed on the file (it ended with status " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    return out;
}

standin::Vec3 vec(const json &j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

// The one key of the object tells the form, as in {"line": [[0,0,0],[1,0,0]]}; what is neither
// line, arc nor ellipse must be a spline. A missing key makes at() throw, which read_step catches.
standin::Curve curve(const json &j) {
    using F = standin::Curve::Form;
    standin::Curve c;
    if (j.contains("line")) {
        c.form = F::line;
        c.p0 = vec(j["line"].at(0));
        c.p1 = vec(j["line"].at(1));
    } else if (j.contains("arc") || j.contains("ellipse")) {
        // Arcs and ellipses share one layout; the writer gives radius2 for both.
        const json &k = j.contains("arc") ? j["arc"] : j["ellipse"];
        c.form = j.contains("arc") ? F::arc : F::ellipse;
        c.center = vec(k.at("center"));
        c.normal = vec(k.at("normal"));
        c.xdir = vec(k.at("xdir"));
        c.radius = k.at("radius").get<double>();
        c.radius2 = k.at("radius2").get<double>();
        c.start_angle = k.at("start").get<double>();
        c.end_angle = k.at("end").get<double>();
    } else {
        const json &k = j.at("spline");
        c.form = F::spline;
        c.degree = k.at("degree").get<int>();
        for (const json &p : k.at("poles")) c.poles.push_back(vec(p));
        c.knots = k.at("knots").get<std::vector<double>>();
        // Empty for a spline that is not rational.
        c.weights = k.at("weights").get<std::vector<double>>();
    }
    return c;
}

Item item(const json &j) {
    Item i;
    i.name = j.at("name").get<std::string>();
    i.layer = j.at("layer").get<std::string>();
    i.curve = curve(j.at("curve"));
    return i;
}

}  // namespace

Drawing read_step(const std::string &path, const ReaderLimits &limits) {
    std::string why;
    const std::string reader = program(&why);
    if (reader.empty()) throw Error(path, 0, why);
    const std::string out = run_reader(reader, path, limits);
    Drawing d;
    d.file = path;
    try {
        const json j = json::parse(out);
        if (j.contains("error")) {
            const std::string where = j.at("where").get<std::string>();
            // With where "#12" the message starts "entity #12: "; where is empty when the failure
            // belongs to no single entity.
            throw Error(path, 0, (where.empty() ? "" : "entity " + where + ": ") + j.at("error").get<std::string>());
        }
        d.unit = j.at("unit").get<std::string>();
        for (const json &i : j.at("items")) d.items.push_back(item(i));
        for (const json &b : j.at("bodies")) {
            Body body;
            body.name = b.at("name").get<std::string>();
            body.layer = b.at("layer").get<std::string>();
            body.faces = b.at("faces").get<int>();
            for (const json &e : b.at("edges")) body.edges.push_back(item(e));
            d.bodies.push_back(std::move(body));
        }
        d.degenerate = j.at("degenerate").get<std::vector<std::string>>();
    } catch (const json::exception &e) {
        // Output cut short, a missing key and a value of the wrong type all arrive here, so no
        // half-filled drawing is returned.
        throw Error(path, 0, std::string("the geometry kernel's reader answered what this runner cannot read: ") + e.what());
    }
    return d;
}

}  // namespace session::import
