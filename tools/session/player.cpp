#include "player.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "format.h"
#include "items.h"
#include "module.h"

namespace session {

using standin::Tag;

namespace {

// The value as the transcript shows it and as item_changes compares it. A choice gives its index
// and the option's text, so index 1 of {"a", "b"} is "1 b"; an index outside the options gives the
// bare number. A button has no value and gives an empty text, so two states of a button never
// differ here.
std::string value_text(const standin::ItemState &item) {
    using K = standin::ItemKind;
    switch (item.kind) {
    case K::choice: {
        std::string s = std::to_string(item.integer);
        if (item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.options.size())
            s += " " + item.options[item.integer];
        return s;
    }
    case K::toggle: return item.integer ? "on" : "off";
    case K::integer: return std::to_string(item.integer);
    case K::real: return fmt_real(item.real);
    case K::button: break;
    }
    return "";
}

std::string item_line(const standin::ItemState &item) {
    using K = standin::ItemKind;
    std::string s = item.id;
    if (item.kind == K::button) s += " (button)";
    else s += " = " + value_text(item);
    if (!item.sensitive) s += " (insensitive)";
    // A choice gets the dash even with an empty label, since its list of options follows on the
    // same line.
    if (!item.label.empty() || item.kind == K::choice) s += " — " + item.label;
    if (item.kind == K::choice) {
        s += ":";
        for (std::size_t i = 0; i < item.options.size(); ++i) {
            s += (i ? ", " : " ") + std::to_string(i) + " " + item.options[i];
            if (i < item.option_sensitive.size() && !item.option_sensitive[i]) s += " (insensitive)";
        }
    }
    return s;
}

// Compares the two states by their shown text, so a real that changes by less than fmt_real prints
// is no change. The value line comes first and starts with the id and " = "; Recorder::on_event
// relies on that beginning to tell it from the sensitivity lines. Options are compared only as far
// as both states have them.
std::vector<std::string> item_changes(const standin::ItemState &was, const standin::ItemState &now) {
    std::vector<std::string> out;
    const auto before = value_text(was), after = value_text(now);
    if (before != after) out.push_back(now.id + " = " + after + " (was " + before + ")");
    if (was.sensitive != now.sensitive) out.push_back(now.id + (now.sensitive ? " sensitive" : " insensitive"));
    for (std::size_t i = 0; i < now.option_sensitive.size() && i < was.option_sensitive.size(); ++i)
        if (was.option_sensitive[i] != now.option_sensitive[i])
            out.push_back(now.id + " option " + std::to_string(i) + (now.option_sensitive[i] ? " sensitive" : " insensitive"));
    return out;
}

// What an offset kind asks for: the method, then what becomes of the corners.
std::string kind_meaning(int kind) {
    static const char *const corners[] = {"corners left open", "chamfered corners", "rounded corners", "extended corners"};
    // Both methods use the same four corner texts in the same order: kind 2 reads corners[1] and
    // kind 6 reads corners[6 - 5], so both say "chamfered corners", after "distance" and "draft"
    // in turn.
    if (kind >= 1 && kind <= 4) return std::string("distance, ") + corners[kind - 1];
    if (kind >= 5 && kind <= 8) return std::string("draft, ") + corners[kind - 5];
    if (kind == 9) return "axial, along the datum axis";
    return "no kind the host knows";
}

// The request as the host received it: its texts stay exactly as sent.
std::string request_values(const standin::OffsetRequest &r) {
    std::string s = "kind " + std::to_string(r.kind) + ": " + kind_meaning(r.kind) + ";";
    // The draft kinds are described by height and angle. The others, with kind 9 and unknown kinds
    // among them, show the distance text, so a request the host does not know is still told with
    // what it carried.
    if (r.kind >= 5 && r.kind <= 8) s += " height " + r.height_text + ", angle " + r.angle_text;
    else s += " distance " + r.distance_text;
    if (r.has_extend) s += ", extend " + fmt_real(r.extend_factor);
    if (r.has_rough && r.rough_flag) s += ", rough";
    return s;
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
            // The option names come from the table of known items, not from the dialog itself. An
            // item the table does not have, or an index past its options, falls back to the
            // number, so the line can be built for a foreign dialog too.
            const bool named = known && item.integer >= 0 && static_cast<std::size_t>(item.integer) < known->options.size();
            parts.push_back(item.id + " " + (named ? known->options[item.integer] : std::to_string(item.integer)));
        }
    }
    return join(parts);
}

// Why the user could not take a step, as the session writer needs to hear it.
std::string refused_step(const standin::Violation &v, const standin::Step &step, const std::vector<standin::ItemState> &items) {
    using R = standin::StepRefusal;
    // Starts as the bare index, which is all that can be said when the item is unknown or the
    // index is out of range. With a known option the text becomes, for example, "option 2
    // (extend)".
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
    // Reached for a refusal without a reason of its own; the host's text is then the best there
    // is.
    return v.text;
}

// The same number means different things in the two families: 1 is OK for a selection but Back for
// a dialog or a vector, and 3 is Back for a selection but Cancel for the others. A caller must
// pass the right flag, or the transcript names the wrong button.
const char *response_name(int response, bool selection) {
    if (selection) return response == 1 ? "OK" : response == 3 ? "Back" : response == 4 ? "Cancel" : "response";
    return response == 1 ? "Back" : response == 2 ? "OK" : response == 3 ? "Cancel" : "response";
}

// Tells a person what happened, from the stand-in's events, and keeps the model of the part.
class Recorder {
public:
    // Keeps references to the session, to played and to the model inside played, so these must
    // outlive the recorder. The gloss may be null, which switches the English lines off.
    Recorder(const Session &s, std::ostream &out, Played &played, const Gloss *gloss)
        : s_(s), out_(out), played_(played), model_(played.model), gloss_(gloss) {}
    Text &out() { return out_; }

