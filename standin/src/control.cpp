// The control interface: what tests and sessions call to set up a part, script the user,
// inject faults and learn what the host saw. It acts on the state of state.cpp only through
// the internal interface.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "internal.h"
#include "memory.h"

namespace standin {

namespace {

// Indexed by the numeric value of HostOp, so the names must stand in the enum's order. The empty
// string takes index 0, which host_ops() leaves out. An operation added to the enum needs its name
// at the same place here, since op_name(), find_host_op() and the journal text all read this
// table.
constexpr const char *op_names[] = {
    "",
    "UF_initialize", "UF_terminate", "UF_get_fail_message", "UF_print_syslog", "UF_PART_ask_display_part",
    "UF_UNDO_set_mark", "UF_UNDO_undo_to_last_mark", "UF_UNDO_delete_mark", "UF_OBJ_delete_object",
    "UF_OBJ_set_blank_status", "UF_OBJ_ask_type_and_subtype", "UF_OBJ_set_color", "UF_DISP_set_highlight",
    "UF_DISP_refresh", "UF_DISP_ask_system_parameters", "UF_CSYS_ask_wcs", "UF_CSYS_ask_matrix_of_object",
    "UF_CSYS_ask_matrix_values", "UF_MTX3_initialize_z", "UF_MTX3_vec_multiply_t", "UF_VEC3_negate",
    "UF_VEC3_copy", "UF_MODL_init_string_list", "UF_MODL_create_string_list", "UF_MODL_free_string_list",
    "UF_MODL_create_plane", "UF_MODL_create_fixed_daxis", "UF_CURVE_ask_offset_direction",
    "UF_CURVE_create_offset_curve", "UF_GROUP_create_group", "UF_free", "UF_UI_open_listing_window",
    "UF_UI_write_listing_window",
    "UF_UI_set_status", "uc1601", "UF_UI_select_with_class_dialog", "UF_UI_set_sel_mask",
    "UF_UI_set_sel_procs", "UF_UI_specify_vector", "UF_STYLER_create_dialog", "UF_STYLER_ask_value",
    "UF_STYLER_set_value", "UF_STYLER_free_value", "UF_DISP_conehead",
};
// Only the number of names is checked. Two names swapped still compile, and then each call is
// journalled under the other's name.
static_assert(sizeof op_names / sizeof *op_names == static_cast<std::size_t>(HostOp::count_),
              "one name per operation");

// Indexed by EventKind, in the enum's order.
constexpr const char *event_names[] = {
    "reset", "call", "created", "deleted", "blanked", "colored", "highlighted", "undone", "undo",
    "mark_set", "mark_deleted", "refresh", "conehead", "message", "status", "syslog", "listing",
    "selection", "selection_mask", "selection_procs", "selection_cancelled", "pick_refused", "picked", "vector", "vector_answered",
    "dialog_failed", "dialog_opened", "step", "step_refused", "item_changed", "step_done",
    "dialog_closed", "offset_request", "offset_direction", "violation",
};
// The size is measured from EventKind::violation, so that enumerator has to stay the last one. A
// kind added after it would pass this check without a name, and event_name() would return an empty
// string for it.
static_assert(sizeof event_names / sizeof *event_names == static_cast<std::size_t>(EventKind::violation) + 1,
              "one name per event kind");

// Indexed by ViolationKind, in the enum's order.
constexpr const char *violation_names[] = {
    "outside_bracket", "terminate_unmatched", "bracket_left_open", "array_not_freed", "string_list_not_freed",
    "bad_free", "bad_string_list_free", "written_before_start", "written_past_end", "guard_tag_read", "foreign_string_list", "too_many_strings", "too_many_objects",
    "bad_segment_count", "bad_direction_flag", "not_finite", "not_cp932",
    "listing_not_open", "bad_selection_handle", "step_refused", "script_left_dialog_open", "record_not_released",
    "no_value_record", "no_open_dialog", "no_such_item", "bad_attribute", "bad_subitem", "bad_sensitivity",
    "no_such_option", "real_written_as_integer", "button_has_no_value", "bad_callback_table", "listener_threw",
    "exception", "reset_during_call", "unbalanced_stack",
};
// Here unbalanced_stack marks the end of the enum; a kind added after it must also replace it in
// this check.
static_assert(sizeof violation_names / sizeof *violation_names == static_cast<std::size_t>(ViolationKind::unbalanced_stack) + 1,
              "one name per violation kind");

}  // namespace

// A value past the table gives an empty string and not a null pointer, so a caller can put the
// result straight into a std::string.
const char *violation_name(ViolationKind k) {
    const auto i = static_cast<std::size_t>(k);
    return i < sizeof violation_names / sizeof *violation_names ? violation_names[i] : "";
}

const char *op_name(HostOp op) {
    const auto i = static_cast<std::size_t>(op);
    return i < static_cast<std::size_t>(HostOp::count_) ? op_names[i] : "";
}

// Compares the whole name, case included, with each operation in turn. The search starts at index
// 1, so an empty name does not match the empty entry at index 0 and gives nullopt.
std::optional<HostOp> find_host_op(std::string_view name) {
    for (HostOp op : host_ops())
        if (name == op_name(op)) return op;
    return std::nullopt;
}

const std::vector<HostOp> &host_ops() {
    // Built once, on the first call, from 1 up to but not including count_. The reference handed
    // out stays valid for the rest of the program, and its order is the order of call_counts().
    static const std::vector<HostOp> ops = [] {
        std::vector<HostOp> r;
        for (std::size_t i = 1; i < static_cast<std::size_t>(HostOp::count_); ++i) r.push_back(static_cast<HostOp>(i));
        return r;
    }();
    return ops;
}

const char *kind_name(ObjectKind k) {
    switch (k) {
    case ObjectKind::object: return "object";
    case ObjectKind::point: return "point";
    case ObjectKind::line: return "line";
    case ObjectKind::arc: return "arc";
    case ObjectKind::ellipse: return "ellipse";
    case ObjectKind::spline: return "spline";
    case ObjectKind::edge: return "edge";
    case ObjectKind::face: return "face";
    case ObjectKind::body: return "body";
    case ObjectKind::plane: return "plane";
    case ObjectKind::datum_axis: return "datum axis";
    case ObjectKind::group: return "group";
    case ObjectKind::csys: return "csys";
    case ObjectKind::matrix: return "matrix";
    case ObjectKind::curve: return "curve";
    }
    // Reached only by a value that is none of the enumerators, as from a cast; it then reads like
    // a plain object.
    return "object";
}

const char *edit_name(EditKind k) {
    switch (k) {
    case EditKind::create: return "create";
    case EditKind::remove: return "delete";
    case EditKind::blank: return "blank";
    case EditKind::unblank: return "unblank";
    case EditKind::color: return "color";
    case EditKind::group: return "group";
    }
    return "edit";
}

const char *item_kind_name(ItemKind k) {
    switch (k) {
    case ItemKind::choice: return "choice";
    case ItemKind::toggle: return "toggle";
    case ItemKind::integer: return "int";
    case ItemKind::real: return "real";
    case ItemKind::button: return "button";
    }
    return "item";
}

const char *event_name(EventKind k) {
    const auto i = static_cast<std::size_t>(k);
    return i < sizeof event_names / sizeof *event_names ? event_names[i] : "";
}

// The real value is compared by its bytes, not with ==. A step holding a NaN therefore equals its
// own copy, while 0.0 and -0.0 make two different steps. Every field counts, even one that the
// step's kind does not use.
bool operator==(const Step &a, const Step &b) {
    return a.kind == b.kind && a.item == b.item && a.integer == b.integer &&
           std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
}

using namespace internal;

// ---- session ------------------------------------------------------------------------------

void reset() {
    // The running operation holds references into the state; a reset under it would leave
    // them dangling (and its dialog or selection half open).
    if (operation_running()) {
        violation(ViolationKind::reset_during_call,
                  std::string("reset() called while ") + op_name(current_op()) + " is running; the session is not reset");
        return;
    }
    new_session();
}

// ---- part model ---------------------------------------------------------------------------

Tag add_object(int t, int st, const std::string &name) {
    // Both are kept in 16 bits: the host's numbers are small.
    if (t < 0 || t > 255 || st < 0 || st > 255)
        throw std::invalid_argument("add_object: the type and subtype are numbers from 0 to 255");
    // The kind is derived from the type and subtype by kind_of(), while add_curve() and the solids
    // pass theirs outright.
    const Tag tag = new_object(t, st, kind_of(t, st), name);
    created(tag, -1);
    return tag;
}

Tag add_curve(const Curve &c, const std::string &name) {
    // The switch settles type and kind together. A curve of form none or kernel throws here,
    // before anything has been added to the part.
    int t = 0;
    ObjectKind kind = ObjectKind::object;
    switch (c.form) {
    case Curve::Form::line: t = type::line; kind = ObjectKind::line; break;
    case Curve::Form::arc: t = type::arc; kind = ObjectKind::arc; break;
    case Curve::Form::ellipse: t = type::conic; kind = ObjectKind::ellipse; break;
    case Curve::Form::spline: t = type::spline; kind = ObjectKind::spline; break;
    default: throw std::invalid_argument("add_curve: the curve has no line, arc, ellipse or spline form");
    }
    geom::ShapeRef shape;
    // The shape is made before the object, so a curve that the kernel refuses throws while the
    // part is still unchanged. Without a kernel the shape stays null and the object is made all
    // the same, with has_geometry false.
    if (geom::available()) {
        std::string error;
        shape = geom::make_curve(c, &error);
        // An unnamed curve is reported by its kind, for example "arc".
        if (!shape) throw CurveError(name.empty() ? std::string(kind_name(kind)) : name, error);
    }
    const Tag tag = new_object(t, 0, kind, name);
    Obj &o = *any_object(tag);
    o.has_geometry = shape != nullptr;
    o.shape = shape;
    // The description is kept with or without a shape, so object() can return the curve even when
    // there is no kernel.
    extra_of(tag).curve = c;
    // Called last, when shape and description are in place, so that whatever follows from the
    // announcement finds a complete object.
    created(tag, -1);
    return tag;
}

Tag add_point(const Vec3 &p, const std::string &name) {
    const Tag tag = new_object(type::point, 0, ObjectKind::point, name);
    place_of(tag).origin = p;
    created(tag, -1);
    return tag;
}

// Makes one body, six faces and twelve edges, 19 objects in all, but returns only the edges. With
// the name "b" they are called b, b.f0 to b.f5 and b.e0 to b.e11; with an empty name all of them
// stay unnamed.
std::vector<Tag> add_box(const Vec3 &corner, const Vec3 &size, const std::string &name) {
    std::vector<Tag> made;
    made.push_back(new_object(type::solid, subtype::solid_body, ObjectKind::body, name));
    for (int i = 0; i < 6; ++i)
        made.push_back(new_object(type::solid, subtype::solid_face, ObjectKind::face,
                                  name.empty() ? "" : name + ".f" + std::to_string(i)));
    std::vector<geom::ShapeRef> shapes;
    // Without a kernel the list stays empty, and the size test in the edge loop then leaves each
    // edge without shape or description.
    if (geom::available()) shapes = geom::box_edges(corner, size);
    std::vector<Tag> edges;
    for (int i = 0; i < 12; ++i) {
        const Tag e = new_object(type::solid, subtype::solid_edge, ObjectKind::edge,
                                 name.empty() ? "" : name + ".e" + std::to_string(i));
        if (static_cast<std::size_t>(i) < shapes.size() && shapes[i]) {
            any_object(e)->shape = shapes[i];
            any_object(e)->has_geometry = true;
            // Nobody passed in a description for these edges, so it is read back from the shape.
            Curve d = geom::describe(shapes[i]);
            extra_of(e).curve = std::move(d);
        }
        edges.push_back(e);
    }
    made.insert(made.end(), edges.begin(), edges.end());
    // Announced only when all 19 objects exist: the body first, then the faces, then the edges.
    for (Tag t : made) created(t, -1);
    return edges;
}

// The caller gives the edges; the faces are bare objects without geometry, and a count of 0 or
// less makes none. As with add_box(), only the edge tags are returned, in the order of the input,
// so result i belongs to edges[i].
std::vector<Tag> add_body(const std::vector<Curve> &edges, const std::vector<std::string> &edge_names, int faces,
                          const std::string &name) {
    // Every edge's geometry first, so that a curve the kernel refuses leaves the part as it was.
    std::vector<geom::ShapeRef> shapes(edges.size());
    if (geom::available())
        for (std::size_t i = 0; i < edges.size(); ++i) {
            std::string error;
            // edge_names may be shorter than edges. The made-up name, such as "b.e1" for the
            // second edge of "b", serves only the error text; the object itself is then stored
            // with an empty name.
            const std::string edge = i < edge_names.size() ? edge_names[i] : name + ".e" + std::to_string(i);
            // Assigns and tests in one step, and the first refused edge ends the whole call. No
            // object has been made at this point.
            if (!(shapes[i] = geom::make_curve(edges[i], &error))) throw CurveError(edge, error);
        }
    std::vector<Tag> made;
    made.push_back(new_object(type::solid, subtype::solid_body, ObjectKind::body, name));
    for (int i = 0; i < faces; ++i)
        made.push_back(new_object(type::solid, subtype::solid_face, ObjectKind::face,
                                  name.empty() ? "" : name + ".f" + std::to_string(i)));
    std::vector<Tag> out;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Tag e = new_object(type::solid, subtype::solid_edge, ObjectKind::edge, i < edge_names.size() ? edge_names[i] : "");
        // Null for every edge when there is no kernel, as the loop above did not run.
        if (shapes[i]) {
            any_object(e)->shape = shapes[i];
            any_object(e)->has_geometry = true;
        }
        extra_of(e).curve = edges[i];
        out.push_back(e);
    }
    made.insert(made.end(), out.begin(), out.end());
    for (Tag t : made) created(t, -1);
    return out;
}

