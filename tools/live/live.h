// quenlar-session --live: the tool used by hand in a browser, on the stand-in host.
//
// One tool thread runs ufusr run after run; the stand-in's interactive operations ask the live
// step source, which shows the person what the host shows and waits for their action. Every
// action is written into a session file as it is taken, so the live session replays as an
// ordinary one.
#pragma once

#include <string>

namespace live {

struct Options {
    std::string tool, dialog_dir;
    std::string session_file;  // the part comes from here; empty: a small default part
    std::string record_file;   // the recording, written when the person quits
    std::string out_file;      // the transcript; empty: standard output
    std::string svg_file, json_file, step_file;  // the part at the end, as the scripted runner writes it
    int port = 8400;           // 0: any free port
    double close_grace = 3;    // seconds without an open page before the page counts as closed
    bool gloss = false;        // the page starts with the English glosses shown
};

// Serves the page until the person quits, closes the page or presses Ctrl-C. The exit status is
// the scripted runner's: 0, 1 (files, module, port), 2 (contract violations), 3 (did not play
// as recorded).
int run(const Options &options);

}  // namespace live
