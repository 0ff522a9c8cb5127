// quenlar-session: plays a session file on the stand-in host, with the tool loaded as a host
// loads it, and tells a person what happened.
//
// Exit status: 0 played as written; 1 the command line, the session file, the tool or an
// output file is at fault; 2 the stand-in saw a contract violation; 3 the session did not
// play as written; 4 --check found the transcript not as expected; 77 --check skipped a
// session that needs geometry on a build without it.
#include <getopt.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/live.h"
#include "session/director.h"
#include "session/session.h"

#ifndef QUENLAR_TOOL_PATH
#define QUENLAR_TOOL_PATH "quenlar.so"
#endif
#ifndef QUENLAR_DIALOG_DIR
#define QUENLAR_DIALOG_DIR "dialog"
#endif

namespace {

void usage(std::ostream &out) {
    out << "usage: quenlar-session [options] SESSION.json|DRAWING\n"
           "       quenlar-session --live [--port N] [--record FILE] [options] [SESSION.json|DRAWING]\n"
           "  DRAWING is a .dxf, .step/.stp or .igs/.iges file: its part, no runs\n"
           "  --tool PATH         the tool module to load (default " QUENLAR_TOOL_PATH ")\n"
           "  --dialog-path DIR   where the dialog file is looked up (default " QUENLAR_DIALOG_DIR ")\n"
           "  --out FILE          write the transcript to FILE instead of standard output\n"
           "  --svg FILE          draw the part at the end as SVG\n"
           "  --step FILE         write the live curves at the end as STEP\n"
           "  --dxf FILE          write the live curves at the end as DXF, a layer per input layer and copy\n"
           "  --json FILE         write the part at the end as JSON\n"
           "  --answers FILE      write the session again with every curve answer the host gave\n"
           "  --check             check the transcript against the session's \"expect\"\n"
           "  --live              use the tool by hand in a browser, on the part of SESSION.json\n"
           "                      (or a small default part); the address is printed\n"
           "  --port N            the live page's port on 127.0.0.1 (default 8400; 0 any free one)\n"
           "  --record FILE       keep what the person did as a session file, on disk at every step\n"
           "  --live-script[=N]   take the person's actions from the runs of SESSION.json, or only\n"
           "                      the first N of them and then wait (for tests)\n"
           "  --gloss en          an English line under every Japanese text of the tool\n"
           "  --help              this text\n";
}

// The command line, read whole before anything else happens.
struct CommandLine {
    session::DirectorOptions run;
    std::string gloss_language;
    std::vector<std::string> files;  // the session file, when one is named
    bool live = false, help = false, port_given = false, script = false;
    long script_limit = -1;
    int port = 8400;
    double close_grace = 3;
};

// A number option: a port or the close grace; throws session::Error.
void number_option(bool port, CommandLine &cl) {
    char *end = nullptr;
    const double v = std::strtod(optarg, &end);
    const bool whole = v == static_cast<int>(v);
    if (end == optarg || *end || (port && (!whole || v < 0 || v > 65535)) || (!port && !(v >= 0 && v <= 3600)))
        throw session::Error(std::string("quenlar-session: --") +
                             (port ? "port takes a port number 0 to 65535" : "close-grace takes 0 to 3600 seconds") + ", not " + optarg);
    if (port) cl.port = static_cast<int>(v), cl.port_given = true;
    else cl.close_grace = v;
}

CommandLine read_command_line(int argc, char **argv) {
    CommandLine cl;
    cl.run.tool = QUENLAR_TOOL_PATH;
    cl.run.dialog_dir = QUENLAR_DIALOG_DIR;
    enum { o_tool = 1, o_dialog, o_out, o_svg, o_step, o_json, o_check, o_gloss, o_help, o_live, o_port, o_record, o_grace, o_script, o_answers, o_dxf };
    static const option longopts[] = {
        {"tool", required_argument, nullptr, o_tool},     {"dialog-path", required_argument, nullptr, o_dialog},
        {"out", required_argument, nullptr, o_out},       {"svg", required_argument, nullptr, o_svg},
        {"step", required_argument, nullptr, o_step},     {"json", required_argument, nullptr, o_json},
        {"check", no_argument, nullptr, o_check},         {"help", no_argument, nullptr, o_help},
        {"live", no_argument, nullptr, o_live},           {"port", required_argument, nullptr, o_port},
        {"record", required_argument, nullptr, o_record}, {"close-grace", required_argument, nullptr, o_grace},
        {"gloss", required_argument, nullptr, o_gloss},   {"live-script", optional_argument, nullptr, o_script},
        {"answers", required_argument, nullptr, o_answers},
        {"dxf", required_argument, nullptr, o_dxf},
        {nullptr, 0, nullptr, 0},
    };
    session::Outputs &out = cl.run.outputs;
    int c;
    while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
        switch (c) {
        case o_tool: cl.run.tool = optarg; break;
        case o_dialog: cl.run.dialog_dir = optarg; break;
        case o_out: out.out = optarg; break;
        case o_svg: out.svg = optarg; break;
        case o_step: out.step = optarg; break;
        case o_json: out.json = optarg; break;
        case o_answers: out.answers = optarg; break;
        case o_dxf: out.dxf = optarg; break;
        case o_record: out.record = optarg; break;
        case o_check: cl.run.check = true; break;
        case o_gloss: cl.gloss_language = optarg; break;
        case o_help: cl.help = true; break;
        case o_live: cl.live = true; break;
        case o_script:
            cl.script = true;
            if (optarg) {
                char *end = nullptr;
                cl.script_limit = std::strtol(optarg, &end, 10);
                if (end == optarg || *end || cl.script_limit < 0)
                    throw session::Error(std::string("quenlar-session: --live-script=N takes a number of actions, not ") + optarg);
            }
            break;
        case o_port:
        case o_grace: number_option(c == o_port, cl); break;
        default: usage(std::cerr); throw session::Error("");
        }
    }
    for (int i = optind; i < argc; ++i) cl.files.push_back(argv[i]);
    if (!cl.files.empty()) cl.run.session_file = cl.files.front();
    return cl;
}

