// The stand-in's one host state and the control interface over it.
#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "internal.h"
#include "memory.h"

namespace standin {
namespace internal {

namespace {

void free_all(State &s) { memory::free_all(s); }

struct Holder {
    std::unique_ptr<State> s = std::make_unique<State>();
    bool ready = false;
    ~Holder() { free_all(*s); }
};
Holder &holder() {
    static Holder h;
    return h;
}

std::vector<std::size_t> &op_stack() {
    static std::vector<std::size_t> st;
    return st;
}

// The journal entry of the last operation that an exception unwound, for its handler.
std::optional<std::size_t> &unwound_slot() {
    static std::optional<std::size_t> u;
    return u;
}

std::string what_of_current_exception() {
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

std::function<void(const Event &)> &listener_slot() {
    static std::function<void(const Event &)> l;
    return l;
}

std::string kind_of(int type, int subtype) {
    switch (type) {
    case type::point: return "point";
    case type::line: return "line";
    case type::arc: return "arc";
    case type::conic: return "ellipse";
    case type::spline: return "spline";
    case type::group: return "group";
    case type::csys: return "csys";
    case type::plane: return "plane";
    case type::matrix: return "matrix";
    case type::datum_axis: return "datum axis";
    case type::solid:
        return subtype == subtype::solid_edge ? "edge" : subtype == subtype::solid_face ? "face" : "body";
    default: return "object";
    }
}

}  // namespace

void populate();

State &state() {
    Holder &h = holder();
    if (!h.ready) {
        h.ready = true;
        populate();
    }
    return *h.s;
}

// A fresh session: the WCS and its matrix object exist from the start.
void populate() {
    Obj &m = new_object(type::matrix, 0, "matrix", "WCS matrix");
    m.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Tag mt = m.info.tag;
    Obj &c = new_object(type::csys, 0, "csys", "WCS");
    c.matrix_tag = mt;
    state().wcs = c.info.tag;
}

std::vector<std::string> &dialog_path() {
    static std::vector<std::string> p = [] {
        const char *env = std::getenv("QUENLAR_DIALOG_PATH");
        return std::vector<std::string>{env && *env ? std::string(env) : std::string(".")};
    }();
    return p;
}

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
    State &s = state();
    if (t < first_object_tag || t - first_object_tag >= s.objs.size()) return nullptr;
    return &s.objs[t - first_object_tag];
}

Obj *live_object(Tag t) {
    Obj *o = any_object(t);
    return o && o->info.alive ? o : nullptr;
}

Obj &new_object(int type, int subtype, const std::string &kind, const std::string &name) {
    State &s = state();
    Obj o;
    o.info.tag = static_cast<Tag>(s.objs.size() + first_object_tag);
    o.info.type = type;
    o.info.subtype = subtype;
    o.info.kind = kind.empty() ? kind_of(type, subtype) : kind;
    o.info.name = name;
    s.objs.push_back(std::move(o));
    return s.objs.back();
}

std::string describe_tag(Tag t) {
    const Obj *o = any_object(t);
    std::string r;
    if (!o) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "no object #%u", static_cast<unsigned>(t));
        return buf;
    }
    r = o->info.kind;
    if (!o->info.name.empty()) r += " '" + o->info.name + "'";
    r += " #" + std::to_string(t);
    return r;
}

void log_edit(const std::string &what, Tag t, int before) {
    EditRec e;
    e.pub.what = what;
    e.pub.tag = t;
    e.before = before;
    state().edits.push_back(e);
}

// ---- reporting ----------------------------------------------------------------------------

namespace {
void record_violation(std::uint64_t seq, const std::string &text, bool notify);
}

void emit(const std::string &kind, const std::string &text) {
    auto &l = listener_slot();
    if (!l) return;
    try {
        l(Event{kind, text});
    } catch (...) {
        // Not sent to the listener again: it just failed on an event.
        std::string op = current_op();
        std::string v = "event listener threw: " + what_of_current_exception();
        record_violation(current_seq(), op.empty() ? v : "call #" + std::to_string(current_seq()) + " " + op + ": " + v,
                         false);
    }
}