    // Runs are numbered from 1, as written_pass needs. The counts of edits and marks are taken
    // before the tool runs, so that end_run can later walk just what this run added.
    void begin_run(int run) {
        run_ = run;
        pass_ = 0;
        played_.run = run;
        played_.pass = 0;
        run_edit_begin_ = model_.edit_count();
        run_mark_begin_ = model_.marks().size();
        heading("run " + std::to_string(run));
    }

    // Has three stages: the model takes the event, then events that print nothing at once are
    // dealt with and return, then what is waiting is flushed and the event gets its line. A new
    // kind of event belongs in the first switch if it must not push out waiting changes and
    // markers.
    void on_event(const standin::Event &e) {
        using K = standin::EventKind;
        // Must come before any text is made: describe, label and the request count used below read
        // the model, and an object just created is not known there until this call.
        model_.apply(e);
        // The event a large session has a million of, with nothing waiting to be told first.
        if (e.kind == K::created && e.request >= 0 && e.edit >= 0 && changes_.empty() && markers_.empty())
            return created(e);
        switch (e.kind) {
        // What a person does not see by itself: the model keeps it.
        case K::reset:
        case K::call:
        case K::colored:
        case K::highlighted:
        case K::undone:
        case K::selection_mask:
        case K::selection_procs:
            return;
        // The marker is display only: shown before whatever a person sees next, unless a
        // refresh wipes it first.
        case K::conehead: {
            markers_.push_back("cone head at " + fmt_vec(e.point) + " pointing " + fmt_vec(e.vec));
            standin::Cone c;
            c.origin = e.point;
            c.vec = e.vec;
            played_.markers.push_back({c, run_, pass_});
            // Two lists are kept for different uses: markers gathers the cone heads of the whole
            // play, while shown is emptied at a refresh and so holds what is on the screen now.
            played_.shown.push_back({c, run_, pass_});
            return;
        }
        case K::refresh:
            markers_.clear();
            played_.shown.clear();
            return;
        case K::item_changed:
            // Changes the current state but leaves shown_ as it was. The difference between the
            // two is what step_done reports, so several changes to one item within a step are told
            // as one, from the first value to the last.
            if (e.index >= 0 && static_cast<std::size_t>(e.index) < items_.size() && !e.items.empty())
                items_[e.index] = e.items.front();
            return;
        case K::step_done: {
            // The index in the event serves as the count of steps finished: elsewhere steps_done_
            // is the position of the next step and steps_done_ - 1 that of the last one played.
            steps_done_ = e.index;
            in_step_ = false;
            // What the step changed in the dialog, told before what is seen next.
            for (std::size_t i = 0; i < items_.size() && i < shown_.size(); ++i)
                for (const auto &change : item_changes(shown_[i], items_[i])) {
                    changes_.push_back("→ " + change);
                    // Tests whether the change is the value line, not one about sensitivity, so
                    // that the English line lands directly under the value it translates.
                    if (change.rfind(items_[i].id + " = ", 0) == 0) gloss_choice(shown_[i], items_[i]);
                }
            // Must follow the comparison above; from here on the next step is measured against
            // this state.
            shown_ = items_;
            return;
        }
        case K::offset_request: {
            Copy c;
            c.request = e.request;
            c.run = run_;
            c.pass = pass_;
            c.press = presses_;
            c.press_name = press_name_;
            // Copies count from 1 within one press. With four requests made before the press, the
            // begin is 4, and the request with index 5 is copy 5 - 4 + 1 = 2.
            c.copy = e.request - press_request_begin_ + 1;
            played_.copies.push_back(c);
            return;
        }
        case K::created:
            if (e.edit < 0) return;  // the part as the session set it up
            break;
        default: break;
        }
        // Waiting changes and markers happened before this event, so they are written before its
        // line. The kinds that returned above leave them waiting.
        flush();
        switch (e.kind) {
        case K::selection:
            // Must run before the pass number and the counters below change, since it reports on
            // the pass just ended using them. For the first selection of a run pass_ is 0 and it
            // does nothing.
            close_pass();
            ++pass_;
            played_.pass = pass_;
            pass_edit_begin_ = model_.edit_count();
            dialogs_in_pass_ = 0;
            steps_done_ = 0;
            dialog_open_ = closed_unshown_ = in_step_ = false;
            pass_message_.clear();
            step_message_.clear();
            dialog_failure_.clear();
            // Presses are counted afresh in a pass, so the first OK of the next pass is "#1"
            // again, while presses_ goes on counting through the session.
            press_counts_.clear();
            out_ << "  ── pass " << pass_ << "\n";
            // Comes after close_pass, which drops whatever is still queued; the other way round
            // this pass's own script would be thrown away.
            queue_pass();
            event_line("selection", e.text + " — " + e.title);
            return gloss_line(13, {e.text, e.title}, " — ");
        case K::selection_cancelled:
            return event_line("selection",
                              "the init procedure answered " + std::to_string(e.value) + ": the selection is cancelled");
        case K::pick_refused: {
            const std::string what = model_.describe(e.tag);
            using P = standin::PickRefusal;
            return event_line("refused", e.pick == P::dead      ? what + " is not a live object"
                                         : e.pick == P::blanked ? what + " is blanked"
                                                                : "the selection mask does not allow " + what);
        }
        case K::picked: {
            std::string text = std::string(response_name(e.value, true)) + " (" + std::to_string(e.value) + "), " +
                               std::to_string(e.tags.size()) + " picked";
            for (std::size_t i = 0; i < e.tags.size(); ++i) text += (i ? ", " : ": ") + model_.describe(e.tags[i]);
            return event_line("picked", text);
        }
        case K::step:
            if (e.step.kind == standin::Step::Kind::ok || e.step.kind == standin::Step::Kind::apply) {
                const std::string press = describe(e.step);
                ++presses_;
                press_name_ = press + " #" + std::to_string(++press_counts_[press]);
                // The number of requests made so far is the index the next one will get, which
                // makes it the base for numbering the copies of this press.
                press_request_begin_ = static_cast<int>(model_.requests().size());
            }
            step_message_.clear();
            in_step_ = true;
            return event_line("step", describe(e.step));
        case K::step_refused: return event_line("refused", "step '" + describe(e.step) + "' refused: " + e.text);
        case K::dialog_failed:
            dialog_failure_ = e.text;
            return event_line("dialog", "the dialog cannot open: " + e.text);
        case K::dialog_opened:
            ++dialogs_in_pass_;
            dialog_open_ = true;
            steps_done_ = 0;
            event_line("dialog", e.title + " opens");
            gloss_line(13, {e.title});
            detail("dialog " + std::to_string(e.dialog) + " shows:");
            for (const auto &item : e.items) {
                detail("  " + item_line(item));
                gloss_item(item);
            }
            // Both start equal, so the first step reports only what it changed itself and not the
            // values the dialog opened with.
            items_ = shown_ = e.items;
            return;
        case K::dialog_closed:
            dialog_open_ = false;
            if (!e.on) {
                closed_unshown_ = true;
                event_line("dialog", e.title + ": the constructor closed the dialog before it showed");
            }
            event_line("dialog", e.title + " closed with response " + std::to_string(e.value));
            // Only a dialog that did show can have steps left over; one closed by its constructor
            // is reported in close_pass through closed_unshown_.
            if (e.on) steps_left(e.value);
            return;
        case K::vector:
            event_line("vector", e.text);
            return gloss_line(13, {e.text});
        case K::vector_answered:
            return event_line("vector", std::string(response_name(e.value, false)) + " (" + std::to_string(e.value) + ")" +
                                            (e.value == 2 ? ": " + fmt_vec(e.vec) : ""));
        case K::message:
            pass_message_ = e.text;
            // Kept apart from the pass's message because left_open blames it for the dialog
            // staying open. A step clears it when it begins, so an answer to an earlier step is
            // not blamed.
            if (dialog_open_) step_message_ = e.text;
            event_line("message", e.text);
            return gloss_line(13, {e.text});
        case K::status: return event_line("status", "\"" + e.text + "\"");
        case K::syslog: return buffered(syslog_, "syslog", e.text);
        case K::listing: return buffered(listing_, "listing", e.text);
        case K::mark_set:
            event_line("mark", "set " + std::to_string(e.value) + " " + e.text);
            return gloss_line(13, {e.text});
        case K::mark_deleted: return event_line("mark", "deleted " + std::to_string(e.value) + " " + e.text);
        case K::undo:
            return event_line("undo", "back to mark " + std::to_string(e.value) + ", " + std::to_string(e.count) +
                                          (e.count == 1 ? " edit" : " edits") + " taken back");
        case K::created: return created(e);
        case K::deleted: return event_line("deleted", model_.describe(e.tag));
        case K::blanked: return event_line("blanked", model_.describe(e.tag) + (e.on ? " blanked" : " shown again"));
        case K::violation:
            // Steps a person could not take, and steps that end with the dialog open, are the
            // session's fault, not the tool's.
            if (e.violation.kind == standin::ViolationKind::script_left_dialog_open) return left_open();
            if (e.violation.kind == standin::ViolationKind::step_refused) {
                const Pass *written = written_pass();
                // The refused step was not finished, so the count of finished steps is its index:
                // after two finished steps this is dialog[2], the third.
                const std::size_t k = static_cast<std::size_t>(steps_done_);
                // Both lists are checked because both are indexed below. When the step cannot be
                // found in the session, the host's own text is told without a path.
                const bool known = written && k < written->dialog.size() && k < written->step_paths.size();
                const standin::Step step = known ? written->dialog[k] : standin::Step{};
                return mismatch_now((known ? written->step_paths[k] + ": " : std::string()) +
                                    (known ? refused_step(e.violation, step, items_) : e.violation.text));
            }
            return event_line("VIOLATION", e.violation.text);
        default: return;
        }
    }

