// The session model: everything the runner knows of a session as it plays, kept from the
// stand-in's typed events alone. The part (Model), the runs and passes with where the session
// is now, the dialog as it stands, the copies with the press that made them, the cone heads
// with their run and pass, and what the session saw go wrong. The transcript, the picture, the
// JSON and the live page are views of it; none of them keeps state another reads.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "standin/control.h"

namespace session {

// One offset request, placed in the session.
struct Copy {
    int request = 0;        // index into standin::offset_requests()
    int run = 0, pass = 0;  // 1-based
    int press = 0;          // 1-based count of OK and Apply presses in the session
    std::string press_name;  // "OK #1", "Apply #2": the press and its count in the pass
    int copy = 0;            // 1-based within that press
    // The copy whose curves were this request's input, or -1 when the input was the part's own
    // curves; and the distance from those original curves, summed along the chain of copies
    // (NaN when a link of the chain is not offset by a distance).
    int from = -1;
    double from_original = std::nan("");
};

// A cone head as drawn, with the pass that drew it.
struct Marker {
    standin::Cone cone;
    int run = 0, pass = 0;
    bool erased = false;  // a refresh of the display wiped it
};

// What happened in the pass that is open (or the last one, once it closed).
struct PassFacts {
    std::size_t first_copy = 0;  // copies made in the pass: from here to the end
    std::size_t edit_begin = 0;  // the pass's edits: from this one on
    std::vector<standin::Tag> picks;  // what the selection handed out
    int response = 0;                 // and how it was left: 1 OK, 3 Back, 4 Cancel; 0 not yet
    int dialogs = 0;             // dialogs that opened
    int steps_done = 0;          // steps played in the open dialog
    bool dialog_open = false;
    bool closed_unshown = false;  // the constructor closed a dialog before it showed
    bool in_step = false;         // a step is being played
    std::string message;          // the last message of the pass
    std::string step_message;     // the last message while the dialog was open
    std::string dialog_failure;   // why the dialog could not open
    std::map<std::string, int> presses;  // OK and Apply presses in the pass, by name
};

struct Played {
    Model model;  // the part as the events told it
    int runs_played = 0;
    int run = 0, pass = 0;        // where the session is now, 1-based; pass 0 outside a pass
    std::size_t run_edit_begin = 0, run_mark_begin = 0;  // the open run's first edit and mark
    PassFacts now;                // the open pass
    std::vector<standin::ItemState> items;  // the open dialog's items as they are
    std::vector<Marker> markers;  // every cone head drawn
    std::vector<Marker> shown() const;  // the cone heads on the screen now: drawn since the last refresh
    std::vector<Copy> copies;     // in request order: copies[i].request == i
    std::vector<standin::Violation> violations;  // of the whole session
    std::vector<std::string> mismatches;         // where the session did not play as written

    // Takes in one event of the stand-in, in order. The model's one way in besides the two
    // boundaries of a run, which only the caller of ufusr knows.
    void apply(const standin::Event &e);
    void begin_run(int run);
    void end_run() { pass = 0; }

    // The preview plane that is there now, if any.
    std::optional<standin::Tag> live_plane() const;

private:
    void open_pass();
    void offset_request(const standin::Event &e);
    int presses_ = 0;           // OK and Apply presses in the session
    std::string press_name_;    // the last of them, as a copy names it
    int press_request_begin_ = 0;
};

using SessionModel = Played;

}  // namespace session
