// Control interface of the stand-in host, for the tests and the session runner.
//
// The stand-in host is the pair of libraries libufun.so and libufunui.so that provide every
// host operation the tool calls. This header is how a test or the runner sets up a part,
// scripts the user, injects faults and looks at what happened. It speaks UTF-8 and plain C++
// types only; the host records of the binary interface never appear here, so this header can
// be included next to the tool's own host declarations.
//
// All functions act on one process-wide host state. Angles are in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin {

using Tag = std::uint32_t;
using Vec3 = std::array<double, 3>;
using Mat9 = std::array<double, 9>;  // rows X, Y, Z of a frame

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

// Geometry of a curve, in absolute coordinates.
struct Curve {
    enum class Form { none, line, arc, ellipse, spline, kernel };
    Form form = Form::none;
    // line
    Vec3 p0{}, p1{};
    // arc (circle when end - start is 360) and ellipse: centre, plane normal, the direction
    // of angle 0 in that plane, radius (ellipse: major radius along xdir, minor radius2)
    Vec3 center{}, normal{0, 0, 1}, xdir{1, 0, 0};
    double radius = 0, radius2 = 0;
    double start_angle = 0, end_angle = 360;
    // spline: clamped B-spline with uniform knots through the poles' ends
    std::vector<Vec3> poles;
    int degree = 3;
    // Form::kernel: geometry made by the host itself (offset results); only polyline() shows it
};

struct ObjectInfo {
    Tag tag = 0;
    int type = 0, subtype = 0;
    std::string name;        // given by the test or session; results are named by the host
    std::string kind;        // "line", "arc", "ellipse", "spline", "edge", "point", "face",
                             // "body", "plane", "datum axis", "group", "csys", "matrix", "curve"
    bool alive = true;
    bool blanked = false;
    int color = 0;
    bool has_geometry = false;
    Curve curve;             // for curves with geometry
    Vec3 origin{}, normal{}; // plane
    Vec3 from{}, to{};       // datum axis
    std::vector<Tag> members;  // group
    int request = -1;        // index into offset_requests() of the request that made it, or -1
};

// ---- session ----------------------------------------------------------------------------
// A new session: an empty displayed part with the identity WCS, no marks, no journal, no
// queues, no faults, no violations, listing window openable.
void reset();

// ---- part model -------------------------------------------------------------------------
Tag add_object(int type, int subtype, const std::string &name = {});  // no geometry
Tag add_curve(const Curve &c, const std::string &name = {});          // line, arc, conic, spline
Tag add_point(const Vec3 &p, const std::string &name = {});
// A box solid: the body, its six faces and its twelve edges (type 70 subtype 3, with their
// geometry). Returns the edges, named name + ".e0" ... ".e11".
std::vector<Tag> add_box(const Vec3 &corner, const Vec3 &size, const std::string &name = {});
void set_display_part(bool displayed);
void set_wcs(const Mat9 &rows, const Vec3 &origin = {});
Tag wcs_tag();
void set_display_color(int color);  // the colour that the display parameters report

std::optional<ObjectInfo> object(Tag t);
std::vector<ObjectInfo> objects();         // every object ever created, in creation order
std::vector<Tag> live_objects(int type);   // live objects of a type, in creation order
Tag find(const std::string &name);         // 0 when no object has the name
// Points along a curve with geometry, spaced so that the chords stay within tol of it;
// empty for an object without geometry.
std::vector<Vec3> polyline(Tag t, double tol = 1e-3);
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
struct Edit {
    std::string what;  // "create", "delete", "blank", "unblank", "color", "group"
    Tag tag = 0;
    bool undone = false;
};
std::vector<Edit> edits();

// ---- display ----------------------------------------------------------------------------
bool highlighted(Tag t);
std::vector<Tag> highlighted_tags();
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
// A contract violation: a call outside the bracket, a bad free, text that is not code page
// 932, a refused script step, a styler record not released, ... Each names what happened.
std::vector<std::string> violations();
// End of one run: a bracket left open, arrays still held and arrays written past either end
// become violations. Returns all violations of the session.
std::vector<std::string> end_run();
// A host whose UF_MODL_free_string_list releases the arrays but leaves the record's pointers
// as they were. Kept across reset().
void set_free_string_list_keeps_pointers(bool keep);

// ---- journal ----------------------------------------------------------------------------
struct Call {
    std::uint64_t seq = 0;
    std::string op;    // operation name
    std::string args;  // decoded arguments, UTF-8
    int status = 0;    // 0 for operations without a status
    bool injected = false;
};
std::vector<Call> journal();
std::map<std::string, int> call_counts();
// The journal as text, one call a line; with around > 0 only that many lines before and
// after each violation.
std::string journal_text(std::size_t around = 0);

// ---- fault injection --------------------------------------------------------------------
// The nth call (1-based, counted since reset) of operation op returns status and does
// nothing else. For UF_PART_ask_display_part the fault makes it answer 0.
void inject_fault(const std::string &op, int nth, int status);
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

struct ItemState {
    std::string id;
    std::string kind;  // "choice", "toggle", "int", "real", "button"
    std::string label;
    bool sensitive = true;
    std::vector<std::string> options;    // choice: option labels
    std::vector<bool> option_sensitive;  // choice: per option
    int integer = 0;                     // choice: selected option; toggle, int: value
    double real = 0;                     // real entry
};
struct DialogSnapshot {
    int dialog = 0;     // which opening this session, 1-based
    std::string after;  // "open", or describe() of the step just played
    std::vector<ItemState> items;
};
// The state of the items when each dialog opened (after its constructor) and after every step.
std::vector<DialogSnapshot> dialog_snapshots();
std::vector<int> dialog_responses();  // response of each dialog that closed, in order
std::size_t pending_selections();
std::size_t pending_dialogs();
std::size_t pending_vectors();
// Drop the scripts and answers not used yet, so that a pass whose dialog never opened does not
// hand its steps to the next one.
void drop_pending_dialogs();
void drop_pending_vectors();

// ---- curve operations -------------------------------------------------------------------
// Scripted answers take precedence over geometry. Without an answer and without geometry on
// every input curve, the offset direction answers 0 with dir (1,0,0), draft (0,0,1), point
// (0,0,0), and an offset creates one new curve of the same type per nonzero input tag.
void queue_offset_direction(int status, const Vec3 &dir = {1, 0, 0}, const Vec3 &draft = {0, 0, 1},
                            const Vec3 &point = {});
void queue_offset_result(int status);  // nonzero: the request is refused, nothing is created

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
    std::vector<Tag> created;
    std::string refusal;  // why the host refused, when it did
};
std::vector<OffsetRequest> offset_requests();

// ---- events for a person ----------------------------------------------------------------
// Everything a user would see, as it happens: kind is one of "selection", "picked", "dialog",
// "step", "refused", "vector", "message", "status", "syslog", "listing", "mark", "undo",
// "created", "blanked", "deleted", "group", "plane", "violation"; text is UTF-8.
struct Event {
    std::string kind;
    std::string text;
};
void set_event_listener(std::function<void(const Event &)> listener);  // empty to stop

}  // namespace standin