    // Closes the last pass, which no further selection would close, and then reports on the whole
    // run. The pass number goes back to 0 afterwards, so that a second close_pass would do
    // nothing.
    void end_run(int retcode, int unload_answer) {
        flush();
        close_pass();
        pass_ = 0;
        played_.pass = 0;
        // A last line without a line break is still in the buffer and would otherwise run into the
        // next run's text.
        drain(syslog_, "syslog");
        drain(listing_, "listing");
        out_ << "  ── run " << run_ << " ends: ufusr returned, retcode " << retcode << "; ufusr_ask_unload answered "
             << unload_answer << (unload_answer == 1 ? ", the module is unloaded" : ", the module stays loaded") << "\n";
        const auto &marks = model_.marks();
        for (std::size_t i = run_mark_begin_; i < marks.size(); ++i)
            out_ << "    mark " << marks[i].id << " \"" << marks[i].name << "\"" << (marks[i].deleted ? " deleted" : " kept")
                 << "\n";
        // The edits of this run that an undo took back, in the order they were made.
        std::size_t undone = 0;
        // Counted in a walk of its own because the number stands before the list. Each edit adds 0
        // or 1.
        model_.for_each_edit(run_edit_begin_, [&](const Model::Edit &e) { undone += e.undone; });
        if (undone == 0) {
            out_ << "    the undo took back nothing\n";
        } else {
            out_ << "    the undo took back " << undone << " edits: ";
            bool first = true;
            model_.for_each_edit(run_edit_begin_, [&](const Model::Edit &e) {
                if (!e.undone) return;
                const std::string kind = model_.kind_of(e.tag), what = standin::edit_name(e.what);
                out_ << (first ? "" : ", ") << (what == kind ? "create" : what) << " " << kind << " " << model_.label(e.tag);
                first = false;
            });
            out_ << "\n";
        }
        const auto violations = standin::end_run();
        std::size_t fresh = 0;
        // The index is kept from run to run, so the loop starts at the first violation not yet
        // handled and one told in an earlier run is not told again.
        for (; violations_seen_ < violations.size(); ++violations_seen_) {
            const auto &v = violations[violations_seen_];
            // Such a violation is not counted as fresh, so a run can end with "violations: none"
            // and still have mismatches.
            if (v.kind == standin::ViolationKind::script_left_dialog_open || v.kind == standin::ViolationKind::step_refused)
                continue;  // told as mismatches where they happened
            out_ << "    VIOLATION " << v.text << "\n";
            played_.violations.push_back(v);
            ++fresh;
        }
        if (fresh == 0) out_ << "    violations: none\n";
        else out_ << "    journal around the violations:\n" << indent(standin::journal_text(8), "      ");
        // Answers that were written but not asked for mean that the tool took another path than
        // the session. The empty case returns at once, so a run that used up its answers adds
        // nothing.
        const auto pending = [&](std::size_t n, const char *what) {
            if (n == 0) return;
            mismatch("run " + std::to_string(run_) + " left " + std::to_string(n) + " " + what + " unused");
        };
        pending(standin::pending_selections(), "selection answer(s)");
        pending(standin::pending_dialogs(), "dialog script(s)");
        pending(standin::pending_vectors(), "vector answer(s)");
        out_.flush();
    }

