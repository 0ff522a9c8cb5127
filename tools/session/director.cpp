#include "director.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>

#include "answers.h"
#include "background_file.h"
#include "check.h"
#include "dxf_export.h"
#include "format.h"
#include "items.h"
#include "module.h"
#include "result_name.h"
#include "transcript.h"
#include "writers.h"

namespace session {

using standin::Tag;
using K = standin::EventKind;

namespace {

// Passes the transcript on and keeps its text, for the check and for the live page.
class Keeping : public std::streambuf {
public:
    Keeping(std::streambuf *out, std::string &kept) : out_(out), kept_(kept) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        kept_ += static_cast<char>(c);
        return out_->sputc(static_cast<char>(c)) == traits_type::eof() ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        kept_.append(s, static_cast<std::size_t>(n));
        return out_->sputn(s, n);
    }
    int sync() override { return out_->pubsync(); }

private:
    std::streambuf *out_;
    std::string &kept_;
};

// Whether a file can be written at path; the system's reason ("No such file or directory")
// when not. The file is opened for appending, which changes nothing in a file that is there,
// and one made for the test is removed again.
std::string cannot_write(const std::string &path) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    if (std::filesystem::is_directory(path, ec)) return std::strerror(EISDIR);
    std::FILE *f = std::fopen(path.c_str(), "ab");
    if (!f) return std::strerror(errno);
    std::fclose(f);
    if (!existed) std::remove(path.c_str());
    return {};
}

// The choices and toggles of a dialog, which decide what is sensitive, with the option names a
// session uses: "METHOD distance, TRIM extend, GROUP off".
std::string dialog_state(const std::vector<standin::ItemState> &items) {
    std::vector<std::string> parts;
    for (const auto &item : items) {
        if (item.kind == standin::ItemKind::toggle) {
            parts.push_back(item.id + (item.integer ? " on" : " off"));
        } else if (item.kind == standin::ItemKind::choice) {
            const DialogItem *known = find_item(item.id);
            const bool named = known && item.integer >= 0 && static_cast<std::size_t>(item.integer) < known->options.size();
            parts.push_back(item.id + " " + (named ? known->options[item.integer] : std::to_string(item.integer)));
        }
    }
    return join(parts);
}

// Why the user could not take a step, as the session writer needs to hear it.
std::string refused_step(const standin::Violation &v, const standin::Step &step, const std::vector<standin::ItemState> &items) {
    using R = standin::StepRefusal;
    std::string option = "option " + std::to_string(step.integer);
    if (const DialogItem *known = find_item(step.item))
        if (step.integer >= 0 && static_cast<std::size_t>(step.integer) < known->options.size())
            option += " (" + known->options[step.integer] + ")";
    switch (v.refusal) {
    case R::insensitive_item:
        return step.item + " is insensitive, so a person could not use it; the dialog had " + dialog_state(items);
    case R::insensitive_option:
        return option + " of " + step.item + " is insensitive, so a person could not choose it; the dialog had " +
               dialog_state(items);
    case R::no_item: return "the dialog that opened has no item " + step.item + " (is it the tool's dialog file?)";
    case R::wrong_kind: return "the item " + step.item + " of the dialog that opened is of another kind";
    case R::no_option: return "the item " + step.item + " of the dialog that opened has no " + option;
    case R::none: break;
    }
    return v.text;
}

// The tags of the part's objects in order (0 for a box, whose tag is found by its name).
std::vector<Tag> build_part(const Part &part) {
    std::vector<Tag> tags;
    tags.reserve(part.objects.size());
    standin::set_display_part(part.displayed);
    standin::set_wcs(part.wcs, part.wcs_origin);
    if (part.display_color) standin::set_display_color(*part.display_color);
    for (const auto &o : part.objects) {
        switch (o.kind) {
        case PartObject::Kind::curve: {
            Tag t = 0;
            try {
                t = standin::add_curve(o.curve, o.name);
            } catch (const standin::CurveError &e) {
                throw FileError("", o.path, "the host cannot make the curve " + o.name + ": " + e.why());
            }
            const std::optional<bool> shaped = standin::has_geometry(t);
            if (t == 0 || !shaped) throw FileError("", o.path, "the host could not make the curve " + o.name);
            if (standin::geometry_available() && !*shaped)
                throw FileError("", o.path, "the host has no geometry for the curve " + o.name + " (is it degenerate?)");
            tags.push_back(t);
            break;
        }
        case PartObject::Kind::box: standin::add_box(o.corner, o.size, o.name), tags.push_back(0); break;
        case PartObject::Kind::point: tags.push_back(standin::add_point(o.point, o.name)); break;
        case PartObject::Kind::plain: tags.push_back(standin::add_object(o.type, o.subtype, o.name)); break;
        case PartObject::Kind::body:
            try {
                standin::add_body(o.edges, o.edge_names, o.faces, o.name);
            } catch (const standin::CurveError &e) {
                throw FileError("", o.path, "the host cannot make an edge of the body " + o.name + ": " + e.why());
            }
            tags.push_back(0);
            break;
        }
    }
    return tags;
}

