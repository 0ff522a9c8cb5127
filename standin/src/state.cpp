// The stand-in's one host state: its objects, journal, events and violations, and the frame
// every operation runs in. The control interface over it is control.cpp.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "internal.h"
#include "memory.h"
#include "text.h"

namespace standin {

namespace internal {

namespace {

void free_all(State &s) { memory::free_all(s); }

// The destructor body runs before the members go, so free_all still finds the arrays listed in the
// State when it frees them; the unique_ptr then destroys the State itself.
struct Holder {
    std::unique_ptr<State> s = std::make_unique<State>();
    bool ready = false;
    ~Holder() { free_all(*s); }
};
// Built on first use, so that no other static object can ask for it before it exists.
Holder &holder() {
    static Holder h;
    return h;
}
// The holder's state once it is set up: every operation asks for it many times.
State *current = nullptr;

// Both are constant-initialised, so that they exist before any operation can run.
std::vector<std::size_t> running_ops;
// Kept outside State, so a listener stays set when new_session replaces the State.
std::function<void(const Event &)> listener;

// Journal indexes of the operations now running, outermost first. An operation that calls another
// leaves its own index below, so back() is the innermost one.
std::vector<std::size_t> &op_stack() { return running_ops; }

// The journal entry of the last operation that an exception unwound, for its handler.
std::optional<std::size_t> &unwound_slot() {
    // Written by ~Op while an exception passes through it, read and emptied by escaped.
    static std::optional<std::size_t> u;
    return u;
}

// Where each violation sits in the journal: after the call with this seq.
std::vector<std::uint64_t> &violation_at() {
    static std::vector<std::uint64_t> at;
    return at;
}

// Works only inside a catch handler: the bare throw raises the exception being handled again to
// find its type, and with none being handled it would end the program.
std::string what_of_current_exception() {
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

std::function<void(const Event &)> &listener_slot() { return listener; }

// Declared ahead because it and emit call each other.
void record_violation(Violation v, std::uint64_t at, bool notify);

}  // namespace

void populate();

State &state() {
    // The short way for all calls after the first. new_session must move this pointer whenever it
    // replaces the State.
    if (current) return *current;
    Holder &h = holder();
    current = h.s.get();
    if (!h.ready) {
        // Both current and ready are set before populate runs, because populate calls state()
        // again through new_object; with ready still false, or current still null, that inner call
        // would start over.
        h.ready = true;
        populate();
    }
    return *h.s;
}

// A fresh session: the WCS and its matrix object exist from the start.
void populate() {
    // The matrix comes first because the csys stores its tag. It is the identity, so the WCS
    // starts unrotated.
    const Tag mt = new_object(type::matrix, 0, ObjectKind::matrix, "WCS matrix");
    place_of(mt).matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Tag c = new_object(type::csys, 0, ObjectKind::csys, "WCS");
    place_of(c).matrix_tag = mt;
    state().wcs = c;
    // The events go out only when both objects are complete and wcs is set, so a listener that
    // looks at the state sees a whole session. The edit is -1 because neither object was entered
    // in the edit log.
    created(mt, -1);
    created(state().wcs, -1);
}

std::vector<std::string> &dialog_path() {
    // The environment is read once, on the first call; a variable that is unset or empty gives the
    // current directory. Callers get a reference to the list itself, so what they change stays
    // changed across sessions.
    static std::vector<std::string> p = [] {
        const char *env = std::getenv("QUENLAR_DIALOG_PATH");
        return std::vector<std::string>{env && *env ? std::string(env) : std::string(".")};
    }();
    return p;
}

// Gives null for a code it does not know, so the caller must test the result before using it as
// text.
const char *fail_message(int code) {
    switch (code) {
    case 0: return "No error.";
    case err::not_initialized: return "The host API is not initialized: call UF_initialize first.";
    case err::no_object: return "The tag does not name a live object.";
    case err::bad_argument: return "An argument is missing or out of range.";
    case err::wrong_kind: return "The object is not of a kind this operation accepts.";
    case err::no_mark: return "There is no such undo mark.";
    case err::listing_unavailable: return "The listing window cannot be opened.";
    case err::listing_not_open: return "The listing window is not open.";
    case err::dialog_file: return "The dialog file is missing or not valid.";
    case err::no_dialog: return "The dialog id does not name an open dialog.";
    case err::no_item: return "The dialog has no item of that name.";
    case err::bad_value: return "The attribute, sub-item index or value does not suit the dialog item.";
    case err::offset_refused: return "The offset curve could not be created.";
    case err::zero_vector: return "A direction of zero length was given.";
    case err::bad_selection: return "The selection handle does not belong to an open selection.";
    case err::busy: return "Another modal dialog is already open.";
    case err::bad_table: return "The callback table does not suit the dialog.";
    case err::not_a_number: return "A value of the offset request is not a number.";
    case err::host_failure: return "The host failed internally; the operation did nothing.";
    case geom::status_not_connected: return "The curves are not connected.";
    case geom::status_not_coplanar: return "The curves do not lie in one plane.";
    default: return nullptr;
    }
}

// ---- objects ------------------------------------------------------------------------------

Obj *any_object(Tag t) {
    // Tags are dense: the object at index i has the tag first_object_tag + i. The lower bound is
    // tested before the subtraction, so a smaller tag cannot turn into an index. Objects that are
    // no longer alive are returned too; live_object filters them out.
    State &s = state();
    if (t < first_object_tag || t - first_object_tag >= s.objs.size()) return nullptr;
    return &s.objs[t - first_object_tag];
}

Obj *live_object(Tag t) {
    Obj *o = any_object(t);
    return o && o->alive ? o : nullptr;
}

// State::highlights counts the objects whose flag is set. The early return here and in unlight
// keeps the count right when an object is lit or unlit twice, so the flag should change only
// through these two.
void light(Obj &o) {
    if (o.highlighted) return;
    o.highlighted = true;
    ++state().highlights;
}

// Tells whether anything changed: false means the object was not lit.
bool unlight(Obj &o) {
    if (!o.highlighted) return false;
    o.highlighted = false;
    --state().highlights;
    return true;
}

// The subtype matters for solids only, where anything but an edge or a face counts as a body. An
// unknown type becomes the general kind object.
ObjectKind kind_of(int type, int subtype) {
    switch (type) {
    case type::point: return ObjectKind::point;
    case type::line: return ObjectKind::line;
    case type::arc: return ObjectKind::arc;
    case type::conic: return ObjectKind::ellipse;
    case type::spline: return ObjectKind::spline;
    case type::group: return ObjectKind::group;
    case type::csys: return ObjectKind::csys;
    case type::plane: return ObjectKind::plane;
    case type::matrix: return ObjectKind::matrix;
    case type::datum_axis: return ObjectKind::datum_axis;
    case type::solid:
        return subtype == subtype::solid_edge   ? ObjectKind::edge
               : subtype == subtype::solid_face ? ObjectKind::face
                                                : ObjectKind::body;
    default: return ObjectKind::object;
    }
}

// Only stores the object. The edit log and the created event are left to the caller, who can first
// fill in the place and other details that the event reports.
Tag new_object(int type, int subtype, ObjectKind kind, const std::string &name) {
    State &s = state();
    Obj o;
    o.type = static_cast<std::uint8_t>(type);
    o.subtype = static_cast<std::uint8_t>(subtype);
    o.kind = kind;
    // Taken before the push, when the size is the index the new object will get: with two objects
    // stored, the new tag is first_object_tag + 2.
    const Tag tag = static_cast<Tag>(s.objs.size() + first_object_tag);
    s.objs.push_back(o);
    if (!name.empty()) {
        extra_of(tag).name = name;
        s.by_name.emplace(name, tag);
    }
    return tag;
}

namespace {
// Compares bits instead of values: 0.0 and -0.0 count as different and a NaN equals the same NaN,
// so a curve judged plain comes back bit for bit.
template <class T> bool same_bits(const T &a, const T &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// True when c is exactly what Curve::line makes of its ends, so that the ends alone give it back.
bool plain_line(const Curve &c) {
    if (c.form != Curve::Form::line) return false;
    const Curve l = Curve::line(c.p0, c.p1);
    return same_bits(c.center, l.center) && same_bits(c.normal, l.normal) && same_bits(c.xdir, l.xdir) &&
           same_bits(c.radius, l.radius) && same_bits(c.radius2, l.radius2) && same_bits(c.start_angle, l.start_angle) &&
           same_bits(c.end_angle, l.end_angle) && c.degree == l.degree && c.poles.empty() && c.knots.empty() &&
           c.weights.empty();
}
}  // namespace

// A plain line is kept as its two ends and needs no heap block; any other curve is copied whole.
// line_ says which form holds, so the old ends may stay behind unused after a change to another
// form.
KeptCurve &KeptCurve::operator=(const Curve &c) {
    line_ = plain_line(c);
    if (line_) {
        p0_ = c.p0, p1_ = c.p1;
        other_.reset();
    } else {
        other_ = std::make_unique<Curve>(c);
    }
    return *this;
}

// Returns a fresh curve by value each time, so changing the result does not change what is kept.
// Before any assignment of a curve it gives a default one.
Curve KeptCurve::get() const {
    if (line_) return Curve::line(p0_, p1_);
    return other_ ? *other_ : Curve{};
}

// Makes the record on first use, so merely asking costs memory; readers use the overload that
// takes an Obj. The tag must name an existing object, as the pointer is not tested. Index 0 in
// Obj::extra means "none", so this relies on entry 0 of extras being taken before the first record
// is made.
ObjExtra &extra_of(Tag t) {
    State &s = state();
    Obj &o = *any_object(t);
    if (o.extra == 0) {
        s.extras.emplace_back();
        o.extra = static_cast<std::uint32_t>(s.extras.size() - 1);
    }
    return s.extras[o.extra];
}

// Looks without creating: null when the object has no extra record.
const ObjExtra *extra_of(const Obj &o) { return o.extra ? &state().extras[o.extra] : nullptr; }

// Creates the extra record and the place as needed, so the result can be written to at once.
ObjPlace &place_of(Tag t) {
    ObjExtra &x = extra_of(t);
    if (!x.place) x.place = std::make_unique<ObjPlace>();
    return *x.place;
}

const ObjPlace *place_of(const Obj &o) {
    const ObjExtra *x = extra_of(o);
    return x ? x->place.get() : nullptr;
}

int color_of(const Obj &o) {
    const ObjExtra *x = extra_of(o);
    return x ? x->color : 0;
}

namespace {
// The curves of the requests have rising tags; a refused request made none.
int request_of(const Obj &o, Tag t) {
    // upper_bound finds the first request that starts after t, and the one before it is the owner.
    // With request_first {100, 103, 103, 110}, tag 104 gives position 3 and so request 2; request
    // 1, which made nothing, is passed over because the last of equal starts wins. Objects not
    // made by an offset give -1.
    if (!o.offset) return -1;
    const auto &first = state().request_first;
    return static_cast<int>(std::upper_bound(first.begin(), first.end(), t) - first.begin()) - 1;
}

// Requests count from 0 but are named from 1, while the index is already counted from 1: request 1
// with index 3 gives "offset2.3". to_chars writes no terminating zero, so the text is appended by
// its end pointer.
void append_offset_name(std::string *out, int request, int index) {
    char buf[48] = "offset";
    char *at = std::to_chars(buf + 6, buf + 24, request + 1).ptr;
    *at = '.';
    at = std::to_chars(at + 1, buf + sizeof buf, index).ptr;
    out->append(buf, at);
}

std::string offset_name(int request, int index) {
    std::string r;
    append_offset_name(&r, request, index);
    return r;
}
}  // namespace

int request_of(Tag t) {
    const Obj *o = any_object(t);
    return o ? request_of(*o, t) : -1;
}

// Counts from 1 within the request: if the request starts at tag 100, tag 102 gives 3. An object
// that no offset made gives 0.
int offset_index(Tag t) {
    const int r = request_of(t);
    return r < 0 ? 0 : static_cast<int>(t - state().request_first[r]) + 1;
}

// A stored name wins. The name of an offset curve is worked out from its tag on each call, so a
// million curves need no stored strings.
std::string name_of(Tag t) {
    const Obj *o = any_object(t);
    if (!o) return {};
    if (const ObjExtra *x = extra_of(*o); x && !x->name.empty()) return x->name;
    const int request = request_of(*o, t);
    if (request < 0) return {};
    return offset_name(request, static_cast<int>(t - state().request_first[request]) + 1);
}

// Works for objects that are no longer alive as well, so a message about a deleted object can
// still give its kind and name.
std::string describe_tag(Tag t) {
    const Obj *o = any_object(t);
    if (!o) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "no object #%u", static_cast<unsigned>(t));
        return buf;
    }
    std::string r = kind_name(o->kind);
    const std::string name = name_of(t);
    if (!name.empty()) r += " '" + name + "'";
    r += " #" + std::to_string(t);
    return r;
}

// Returns the number of this edit, counted from 0 over the whole session. Numbers count edits, not
// records, since one record of log_creations covers many.
int log_edit(EditKind what, Tag t, int before) {
    State &s = state();
    EditRec e;
    e.first = static_cast<std::uint32_t>(s.edit_count);
    e.what = what;
    e.tag = t;
    e.blanked_before = before != 0;
    // The record has room only for whether the earlier value was nonzero, which is enough for
    // blanking; a color needs the full number, kept aside under the edit's number. This must
    // happen before edit_count moves on.
    if (what == EditKind::color) s.color_before[s.edit_count] = before;
    s.edits.push_back(e);
    return static_cast<int>(s.edit_count++);
}

// One record covers a run of consecutive tags, yet each creation gets its own edit number. With
// edit_count at 10 and three objects, it returns 10, the objects have edits 10 to 12, and the next
// edit is 13. An empty run writes nothing and gives -1.
int log_creations(Tag first, std::size_t count) {
    State &s = state();
    if (count == 0) return -1;
    EditRec e;
    e.first = static_cast<std::uint32_t>(s.edit_count);
    e.tag = first;
    e.count = static_cast<std::uint32_t>(count);
    s.edits.push_back(e);
    s.edit_count += count;
    return static_cast<int>(e.first);
}

// ---- reporting ----------------------------------------------------------------------------

bool listening() { return static_cast<bool>(listener_slot()); }

// The call number is the journal index plus 1, so that 0 is free to mean "outside any operation".
Event event(EventKind kind) {
    Event e;
    e.kind = kind;
    if (!op_stack().empty()) {
        const std::size_t i = op_stack().back();
        e.call = i + 1;
        e.op = state().journal[i].op;
    }
    return e;
}

// An exception from the listener stops here and becomes a violation, so it does not upset the
// operation that sent the event.
void emit(const Event &e) {
    auto &l = listener_slot();
    if (!l) return;
    try {
        l(e);
    } catch (...) {
        // Not sent to the listener again: it just failed on an event.
        Violation v;
        v.kind = ViolationKind::listener_threw;
        v.call = op_stack().empty() ? 0 : current_seq();
        v.op = current_op();
        v.what = what_of_current_exception();
        const std::string text = "event listener threw: " + v.what;
        v.text = v.call ? "call #" + std::to_string(v.call) + " " + op_name(v.op) + ": " + text : text;
        // The false keeps this violation from being sent as an event, which would call the failing
        // listener again and could go on without end.
        record_violation(std::move(v), current_seq(), false);
    }
}

namespace {
// An event kept for reuse, so that its name and tag list keep their memory from one event to the
// next. busy marks it as in use while a listener may cause further events.
struct Kept {
    Event e;
    bool busy = false;
};
Kept kept_events[4];
Kept *kept_slot(EventKind kind) {
    // Kinds without a slot here get an event of their own from the heap. The indexes must stay
    // within kept_events.
    switch (kind) {
    case EventKind::call: return &kept_events[0];
    case EventKind::created: return &kept_events[1];
    case EventKind::highlighted: return &kept_events[2];
    case EventKind::undone: return &kept_events[3];
    default: return nullptr;
    }
}
}  // namespace

// Takes the shared event of this kind if it is free. If a listener's own actions cause a second
// event of the same kind, that one gets a separate event, and the outer one stays unchanged.
KeptEvent::KeptEvent(EventKind kind) {
    Kept *k = kept_slot(kind);
    if (k && !k->busy) {
        k->busy = true;
        busy_ = &k->busy;
        e_ = &k->e;
    } else {
        own_ = std::make_unique<Event>();
        e_ = own_.get();
    }
    // Only these three fields are set afresh. The rest may still hold values of an earlier event,
    // so whoever fills a KeptEvent must set or clear every field that its kind uses.
    e_->kind = kind;
    e_->call = 0;
    e_->op = HostOp::none;
    if (!op_stack().empty()) {
        const std::size_t i = op_stack().back();
        e_->call = i + 1;
        e_->op = state().journal[i].op;
    }
}

// Gives the slot back but leaves the contents, whose memory the next event uses again.
KeptEvent::~KeptEvent() {
    if (busy_) *busy_ = false;
}

void created(Tag t, int edit) {
    // Leaves before any work when nobody listens, since objects can be made in great numbers.
    if (!listening()) return;
    const Obj *o = any_object(t);
    if (!o) return;
    KeptEvent k(EventKind::created);
    Event &e = *k;
    e.tag = t;
    e.object = o->kind;
    e.type = o->type;
    e.subtype = o->subtype;
    e.edit = edit;
    e.request = request_of(*o, t);
    e.index = 0;
    e.name.clear();
    e.point = {};
    e.vec = {};
    e.tags.clear();
    if (e.request >= 0) {
        e.index = static_cast<int>(t - state().request_first[e.request]) + 1;
        append_offset_name(&e.name, e.request, e.index);
    }
    // A stored name replaces the offset name set above, in the same order of preference as
    // name_of.
    if (const ObjExtra *x = extra_of(*o); x && !x->name.empty()) e.name = x->name;
    if (const ObjPlace *x = place_of(*o)) {
        // What point and vec mean depends on the kind: origin and normal for planes and points,
        // the two ends for a datum axis. Other kinds leave them zeroed.
        if (o->kind == ObjectKind::plane || o->kind == ObjectKind::point) {
            e.point = x->origin;
            e.vec = x->normal;
        } else if (o->kind == ObjectKind::datum_axis) {
            e.point = x->from;
            e.vec = x->to;
        } else if (o->kind == ObjectKind::group) {
            e.tags = x->members;
        }
    }
    emit(e);
}

void created_offsets(const std::vector<Tag> &made, int first_edit, int request) {
    if (!listening() || made.empty()) return;
    // The curves of one request, of which a copy series makes a million: one record for them
    // all, and their names "offsetR.I" made from the request's part once.
    KeptEvent k(EventKind::created);
    Event &e = *k;
    e.request = request;
    e.point = {};
    e.vec = {};
    e.tags.clear();
    char name[48] = "offset";
    // The name up to the dot, such as "offset2.", is written once; each curve then overwrites only
    // the digits after it.
    char *const place = std::to_chars(name + 6, name + 24, request + 1).ptr;
    *place = '.';
    const Tag first = state().request_first[static_cast<std::size_t>(request)];
    for (std::size_t i = 0; i < made.size(); ++i) {
        const Tag t = made[i];
        // Matches the numbering of log_creations: with first_edit 10, the third curve has edit 12.
        const int edit = first_edit + static_cast<int>(i);
        const Obj *o = any_object(t);
        if (!o || !o->offset || o->extra || t < first) {
            // A curve with an extra record may have its own name, and other objects do not fit the
            // shared fields, so created builds their events in full. The shared slot is busy
            // meanwhile, so created uses a separate event and e keeps its values for the next
            // curve.
            created(t, edit);
            continue;
        }
        e.tag = t;
        e.object = o->kind;
        e.type = o->type;
        e.subtype = o->subtype;
        e.edit = edit;
        e.index = static_cast<int>(t - first) + 1;
        const char *end = std::to_chars(place + 1, name + sizeof name, e.index).ptr;
        e.name.assign(name, static_cast<std::size_t>(end - name));
        emit(e);
    }
}

// Outside any operation this is the number of the last journaled call, or 0 if there is none yet.
// Inside nested operations it is the innermost one, which need not be the last in the journal.
std::uint64_t current_seq() {
    if (!op_stack().empty()) return op_stack().back() + 1;
    return state().journal.size();
}

// Expands the compact record into readable form; seq must lie between 1 and the journal's size.
// Argument text is made only here: tag 57 with value 2 becomes "#57, 2".
Call call_of(std::uint64_t seq) {
    const State &s = state();
    const CallRec &r = s.journal[seq - 1];
    Call c;
    c.seq = seq;
    c.op = r.op;
    c.status = r.status;
    c.injected = r.injected;
    c.tag = r.tag;
    c.value = r.value;
    switch (r.args) {
    case Args::none: break;
    case Args::text: c.args.assign(s.call_texts, r.text_at, r.text_size); break;
    case Args::tag: c.args = "#" + std::to_string(r.tag); break;
    case Args::tag_value: c.args = "#" + std::to_string(r.tag) + ", " + std::to_string(r.value); break;
    }
    return c;
}

HostOp current_op() {
    if (op_stack().empty()) return HostOp::none;
    return state().journal[op_stack().back()].op;
}

namespace {
void record_violation(Violation v, std::uint64_t at, bool notify) {
    State &s = state();
    // violations and violation_at grow together, entry for entry, so both must be changed as a
    // pair. The violation is stored before the event goes out, so a listener that reads the list
    // finds it there.
    s.violations.push_back(v);
    violation_at().push_back(at);
    if (notify && listening()) {
        Event e = event(EventKind::violation);
        e.violation = std::move(v);
        emit(e);
    }
}
}  // namespace

// Fills in call, op and text itself, so the caller sets only the kind and its details. Outside an
// operation call is 0, while the recorded position is still that of the last call, which keeps the
// violation in its place in the journal.
void violation(Violation v, const std::string &text) {
    const bool in_call = !op_stack().empty();
    v.call = in_call ? current_seq() : 0;
    v.op = current_op();
    v.text = in_call ? "call #" + std::to_string(v.call) + " " + op_name(v.op) + ": " + text : text;
    record_violation(std::move(v), current_seq(), true);
}

void violation(ViolationKind kind, const std::string &text) {
    Violation v;
    v.kind = kind;
    violation(std::move(v), text);
}

// To be called from a catch handler, after the operation's Op has been destroyed. It turns the
// exception into a violation and the host_failure status, and lets no exception out itself.
int escaped(HostOp op) {
    try {
        State &s = state();
        std::string why = what_of_current_exception();
        std::optional<std::size_t> at = unwound_slot();
        // Emptied at once, so that a later exception that passed through no Op is not blamed on
        // this call.
        unwound_slot().reset();
        Violation v;
        v.kind = ViolationKind::exception;
        v.op = op;
        v.what = why;
        // The entry is used only if it exists and belongs to the same operation. Otherwise, for
        // instance when the exception came before an Op was complete, the violation is told
        // without a call number.
        if (at && *at < s.journal.size() && s.journal[*at].op == op) {
            CallRec &c = s.journal[*at];
            const std::uint64_t seq = *at + 1;
            c.status = err::host_failure;
            v.call = seq;
            v.text = "call #" + std::to_string(seq) + " " + op_name(op) + ": ended by an exception: " + why;
            record_violation(v, seq, true);
            // The call's own event was held back while it unwound: its status is this one.
            Event e;
            e.kind = EventKind::call;
            e.call = seq;
            e.op = op;
            e.status = c.status;
            e.injected = c.injected;
            emit(e);
        } else {
            v.text = std::string(op_name(op)) + " ended by an exception: " + why;
            record_violation(v, current_seq(), true);
        }
    } catch (...) {
        // Out of memory while reporting: the status still tells the tool.
    }
    return err::host_failure;
}

// Null gives an empty string without a violation. Text that does not convert is reported with its
// raw bytes, and whatever the conversion wrote is still returned, so the operation can go on.
std::string decode(const char *text, const char *what) {
    if (!text) return {};
    std::string out;
    bool bad = !cp932_to_utf8(text, std::strlen(text), &out);
    if (bad) {
        std::string hex;
        // Read as unsigned char because a negative char would be widened and printed as "ffffff81"
        // instead of "81", too long for the buffer.
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", *p);
            if (!hex.empty()) hex += ' ';
            hex += b;
        }
        Violation v;
        v.kind = ViolationKind::not_cp932;
        v.bytes = text;
        violation(std::move(v), std::string(what) + " is not code page 932 text (bytes " + hex + ")");
    }
    return out;
}

// Escapes newlines, quotes and backslashes, so that a text with line breaks stays on one line of a
// message and its end can be told.
std::string quoted(const std::string &utf8) {
    std::string r = "\"";
    for (char c : utf8) {
        if (c == '\n') r += "\\n";
        else if (c == '"') r += "\\\"";
        else if (c == '\\') r += "\\\\";
        else r += c;
    }
    return r + "\"";
}

// Tries 15 digits first, which shows 0.1 as "0.1", and falls back to 17 when reading the text back
// gives another number: 0.1 + 0.2 would read back as 0.3, so it becomes 0.30000000000000004. The
// test for finite values matters for NaN, which is unequal even to itself.
std::string fmt_num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::isfinite(v) && std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Reads three doubles, so a pointer that is not null must lead to at least that many.
std::string fmt_vec(const double *v) {
    if (!v) return "null";
    return "(" + fmt_num(v[0]) + ", " + fmt_num(v[1]) + ", " + fmt_num(v[2]) + ")";
}

std::string ptr_arg(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

void *hand_out(std::size_t bytes, std::size_t length, HostArray kind, const std::string &what) {
    void *p = memory::allocate(bytes);
    try {
        // The array is entered with the call that made it, so that later checks can name its
        // origin. If the entry cannot be made, the memory is given back before the exception goes
        // on, as nothing else knows of it.
        state().arrays[p] = ArrayRec{kind, what, length, current_seq(), false};
    } catch (...) {
        memory::discard(p);
        throw;
    }
    return p;
}

// ---- operations ---------------------------------------------------------------------------

Op::Op(HostOp name, bool needs_bracket) : uncaught_(std::uncaught_exceptions()) {
    State &s = state();
    // Counts the calls of this one operation from 1, including those blocked below; the faults are
    // looked up by this number.
    const int n = ++s.counts[static_cast<std::size_t>(name)];
    CallRec c;
    c.op = name;
    s.journal.push_back(c);
    index_ = s.journal.size() - 1;
    seq_ = index_ + 1;
    // Pushed before the bracket test, so that the violation below is told as part of this call.
    op_stack().push_back(index_);
    if (needs_bracket && s.depth <= 0) {
        blocked_ = true;
        block_status_ = err::not_initialized;
        try {
            violation(ViolationKind::outside_bracket, "called outside UF_initialize / UF_terminate");
        } catch (...) {
            op_stack().pop_back();  // no destructor runs for a constructor that throws
            throw;
        }
        // A call outside the bracket keeps its own status: an injected fault set for the same call
        // is not looked at.
        return;
    }
    if (s.faults.empty()) return;
    // A fault is set for one call by number: an entry {name, 3} blocks the third call of that
    // operation with the given status and leaves the others alone.
    auto f = s.faults.find({name, n});
    if (f != s.faults.end()) {
        blocked_ = true;
        block_status_ = f->second;
        injected_ = true;
        s.journal[index_].injected = true;
    }
}

Op::~Op() {
    // Compared with the count at construction, so an Op that lives and ends normally inside a
    // destructor during unwinding is not taken for a failed one.
    const bool unwinding = std::uncaught_exceptions() > uncaught_;
    // When nested operations unwind together, the outer one runs this last and overwrites the
    // inner index, so the handler of the outer call finds its own entry.
    if (unwinding) unwound_slot() = index_;
    auto &st = op_stack();
    if (!st.empty() && st.back() == index_) st.pop_back();
    // An operation that an exception ends is told by its handler, with its final status.
    if (unwinding || !listening()) return;
    try {
        const CallRec &c = state().journal[index_];
        KeptEvent k(EventKind::call);
        Event &e = *k;
        // The stack is already popped, so KeptEvent has filled in the enclosing call, if any; call
        // and op must be set to this operation's own.
        e.call = seq_;
        e.op = c.op;
        e.status = c.status;
        e.injected = c.injected;
        emit(e);
    } catch (...) {
        // Out of memory making the event: the call itself is done.
    }
}

// The texts of all calls lie end to end in one string, and the record holds only start and length.
// The start must be taken before the append: with 40 characters stored, "1, 2" gets text_at 40 and
// text_size 4.
void Op::args(const std::string &a) {
    State &s = state();
    if (index_ >= s.journal.size()) return;
    CallRec &c = s.journal[index_];
    c.args = Args::text;
    c.text_at = static_cast<std::uint32_t>(s.call_texts.size());
    c.text_size = static_cast<std::uint32_t>(a.size());
    s.call_texts += a;
}

// Checks the tag first, so that a tag read from released memory is reported under this call. Only
// the number is stored; call_of makes the text when someone asks for it.
void Op::args_tag(Tag t) {
    memory::check_tag(t);
    target(t);
    State &s = state();
    if (index_ < s.journal.size()) s.journal[index_].args = Args::tag;
}

void Op::args_tag_value(Tag t, long long value) {
    memory::check_tag(t);
    target(t, value);
    State &s = state();
    if (index_ < s.journal.size()) s.journal[index_].args = Args::tag_value;
}

// Stores tag and value without choosing how the arguments are shown, so an operation can set its
// own text with args as well.
void Op::target(Tag t, long long value) {
    State &s = state();
    if (index_ >= s.journal.size()) return;
    s.journal[index_].tag = t;
    s.journal[index_].value = value;
}

// Hands the status back, so that an operation can record and return it in one statement. The event
// sent by ~Op takes its status from this record.
int Op::done(int status) {
    State &s = state();
    if (index_ < s.journal.size()) s.journal[index_].status = status;
    return status;
}

CallbackScope::CallbackScope(const std::string &what) : what_(what) {
    State &s = state();
    // Each callback run gets a new number, so records attached during it can be told from those of
    // an outer or earlier run of the same callback.
    serial_ = ++s.callback_serial;
    s.callback_stack.push_back(serial_);
}

CallbackScope::~CallbackScope() {
    State &s = state();
    if (!s.callback_stack.empty()) s.callback_stack.pop_back();
    // Records still attached under this run's number were not released in time: each one is
    // reported and then dropped, so it is told once. Those of other runs are left to their own
    // scopes. erase returns the next entry, which is why the loop moves on only in the other
    // branch.
    for (auto it = s.attached.begin(); it != s.attached.end();) {
        if (it->second.callback == serial_) {
            Violation v;
            v.kind = ViolationKind::record_not_released;
            v.item = it->second.item;
            violation(std::move(v), std::string("styler value record not released: used by ") + op_name(it->second.op) +
                                        " in " + what_ + " and not given to UF_STYLER_free_value before the callback returned");
            it = s.attached.erase(it);
        } else {
            ++it;
        }
    }
}

void new_session() {
    // Must come first: the arrays are known only through the old State, which the next line
    // destroys.
    free_all(state());
    holder().s = std::make_unique<State>();
    // Until this is set, current points at the destroyed State, so nothing that calls state() may
    // come between.
    current = holder().s.get();
    violation_at().clear();
    // Sent before populate, so that a listener can clear its records first and then receive the
    // new WCS and matrix.
    emit(event(EventKind::reset));
    populate();
}

bool operation_running() { return !op_stack().empty(); }

const std::vector<std::uint64_t> &violation_positions() { return violation_at(); }

// An empty function turns the events off, since listening() then gives false.
void set_listener(std::function<void(const Event &)> listener) { listener_slot() = std::move(listener); }

}  // namespace internal

}  // namespace standin