    void mismatch(const std::string &what) {
        out_ << "    MISMATCH the session did not play as written: " << what << "\n";
        played_.mismatches.push_back(what);
    }

    void heading(const std::string &text) { out_ << "\n══ " << text << " ══\n"; }

private:
    // A mismatch told where it happens, in the flow of the transcript.
    void mismatch_now(const std::string &what) {
        // Differs from mismatch() in its layout only: both add to played_.mismatches, and play()
        // starts no further run once that list has an entry.
        event_line("MISMATCH", what);
        played_.mismatches.push_back(what);
    }

    // The dialog closed before the pass's steps ran out: the first one left is named.
    void steps_left(int response) {
        const Pass *written = written_pass();
        if (!written || !written->has_dialog) return;
        // A step that closes the dialog has been played, though its step_done comes later.
        const std::size_t done = static_cast<std::size_t>(steps_done_ + (in_step_ ? 1 : 0)), total = written->dialog.size();
        // No step is left, or its path is unknown. The second test also covers step_paths[done -
        // 1] below, since done is then a valid index.
        if (done >= total || done >= written->step_paths.size()) return;
        std::string what = written->step_paths[done] + " (" + describe(written->dialog[done]) + ") was never played";
        // With five steps and two played, dialog[2] is named as never played and 5 - 2 - 1 = 2
        // more are counted after it.
        if (total - done > 1) what += ", nor the " + std::to_string(total - done - 1) + " step(s) after it";
        what += ": the dialog closed with response " + std::to_string(response);
        if (done > 0) what += " at " + written->step_paths[done - 1] + " (" + describe(written->dialog[done - 1]) + ")";
        mismatch_now(what);
    }

    // The steps ran out with the dialog open: what kept it open comes first.
    void left_open() {
        const Pass *written = written_pass();
        const std::size_t done = static_cast<std::size_t>(steps_done_);
        // Needs at least one finished step, since the last one played is at done - 1; without it
        // the plain sentence at the end is used.
        const bool known = written && done > 0 && done <= written->step_paths.size();
        const std::string last = known ? written->step_paths[done - 1] + " (" + describe(written->dialog[done - 1]) + ")" : "";
        if (known && !step_message_.empty())
            return mismatch_now("the tool answered " + last + " with the message " + quoted(step_message_) +
                                " and kept the dialog open; no step after it closes the dialog");
        if (known) return mismatch_now("the steps ended with the dialog open: the last one, " + last + ", did not close it");
        mismatch_now("the steps ended with the dialog open");
    }

    // A message on one line (its line breaks become blanks), with its gloss when asked for.
    std::string quoted(const std::string &text) const {
        std::string line = text;
        for (char &c : line)
            if (c == '\n') c = ' ';
        line = "\"" + line + "\"";
        // Looked up by the text as the tool sent it, not by the line made above, because the table
        // would not find a message whose line breaks had become blanks.
        if (const std::string *en = gloss_ ? gloss_->find(text) : nullptr) line += " (en: " + *en + ")";
        return line;
    }

    // The English line under texts of the tool, joined as the line above joins them; nothing
    // without --gloss, or for a text the table does not know.
    void gloss_line(std::size_t indent, const std::vector<std::string> &texts, const char *sep = "") {
        if (!gloss_) return;
        std::string line;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string *en = gloss_->find(texts[i]);
            // One unknown text drops the whole line, so no half translated line is written.
            if (!en) return;
            line += (i ? sep : "") + *en;
        }
        out_ << std::string(indent, ' ') << "en: " << line << "\n";
    }

    // The options of a choice that a step changed, in English, under the change.
    void gloss_choice(const standin::ItemState &was, const standin::ItemState &now) {
        if (!gloss_ || now.kind != standin::ItemKind::choice) return;
        auto option = [this](const standin::ItemState &item) -> const std::string * {
            const bool in_range = item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.options.size();
            return in_range ? gloss_->find(item.options[item.integer]) : nullptr;
        };
        const std::string *a = option(now), *b = option(was);
        // Queued with the changes instead of written at once, so it appears with them at the next
        // flush. Both options must be in the table; with one alone there is no line.
        if (a && b) changes_.push_back("  en: " + *a + " (was " + *b + ")");
    }

    // An item's label, and a choice's options by index, as the item line shows them.
    void gloss_item(const standin::ItemState &item) {
        if (!gloss_) return;
        std::string line;
        if (const std::string *en = gloss_->find(item.label)) line = *en;
        if (item.kind == standin::ItemKind::choice) {
            line += ":";
            for (std::size_t i = 0; i < item.options.size(); ++i) {
                const std::string *en = gloss_->find(item.options[i]);
                // An option the table does not know keeps its own text, so the indices in this
                // line still match those of the item line above. This differs from gloss_line,
                // which gives up on the first unknown text.
                line += (i ? ", " : " ") + std::to_string(i) + " " + (en ? *en : item.options[i]);
            }
        }
        // A bare ":" comes from a choice without options whose label has no translation; there is
        // nothing to tell then.
        if (!line.empty() && line != ":") out_ << std::string(15, ' ') << "en: " << line << "\n";
    }