std::unique_ptr<Module> load_module(const std::string &tool) {
    try {
        return std::make_unique<Module>(tool);
    } catch (const std::exception &e) {
        throw Error(std::string("quenlar-session: ") + e.what());
    }
}

}  // namespace

void check_part(const Session &s) {
    standin::reset();
    try {
        build_part(s.part);
    } catch (const FileError &e) {
        standin::reset();
        throw FileError(s.file, e.where(), e.message());
    }
    standin::reset();
}

Director::Director(DirectorOptions options) : o_(std::move(options)) {}
Director::~Director() = default;

void Director::check_outputs(const std::string &initial_recording) {
    const Outputs &out = o_.outputs;
    const std::pair<const char *, const std::string *> named[] = {
        {"--out", &out.out}, {"--svg", &out.svg}, {"--step", &out.step}, {"--json", &out.json}, {"--answers", &out.answers},
        {"--dxf", &out.dxf}, {"--record", &out.record}};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        const std::string &path = *named[i].second;
        if (path.empty()) continue;
        if (!o_.session_file.empty() && same_file(path, o_.session_file))
            throw Error(std::string("quenlar-session: ") + named[i].first + " " + path +
                        " names the session file, which a run only reads");
        for (std::size_t j = 0; j < i; ++j)
            if (!named[j].second->empty() && same_file(path, *named[j].second))
                throw Error(std::string("quenlar-session: ") + named[i].first + " " + path + " names the file of " +
                            named[j].first + " too");
    }
    for (const std::string *path : {&out.out, &out.svg, &out.step, &out.json, &out.answers, &out.dxf}) {
        if (path->empty()) continue;
        const std::string reason = cannot_write(*path);
        if (!reason.empty()) throw Error("quenlar-session: cannot write " + *path + ": " + reason);
    }
    if (!out.dxf.empty())
        if (const std::string why = why_no_dxf(); !why.empty())
            throw Error("quenlar-session: cannot write " + out.dxf + ": " + why);
    if (!out.record.empty()) recording_ = std::make_unique<RecordingFile>(out.record, initial_recording);
}

void Director::record(const std::string &text) {
    if (recording_) recording_->write(text);
}

void Director::open_transcript() {
    std::streambuf *sink = o_.transcript ? o_.transcript->rdbuf() : std::cout.rdbuf();
    if (!o_.transcript && !o_.outputs.out.empty()) {
        bool opened = false;
        if (o_.flush_often) {
            plain_ = std::make_unique<std::filebuf>();
            opened = plain_->open(o_.outputs.out, std::ios::out | std::ios::binary | std::ios::trunc);
            sink = plain_.get();
        } else {
            background_ = std::make_unique<BackgroundFile>();
            opened = background_->open(o_.outputs.out);
            sink = background_.get();
        }
        if (!opened) throw Error("quenlar-session: cannot write " + o_.outputs.out + ": " + std::strerror(errno));
    }
    if (o_.keep_transcript || o_.check) {
        tee_ = std::make_unique<Keeping>(sink, kept_);
        sink = tee_.get();
    }
    sink_ = std::make_unique<std::ostream>(sink);
    transcript_ = std::make_unique<Transcript>(*sink_, played_, o_.gloss);
}

void Director::catch_up() {
    if (!transcript_) return;
    transcript_->flush();
    transcript_->out().flush();
}

// The model first, then the views, then the judge, which may tell a mismatch after the line
// it concerns. A new selection closes the pass before it.
void Director::on_event(const standin::Event &e) {
    if (e.kind == K::selection) {
        transcript_->flush();
        close_pass();
    }
    played_.apply(e);
    transcript_->on_event(e);
    if (e.kind == K::selection) queue_pass();  // before the host asks for the answer
    judge(e);
}

