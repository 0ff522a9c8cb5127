// Playing a checked session on the stand-in host: the part is built, the user's actions are
// queued run by run, the tool module is loaded the way a host loads it and its ufusr is
// called once per run. What a person would see is written to the transcript as it happens.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gloss.h"
#include "model.h"
#include "session.h"
#include "standin/control.h"

namespace session {

// Where runs beyond those the session holds come from: a live session adds each run to the
// session as the person starts it.
class RunSource {
public:
    virtual ~RunSource() = default;
    // Called before run `run` (1-based) when the session holds fewer runs; false ends the session.
    virtual bool next_run(int run) = 0;
};

struct PlayOptions {
    std::string tool;        // the module to load
    std::string dialog_dir;  // where the dialog file is looked up
    RunSource *more_runs = nullptr;
    const Gloss *gloss = nullptr;  // an English line under every text of the tool, when given
    // Called once the part is built, before the transcript's first line, so that outputs are
    // made only for a part the host could build; an exception from it ends the play.
    std::function<void()> part_built = nullptr;
};

// One offset request, placed in the session.
struct Copy {
    int request = 0;  // index into standin::offset_requests()
    int run = 0, pass = 0;  // 1-based
    int press = 0;    // 1-based count of OK and Apply presses in the session
    std::string press_name;  // "OK #1", "Apply #2": the press and its count in the pass
    int copy = 0;     // 1-based within that press
};

// A cone head as drawn, with the pass that drew it.
struct Marker {
    standin::Cone cone;
    int run = 0, pass = 0;
};

struct Played {
    int runs_played = 0;
    int run = 0, pass = 0;        // where the session is now, 1-based; pass 0 outside a pass
    std::vector<Marker> markers;  // every cone head drawn
    std::vector<Marker> shown;    // the cone heads on the screen now: drawn since the last refresh
    std::vector<Copy> copies;   // in request order: copies[i].request == i
    Model model;                // the part as the events told it
    std::vector<standin::Violation> violations;  // of the whole session
    std::vector<std::string> mismatches;  // where the session did not play as written
    std::string load_error;  // the module could not be loaded or lacks its entries
    // Writes what the host did since the last event into the transcript now; for a caller that
    // shows the transcript while the session waits for the person.
    std::function<void()> catch_up;
};

// Builds the part on a fresh host and takes it down again, so that what the host cannot make is
// found before anything is played. Throws FileError.
void check_part(const Session &s);

// Plays the session. Throws FileError when the part cannot be built as written.
Played play(const Session &s, const PlayOptions &options, std::ostream &transcript);
// The same, filling `played` as it goes, for a caller that watches the session while it plays.
void play(const Session &s, const PlayOptions &options, std::ostream &transcript, Played &played);

}  // namespace session