public:
    // What waits to be told before the next thing a person sees: the changes the last step
    // made in the dialog, then the markers drawn since. Public for a caller that shows the
    // transcript while the session waits for the person.
    void flush() {
        // The changes are written before the markers, and both lists are emptied, so calling this
        // twice in a row writes nothing the second time.
        for (const auto &c : changes_) detail(c);
        changes_.clear();
        for (const auto &m : markers_) event_line("marker", m);
        markers_.clear();
    }

private:
    // Writes an offset copy through a fixed buffer and any other object through event_line. The
    // padding and wording of the first path are spelled out by hand, so a change to the layout in
    // event_line must be made here as well.
    void created(const standin::Event &e) {
        using K = standin::ObjectKind;
        if (e.request >= 0) {
            // The line a large session has a million of: made in place and handed on whole.
            char buf[160];
            char *at = buf;
            auto put = [&](const char *text, std::size_t size) {
                std::memcpy(at, text, size);
                at += size;
            };
            const Model::KindText &kind = Model::kind_text(e.object);
            // Keeps the line inside buf: the fixed texts take 13 + 2 + 3 + 15 = 33 bytes and kind
            // and name at most 100, which leaves 160 - 133 = 27 for the digits of the tag. Longer
            // names take the slower way through the stream. Anyone who lengthens a fixed text must
            // do this sum again.
            if (kind.size + e.name.size() > 100) {
                out_ << "  created    " << std::string_view(kind) << " '" << e.name << "' #" << e.tag << " (offset copy)\n";
                return;
            }
            put("  created    ", 13);
            // Copies a number of bytes fixed at compile time instead of kind.size, then steps back
            // over the surplus, which the next put overwrites. The whole of kind.text must
            // therefore fit in buf after the first 13 bytes, whatever kind.size says.
            put(kind.text, sizeof kind.text);  // whole, and then back to its end
            at -= sizeof kind.text - kind.size;
            put(" '", 2);
            put(e.name.data(), e.name.size());
            put("' #", 3);
            at = std::to_chars(at, buf + sizeof buf, e.tag).ptr;
            put(" (offset copy)\n", 15);
            out_ << std::string_view(buf, static_cast<std::size_t>(at - buf));
            return;
        }
        const std::string what = model_.describe(e.tag);
        switch (e.object) {
        case K::plane:
            return event_line("plane", what + " through " + fmt_vec(e.point) + ", normal " + fmt_vec(e.vec));
        case K::datum_axis:
            return event_line("created", what + " from " + fmt_vec(e.point) + " to " + fmt_vec(e.vec));
        case K::group: {
            std::string text = what + " of " + std::to_string(e.tags.size()) + ":";
            for (std::size_t i = 0; i < e.tags.size(); ++i) text += (i ? ", " : " ") + model_.describe(e.tags[i]);
            return event_line("group", text);
        }
        default: return event_line("created", what);
        }
    }

    // The pass as the session has it, or null when the tool opened more selections than were
    // written or none is open. Runs and passes count from 1 here and from 0 in the lists. The run
    // must exist in s_.runs: only the pass is checked.
    const Pass *written_pass() const {
        const auto &passes = s_.runs[run_ - 1].passes;
        return pass_ >= 1 && pass_ <= static_cast<int>(passes.size()) ? &passes[pass_ - 1] : nullptr;
    }

    // A pass's script and answers are queued as its selection begins and dropped when it ends,
    // so that steps a pass did not use are never played in a later one.
    void queue_pass() {
        // A selection beyond the written ones has nothing to queue; the tool then meets the host
        // without a script for this pass.
        const Pass *p = written_pass();
        if (!p) return;
        if (p->has_dialog) standin::queue_dialog(p->dialog);
        for (const auto &v : p->vectors) standin::queue_vector(v.response, v.vec, v.point);
    }

    void close_pass() {
        // Between runs and before the first selection there is no pass to report on.
        if (pass_ == 0) return;
        if (const Pass *written = written_pass()) {
            // The script was queued but no dialog took it. The reasons are tried from the surest
            // to the vaguest: a dialog that failed to open, one closed before it showed, a message
            // of the tool, and at last the plain fact.
            if (written->has_dialog && dialogs_in_pass_ == 0) {
                const std::string pass = "pass " + std::to_string(pass_) + " (" + written->path + "): ";
                if (!dialog_failure_.empty())
                    mismatch(pass + "the dialog could not open (" + dialog_failure_ + "), so its steps were not played");
                else if (closed_unshown_)
                    mismatch(pass + "the tool closed the dialog before it showed, so its steps were not played");
                else if (!pass_message_.empty())
                    mismatch(pass + "the tool said " + quoted(pass_message_) + " and opened no dialog, so its steps were not played");
                else
                    mismatch(pass + "no dialog opened, so its dialog steps were not played");
            }
            if (!written->has_dialog && dialogs_in_pass_ > 0)
                mismatch("a dialog opened in pass " + std::to_string(pass_) + " (" + written->path +
                         "), which has no dialog steps");
            // Asked before the drop below, which would empty the queue and hide the unused
            // answers.
            if (const auto n = standin::pending_vectors())
                mismatch("pass " + std::to_string(pass_) + " (" + written->path + ") left " + std::to_string(n) +
                         " vector answer(s) unused");
        }
        standin::drop_pending_dialogs();
        standin::drop_pending_vectors();
        const auto &requests = model_.requests();
        // What the undo at the end of the run took back is said where it was made.
        const std::string back = " (taken back by the undo)";
        // One line per copy, each made and written in turn: a copy may have thousands of curves.
        const std::size_t first_copy = first_copy_of_pass_, end_copy = played_.copies.size();
        // The copies of this pass run from first_copy up to end_copy, not including it. Moving the
        // mark here, before the early return further down, lets the next pass start at its own
        // copies.
        first_copy_of_pass_ = end_copy;
        auto copy_line = [&](std::size_t i) {
            const Copy &c = played_.copies[i];
            const auto &r = requests[c.request];
            const Model::Tags made = model_.made(c.request);
            std::string line = "    " + c.press_name + " copy " + std::to_string(c.copy) + " (" + request_values(r) + "): ";
            // A refused request has no curves, so its line ends with the status and, when the host
            // gave one, the reason.
            if (r.status != 0) {
                line += "refused, status " + std::to_string(r.status);
                if (!r.refusal.empty()) line += ": " + r.refusal;
            } else {
                line.reserve(line.size() + made.size() * 24);  // ", line offsetR.I" for most
                model_.append_made(
                    line, static_cast<std::size_t>(c.request), [](const Model::Object *) { return true; },
                    [](const Model::Object *) { return std::string_view(); });
                if (made.empty()) line += "no curves";
                if (!made.empty()) {
                    // Groups are found through the first curve of the copy, and the undo note
                    // below looks at the first curve too: one object stands for the whole copy in
                    // both.
                    for (standin::Tag g : model_.groups_led_by(made.first)) line += " in group " + model_.label(g);
                    const Model::Object *first = model_.find(made.first);
                    if (first && first->taken_back) line += back;
                }
            }
            line += '\n';
            out_ << line;
        };
        std::vector<std::string> blanked, unblanked, deleted, temporary, other;
        // The temporary objects made in this pass: their deletion is no deletion of the user's.
        std::set<standin::Tag> made;
        model_.for_each_edit(pass_edit_begin_, [&](const Model::Edit &e) {
            // Only creations are looked up. Planes and datum axes count as temporary, and they are
            // gathered in a walk of their own because the second walk needs the full set when it
            // meets a deletion.
            const Model::Object *o = e.what == standin::EditKind::create ? model_.find(e.tag) : nullptr;
            if (o && (o->type == standin::type::plane || o->type == standin::type::datum_axis)) made.insert(e.tag);
        }, true);
        model_.for_each_edit(pass_edit_begin_, [&](const Model::Edit &e) {
            const Model::Object *o = model_.find(e.tag);
            // An offset curve already stands in its copy's line. Its blanking or deletion is not
            // skipped and still reaches the lists below.
            if (o && o->offset && e.what == standin::EditKind::create) return;  // told with its copy
            const int type = o ? o->type : 0;
            // A temporary object that the same pass made and deleted shows up once, as "(deleted
            // again)". One from an earlier pass is not in made, so its removal is listed under the
            // deletions.
            const bool temp = type == standin::type::plane || type == standin::type::datum_axis;
            const std::string undone = e.undone ? back : "";
            using E = standin::EditKind;
            if (e.what == E::blank) blanked.push_back(model_.label(e.tag) + undone);
            else if (e.what == E::unblank) unblanked.push_back(model_.label(e.tag) + undone);
            else if (e.what == E::remove && !(temp && made.count(e.tag)))
                deleted.push_back(std::string(model_.kind_of(e.tag)) + " " + model_.label(e.tag) + undone);
            else if (e.what == E::create && temp)
                temporary.push_back(std::string(model_.kind_of(e.tag)) + " " + model_.label(e.tag) +
                                    (o && o->alive ? " (still there)" : " (deleted again)"));
            else if (e.what == E::create && type != standin::type::group)
                other.push_back(std::string(model_.kind_of(e.tag)) + " " + model_.label(e.tag));
        }, true);
        out_ << "  ── pass " << pass_ << " result\n";
        // Refused requests also count as copies, so a pass in which the host turned every request
        // down still gets its lines instead of this short answer.
        if (first_copy == end_copy && blanked.empty() && unblanked.empty() && deleted.empty() && temporary.empty() &&
            other.empty()) {
            out_ << "    nothing made, blanked or deleted\n";
            return;
        }
        for (std::size_t i = first_copy; i < end_copy; ++i) copy_line(i);
        if (!other.empty()) out_ << "    also created: " << join(other) << "\n";
        out_ << "    blanked: " << (blanked.empty() ? "none" : join(blanked)) << "\n";
        if (!unblanked.empty()) out_ << "    unblanked: " << join(unblanked) << "\n";
        out_ << "    deleted: " << (deleted.empty() ? "none" : join(deleted)) << "\n";
        if (!temporary.empty()) out_ << "    temporary: " << join(temporary) << "\n";
    }

    // "  kind       text", the lines of a longer text under its first.
    void event_line(const char *kind, const std::string &text) {
        static const char blanks[] = "             ";
        const std::size_t n = std::strlen(kind);
        out_ << "  " << kind;
        // Brings the text to column 13: "step" has 4 letters and gets 7 blanks, 2 + 4 + 7 = 13,
        // and "VIOLATION" has 9 and gets 2. A kind of ten letters gets one blank and still lines
        // up; a longer one would push its text to the right.
        out_ << std::string_view(blanks, n < 10 ? 11 - n : 1);
        if (text.find('\n') == std::string::npos) out_ << text << '\n';
        else out_ << indent_rest(text, std::string(13, ' ')) << '\n';
    }
    void detail(const std::string &text) { out_ << std::string(13, ' ') << text << "\n"; }

    // The report writes a line in several pieces; a person reads whole lines.
    void buffered(std::string &buffer, const char *kind, const std::string &text) {
        buffer += text;
        std::size_t nl;
        // Writes the complete lines and leaves the rest for the next piece: "ab" and then "c\nd"
        // give the line "abc" and keep "d". An empty line is written as well.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            event_line(kind, buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
        }
    }
    // Writes what is left without a line break. An empty buffer writes nothing, so a report that
    // ended with its line break gets no blank line after it.
    void drain(std::string &buffer, const char *kind) {
        if (!buffer.empty()) event_line(kind, buffer);
        buffer.clear();
    }

    const Session &s_;
    Text out_;
    Played &played_;
    Model &model_;
    const Gloss *gloss_;
    int run_ = 0, pass_ = 0;
    // Positions in lists that grow through the whole session. A run or pass is the stretch from
    // its mark to the present end, so a mark must be set before anything is added.
    std::size_t run_edit_begin_ = 0, run_mark_begin_ = 0, pass_edit_begin_ = 0, first_copy_of_pass_ = 0;
    std::vector<standin::ItemState> items_, shown_;  // the open dialog: now, and as last told
    std::vector<std::string> changes_, markers_;
    int dialogs_in_pass_ = 0;
    int steps_done_ = 0;                // steps played in this pass's dialog
    bool dialog_open_ = false, closed_unshown_ = false, in_step_ = false;
    std::string pass_message_, step_message_;  // the last message of the pass, and of the step
    std::string dialog_failure_;               // why this pass's dialog could not open
    // Goes up through the whole session and is stored with each copy, so that copies of one press
    // can be told from those of another press with the same name in a later pass.
    int presses_ = 0;
    std::string press_name_;
    std::map<std::string, int> press_counts_;
    int press_request_begin_ = 0;
    std::string syslog_, listing_;
    // How many of the host's violations end_run has gone through, the ones it passed over
    // included.
    std::size_t violations_seen_ = 0;
};