// No session file named: an output option may have taken it as its own file name.
std::string no_session_file(const CommandLine &cl) {
    const session::Outputs &o = cl.run.outputs;
    const std::pair<const char *, const std::string *> named[] = {{"--out", &o.out},   {"--svg", &o.svg},
                                                                  {"--step", &o.step}, {"--json", &o.json},
                                                                  {"--dxf", &o.dxf},   {"--record", &o.record}};
    for (const auto &[option, path] : named) {
        std::error_code ec;
        const std::string ext = std::filesystem::path(*path).extension().string();
        const bool session_like = ext == ".json" || session::import::is_drawing(*path);
        // A file of the option's own kind may be an earlier output of it, unless it is empty.
        const bool own_kind = (std::string(option) == "--json" && ext == ".json") ||
                              (std::string(option) == "--dxf" && session::import::is_drawing(*path)) ||
                              (std::string(option) == "--step" && session::import::is_drawing(*path));
        if (session_like && std::filesystem::is_regular_file(*path, ec) &&
            (!own_kind || std::filesystem::file_size(*path, ec) > 0))
            return std::string("quenlar-session: name one session file (") + option + " took " + *path +
                   " as its own file name; did you forget the file name after " + option + "?)";
    }
    return "quenlar-session: name one session file";
}

// The gloss table is kept beside the dialog file.
session::Gloss load_gloss(const std::string &language, const std::string &dialog_dir) {
    if (language != "en")
        throw session::Error("quenlar-session: --gloss " + language + ": the glosses are in English only (--gloss en)");
    try {
        return session::Gloss::load(dialog_dir + "/quenlar.gloss.json");
    } catch (const std::exception &e) {
        throw session::Error(std::string("quenlar-session: --gloss en: ") + e.what());
    }
}

int live_main(const CommandLine &cl) {
    if (cl.run.check || cl.files.size() > 1 || (!cl.gloss_language.empty() && cl.gloss_language != "en")) {
        std::cerr << "quenlar-session: --live takes at most one session file and no --check, and --gloss en only\n";
        usage(std::cerr);
        return 1;
    }
    live::Options lo;
    lo.run = cl.run;
    lo.port = cl.port;
    lo.close_grace = cl.close_grace;
    lo.script = cl.script;
    lo.script_limit = cl.script_limit;
    lo.gloss = !cl.gloss_language.empty();  // on the page; the transcript stays as a replay writes it
    // Without a session file the page opens a small default part; an output that names a
    // drawing or a session is more likely the person's own file than an earlier output.
    if (cl.files.empty()) {
        const std::string why = no_session_file(cl);
        if (why != "quenlar-session: name one session file")
            throw session::Error(why + "; --live without a session file would write over it");
    }
    if (cl.script && cl.files.empty()) throw session::Error("quenlar-session: --live-script plays the runs of the session file: name one");
    return live::run(lo);
}

}  // namespace

// A played session builds a part of up to millions of curves and ends without taking it down.
// The allocator is told to keep what is freed for what comes next and to grow its heap in
// large steps, instead of giving memory back to the system and taking it again, which would
// touch each page anew; only the few blocks of a megabyte and more (the session file's reading)
// go back as they are freed. The live runner, which stays up, keeps the allocator as it is; the
// sanitizers bring their own.
static void keep_freed_memory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

static int session_main(int argc, char **argv) {
    CommandLine cl = read_command_line(argc, argv);
    if (cl.help) {
        usage(std::cout);
        return 0;
    }
    if (cl.live && !cl.run.outputs.answers.empty())
        throw session::Error("quenlar-session: --answers belongs to a session played from its file, not --live");
    if (cl.live) return live_main(cl);
    keep_freed_memory();
    if (!cl.run.outputs.record.empty() || cl.port_given)
        throw session::Error("quenlar-session: --record and --port belong to --live");
    if (cl.script) throw session::Error("quenlar-session: --live-script belongs to --live");
    if (cl.files.size() != 1) {
        std::cerr << (cl.files.empty() ? no_session_file(cl) : "quenlar-session: name one session file") << "\n";
        usage(std::cerr);
        return 1;
    }
    session::Gloss gloss;
    if (!cl.gloss_language.empty()) {
        gloss = load_gloss(cl.gloss_language, cl.run.dialog_dir);
        cl.run.gloss = &gloss;
    }
    session::Director director(cl.run);
    // Every output is checked before anything is played, so that a long session is not played
    // for nothing.
    director.check_outputs();
    const session::Session s = session::load(cl.files.front());
    if (cl.run.check && !s.expect) throw session::Error(s.file + ": --check needs an \"expect\" in the session");
    if (cl.run.check && s.needs_geometry && !standin::geometry_available()) {
        std::cout << s.file << ": skipped, the session needs geometry and this build has none\n";
        return 77;
    }
    director.play(s);
    return director.finish(s, std::cerr);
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
        // The runner's own faults and those of the session file: one line each, status 1.
        if (dynamic_cast<const session::Error *>(&e) || dynamic_cast<const session::FileError *>(&e)) {
            if (*e.what()) std::cerr << e.what() << "\n";
            finish(1);
        }
        std::cerr << "quenlar-session: unexpected error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "quenlar-session: unexpected error\n";
    }
    return 1;
}
