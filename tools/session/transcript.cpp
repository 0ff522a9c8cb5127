/*
 * Writes a played session as text for a person to read, one line or block per event and summaries
 * after a pass, a run and the session. on_event drops the events nobody sees, holds back cone
 * heads and dialog changes, and flushes these before told or dialog_event writes the next visible
 * event. Facts come from played_ and model_, which must have taken in an event before it is told
 * here; the writer itself keeps only the text still waiting and the dialog items last shown. The
 * summaries read the model as it stands when they are called, so pass_result can mark what an undo
 * took back only if it is called after that undo.
 */
#include "transcript.h"

#include <cstring>
#include <set>

namespace session {

using standin::Tag;
using K = standin::EventKind;

namespace {

// Gives the value as the transcript prints it. item_changes compares these texts, so two values
// that print alike count as unchanged.
std::string value_text(const standin::ItemState &item) {
    using K = standin::ItemKind;
    switch (item.kind) {
    case K::choice: {
        // The index is printed even when it has no option: with options A and B, 1 gives "1 B" and
        // 2 gives just "2".
        std::string s = std::to_string(item.integer);
        if (item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.options.size())
            s += " " + item.options[item.integer];
        return s;
    }
    case K::toggle: return item.integer ? "on" : "off";
    case K::integer: return std::to_string(item.integer);
    case K::real: return fmt_real(item.real);
    // A button has no value; its empty text is the same before and after, so it never shows up as
    // a value change.
    case K::button: break;
    }
    return "";
}

// Builds one line for an item as the dialog opens. A choice with id m, value 1, label Mode and
// options A and B reads "m = 1 B — Mode: 0 A, 1 B".
std::string item_line(const standin::ItemState &item) {
    using K = standin::ItemKind;
    std::string s = item.id;
    if (item.kind == K::button) s += " (button)";
    else s += " = " + value_text(item);
    if (!item.sensitive) s += " (insensitive)";
    // A choice gets the dash even without a label, since its options follow on the same line.
    if (!item.label.empty() || item.kind == K::choice) s += " — " + item.label;
    if (item.kind == K::choice) {
        s += ":";
        for (std::size_t i = 0; i < item.options.size(); ++i) {
            s += (i ? ", " : " ") + std::to_string(i) + " " + item.options[i];
            // The list of option states may be shorter than the options; an option beyond its end
            // is shown as sensitive.
            if (i < item.option_sensitive.size() && !item.option_sensitive[i]) s += " (insensitive)";
        }
    }
    return s;
}

// Lists the differences between two states of one item: its value, its own sensitivity, then that
// of each option. A changed label or option count is not listed.
std::vector<std::string> item_changes(const standin::ItemState &was, const standin::ItemState &now) {
    std::vector<std::string> out;
    const auto before = value_text(was), after = value_text(now);
    // on_event recognises this line by its "id = " beginning and puts the English under it, so the
    // two must keep the same form.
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
    // Kinds 1 to 4 and 5 to 8 run through the same four corner styles: kind 7 is corners[7 - 5],
    // "draft, rounded corners".
    if (kind >= 1 && kind <= 4) return std::string("distance, ") + corners[kind - 1];
    if (kind >= 5 && kind <= 8) return std::string("draft, ") + corners[kind - 5];
    if (kind == 9) return "axial, along the datum axis";
    return "no kind the host knows";
}

// The request as the host received it: its texts stay exactly as sent.
std::string request_values(const standin::OffsetRequest &r) {
    std::string s = "kind " + std::to_string(r.kind) + ": " + kind_meaning(r.kind) + ";";
    // Only the draft kinds use height and angle. Kind 9 and unknown kinds print the distance text,
    // whatever it holds.
    if (r.kind >= 5 && r.kind <= 8) s += " height " + r.height_text + ", angle " + r.angle_text;
    else s += " distance " + r.distance_text;
    if (r.has_extend) s += ", extend " + fmt_real(r.extend_factor);
    if (r.has_rough && r.rough_flag) s += ", rough";
    return s;
}

// The same number means different things in the two places: 3 is Back for a selection but Cancel
// for a vector, and 1 is OK for a selection but Back for a vector.
const char *response_name(int response, bool selection) {
    if (selection) return response == 1 ? "OK" : response == 3 ? "Back" : response == 4 ? "Cancel" : "response";
    return response == 1 ? "Back" : response == 2 ? "OK" : response == 3 ? "Cancel" : "response";
}

}  // namespace

void Transcript::header(const Session &s, const std::string &tool) {
    out_ << "session " << s.file << (s.title.empty() ? "" : " — " + s.title) << "\n";
    out_ << "  tool: " << tool << "\n";
    out_ << "  part: " << s.part.objects.size() << " objects" << (s.part.displayed ? "" : ", no displayed part")
         << "; geometry " << (standin::geometry_available() ? "on" : "off") << "\n";
    for (const auto &f : s.faults)
        out_ << "  fault: call " << f.nth << " of " << standin::op_name(f.op) << " answers " << f.status << "\n";
}

void Transcript::begin_run(int run) { out_ << "\n══ run " << run << " ══\n"; }

void Transcript::on_event(const standin::Event &e) {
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
    case K::item_changed:
    case K::offset_request:
        return;
    // The marker is display only: shown before whatever a person sees next, unless a
    // refresh wipes it first.
    case K::conehead:
        // Kept as finished text until flush, so a refresh that comes first can drop it without a
        // trace.
        markers_.push_back("cone head at " + fmt_vec(e.point) + " pointing " + fmt_vec(e.vec));
        return;
    case K::refresh: markers_.clear(); return;
    case K::step_done: {
        // What the step changed in the dialog, told before what is seen next.
        const auto &items = played_.items;
        // played_.items holds the dialog as it is now and shown_ as it was last told, so several
        // changes to one item within a step come out as one line. The second bound covers a list
        // that has grown.
        for (std::size_t i = 0; i < items.size() && i < shown_.size(); ++i)
            for (const auto &change : item_changes(shown_[i], items[i])) {
                changes_.push_back("→ " + change);
                // rfind from position 0 tests only the beginning, so the value line gets its
                // English while the sensitivity lines do not.
                if (change.rfind(items[i].id + " = ", 0) == 0) gloss_choice(shown_[i], items[i]);
            }
        // The next step is compared with this state, so that no change is told twice.
        shown_ = items;
        return;
    }
    case K::created:
        if (e.edit < 0) return;  // the part as the session set it up
        break;
    default: break;
    }
    // What was held back happened before this event and has to stand above its line.
    flush();
    told(e);
}

