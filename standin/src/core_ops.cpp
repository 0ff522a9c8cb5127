// The operations of the core library.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "memory.h"

using namespace standin;
using namespace standin::internal;

namespace {

// Every tag the tool hands in is journalled through here.
std::string tag_arg(tag_t t) {
    memory::check_tag(t);
    return "#" + std::to_string(t);
}

void told_highlight(Tag t, bool on) {
    if (!listening()) return;
    KeptEvent k(EventKind::highlighted);
    k->tag = t;
    k->on = on;
    emit(*k);
}

double norm(const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool usable_direction(const double *v) {
    double n = norm(v);
    return std::isfinite(n) && n > 1e-300;
}

// A point or direction handed in with an infinite or NaN component is the caller's fault: no
// object can be placed by it. place is the argument's place among the operation's, from 1.
bool finite_vector(const double *v, int place, const char *what) {
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) return true;
    Violation x;
    x.kind = ViolationKind::not_finite;
    x.value = place;
    violation(std::move(x), std::string(what) + " " + fmt_vec(v) + " is not finite");
    return false;
}

Vec3 wcs_origin() {
    const Obj *c = any_object(state().wcs);
    const ObjPlace *x = c ? place_of(*c) : nullptr;
    return x ? x->origin : Vec3{};
}

Mat9 wcs_rows() {
    const Obj *c = any_object(state().wcs);
    const ObjPlace *x = c ? place_of(*c) : nullptr;
    const Obj *m = x ? any_object(x->matrix_tag) : nullptr;
    const ObjPlace *mx = m ? place_of(*m) : nullptr;
    return mx ? mx->matrix : Mat9{1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// The list the host made with exactly these three arrays; null for arrays it did not hand out.
const StringListRec *find_list(const uf_string_t *s) {
    for (const StringListRec &l : state().string_lists)
        if (l.counts == s->counts && l.dirs == s->dirs && l.ids == s->id) return &l;
    return nullptr;
}

// The tags of a string record, in order; false with *why when the record cannot be read.
// Nothing of the tool's arrays is read before they are known to be the host's own and large
// enough.
bool read_string(const uf_string_t *s, std::vector<Tag> *tags, OffsetRequest *rec, std::string *why) {
    if (!s) {
        *why = "no string record";
        return false;
    }
    if (s->num < 1 || !s->counts || !s->id) {
        *why = "the string record holds no strings";
        return false;
    }
    const StringListRec *l = find_list(s);
    if (!l) {
        *why = "the arrays of the string record were not made by UF_MODL_create_string_list (or are freed)";
        violation(ViolationKind::foreign_string_list, *why);
        return false;
    }
    if (s->num > l->num_strings) {
        *why = "the string record claims " + std::to_string(s->num) + " strings; its arrays were made for " +
               std::to_string(l->num_strings);
        Violation v;
        v.kind = ViolationKind::too_many_strings;
        v.value = s->num;
        v.limit = l->num_strings;
        violation(std::move(v), *why);
        return false;
    }
    long total = 0;
    for (int i = 0; i < s->num; ++i) {
        if (s->counts[i] < 0) {
            *why = "string " + std::to_string(i) + " has the segment count " + std::to_string(s->counts[i]) +
                   " (never set?)";
            Violation v;
            v.kind = ViolationKind::bad_segment_count;
            v.value = s->counts[i];
            v.limit = l->num_ids;
            violation(std::move(v), *why);
            return false;
        }
        total += s->counts[i];
    }
    if (total > l->num_ids) {
        *why = "the segment counts (" + std::to_string(total) + " objects) exceed the arrays made for " +
               std::to_string(l->num_ids) + " objects";
        Violation v;
        v.kind = ViolationKind::too_many_objects;
        v.value = total;
        v.limit = l->num_ids;
        violation(std::move(v), *why);
        return false;
    }
    // A string built from a pick holds every object its list was made for; fewer means counts
    // that were never written, or written wrong.
    if (total < l->num_ids) {
        *why = "the segment counts add up to " + std::to_string(total) + " objects; the list was made for " +
               std::to_string(l->num_ids);
        Violation v;
        v.kind = ViolationKind::bad_segment_count;
        v.value = total;
        v.limit = l->num_ids;
        violation(std::move(v), *why);
        return false;
    }
    for (int i = 0; i < s->num; ++i) {
        if (s->dirs[i] == 1) continue;
        *why = "string " + std::to_string(i) + " has the direction flag " + std::to_string(s->dirs[i]) + ", not 1";
        Violation v;
        v.kind = ViolationKind::bad_direction_flag;
        v.value = s->dirs[i];
        v.limit = 1;
        violation(std::move(v), *why);
        return false;
    }
    if (rec) {
        rec->seg_counts.assign(s->counts, s->counts + s->num);
        rec->dir_flags.assign(s->dirs, s->dirs + s->num);
    }
    tags->assign(s->id, s->id + total);
    if (rec) {
        rec->num_strings = s->num;
        rec->curves = *tags;
    }
    return true;
}

// For the journal: reads the arrays only as far as the host made them.
std::string string_arg(const uf_string_t *s) {
    if (!s) return "null";
    std::string r = "strings=" + std::to_string(s->num);
    if (s->num < 1 || !s->counts || !s->id) return r;
    const StringListRec *l = find_list(s);
    if (!l) return r + " (arrays not the host's)";
    int n = std::min(s->counts[0], l->num_ids);
    r += " [";
    for (int i = 0; i < n && i < 64; ++i) r += (i ? "," : "") + tag_arg(s->id[i]);
    return r + "]";
}

void keep_request(State &st, OffsetRequest &&rec, std::uint32_t made) {
    std::shared_ptr<const std::vector<Tag>> curves;
    if (!st.request_curves.empty() && *st.request_curves.back() == rec.curves) curves = st.request_curves.back();
    else curves = std::make_shared<const std::vector<Tag>>(std::move(rec.curves));
    rec.curves.clear();
    rec.curves.shrink_to_fit();
    st.requests.push_back(std::move(rec));
    st.request_curves.push_back(std::move(curves));
    st.request_made.push_back(made);
}

// An object the offset operations take: a curve or an edge of a solid.
bool offsettable(const Obj &o) {
    switch (o.type) {
    case type::line:
    case type::arc:
    case type::conic:
    case type::spline: return true;
    case type::solid: return o.subtype == subtype::solid_edge;
    default: return false;
    }
}

// A complete finite number, as strtod reads it.
bool parse_number(const std::string &text, double *v) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*v) && errno != ERANGE;
}

}  // namespace