// Sets up the host from the session's description. It throws a FileError with an empty file name,
// because it knows only the place within the file; both callers catch it and throw it again with
// the name. A throw leaves the part half built.
void build_part(const Part &part) {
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
            const auto info = standin::object(t);
            // The tag and the lookup are both tested before info is used below.
            if (t == 0 || !info) throw FileError("", o.path, "the host could not make the curve " + o.name);
            // A curve without geometry is an error only when the host can make geometry at all;
            // with geometry off a session may still use it.
            if (standin::geometry_available() && !info->has_geometry)
                throw FileError("", o.path, "the host has no geometry for the curve " + o.name + " (is it degenerate?)");
            break;
        }
        case PartObject::Kind::box:
            standin::add_box(o.corner, o.size, o.name);
            break;
        case PartObject::Kind::point:
            standin::add_point(o.point, o.name);
            break;
        case PartObject::Kind::plain:
            standin::add_object(o.type, o.subtype, o.name);
            break;
        case PartObject::Kind::body:
            try {
                standin::add_body(o.edges, o.edge_names, o.faces, o.name);
            } catch (const standin::CurveError &e) {
                throw FileError("", o.path, "the host cannot make an edge of the body " + o.name + ": " + e.why());
            }
            break;
        }
    }
}

// Turns names into tags in the same order, through the host, so the part must have been built
// before. Nothing is checked here: whatever the host answers for a name goes into the list.
std::vector<Tag> tags_of(const std::vector<std::string> &names) {
    std::vector<Tag> tags;
    for (const auto &n : names) tags.push_back(standin::find(n));
    return tags;
}