// An event a person sees, told in its line.
void Transcript::told(const standin::Event &e) {
    switch (e.kind) {
    case K::selection:
        // The pass number is counted up when played_ takes in this same selection event; told
        // before that, the line would carry the number of the pass before.
        out_ << "  ── pass " << played_.pass << "\n";
        event_line("selection", e.text + " — " + e.title);
        // 13 is the column where event_line starts its text, so the English stands right under it.
        return gloss_line(13, {e.text, e.title}, " — ");
    case K::selection_cancelled:
        return event_line("selection", "the init procedure answered " + std::to_string(e.value) + ": the selection is cancelled");
    case K::pick_refused: {
        const std::string what = model_.describe(e.tag);
        using P = standin::PickRefusal;
        return event_line("refused", e.pick == P::dead      ? what + " is not a live object"
                                     : e.pick == P::blanked ? what + " is blanked"
                                                            : "the selection mask does not allow " + what);
    }
    case K::picked: {
        // The number stays beside the name, so an answer without a name can still be read: 1 with
        // two objects gives "OK (1), 2 picked: " and their descriptions, and 7 gives "response
        // (7)".
        std::string text = std::string(response_name(e.value, true)) + " (" + std::to_string(e.value) + "), " +
                           std::to_string(e.tags.size()) + " picked";
        for (std::size_t i = 0; i < e.tags.size(); ++i) text += (i ? ", " : ": ") + model_.describe(e.tags[i]);
        return event_line("picked", text);
    }
    case K::step: return event_line("step", describe(e.step));
    case K::step_refused: return event_line("refused", "step '" + describe(e.step) + "' refused: " + e.text);
    case K::vector:
        event_line("vector", e.text);
        return gloss_line(13, {e.text});
    case K::vector_answered:
        // A direction is printed for OK alone; after Back or Cancel the line ends with the
        // response.
        return event_line("vector", std::string(response_name(e.value, false)) + " (" + std::to_string(e.value) + ")" +
                                        (e.value == 2 ? ": " + fmt_vec(e.vec) : ""));
    case K::message:
        event_line("message", e.text);
        return gloss_line(13, {e.text});
    case K::status: return event_line("status", "\"" + e.text + "\"");
    // Syslog and listing texts may come in pieces, so their lines appear when a newline completes
    // them and not necessarily at this event.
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
        // session's fault, not the tool's: the director tells them as mismatches.
        if (e.violation.kind == standin::ViolationKind::script_left_dialog_open ||
            e.violation.kind == standin::ViolationKind::step_refused)
            return;
        return event_line("VIOLATION", e.violation.text);
    // Dialog events and kinds with no line of their own end up here; dialog_event writes nothing
    // for the latter.
    default: return dialog_event(e);
    }
}

