#include "player.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "format.h"

namespace session {

using standin::Tag;

std::string label(Tag t) {
    const auto info = standin::object(t);
    if (info && !info->name.empty()) return info->name;
    return "#" + std::to_string(t);
}

namespace {

// The tool module, loaded as a host loads a user function.
class Module {
public:
    using Entry = void (*)(char *, int *, int);
    using Unload = int (*)();

    explicit Module(const std::string &path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("cannot load the tool: ") + dlerror());
        entry_ = reinterpret_cast<Entry>(dlsym(handle_, "ufusr"));
        unload_ = reinterpret_cast<Unload>(dlsym(handle_, "ufusr_ask_unload"));
        if (!entry_ || !unload_) {
            dlclose(handle_);
            throw std::runtime_error("the tool " + path + " does not export ufusr and ufusr_ask_unload");
        }
    }
    ~Module() { dlclose(handle_); }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    void run(int *retcode) {
        char param[1] = {0};
        entry_(param, retcode, 0);
    }
    int ask_unload() { return unload_(); }

private:
    void *handle_ = nullptr;
    Entry entry_ = nullptr;
    Unload unload_ = nullptr;
};

std::string value_text(const standin::ItemState &item) {
    if (item.kind == "choice") {
        std::string s = std::to_string(item.integer);
        if (item.integer >= 0 && static_cast<std::size_t>(item.integer) < item.options.size())
            s += " " + item.options[item.integer];
        return s;
    }
    if (item.kind == "toggle") return item.integer ? "on" : "off";
    if (item.kind == "int") return std::to_string(item.integer);
    if (item.kind == "real") return fmt_real(item.real);
    return "";
}

std::string item_line(const standin::ItemState &item) {
    std::string s = item.id;
    if (item.kind == "button") s += " (button)";
    else s += " = " + value_text(item);
    if (!item.sensitive) s += " (insensitive)";
    if (!item.label.empty() || item.kind == "choice") s += " — " + item.label;
    if (item.kind == "choice") {
        s += ":";
        for (std::size_t i = 0; i < item.options.size(); ++i) {
            s += (i ? ", " : " ") + std::to_string(i) + " " + item.options[i];
            if (i < item.option_sensitive.size() && !item.option_sensitive[i]) s += " (insensitive)";
        }
    }
    return s;
}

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

std::string kind_of(Tag t) {
    const auto info = standin::object(t);
    return info ? info->kind : "object";
}

std::string edit_text(const standin::Edit &e) {
    const std::string kind = kind_of(e.tag);
    return (e.what == kind ? "create" : e.what) + " " + kind + " " + label(e.tag);
}

std::string request_values(const standin::OffsetRequest &r) {
    std::string s = "kind " + std::to_string(r.kind);
    if (r.kind >= 5 && r.kind <= 8) s += ", height " + r.height_text + ", angle " + r.angle_text;
    else s += ", distance " + r.distance_text;
    if (r.has_extend) s += ", extend " + fmt_real(r.extend_factor);
    if (r.has_rough && r.rough_flag) s += ", rough";
    return s;
}

// The stand-in counts a script that leaves the dialog open as a violation, but it is the session
// that is at fault: the steps as written never close the dialog (a refused OK, a missing one).
bool dialog_left_open(const std::string &violation) {
    // The stand-in puts the call it happened in before the text: "call #12 OP: TEXT".
    static const std::string text = "script ended with the dialog open", tail = ": " + text;
    return violation == text ||
           (violation.size() > tail.size() && violation.compare(violation.size() - tail.size(), tail.size(), tail) == 0);
}

class Recorder {
public:
    Recorder(const Session &s, std::ostream &out, Played &played) : s_(s), out_(out), played_(played) {}

    void begin_run(int run) {
        run_ = run;
        pass_ = 0;
        run_edit_begin_ = standin::edits().size();
        run_mark_begin_ = standin::marks().size();
        heading("run " + std::to_string(run));
    }

