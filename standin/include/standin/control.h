// Control interface of the stand-in host, for the tests and the session runner.
//
// The stand-in host is the pair of libraries libufun.so and libufunui.so that provide every
// host operation the tool calls. This header is how a test or the runner sets up a part,
// scripts the user, injects faults and learns what happened. It speaks UTF-8 and plain C++
// types only (no platform types); the host records of the binary interface never appear here,
// so this header can be included next to the tool's own host declarations.
//
// What happened reaches a caller as typed data: the event stream (set_event_listener), in
// which every host-visible change is one event, and the queries below. Texts in these records
// are for a person to read; nothing needs to read them back.
//
// All functions act on one process-wide host state. Angles are in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "standin/types.h"

namespace standin {

// Object type numbers. Line, arc, conic, spline and solid (with its edge subtype) are the
// numbers the tool names; the others are the stand-in's own.
namespace type {
constexpr int point = 2;
constexpr int line = 3;
constexpr int arc = 5;
constexpr int conic = 6;
constexpr int spline = 9;
constexpr int group = 15;
constexpr int csys = 45;
constexpr int plane = 46;
constexpr int matrix = 55;
constexpr int solid = 70;  // subtypes below
constexpr int datum_axis = 197;
}  // namespace type
namespace subtype {
constexpr int solid_body = 0;
constexpr int solid_face = 2;
constexpr int solid_edge = 3;
}  // namespace subtype

// Every host operation of the two libraries.
enum class HostOp : std::uint8_t {
    none,
    // core library
    UF_initialize, UF_terminate, UF_get_fail_message, UF_print_syslog, UF_PART_ask_display_part,
    UF_UNDO_set_mark, UF_UNDO_undo_to_last_mark, UF_UNDO_delete_mark, UF_OBJ_delete_object,
    UF_OBJ_set_blank_status, UF_OBJ_ask_type_and_subtype, UF_OBJ_set_color, UF_DISP_set_highlight,
    UF_DISP_refresh, UF_DISP_ask_system_parameters, UF_CSYS_ask_wcs, UF_CSYS_ask_matrix_of_object,
    UF_CSYS_ask_matrix_values, UF_MTX3_initialize_z, UF_MTX3_vec_multiply_t, UF_VEC3_negate,
    UF_VEC3_copy, UF_MODL_init_string_list, UF_MODL_create_string_list, UF_MODL_free_string_list,
    UF_MODL_create_plane, UF_MODL_create_fixed_daxis, UF_CURVE_ask_offset_direction,
    UF_CURVE_create_offset_curve, UF_GROUP_create_group, UF_free, UF_UI_open_listing_window,
    UF_UI_write_listing_window,
    // interactive library
    UF_UI_set_status, uc1601, UF_UI_select_with_class_dialog, UF_UI_set_sel_mask,
    UF_UI_set_sel_procs, UF_UI_specify_vector, UF_STYLER_create_dialog, UF_STYLER_ask_value,
    UF_STYLER_set_value, UF_STYLER_free_value, UF_DISP_conehead,
    count_  // not an operation
};
const char *op_name(HostOp op);                        // "UF_initialize"; "" for none
std::optional<HostOp> find_host_op(std::string_view name);  // by its exact name
const std::vector<HostOp> &host_ops();                 // every operation, in the order above

// What an object is, as a person names it.
enum class ObjectKind : std::uint8_t {
    object, point, line, arc, ellipse, spline, edge, face, body, plane, datum_axis, group, csys,
    matrix,
    curve,  // a result curve the kernel made that is no line, arc or ellipse
};
const char *kind_name(ObjectKind k);  // "line", "datum axis", ...

struct ObjectInfo {
    Tag tag = 0;
    int type = 0, subtype = 0;
    std::string name;  // given by the test or session; results are named offsetR.I by the host
    ObjectKind kind = ObjectKind::object;
    bool alive = true;
    bool blanked = false;
    int color = 0;
    bool has_geometry = false;
    Curve curve;              // for curves with geometry
    Vec3 origin{}, normal{};  // plane; origin also for a point
    Vec3 from{}, to{};        // datum axis
    std::vector<Tag> members; // group
    int request = -1;         // index of the offset request that made it, or -1
};

// ---- session ----------------------------------------------------------------------------
// A new session: an empty displayed part with the identity WCS, no marks, no journal, no
// queues, no faults, no violations, listing window openable. The listener hears a reset
// event, then the creation of the WCS objects.
void reset();

// ---- part model -------------------------------------------------------------------------
// A curve the geometry cannot make: what() reads "add_curve NAME: why", why() the reason alone.
class CurveError : public std::invalid_argument {
public:
    CurveError(const std::string &name, const std::string &why)
        : std::invalid_argument("add_curve " + name + ": " + why), why_(why) {}
    const std::string &why() const { return why_; }

private:
    std::string why_;
};

// Setting up the part is no edit; each object made is still told as a created event.
Tag add_object(int type, int subtype, const std::string &name = {});  // no geometry
// A line, arc, conic or spline; throws CurveError when the geometry cannot make it, and
// std::invalid_argument for a description of no such form.
Tag add_curve(const Curve &c, const std::string &name = {});
Tag add_point(const Vec3 &p, const std::string &name = {});
// A box solid: the body, its six faces and its twelve edges (type 70 subtype 3, with their
// geometry). Returns the edges, named name + ".e0" ... ".e11".
std::vector<Tag> add_box(const Vec3 &corner, const Vec3 &size, const std::string &name = {});
// A solid read from a file, as a box is made: the body, `faces` faces and an edge of each curve
// (named edge_names[i]), with its geometry. Throws CurveError when the geometry cannot make an
// edge; nothing is made then. Returns the edges.
std::vector<Tag> add_body(const std::vector<Curve> &edges, const std::vector<std::string> &edge_names, int faces,
                          const std::string &name = {});
void set_display_part(bool displayed);
void set_wcs(const Mat9 &rows, const Vec3 &origin = {});
Tag wcs_tag();
void set_display_color(int color);  // the colour that the display parameters report

std::optional<ObjectInfo> object(Tag t);
// Whether object t exists and has a shape of the kernel, without making its whole ObjectInfo:
// nullopt for no such object.
std::optional<bool> has_geometry(Tag t);
std::size_t object_count();                // objects ever created; tags run from 2 to count + 1
std::vector<ObjectInfo> objects();         // every object ever created, in creation order
std::vector<Tag> live_objects(int type);   // live objects of a type, in creation order
Tag find(const std::string &name);         // 0 when no object has the name
// Points along a curve with geometry, spaced so that the chords stay within tol of it;
// empty for an object without geometry.
std::vector<Vec3> polyline(Tag t, double tol = 1e-3);
// The geometry of a curve as the host holds it now: lines, arcs and ellipses exactly, a spline
// by its poles while it has uniform knots, Form::kernel for what only polyline() shows;
// Form::none for an object without geometry. Cheaper than object(t) for one curve of many.
// It only reads, so several threads may call it at once while nothing changes the part.
Curve curve_of(Tag t);
// The same curve as one B-spline with its knots and weights in full, lines and conics too (for
// writers of formats that hold such curves as splines); Form::none without geometry.
Curve spline_of(Tag t);
// Writes the live curves with geometry (all when tags is empty) as a STEP file.
bool write_step(const std::string &path, const std::vector<Tag> &tags, std::string *error);
bool geometry_available();  // the build has the geometry kernel

// ---- undo -------------------------------------------------------------------------------
struct Mark {
    int id = 0;
    std::string name;
    int visibility = 0;
    bool deleted = false;
};
std::vector<Mark> marks();  // every mark set this session, in order

enum class EditKind : std::uint8_t { create, remove, blank, unblank, color, group };
const char *edit_name(EditKind k);  // "create", "delete", "blank", "unblank", "color", "group"
struct Edit {
    EditKind what = EditKind::create;
    Tag tag = 0;
    bool undone = false;
};
std::vector<Edit> edits();  // every model edit by an operation, in order

// ---- display ----------------------------------------------------------------------------
bool highlighted(Tag t);
std::vector<Tag> highlighted_tags();  // in tag order
struct Cone {
    int attributes = 0;
    Vec3 origin{}, vec{};
    int flag = 0;
};
std::vector<Cone> coneheads();  // drawn since the last refresh
std::optional<Cone> last_conehead();  // the last one drawn this session, refresh or not
int refresh_count();
std::string status_line();
std::vector<std::string> syslog();   // one entry per write
std::string syslog_text();           // all writes joined
std::vector<std::string> listing();  // one entry per write
std::string listing_text();
void set_listing_openable(bool openable);
struct MessageBox {
    std::string text;  // decoded
    std::string raw;   // the bytes received
    int wait = 0;
};
std::vector<MessageBox> message_boxes();

// ---- bracket, memory, violations ---------------------------------------------------------
int init_depth();
std::size_t held_arrays();  // arrays handed out and not yet freed

// Why a script step was refused.
enum class StepRefusal : std::uint8_t {
    none,
    no_item,             // the dialog has no item of that identifier
    wrong_kind,          // the step does not suit the item's kind
    insensitive_item,
    no_option,           // a choice option out of range
    insensitive_option,
};

// A contract violation: what the tool (or the caller) did against the host's rules.
enum class ViolationKind : std::uint8_t {
    outside_bracket,         // an operation called outside UF_initialize / UF_terminate
    terminate_unmatched,     // UF_terminate without a matching UF_initialize
    bracket_left_open,       // end_run(): value = the depth
    array_not_freed,         // end_run(): array, origin, value = its length
    string_list_not_freed,   // end_run(): origin = the call that made it, value = its objects
    bad_free,                // UF_free of a pointer the host did not hand out or freed already
    bad_string_list_free,    // UF_MODL_free_string_list of arrays the host did not hand out
    written_before_start,    // an array handed out was written before its start: array, origin,
                             //   value = bytes of its guard zone changed (0: its length is lost)
    written_past_end,        // ... past its end: array, origin, value = bytes of the zone
                             //   changed, limit = its bytes
    guard_tag_read,          // a tag handed in was read from outside an array: value = the tag
    foreign_string_list,     // a string record whose arrays the host did not make together
    too_many_strings,        // value = strings claimed, limit = strings made for
    too_many_objects,        // value = objects the counts add up to, limit = objects made for
    bad_segment_count,       // a count never written or wrong: value = the negative count, or the
                             //   objects the counts add up to; limit = objects made for
    bad_direction_flag,      // value = the flag found, limit = the flag a string of picks has (1)
    not_finite,              // a point or direction with an infinite or NaN component: value = the
                             //   argument's place (1 = first)
    not_cp932,               // a text that is not code page 932: bytes = what was received
    listing_not_open,        // a write to the listing window without a successful open
    bad_selection_handle,    // a selection handle that belongs to no open selection
    step_refused,            // a script step the user could not take: refusal, item
    script_left_dialog_open, // the steps ran out with the dialog still open
    record_not_released,     // a styler value record still attached when its callback returned
    no_value_record,         // an ask or set without a record
    no_open_dialog,          // value = the dialog id given
    no_such_item,            // item = the identifier ("" when the record has none)
    bad_attribute,           // value = the attribute
    bad_subitem,             // value = the sub-item index
    bad_sensitivity,         // value = the sensitivity written
    no_such_option,          // value = the choice index written
    real_written_as_integer, // a real entry set without a double
    button_has_no_value,
    bad_callback_table,
    listener_threw,          // the event listener threw; the operation went on
    exception,               // an exception ended the operation (status 910018)
    reset_during_call,       // reset() while an operation runs; nothing was reset
    unbalanced_stack,        // a callback moved the stack pointer (not cdecl): value = by how many
                             //   bytes, item = its dialog item ("" for the selection's init)
};
const char *violation_name(ViolationKind k);  // "outside_bracket", ...
// The arrays the host hands out.
enum class HostArray : std::uint8_t { none, picks, offset_curves, segment_counts, direction_flags, string_tags };
struct Violation {
    ViolationKind kind = ViolationKind::outside_bracket;
    std::uint64_t call = 0;    // the host call it happened in (journal seq); 0 outside any call
    HostOp op = HostOp::none;  // that call's operation
    std::uint64_t origin = 0;  // an array or string list: the call that handed it out
    HostArray array = HostArray::none;  // the array it is about
    long long value = 0, limit = 0;  // the numbers at fault, as the kind says
    std::string item;          // the dialog item it is about
    StepRefusal refusal = StepRefusal::none;
    std::string bytes;         // not_cp932: the bytes received
    std::string what;          // exception, listener_threw: what the exception said
    std::string text;          // the whole account for a person: "call #12 OP: what happened"
};
std::vector<Violation> violations();
// End of one run: a bracket left open, arrays still held and arrays written past either end
// become violations. Returns all violations of the session.
std::vector<Violation> end_run();
// A host whose UF_MODL_free_string_list releases the arrays but leaves the record's pointers
// as they were. Kept across reset().
void set_free_string_list_keeps_pointers(bool keep);

// ---- journal ----------------------------------------------------------------------------
struct Call {
    std::uint64_t seq = 0;
    HostOp op = HostOp::none;
    std::string args;  // decoded arguments, UTF-8, for a person
    int status = 0;    // 0 for operations without a status
    bool injected = false;
    Tag tag = 0;             // the object the operation was given, where it takes one
    long long value = 0;     // its integer argument with it (blank status, colour, highlight
                             // flag, system log flag), or a mark id (set, delete, undo)
};
std::vector<Call> journal();
std::size_t call_number();   // calls made since reset (the seq of the last one)
int call_count(HostOp op);   // calls of op since reset
std::vector<std::pair<HostOp, int>> call_counts();  // operations called, with their counts
// The journal as text, one call a line; with around > 0 only that many lines before and
// after each violation.
std::string journal_text(std::size_t around = 0);

// ---- fault injection --------------------------------------------------------------------
// The nth call (1-based, counted since reset) of operation op returns status and does
// nothing else. For UF_PART_ask_display_part the fault makes it answer 0; UF_free has no
// status to fail with and is never failed; UF_STYLER_free_value and UF_MODL_free_string_list
// return status but release all the same. A status of 0 throws std::invalid_argument.
void inject_fault(HostOp op, int nth, int status);
void clear_faults();

// ---- scripted UI ------------------------------------------------------------------------
// Class selection: answered in order. The stand-in calls the init procedure first, applies
// the mask it set, and drops picks the mask does not allow. With the queue empty the
// selection answers 4 (Cancel) with nothing picked.
void queue_selection(int response, const std::vector<Tag> &picks);
// Vector dialog: answered in order; empty queue answers 3 (Cancel).
void queue_vector(int response, const Vec3 &vec = {0, 0, 1}, const Vec3 &point = {});

struct Step {
    enum class Kind { set_real, set_int, choose, toggle, press, ok, apply, cancel, close_box };
    Kind kind = Kind::ok;
    std::string item;
    double real = 0;
    int integer = 0;