void Director::play(const Session &s, RunSource *more_runs, standin::StepSource *steps) {
    s_ = &s;
    scripted_ = steps == nullptr;
    std::unique_ptr<Module> module = load_module(o_.tool);
    struct Asking {
        explicit Asking(standin::StepSource *steps) { standin::set_step_source(steps); }
        ~Asking() { standin::set_step_source(nullptr); }
    } asking(steps);
    // The director hears the session from its start, so that the model holds the part too.
    struct Listening {
        explicit Listening(Director &d) {
            standin::set_event_listener([&d](const standin::Event &e) {
                if (d.transcript_) d.on_event(e);
                else d.played_.apply(e);
            });
        }
        ~Listening() { standin::set_event_listener({}); }
    } listening(*this);
    standin::reset();
    standin::set_dialog_path({o_.dialog_dir});
    try {
        part_tags_ = build_part(s.part);
    } catch (const FileError &e) {
        throw FileError(s.file, e.where(), e.message());
    }
    // The transcript file is made once the part stands: a part the host cannot make leaves an
    // earlier transcript as it was.
    open_transcript();
    for (const auto &f : s.faults) standin::inject_fault(f.op, f.nth, f.status);
    queue_curve_answers(s.answers);
    transcript_->header(s, o_.tool);
    for (std::size_t r = 0;; ++r) {
        if (r >= s.runs.size()) {
            if (!played_.mismatches.empty() || !more_runs || !more_runs->next_run(static_cast<int>(r) + 1)) break;
        } else if (!played_.mismatches.empty()) {
            transcript_->note("\n(the remaining runs are not played: the session went off its script)\n");
            break;
        }
        if (!module) module = load_module(o_.tool);
        played_.begin_run(static_cast<int>(r) + 1);
        transcript_->begin_run(static_cast<int>(r) + 1);
        dialog_failed_in_run_ = false;
        int retcode = 0;
        module->run(&retcode);
        const int unload = module->ask_unload();
        end_run(retcode, unload);
        // 1 asks the host to unload the module as soon as the run has ended.
        if (unload == 1) module.reset();
        ++played_.runs_played;
    }
    transcript_->part_summary(s, part_tags_);
    transcript_->out().flush();
}

const Pass *Director::written_pass() const {
    if (!s_ || played_.run < 1 || static_cast<std::size_t>(played_.run) > s_->runs.size()) return nullptr;
    const auto &passes = s_->runs[static_cast<std::size_t>(played_.run) - 1].passes;
    return played_.pass >= 1 && played_.pass <= static_cast<int>(passes.size()) ? &passes[played_.pass - 1] : nullptr;
}

// A pass's script and answers are queued as its selection begins and dropped when it ends,
// so that steps a pass did not use are never played in a later one.
void Director::queue_pass() {
    const Pass *p = written_pass();
    if (!p) return;
    // The selection's answer too: a pick may name a result of the tool made earlier in the
    // session, which is looked up only now. Selection events and answers go one for one.
    if (scripted_) standin::queue_selection(p->response, picked_tags(*p));
    if (p->has_dialog) standin::queue_dialog(p->dialog);
    for (const auto &v : p->vectors) standin::queue_vector(v.response, v.vec, v.point);
}

// The tags a pass picks: the part's objects by their names, the tool's results by the request
// and place their names give. A result that is not there is a mismatch, and is not picked.
std::vector<Tag> Director::picked_tags(const Pass &p) {
    std::vector<Tag> tags;
    const Model &m = played_.model;
    for (std::size_t i = 0; i < p.picks.size(); ++i) {
        const std::string &name = p.picks[i];
        const auto result = parse_result_name(name);
        if (!result) {
            tags.push_back(standin::find(name));
            continue;
        }
        const std::string where = p.path + ".pick[" + std::to_string(i) + "] (" + name + "): ";
        const auto request = static_cast<std::size_t>(result->request - 1);
        const std::size_t requests = m.requests().size();
        if (request >= requests) {
            mismatch_now(where + "no such result yet: the tool has made " + std::to_string(requests) +
                         " offset(s) so far, so it was not picked");
            continue;
        }
        const Model::Tags made = m.made(request);
        if (static_cast<std::size_t>(result->index) > made.size()) {
            mismatch_now(where + "no such result: offset" + std::to_string(result->request) + " made " +
                         std::to_string(made.size()) + " curve(s), so it was not picked");
            continue;
        }
        const Tag t = made[static_cast<std::size_t>(result->index) - 1];
        const Model::Object *o = m.find(t);
        if (!o || o->taken_back) {
            const std::string run = request < played_.copies.size() ? " in run " + std::to_string(played_.copies[request].run) : "";
            mismatch_now(where + "an undo" + run + " took it back, so it was not picked");
            continue;
        }
        tags.push_back(t);
    }
    return tags;
}

