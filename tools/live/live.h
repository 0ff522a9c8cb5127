// quenlar-session --live: the tool used by hand in a browser, on the stand-in host.
//
// One tool thread runs the session director run after run; the stand-in's interactive
// operations ask the live step source, which shows the person what the host shows and waits for
// their action. Every action is written into the recording, on disk, before the host sees it,
// so the live session replays as an ordinary one whatever becomes of the process.
#pragma once

#include <string>

#include "session/director.h"

namespace live {

struct Options {
    session::DirectorOptions run;  // the tool, the dialog path, the session file and the outputs
    int port = 8400;               // 0: any free port
    double close_grace = 3;        // seconds without an open page before the page counts as closed
    bool script = false;           // the person's actions come from the runs of the session file
    long script_limit = -1;        // ... only so many of them, when 0 or more
    bool gloss = false;            // the page starts with the English glosses shown
};

// Serves the page until the person quits, closes the page or presses Ctrl-C. The exit status is
// the scripted runner's: 0, 1 (files, module, port), 2 (contract violations), 3 (did not play
// as recorded).
int run(const Options &options);

}  // namespace live