    void on_event(const standin::Event &e) {
        flush();
        // A selection event also tells of a cancelled selection; only a new call starts a pass.
        const int selections = standin::call_counts()["UF_UI_select_with_class_dialog"];
        if (e.kind == "selection" && selections != selection_calls_) {
            selection_calls_ = selections;
            close_pass();
            ++pass_;
            pass_edit_begin_ = standin::edits().size();
            dialogs_in_pass_ = 0;
            press_counts_.clear();
            out_ << "  ── pass " << pass_ << "\n";
            queue_pass();
        }
        if (e.kind == "step" && (e.text == describe(standin::Step::ok()) || e.text == describe(standin::Step::apply()))) {
            ++presses_;
            press_name_ = e.text + " #" + std::to_string(++press_counts_[e.text]);
            press_request_begin_ = standin::offset_requests().size();
        }
        if (e.kind == "syslog") return buffered(syslog_, "syslog", e.text);
        if (e.kind == "listing") return buffered(listing_, "listing", e.text);
        if (e.kind == "dialog") {
            // The items of an opening dialog follow one a line; the event names the dialog.
            const auto colon = e.text.find(": ");
            if (colon != std::string::npos && e.text.find(';', colon) != std::string::npos)
                return event_line("dialog", e.text.substr(0, colon) + " opens");
        }
        if (e.kind == "status") return event_line("status", "\"" + e.text + "\"");
        if (e.kind == "violation" && dialog_left_open(e.text)) return event_line("MISMATCH", e.text);
        event_line(e.kind == "violation" ? "VIOLATION" : e.kind, e.text);
    }

