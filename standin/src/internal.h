// Shared state of the stand-in host. It lives in libufun; libufunui reaches it through this
// header, so that both libraries act on the one part model, journal and set of queues.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "abi.h"
#include "geom.h"
#include "standin/control.h"

namespace standin::internal {

// Status codes of the stand-in's failures (fail_message() has a text for each):
//   910001  called outside UF_initialize / UF_terminate
//   910002  the tag names no live object
//   910003  an argument is missing or out of range
//   910004  the object is of the wrong kind for the operation
//   910005  there is no such undo mark
//   910006  the listing window cannot be opened
//   910007  the listing window is not open
//   910008  the dialog file is missing or not valid
//   910009  the dialog id names no open dialog
//   910010  the dialog has no item of that name
//   910011  the attribute, sub-item index or value is not valid for the item
//   910012  the offset was refused (scripted, or the geometry could not be made)
//   910013  a zero vector where a direction is needed
//   910014  the selection handle is not that of an open selection
//   910015  another modal dialog is already open
//   910016  the callback table is not valid for the dialog
//   910017  a text of the offset request is not a number
//   910018  the stand-in itself failed (out of memory, an exception from a callback)
// plus the two offset-direction statuses of the interface, 1395037 and 670971.
namespace err {
constexpr int not_initialized = 910001;
constexpr int no_object = 910002;
constexpr int bad_argument = 910003;
constexpr int wrong_kind = 910004;
constexpr int no_mark = 910005;
constexpr int listing_unavailable = 910006;
constexpr int listing_not_open = 910007;
constexpr int dialog_file = 910008;
constexpr int no_dialog = 910009;
constexpr int no_item = 910010;
constexpr int bad_value = 910011;
constexpr int offset_refused = 910012;
constexpr int zero_vector = 910013;
constexpr int bad_selection = 910014;
constexpr int busy = 910015;
constexpr int bad_table = 910016;
constexpr int not_a_number = 910017;
constexpr int host_failure = 910018;
}  // namespace err
const char *fail_message(int code);  // null for a code the stand-in does not know

constexpr Tag part_tag = 1;  // the displayed part; not an object of the model
constexpr Tag first_object_tag = 2;
constexpr std::int32_t styler_token = 0x53545952;           // marks an attached value record
constexpr std::uint32_t styler_sentinel_hi = 0x7FF4DEADu;  // upper half of the value after a host call
constexpr std::uint32_t unset_tag_pattern = 0xDEADBEEFu;
// Largest string list the stand-in makes; a larger count is garbage, not a chain.
constexpr int max_strings = 1000;
constexpr int max_string_objects = 1000000;

// A sequence that grows in blocks of 2^Bits elements: nothing is copied when it grows, an
// element stays where it is, and finding one is a shift and a mask.
template <class T, unsigned Bits>
class Blocks {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T &operator[](std::size_t i) { return blocks_[i >> Bits][i & mask]; }
    const T &operator[](std::size_t i) const { return blocks_[i >> Bits][i & mask]; }
    T &back() { return (*this)[size_ - 1]; }
    T &push_back(T v) {
        if ((size_ & mask) == 0 && (size_ >> Bits) == blocks_.size()) blocks_.push_back(std::make_unique<T[]>(mask + 1));
        T &at = (*this)[size_];
        at = std::move(v);
        ++size_;
        return at;
    }
    template <class F> void each(F f) const {
        for (std::size_t i = 0; i < size_; ++i) f(i, (*this)[i]);
    }

private:
    static constexpr std::size_t mask = (std::size_t(1) << Bits) - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

// One object of the part, in 24 bytes: a session may hold a million offset curves, whose
// names, requests and descriptions are made when asked for instead of stored, and whose
// colour is the default until an edit sets one.
struct Obj {
    geom::ShapeRef shape;
    std::uint32_t extra = 0;  // into State::extras, 0 for none
    std::uint8_t type = 0, subtype = 0;
    ObjectKind kind = ObjectKind::object;
    bool alive : 1, blanked : 1, has_geometry : 1;
    bool offset : 1;  // made by an offset request; which one, request_of() says
    bool highlighted : 1;
    Obj() : alive(true), blanked(false), has_geometry(false), offset(false), highlighted(false) {}
};
static_assert(sizeof(Obj) <= 24, "an object stays within 24 bytes");
// What planes, points, datum axes, groups and the WCS carry; curves never do.
struct ObjPlace {
    Vec3 origin{}, normal{};   // plane, point, csys origin
    Vec3 from{}, to{};         // datum axis
    std::vector<Tag> members;  // group
    Mat9 matrix{};             // matrix objects
    Tag matrix_tag = 0;        // csys: its matrix object
};

// A curve as the caller set it up, kept bit for bit: a plain line (most of a part's curves) by
// its two ends, anything else in full on the side.
class KeptCurve {
public:
    KeptCurve &operator=(const Curve &c);
    Curve get() const;  // Curve{} when none was set

private:
    Vec3 p0_{}, p1_{};
    std::unique_ptr<Curve> other_;
    bool line_ = false;
};

// What only a few objects carry: a name given by the caller, a colour, the geometry of a
// curve the caller set up, and the place of the objects that have one, kept apart so that a
// part of many named curves does not carry it for each.
struct ObjExtra {
    std::string name;
    int color = 0;
    KeptCurve curve;  // curves set up by the caller
    std::unique_ptr<ObjPlace> place;
};

// Edits one after the other, numbered from `first`: one edit, or the creation of `count`
// objects with tags one after the other (the curves of one offset request).
struct EditRec {
    std::uint32_t first = 0;
    Tag tag = 0;
    std::uint32_t count = 1;
    EditKind what = EditKind::create;
    bool undone = false;
    bool blanked_before = false;  // blank and unblank: the state before; a colour's is kept apart
};
struct MarkRec {
    Mark pub;
    std::size_t edit_pos = 0;  // edit records from here on came after the mark
};

// One call of the journal. Its arguments become text only when the journal is read: most
// calls take a tag and a number, which the record holds anyway; the others keep their text
// in State::call_texts.
enum class Args : std::uint8_t { none, text, tag, tag_value };
struct CallRec {
    HostOp op = HostOp::none;
    bool injected = false;
    Args args = Args::none;
    int status = 0;
    Tag tag = 0;
    std::uint32_t text_at = 0, text_size = 0;
    long long value = 0;
};
static_assert(sizeof(CallRec) <= 32, "a call stays within 32 bytes");

struct ArrayRec {
    HostArray kind = HostArray::none;
    std::string what;
    std::size_t length = 0;
    std::uint64_t seq = 0;
    bool reported = false;
};
struct StringListRec {
    std::int32_t *counts = nullptr;
    std::int32_t *dirs = nullptr;
    tag_t *ids = nullptr;
    int num_strings = 0, num_ids = 0;
    std::uint64_t seq = 0;
    bool reported = false;
};

// Dialog file contents.
struct ItemDef {
    ItemState state;
    int line = 0;
};
struct DialogDef {
    std::string title;
    std::vector<ItemDef> items;
};
// Reads a dialog file; on failure false with *error = "NAME:LINE: what is wrong".
bool parse_dialog_file(const std::string &path, const std::string &name, DialogDef *out,
                       std::string *error);
bool parse_dialog_text(const std::string &text, const std::string &name, DialogDef *out,
                       std::string *error);

struct SelAnswer {
    int response = 4;
    std::vector<Tag> picks;
};
struct VecAnswer {
    int response = 3;
    Vec3 vec{}, point{};
};
struct DirAnswer {
    int status = 0;
    Vec3 dir{}, draft{}, point{};
};
// A queued offset answer: a status (with its reason), or exactly the curves to make.
struct OffsetAnswer {
    int status = 0;
    std::string why;
    bool exact = false;
    std::vector<ScriptedCurve> curves;
};

struct SelectionSession {
    bool mask_set = false;
    std::vector<uf_sel_mask_triple_t> mask;
};

struct Attached {
    int callback = 0;  // serial of the callback running when it was attached, 0 outside any
    HostOp op = HostOp::none;
    std::string item;  // decoded item identifier, so that a release need not read the record
};

struct State {
    int depth = 0;
    Blocks<Obj, 12> objs;  // tag - first_object_tag
    std::deque<ObjExtra> extras{1};                // [0] unused; a deque keeps them in place
    std::unordered_map<std::string, Tag> by_name;  // the first object of each name
    std::vector<Tag> request_first;                // the first curve each offset request made
    Tag wcs = 0;
    bool display_part = true;
    int display_color = 0;
    std::vector<MarkRec> marks;
    std::deque<EditRec> edits;
    std::size_t edit_count = 0;  // edits in all the records
    std::unordered_map<std::size_t, int> color_before;  // colour edits: the colour before
    std::size_t highlights = 0;  // objects with Obj::highlighted
    std::vector<Cone> cones;
    std::optional<Cone> last_cone;
    int refreshes = 0;
    std::string status_line;
    std::vector<std::string> syslog, listing;
    bool listing_openable = true, listing_open = false;
    std::vector<MessageBox> boxes;
    std::unordered_map<const void *, ArrayRec> arrays;
    std::vector<StringListRec> string_lists;
    std::vector<Violation> violations;
    Blocks<CallRec, 10> journal;  // seq - 1
    std::string call_texts;
    std::array<int, static_cast<std::size_t>(HostOp::count_)> counts{};
    std::map<std::pair<HostOp, int>, int> faults;
    std::deque<SelAnswer> selections;
    std::deque<VecAnswer> vectors;
    std::deque<std::vector<Step>> scripts;
    std::deque<DirAnswer> directions;
    std::deque<OffsetAnswer> offset_results;
    std::vector<OffsetFrame> frames;  // every offset frame answered
    // Requests without their created tags (see request_made) and curves: a copy series asks
    // for many offsets of one string, whose tags are kept once for all of them.
    std::vector<OffsetRequest> requests;
    std::vector<std::shared_ptr<const std::vector<Tag>>> request_curves;
    std::vector<std::uint32_t> request_made;     // how many curves each request made
    std::vector<Tag> chain_tags;                 // the string of the last offset made on geometry
    std::vector<geom::ShapeRef> chain_shapes;    // and its shapes
    std::vector<DialogSnapshot> snapshots;
    std::vector<int> responses;
    int openings = 0;
    std::string last_dialog_error;
    SelectionSession *selection = nullptr;  // the open class selection
    bool dialog_open = false;               // a modal parameter dialog is open
    int dialog_id = 0;
    int dialog_opening = 0;
    std::vector<ItemState> *dialog_items = nullptr;
    std::map<const void *, Attached> attached;
    int callback_serial = 0;
    std::vector<int> callback_stack;
};

State &state();
// Where the user's actions come from: the live source when one is set, else the queues.
StepSource &step_source();
bool scripted_source();  // no live source is set
std::vector<std::string> &dialog_path();  // kept across reset()

// ---- objects ------------------------------------------------------------------------------
Obj *any_object(Tag t);
Obj *live_object(Tag t);
// A new object; told to the listener by created() once it is complete.
Tag new_object(int type, int subtype, ObjectKind kind, const std::string &name);
ObjExtra &extra_of(Tag t);               // made on first use
const ObjExtra *extra_of(const Obj &o);  // null when it has none
ObjPlace &place_of(Tag t);               // made on first use
const ObjPlace *place_of(const Obj &o);  // null when it has none
int color_of(const Obj &o);
int request_of(Tag t);                   // the offset request that made it, or -1
int offset_index(Tag t);                 // an offset curve's place in its request, from 1
std::string name_of(Tag t);
ObjectKind kind_of(int type, int subtype);
// Highlight on or off; unlight says whether the object was highlighted.
void light(Obj &o);
bool unlight(Obj &o);
std::string describe_tag(Tag t);  // "line 'a' #3"
// Logs a model edit and returns its index. before: the colour or blank state before it.
int log_edit(EditKind what, Tag t, int before = 0);
// Logs the creation of `count` objects with tags from `first` on; returns the first index.
int log_creations(Tag first, std::size_t count);

// ---- session ------------------------------------------------------------------------------
// A fresh state in place of the old one, whose arrays are released; the listener stays.
void new_session();
bool operation_running();  // a host operation is on the stack (a callback or listener runs)
// Where each violation sits in the journal: after the call of this seq, one per violation.
const std::vector<std::uint64_t> &violation_positions();
void set_listener(std::function<void(const Event &)> listener);

// ---- reporting ----------------------------------------------------------------------------
// An event of the running call (call and op filled in).
Event event(EventKind kind);
void emit(const Event &e);
// An event of a kind told once per call or per object (call, created, highlighted, undone),
// built in a record kept for the kind, so that telling one constructs and allocates nothing.
// The caller sets every field the kind uses, the same ones every time, so that nothing of
// the event before is left. An event of the kind told while one is being told gets a record
// of its own.
class KeptEvent {
public:
    explicit KeptEvent(EventKind kind);  // call and op of the running call, as event() sets them
    ~KeptEvent();
    KeptEvent(const KeptEvent &) = delete;
    KeptEvent &operator=(const KeptEvent &) = delete;
    Event &operator*() { return *e_; }
    Event *operator->() { return e_; }

private:
    Event *e_ = nullptr;
    bool *busy_ = nullptr;
    std::unique_ptr<Event> own_;
};
bool listening();  // a listener is set: events are worth making
// The created event of an object, complete; edit is its edit index (-1 for none).
void created(Tag t, int edit);
// The same for the curves an offset request made, with the edit of the first.
void created_offsets(const std::vector<Tag> &made, int first_edit, int request);
// A violation attached to the call running now; text is what happened, without the call.
void violation(Violation v, const std::string &text);
void violation(ViolationKind kind, const std::string &text);
// An exception reached the boundary of operation `op`: a violation on that call and its
// status. Never throws.
int escaped(HostOp op);
// The handler of every operation's function-try-block.
#define STANDIN_CATCH(op) \
    catch (...) { return ::standin::internal::escaped(op); }
// The journal entry of call `seq`, as the control interface shows it.
Call call_of(std::uint64_t seq);
std::uint64_t current_seq();
HostOp current_op();
// Code page 932 to UTF-8. Bytes that are not code page 932 are a violation; they decode as
// U+FFFD and the call goes on.
std::string decode(const char *text, const char *what);
std::string quoted(const std::string &utf8);
std::string fmt_vec(const double *v);
std::string fmt_num(double v);
std::string ptr_arg(const void *p);  // a pointer argument, as the journal shows it

// ---- memory -------------------------------------------------------------------------------
void *hand_out(std::size_t bytes, std::size_t length, HostArray kind, const std::string &what);

// One host operation as it runs: counts, journals, applies an injected fault and the bracket;
// when it returns, the listener hears of the call.
class Op {
public:
    explicit Op(HostOp op, bool needs_bracket = true);
    Op(const Op &) = delete;
    Op &operator=(const Op &) = delete;
    ~Op();
    void args(const std::string &a);
    // Arguments that are the call's object, and its object with its integer argument; both
    // are also its target.
    void args_tag(Tag t);
    void args_tag_value(Tag t, long long value);
    // The object the call was given and the integer argument that goes with it.
    void target(Tag t, long long value = 0);
    // The call must fail without doing anything (an injected fault, or a call outside the
    // bracket), returning block_status().
    bool blocked() const { return blocked_; }
    int block_status() const { return block_status_; }
    bool injected() const { return injected_; }
    int done(int status);
    std::uint64_t seq() const { return seq_; }

private:
    std::size_t index_;
    std::uint64_t seq_;
    int uncaught_;
    bool blocked_ = false;
    int block_status_ = 0;
    bool injected_ = false;
};

// Callbacks into the tool: a styler record still attached when the callback returns is a
// violation.
class CallbackScope {
public:
    explicit CallbackScope(const std::string &what);
    ~CallbackScope();
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    int serial_;
    std::string what_;
};

}  // namespace standin::internal