// The selections of a run are queued up front; the dialog scripts follow pass by pass.
void queue_run(const Run &run) {
    // The picks are looked up before the tool runs, so a name stands for what the host finds at
    // the start of the run, not for an object made later in it.
    for (const auto &p : run.passes) standin::queue_selection(p.response, tags_of(p.picks));
}

// Reads the model for states and the host for finding tags by name, so it must be called before
// the host is reset.
void part_summary(Text &out, const Session &s, const Played &played) {
    const Model &m = played.model;
    out << "\n══ the part at the end ══\n";
    auto state_of = [](const Model::Object &o) {
        return std::string(!o.alive ? "deleted" : o.blanked ? "blanked" : "shown");
    };
    out << "  objects of the session:\n";
    for (const auto &o : s.part.objects) {
        const Model::Object *info = m.find(standin::find(o.name));
        // An object the model does not hold gets no line.
        if (!info) continue;
        if (o.kind == PartObject::Kind::box) {
            int shown = 0;
            std::vector<std::string> changed;
            // The edges are found by name, from .e0 to .e11 after the box's own. Those that are
            // not shown are named with their state, and one that cannot be found is neither
            // counted nor named.
            for (int e = 0; e < 12; ++e) {
                const std::string name = o.name + ".e" + std::to_string(e);
                const Model::Object *edge = m.find(standin::find(name));
                if (!edge) continue;
                if (edge->alive && !edge->blanked) ++shown;
                else changed.push_back(name + " " + state_of(*edge));
            }
            out << "    " << o.name << " box, " << shown << " of 12 edges shown" << (changed.empty() ? "" : ": " + join(changed))
                << "\n";
            continue;
        }
        out << "    " << o.name << " " << standin::kind_name(info->kind) << " " << state_of(*info) << "\n";
    }
    std::size_t live_made = 0, gone_made = 0;
    for (std::size_t request = 0; request < m.requests().size(); ++request)
        for (Tag t : m.made(request)) {
            // A curve the model can no longer find counts as gone, like a deleted one, so the two
            // numbers together cover what the requests made.
            const Model::Object *o = m.find(t);
            if (o && o->alive) ++live_made;
            else ++gone_made;
        }
    out << "  made by the tool: " << live_made << " curves live, " << gone_made << " gone\n";
    std::string line;  // one request's curves, which may be thousands
    for (std::size_t request = 0; request < m.requests().size(); ++request) {
        line.clear();
        // Uses the index of a request as an index into the copies. This holds because the recorder
        // adds one Copy for each offset request as it arrives; skipping one there would put the
        // wrong run and press on the lines here.
        if (request < played.copies.size()) {
            const Copy &c = played.copies[request];
            line = "run " + std::to_string(c.run) + " pass " + std::to_string(c.pass) + " " + c.press_name + " copy " +
                   std::to_string(c.copy);
        }
        line.insert(0, "    ");
        line += ": ";
        line.reserve(line.size() + m.made(request).size() * 24);
        // Adds the live curves to the line and gives their number. The second function reads o
        // without a test, so it relies on being asked only about objects the first one let
        // through.
        const std::size_t live = m.append_made(
            line, request, [](const Model::Object *o) { return o && o->alive; },
            [](const Model::Object *o) { return std::string_view(o->blanked ? " (blanked)" : ""); });
        // A request that was refused, or whose curves are gone, has no line; the totals above
        // still count the lost curves.
        if (live) out << line << "\n";
    }
    std::vector<std::string> groups;
    for (Tag g : m.groups()) {
        const Model::Object *o = m.find(g);
        if (!o || !o->alive) continue;
        std::vector<std::string> members;
        for (Tag t : m.extra(*o)->members) members.push_back(m.label(t));
        groups.push_back(m.label(g) + " {" + join(members) + "}");
    }
    out << "  groups: " << (groups.empty() ? "none" : join(groups)) << "\n";
    std::vector<std::string> lit;
    for (Tag t : m.highlighted()) lit.push_back(m.label(t));
    out << "  highlighted: " << (lit.empty() ? "none" : join(lit)) << "\n";
    out << "  status line: \"" << m.status_line() << "\"\n";
    out << "  message boxes: " << m.message_boxes() << "\n";
    out << "  violations: " << played.violations.size() << "\n";
}

}  // namespace

