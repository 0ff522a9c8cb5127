// The session director: the one ending and beginning of a session, whichever front end (the
// batch runner or the live page) asked for it. It checks every output before anything is
// played, plays the runs with their passes queued from the session file or asked of a live step
// source, feeds the session model and its views from the stand-in's events, judges where the
// session did not play as written, writes the outputs and the recording, and chooses the exit
// status.
//
// Errors are exceptions throughout: a session::Error or FileError whose what() is the whole
// line a person reads; the front end prints it and ends with status 1.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "gloss.h"
#include "recording.h"
#include "session.h"
#include "session_model.h"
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

// The files a run writes; empty for none (the transcript then goes to standard output).
struct Outputs {
    std::string out, svg, step, json, record;
};

struct DirectorOptions {
    std::string tool;        // the module to load
    std::string dialog_dir;  // where the dialog file is looked up
    Outputs outputs;
    std::string session_file;      // read, never written: no output may name it
    bool check = false;            // check the transcript against the session's expect
    const Gloss *gloss = nullptr;  // an English line under every text of the tool, when given
    bool keep_transcript = false;  // keep the transcript's text for transcript_text()
    bool flush_often = false;      // each catch_up() puts the transcript into its file at once
    std::ostream *transcript = nullptr;  // the transcript goes here instead, when given
};

class Transcript;
class BackgroundFile;

class Director {
public:
    explicit Director(DirectorOptions options);
    ~Director();
    Director(const Director &) = delete;
    Director &operator=(const Director &) = delete;

    // Every output can be written and none names the session file or another output; throws
    // Error with the system's reason. The recording, if any, is made now as an empty valid
    // session `initial`, so that what the person does next is never lost.
    void check_outputs(const std::string &initial_recording = {});

    // Plays the session: its runs, then those `more_runs` adds. The passes are queued from the
    // session file, or asked of `steps` (a live person) when given. Throws Error or FileError
    // (the part cannot be built as written) before the transcript's first line.
    void play(const Session &s, RunSource *more_runs = nullptr, standin::StepSource *steps = nullptr);

    // The recording as it now stands, put on disk before this returns. Throws Error.
    void record(const std::string &text);

    // Writes what the host did since the last event into the transcript now; for a front end
    // that shows the transcript while the session waits for the person. Tool thread only.
    void catch_up();
    const std::string &transcript_text() const { return kept_; }

    // After play: writes the outputs, tells `err` what went wrong and returns the exit status
    // (0 as written, 1 an output, 2 violations, 3 not as written, 4 not as expected).
    int finish(const Session &s, std::ostream &err);

    const Played &played() const { return played_; }

private:
    void on_event(const standin::Event &e);
    void judge(const standin::Event &e);
    void queue_pass();
    void close_pass();
    void end_run(int retcode, int unload_answer);
    void mismatch(const std::string &what);
    void mismatch_now(const std::string &what);
    void steps_left(int response);
    void left_open();
    void step_refused(const standin::Violation &v);
    const Pass *written_pass() const;
    void open_transcript();
    void play_runs(RunSource *more_runs);

    DirectorOptions o_;
    const Session *s_ = nullptr;
    Played played_;
    bool close_transcript();

    std::unique_ptr<BackgroundFile> background_;  // --out, written on a thread of its own
    std::unique_ptr<std::filebuf> plain_;         // --out, written out at every catch_up()
    std::unique_ptr<std::streambuf> tee_;
    std::unique_ptr<std::ostream> sink_;
    std::string kept_;
    std::unique_ptr<Transcript> transcript_;
    std::unique_ptr<RecordingFile> recording_;
    bool dialog_failed_in_run_ = false;
    std::size_t violations_seen_ = 0;
};

// Builds the part on a fresh host and takes it down again, so that what the host cannot make is
// found before anything is played. Throws FileError.
void check_part(const Session &s);

}  // namespace session