    void end_run(int retcode, int unload_answer) {
        flush();
        close_pass();
        pass_ = 0;
        drain(syslog_, "syslog");
        drain(listing_, "listing");
        out_ << "  ── run " << run_ << " ends: ufusr returned, retcode " << retcode << "; ufusr_ask_unload answered "
             << unload_answer << (unload_answer == 1 ? ", the module is unloaded" : ", the module stays loaded") << "\n";
        const auto marks = standin::marks();
        for (std::size_t i = run_mark_begin_; i < marks.size(); ++i)
            out_ << "    mark " << marks[i].id << " \"" << marks[i].name << "\"" << (marks[i].deleted ? " deleted" : " kept")
                 << "\n";
        const auto edits = standin::edits();
        std::vector<std::string> undone;
        for (std::size_t i = run_edit_begin_; i < edits.size(); ++i)
            if (edits[i].undone) undone.push_back(edit_text(edits[i]));
        if (undone.empty()) out_ << "    the undo took back nothing\n";
        else out_ << "    the undo took back " << undone.size() << " edits: " << join(undone) << "\n";
        const auto violations = standin::end_run();
        std::size_t fresh = 0;
        for (; violations_seen_ < violations.size(); ++violations_seen_) {
            const auto &v = violations[violations_seen_];
            if (dialog_left_open(v)) {
                mismatch("run " + std::to_string(run_) + ": " + v);
                continue;
            }
            out_ << "    VIOLATION " << v << "\n";
            played_.violations.push_back(v);
            ++fresh;
        }
        if (fresh == 0) out_ << "    violations: none\n";
        else out_ << "    journal around the violations:\n" << indent(standin::journal_text(8), "      ");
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
    std::ostream &out() { return out_; }

private:
    void flush() {
        const auto snapshots = standin::dialog_snapshots();
        for (std::size_t i = snapshots_seen_; i < snapshots.size(); ++i) {
            const auto &snap = snapshots[i];
            auto last = last_snapshot_.find(snap.dialog);
            if (snap.after == "open" || last == last_snapshot_.end()) {
                ++dialogs_in_pass_;
                detail("dialog " + std::to_string(snap.dialog) + " shows:");
                for (const auto &item : snap.items) detail("  " + item_line(item));
            } else {
                for (const auto &now : snap.items)
                    for (const auto &was : last->second.items)
                        if (was.id == now.id)
                            for (const auto &change : item_changes(was, now)) detail("→ " + change);
            }
            last_snapshot_[snap.dialog] = snap;
        }
        snapshots_seen_ = snapshots.size();
        // The direction marker is display only; a refresh wipes the cone heads drawn before it.
        const int refreshes = standin::refresh_count();
        if (refreshes != refreshes_seen_) refreshes_seen_ = refreshes, cones_seen_ = 0;
        const auto cones = standin::coneheads();
        for (std::size_t i = cones_seen_; i < cones.size(); ++i)
            event_line("marker", "cone head at " + fmt_vec(cones[i].origin) + " pointing " + fmt_vec(cones[i].vec));
        cones_seen_ = cones.size();
        const auto requests = standin::offset_requests();
        for (std::size_t i = played_.copies.size(); i < requests.size(); ++i) {
            Copy c;
            c.request = static_cast<int>(i);
            c.run = run_;
            c.pass = pass_;
            c.press = presses_;
            c.press_name = press_name_;
            c.copy = static_cast<int>(i - press_request_begin_) + 1;
            played_.copies.push_back(c);
        }
        out_.flush();
    }

    const Pass *written_pass() const {
        const auto &passes = s_.runs[run_ - 1].passes;
        return pass_ >= 1 && pass_ <= static_cast<int>(passes.size()) ? &passes[pass_ - 1] : nullptr;
    }

    // A pass's script and answers are queued as its selection begins and dropped when it ends,
    // so that steps a pass did not use are never played in a later one.
    void queue_pass() {
        const Pass *p = written_pass();
        if (!p) return;
        if (p->has_dialog) standin::queue_dialog(p->dialog);
        for (const auto &v : p->vectors) standin::queue_vector(v.response, v.vec, v.point);
    }

    void close_pass() {
        if (pass_ == 0) return;
        if (const Pass *written = written_pass()) {
            if (written->has_dialog && dialogs_in_pass_ == 0)
                mismatch("pass " + std::to_string(pass_) + " (" + written->path + ") has dialog steps, but no dialog opened");
            if (!written->has_dialog && dialogs_in_pass_ > 0)
                mismatch("a dialog opened in pass " + std::to_string(pass_) + " (" + written->path +
                         "), which has no dialog steps");
            if (const auto n = standin::pending_vectors())
                mismatch("pass " + std::to_string(pass_) + " (" + written->path + ") left " + std::to_string(n) +
                         " vector answer(s) unused");
        }
        standin::drop_pending_dialogs();
        standin::drop_pending_vectors();
        const auto edits = standin::edits();
        const auto requests = standin::offset_requests();
        // What the undo at the end of the run took back is said where it was made.
        std::set<Tag> undone_create;
        for (std::size_t i = pass_edit_begin_; i < edits.size(); ++i)
            if (edits[i].undone && (edits[i].what == "create" || edits[i].what == "group")) undone_create.insert(edits[i].tag);
        const std::string back = " (taken back by the undo)";
        std::vector<std::string> lines;
        std::set<Tag> made, copies;
        for (const auto &c : played_.copies) {
            if (c.run != run_ || c.pass != pass_) continue;
            const auto &r = requests[c.request];
            std::string line = c.press_name + " copy " + std::to_string(c.copy) + " (" + request_values(r) + "): ";
            if (r.status != 0) {
                line += "refused, status " + std::to_string(r.status);
                if (!r.refusal.empty()) line += ": " + r.refusal;
            } else {
                std::vector<std::string> parts;
                for (Tag t : r.created) {
                    parts.push_back(kind_of(t) + " " + label(t));
                    copies.insert(t);
                }
                line += parts.empty() ? "no curves" : join(parts);
                for (const auto &info : standin::objects())
                    if (info.type == standin::type::group && !r.created.empty() && !info.members.empty() &&
                        info.members.front() == r.created.front())
                        line += " in group " + label(info.tag);
                if (!r.created.empty() && undone_create.count(r.created.front())) line += back;
            }
            lines.push_back(line);
        }
        std::vector<std::string> blanked, unblanked, deleted, temporary, other;
        for (std::size_t i = pass_edit_begin_; i < edits.size(); ++i) {
            const auto &e = edits[i];
            if (e.what == "create") made.insert(e.tag);
        }
        for (std::size_t i = pass_edit_begin_; i < edits.size(); ++i) {
            const auto &e = edits[i];
            const int type = standin::object(e.tag) ? standin::object(e.tag)->type : 0;
            const bool temp = type == standin::type::plane || type == standin::type::datum_axis;
            const std::string undone = e.undone ? back : "";
            if (e.what == "blank") blanked.push_back(label(e.tag) + undone);
            else if (e.what == "unblank") unblanked.push_back(label(e.tag) + undone);
            else if (e.what == "delete" && !(temp && made.count(e.tag)))
                deleted.push_back(kind_of(e.tag) + " " + label(e.tag) + undone);
            else if (e.what == "create" && temp) {
                const auto info = standin::object(e.tag);
                temporary.push_back(info->kind + " " + label(e.tag) + (info->alive ? " (still there)" : " (deleted again)"));
            } else if (e.what == "create" && !copies.count(e.tag) && type != standin::type::group) {
                other.push_back(kind_of(e.tag) + " " + label(e.tag));
            }
        }
        out_ << "  ── pass " << pass_ << " result\n";
        if (lines.empty() && blanked.empty() && unblanked.empty() && deleted.empty() && temporary.empty() && other.empty()) {
            out_ << "    nothing made, blanked or deleted\n";
            return;
        }
        for (const auto &l : lines) out_ << "    " << l << "\n";
        if (!other.empty()) out_ << "    also created: " << join(other) << "\n";
        out_ << "    blanked: " << (blanked.empty() ? "none" : join(blanked)) << "\n";
        if (!unblanked.empty()) out_ << "    unblanked: " << join(unblanked) << "\n";
        out_ << "    deleted: " << (deleted.empty() ? "none" : join(deleted)) << "\n";
        if (!temporary.empty()) out_ << "    temporary: " << join(temporary) << "\n";
    }

    void event_line(const std::string &kind, const std::string &text) {
        std::string pad = kind;
        if (pad.size() < 10) pad.resize(10, ' ');
        out_ << "  " << pad << " " << indent_rest(text, std::string(13, ' ')) << "\n";
        out_.flush();
    }
    void detail(const std::string &text) { out_ << std::string(13, ' ') << text << "\n"; }

    // The report writes a line in several pieces; a person reads whole lines.
    void buffered(std::string &buffer, const char *kind, const std::string &text) {
        buffer += text;
        std::size_t nl;
        while ((nl = buffer.find('\n')) != std::string::npos) {
            event_line(kind, buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
        }
    }
    void drain(std::string &buffer, const char *kind) {
        if (!buffer.empty()) event_line(kind, buffer);
        buffer.clear();
    }

    const Session &s_;
    std::ostream &out_;
    Played &played_;
    int run_ = 0, pass_ = 0;
    std::size_t run_edit_begin_ = 0, run_mark_begin_ = 0, pass_edit_begin_ = 0;
    std::size_t snapshots_seen_ = 0;
    std::map<int, standin::DialogSnapshot> last_snapshot_;
    int dialogs_in_pass_ = 0;
    int presses_ = 0;
    std::string press_name_;
    std::map<std::string, int> press_counts_;
    std::size_t press_request_begin_ = 0;
    std::string syslog_, listing_;
    int selection_calls_ = 0;
    std::size_t violations_seen_ = 0;
    int refreshes_seen_ = 0;
    std::size_t cones_seen_ = 0;
};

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
            } catch (const std::invalid_argument &e) {
                // The host says "add_curve NAME: why"; the name is said already.
                std::string why = e.what();
                const auto colon = why.find(": ");
                if (why.rfind("add_curve", 0) == 0 && colon != std::string::npos) why.erase(0, colon + 2);
                throw FileError("", o.path, "the host cannot make the curve " + o.name + ": " + why);
            }
            const auto info = standin::object(t);
            if (t == 0 || !info) throw FileError("", o.path, "the host could not make the curve " + o.name);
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
        }
    }
}