// Builds the part once without a tool, to find the curves and bodies the host cannot make. The
// host is reset before and after, on failure too, so any part it held before the call is lost and
// none is left behind.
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

// The same for a caller that wants just the result. The transcript goes to out either way.
Played play(const Session &s, const PlayOptions &options, std::ostream &out) {
    Played played;
    play(s, options, out, played);
    return played;
}

// Fills played as the session goes, so a caller can look at it from a callback while the tool
// still runs. A tool that does not load sets load_error and returns before the host is touched; a
// part that cannot be built throws a FileError with the session's file name.
void play(const Session &s, const PlayOptions &options, std::ostream &sink, Played &played) {
    std::unique_ptr<Module> module;
    try {
        module = std::make_unique<Module>(options.tool);
    } catch (const std::exception &e) {
        played.load_error = e.what();
        return;
    }

    // The recorder hears the session from its start, so that its model holds the part too.
    Recorder recorder(s, sink, played, options.gloss);
    // Ties the listener to this scope. It is declared after the recorder and so destroyed before
    // it, also when an exception leaves the function, and the host never calls a recorder that is
    // gone.
    struct Listening {
        explicit Listening(Recorder &r) {
            standin::set_event_listener([&r](const standin::Event &e) { r.on_event(e); });
        }
        ~Listening() { standin::set_event_listener({}); }
    } listening(recorder);
    // The listener is already set, so the model hears the reset and then the building of the part.
    // Reset later, the host would lose the part.
    standin::reset();
    standin::set_dialog_path({options.dialog_dir});
    try {
        build_part(s.part);
    } catch (const FileError &e) {
        throw FileError(s.file, e.where(), e.message());
    }
    if (options.part_built) options.part_built();
    // Faults are set after the part is built, so that building it cannot trigger one. The answers
    // for offsets are queued once for the whole session, unlike the dialog scripts, which go in
    // pass by pass.
    for (const auto &f : s.faults) standin::inject_fault(f.op, f.nth, f.status);
    for (const auto &d : s.answers.direction) standin::queue_offset_direction(d.status, d.dir, d.draft, d.point);
    for (int status : s.answers.offset) standin::queue_offset_result(status);

    Text &out = recorder.out();
    out << "session " << s.file << (s.title.empty() ? "" : " — " + s.title) << "\n";
    out << "  tool: " << options.tool << "\n";
    out << "  part: " << s.part.objects.size() << " objects" << (s.part.displayed ? "" : ", no displayed part")
        << "; geometry " << (standin::geometry_available() ? "on" : "off") << "\n";
    for (const auto &d : s.part.drawings) out << import::summary(d, "  ");
    for (const auto &f : s.faults)
        out << "  fault: call " << f.nth << " of " << standin::op_name(f.op) << " answers " << f.status << "\n";

    // Lets a caller bring the transcript up to date while the tool waits for a person. It refers
    // to the recorder, a local of this function, so it must not be called after play() has ended.
    played.catch_up = [&recorder] {
        recorder.flush();
        recorder.out().flush();
    };
    for (std::size_t r = 0;; ++r) {
        if (r >= s.runs.size()) {
            // With the written runs used up, more can come from more_runs, which is asked with the
            // number of the next run counted from 1. When it says yes, s.runs must already hold
            // that run, since s.runs[r] is read below. A mismatch ends the session before it is
            // asked.
            if (!played.mismatches.empty() || !options.more_runs || !options.more_runs->next_run(static_cast<int>(r) + 1)) break;
        } else if (!played.mismatches.empty()) {
            out << "\n(the remaining runs are not played: the session went off its script)\n";
            break;
        }
        // Empty when the last run asked to be unloaded, so the tool starts afresh. Otherwise the
        // same loaded module goes on, with whatever it kept in its own variables.
        if (!module) module = std::make_unique<Module>(options.tool);
        // The selections must be queued before the tool runs, as it asks for them while
        // module->run is under way.
        queue_run(s.runs[r]);
        recorder.begin_run(static_cast<int>(r) + 1);
        int retcode = 0;
        module->run(&retcode);
        // Asked while the module is still loaded; the answer is told by end_run and acted on after
        // it.
        const int unload = module->ask_unload();
        recorder.end_run(retcode, unload);
        // 1 asks the host to unload the module as soon as the run has ended.
        if (unload == 1) module.reset();
        ++played.runs_played;
    }
    // Cleared before the recorder it refers to goes out of scope, so a caller can tell by the
    // empty function that the play is over.
    played.catch_up = nullptr;
    part_summary(out, s, played);
    out.flush();
}

}  // namespace session