std::uint64_t current_seq() {
    State &s = state();
    if (!op_stack().empty()) return s.journal[op_stack().back()].seq;
    return s.journal.size();
}

std::string current_op() {
    if (op_stack().empty()) return {};
    return state().journal[op_stack().back()].op;
}

namespace {
void record_violation(std::uint64_t seq, const std::string &text, bool notify) {
    State &s = state();
    s.violations.push_back(text);
    s.violation_seq.push_back(seq);
    if (notify) emit("violation", text);
}
}  // namespace

void violation(const std::string &text) {
    std::uint64_t seq = current_seq();
    std::string op = current_op();
    record_violation(seq, op.empty() ? text : "call #" + std::to_string(seq) + " " + op + ": " + text, true);
}

int escaped(const char *op) {
    try {
        State &s = state();
        std::string why = what_of_current_exception();
        std::optional<std::size_t> at = unwound_slot();
        unwound_slot().reset();
        if (at && *at < s.journal.size() && s.journal[*at].op == op) {
            Call &c = s.journal[*at];
            c.status = err::host_failure;
            record_violation(c.seq, "call #" + std::to_string(c.seq) + " " + op + ": ended by an exception: " + why, true);
        } else {
            record_violation(current_seq(), std::string(op) + " ended by an exception: " + why, true);
        }
    } catch (...) {
        // Out of memory while reporting: the status still tells the tool.
    }
    return err::host_failure;
}

std::string decode(const char *text, const char *what) {
    if (!text) return {};
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::size_t inleft = std::strlen(text);
    std::string out;
    std::vector<char> buf(inleft * 4 + 16);
    char *in = const_cast<char *>(text);
    bool bad = false;
    while (inleft > 0) {
        char *o = buf.data();
        std::size_t oleft = buf.size();
        std::size_t r = iconv(cd, &in, &inleft, &o, &oleft);
        out.append(buf.data(), o);
        if (r == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or a sequence cut short at the end: one byte becomes U+FFFD.
            bad = true;
            out += "\xEF\xBF\xBD";
            ++in;
            --inleft;
        }
    }
    iconv_close(cd);
    if (bad) {
        std::string hex;
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", *p);
            if (!hex.empty()) hex += ' ';
            hex += b;
        }
        violation(std::string(what) + " is not code page 932 text (bytes " + hex + ")");
    }
    return out;
}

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

std::string fmt_num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::isfinite(v) && std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string fmt_vec(const double *v) {
    if (!v) return "null";
    return "(" + fmt_num(v[0]) + ", " + fmt_num(v[1]) + ", " + fmt_num(v[2]) + ")";
}

void *hand_out(std::size_t bytes, const std::string &what) {
    void *p = memory::allocate(bytes);
    try {
        state().arrays[p] = ArrayRec{what, current_seq(), false};
    } catch (...) {
        memory::discard(p);
        throw;
    }
    return p;
}

// ---- operations ---------------------------------------------------------------------------

Op::Op(const char *name, bool needs_bracket) : uncaught_(std::uncaught_exceptions()) {
    State &s = state();
    int n = ++s.counts[name];
    Call c;
    c.seq = s.journal.size() + 1;
    c.op = name;
    s.journal.push_back(c);
    index_ = s.journal.size() - 1;
    seq_ = c.seq;
    op_stack().push_back(index_);
    if (needs_bracket && s.depth <= 0) {
        blocked_ = true;
        block_status_ = err::not_initialized;
        try {
            violation("called outside UF_initialize / UF_terminate");
        } catch (...) {
            op_stack().pop_back();  // no destructor runs for a constructor that throws
            throw;
        }
        return;
    }
    auto f = s.faults.find({name, n});
    if (f != s.faults.end()) {
        blocked_ = true;
        block_status_ = f->second;
        injected_ = true;
        s.journal[index_].injected = true;
    }
}