void Director::close_pass() {
    if (played_.pass == 0) return;
    const PassFacts &now = played_.now;
    if (!now.dialog_failure.empty()) dialog_failed_in_run_ = true;
    if (const Pass *written = written_pass()) {
        const std::string pass = "pass " + std::to_string(played_.pass) + " (" + written->path + ")";
        if (written->has_dialog && now.dialogs == 0) {
            if (!now.dialog_failure.empty())
                mismatch(pass + ": the dialog could not open (" + now.dialog_failure + "), so its steps were not played");
            else if (now.closed_unshown)
                mismatch(pass + ": the tool closed the dialog before it showed, so its steps were not played");
            else if (!now.message.empty())
                mismatch(pass + ": the tool said " + transcript_->quoted(now.message) +
                         " and opened no dialog, so its steps were not played");
            else
                mismatch(pass + ": no dialog opened, so its dialog steps were not played");
        }
        if (!written->has_dialog && now.dialogs > 0)
            mismatch("a dialog opened in pass " + std::to_string(played_.pass) + " (" + written->path +
                     "), which has no dialog steps");
        if (const auto n = standin::pending_vectors())
            mismatch(pass + " left " + std::to_string(n) + " vector answer(s) unused");
    }
    standin::drop_pending_dialogs();
    standin::drop_pending_vectors();
    transcript_->pass_result();
}

void Director::end_run(int retcode, int unload_answer) {
    transcript_->flush();
    close_pass();
    // The passes written for the run beyond those its selections opened.
    std::size_t unopened = 0;
    if (scripted_ && s_ && played_.run >= 1 && static_cast<std::size_t>(played_.run) <= s_->runs.size()) {
        const std::size_t written = s_->runs[static_cast<std::size_t>(played_.run) - 1].passes.size();
        const auto opened = static_cast<std::size_t>(played_.pass);
        if (written > opened) unopened = written - opened;
    }
    played_.end_run();
    transcript_->run_end(retcode, unload_answer);
    const auto violations = standin::end_run();
    std::vector<standin::Violation> fresh;
    for (; violations_seen_ < violations.size(); ++violations_seen_) {
        const auto &v = violations[violations_seen_];
        if (v.kind == standin::ViolationKind::script_left_dialog_open || v.kind == standin::ViolationKind::step_refused)
            continue;  // told as mismatches where they happened
        fresh.push_back(v);
        played_.violations.push_back(v);
    }
    transcript_->violations(fresh);
    const auto pending = [&](std::size_t n, const char *what) {
        if (n == 0) return;
        mismatch("run " + std::to_string(played_.run) + " left " + std::to_string(n) + " " + what + " unused");
    };
    // A dialog that could not open ends the run early: the selections it left are told by then.
    if (!dialog_failed_in_run_) pending(standin::pending_selections() + unopened, "selection answer(s)");
    pending(standin::pending_dialogs(), "dialog script(s)");
    pending(standin::pending_vectors(), "vector answer(s)");
    transcript_->out().flush();
}

void Director::mismatch(const std::string &what) {
    transcript_->mismatch(what);
    played_.mismatches.push_back(what);
}

void Director::mismatch_now(const std::string &what) {
    transcript_->mismatch_now(what);
    played_.mismatches.push_back(what);
}

void Director::judge(const standin::Event &e) {
    if (e.kind == K::dialog_closed && e.on) return steps_left(e.value);
    if (e.kind != K::violation) return;
    // Steps a person could not take, and steps that end with the dialog open, are the session's
    // fault, not the tool's.
    if (e.violation.kind == standin::ViolationKind::script_left_dialog_open) return left_open();
    if (e.violation.kind == standin::ViolationKind::step_refused) return step_refused(e.violation);
}

void Director::step_refused(const standin::Violation &v) {
    const Pass *written = written_pass();
    const std::size_t k = static_cast<std::size_t>(played_.now.steps_done);
    const bool known = written && k < written->dialog.size() && k < written->step_paths.size();
    const standin::Step step = known ? written->dialog[k] : standin::Step{};
    mismatch_now((known ? written->step_paths[k] + ": " : std::string()) + (known ? refused_step(v, step, played_.items) : v.text));
}

// The dialog closed before the pass's steps ran out: the first one left is named.
void Director::steps_left(int response) {
    const Pass *written = written_pass();
    if (!written || !written->has_dialog) return;
    // A step that closes the dialog has been played, though its step_done comes later.
    const PassFacts &now = played_.now;
    const std::size_t done = static_cast<std::size_t>(now.steps_done + (now.in_step ? 1 : 0)), total = written->dialog.size();
    if (done >= total || done >= written->step_paths.size()) return;
    std::string what = written->step_paths[done] + " (" + describe(written->dialog[done]) + ") was never played";
    if (total - done > 1) what += ", nor the " + std::to_string(total - done - 1) + " step(s) after it";
    what += ": the dialog closed with response " + std::to_string(response);
    if (done > 0) what += " at " + written->step_paths[done - 1] + " (" + describe(written->dialog[done - 1]) + ")";
    mismatch_now(what);
}

