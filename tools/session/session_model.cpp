/*
 * Turns the stream of events into the standing facts of a session: the current run and pass, the
 * open dialog's items, the cone heads and the numbered copies. Each event goes to the part model
 * first and then through one switch, which opens a pass at a selection and notes where the
 * requests of an OK or Apply press begin. begin_run has to come before the run's first event,
 * because it records the edit and mark counts at which the run starts.
 */
#include "session_model.h"

#include <cstdlib>

namespace session {

using K = standin::EventKind;

void Played::begin_run(int r) {
    run = r;
    pass = 0;
    run_edit_begin = model.edit_count();
    run_mark_begin = model.marks().size();
}

void Played::open_pass() {
    ++pass;
    now = PassFacts();
    now.first_copy = copies.size();
    now.edit_begin = model.edit_count();
}

std::vector<Marker> Played::shown() const {
    std::vector<Marker> on;
    for (const Marker &m : markers)
        if (!m.erased) on.push_back(m);
    return on;
}

void Played::apply(const standin::Event &e) {
    // The part goes first, because offset_request below looks the event's request up in it.
    model.apply(e);
    switch (e.kind) {
    case K::selection: return open_pass();
    case K::conehead: {
        standin::Cone c;
        c.origin = e.point;
        c.vec = e.vec;
        markers.push_back({c, run, pass, false});
        return;
    }
    case K::refresh:
        // The markers drawn since the last refresh are the last ones not yet erased.
        for (auto m = markers.rbegin(); m != markers.rend() && !m->erased; ++m) m->erased = true;
        return;
    case K::item_changed:
        if (e.index >= 0 && static_cast<std::size_t>(e.index) < items.size() && !e.items.empty())
            items[static_cast<std::size_t>(e.index)] = e.items.front();
        return;
    case K::step_done:
        now.steps_done = e.index;
        now.in_step = false;
        return;
    case K::step:
        if (e.step.kind == standin::Step::Kind::ok || e.step.kind == standin::Step::Kind::apply) {
            const std::string press = standin::describe(e.step);
            ++presses_;
            press_name_ = press + " #" + std::to_string(++now.presses[press]);
            // Copies count from the requests known at the press: with 3 known, request 4 becomes
            // copy 4 - 3 + 1 = 2.
            press_request_begin_ = static_cast<int>(model.requests().size());
        }
        now.step_message.clear();
        now.in_step = true;
        return;
    case K::picked:
        now.picks = e.tags;
        now.response = e.value;
        return;
    case K::dialog_failed: now.dialog_failure = e.text; return;
    case K::dialog_opened:
        ++now.dialogs;
        now.dialog_open = true;
        now.steps_done = 0;
        items = e.items;
        return;
    case K::dialog_closed:
        now.dialog_open = false;
        if (!e.on) now.closed_unshown = true;
        return;
    case K::message:
        now.message = e.text;
        if (now.dialog_open) now.step_message = e.text;
        return;
    case K::offset_request: return offset_request(e);
    default: return;
    }
}

void Played::offset_request(const standin::Event &e) {
    Copy c;
    c.request = e.request;
    c.run = run;
    c.pass = pass;
    c.press = presses_;
    c.press_name = press_name_;
    c.copy = e.request - press_request_begin_ + 1;
    if (static_cast<std::size_t>(e.request) < model.requests().size()) {
        const standin::OffsetRequest &r = model.requests()[static_cast<std::size_t>(e.request)];
        c.from = model.source_of(e.request);
        const bool by_distance = r.kind >= 1 && r.kind <= 4;
        char *end = nullptr;
        const double d = by_distance ? std::strtod(r.distance_text.c_str(), &end) : std::nan("");
        // The whole text must read as a number: "5" does, while "5x" and an empty text give NaN.
        const bool read = by_distance && end && *end == '\0' && end != r.distance_text.c_str();
        // Distances add up along the chain: 5 from the part's curves and 5 more from that copy
        // make 10. A NaN link makes every later sum NaN.
        const double before = c.from < 0 ? 0.0
                              : static_cast<std::size_t>(c.from) < copies.size() ? copies[static_cast<std::size_t>(c.from)].from_original
                                                                                 : std::nan("");
        c.from_original = read ? before + d : std::nan("");
    }
    // Added even when the model has no such request, so positions here keep matching request
    // numbers.
    copies.push_back(c);
}

std::optional<standin::Tag> Played::live_plane() const {
    const auto plane = model.last_plane();
    if (!plane) return std::nullopt;
    // The last plane may have been deleted since, so its object must still be alive.
    const Model::Object *o = model.find(*plane);
    return o && o->alive ? plane : std::nullopt;
}

}  // namespace session
