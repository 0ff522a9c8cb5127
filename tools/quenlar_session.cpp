// quenlar-session: plays a session file on the stand-in host, with the tool loaded as a host
// loads it, and tells a person what happened.
//
// Exit status: 0 played as written; 1 the command line, the session file, the tool or an
// output file is at fault; 2 the stand-in saw a contract violation; 3 the session did not
// play as written; 4 --check found the transcript not as expected; 77 --check skipped a
// session that needs geometry on a build without it.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "live/live.h"
#include "session/background_file.h"
#include "session/check.h"
#include "session/player.h"
#include "session/session.h"
#include "session/writers.h"

#ifndef QUENLAR_TOOL_PATH
#define QUENLAR_TOOL_PATH "quenlar.so"
#endif
#ifndef QUENLAR_DIALOG_DIR
#define QUENLAR_DIALOG_DIR "dialog"
#endif

namespace {

// Writes to two streams at once: the transcript goes out as it happens and is kept for the
// check.
class Tee : public std::streambuf {
public:
    Tee(std::streambuf *a, std::streambuf *b) : a_(a), b_(b) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return a_->sputc(ch) == traits_type::eof() || b_->sputc(ch) == traits_type::eof() ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        const auto x = a_->sputn(s, n);
        const auto y = b_->sputn(s, n);
        return std::min(x, y);
    }
    int sync() override { return a_->pubsync() | b_->pubsync(); }

private:
    std::streambuf *a_, *b_;
};

// Whether a file can be written at path; false with the system's reason ("No such file or
// directory") when not. The file is opened for appending, which changes nothing in a file that
// is there, and one made for the test is removed again.
bool can_write(const std::string &path, std::string *reason) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    if (std::filesystem::is_directory(path, ec)) {
        *reason = std::strerror(EISDIR);
        return false;
    }
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (!f) {
        *reason = std::strerror(errno);
        return false;
    }
    std::fclose(f);
    if (!existed) std::remove(path.c_str());
    return true;
}

void usage(std::ostream &out) {
    out << "usage: quenlar-session [options] SESSION.json\n"
           "       quenlar-session --live [--port N] [--record FILE] [options] [SESSION.json]\n"
           "  --tool PATH         the tool module to load (default " QUENLAR_TOOL_PATH ")\n"
           "  --dialog-path DIR   where the dialog file is looked up (default " QUENLAR_DIALOG_DIR ")\n"
           "  --out FILE          write the transcript to FILE instead of standard output\n"
           "  --svg FILE          draw the part at the end as SVG\n"
           "  --step FILE         write the live curves at the end as STEP\n"
           "  --json FILE         write the part at the end as JSON\n"
           "  --check             check the transcript against the session's \"expect\"\n"
           "  --live              use the tool by hand in a browser, on the part of SESSION.json\n"
           "                      (or a small default part); the address is printed\n"
           "  --port N            the live page's port on 127.0.0.1 (default 8400; 0 any free one)\n"
           "  --record FILE       write what the person did as a session file when they quit\n"
           "  --gloss en          an English line under every Japanese text of the tool\n"
           "  --help              this text\n";
}

}  // namespace