extern "C" {

// The listing window is one of the report operations, which work outside the bracket too.
int UF_UI_open_listing_window(void) try {
    Op op(HostOp::UF_UI_open_listing_window, false);
    if (op.blocked()) return op.done(op.block_status());
    State &s = state();
    if (!s.listing_openable) return op.done(err::listing_unavailable);
    s.listing_open = true;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_open_listing_window)

int UF_UI_write_listing_window(const char *text) try {
    Op op(HostOp::UF_UI_write_listing_window, false);
    std::string t = decode(text, "the listing window text");
    op.args(quoted(t));
    if (op.blocked()) return op.done(op.block_status());
    State &s = state();
    if (!s.listing_open) {
        violation(ViolationKind::listing_not_open, "write to the listing window without a successful UF_UI_open_listing_window");
        return op.done(err::listing_not_open);
    }
    if (!text) return op.done(err::bad_argument);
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
    ++state().depth;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_initialize)

int UF_terminate(void) try {
    Op op(HostOp::UF_terminate, false);
    State &s = state();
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
    char buf[133];
    if (known) std::snprintf(buf, sizeof buf, "%s", known);
    else std::snprintf(buf, sizeof buf, "Unknown status %d.", code);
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
    if (op.blocked()) return 0;
    tag_t t = state().display_part ? part_tag : 0;
    op.args("-> " + tag_arg(t));
    return t;
} catch (...) {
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
    m.pub.id = static_cast<int>(s.marks.size()) + 1;
    m.pub.name = n;
    m.pub.visibility = visibility;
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
    for (auto it = s.marks.rbegin(); it != s.marks.rend() && !mark; ++it)
        if (!it->pub.deleted) mark = &*it;
    if (!mark) return op.done(err::no_mark);
    const int mark_no = mark->pub.id;
    op.target(0, mark_no);
    int taken = 0;
    // Newest first: the records backwards, and the objects of a record of many backwards.
    for (std::size_t i = s.edits.size(); i-- > mark->edit_pos;) {
        EditRec &e = s.edits[i];
        if (e.undone) continue;
        e.undone = true;
        for (std::uint32_t k = e.count; k-- > 0;) {
            const Tag tag = e.tag + k;
            Obj *o = any_object(tag);
            bool unlit = false;
            if (o) {
                switch (e.what) {
                case EditKind::create:
                case EditKind::group:
                    o->alive = false;
                    unlit = unlight(*o);
                    break;
                case EditKind::remove: o->alive = true; break;
                case EditKind::blank:
                case EditKind::unblank: o->blanked = e.blanked_before; break;
                case EditKind::color: extra_of(tag).color = s.color_before[e.first]; break;
                }
            }
            ++taken;
            if (!listening()) continue;
            {
                KeptEvent kept(EventKind::undone);
                Event &u = *kept;
                u.edit = static_cast<int>(e.first + k);
                u.edit_kind = e.what;
                u.tag = tag;
                u.object = o ? o->kind : ObjectKind::object;
                u.on = o && o->alive;
                u.blanked = o && o->blanked;
                u.value = o ? color_of(*o) : 0;
                emit(u);
            }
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
    op.args(std::to_string(mark_id) + ", " + quoted(n));
    op.target(0, mark_id);
    if (op.blocked()) return op.done(op.block_status());
    // Marks are numbered from 1 in the order they are set.
    auto &marks = state().marks;
    if (mark_id >= 1 && static_cast<std::size_t>(mark_id) <= marks.size() && !marks[mark_id - 1].pub.deleted) {
        MarkRec &m = marks[mark_id - 1];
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
    if (o->type == type::csys || o->type == type::matrix) return op.done(err::wrong_kind);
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
    if (on) light(*o);
    else unlight(*o);
    told_highlight(object, on != 0);
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_DISP_set_highlight)

int UF_DISP_refresh(void) try {
    Op op(HostOp::UF_DISP_refresh);
    if (op.blocked()) return op.done(op.block_status());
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
    if (std::fabs(Z[0]) > 0.9) a[0] = 0, a[1] = 1;
    double d = a[0] * Z[0] + a[1] * Z[1] + a[2] * Z[2];
    double X[3] = {a[0] - d * Z[0], a[1] - d * Z[1], a[2] - d * Z[2]};
    double nx = norm(X);
    for (double &c : X) c /= nx;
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
    for (int i = 0; i < 3; ++i) r[i] = v[0] * mtx[i] + v[1] * mtx[3 + i] + v[2] * mtx[6 + i];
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
    std::memmove(out, v, 3 * sizeof(double));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_VEC3_copy)

int UF_MODL_init_string_list(uf_string_t *s) try {
    Op op(HostOp::UF_MODL_init_string_list);
    op.args(ptr_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!s) return op.done(err::bad_argument);
    s->num = 0;
    s->counts = nullptr;
    s->dirs = nullptr;
    s->id = nullptr;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_init_string_list)

int UF_MODL_create_string_list(int num_strings, int num_objects, uf_string_t *s) try {
    Op op(HostOp::UF_MODL_create_string_list);
    op.args(std::to_string(num_strings) + ", " + std::to_string(num_objects) + ", " + ptr_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!s || num_strings < 1 || num_objects < 0) return op.done(err::bad_argument);
    // A count beyond these is garbage; it must not become a huge (or, in a 32-bit build,
    // wrapped-round) allocation.
    if (num_strings > max_strings || num_objects > max_string_objects) return op.done(err::bad_argument);
    const std::size_t ids = num_objects > 0 ? static_cast<std::size_t>(num_objects) : 1;
    StringListRec l;
    l.num_strings = num_strings;
    l.num_ids = num_objects;
    l.seq = op.seq();
    try {
        l.counts = static_cast<std::int32_t *>(memory::allocate(static_cast<std::size_t>(num_strings) * sizeof(std::int32_t)));
        l.dirs = static_cast<std::int32_t *>(memory::allocate(static_cast<std::size_t>(num_strings) * sizeof(std::int32_t)));
        l.ids = static_cast<tag_t *>(memory::allocate(ids * sizeof(tag_t)));
        state().string_lists.push_back(l);
    } catch (...) {
        memory::discard(l.counts);
        memory::discard(l.dirs);
        memory::discard(l.ids);
        throw;
    }
    // The host promises nothing about the arrays: every entry holds a pattern that is no live
    // tag, no segment count and no direction flag, so that a reader of an entry never set shows.
    const std::int32_t unset = static_cast<std::int32_t>(unset_tag_pattern);
    std::fill(l.counts, l.counts + num_strings, unset);
    std::fill(l.dirs, l.dirs + num_strings, unset);
    std::fill(l.ids, l.ids + ids, unset_tag_pattern);
    s->num = num_strings;
    s->counts = l.counts;
    s->dirs = l.dirs;
    s->id = l.ids;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_create_string_list)

int UF_MODL_free_string_list(uf_string_t *s) try {
    Op op(HostOp::UF_MODL_free_string_list);
    op.args(ptr_arg(s));
    // As with UF_STYLER_free_value, an injected fault changes only the status: the release
    // happens all the same.
    if (op.blocked() && !op.injected()) return op.done(op.block_status());
    int status = op.injected() ? op.block_status() : 0;
    if (!s) return op.done(err::bad_argument);
    if (!s->counts && !s->dirs && !s->id) {
        s->num = 0;
        return op.done(status);
    }
    auto &lists = state().string_lists;
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (it->counts == s->counts && it->dirs == s->dirs && it->ids == s->id) {
            const std::string by = " of the string list made by call #" + std::to_string(it->seq);
            memory::release(it->counts, {HostArray::segment_counts, it->seq, "the segment counts" + by});
            memory::release(it->dirs, {HostArray::direction_flags, it->seq, "the direction flags" + by});
            memory::release(it->ids, {HostArray::string_tags, it->seq, "the tag array" + by});
            lists.erase(it);
            if (memory::free_keeps_pointers()) return op.done(status);
            s->num = 0;
            s->counts = nullptr;
            s->dirs = nullptr;
            s->id = nullptr;
            return op.done(status);
        }
    }
    violation(ViolationKind::bad_string_list_free,
              "UF_MODL_free_string_list of a record whose arrays the host did not hand out (or has freed already)");
    return op.done(err::bad_argument);
} STANDIN_CATCH(HostOp::UF_MODL_free_string_list)

int UF_MODL_create_plane(const double origin[3], const double normal[3], tag_t *plane) try {
    Op op(HostOp::UF_MODL_create_plane);
    op.args(fmt_vec(origin) + ", " + fmt_vec(normal));
    if (op.blocked()) return op.done(op.block_status());
    if (!origin || !normal || !plane) return op.done(err::bad_argument);
    if (!finite_vector(origin, 1, "the plane's origin") || !finite_vector(normal, 2, "the plane's normal"))
        return op.done(err::bad_argument);
    if (!usable_direction(normal)) return op.done(err::zero_vector);
    *plane = new_object(type::plane, 0, ObjectKind::plane, "");
    ObjPlace &x = place_of(*plane);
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
    if (!usable_direction(d)) return op.done(err::zero_vector);
    *axis = new_object(type::datum_axis, 0, ObjectKind::datum_axis, "");
    ObjPlace &x = place_of(*axis);
    x.from = {from[0], from[1], from[2]};
    x.to = {to[0], to[1], to[2]};
    created(*axis, log_edit(EditKind::create, *axis));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_MODL_create_fixed_daxis)

int UF_CURVE_ask_offset_direction(uf_string_t *s, double dir[3], double draft[3], double point[3]) try {
    Op op(HostOp::UF_CURVE_ask_offset_direction);
    op.args(string_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!dir || !draft || !point) return op.done(err::bad_argument);
    std::vector<Tag> tags;
    std::string why;
    if (!read_string(s, &tags, nullptr, &why)) return op.done(err::bad_argument);
    std::vector<geom::ShapeRef> chain;
    bool all_geometry = true;
    std::size_t inputs = 0;
    for (Tag t : tags) {
        if (t == 0) continue;
        ++inputs;
        Obj *o = live_object(t);
        if (!o) return op.done(err::no_object);
        if (!offsettable(*o)) return op.done(err::wrong_kind);
        if (o->shape) chain.push_back(o->shape);
        else all_geometry = false;
    }
    if (inputs == 0) return op.done(err::bad_argument);
    auto write = [&](const Vec3 &d, const Vec3 &f, const Vec3 &p) {
        for (int i = 0; i < 3; ++i) {
            dir[i] = d[i];
            draft[i] = f[i];
            point[i] = p[i];
        }
    };
    State &st = state();
    if (!st.directions.empty()) {
        DirAnswer a = st.directions.front();
        st.directions.pop_front();
        if (a.status == 0) write(a.dir, a.draft, a.point);
        return op.done(a.status);
    }
    if (all_geometry && !chain.empty()) {
        geom::Frame f = geom::offset_direction(chain, wcs_rows(), wcs_origin());
        if (f.status == 0) write(f.dir, f.draft, f.point);
        return op.done(f.status);
    }
    write({1, 0, 0}, {0, 0, 1}, {0, 0, 0});
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CURVE_ask_offset_direction)

int UF_CURVE_create_offset_curve(uf_offset_request_t *req, int *count, tag_t **curves) try {
    Op op(HostOp::UF_CURVE_create_offset_curve);
    if (op.blocked()) {
        op.args(ptr_arg(req));
        return op.done(op.block_status());
    }
    State &st = state();
    OffsetRequest rec;
    std::string decoded;  // the arguments as far as they were read; a refusal is added to them
    // Every request is recorded and told, refused ones too.
    auto told = [&](int request) {
        if (!listening()) return;
        const OffsetRequest &r = st.requests[static_cast<std::size_t>(request)];
        Event e = event(EventKind::offset_request);
        e.request = request;
        e.status = r.status;
        e.count = static_cast<int>(st.request_made[static_cast<std::size_t>(request)]);
        e.refused = r.refused;
        emit(e);
    };
    auto refuse = [&](int status, OffsetRefusal reason, const std::string &why) {
        rec.status = status;
        rec.refused = reason;
        rec.refusal = why;
        keep_request(st, std::move(rec), 0);
        op.args((decoded.empty() ? "" : decoded + " ") + "refused: " + why);
        told(static_cast<int>(st.requests.size()) - 1);
        return op.done(status);
    };
    if (!count || !curves) return refuse(err::bad_argument, OffsetRefusal::no_output, "no place for the count or the curves");
    if (!req) return refuse(err::bad_argument, OffsetRefusal::no_request, "no request record");
    rec.kind = req->offset_kind;
    rec.approx_tol = req->approx_tol;
    rec.second_tol = req->second_tol;
    decoded = "kind=" + std::to_string(rec.kind) + " " + string_arg(req->curves);
    std::vector<Tag> tags;
    std::string why;
    if (!read_string(req->curves, &tags, &rec, &why)) return refuse(err::bad_argument, OffsetRefusal::bad_string, why);
    if (rec.kind < 1 || rec.kind > 9)
        return refuse(err::bad_argument, OffsetRefusal::bad_kind, "offset kind " + std::to_string(rec.kind) + " is not 1 to 9");
    if (!req->kind_data) return refuse(err::bad_argument, OffsetRefusal::no_kind_data, "no per-kind record");

    auto text = [](const char *t, const char *what) { return t ? decode(t, what) : std::string(); };
    int k = rec.kind;
    if (k == 1 || k == 2) {
        auto *d = static_cast<const uf_offset_distance_data_t *>(req->kind_data);
        rec.distance_text = text(d->distance_text, "the distance text");
        rec.has_rough = true;
        rec.rough_flag = d->rough_flag;
    } else if (k == 3 || k == 4) {
        auto *d = static_cast<const uf_offset_distance_ext_data_t *>(req->kind_data);
        rec.distance_text = text(d->distance_text, "the distance text");
        rec.has_extend = true;
        rec.extend_factor = d->extend_factor;
        rec.has_rough = true;
        rec.rough_flag = d->rough_flag;
    } else if (k == 5 || k == 6) {
        auto *d = static_cast<const uf_offset_draft_data_t *>(req->kind_data);
        rec.height_text = text(d->height_text, "the height text");
        rec.angle_text = text(d->angle_text, "the angle text");
        rec.has_rough = true;
        rec.rough_flag = d->rough_flag;
    } else if (k == 7 || k == 8) {
        auto *d = static_cast<const uf_offset_draft_ext_data_t *>(req->kind_data);
        rec.height_text = text(d->height_text, "the height text");
        rec.angle_text = text(d->angle_text, "the angle text");
        rec.has_extend = true;
        rec.extend_factor = d->extend_factor;
        rec.has_rough = true;
        rec.rough_flag = d->rough_flag;
    } else {
        auto *d = static_cast<const uf_offset_axial_data_t *>(req->kind_data);
        rec.distance_text = text(d->distance_text, "the distance text");
        rec.axis_tag = d->axis_tag;
        // An axis set up without its ends (add_object) has no direction to offset along.
        const Obj *a = any_object(d->axis_tag);
        if (const ObjPlace *x = a && a->type == type::datum_axis ? place_of(*a) : nullptr) {
            rec.axis_alive = a->alive;
            rec.axis_from = x->from;
            rec.axis_to = x->to;
        }
    }
    if (k <= 4 || k == 9) decoded += " distance=" + quoted(rec.distance_text);
    else decoded += " height=" + quoted(rec.height_text) + " angle=" + quoted(rec.angle_text);
    if (rec.has_extend) decoded += " extend=" + fmt_num(rec.extend_factor);
    if (rec.has_rough) decoded += " rough=" + std::to_string(rec.rough_flag);
    if (k == 9) decoded += " axis=" + tag_arg(rec.axis_tag);
    decoded += " tol=" + fmt_num(rec.approx_tol);
    op.args(decoded);

    // A copy series offsets one string again and again: its shapes are gathered once. An
    // object's shape never changes, so the same tags have the same shapes.
    const bool same_chain = !st.chain_tags.empty() && tags == st.chain_tags;
    std::vector<geom::ShapeRef> chain;
    bool all_geometry = true;
    std::size_t inputs = 0;
    for (Tag t : tags) {
        if (t == 0) continue;
        ++inputs;
        const Obj *o = live_object(t);
        if (!o) return refuse(err::no_object, OffsetRefusal::dead_input, "input " + describe_tag(t) + " is not a live object");
        if (!offsettable(*o))
            return refuse(err::wrong_kind, OffsetRefusal::not_a_curve,
                          "input " + describe_tag(t) + " is neither a curve nor a solid edge");
        if (!o->shape) all_geometry = false;
        else if (!same_chain) chain.push_back(o->shape);
    }
    if (inputs == 0) return refuse(err::bad_argument, OffsetRefusal::no_input, "the string holds no object");
    if (all_geometry && !same_chain) {
        st.chain_tags = tags;
        st.chain_shapes = std::move(chain);
    }
    Vec3 axis_dir{0, 0, 1};
    if (k == 9) {
        if (!rec.axis_alive)
            return refuse(err::no_object, OffsetRefusal::dead_axis,
                          "the axis " + describe_tag(rec.axis_tag) + " is not a live datum axis");
        Vec3 d{rec.axis_to[0] - rec.axis_from[0], rec.axis_to[1] - rec.axis_from[1], rec.axis_to[2] - rec.axis_from[2]};
        double n = norm(d.data());
        for (int i = 0; i < 3; ++i) axis_dir[i] = d[i] / n;
    }
    geom::OffsetSpec spec;
    spec.method = k <= 4 ? 0 : k <= 8 ? 1 : 2;
    static const int trim_of_kind[] = {0, 3, 2, 1};
    spec.trim = k <= 8 ? trim_of_kind[(k - 1) % 4] : 0;
    spec.tolerance = rec.approx_tol;
    if (rec.has_extend) spec.extend = rec.extend_factor;
    spec.rough = rec.has_rough && rec.rough_flag != 0;
    spec.axis_dir = axis_dir;

    if (!st.offset_results.empty()) {
        int status = st.offset_results.front();
        st.offset_results.pop_front();
        if (status != 0) return refuse(status, OffsetRefusal::scripted, "scripted refusal");
    }
    auto number = [&](const std::string &t, const char *what, double *v) {
        if (parse_number(t, v)) return true;
        why = std::string(what) + " " + quoted(t) + " is not a finite number";
        return false;
    };
    if (spec.method == 1) {
        if (!number(rec.height_text, "the height text", &spec.height) ||
            !number(rec.angle_text, "the angle text", &spec.angle_deg))
            return refuse(err::not_a_number, OffsetRefusal::not_a_number, why);
    } else if (!number(rec.distance_text, "the distance text", &spec.distance)) {
        return refuse(err::not_a_number, OffsetRefusal::not_a_number, why);
    }
    // The doubles of the request: no curve can be made within an infinite tolerance, nor
    // extended by an infinite factor (only the extending trim uses it).
    if (!std::isfinite(spec.tolerance))
        return refuse(err::not_a_number, OffsetRefusal::not_finite,
                      "the approximation tolerance must be finite, not " + fmt_num(spec.tolerance));
    if (spec.method != 2 && spec.trim == 1 && !std::isfinite(spec.extend))
        return refuse(err::not_a_number, OffsetRefusal::not_finite,
                      "the extension factor must be finite, not " + fmt_num(spec.extend));

    const int request = static_cast<int>(st.requests.size());
    // The curves of a request have tags one after the other, from this one.
    // Requests refused before they made anything start where the next one does, so that the
    // firsts keep rising.
    const Tag next = static_cast<Tag>(st.objs.size() + first_object_tag);
    st.request_first.resize(static_cast<std::size_t>(request) + 1, next);
    st.request_first[request] = next;
    std::vector<Tag> made;
    auto make = [&](int t, int sub, ObjectKind kind) -> Obj & {
        const Tag tag = new_object(t, sub, kind, "");
        Obj &o = *any_object(tag);
        o.offset = true;
        made.push_back(tag);
        return o;
    };
    if (all_geometry) {
        geom::OffsetResult r = geom::offset(st.chain_shapes, spec, wcs_rows(), wcs_origin());
        if (r.status != 0)
            return refuse(err::offset_refused, OffsetRefusal::geometry,
                          r.error.empty() ? "the geometry refused the offset" : r.error);
        made.reserve(r.curves.size());
        for (geom::ShapeRef &c : r.curves) {
            const int t = geom::curve_type(c);
            // Lines and arcs are what they are; other curves are named by their description.
            ObjectKind kind = t == type::line ? ObjectKind::line : t == type::arc ? ObjectKind::arc : ObjectKind::curve;
            if (kind == ObjectKind::curve) {
                const Curve::Form form = geom::describe(c).form;
                kind = form == Curve::Form::line      ? ObjectKind::line
                       : form == Curve::Form::arc     ? ObjectKind::arc
                       : form == Curve::Form::ellipse ? ObjectKind::ellipse
                       : form == Curve::Form::spline  ? ObjectKind::spline
                                                      : ObjectKind::curve;
            }
            Obj &o = make(t, 0, kind);
            o.shape = std::move(c);
            o.has_geometry = true;
        }
    } else {
        // Without geometry: one curve of the input's type per input; a solid edge gives a line,
        // since an offset is a curve and not an edge of the solid.
        for (Tag t : tags) {
            if (t == 0) continue;
            const Obj &in = *live_object(t);
            const int ty = in.type, sub = in.subtype;
            const ObjectKind kind = in.kind;
            if (ty == type::solid) make(type::line, 0, ObjectKind::line);
            else make(ty, sub, kind);
        }
    }
    tag_t *arr = nullptr;
    if (!made.empty()) {
        arr = static_cast<tag_t *>(hand_out(made.size() * sizeof(tag_t), made.size(), HostArray::offset_curves,
                                            "array of " + std::to_string(made.size()) + " offset curves"));
        for (std::size_t i = 0; i < made.size(); ++i) arr[i] = made[i];
    }
    const int first_edit = log_creations(made.empty() ? 0 : made.front(), made.size());
    created_offsets(made, first_edit, request);
    *count = static_cast<int>(made.size());
    *curves = arr;
    rec.status = 0;
    keep_request(st, std::move(rec), static_cast<std::uint32_t>(made.size()));
    told(request);
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CURVE_create_offset_curve)

int UF_GROUP_create_group(tag_t *members, int count, tag_t *group) try {
    Op op(HostOp::UF_GROUP_create_group);
    std::string a = std::to_string(count) + " [";
    for (int i = 0; members && i < count && i < 64; ++i) a += (i ? "," : "") + tag_arg(members[i]);
    op.args(a + "]");
    if (op.blocked()) return op.done(op.block_status());
    if (!members || count < 1 || !group) return op.done(err::bad_argument);
    for (int i = 0; i < count; ++i)
        if (!live_object(members[i])) return op.done(err::no_object);
    *group = new_object(type::group, 0, ObjectKind::group, "");
    place_of(*group).members.assign(members, members + count);
    created(*group, log_edit(EditKind::group, *group));
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_GROUP_create_group)

void UF_free(void *p) try {
    Op op(HostOp::UF_free);
    op.args(ptr_arg(p));
    if (op.blocked() || !p) return;
    auto &arrays = state().arrays;
    auto it = arrays.find(p);
    if (it == arrays.end()) {
        violation(ViolationKind::bad_free, "UF_free of " + ptr_arg(p) + ", which the host did not hand out or has freed already");
        return;
    }
    memory::release(p, {it->second.kind, it->second.seq, it->second.what + " handed out by call #" + std::to_string(it->second.seq)});
    arrays.erase(it);
} catch (...) {
    escaped(HostOp::UF_free);
}

}  // extern "C"