Op::~Op() {
    if (std::uncaught_exceptions() > uncaught_) unwound_slot() = index_;
    auto &st = op_stack();
    if (!st.empty() && st.back() == index_) st.pop_back();
}

void Op::args(const std::string &a) {
    State &s = state();
    if (index_ < s.journal.size()) s.journal[index_].args = a;
}

int Op::done(int status) {
    State &s = state();
    if (index_ < s.journal.size()) s.journal[index_].status = status;
    return status;
}

CallbackScope::CallbackScope(const std::string &what) : what_(what) {
    State &s = state();
    serial_ = ++s.callback_serial;
    s.callback_stack.push_back(serial_);
}

CallbackScope::~CallbackScope() {
    State &s = state();
    if (!s.callback_stack.empty()) s.callback_stack.pop_back();
    for (auto it = s.attached.begin(); it != s.attached.end();) {
        if (it->second.callback == serial_) {
            violation("styler value record not released: used by " + it->second.op + " in " + what_ +
                      " and not given to UF_STYLER_free_value before the callback returned");
            it = s.attached.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace internal

using namespace internal;

// ---- session ------------------------------------------------------------------------------

void reset() {
    // The running operation holds references into the state; a reset under it would leave
    // them dangling (and its dialog or selection half open).
    if (!op_stack().empty()) {
        violation("reset() called while " + current_op() + " is running; the session is not reset");
        return;
    }
    free_all(state());
    holder().s = std::make_unique<State>();
    populate();
}

// ---- part model ---------------------------------------------------------------------------

Tag add_object(int t, int st, const std::string &name) { return new_object(t, st, {}, name).info.tag; }

Tag add_curve(const Curve &c, const std::string &name) {
    int t = 0;
    std::string kind;
    switch (c.form) {
    case Curve::Form::line: t = type::line; kind = "line"; break;
    case Curve::Form::arc: t = type::arc; kind = "arc"; break;
    case Curve::Form::ellipse: t = type::conic; kind = "ellipse"; break;
    case Curve::Form::spline: t = type::spline; kind = "spline"; break;
    default: throw std::invalid_argument("add_curve: the curve has no line, arc, ellipse or spline form");
    }
    geom::ShapeRef shape;
    if (geom::available()) {
        std::string error;
        shape = geom::make_curve(c, &error);
        if (!shape) throw std::invalid_argument("add_curve " + (name.empty() ? kind : name) + ": " + error);
    }
    Obj &o = new_object(t, 0, kind, name);
    o.info.curve = c;
    o.info.has_geometry = shape != nullptr;
    o.shape = shape;
    return o.info.tag;
}

Tag add_point(const Vec3 &p, const std::string &name) {
    Obj &o = new_object(type::point, 0, "point", name);
    o.info.origin = p;
    return o.info.tag;
}

std::vector<Tag> add_box(const Vec3 &corner, const Vec3 &size, const std::string &name) {
    new_object(type::solid, subtype::solid_body, "body", name);
    for (int i = 0; i < 6; ++i)
        new_object(type::solid, subtype::solid_face, "face", name.empty() ? "" : name + ".f" + std::to_string(i));
    std::vector<geom::ShapeRef> shapes;
    if (geom::available()) shapes = geom::box_edges(corner, size);
    std::vector<Tag> edges;
    for (int i = 0; i < 12; ++i) {
        Obj &e = new_object(type::solid, subtype::solid_edge, "edge",
                            name.empty() ? "" : name + ".e" + std::to_string(i));
        if (static_cast<std::size_t>(i) < shapes.size() && shapes[i]) {
            e.shape = shapes[i];
            e.info.has_geometry = true;
            e.info.curve = geom::describe(shapes[i]);
        }
        edges.push_back(e.info.tag);
    }
    return edges;
}

void set_display_part(bool displayed) { state().display_part = displayed; }

void set_wcs(const Mat9 &rows, const Vec3 &origin) {
    Obj *c = any_object(state().wcs);
    if (!c) return;
    c->info.origin = origin;
    if (Obj *m = any_object(c->matrix_tag)) m->matrix = rows;
}

Tag wcs_tag() { return state().wcs; }
void set_display_color(int color) { state().display_color = color; }

std::optional<ObjectInfo> object(Tag t) {
    if (const Obj *o = any_object(t)) return o->info;
    return std::nullopt;
}

std::vector<ObjectInfo> objects() {
    std::vector<ObjectInfo> r;
    for (const Obj &o : state().objs) r.push_back(o.info);
    return r;
}

std::vector<Tag> live_objects(int t) {
    std::vector<Tag> r;
    for (const Obj &o : state().objs)
        if (o.info.alive && o.info.type == t) r.push_back(o.info.tag);
    return r;
}

Tag find(const std::string &name) {
    for (const Obj &o : state().objs)
        if (o.info.name == name) return o.info.tag;
    return 0;
}

std::vector<Vec3> polyline(Tag t, double tol) {
    const Obj *o = any_object(t);
    if (!o || !o->shape) return {};
    return geom::sample(o->shape, tol);
}

bool write_step(const std::string &path, const std::vector<Tag> &tags, std::string *error) {
    std::vector<geom::ShapeRef> shapes;
    if (tags.empty()) {
        for (const Obj &o : state().objs)
            if (o.info.alive && o.shape) shapes.push_back(o.shape);
    } else {
        for (Tag t : tags) {
            const Obj *o = any_object(t);
            if (!o || !o->shape) {
                if (error) *error = describe_tag(t) + " has no geometry";
                return false;
            }
            shapes.push_back(o->shape);
        }
    }
    return geom::write_step(path, shapes, error);
}

bool geometry_available() { return geom::available(); }

// ---- undo ---------------------------------------------------------------------------------

std::vector<Mark> marks() {
    std::vector<Mark> r;
    for (const MarkRec &m : state().marks) r.push_back(m.pub);
    return r;
}

std::vector<Edit> edits() {
    std::vector<Edit> r;
    for (const EditRec &e : state().edits) r.push_back(e.pub);
    return r;
}

// ---- display ------------------------------------------------------------------------------

bool highlighted(Tag t) { return state().highlight.count(t) > 0; }
std::vector<Tag> highlighted_tags() { return {state().highlight.begin(), state().highlight.end()}; }
std::vector<Cone> coneheads() { return state().cones; }
std::optional<Cone> last_conehead() { return state().last_cone; }
int refresh_count() { return state().refreshes; }
std::string status_line() { return state().status_line; }
std::vector<std::string> syslog() { return state().syslog; }

std::string syslog_text() {
    std::string r;
    for (const auto &p : state().syslog) r += p;
    return r;
}

std::vector<std::string> listing() { return state().listing; }

std::string listing_text() {
    std::string r;
    for (const auto &p : state().listing) r += p;
    return r;
}

void set_listing_openable(bool openable) {
    state().listing_openable = openable;
    if (!openable) state().listing_open = false;
}

std::vector<MessageBox> message_boxes() { return state().boxes; }

// ---- bracket, memory, violations ----------------------------------------------------------

int init_depth() { return state().depth; }

std::size_t held_arrays() { return state().arrays.size(); }

std::vector<std::string> violations() { return state().violations; }

std::vector<std::string> end_run() {
    State &s = state();
    if (s.depth != 0)
        violation("the run ended with the UF_initialize / UF_terminate bracket at depth " + std::to_string(s.depth));
    memory::check_held(s);
    for (auto &a : s.arrays) {
        if (a.second.reported) continue;
        a.second.reported = true;
        violation(a.second.what + " handed out by call #" + std::to_string(a.second.seq) + " was never given to UF_free");
    }
    for (auto &l : s.string_lists) {
        if (l.reported) continue;
        l.reported = true;
        violation("string list of " + std::to_string(l.num_ids) + " objects made by call #" + std::to_string(l.seq) +
                  " was never given to UF_MODL_free_string_list");
    }
    return s.violations;
}

// ---- journal ------------------------------------------------------------------------------

std::vector<Call> journal() { return state().journal; }
std::map<std::string, int> call_counts() { return state().counts; }

std::string journal_text(std::size_t around) {
    const State &s = state();
    std::ostringstream out;
    auto line = [&](const Call &c) {
        out << '#' << c.seq << ' ' << c.op << '(' << c.args << ") = " << c.status;
        if (c.injected) out << " [injected]";
        out << '\n';
    };
    auto show_violations = [&](std::uint64_t seq) {
        for (std::size_t i = 0; i < s.violations.size(); ++i)
            if (s.violation_seq[i] == seq) out << "    !! " << s.violations[i] << '\n';
    };
    show_violations(0);
    bool gap = false;
    for (const Call &c : s.journal) {
        bool near = around == 0;
        for (std::size_t i = 0; !near && i < s.violation_seq.size(); ++i) {
            std::uint64_t v = s.violation_seq[i];
            near = c.seq + around >= v && c.seq <= v + around;
        }
        if (!near) {
            gap = true;
            continue;
        }
        if (gap) out << "    ...\n";
        gap = false;
        line(c);
        show_violations(c.seq);
    }
    if (gap) out << "    ...\n";
    return out.str();
}

// ---- fault injection ----------------------------------------------------------------------

void inject_fault(const std::string &op, int nth, int status) {
    // A "failure" with status 0 would report success having written nothing.
    if (status == 0) throw std::invalid_argument("inject_fault " + op + ": the status of a fault is not 0");
    if (op == "UF_free") return;  // it has no status to fail with
    state().faults[{op, nth}] = status;
}
void clear_faults() { state().faults.clear(); }

// ---- scripted UI --------------------------------------------------------------------------

void queue_selection(int response, const std::vector<Tag> &picks) {
    state().selections.push_back(SelAnswer{response, picks});
}

void queue_vector(int response, const Vec3 &vec, const Vec3 &point) {
    state().vectors.push_back(VecAnswer{response, vec, point});
}

std::string describe(const Step &s) {
    switch (s.kind) {
    case Step::Kind::set_real: return "set " + s.item + " = " + fmt_num(s.real);
    case Step::Kind::set_int: return "set " + s.item + " = " + std::to_string(s.integer);
    case Step::Kind::choose: return "choose " + s.item + " " + std::to_string(s.integer);
    case Step::Kind::toggle: return "toggle " + s.item;
    case Step::Kind::press: return "press " + s.item;
    case Step::Kind::ok: return "OK";
    case Step::Kind::apply: return "Apply";
    case Step::Kind::cancel: return "Cancel";
    case Step::Kind::close_box: return "close box";
    }
    return "?";
}

void queue_dialog(const std::vector<Step> &script) { state().scripts.push_back(script); }
void set_dialog_path(const std::vector<std::string> &dirs) { dialog_path() = dirs; }
std::vector<DialogSnapshot> dialog_snapshots() { return state().snapshots; }
std::vector<int> dialog_responses() { return state().responses; }
std::string last_dialog_error() { return state().last_dialog_error; }
std::size_t pending_selections() { return state().selections.size(); }
std::size_t pending_dialogs() { return state().scripts.size(); }
std::size_t pending_vectors() { return state().vectors.size(); }
void drop_pending_dialogs() { state().scripts.clear(); }
void drop_pending_vectors() { state().vectors.clear(); }

// ---- curve operations ---------------------------------------------------------------------

void queue_offset_direction(int status, const Vec3 &dir, const Vec3 &draft, const Vec3 &point) {
    state().directions.push_back(DirAnswer{status, dir, draft, point});
}

void queue_offset_result(int status) { state().offset_results.push_back(status); }

std::vector<OffsetRequest> offset_requests() { return state().requests; }

// ---- events -------------------------------------------------------------------------------

void set_event_listener(std::function<void(const Event &)> listener) { listener_slot() = std::move(listener); }

}  // namespace standin
