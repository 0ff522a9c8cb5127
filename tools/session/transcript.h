// The transcript: a view of the session model that tells a person, line by line as it
// happens, what the host showed and did. It reads the model and the events; what it keeps is
// only what waits to be told (the changes a step made, the markers drawn since).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "format.h"
#include "gloss.h"
#include "session.h"
#include "session_model.h"
#include "standin/control.h"

namespace session {

class Transcript {
public:
    Transcript(std::ostream &out, const Played &played, const Gloss *gloss)
        : out_(out), played_(played), model_(played.model), gloss_(gloss) {}
    Text &out() { return out_; }

    // The session's first lines, once the part stands.
    void header(const Session &s, const std::string &tool);
    void begin_run(int run);
    // One event, after the model has taken it in.
    void on_event(const standin::Event &e);
    // What waits to be told before the next thing a person sees: the changes the last step
    // made in the dialog, then the markers drawn since.
    void flush();
    // What the pass that closes made, blanked and deleted.
    void pass_result();
    // The run's end: what ufusr answered, its marks and what the undo took back.
    void run_end(int retcode, int unload_answer);
    // The violations a run ended with, and the journal around them.
    void violations(const std::vector<standin::Violation> &fresh);
    // Where the session did not play as written: at the end of a pass or run, and in the flow.
    void mismatch(const std::string &what);
    void mismatch_now(const std::string &what);
    void note(const std::string &text) { out_ << text; }
    // The part at the end.
    void part_summary(const Session &s);

    // A message on one line (its line breaks become blanks), with its gloss when asked for.
    std::string quoted(const std::string &text) const;

private:
    void created(const standin::Event &e);
    void told(const standin::Event &e);
    void dialog_event(const standin::Event &e);
    void event_line(const char *kind, const std::string &text);
    void detail(const std::string &text) { out_ << std::string(13, ' ') << text << "\n"; }
    void buffered(std::string &buffer, const char *kind, const std::string &text);
    void drain(std::string &buffer, const char *kind);
    void copy_line(std::size_t i);
    void edits_of_pass();
    void gloss_line(std::size_t indent, const std::vector<std::string> &texts, const char *sep = "");
    void gloss_choice(const standin::ItemState &was, const standin::ItemState &now);
    void gloss_item(const standin::ItemState &item);

    Text out_;
    const Played &played_;
    const Model &model_;
    const Gloss *gloss_;
    std::vector<standin::ItemState> shown_;  // the open dialog as last told
    std::vector<std::string> changes_, markers_;
    std::string syslog_, listing_;
};

}  // namespace session