    static Step set_real(const std::string &item, double v) { return {Kind::set_real, item, v, 0}; }
    static Step set_int(const std::string &item, int v) { return {Kind::set_int, item, 0, v}; }
    static Step choose(const std::string &item, int option) { return {Kind::choose, item, 0, option}; }
    static Step toggle(const std::string &item) { return {Kind::toggle, item, 0, 0}; }
    static Step press(const std::string &item) { return {Kind::press, item, 0, 0}; }
    static Step ok() { return {Kind::ok, {}, 0, 0}; }
    static Step apply() { return {Kind::apply, {}, 0, 0}; }
    static Step cancel() { return {Kind::cancel, {}, 0, 0}; }
    static Step close_box() { return {Kind::close_box, {}, 0, 0}; }
};
bool operator==(const Step &a, const Step &b);  // same action; reals compared bit for bit
inline bool operator!=(const Step &a, const Step &b) { return !(a == b); }
std::string describe(const Step &s);  // "set DISTANCE = 2", "choose METHOD 1", "OK", ...

// One script per parameter dialog that opens, used in order. A step the user could not take
// (unknown or insensitive item or option, a value of the wrong kind) is refused: a violation,
// and the step is skipped. Steps left when the dialog closes are dropped. With the queue empty
// a dialog closes at once by its close box.
void queue_dialog(const std::vector<Step> &script);
void set_dialog_path(const std::vector<std::string> &dirs);  // where dialog files are looked up
// Why the last UF_STYLER_create_dialog could not open its dialog file ("FILE:LINE: what is
// wrong"); empty when it opened.
std::string last_dialog_error();

enum class ItemKind : std::uint8_t { choice, toggle, integer, real, button };
const char *item_kind_name(ItemKind k);  // "choice", "toggle", "int", "real", "button"
struct ItemState {
    std::string id;
    ItemKind kind = ItemKind::button;
    std::string label;
    bool sensitive = true;
    std::vector<std::string> options;    // choice: option labels
    std::vector<bool> option_sensitive;  // choice: per option
    int integer = 0;                     // choice: selected option; toggle, int: value
    double real = 0;                     // real entry
};
struct DialogSnapshot {
    int dialog = 0;  // which opening this session, 1-based
    int step = 0;    // 0 when it opened (after its constructor), k after its k-th step
    Step played;     // that step (step > 0)
    std::vector<ItemState> items;
};
// The state of the items when each dialog opened and after every step.
std::vector<DialogSnapshot> dialog_snapshots();
std::vector<int> dialog_responses();  // response of each dialog that closed, in order
std::size_t pending_selections();
std::size_t pending_dialogs();
std::size_t pending_vectors();
// Drop the scripts and answers not used yet, so that a pass whose dialog never opened does not
// hand its steps to the next one.
void drop_pending_dialogs();
void drop_pending_vectors();

// ---- where the user's actions come from -------------------------------------------------
// The class selection, the parameter dialog, the vector dialog and the message box ask a step
// source what the user does. The scripted source, the default, answers from the queues above;
// a live source asks a person and returns once they have acted. Both drive the one engine, so
// a step has the same effect whichever source gave it. The source is called on the thread that
// runs the host operation, and survives reset().
struct SelectionAsk {
    std::string prompt, title;
    bool shown = true;          // false: the init procedure refused; the answer is not used
    std::vector<Tag> pickable;  // live, shown objects that the selection mask allows
};
struct SelectionAnswer {
    int response = 4;  // 1 OK, 3 Back, 4 Cancel
    std::vector<Tag> picks;
};
struct DialogAsk {
    int dialog = 0;  // which opening this session, 1-based
    std::string title;
    const std::vector<ItemState> *items = nullptr;  // as the callbacks left them
};
struct VectorAnswer {
    int response = 3;  // 1 Back, 2 OK, 3 Cancel
    Vec3 vec{}, point{};
};
class StepSource {
public:
    virtual ~StepSource() = default;
    virtual SelectionAnswer selection(const SelectionAsk &ask) = 0;
    virtual void dialog_opens(int dialog) = 0;  // before the constructor runs
    // The user's next step in the open dialog; none closes it by its close box.
    virtual std::optional<Step> dialog_step(const DialogAsk &ask) = 0;
    virtual void dialog_closes(int dialog) = 0;
    virtual VectorAnswer vector(const std::string &title) = 0;
    virtual void message(const std::string &text) = 0;  // returns once the box is acknowledged
};
void set_step_source(StepSource *source);  // null: the scripted source

// ---- curve operations -------------------------------------------------------------------
// Scripted answers take precedence over geometry. Without an answer and without geometry on
// every input curve, the offset direction answers 0 with dir (1,0,0), draft (0,0,1), point
// (0,0,0), and an offset creates one new curve of the same type per nonzero input tag.
void queue_offset_direction(int status, const Vec3 &dir = {1, 0, 0}, const Vec3 &draft = {0, 0, 1},
                            const Vec3 &point = {});
// Nonzero: the request is refused with this status and, when given, this reason for a person
// ("scripted refusal" without one); nothing is created. 0: made as without an answer.
void queue_offset_result(int status, const std::string &why = {});

// One curve a scripted offset makes. Lines, arcs, ellipses and splines are made with their
// geometry where the build has it; Form::none is a curve without geometry of `type` (line,
// arc, conic or spline); Form::kernel is a curve only the kernel could describe, given by
// points along it in `poles` (made as the polyline through them, of `type` conic or spline).
struct ScriptedCurve {
    Curve curve;
    int type = type::spline;  // Form::none and Form::kernel
};
// The next request that gets as far as its answer makes exactly these curves, in this order,
// whatever the geometry would have made, on every build. A curve the geometry cannot make
// refuses the request (OffsetRefusal::geometry).
void queue_offset_curves(const std::vector<ScriptedCurve> &curves);

// What UF_CURVE_ask_offset_direction answered, each time it got as far as an answer (a queued
// one, the geometry's or the default; not when it was failed or refused its string).
struct OffsetFrame {
    std::uint64_t call = 0;  // the journal seq of the call
    int status = 0;
    Vec3 dir{}, draft{}, point{};  // as written for the tool (status 0)
};
std::vector<OffsetFrame> offset_frames();
std::size_t pending_curve_answers();  // queued answers of both curve operations not taken yet

// Why the host refused an offset request.
enum class OffsetRefusal : std::uint8_t {
    none,
    no_output,         // no place for the count or the curves
    no_request,        // no request record
    bad_string,        // the string record is missing, empty or not the host's
    bad_kind,          // the kind is not 1 to 9
    no_kind_data,      // no per-kind record
    dead_input,        // an input is not a live object
    not_a_curve,       // an input is neither a curve nor a solid edge
    no_input,          // the string holds no object
    dead_axis,         // kind 9: the axis is not a live datum axis
    scripted,          // a queued result refused it
    not_a_number,      // a text of the request is not a complete finite number
    geometry,          // the geometry could not make it
    not_finite,        // the tolerance, or the extension factor of an extending trim, is not finite
};
struct OffsetRequest {
    int kind = 0;
    std::vector<Tag> curves;    // the string's tags
    int num_strings = 0;
    std::vector<int> seg_counts, dir_flags;
    double approx_tol = 0, second_tol = 0;
    std::string distance_text, height_text, angle_text;  // as present for the kind
    bool has_extend = false;
    double extend_factor = 0;
    bool has_rough = false;
    int rough_flag = 0;
    Tag axis_tag = 0;  // kind 9
    bool axis_alive = false;
    Vec3 axis_from{}, axis_to{};
    int status = 0;
    // The request got as far as its answer, where a queued one is taken: false when it was
    // refused before (its record, string, kind, inputs or axis).
    bool answered = false;
    std::vector<Tag> created;
    OffsetRefusal refused = OffsetRefusal::none;
    std::string refusal;  // why the host refused, for a person
};
std::vector<OffsetRequest> offset_requests();
std::size_t offset_request_count();
std::optional<OffsetRequest> offset_request(std::size_t index);

// ---- events ----------------------------------------------------------------------------
// Every host-visible change, as it happens, in order. Each event is complete in itself (it
// owns its data), so a consumer can keep it or build its own state from the stream. Fields
// not named for a kind keep their defaults. `call` is the host call the event happened in
// (its journal seq, 0 outside any call) and `op` that call's operation.
enum class PickRefusal : std::uint8_t { none, dead, blanked, masked };
enum class DialogFailure : std::uint8_t { none, no_file, bad_file, bad_table };
enum class EventKind : std::uint8_t {
    reset,                // a new session
    call,                 // a host operation returned: op, status, injected (call = its seq)
    created,              // tag, object, type, subtype, name, edit (-1 when setting up the part);
                          //   offset curves: request, index (1-based within the request);
                          //   plane: point = origin, vec = normal; datum axis: point = from,
                          //   vec = to; group: tags = members; point object: point
    deleted,              // tag, edit
    blanked,              // tag, on (blanked, or shown again), edit
    colored,              // tag, value = colour, edit
    highlighted,          // tag, on; also off when an object that goes takes its highlight along
    undone,               // one edit taken back: edit, edit_kind, tag; on = the object is alive,
                          //   blanked = its blank state, value = its colour, afterwards
    undo,                 // value = the mark undone to, count = edits taken back
    mark_set,             // value = mark id, text = name
    mark_deleted,         // value = mark id, text = name
    refresh,              // the display is refreshed: the cone heads drawn so far are gone
    conehead,             // point = origin, vec, value = attributes, flag
    message,              // text, value = wait
    status,               // text
    syslog,               // text (one write), value = flag
    listing,              // text (one write)
    selection,            // the class selection opens: text = prompt, title
    selection_mask,       // the init procedure set the mask: value = action, mask
    selection_procs,      // ... and the procedures: value = 1 with a filter, flag = 1 with a callback
    selection_cancelled,  // value = what the init procedure answered
    pick_refused,         // tag, pick (why)
    picked,               // value = response, tags = what was handed out
    vector,               // the vector dialog opens: text = title, value = mode, flag = display
    vector_answered,      // value = response, vec, point (response 2)
    dialog_failed,        // the dialog could not open: failure, value = status, text = why
    dialog_opened,        // dialog, title, items (after the constructor)
    step,                 // dialog, step: about to be played
    step_refused,         // dialog, step, refusal, text = why
    item_changed,         // dialog, index = the item's index, items = that one item as it is now
    step_done,            // dialog, index = k: the k-th step has been played
    dialog_closed,        // dialog, title, value = response, on = it had shown (false: the
                          //   constructor closed it)
    offset_request,       // request, status, count = curves made, refused
    offset_direction,     // the offset frame answered: status, vec = dir, draft, point (as in
                          //   offset_frames())
    violation,            // violation
};
const char *event_name(EventKind k);  // "created", "dialog_opened", ...

// One entry of a selection mask: an object type, a subtype, a solid detail type.
struct MaskTriple {
    int type = 0, subtype = 0, solid = 0;
};

struct Event {
    EventKind kind = EventKind::call;
    std::uint64_t call = 0;
    HostOp op = HostOp::none;
    int status = 0;
    bool injected = false;
    Tag tag = 0;
    ObjectKind object = ObjectKind::object;
    int type = 0, subtype = 0;
    std::string name;
    int edit = -1;
    EditKind edit_kind = EditKind::create;
    int request = -1;
    int index = 0;
    int value = 0;
    int count = 0;
    int flag = 0;
    bool on = false;
    bool blanked = false;
    int dialog = 0;
    Vec3 point{}, vec{};
    Vec3 draft{};
    std::string text, title;
    std::vector<Tag> tags;
    std::vector<MaskTriple> mask;
    std::vector<ItemState> items;
    Step step;
    PickRefusal pick = PickRefusal::none;
    StepRefusal refusal = StepRefusal::none;
    DialogFailure failure = DialogFailure::none;
    OffsetRefusal refused = OffsetRefusal::none;
    Violation violation;
};
// One listener; it survives reset(). Empty to stop. An exception it throws is a violation
// (not told to it again) and the operation goes on.
void set_event_listener(std::function<void(const Event &)> listener);

}  // namespace standin
