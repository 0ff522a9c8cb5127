// The operations of the core library, but for the string lists (string_list.cpp) and the
// curve operations (curve_ops.cpp).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core_ops.h"
#include "memory.h"

using namespace standin;
using namespace standin::internal;

namespace standin::internal {

// Gives a tag as "#" and its decimal number, so tag 42 becomes "#42" and the null tag "#0". The
// tag goes through memory::check_tag before it is printed.
std::string tag_arg(tag_t t) {
    memory::check_tag(t);
    return "#" + std::to_string(t);
}

// Euclidean length: {3, 4, 0} gives 5. The components are squared without scaling, so very large
// ones overflow to infinity and very small ones vanish to 0; usable_direction turns both away.
double norm(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Looks the object up with any_object, which also finds objects that are no longer alive. If there
// is no object or it has no place record, the answer is a default Vec3 rather than an error.
Vec3 wcs_origin() {
    const Obj *c = any_object(state().wcs);
    const ObjPlace *x = c ? place_of(*c) : nullptr;
    return x ? x->origin : Vec3{};
}

// Takes two steps, because a coordinate system holds only the tag of its matrix: first the WCS
// object, then the matrix object named by its matrix_tag. A gap at either step gives the identity.
// The nine values are three rows of three, the same layout UF_MTX3_initialize_z writes.
Mat9 wcs_rows() {
    const Obj *c = any_object(state().wcs);
    const ObjPlace *x = c ? place_of(*c) : nullptr;
    const Obj *m = x ? any_object(x->matrix_tag) : nullptr;
    const ObjPlace *mx = m ? place_of(*m) : nullptr;
    return mx ? mx->matrix : Mat9{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

}  // namespace standin::internal

namespace {

// Only reports a change of highlighting; the caller must already have made it with light or
// unlight. Without a listener no event is built at all.
void told_highlight(Tag t, bool on) {
    if (!listening()) return;
    KeptEvent k(EventKind::highlighted);
    k->tag = t;
    k->on = on;
    emit(*k);
}

// Tells whether a vector can be divided by its length. The length must be finite and above 1e-300,
// so {0, 0, 0} fails, and so does {1e200, 0, 0}, whose square overflows to infinity.
bool usable_direction(const double *v) {
    double n = norm(v);
    return std::isfinite(n) && n > 1e-300;
}

// A point or direction handed in with an infinite or NaN component is the caller's fault: no
// object can be placed by it. place is the argument's place among the operation's, from 1.
bool finite_vector(const double *v, int place, const char *what) {
    // On failure the violation is recorded here, but the status is left to the caller, which must
    // return its own error when this gives false.
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) return true;
    Violation x;
    x.kind = ViolationKind::not_finite;
    x.value = place;
    violation(std::move(x), std::string(what) + " " + fmt_vec(v) + " is not finite");
    return false;
}

}  // namespace

extern "C" {

// The listing window is one of the report operations, which work outside the bracket too.
int UF_UI_open_listing_window(void) try {
    // The false marks an operation that works outside the bracket. UF_initialize passes it too,
    // since it has to run before any bracket is open.
    Op op(HostOp::UF_UI_open_listing_window, false);
    // The blocked test comes before any change of state, so a blocked call leaves the listing
    // window as it was. Most operations below keep this order; UF_terminate departs from it.
    if (op.blocked()) return op.done(op.block_status());
    State &s = state();
    // A refused open leaves listing_open untouched, so a window opened earlier stays open.
    if (!s.listing_openable) return op.done(err::listing_unavailable);
    s.listing_open = true;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_open_listing_window)

int UF_UI_write_listing_window(const char *text) try {
    Op op(HostOp::UF_UI_write_listing_window, false);
    std::string t = decode(text, "the listing window text");
    // The argument is noted before the blocked test, so a blocked call still has its text on
    // record.
    op.args(quoted(t));
    if (op.blocked()) return op.done(op.block_status());
    State &s = state();
    // The open window is tested before the null pointer: a null text sent to a closed window is
    // reported as listing_not_open, not as bad_argument.
    if (!s.listing_open) {
        violation(ViolationKind::listing_not_open, "write to the listing window without a successful UF_UI_open_listing_window");
        return op.done(err::listing_not_open);
    }
    if (!text) return op.done(err::bad_argument);
    // The text is kept whether or not anyone listens; the event below is an extra copy for
    // listeners.
    s.listing.push_back(t);
    if (listening()) {
        Event e = event(EventKind::listing);
        e.text = t;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_write_listing_window)


int UF_initialize(void) try {
    Op op(HostOp::UF_initialize, false);
    if (op.blocked()) return op.done(op.block_status());
    // The bracket is a count, not a flag: two initializations need two terminations before the
    // depth is back at 0. A blocked call has returned by now and adds no level.
    ++state().depth;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_initialize)

int UF_terminate(void) try {
    Op op(HostOp::UF_terminate, false);
    State &s = state();
    // Tested ahead of the injected failure, so an unmatched call is reported even when the
    // operation is blocked, and the depth cannot be taken below 0 here.
    if (s.depth <= 0) {
        violation(ViolationKind::terminate_unmatched, "UF_terminate without a matching UF_initialize");
        return op.done(err::not_initialized);
    }
    // An injected failure still closes the bracket level, so that a tool that reports the
    // failure and goes on is not blamed for an open bracket, and a second terminate shows.
    --s.depth;
    if (op.blocked()) return op.done(op.block_status());
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_terminate)

int UF_get_fail_message(int code, char msg[133]) try {
    Op op(HostOp::UF_get_fail_message, false);
    op.args(std::to_string(code));
    if (op.blocked()) return op.done(op.block_status());
    if (!msg) return op.done(err::bad_argument);
    // Codes the stand-in does not know get a generic text, status 0.
    const char *known = fail_message(code);
    // The text is built in a local buffer of the same size as the caller's array. snprintf cuts a
    // longer message to 132 characters and still ends it with a zero byte.
    char buf[133];
    if (known) std::snprintf(buf, sizeof buf, "%s", known);
    else std::snprintf(buf, sizeof buf, "Unknown status %d.", code);
    // Copies only the text and its terminator: "Unknown status 7." has 17 characters, so 18 bytes
    // are written and the rest of the caller's array keeps its old content.
    std::memcpy(msg, buf, std::strlen(buf) + 1);
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_get_fail_message)

int UF_print_syslog(const char *text, int flag) try {
    Op op(HostOp::UF_print_syslog, false);
    std::string t = decode(text, "the system log text");
    op.args(quoted(t) + ", " + std::to_string(flag));
    op.target(0, flag);
    if (op.blocked()) return op.done(op.block_status());
    if (!text) return op.done(err::bad_argument);
    // Only the text is kept in the log; the flag goes no further than the recorded call and the
    // event's value.
    state().syslog.push_back(t);
    if (listening()) {
        Event e = event(EventKind::syslog);
        e.text = t;
        e.value = flag;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_print_syslog)

tag_t UF_PART_ask_display_part(void) try {
    Op op(HostOp::UF_PART_ask_display_part);
    // This operation returns a tag and has no status to give, so a blocked call looks to the
    // caller just like a session without a display part: both yield 0.
    if (op.blocked()) return 0;
    tag_t t = state().display_part ? part_tag : 0;
    op.args("-> " + tag_arg(t));
    return t;
} catch (...) {
    // The exception ends here instead of passing through the C interface, and the caller gets the
    // null tag.
    escaped(HostOp::UF_PART_ask_display_part);
    return 0;
}

int UF_UNDO_set_mark(int visibility, const char *name, std::int32_t *mark_id) try {
    Op op(HostOp::UF_UNDO_set_mark);
    std::string n = decode(name, "the undo mark name");
    op.args(std::to_string(visibility) + ", " + quoted(n) + ", " + ptr_arg(mark_id));
    if (op.blocked()) return op.done(op.block_status());
    if (!mark_id) return op.done(err::bad_argument);
    State &s = state();
    MarkRec m;
    // Deleting a mark only flags it, so the size keeps counting deleted ones and a number is not
    // handed out twice. With two marks stored, one of them deleted, the new one is number 3 and
    // sits at index 2; UF_UNDO_delete_mark relies on this number-minus-one rule.
    m.pub.id = static_cast<int>(s.marks.size()) + 1;
    m.pub.name = n;
    m.pub.visibility = visibility;
    // The length of the edit log is the border between old and new edits. With five edits logged,
    // at 0 to 4, the mark holds 5, and an undo to it takes back the records from index 5 on.
    m.edit_pos = s.edits.size();
    s.marks.push_back(m);
    *mark_id = m.pub.id;
    op.target(0, m.pub.id);
    if (listening()) {
        Event e = event(EventKind::mark_set);
        e.value = m.pub.id;
        e.text = n;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UNDO_set_mark)

int UF_UNDO_undo_to_last_mark(int visibility, std::int32_t *mark_id) try {
    Op op(HostOp::UF_UNDO_undo_to_last_mark);
    op.args(std::to_string(visibility) + ", " + ptr_arg(mark_id));
    if (op.blocked()) return op.done(op.block_status());
    if (!mark_id) return op.done(err::bad_argument);
    State &s = state();
    const MarkRec *mark = nullptr;
    // Searches from the newest mark backwards and stops at the first that is not deleted.
    for (auto it = s.marks.rbegin(); it != s.marks.rend() && !mark; ++it)
        if (!it->pub.deleted) mark = &*it;
    if (!mark) return op.done(err::no_mark);
    const int mark_no = mark->pub.id;
    op.target(0, mark_no);
    int taken = 0;
    // Newest first: the records backwards, and the objects of a record of many backwards.
    for (std::size_t i = s.edits.size(); i-- > mark->edit_pos;) {
        EditRec &e = s.edits[i];
        // Undone records stay in the log, and an older mark can cover them again. Suppose mark 1
        // holds 0 and mark 2 holds 3: after an undo to mark 2 and its deletion, an undo to mark 1
        // passes the records from 3 on a second time and must not apply them again.
        if (e.undone) continue;
        e.undone = true;
        for (std::uint32_t k = e.count; k-- > 0;) {
            // One record can stand for a run of consecutive tags with consecutive edit numbers.
            // With tag 40, first 10 and count 3 the loop handles tag 42 as edit 12, then 41 as
            // edit 11, then 40 as edit 10.
            const Tag tag = e.tag + k;
            Obj *o = any_object(tag);
            bool unlit = false;
            if (o) {
                switch (e.what) {
                case EditKind::create:
                case EditKind::group:
                    // Undoing a creation only clears the alive flag; the object's record stays.
                    // For a group this affects the group object alone, not its members.
                    o->alive = false;
                    unlit = unlight(*o);
                    break;
                // The object becomes live again, but not highlighted: deletion put its highlight
                // out, and highlighting is not in the edit log.
                case EditKind::remove: o->alive = true; break;
                case EditKind::blank:
                case EditKind::unblank: o->blanked = e.blanked_before; break;
                // The earlier colour is kept outside the record, in color_before under the edit
                // number that UF_OBJ_set_color logged.
                case EditKind::color: extra_of(tag).color = s.color_before[e.first]; break;
                }
            }
            // Counts objects, not records: a record of three adds 3 to the count in the closing
            // undo event.
            ++taken;
            if (!listening()) continue;
            {
                KeptEvent kept(EventKind::undone);
                Event &u = *kept;
                u.edit = static_cast<int>(e.first + k);
                u.edit_kind = e.what;
                u.tag = tag;
                u.object = o ? o->kind : ObjectKind::object;
                // The event describes the object after the step back, so a creation that was
                // undone reports on as false and a deletion that was undone reports it as true.
                u.on = o && o->alive;
                u.blanked = o && o->blanked;
                u.value = o ? color_of(*o) : 0;
                emit(u);
            }
            // Sent after the undone event, and only if the object really was highlighted until
            // now.
            if (unlit) told_highlight(tag, false);
        }
    }
    *mark_id = mark_no;
    if (listening()) {
        Event e = event(EventKind::undo);
        e.value = mark_no;
        e.count = taken;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UNDO_undo_to_last_mark)

int UF_UNDO_delete_mark(std::int32_t mark_id, const char *name) try {
    Op op(HostOp::UF_UNDO_delete_mark);
    std::string n = decode(name, "the undo mark name");
    // The name is recorded for the call but plays no part in the search; the number alone picks
    // the mark.
    op.args(std::to_string(mark_id) + ", " + quoted(n));
    op.target(0, mark_id);
    if (op.blocked()) return op.done(op.block_status());
    // Marks are numbered from 1 in the order they are set.
    auto &marks = state().marks;
    // The lower bound must be tested first: a negative number cast to size_t would turn into a
    // huge one, and 0 would index before the first mark. A mark already deleted counts as no mark.
    if (mark_id >= 1 && static_cast<std::size_t>(mark_id) <= marks.size() && !marks[mark_id - 1].pub.deleted) {
        MarkRec &m = marks[mark_id - 1];
        // Only the mark goes. Its edits stay in the log and can still be taken back through an
        // older mark.
        m.pub.deleted = true;
        if (listening()) {
            Event e = event(EventKind::mark_deleted);
            e.value = mark_id;
            e.text = m.pub.name;
            emit(e);
        }
        return op.done(0);
    }
    return op.done(err::no_mark);
} STANDIN_CATCH(HostOp::UF_UNDO_delete_mark)

int UF_OBJ_delete_object(tag_t object) try {
    Op op(HostOp::UF_OBJ_delete_object);
    op.args_tag(object);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    // Coordinate systems and matrices cannot be deleted through this call. The test follows the
    // search for a live object, so a dead tag gives no_object whatever its type.
    if (o->type == type::csys || o->type == type::matrix) return op.done(err::wrong_kind);
    // The object is flagged, not destroyed, which is what lets an undo bring it back under the
    // same tag.
    o->alive = false;
    const bool unlit = unlight(*o);  // only live objects show highlighted
    const int edit = log_edit(EditKind::remove, object);
    if (listening()) {
        Event e = event(EventKind::deleted);
        e.tag = object;
        e.object = o->kind;
        e.edit = edit;
        emit(e);
        if (unlit) told_highlight(object, false);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_OBJ_delete_object)

int UF_OBJ_set_blank_status(tag_t object, int status) try {
    Op op(HostOp::UF_OBJ_set_blank_status);
    op.args_tag_value(object, status);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    if (status != 0 && status != abi::obj_blanked) return op.done(err::bad_argument);
    // The old status must be read before the next line overwrites it, since undo restores this
    // value. Blanking an object that is already blanked is logged as an edit too, and undoing that
    // one leaves it blanked.
    bool before = o->blanked;
    o->blanked = status == abi::obj_blanked;
    const int edit = log_edit(o->blanked ? EditKind::blank : EditKind::unblank, object, before ? 1 : 0);
    if (listening()) {
        Event e = event(EventKind::blanked);
        e.tag = object;
        e.object = o->kind;
        e.on = o->blanked;
        e.edit = edit;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_OBJ_set_blank_status)

int UF_OBJ_ask_type_and_subtype(tag_t object, int *type, int *subtype) try {
    Op op(HostOp::UF_OBJ_ask_type_and_subtype);
    op.args_tag(object);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    // Both outputs are required; if either is null, neither is written.
    if (!type || !subtype) return op.done(err::bad_argument);
    *type = o->type;
    *subtype = o->subtype;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_OBJ_ask_type_and_subtype)

int UF_OBJ_set_color(tag_t object, int color) try {
    Op op(HostOp::UF_OBJ_set_color);
    op.args_tag_value(object, color);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    if (color < 0) return op.done(err::bad_argument);
    // Has to be read before the new colour is stored, because it is what the edit log hands back
    // on undo. Negative colours are refused above; there is no upper limit here.
    int before = color_of(*o);
    extra_of(object).color = color;
    const int edit = log_edit(EditKind::color, object, before);
    if (listening()) {
        Event e = event(EventKind::colored);
        e.tag = object;
        e.object = o->kind;
        e.value = color;
        e.edit = edit;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_OBJ_set_color)

int UF_DISP_set_highlight(tag_t object, int on) try {
    Op op(HostOp::UF_DISP_set_highlight);
    op.args_tag_value(object, on);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    // Any nonzero value switches the highlight on. No edit is logged, so an undo does not restore
    // an earlier highlight.
    if (on) light(*o);
    else unlight(*o);
    // Sent on each successful call, even if the object already was in the wanted state.
    told_highlight(object, on != 0);
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_DISP_set_highlight)

int UF_DISP_refresh(void) try {
    Op op(HostOp::UF_DISP_refresh);
    if (op.blocked()) return op.done(op.block_status());
    // A refresh drops the cones but leaves the objects and their highlights alone.
    state().cones.clear();
    ++state().refreshes;
    if (listening()) emit(event(EventKind::refresh));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_DISP_refresh)

int UF_DISP_ask_system_parameters(uf_disp_system_params_t *params) try {
    Op op(HostOp::UF_DISP_ask_system_parameters);
    op.args(ptr_arg(params));
    if (op.blocked()) return op.done(op.block_status());
    if (!params) return op.done(err::bad_argument);
    // Clears the whole structure first, so every field except color reaches the caller as 0 and
    // not as leftover memory.
    std::memset(params, 0, sizeof *params);
    params->color = state().display_color;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_DISP_ask_system_parameters)

int UF_CSYS_ask_wcs(tag_t *wcs) try {
    Op op(HostOp::UF_CSYS_ask_wcs);
    if (op.blocked()) return op.done(op.block_status());
    if (!wcs) return op.done(err::bad_argument);
    *wcs = state().wcs;
    op.args("-> " + tag_arg(*wcs));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CSYS_ask_wcs)

int UF_CSYS_ask_matrix_of_object(tag_t object, tag_t *matrix) try {
    Op op(HostOp::UF_CSYS_ask_matrix_of_object);
    op.args_tag(object);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(object);
    if (!o) return op.done(err::no_object);
    if (o->type != type::csys) return op.done(err::wrong_kind);
    if (!matrix) return op.done(err::bad_argument);
    // A coordinate system without a place record yields the null tag with status 0, so a caller
    // has to look at the tag as well.
    const ObjPlace *x = place_of(*o);
    *matrix = x ? x->matrix_tag : 0;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CSYS_ask_matrix_of_object)

int UF_CSYS_ask_matrix_values(tag_t matrix, double values[9]) try {
    Op op(HostOp::UF_CSYS_ask_matrix_values);
    op.args_tag(matrix);
    if (op.blocked()) return op.done(op.block_status());
    Obj *o = live_object(matrix);
    if (!o) return op.done(err::no_object);
    if (o->type != type::matrix) return op.done(err::wrong_kind);
    if (!values) return op.done(err::bad_argument);
    const ObjPlace *x = place_of(*o);
    // Values come in row order, three per axis. A matrix without a place record gives nine zeros,
    // not the identity that wcs_rows falls back on.
    for (int i = 0; i < 9; ++i) values[i] = x ? x->matrix[i] : 0;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CSYS_ask_matrix_values)

int UF_MTX3_initialize_z(const double z[3], double mtx[9]) try {
    Op op(HostOp::UF_MTX3_initialize_z);
    op.args(fmt_vec(z));
    if (op.blocked()) return op.done(op.block_status());
    if (!z || !mtx) return op.done(err::bad_argument);
    if (!usable_direction(z)) return op.done(err::zero_vector);
    double n = norm(z);
    double Z[3] = {z[0] / n, z[1] / n, z[2] / n};
    double a[3] = {1, 0, 0};
    // The helper axis must not run nearly parallel to Z, or X would shrink towards zero length and
    // lose its precision. Within about 26 degrees of the x axis, in either direction, the y axis
    // is used instead.
    if (std::fabs(Z[0]) > 0.9) a[0] = 0, a[1] = 1;
    double d = a[0] * Z[0] + a[1] * Z[1] + a[2] * Z[2];
    // Takes from the helper its share along Z, which leaves the part perpendicular to Z. The
    // choice of helper keeps its length above 0.4, so the division below is sound.
    double X[3] = {a[0] - d * Z[0], a[1] - d * Z[1], a[2] - d * Z[2]};
    double nx = norm(X);
    for (double &c : X) c /= nx;
    // Y is Z cross X, which makes the frame right-handed. Both are perpendicular unit vectors, so
    // Y has length 1 without a division.
    double Y[3] = {Z[1] * X[2] - Z[2] * X[1], Z[2] * X[0] - Z[0] * X[2], Z[0] * X[1] - Z[1] * X[0]};
    for (int i = 0; i < 3; ++i) {
        mtx[i] = X[i];
        mtx[3 + i] = Y[i];
        mtx[6 + i] = Z[i];
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MTX3_initialize_z)

int UF_MTX3_vec_multiply_t(const double v[3], const double mtx[9], double out[3]) try {
    Op op(HostOp::UF_MTX3_vec_multiply_t);
    op.args(fmt_vec(v));
    if (op.blocked()) return op.done(op.block_status());
    if (!v || !mtx || !out) return op.done(err::bad_argument);
    double r[3];
    // Adds up the rows weighted by the components of v, which takes a vector from the frame of the
    // matrix into the surrounding one. With a matrix from UF_MTX3_initialize_z, {0, 0, 5} becomes
    // five times its Z axis.
    for (int i = 0; i < 3; ++i) r[i] = v[0] * mtx[i] + v[1] * mtx[3 + i] + v[2] * mtx[6 + i];
    // Written only after all three sums are done, so out may be the same array as v.
    for (int i = 0; i < 3; ++i) out[i] = r[i];
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MTX3_vec_multiply_t)

int UF_VEC3_negate(const double v[3], double out[3]) try {
    Op op(HostOp::UF_VEC3_negate);
    op.args(fmt_vec(v));
    if (op.blocked()) return op.done(op.block_status());
    if (!v || !out) return op.done(err::bad_argument);
    double r[3] = {-v[0], -v[1], -v[2]};
    for (int i = 0; i < 3; ++i) out[i] = r[i];
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_VEC3_negate)

int UF_VEC3_copy(const double v[3], double out[3]) try {
    Op op(HostOp::UF_VEC3_copy);
    op.args(fmt_vec(v));
    if (op.blocked()) return op.done(op.block_status());
    if (!v || !out) return op.done(err::bad_argument);
    // memmove allows v and out to overlap, even to be the same array; memcpy would not.
    std::memmove(out, v, 3 * sizeof(double));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_VEC3_copy)

int UF_MODL_create_plane(const double origin[3], const double normal[3], tag_t *plane) try {
    Op op(HostOp::UF_MODL_create_plane);
    op.args(fmt_vec(origin) + ", " + fmt_vec(normal));
    if (op.blocked()) return op.done(op.block_status());
    if (!origin || !normal || !plane) return op.done(err::bad_argument);
    // The first bad vector ends the test, so one call reports at most one of the two.
    if (!finite_vector(origin, 1, "the plane's origin") || !finite_vector(normal, 2, "the plane's normal"))
        return op.done(err::bad_argument);
    if (!usable_direction(normal)) return op.done(err::zero_vector);
    *plane = new_object(type::plane, 0, ObjectKind::plane, "");
    ObjPlace &x = place_of(*plane);
    // The vectors are stored as given; the normal is not brought to unit length. They are filled
    // in before created is called for the new plane.
    x.origin = {origin[0], origin[1], origin[2]};
    x.normal = {normal[0], normal[1], normal[2]};
    created(*plane, log_edit(EditKind::create, *plane));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_create_plane)

int UF_MODL_create_fixed_daxis(const double from[3], const double to[3], tag_t *axis) try {
    Op op(HostOp::UF_MODL_create_fixed_daxis);
    op.args(fmt_vec(from) + ", " + fmt_vec(to));
    if (op.blocked()) return op.done(op.block_status());
    if (!from || !to || !axis) return op.done(err::bad_argument);
    if (!finite_vector(from, 1, "the start of the axis") || !finite_vector(to, 2, "the end of the axis"))
        return op.done(err::bad_argument);
    double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    // The distance between the points is tested, not the points themselves: two equal ends are
    // finite but give no direction.
    if (!usable_direction(d)) return op.done(err::zero_vector);
    *axis = new_object(type::datum_axis, 0, ObjectKind::datum_axis, "");
    ObjPlace &x = place_of(*axis);
    x.from = {from[0], from[1], from[2]};
    x.to = {to[0], to[1], to[2]};
    created(*axis, log_edit(EditKind::create, *axis));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_create_fixed_daxis)

int UF_GROUP_create_group(tag_t *members, int count, tag_t *group) try {
    Op op(HostOp::UF_GROUP_create_group);
    std::string a = std::to_string(count) + " [";
    // The recorded call lists at most 64 members, while the number in front stays the full count.
    // A null array prints as an empty list and is refused below.
    for (int i = 0; members && i < count && i < 64; ++i) a += (i ? "," : "") + tag_arg(members[i]);
    op.args(a + "]");
    if (op.blocked()) return op.done(op.block_status());
    if (!members || count < 1 || !group) return op.done(err::bad_argument);
    // Each member is checked before the group is made, so one dead tag fails the call without
    // leaving a half-built group or an edit behind.
    for (int i = 0; i < count; ++i)
        if (!live_object(members[i])) return op.done(err::no_object);
    *group = new_object(type::group, 0, ObjectKind::group, "");
    // The group takes its own copy of the tags, in the given order and with repeats kept, so the
    // caller's array is not needed afterwards.
    place_of(*group).members.assign(members, members + count);
    created(*group, log_edit(EditKind::group, *group));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_GROUP_create_group)

void UF_free(void *p) try {
    Op op(HostOp::UF_free);
    op.args(ptr_arg(p));
    // Freeing null does nothing and is no violation. A blocked call frees nothing either, so the
    // array stays registered and can be freed later.
    if (op.blocked() || !p) return;
    auto &arrays = state().arrays;
    auto it = arrays.find(p);
    // Only a pointer registered in arrays is released. A second free of the same pointer lands
    // here too, because the first one erased its entry.
    if (it == arrays.end()) {
        violation(ViolationKind::bad_free, "UF_free of " + ptr_arg(p) + ", which the host did not hand out or has freed already");
        return;
    }
    // The entry's kind, number and description are still needed for the release, so it can be
    // erased only afterwards; erasing first would leave the iterator invalid.
    memory::release(p, {it->second.kind, it->second.seq, it->second.what + " handed out by call #" + std::to_string(it->second.seq)});
    arrays.erase(it);
} catch (...) {
    escaped(HostOp::UF_free);
}

}  // extern "C"