static int session_main(int argc, char **argv) {
    std::string tool = QUENLAR_TOOL_PATH, dialog_dir = QUENLAR_DIALOG_DIR, out_file, svg_file, step_file, json_file;
    bool check = false, live_mode = false, port_given = false;
    std::string record_file;
    int port = 8400;
    double close_grace = 3;
    enum { o_tool = 1, o_dialog, o_out, o_svg, o_step, o_json, o_check, o_gloss, o_help, o_live, o_port, o_record, o_grace };
    std::string gloss_language;
    static const option longopts[] = {
        {"tool", required_argument, nullptr, o_tool},     {"dialog-path", required_argument, nullptr, o_dialog},
        {"out", required_argument, nullptr, o_out},       {"svg", required_argument, nullptr, o_svg},
        {"step", required_argument, nullptr, o_step},     {"json", required_argument, nullptr, o_json},
        {"check", no_argument, nullptr, o_check},         {"help", no_argument, nullptr, o_help},
        {"live", no_argument, nullptr, o_live},           {"port", required_argument, nullptr, o_port},
        {"record", required_argument, nullptr, o_record}, {"close-grace", required_argument, nullptr, o_grace},
        {"gloss", required_argument, nullptr, o_gloss},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
        switch (c) {
        case o_tool: tool = optarg; break;
        case o_dialog: dialog_dir = optarg; break;
        case o_out: out_file = optarg; break;
        case o_svg: svg_file = optarg; break;
        case o_step: step_file = optarg; break;
        case o_json: json_file = optarg; break;
        case o_check: check = true; break;
        case o_gloss: gloss_language = optarg; break;
        case o_help: usage(std::cout); return 0;
        case o_live: live_mode = true; break;
        case o_record: record_file = optarg; break;
        case o_port:
        case o_grace: {
            char *end = nullptr;
            const double v = std::strtod(optarg, &end);
            const bool whole = v == static_cast<int>(v);
            if (end == optarg || *end || (c == o_port && (!whole || v < 0 || v > 65535)) || (c == o_grace && !(v >= 0 && v <= 3600))) {
                std::cerr << "quenlar-session: --" << (c == o_port ? "port takes a port number 0 to 65535" : "close-grace takes 0 to 3600 seconds")
                          << ", not " << optarg << "\n";
                return 1;
            }
            if (c == o_port) port = static_cast<int>(v), port_given = true;
            else close_grace = v;
            break;
        }
        default: usage(std::cerr); return 1;
        }
    }
    if (live_mode) {
        if (check || optind + 1 < argc || (!gloss_language.empty() && gloss_language != "en")) {
            std::cerr << "quenlar-session: --live takes at most one session file and no --check, and --gloss en only\n";
            usage(std::cerr);
            return 1;
        }
        live::Options lo;
        lo.tool = tool;
        lo.dialog_dir = dialog_dir;
        lo.session_file = optind < argc ? argv[optind] : "";
        lo.record_file = record_file;
        lo.out_file = out_file;
        lo.svg_file = svg_file;
        lo.json_file = json_file;
        lo.step_file = step_file;
        lo.port = port;
        lo.close_grace = close_grace;
        lo.gloss = !gloss_language.empty();
        return live::run(lo);
    }
    if (!record_file.empty() || port_given) {
        std::cerr << "quenlar-session: --record and --port belong to --live\n";
        return 1;
    }
    if (optind + 1 != argc) {
        std::cerr << "quenlar-session: name one session file\n";
        usage(std::cerr);
        return 1;
    }

    // Every output is checked before anything is played, so that a long session is not played
    // for nothing.
    for (const std::string *output : {&out_file, &svg_file, &step_file, &json_file}) {
        std::string reason;
        if (!output->empty() && !can_write(*output, &reason)) {
            std::cerr << "quenlar-session: cannot write " << *output << ": " << reason << "\n";
            return 1;
        }
    }

    // The gloss table is kept beside the dialog file.
    session::Gloss gloss;
    if (!gloss_language.empty()) {
        if (gloss_language != "en") {
            std::cerr << "quenlar-session: --gloss " << gloss_language << ": the glosses are in English only (--gloss en)\n";
            return 1;
        }
        try {
            gloss = session::Gloss::load(dialog_dir + "/quenlar.gloss.json");
        } catch (const std::exception &e) {
            std::cerr << "quenlar-session: --gloss en: " << e.what() << "\n";
            return 1;
        }
    }

    session::Session s;
    try {
        s = session::load(argv[optind]);
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    if (check && !s.expect) {
        std::cerr << s.file << ": --check needs an \"expect\" in the session\n";
        return 1;
    }
    if (check && s.needs_geometry && !standin::geometry_available()) {
        std::cout << s.file << ": skipped, the session needs geometry and this build has none\n";
        return 77;
    }

    // The transcript goes out through a large buffer; it is kept in memory only for the check.
    session::BackgroundFile file_buf;
    std::ostream file(&file_buf);
    std::ostream &sink = out_file.empty() ? std::cout : file;
    std::ostringstream kept;
    Tee tee(sink.rdbuf(), kept.rdbuf());
    std::ostream tee_stream(&tee);
    std::ostream &transcript = check ? tee_stream : sink;

    session::Played played;
    try {
        session::PlayOptions options{tool, dialog_dir};
        if (!gloss_language.empty()) options.gloss = &gloss;
        // The transcript file is made once the part is built: a part the host cannot make is
        // refused with an old transcript left as it was.
        options.part_built = [&] {
            if (!out_file.empty() && !file_buf.open(out_file))
                throw std::runtime_error("quenlar-session: cannot write " + out_file + ": " + std::strerror(errno));
        };
        played = session::play(s, options, transcript);
    } catch (const std::exception &e) {
        transcript.flush();
        std::cerr << e.what() << "\n";
        return 1;
    }
    transcript.flush();
    if (!out_file.empty()) {
        if (!file_buf.close() || !file) {
            std::cerr << "quenlar-session: cannot write " << out_file << "\n";
            return 1;
        }
    }
    if (!played.load_error.empty()) {
        std::cerr << "quenlar-session: " << played.load_error << "\n";
        return 1;
    }

    int status = 0;
    std::string error;
    if (!svg_file.empty() && !session::write_svg(svg_file, s, played, &error)) status = 1;
    if (!status && !json_file.empty() && !session::write_json(json_file, s, played, &error)) status = 1;
    if (!status && !step_file.empty() && !session::write_step(step_file, &error)) status = 1;
    if (status) {
        std::cerr << "quenlar-session: " << error << "\n";
        return status;
    }

    if (!played.violations.empty()) {
        std::cerr << s.file << ": the stand-in host saw " << played.violations.size() << " contract violation(s):\n";
        for (const auto &v : played.violations) std::cerr << "  " << v.text << "\n";
        status = 2;
    }
    if (!played.mismatches.empty()) {
        std::cerr << s.file << ": the session did not play as written:\n";
        for (const auto &m : played.mismatches) std::cerr << "  " << m << "\n";
        if (!status) status = 3;
    }
    if (check) {
        std::ostringstream report;
        if (!session::check_transcript(kept.str(), *s.expect, report)) {
            std::cerr << s.file << ": the transcript is not as expected\n" << report.str();
            if (!status) status = 4;
        } else if (!status) {
            std::cerr << s.file << ": " << s.expect->check.size() << " expected lines found in order, "
                      << s.expect->check_not.size() << " unwanted lines absent\n";
        }
    }
    return status;
}

// The process ends as soon as its outputs are written: taking down a host state of a million
// objects would only cost time. Under the address sanitizer it ends as usual, so that the
// leak check at exit still runs.
[[noreturn]] static void finish(int status) {
    std::cout.flush();
    std::cerr.flush();
#if !defined(__SANITIZE_ADDRESS__)
    std::_Exit(status);
#else
    std::exit(status);
#endif
}

int main(int argc, char **argv) {
    try {
        finish(session_main(argc, argv));
    } catch (const std::exception &e) {
        std::cerr << "quenlar-session: unexpected error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "quenlar-session: unexpected error\n";
    }
    return 1;
}