void Transcript::dialog_event(const standin::Event &e) {
    switch (e.kind) {
    case K::dialog_failed: return event_line("dialog", "the dialog cannot open: " + e.text);
    case K::dialog_opened:
        event_line("dialog", e.title + " opens");
        gloss_line(13, {e.title});
        detail("dialog " + std::to_string(e.dialog) + " shows:");
        for (const auto &item : e.items) {
            detail("  " + item_line(item));
            gloss_item(item);
        }
        // The starting point for the first step's changes. Without it, that step would be compared
        // with the items of the dialog before.
        shown_ = e.items;
        return;
    case K::dialog_closed:
        // A dialog closed before it showed gets two lines, this reason and then the response like
        // any other.
        if (!e.on) event_line("dialog", e.title + ": the constructor closed the dialog before it showed");
        return event_line("dialog", e.title + " closed with response " + std::to_string(e.value));
    default: return;
    }
}

void Transcript::flush() {
    // Changes come before markers, so a step's effect on the dialog is read before the cone heads
    // left on the screen.
    for (const auto &c : changes_) detail(c);
    changes_.clear();
    for (const auto &m : markers_) event_line("marker", m);
    markers_.clear();
}

void Transcript::run_end(int retcode, int unload_answer) {
    // A last line without a newline is still in the buffer. It is written here, above the end of
    // the run, and cannot run into the next run's text.
    drain(syslog_, "syslog");
    drain(listing_, "listing");
    out_ << "  ── run " << played_.run << " ends: ufusr returned, retcode " << retcode << "; ufusr_ask_unload answered "
         << unload_answer << (unload_answer == 1 ? ", the module is unloaded" : ", the module stays loaded") << "\n";
    const auto &marks = model_.marks();
    // marks() covers the whole session, so the list starts at the count taken when this run began.
    for (std::size_t i = played_.run_mark_begin; i < marks.size(); ++i)
        out_ << "    mark " << marks[i].id << " \"" << marks[i].name << "\"" << (marks[i].deleted ? " deleted" : " kept")
             << "\n";
    // The edits of this run that an undo took back, in the order they were made.
    std::size_t undone = 0;
    // Counted in a walk of its own, because the total stands in front of the list; each undone
    // edit adds 1.
    model_.for_each_edit(played_.run_edit_begin, [&](const Model::Edit &e) { undone += e.undone; });
    if (undone == 0) {
        out_ << "    the undo took back nothing\n";
        return;
    }
    out_ << "    the undo took back " << undone << " edits: ";
    bool first = true;
    model_.for_each_edit(played_.run_edit_begin, [&](const Model::Edit &e) {
        if (!e.undone) return;
        const std::string kind = model_.kind_of(e.tag), what = standin::edit_name(e.what);
        // When the edit's name is the same as the object's kind, "create" takes its place, so the
        // kind is not printed twice in a row.
        out_ << (first ? "" : ", ") << (what == kind ? "create" : what) << " " << kind << " " << model_.label(e.tag);
        first = false;
    });
    out_ << "\n";
}

void Transcript::violations(const std::vector<standin::Violation> &fresh) {
    for (const auto &v : fresh) out_ << "    VIOLATION " << v.text << "\n";
    // The journal is printed only when there is something to explain; a run without violations
    // gets a single line.
    if (fresh.empty()) out_ << "    violations: none\n";
    else out_ << "    journal around the violations:\n" << indent(standin::journal_text(8), "      ");
}

void Transcript::mismatch(const std::string &what) {
    out_ << "    MISMATCH the session did not play as written: " << what << "\n";
}

// Written in the event columns at the moment it is found, while mismatch above writes an indented
// line for a summary.
void Transcript::mismatch_now(const std::string &what) { event_line("MISMATCH", what); }