void set_display_part(bool displayed) { state().display_part = displayed; }

// The coordinate system is two objects: the csys holds the origin and the tag of a matrix object,
// and the rows go into that matrix. Without a csys object nothing is changed.
void set_wcs(const Mat9 &rows, const Vec3 &origin) {
    const Tag c = state().wcs;
    if (!any_object(c)) return;
    place_of(c).origin = origin;
    const Tag m = place_of(c).matrix_tag;
    if (any_object(m)) place_of(m).matrix = rows;
}

Tag wcs_tag() { return state().wcs; }
void set_display_color(int color) { state().display_color = color; }

namespace {
ObjectInfo info_of(Tag t) {
    // The tag must belong to an object, because the pointer is not tested here. object() tests it
    // first, and objects() derives its tags from the indices of the store.
    const Obj &o = *any_object(t);
    ObjectInfo r;
    r.tag = t;
    r.type = o.type;
    r.subtype = o.subtype;
    r.name = name_of(t);
    r.kind = o.kind;
    r.alive = o.alive;
    r.blanked = o.blanked;
    r.color = color_of(o);
    r.has_geometry = o.has_geometry;
    r.request = request_of(t);
    // The curve and the placement live in side records that an object need not have. Where one is
    // missing, the fields of the result keep their defaults.
    if (const ObjExtra *x = extra_of(o)) r.curve = x->curve.get();
    if (const ObjPlace *x = place_of(o)) {
        r.origin = x->origin;
        r.normal = x->normal;
        r.from = x->from;
        r.to = x->to;
        r.members = x->members;
    }
    // Results keep only their shape; the description is made when asked for.
    if (o.offset && o.shape) r.curve = geom::describe(o.shape);
    return r;
}
}  // namespace