std::vector<Tag> tags_of(const std::vector<std::string> &names) {
    std::vector<Tag> tags;
    for (const auto &n : names) tags.push_back(standin::find(n));
    return tags;
}

// The selections of a run are queued up front; the dialog scripts follow pass by pass.
void queue_run(const Run &run) {
    for (const auto &p : run.passes) standin::queue_selection(p.response, tags_of(p.picks));
}

void part_summary(std::ostream &out, const Session &s, const Played &played) {
    out << "\n══ the part at the end ══\n";
    const auto all = standin::objects();
    std::set<std::string> given;
    for (const auto &o : s.part.objects) given.insert(o.name);
    auto state_of = [](const standin::ObjectInfo &o) {
        return std::string(!o.alive ? "deleted" : o.blanked ? "blanked" : "shown");
    };
    out << "  objects of the session:\n";
    for (const auto &o : s.part.objects) {
        const Tag t = standin::find(o.name);
        const auto info = standin::object(t);
        if (!info) continue;
        if (o.kind == PartObject::Kind::box) {
            int shown = 0;
            std::vector<std::string> changed;
            for (int e = 0; e < 12; ++e) {
                const auto edge = standin::object(standin::find(o.name + ".e" + std::to_string(e)));
                if (!edge) continue;
                if (edge->alive && !edge->blanked) ++shown;
                else changed.push_back(edge->name + " " + state_of(*edge));
            }
            out << "    " << o.name << " box, " << shown << " of 12 edges shown" << (changed.empty() ? "" : ": " + join(changed))
                << "\n";
            continue;
        }
        out << "    " << o.name << " " << info->kind << " " << state_of(*info) << "\n";
    }
    std::map<int, std::vector<std::string>> by_request;
    int live_made = 0, gone_made = 0;
    std::vector<std::string> groups;
    for (const auto &o : all) {
        if (given.count(o.name) || o.name.find(".e") != std::string::npos) continue;
        if (o.request >= 0) {
            if (o.alive) {
                ++live_made;
                by_request[o.request].push_back(o.kind + " " + label(o.tag) + (o.blanked ? " (blanked)" : ""));
            } else {
                ++gone_made;
            }
        } else if (o.type == standin::type::group && o.alive) {
            std::vector<std::string> members;
            for (Tag m : o.members) members.push_back(label(m));
            groups.push_back(label(o.tag) + " {" + join(members) + "}");
        }
    }
    out << "  made by the tool: " << live_made << " curves live, " << gone_made << " gone\n";
    for (const auto &[request, curves] : by_request) {
        std::string where;
        for (const auto &c : played.copies)
            if (c.request == request)
                where = "run " + std::to_string(c.run) + " pass " + std::to_string(c.pass) + " " + c.press_name + " copy " +
                        std::to_string(c.copy);
        out << "    " << where << ": " << join(curves) << "\n";
    }
    out << "  groups: " << (groups.empty() ? "none" : join(groups)) << "\n";
    const auto highlighted = standin::highlighted_tags();
    std::vector<std::string> lit;
    for (Tag t : highlighted) lit.push_back(label(t));
    out << "  highlighted: " << (lit.empty() ? "none" : join(lit)) << "\n";
    out << "  status line: \"" << standin::status_line() << "\"\n";
    out << "  message boxes: " << standin::message_boxes().size() << "\n";
    out << "  violations: " << played.violations.size() << "\n";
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

Played play(const Session &s, const PlayOptions &options, std::ostream &out) {
    Played played;
    std::unique_ptr<Module> module;
    try {
        module = std::make_unique<Module>(options.tool);
    } catch (const std::exception &e) {
        played.load_error = e.what();
        return played;
    }

    standin::reset();
    standin::set_dialog_path({options.dialog_dir});
    try {
        build_part(s.part);
    } catch (const FileError &e) {
        throw FileError(s.file, e.where(), e.message());
    }
    for (const auto &f : s.faults) standin::inject_fault(f.op, f.nth, f.status);
    for (const auto &d : s.answers.direction) standin::queue_offset_direction(d.status, d.dir, d.draft, d.point);
    for (int status : s.answers.offset) standin::queue_offset_result(status);

    out << "session " << s.file << (s.title.empty() ? "" : " — " + s.title) << "\n";
    out << "  tool: " << options.tool << "\n";
    out << "  part: " << s.part.objects.size() << " objects" << (s.part.displayed ? "" : ", no displayed part")
        << "; geometry " << (standin::geometry_available() ? "on" : "off") << "\n";
    for (const auto &f : s.faults)
        out << "  fault: call " << f.nth << " of " << f.op << " answers " << f.status << "\n";

    Recorder recorder(s, out, played);
    standin::set_event_listener([&recorder](const standin::Event &e) { recorder.on_event(e); });
    for (std::size_t r = 0; r < s.runs.size(); ++r) {
        if (!played.mismatches.empty()) {
            out << "\n(the remaining runs are not played: the session went off its script)\n";
            break;
        }
        if (!module) module = std::make_unique<Module>(options.tool);
        queue_run(s.runs[r]);
        recorder.begin_run(static_cast<int>(r) + 1);
        int retcode = 0;
        module->run(&retcode);
        const int unload = module->ask_unload();
        recorder.end_run(retcode, unload);
        // 1 asks the host to unload the module as soon as the run has ended.
        if (unload == 1) module.reset();
        ++played.runs_played;
    }
    standin::set_event_listener({});
    part_summary(out, s, played);
    out.flush();
    return played;
}

}  // namespace session