// The steps ran out with the dialog open: what kept it open comes first.
void Director::left_open() {
    const Pass *written = written_pass();
    const std::size_t done = static_cast<std::size_t>(played_.now.steps_done);
    const bool known = written && done > 0 && done <= written->step_paths.size();
    const std::string last = known ? written->step_paths[done - 1] + " (" + describe(written->dialog[done - 1]) + ")" : "";
    const std::string &message = played_.now.step_message;
    if (known && !message.empty())
        return mismatch_now("the tool answered " + last + " with the message " + transcript_->quoted(message) +
                            " and kept the dialog open; no step after it closes the dialog");
    if (known) return mismatch_now("the steps ended with the dialog open: the last one, " + last + ", did not close it");
    mismatch_now("the steps ended with the dialog open");
}

// Everything of the transcript in its file and the file closed; false when any of it failed.
bool Director::close_transcript() {
    if (!sink_) return true;
    sink_->flush();
    bool ok = static_cast<bool>(*sink_);
    if (background_ && !background_->close()) ok = false;
    if (plain_ && plain_->is_open() && !plain_->close()) ok = false;
    return ok;
}

int Director::finish(const Session &s, std::ostream &err) {
    if (!close_transcript()) {
        err << "quenlar-session: cannot write " << (o_.outputs.out.empty() ? "the transcript to standard output" : o_.outputs.out) << "\n";
        return 1;
    }
    // An output that cannot be written ends the run with the runner's error, status 1.
    const Outputs &out = o_.outputs;
    // The picture is bound by its own writing, so it goes on a thread of its own beside the
    // others; its failure is still told first, as it comes first.
    auto picture = [&]() -> std::string {
        try {
            if (!out.svg.empty()) write_svg(out.svg, s, played_);
        } catch (const Error &e) {
            return e.what();
        }
        return {};
    };
    const bool beside = !out.svg.empty() && !(out.json.empty() && out.step.empty() && out.dxf.empty());
    std::future<std::string> picture_failure;
    if (beside) picture_failure = std::async(std::launch::async, picture);
    std::string failure = beside ? std::string() : picture();
    try {
        if (failure.empty()) {
            if (!out.json.empty()) write_json(out.json, s, played_);
            if (!out.step.empty()) write_step(out.step);
            if (!out.answers.empty()) write_answers(out.answers, s);
            if (!out.dxf.empty()) write_dxf(out.dxf, s, played_);
        }
    } catch (const Error &e) {
        failure = e.what();
    }
    if (beside)
        if (std::string first = picture_failure.get(); !first.empty()) failure = std::move(first);
    if (!failure.empty()) {
        err << failure << "\n";
        return 1;
    }
    int status = 0;
    if (!played_.violations.empty()) {
        err << s.file << ": the stand-in host saw " << played_.violations.size() << " contract violation(s):\n";
        for (const auto &v : played_.violations) err << "  " << v.text << "\n";
        status = 2;
    }
    if (!played_.mismatches.empty()) {
        err << s.file << ": the session did not play as written:\n";
        bool quotes_japanese = false;
        for (const auto &m : played_.mismatches) {
            err << "  " << m << "\n";
            quotes_japanese = quotes_japanese || std::any_of(m.begin(), m.end(), [](char c) { return (c & 0x80) != 0; });
        }
        if (quotes_japanese && !o_.gloss)
            err << "  (the quoted texts are the tool's own, in Japanese: --gloss en writes an English line under each in the transcript)\n";
        if (!status) status = 3;
    }
    if (o_.check && s.expect) {
        std::ostringstream report;
        if (!check_transcript(kept_, *s.expect, report)) {
            err << s.file << ": the transcript is not as expected\n" << report.str();
            if (!status) status = 4;
        } else if (!status) {
            err << s.file << ": " << s.expect->check.size() << " expected lines found in order, "
                << s.expect->check_not.size() << " unwanted lines absent\n";
        }
    }
    return status;
}

}  // namespace session

namespace session {

Played play(const Session &s, const PlayOptions &options, std::ostream &transcript) {
    DirectorOptions o;
    o.tool = options.tool;
    o.dialog_dir = options.dialog_dir;
    o.gloss = options.gloss;
    o.transcript = &transcript;
    Director d(o);
    d.play(s);
    d.catch_up();
    return d.played();
}

}  // namespace session