std::string Transcript::quoted(const std::string &text) const {
    // Newlines become blanks so the text fits inside a line. The gloss is still looked up by the
    // text as it came, newlines included.
    std::string line = text;
    for (char &c : line)
        if (c == '\n') c = ' ';
    line = "\"" + line + "\"";
    if (const std::string *en = gloss_ ? gloss_->find(text) : nullptr) line += " (en: " + *en + ")";
    return line;
}

// One line per copy, each made and written in turn: a copy may have thousands of curves.
void Transcript::copy_line(std::size_t i) {
    // Both the copy's index and its request number are used unchecked, so the caller must pass a
    // position within copies whose request the model knows.
    const Copy &c = played_.copies[i];
    const auto &r = model_.requests()[static_cast<std::size_t>(c.request)];
    const Model::Tags made = model_.made(static_cast<std::size_t>(c.request));
    std::string line = "    " + c.press_name + " copy " + std::to_string(c.copy) + " (" + request_values(r) + "): ";
    // A refused request lists no curves, only its status and, where there is one, the reason.
    if (r.status != 0) {
        line += "refused, status " + std::to_string(r.status);
        if (!r.refusal.empty()) line += ": " + r.refusal;
    } else {
        line.reserve(line.size() + made.size() * 24);  // ", line offsetR.I" for most
        // Takes every curve of the request, alive or not, and adds nothing after the names;
        // part_summary uses the same call to keep only the live ones.
        model_.append_made(
            line, static_cast<std::size_t>(c.request), [](const Model::Object *) { return true; },
            [](const Model::Object *) { return std::string_view(); });
        if (made.empty()) line += "no curves";
        // The first curve stands for the whole copy: groups are found by it as their leader, and
        // its state alone decides whether the copy is marked as taken back.
        if (!made.empty()) {
            for (standin::Tag g : model_.groups_led_by(made.first)) line += " in group " + model_.label(g);
            const Model::Object *first = model_.find(made.first);
            // What the undo at the end of the run took back is said where it was made.
            if (first && first->taken_back) line += " (taken back by the undo)";
        }
    }
    line += '\n';
    out_ << line;
}

void Transcript::pass_result() {
    out_ << "  ── pass " << played_.pass << " result\n";
    edits_of_pass();
}

