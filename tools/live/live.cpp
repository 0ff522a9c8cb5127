#include "live.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "actions.h"
#include "default_part.h"
#include "server.h"
#include "session/format.h"
#include "session/items.h"
#include "session/result_name.h"
#include "session/picture.h"
#include "session/director.h"
#include "session/dxf_export.h"
#include "scripted.h"
#include "session/session.h"
#include "session/writers.h"

namespace live {

namespace {

using json = nlohmann::ordered_json;
using standin::Tag;

// What the host waits for.
enum class Turn { busy, selection, dialog, vector, message, next_run, ended };

// The name serves twice in the published state: as the value of "turn" and as the key that holds
// that turn's view, so a dialog arrives as "turn": "dialog" with its items under "dialog".
const char *turn_name(Turn t) {
    switch (t) {
    case Turn::busy: return "busy";
    case Turn::selection: return "selection";
    case Turn::dialog: return "dialog";
    case Turn::vector: return "vector";
    case Turn::message: return "message";
    case Turn::next_run: return "next_run";
    case Turn::ended: return "ended";
    }
    return "?";
}

// An action of the person that the server has checked, ready for the tool thread.
struct Act {
    json fragment;  // what it adds to the recording; null for none
    standin::SelectionAnswer selection;
    std::optional<standin::Step> step;
    standin::VectorAnswer vector;
    // Stays false in the answer a quit makes up, which is how next_run() tells a quit from a
    // start.
    bool start_run = false;
};

// JSON has no form for NaN or infinity and the library would write null, so these values travel as
// strings.
json real_json(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Describes the dialog for the page: a real gets its number and its formatted text, a button gets
// no value, other kinds get their integer, and a choice also gets its options. An option without a
// sensitivity flag is shown as insensitive, which agrees with the check in check_step().
json items_json(const std::vector<standin::ItemState> &items) {
    json out = json::array();
    for (const auto &it : items) {
        using K = standin::ItemKind;
        json j{{"id", it.id}, {"kind", standin::item_kind_name(it.kind)}, {"label", it.label}, {"sensitive", it.sensitive}};
        if (it.kind == K::real) {
            j["value"] = real_json(it.real);
            j["text"] = session::fmt_real(it.real);
        } else if (it.kind != K::button) {
            j["value"] = it.integer;
        }
        if (it.kind == K::choice) {
            json options = json::array();
            for (std::size_t i = 0; i < it.options.size(); ++i)
                options.push_back({{"label", it.options[i]}, {"sensitive", i < it.option_sensitive.size() && it.option_sensitive[i]}});
            j["options"] = options;
        }
        out.push_back(j);
    }
    return out;
}

class Live : public standin::StepSource, public session::RunSource, public Backend {
public:
    // `drawing`: the drawing the recording imports, as read at the start: every version of the
    // recording is read with the part the session began with.
    Live(json base, const std::string &file, const standin::Vec3 &normal,
         std::optional<session::import::Drawing> drawing, session::Director &director)
        : recording_(std::move(base)), file_(file), normal_(normal), director_(director) {
        drawing_ = std::move(drawing);
        // A session file holds at least one run; the first is recorded as the tool thread starts it.
        recording_["runs"] = json::array({json{{"passes", json::array()}}});
        session_ = parse(recording_);
        session_.runs.clear();
        initial_ = recording_.dump(2) + "\n";
        recording_["runs"] = json::array();
        for (const auto &o : session_.part.objects) {
            names_.insert(o.name);
            if (o.kind == session::PartObject::Kind::box)
                for (int e = 0; e < 12; ++e) names_.insert(o.name + ".e" + std::to_string(e));
            names_.insert(o.edge_names.begin(), o.edge_names.end());
            if (o.layer.empty()) continue;
            // A body's edges are picked, and hidden, with their body's layer.
            layer_of_[o.name] = o.layer;
            for (const auto &e : o.edge_names) layer_of_[e] = o.layer;
            auto &members = layers_[o.layer];
            if (members.is_null()) members = json::array();
            members.push_back(o.name);
            for (const auto &e : o.edge_names) members.push_back(e);
        }
    }

    const session::Session &session() const { return session_; }
    // The recording before the first run: an empty session, valid as a session file.
    const std::string &initial_recording() const { return initial_; }

    // ---- the tool thread -------------------------------------------------------------------

    standin::SelectionAnswer selection(const standin::SelectionAsk &ask) override {
        if (!ask.shown) {
            // The engine uses up a scripted answer all the same; the recording keeps the pass.
            std::lock_guard<std::mutex> lk(m_);
            record(Turn::selection, "cancel");
            return {};
        }
        json view{{"prompt", ask.prompt}, {"title", ask.title}};
        json pickable = json::array();
        std::map<std::string, Tag> names;
        const session::Model &model = director_.played().model;
        for (const Tag t : ask.pickable) {
            const std::string name = model.name(t);
            // What a session file can name: the part's own objects and the tool's offset curves.
            if (!names_.count(name) && !session::parse_result_name(name)) continue;
            json entry{{"tag", t}, {"name", name}, {"kind", model.kind_of(t)}};
            if (const auto l = layer_of_.find(name); l != layer_of_.end()) entry["layer"] = l->second;
            pickable.push_back(std::move(entry));
            names[name] = t;
            pickable_tags_.push_back(t);
        }
        view["pickable"] = pickable;
        Act a = ask_person(Turn::selection, view, [&] { pick_names_ = names; });
        pickable_tags_.clear();
        return a.selection;
    }

    void dialog_opens(int) override {}
    void dialog_closes(int) override {}

    std::optional<standin::Step> dialog_step(const standin::DialogAsk &ask) override {
        json view{{"title", ask.title}, {"opening", ask.dialog}, {"items", items_json(*ask.items)}};
        // The items are copied, so check_step() can judge an action by the dialog as it was shown.
        Act a = ask_person(Turn::dialog, view, [&] { items_ = *ask.items; });
        return a.step;
    }

    standin::VectorAnswer vector(const std::string &title) override {
        return ask_person(Turn::vector, json{{"title", title}}, [] {}).vector;
    }

    void message(const std::string &text) override { ask_person(Turn::message, json{{"text", text}}, [] {}); }

    bool next_run(int run) override {
        // The first run starts without a question, even after an early quit, so the recording gets
        // the run a session file needs. Later runs wait for the person, and a quit at that point
        // ends the play.
        if (run > 1) {
            Act a = ask_person(Turn::next_run, json{{"ended", run - 1}}, [] {});
            if (!a.start_run) return false;
        }
        std::lock_guard<std::mutex> lk(m_);
        // The empty run has to be recorded before any pass, because with() adds passes to the last
        // run and refuses when there is none.
        record(Turn::next_run, json{{"passes", json::array()}});
        return true;
    }

    // The session is over: the page shows the end and stops asking. The ended state carries
    // the recording, so that the page can still save it once the runner is gone.
    void end(int status) {
        std::lock_guard<std::mutex> lk(m_);
        end_status_ = status;
        publish(Turn::ended, json{{"status", status}, {"recording", recording_.dump(2) + "\n"}});
    }

    // Why the recording could not be kept on disk, if it could not.
    std::string record_error() {
        std::lock_guard<std::mutex> lk(m_);
        return record_error_;
    }

    std::string recording_text() {
        std::lock_guard<std::mutex> lk(m_);
        return recording_.dump(2) + "\n";
    }

    // ---- the server's threads -------------------------------------------------------------

    std::string state(std::uint64_t after, std::chrono::milliseconds wait) override {
        // A long poll: returns as soon as a state newer than after exists, or the current state
        // when the wait runs out. Before the first question that is "{}".
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait_for(lk, wait, [&] { return version_ > after; });
        return state_;
    }

    std::uint64_t wait_version(std::uint64_t after, std::chrono::milliseconds wait) override {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait_for(lk, wait, [&] { return version_ > after; });
        // 0 can stand for a timeout because a version above after is at least 1.
        return version_ > after ? version_ : 0;
    }

    Reply act(const std::string &body) override {
        Action action;
        Refusal refusal{};
        if (!parse_action(body, &action, &refusal)) return {refusal.status, error(refusal.message)};
        const std::string &what = action.what;
        const json &value = action.value;

        std::lock_guard<std::mutex> lk(m_);
        if (quitting_) return {409, error("the session is ending")};
        const std::uint64_t v = action.version;
        if (v != version_ || turn_ == Turn::busy || act_)
            return {409, error("out of turn: the action was taken in state " + std::to_string(v) + ", the host is " +
                               (turn_ == Turn::busy || act_ ? std::string("busy") : "at state " + std::to_string(version_)))};
        const Turn wanted = what == "pass" ? Turn::selection : what == "step" ? Turn::dialog : what == "vector" ? Turn::vector
                            : what == "ack" ? Turn::message : what == "run" ? Turn::next_run : Turn::busy;
        if (wanted == Turn::busy) return {400, error("unknown action \"" + what + "\" (pass, step, vector, ack, run)")};
        if (wanted != turn_)
            return {409, error(std::string("out of turn: the host waits for ") + turn_text(turn_) + ", not for " + turn_text(wanted))};

        Act a;
        std::string why;
        switch (wanted) {
        case Turn::selection: why = check_pass(value, a); break;
        case Turn::dialog: why = check_step(value, a); break;
        case Turn::vector: why = check_vector(value, a); break;
        case Turn::message:
            if (value != true) why = "400 a message box is acknowledged with \"ack\": true";
            break;
        case Turn::next_run:
            if (value != "start") why = "400 the next run is started with \"run\": \"start\"";
            a.start_run = true;
            break;
        default: break;
        }
        if (!why.empty()) return {std::stoi(why.substr(0, 3)), error(why.substr(4))};
        act_ = std::move(a);
        turn_ = Turn::busy;
        cv_.notify_all();
        return {200, json{{"accepted", what}}.dump()};
    }

    Reply view(const std::string &body) override {
        double n[3];
        Refusal why{};
        if (!parse_view(body, n, &why)) return {why.status, error(why.message)};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        std::lock_guard<std::mutex> lk(m_);
        normal_ = {n[0] / len, n[1] / len, n[2] / len};
        rerender_ = true;
        cv_.notify_all();
        return {200, json{{"normal", {normal_[0], normal_[1], normal_[2]}}}.dump()};
    }

    std::string recording() override { return recording_text(); }

    // Only while the tool waits for the person: the played model is then still.
    Reply dxf() override {
        std::lock_guard<std::mutex> lk(m_);
        if (turn_ == Turn::ended || quitting_) return {409, error("the session has ended")};
        if (turn_ == Turn::busy || act_) return {409, error("the host is busy; save again once it waits")};
        return write_dxf_text();
    }

    // The first reason is kept and later calls do nothing. The tool is not stopped by force: the
    // open question and those that follow are answered by cancel_for() until the play ends.
    void quit(const std::string &why) override {
        std::lock_guard<std::mutex> lk(m_);
        if (quitting_) return;
        quitting_ = true;
        quit_reason_ = why;
        cv_.notify_all();
    }

    bool ended() override {
        std::lock_guard<std::mutex> lk(m_);
        return turn_ == Turn::ended;
    }

    std::string quit_reason() {
        std::lock_guard<std::mutex> lk(m_);
        // With no quit reason stored, the play came to its end by itself.
        return quit_reason_.empty() ? "the session went off its recording" : quit_reason_;
    }

private:
    static std::string error(const std::string &message) { return json{{"error", message}}.dump(); }

    // The writer takes a path: a private file of our own, read back and removed.
    Reply write_dxf_text() {
        std::string path = (std::filesystem::temp_directory_path() / "quenlar-live-XXXXXX.dxf").string();
        const int fd = mkstemps(path.data(), 4);
        if (fd < 0) return {500, error("cannot make a temporary file for the DXF")};
        close(fd);
        Reply r;
        try {
            session::write_dxf(path, session_, director_.played());
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in) throw session::Error("the DXF written could not be read back");
            r.body = text.str();
        } catch (const std::exception &e) {
            r = {500, error(std::string("the DXF could not be written: ") + e.what())};
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return r;
    }

    static const char *turn_text(Turn t) {
        switch (t) {
        case Turn::busy: return "nothing (it is busy)";
        case Turn::selection: return "a selection (pass)";
        case Turn::dialog: return "a dialog step (step)";
        case Turn::vector: return "a vector (vector)";
        case Turn::message: return "the message box to be acknowledged (ack)";
        case Turn::next_run: return "the next run to start or the end (run)";
        case Turn::ended: return "nothing (the session has ended)";
        }
        return "?";
    }

    // The session a recording holds, with the drawing as read at the start.
    session::Session parse(const json &r) const { return session::parse(r.dump(), file_, drawing_ ? &*drawing_ : nullptr); }

    // The recording with one more fragment, checked as a session file; the error when not.
    std::string with(Turn turn, const json &fragment, json *out, session::Session *parsed) const {
        json r = recording_;
        auto &runs = r["runs"];
        if (turn == Turn::next_run) {
            runs.push_back(fragment);
        } else {
            if (runs.empty()) return "400 no run has begun";
            auto &passes = runs.back()["passes"];
            if (turn == Turn::selection) {
                passes.push_back(fragment);
            } else {
                if (passes.empty() || !passes.back().is_object()) return "409 no dialog is open in this pass";
                auto &list = passes.back()[turn == Turn::dialog ? "dialog" : "vector"];
                if (list.is_null()) list = json::array();
                list.push_back(fragment);
            }
        }
        try {
            *parsed = parse(r);
        } catch (const session::FileError &e) {
            return std::string("400 ") + e.message() + " (" + e.where() + ")";
        }
        *out = std::move(r);
        return {};
    }

    // The parser judges the form of the pass, then each picked name must be among those offered in
    // this very question, where it is turned into the host's tag.
    std::string check_pass(const json &value, Act &a) {
        json r;
        session::Session parsed;
        if (std::string why = with(Turn::selection, value, &r, &parsed); !why.empty()) return why;
        const session::Pass &p = parsed.runs.back().passes.back();
        a.selection.response = p.response;
        for (const auto &name : p.picks) {
            const auto t = pick_names_.find(name);
            if (t == pick_names_.end()) return "409 " + name + " cannot be picked now (blanked, deleted, or not allowed by the selection mask)";
            a.selection.picks.push_back(t->second);
        }
        a.fragment = value;
        return {};
    }

    std::string check_step(const json &value, Act &a) {
        // An object with two items would be two steps, but the host asks for one at a time. Steps
        // that are not objects, such as "Cancel", go on to the parser.
        if (value.is_object() && value.size() != 1) return "400 one step at a time: {ITEM: value}";
        json r;
        session::Session parsed;
        if (std::string why = with(Turn::dialog, value, &r, &parsed); !why.empty()) return why;
        const standin::Step step = parsed.runs.back().passes.back().dialog.back();
        // A step that names no item has nothing to look up. For the others the item must be in the
        // dialog as shown and be sensitive.
        if (!step.item.empty()) {
            const standin::ItemState *it = nullptr;
            for (const auto &i : items_)
                if (i.id == step.item) it = &i;
            if (!it) return "409 the dialog has no item " + step.item;
            if (!it->sensitive) return "409 " + step.item + " is insensitive: it cannot be used now";
            // An index at or past the end of the flags is refused like an insensitive option: with
            // three flags, 3 is too large.
            if (step.kind == standin::Step::Kind::choose &&
                (step.integer >= static_cast<int>(it->option_sensitive.size()) || !it->option_sensitive[step.integer]))
                return "409 option " + std::to_string(step.integer) + " of " + step.item + " is insensitive: it cannot be chosen now";
        }
        a.step = step;
        a.fragment = value;
        return {};
    }

    std::string check_vector(const json &value, Act &a) {
        json r;
        session::Session parsed;
        if (std::string why = with(Turn::vector, value, &r, &parsed); !why.empty()) return why;
        // The new answer is the last vector of the last pass, since with() has just appended it
        // there.
        const session::VectorAnswer &v = parsed.runs.back().passes.back().vectors.back();
        a.vector.response = v.response;
        a.vector.vec = v.vec;
        a.vector.point = v.point;
        a.fragment = value;
        return {};
    }

    // Adds a checked fragment to the recording; the session the transcript follows is the new one.
    void record(Turn turn, const json &fragment) {
        json r;
        session::Session parsed;
        const std::string why = with(turn, fragment, &r, &parsed);
        if (!why.empty()) throw std::logic_error("the recording refused its own step: " + why);
        recording_ = std::move(r);
        session_ = std::move(parsed);
        // On disk before the host sees the step; a recording that cannot be kept ends the session.
        try {
            director_.record(recording_.dump(2) + "\n");
        } catch (const std::exception &e) {
            if (record_error_.empty()) record_error_ = e.what();
            if (!quitting_) quit_reason_ = "the recording cannot be written";
            quitting_ = true;
            cv_.notify_all();
        }
    }

    // Builds the answer given in place of the person's after a quit. Selection, dialog and vector
    // cancels carry a fragment, so the recording shows how the session ended; a message box or a
    // next run leaves it null and records nothing.
    Act cancel_for(Turn turn) {
        Act a;
        switch (turn) {
        case Turn::selection: a.fragment = "cancel"; break;
        case Turn::dialog:
            a.fragment = "Cancel";
            a.step = standin::Step::cancel();
            break;
        case Turn::vector: a.fragment = "cancel"; break;
        default: break;
        }
        return a;
    }

    // Shows the person what the host shows and waits for their action; a quit answers Cancel.
    template <class F>
    Act ask_person(Turn turn, const json &view, F keep) {
        std::unique_lock<std::mutex> lk(m_);
        Act a;
        if (quitting_) {
            a = cancel_for(turn);
        } else {
            // What the checks need is stored before the state is published, and under the same
            // lock, so no action can be judged by the previous question's names or items.
            keep();
            publish(turn, view);
            for (;;) {
                // Waiting releases the lock, which is what lets the server's threads deliver an
                // action, a quit or a new view.
                cv_.wait(lk, [&] { return act_ || quitting_ || rerender_; });
                if (act_ || quitting_) break;
                rerender_ = false;
                // The same question is shown again under a higher version, so the page must answer
                // from the new state.
                publish(turn, view);
            }
            // An action that came in before the quit still counts, because act() has already told
            // the page it was accepted.
            a = act_ ? std::move(*act_) : cancel_for(turn);
            act_.reset();
        }
        turn_ = Turn::busy;
        // Acknowledged messages and the start of a run have a null fragment; next_run() records
        // the new run itself.
        if (!a.fragment.is_null()) record(turn, a.fragment);
        return a;
    }

    void publish(Turn turn, const json &view) {
        // The transcript so far, in the page and in its file, while the person thinks.
        director_.catch_up();
        const session::Played *played_ = &director_.played();
        turn_ = turn;
        ++version_;
        json s{{"version", version_}, {"turn", turn_name(turn)}, {"title", session_.title}};
        s["run"] = played_->run;
        s["pass"] = played_->pass;
        s[turn_name(turn)] = view;
        s["status_line"] = played_->model.status_line();
        s["svg"] = session::render_svg(
            session::current_scene(session_, *played_, normal_, pickable_tags_, turn == Turn::selection));
        s["normal"] = {normal_[0], normal_[1], normal_[2]};
        if (!layers_.empty()) s["layers"] = layers_;  // each drawing layer with its curves
        s["transcript"] = director_.transcript_text();
        s["recorded_runs"] = recording_["runs"].size();
        s["quitting"] = quitting_;
        state_ = s.dump(-1, ' ', false, json::error_handler_t::replace);
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    json recording_;
    std::string file_;
    std::optional<session::import::Drawing> drawing_;
    session::Session session_;
    std::set<std::string> names_;
    std::map<std::string, std::string> layer_of_;  // a drawing's curves and body edges
    json layers_ = json::object();
    standin::Vec3 normal_;
    session::Director &director_;
    std::string initial_, record_error_;
    // What the open turn allows, for checking actions.
    std::map<std::string, Tag> pick_names_;
    std::vector<Tag> pickable_tags_;
    std::vector<standin::ItemState> items_;

    Turn turn_ = Turn::busy;
    std::uint64_t version_ = 0;
    // The last published state, already serialized, so answering a poll does not touch the model
    // or the transcript.
    std::string state_ = "{}";
    // The accepted action on its way to the tool thread; at most one, and empty again once
    // ask_person() has taken it.
    std::optional<Act> act_;
    bool quitting_ = false, rerender_ = false;
    std::string quit_reason_;
    int end_status_ = -1;
};

// The drawing a session's part imports, read from where the session file names it; none when
// there is none or it cannot be read, for the session's own reading to tell why.
std::optional<session::import::Drawing> imported(const std::string &text, const std::string &name) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("part") || !j["part"].is_object() || !j["part"].contains("import") ||
        !j["part"]["import"].is_string())
        return std::nullopt;
    try {
        return session::import::read(session::import::beside(name, j["part"]["import"].get<std::string>()));
    } catch (const session::import::Error &) {
        return std::nullopt;
    }
}

// The session file's part and settings, without its runs and expectations, and the drawing it
// imports, read once for the check and the whole session.
json base_session(const Options &o, std::string *file, standin::Vec3 *normal, std::optional<session::import::Drawing> *drawing) {
    const std::string &path = o.run.session_file;
    const std::string text = path.empty()                         ? std::string(default_part_json)
                             : session::import::is_drawing(path) ? session::import::session_text(path)
                                                                 : session::read_session_text(path);
    const std::string name = path.empty() ? "the default part" : path;
    *drawing = imported(text, name);
    session::Session s = session::parse(text, name, *drawing ? &**drawing : nullptr);
    session::check_part(s);
    *normal = {s.part.wcs[6], s.part.wcs[7], s.part.wcs[8]};  // the WCS Z axis; the page can turn the view
    json j = json::parse(text);
    json base;
    for (const char *key : {"title", "requires", "part", "faults", "curve_answers"})
        if (j.contains(key)) base[key] = j[key];
    *file = o.run.outputs.record.empty() ? std::string("live session") : o.run.outputs.record;
    // The recording names the drawing from its own folder, or by its base name alone when the
    // drawing lies elsewhere.
    if (base.contains("part") && base["part"].contains("import")) {
        const std::string full = session::import::full_path(name, base["part"]["import"].get<std::string>());
        bool under = false;
        base["part"]["import"] = session::import::shared_path(full, o.run.outputs.record, &under);
    }
    // The recording is meant to be shared: it names the session file by its base name only.
    const std::string shown = path.empty() ? name : std::filesystem::path(path).filename().string();
    if (!base.contains("title")) base["title"] = "Live session on " + shown;
    base["description"] = "Played live in the browser on the part of " + shown + ".";
    return base;
}

// Decides who ends the signal thread. Whoever sets it first acts: the signal thread calls quit(),
// or serve() wakes that thread at the end without causing a quit.
std::atomic<bool> g_signalled{false};

}  // namespace

namespace {

// Ctrl-C and a closed terminal end the session as a quit: one thread takes the signals, so
// that the others never run a handler.
class Signals {
public:
    explicit Signals(Live &live) {
        sigemptyset(&set_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread([this, &live] {
            int sig = 0;
            sigwait(&set_, &sig);
            if (!g_signalled.exchange(true)) live.quit(sig == SIGINT ? "Ctrl-C" : "a signal");
        });
    }
    ~Signals() {
        if (!g_signalled.exchange(true)) pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

private:
    sigset_t set_;
    std::thread thread_;
};

// Plays the session on a thread of its own, the person's steps coming from the page or, with
// --live-script, from the runs of the session file; the exit status.
int play_session(session::Director &director, Live &live, const Options &o) {
    int status = -1;
    // The script is read before the tool starts: a session file that went away ends nothing midway.
    const std::string &path = o.run.session_file;
    const std::string script_text = !o.script                         ? std::string()
                                    : session::import::is_drawing(path) ? session::import::session_text(path)
                                                                        : session::read_session_text(path);
    std::atomic<bool> over{false};
    std::thread tool([&] {
        try {
            director.play(live.session(), &live, &live);
        } catch (const std::exception &e) {
            std::cerr << e.what() << "\n";
            status = 1;
        }
        over = true;
    });
    std::thread script;
    if (o.script) script = std::thread([&] { play_script(live, script_text, over, o.script_limit); });
    tool.join();
    if (script.joinable()) script.join();
    if (status < 0) status = director.finish(live.session(), std::cerr);
    const std::string record_error = live.record_error();
    if (!record_error.empty()) {
        std::cerr << record_error << "\n";
        status = 1;
    } else if (!o.run.outputs.record.empty()) {
        std::cerr << "quenlar-session: the session is recorded in " << o.run.outputs.record << "\n";
    }
    return status;
}

int serve(const Options &o) {
    std::string file;
    standin::Vec3 normal{0, 0, 1};
    session::DirectorOptions run = o.run;
    run.keep_transcript = true;  // for the page
    run.flush_often = true;      // the transcript file follows the session as the person plays
    try {
        std::optional<session::import::Drawing> drawing;
        const json base = base_session(o, &file, &normal, &drawing);
        session::Director director(run);
        Live live(base, file, normal, std::move(drawing), director);
        // Every output is checked, and the recording made, before the page is served.
        director.check_outputs(live.initial_recording());
        Signals signals(live);
        Server server(live, o.close_grace);
        std::string error = server.set_page({o.run.outputs.record, o.run.dialog_dir + "/quenlar.gloss.json", o.gloss});
        if (!error.empty()) throw session::Error("quenlar-session: --gloss en: " + error);
        if (!server.bind(o.port, &error)) throw session::Error("quenlar-session: " + error);
        server.start();
        std::cout << "live session at " << server.address() << "  (Ctrl-C ends it)" << std::endl;
        const int status = play_session(director, live, o);
        std::cerr << "quenlar-session: the live session ended (" << live.quit_reason() << ")\n";
        live.end(status);
        // Let an open page see the end, which carries the recording, before the server goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.stop();
        return status;
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}

}  // namespace

}  // namespace live

// What the runner looks up when it loads the live mode (live_load.cpp).
extern "C" int quenlar_live_run(const live::Options *options) { return live::serve(*options); }