std::optional<ObjectInfo> object(Tag t) {
    if (any_object(t)) return info_of(t);
    return std::nullopt;
}

// Keeps two cases apart: nullopt for a tag that is no object, false for an object without
// geometry.
std::optional<bool> has_geometry(Tag t) {
    if (const Obj *o = any_object(t)) return o->has_geometry;
    return std::nullopt;
}

std::size_t object_count() { return state().objs.size(); }

std::vector<ObjectInfo> objects() {
    std::vector<ObjectInfo> r;
    // A tag is the object's index in the store plus first_object_tag. Nothing is filtered by the
    // alive flag here, so a reader must look at ObjectInfo::alive; live_objects() does the
    // filtering.
    for (std::size_t i = 0; i < state().objs.size(); ++i) r.push_back(info_of(static_cast<Tag>(i + first_object_tag)));
    return r;
}

// The argument is a type number, not a tag. The subtype is not looked at, so for solids the
// bodies, faces and edges come back together.
std::vector<Tag> live_objects(int t) {
    std::vector<Tag> r;
    state().objs.each([&](std::size_t i, const Obj &o) {
        if (o.alive && o.type == t) r.push_back(static_cast<Tag>(i + first_object_tag));
    });
    return r;
}

Tag find(const std::string &name) {
    State &s = state();
    // Names in the index win; only a name missing there is tried as that of an offset result.
    auto it = s.by_name.find(name);
    if (it != s.by_name.end()) return it->second;
    // Offset results are named offsetR.I: request R, curve I.
    unsigned r = 0, i = 0;
    // Takes the number of characters read, through %n, which sscanf does not count in its return
    // value. Comparing it with the length refuses trailing text: "offset2.3x" has 10 characters,
    // but only 9 are read.
    int used = 0;
    if (std::sscanf(name.c_str(), "offset%u.%u%n", &r, &i, &used) == 2 && static_cast<std::size_t>(used) == name.size() &&
        r >= 1 && r <= s.requests.size() && i >= 1 && i <= s.request_made[r - 1]) {
        const Tag t = s.request_first[r - 1] + i - 1;
        // The number format also accepts spellings such as leading zeros, so the object's own name
        // has to match the text asked for.
        if (name_of(t) == name) return t;
    }
    // 0 means that nothing has this name.
    return 0;
}