void Transcript::edits_of_pass() {
    const std::string back = " (taken back by the undo)";
    const std::size_t first_copy = played_.now.first_copy, end_copy = played_.copies.size();
    std::vector<std::string> blanked, unblanked, deleted, temporary, other;
    // The temporary objects made in this pass: their deletion is no deletion of the user's.
    std::set<standin::Tag> made;
    // A walk of its own before the sorting below, so that every plane and datum axis made in the
    // pass is known before a deletion is judged.
    model_.for_each_edit(played_.now.edit_begin, [&](const Model::Edit &e) {
        const Model::Object *o = e.what == standin::EditKind::create ? model_.find(e.tag) : nullptr;
        if (o && (o->type == standin::type::plane || o->type == standin::type::datum_axis)) made.insert(e.tag);
    }, true);
    model_.for_each_edit(played_.now.edit_begin, [&](const Model::Edit &e) {
        const Model::Object *o = model_.find(e.tag);
        if (o && o->offset && e.what == standin::EditKind::create) return;  // told with its copy
        const int type = o ? o->type : 0;
        // An object the model cannot find has type 0 and is not treated as temporary by this test.
        const bool temp = type == standin::type::plane || type == standin::type::datum_axis;
        const std::string undone = e.undone ? back : "";
        using E = standin::EditKind;
        // Sorts each edit into one list. Deleting a plane or axis made in this pass matches no
        // branch and is left out, while one from an earlier pass is listed as deleted. A created
        // group is left out too; copy_line names the groups that a copy leads.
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
    // Edits that were left out above do not count here, so a pass that only made a group also gets
    // this line.
    if (first_copy == end_copy && blanked.empty() && unblanked.empty() && deleted.empty() && temporary.empty() &&
        other.empty()) {
        out_ << "    nothing made, blanked or deleted\n";
        return;
    }
    for (std::size_t i = first_copy; i < end_copy; ++i) copy_line(i);
    if (!other.empty()) out_ << "    also created: " << join(other) << "\n";
    // Blanked and deleted are always answered, with "none" if need be; the other lists appear only
    // when they hold something.
    out_ << "    blanked: " << (blanked.empty() ? "none" : join(blanked)) << "\n";
    if (!unblanked.empty()) out_ << "    unblanked: " << join(unblanked) << "\n";
    out_ << "    deleted: " << (deleted.empty() ? "none" : join(deleted)) << "\n";
    if (!temporary.empty()) out_ << "    temporary: " << join(temporary) << "\n";
}

// "  kind       text", the lines of a longer text under its first.
void Transcript::event_line(const char *kind, const std::string &text) {
    static const char blanks[] = "             ";
    const std::size_t n = std::strlen(kind);
    out_ << "  " << kind;
    // Pads the kind so the text starts at column 13: "step" gets 11 - 4 = 7 blanks, and 2 + 4 + 7
    // = 13. A kind of 10 letters or more gets one blank, which beyond 10 moves its text to the
    // right.
    out_ << std::string_view(blanks, n < 10 ? 11 - n : 1);
    if (text.find('\n') == std::string::npos) out_ << text << '\n';
    else out_ << indent_rest(text, std::string(13, ' ')) << '\n';
}

// The report writes a line in several pieces; a person reads whole lines.
void Transcript::buffered(std::string &buffer, const char *kind, const std::string &text) {
    // The unfinished rest waits in the buffer: "ab" followed by "c" newline "d" writes "abc" and
    // keeps "d" for the next call or for drain.
    buffer += text;
    std::size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
        event_line(kind, buffer.substr(0, nl));
        buffer.erase(0, nl + 1);
    }
}
// Writes the unfinished rest as a line of its own; an empty buffer writes nothing.
void Transcript::drain(std::string &buffer, const char *kind) {
    if (!buffer.empty()) event_line(kind, buffer);
    buffer.clear();
}

// The English line under texts of the tool, joined as the line above joins them; nothing
// without --gloss, or for a text the table does not know.
void Transcript::gloss_line(std::size_t indent, const std::vector<std::string> &texts, const char *sep) {
    if (!gloss_) return;
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string *en = gloss_->find(texts[i]);
        // One unknown text drops the whole line, so English is never mixed with an untranslated
        // part.
        if (!en) return;
        line += (i ? sep : "") + *en;
    }
    out_ << std::string(indent, ' ') << "en: " << line << "\n";
}

// The options of a choice that a step changed, in English, under the change.
void Transcript::gloss_choice(const standin::ItemState &was, const standin::ItemState &now) {
    // The result goes into changes_ and not straight to the output, so it stays directly under the
    // change it belongs to until flush writes both.
    if (!gloss_ || now.kind != standin::ItemKind::choice) return;
    auto option = [this](const standin::ItemState &item) -> const std::string * {
        // The index comes from the dialog and may point at no option; that counts as unknown and
        // leaves the English out.
        const bool in_range = item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.options.size();
        return in_range ? gloss_->find(item.options[item.integer]) : nullptr;
    };
    const std::string *a = option(now), *b = option(was);
    if (a && b) changes_.push_back("  en: " + *a + " (was " + *b + ")");
}

// An item's label, and a choice's options by index, as the item line shows them.
void Transcript::gloss_item(const standin::ItemState &item) {
    if (!gloss_) return;
    std::string line;
    if (const std::string *en = gloss_->find(item.label)) line = *en;
    if (item.kind == standin::ItemKind::choice) {
        line += ":";
        for (std::size_t i = 0; i < item.options.size(); ++i) {
            const std::string *en = gloss_->find(item.options[i]);
            // Unlike gloss_line, an unknown option keeps its own text here, so the numbering stays
            // complete.
            line += (i ? ", " : " ") + std::to_string(i) + " " + (en ? *en : item.options[i]);
        }
    }
    // A lone ":" comes from a choice with neither a known label nor any options, and says nothing.
    if (!line.empty() && line != ":") out_ << std::string(15, ' ') << "en: " << line << "\n";
}

void Transcript::created(const standin::Event &e) {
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
        // The fixed pieces take 13 + 2 + 3 + 15 = 33 characters. With at most 100 for kind and
        // name, 27 of the 160 are left for the tag, and a 64-bit number needs no more than 20.
        // Anything longer goes through the slower output above the limit. Changing a piece means
        // redoing this sum.
        if (kind.size + e.name.size() > 100) {
            out_ << "  created    " << std::string_view(kind) << " '" << e.name << "' #" << e.tag << " (offset copy)\n";
            return;
        }
        put("  created    ", 13);
        put(kind.text, sizeof kind.text);  // whole, and then back to its end
        at -= sizeof kind.text - kind.size;
        put(" '", 2);
        put(e.name.data(), e.name.size());
        put("' #", 3);
        // to_chars writes no terminator and returns the position after the last digit, where the
        // next piece starts.
        at = std::to_chars(at, buf + sizeof buf, e.tag).ptr;
        put(" (offset copy)\n", 15);
        out_ << std::string_view(buf, static_cast<std::size_t>(at - buf));
        return;
    }
    // Only objects that are not offset copies get here; these are few enough to be described
    // through the model.
    const std::string what = model_.describe(e.tag);
    switch (e.object) {
    case K::plane:
        return event_line("plane", what + " through " + fmt_vec(e.point) + ", normal " + fmt_vec(e.vec));
    case K::datum_axis:
        return event_line("created", what + " from " + fmt_vec(e.point) + " to " + fmt_vec(e.vec));
    case K::group: {
        // The count is followed by the members in the order of the event, such as "of 2:" and two
        // descriptions.
        std::string text = what + " of " + std::to_string(e.tags.size()) + ":";
        for (std::size_t i = 0; i < e.tags.size(); ++i) text += (i ? ", " : " ") + model_.describe(e.tags[i]);
        return event_line("group", text);
    }
    default: return event_line("created", what);
    }
}

void Transcript::part_summary(const Session &s) {
    const Played &played = played_;
    const Model &m = played.model;
    Text &out = out_;
    out << "\n══ the part at the end ══\n";
    auto state_of = [](const Model::Object &o) {
        return std::string(!o.alive ? "deleted" : o.blanked ? "blanked" : "shown");
    };
    out << "  objects of the session:\n";
    for (const auto &o : s.part.objects) {
        // The session's names are looked up again at the end, and a name that leads to no object
        // in the model gets no line.
        const Model::Object *info = m.find(standin::find(o.name));
        if (!info) continue;
        if (o.kind == PartObject::Kind::box) {
            int shown = 0;
            std::vector<std::string> changed;
            for (int e = 0; e < 12; ++e) {
                // A box is followed through its edges, named after it from ".e0" to ".e11". With
                // edge 3 of box b blanked, the line reads "b box, 11 of 12 edges shown: b.e3
                // blanked".
                const std::string name = o.name + ".e" + std::to_string(e);
                const Model::Object *edge = m.find(standin::find(name));
                // An edge that is not found is neither counted as shown nor listed as changed.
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
            const Model::Object *o = m.find(t);
            // A curve the model can no longer find counts as gone, like one that was deleted or
            // undone.
            if (o && o->alive) ++live_made;
            else ++gone_made;
        }
    out << "  made by the tool: " << live_made << " curves live, " << gone_made << " gone\n";
    std::string line;  // one request's curves, which may be thousands
    for (std::size_t request = 0; request < m.requests().size(); ++request) {
        line.clear();
        // A request without a matching copy keeps an empty name instead of reading past the end of
        // copies.
        if (request < played.copies.size()) {
            const Copy &c = played.copies[request];
            line = "run " + std::to_string(c.run) + " pass " + std::to_string(c.pass) + " " + c.press_name + " copy " +
                   std::to_string(c.copy);
        }
        line.insert(0, "    ");
        line += ": ";
        line.reserve(line.size() + m.made(request).size() * 24);
        // The first function keeps live curves only and turns away null, which the second relies
        // on when it reads o->blanked. The returned count decides below whether the line is
        // written, so a request with nothing left alive does not appear.
        const std::size_t live = m.append_made(
            line, request, [](const Model::Object *o) { return o && o->alive; },
            [](const Model::Object *o) { return std::string_view(o->blanked ? " (blanked)" : ""); });
        if (live) out << line << "\n";
    }
    std::vector<std::string> groups;
    for (Tag g : m.groups()) {
        const Model::Object *o = m.find(g);
        // Groups that were deleted or taken back stay in the model's list and are skipped here.
        if (!o || !o->alive) continue;
        std::vector<std::string> members;
        // Members are listed by label whatever their own state, so a live group may name a curve
        // that is blanked.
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

}  // namespace session