// An unknown tag and an object without a shape both give an empty list.
std::vector<Vec3> polyline(Tag t, double tol) {
    const Obj *o = any_object(t);
    if (!o || !o->shape) return {};
    return geom::sample(o->shape, tol);
}

// An empty tag list stands for every live object that has a shape; objects without one are passed
// over silently. With tags given, the first one without a shape fails the call before anything is
// handed to the kernel for writing.
bool write_step(const std::string &path, const std::vector<Tag> &tags, std::string *error) {
    std::vector<geom::ShapeRef> shapes;
    if (tags.empty()) {
        // Counted first: a part of a million curves must not hold its list twice while it grows.
        std::size_t n = 0;
        // The condition as a whole is added, as 0 or 1. It must stay the same as the one in the
        // second pass, or the reserved size no longer fits.
        state().objs.each([&](std::size_t, const Obj &o) { n += o.alive && o.shape; });
        shapes.reserve(n);
        state().objs.each([&](std::size_t, const Obj &o) {
            if (o.alive && o.shape) shapes.push_back(o.shape);
        });
    } else {
        shapes.reserve(tags.size());
        for (Tag t : tags) {
            const Obj *o = any_object(t);
            if (!o || !o->shape) {
                // The caller may pass a null error pointer if the reason does not matter.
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
    // edit_count is the number of single edits, which can be larger than the number of records in
    // the list.
    r.reserve(state().edit_count);
    // One record covers a run of consecutive tags that share the same action and undone flag. A
    // record with tag 40 and count 3 becomes three edits, for 40, 41 and 42.
    for (const EditRec &e : state().edits)
        for (std::uint32_t k = 0; k < e.count; ++k) r.push_back(Edit{e.what, e.tag + k, e.undone});
    return r;
}

// ---- display ------------------------------------------------------------------------------

bool highlighted(Tag t) {
    const Obj *o = any_object(t);
    // An unknown tag counts as not highlighted.
    return o && o->highlighted;
}

std::vector<Tag> highlighted_tags() {
    std::vector<Tag> r;
    const State &s = state();
    r.reserve(s.highlights);
    // Stops as soon as s.highlights objects are found, so the rest of a large part is not scanned.
    // This relies on the counter matching the flags: if it were too low, the list would be cut
    // short.
    for (std::size_t i = 0; i < s.objs.size() && r.size() < s.highlights; ++i)
        if (s.objs[i].highlighted) r.push_back(static_cast<Tag>(i + first_object_tag));
    return r;
}
std::vector<Cone> coneheads() { return state().cones; }
std::optional<Cone> last_conehead() { return state().last_cone; }
int refresh_count() { return state().refreshes; }
std::string status_line() { return state().status_line; }
std::vector<std::string> syslog() { return state().syslog; }

std::string syslog_text() {
    std::string r;
    // The pieces are joined with nothing between them, so line breaks appear only where the
    // written text had them.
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
    // Closes a window that is already open. Setting openable back to true does not open it again.
    if (!openable) state().listing_open = false;
}

std::vector<MessageBox> message_boxes() { return state().boxes; }

// ---- bracket, memory, violations ----------------------------------------------------------

int init_depth() { return state().depth; }

std::size_t held_arrays() { return state().arrays.size(); }

std::vector<Violation> violations() { return state().violations; }

// Adds what is still open or held to the violations and returns the full list, including those
// recorded during the run. The reported flags keep a second call from naming the same array or
// string list twice.
std::vector<Violation> end_run() {
    State &s = state();
    if (s.depth != 0) {
        Violation v;
        v.kind = ViolationKind::bracket_left_open;
        v.value = s.depth;
        violation(std::move(v), "the run ended with the UF_initialize / UF_terminate bracket at depth " + std::to_string(s.depth));
    }
    memory::check_held(s);
    // In the order they were handed out, so that the report reads the same every time.
    std::vector<std::pair<const void *, ArrayRec *>> held;
    // The list points at the records inside s.arrays, so that container must not lose entries
    // until the loop below is done.
    for (auto &a : s.arrays)
        if (!a.second.reported) held.emplace_back(a.first, &a.second);
    std::sort(held.begin(), held.end(), [](const auto &a, const auto &b) {
        // One call can hand out several arrays with the same number; the address then decides.
        // Arrays from calls 7, 3 and 7 are reported as 3 first, then the two of call 7 by address.
        return a.second->seq != b.second->seq ? a.second->seq < b.second->seq : a.first < b.first;
    });
    for (auto &[p, a] : held) {
        (void)p;
        a->reported = true;
        Violation v;
        v.kind = ViolationKind::array_not_freed;
        v.array = a->kind;
        v.origin = a->seq;
        v.value = static_cast<long long>(a->length);
        violation(std::move(v), a->what + " handed out by call #" + std::to_string(a->seq) + " was never given to UF_free");
    }
    // No sorting is needed here: the lists are reported in the order in which they are stored.
    for (auto &l : s.string_lists) {
        if (l.reported) continue;
        l.reported = true;
        Violation v;
        v.kind = ViolationKind::string_list_not_freed;
        v.origin = l.seq;
        v.value = l.num_ids;
        violation(std::move(v), "string list of " + std::to_string(l.num_ids) + " objects made by call #" +
                                    std::to_string(l.seq) + " was never given to UF_MODL_free_string_list");
    }
    return s.violations;
}

// ---- journal ------------------------------------------------------------------------------

std::vector<Call> journal() {
    std::vector<Call> r;
    r.reserve(state().journal.size());
    // call_of() takes the call's number, which starts at 1, hence i + 1.
    for (std::size_t i = 0; i < state().journal.size(); ++i) r.push_back(call_of(i + 1));
    return r;
}
std::size_t call_number() { return state().journal.size(); }
int call_count(HostOp op) {
    const auto i = static_cast<std::size_t>(op);
    // An operation beyond the end of the counters gives 0.
    return i < state().counts.size() ? state().counts[i] : 0;
}

// Operations that were not called are left out; the others come in the order of the enum, not of
// their first call.
std::vector<std::pair<HostOp, int>> call_counts() {
    std::vector<std::pair<HostOp, int>> r;
    for (HostOp op : host_ops())
        if (call_count(op) > 0) r.emplace_back(op, call_count(op));
    return r;
}

// Writes one line per call, with its violations below it. With around at 0 the whole journal is
// shown; otherwise only calls at most that many places from a violation are, and each run of
// omitted calls becomes a single "..." line.
std::string journal_text(std::size_t around) {
    const State &s = state();
    // Runs parallel to s.violations: entry i is the number of the call at which violation i was
    // recorded.
    const std::vector<std::uint64_t> &at = violation_positions();
    std::ostringstream out;
    auto line = [&](const Call &c) {
        out << '#' << c.seq << ' ' << op_name(c.op) << '(' << c.args << ") = " << c.status;
        if (c.injected) out << " [injected]";
        out << '\n';
    };
    // Violations sorted by their place, so that each call finds its own and its nearest.
    std::vector<std::size_t> order(s.violations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so violations of the same call keep the order in which they were recorded.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });
    std::size_t next = 0;  // first violation not yet shown
    auto show_violations = [&](std::uint64_t seq) {
        while (next < order.size() && at[order[next]] <= seq) out << "    !! " << s.violations[order[next++]].text << '\n';
    };
    // Violations at position 0 belong to no call and are written ahead of the first one.
    show_violations(0);
    bool gap = false;
    for (std::size_t i = 0; i < s.journal.size(); ++i) {
        const Call c = call_of(i + 1);
        bool near = around == 0;
        // Looks ahead to the nearest violation not yet shown, and the next test looks back to the
        // last one shown. For a violation at call 10 and around at 2, calls 8 to 12 are kept: 8 +
        // 2 reaches 10, 7 + 2 does not, and 13 is beyond 10 + 2. Both tests add instead of
        // subtracting, because unsigned numbers would wrap below zero.
        if (!near && next < order.size()) near = c.seq + around >= at[order[next]];
        if (!near && next > 0) near = c.seq <= at[order[next - 1]] + around;
        if (!near) {
            // A skipped call has no violation of its own, since one at its number would have made
            // it near; nothing is lost by not calling show_violations() here.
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

void inject_fault(HostOp op, int nth, int status) {
    // A "failure" with status 0 would report success having written nothing.
    if (status == 0) throw std::invalid_argument(std::string("inject_fault ") + op_name(op) + ": the status of a fault is not 0");
    // These requests are dropped without an error, but only after the status test above, so a
    // status of 0 throws for them too.
    if (op == HostOp::UF_free || op == HostOp::none || op == HostOp::count_) return;  // no status to fail with
    // Keyed by operation and nth together: a second fault for the same pair replaces the status of
    // the first, while other pairs stay.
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

// Only what matters to the kind is printed: toggle and press leave out the values, and the four
// closing steps leave out the item.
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
// Replaces the whole list of directories; nothing is appended to the old one.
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

// Queues an answer of status and reason only. It shares one queue with queue_offset_curves(), so
// the two kinds of answer keep the order in which they were queued.
void queue_offset_result(int status, const std::string &why) {
    OffsetAnswer a;
    a.status = status;
    a.why = why;
    state().offset_results.push_back(std::move(a));
}

void queue_offset_curves(const std::vector<ScriptedCurve> &curves) {
    // Every curve is checked before the answer is queued, so one bad curve leaves the queue as it
    // was.
    for (const ScriptedCurve &c : curves) {
        // With form none or kernel the description does not tell what object to make, so the type
        // given beside it has to. For the other forms the type is not checked here.
        const bool typed = c.curve.form == Curve::Form::none || c.curve.form == Curve::Form::kernel;
        if (typed && c.type != type::line && c.type != type::arc && c.type != type::conic && c.type != type::spline)
            throw std::invalid_argument("queue_offset_curves: a curve without a description is a line, arc, conic or spline");
        if (c.curve.form == Curve::Form::kernel && c.type != type::conic && c.type != type::spline)
            throw std::invalid_argument("queue_offset_curves: a kernel curve is a conic or a spline");
    }
    OffsetAnswer a;
    // Marks the answer as one that carries its own curves, in contrast to those from
    // queue_offset_result().
    a.exact = true;
    a.curves = curves;
    state().offset_results.push_back(std::move(a));
}

std::vector<OffsetFrame> offset_frames() { return state().frames; }
// The directions and the results wait in separate queues; this is the sum of both.
std::size_t pending_curve_answers() { return state().directions.size() + state().offset_results.size(); }

std::size_t offset_request_count() { return state().requests.size(); }
// The index counts from 0, while the R in an offsetR.I name counts from 1: index 0 is the request
// behind offset1.1.
std::optional<OffsetRequest> offset_request(std::size_t index) {
    const State &s = state();
    if (index >= s.requests.size()) return std::nullopt;
    OffsetRequest r = s.requests[index];
    // The input curves and the created tags are stored apart from the request and are put into the
    // copy here, so an entry of s.requests read directly lacks what this function fills in.
    r.curves = *s.request_curves[index];
    r.created.resize(s.request_made[index]);
    // Only the first tag and the number made are stored. With a first tag of 200 and 3 made, the
    // list becomes 200, 201, 202.
    for (std::size_t i = 0; i < r.created.size(); ++i) r.created[i] = s.request_first[index] + static_cast<Tag>(i);
    return r;
}
std::vector<OffsetRequest> offset_requests() {
    std::vector<OffsetRequest> all;
    // The optional can be dereferenced without a test, since i stays below the count that
    // offset_request() checks against.
    for (std::size_t i = 0; i < offset_request_count(); ++i) all.push_back(*offset_request(i));
    return all;
}

// ---- events -------------------------------------------------------------------------------

void set_event_listener(std::function<void(const Event &)> listener) { set_listener(std::move(listener)); }

}  // namespace standin
