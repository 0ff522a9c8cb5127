// The operations of the interactive library, except the parameter dialog (styler.cpp).
// The listing window belongs to the core library with the other report operations.
#include <cstdio>

#include "callback_call.h"
#include "internal.h"

using namespace standin;
using namespace standin::internal;

namespace {

// Does the mask let the user pick the object? A triple (type, 0, 0) allows every subtype of
// the type, (type, subtype, 0) one subtype; a solid detail type of 1 allows the solid's edges.
bool allowed(const SelectionSession &sess, const Obj &o) {
    // Without a mask every object passes, so a selection whose init procedure sets none, or that
    // has no init procedure, is unrestricted.
    if (!sess.mask_set) return true;
    for (const uf_sel_mask_triple_t &t : sess.mask) {
        if (t.object_type != o.type) continue;
        // A nonzero solid type decides the triple by itself and object_subtype is not looked at:
        // (type, 5, 1) admits the solid_edge subtype and not subtype 5. With any other nonzero
        // solid type the triple admits nothing, but a later triple still may.
        if (t.solid_type != 0) {
            if (t.solid_type == 1 && o.subtype == subtype::solid_edge) return true;
            continue;
        }
        if (t.object_subtype == 0 || t.object_subtype == o.subtype) return true;
    }
    return false;
}

// The handle is the address of the open SelectionSession, so comparing addresses is enough and
// select need not point at anything valid. The test of open comes first because a null handle
// would otherwise match when no selection is open. A mismatch is recorded as a violation here; the
// caller still has to return bad_selection.
bool check_handle(void *select) {
    SelectionSession *open = state().selection;
    if (open && select == open) return true;
    violation(ViolationKind::bad_selection_handle, "selection handle " + ptr_arg(select) + " does not belong to an open selection");
    return false;
}

// The handle is valid while the init procedure runs, also when it ends by an exception.
struct OpenSelection {
    // The state borrows a pointer to a session on the caller's stack, so the destructor has to
    // clear it before that session goes away.
    explicit OpenSelection(SelectionSession *sess) { state().selection = sess; }
    ~OpenSelection() { state().selection = nullptr; }
    OpenSelection(const OpenSelection &) = delete;
    OpenSelection &operator=(const OpenSelection &) = delete;
};

}  // namespace

extern "C" {

// The arguments are given to op before the block check and the null check, so they are there for a
// call that ends early too. The status line changes and the event goes out after both checks have
// passed.
int UF_UI_set_status(const char *text) try {
    Op op(HostOp::UF_UI_set_status);
    std::string t = decode(text, "the status line text");
    op.args(quoted(t));
    if (op.blocked()) return op.done(op.block_status());
    if (!text) return op.done(err::bad_argument);
    state().status_line = t;
    if (listening()) {
        Event e = event(EventKind::status);
        e.text = t;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_set_status)

int uc1601(const char *text, int wait) try {
    Op op(HostOp::uc1601);
    std::string t = decode(text, "the message text");
    op.args(quoted(t) + ", " + std::to_string(wait));
    if (op.blocked()) return op.done(op.block_status());
    if (!text) return op.done(err::bad_argument);
    // The record gets both the decoded text and the text as the caller passed it.
    state().boxes.push_back(MessageBox{t, text, wait});
    if (listening()) {
        Event e = event(EventKind::message);
        e.text = t;
        e.value = wait;
        emit(e);
    }
    // The box is recorded and its event emitted before the step source hears of it, so a listener
    // sees the message ahead of whatever the source does in reply.
    step_source().message(t);
    return op.done(0);
} STANDIN_CATCH(HostOp::uc1601)

int UF_UI_select_with_class_dialog(const char *prompt, const char *title, int scope, uf_sel_init_t init_proc,
                                   void *client_data, int *response, int *count, tag_t **objects) try {
    Op op(HostOp::UF_UI_select_with_class_dialog);
    std::string p = decode(prompt, "the selection prompt");
    std::string t = decode(title, "the selection title");
    op.args(quoted(p) + ", " + quoted(t) + ", scope " + std::to_string(scope));
    if (op.blocked()) return op.done(op.block_status());
    if (!response || !count || !objects) return op.done(err::bad_argument);
    State &s = state();
    // The session is registered just while an init procedure runs, so this refuses a second
    // selection started from inside one. The output arguments are left untouched then.
    if (s.selection) return op.done(err::busy);
    if (listening()) {
        Event e = event(EventKind::selection);
        e.text = p;
        e.title = t;
        emit(e);
    }
    SelectionSession sess;
    // 1 means that the dialog is shown; it stands when there is no init procedure to return
    // something else.
    int init = 1;
    if (init_proc) {
        // The handle stops being valid at the end of this block, while sess lives on: the mask
        // that the init procedure stored in it is still needed for the pickable list and for
        // checking the picks.
        OpenSelection open(&sess);
        const std::string what = "the selection's init procedure";
        CallbackScope cb(what);
        init = call_init_proc(init_proc, &sess, client_data, what);
    }
    SelectionAsk ask;
    ask.prompt = p;
    ask.title = t;
    ask.shown = init == 1;
    // The scripted user names its picks and never looks at what could be picked: with a
    // million curves in the part the list would cost more than the selection.
    if (ask.shown && !scripted_source()) {
        // An object's tag is its index plus first_object_tag. The test for alive, not blanked and
        // allowed has to agree with the refusals below, or the list would offer objects that are
        // then refused.
        state().objs.each([&](std::size_t i, const Obj &o) {
            if (o.alive && !o.blanked && allowed(sess, o)) ask.pickable.push_back(static_cast<Tag>(first_object_tag + i));
        });
    }
    // The source is asked even when the init procedure declined, with ask.shown false; its answer
    // is not used in that case.
    const SelectionAnswer answer = step_source().selection(ask);
    // Any init result but 1 ends the call with status 0, response 4, no objects and a null array.
    // The result itself goes into the event's value.
    if (init != 1) {
        if (listening()) {
            Event e = event(EventKind::selection_cancelled);
            e.value = init;
            emit(e);
        }
        *response = 4;
        *count = 0;
        *objects = nullptr;
        return op.done(0);
    }
    std::vector<Tag> picks;
    picks.reserve(answer.picks.size());
    for (Tag tag : answer.picks) {
        const Obj *o = live_object(tag);
        // The order matters: the dead test guards the uses of o that follow, and the first reason
        // that applies is the one reported, so an object both blanked and masked out counts as
        // blanked.
        PickRefusal why = !o                   ? PickRefusal::dead
                          : o->blanked         ? PickRefusal::blanked
                          : !allowed(sess, *o) ? PickRefusal::masked
                                               : PickRefusal::none;
        if (why != PickRefusal::none) {
            if (listening()) {
                Event e = event(EventKind::pick_refused);
                e.tag = tag;
                e.pick = why;
                emit(e);
            }
            // A refused pick is dropped and the rest keep their order: of three picks with the
            // second one dead, the caller gets two. Duplicates are not removed.
            continue;
        }
        picks.push_back(tag);
    }
    *response = answer.response;
    *count = static_cast<int>(picks.size());
    *objects = nullptr;
    // With no pick left the array stays null and the count 0, though the response is still the one
    // the answer gave.
    if (!picks.empty()) {
        tag_t *arr = static_cast<tag_t *>(hand_out(picks.size() * sizeof(tag_t), picks.size(), HostArray::picks,
                                                   "array of " + std::to_string(picks.size()) + " picked objects"));
        for (std::size_t i = 0; i < picks.size(); ++i) arr[i] = picks[i];
        *objects = arr;
    }
    if (listening()) {
        Event e = event(EventKind::picked);
        e.value = answer.response;
        // The move empties picks, so the count and the caller's array have to be filled before
        // this point.
        e.tags = std::move(picks);
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_select_with_class_dialog)

int UF_UI_set_sel_mask(void *select, int action, int num_triples, const uf_sel_mask_triple_t *triples) try {
    Op op(HostOp::UF_UI_set_sel_mask);
    std::string a = std::to_string(action) + ", " + std::to_string(num_triples) + " [";
    // This runs before the arguments are checked, so it has to cope with null triples and a
    // negative count. The limit of 32 shortens the logged text alone; the mask below takes every
    // triple.
    for (int i = 0; triples && i < num_triples && i < 32; ++i)
        a += (i ? " " : "") + std::string("(") + std::to_string(triples[i].object_type) + "," +
             std::to_string(triples[i].object_subtype) + "," + std::to_string(triples[i].solid_type) + ")";
    op.args(a + "]");
    if (op.blocked()) return op.done(op.block_status());
    // The check passes just while the init procedure runs, so a handle kept for later is refused.
    // It also guarantees that state().selection is not null below.
    if (!check_handle(select)) return op.done(err::bad_selection);
    if (action != abi::sel_mask_clear_and_enable_specific || num_triples < 1 || !triples)
        return op.done(err::bad_argument);
    SelectionSession *sess = state().selection;
    // The new triples replace those of an earlier call instead of adding to them. The session
    // holds its own copy, so the caller's array may go away after the call.
    sess->mask.assign(triples, triples + num_triples);
    sess->mask_set = true;
    if (listening()) {
        Event e = event(EventKind::selection_mask);
        e.value = action;
        for (int i = 0; i < num_triples; ++i)
            e.mask.push_back(MaskTriple{triples[i].object_type, triples[i].object_subtype, triples[i].solid_type});
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_set_sel_mask)

int UF_UI_set_sel_procs(void *select, uf_sel_proc_t filter, uf_sel_proc_t sel_cb, void *client_data) try {
    Op op(HostOp::UF_UI_set_sel_procs);
    op.args(std::string(filter ? "filter" : "no filter") + ", " + (sel_cb ? "callback" : "no callback") + ", " +
            ptr_arg(client_data));
    if (op.blocked()) return op.done(op.block_status());
    if (!check_handle(select)) return op.done(err::bad_selection);
    if (listening()) {
        Event e = event(EventKind::selection_procs);
        // The event tells whether each procedure was given: value stands for the filter, flag for
        // the callback.
        e.value = filter ? 1 : 0;
        e.flag = sel_cb ? 1 : 0;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_set_sel_procs)

int UF_UI_specify_vector(const char *title, int *mode, int display, double vec[3], double point[3], int *response) try {
    Op op(HostOp::UF_UI_specify_vector);
    std::string t = decode(title, "the vector dialog title");
    // mode may still be null here, as the null check comes after the arguments are written out.
    op.args(quoted(t) + ", mode " + (mode ? std::to_string(*mode) : "null") + ", display " + std::to_string(display));
    if (op.blocked()) return op.done(op.block_status());
    if (!mode || !vec || !point || !response) return op.done(err::bad_argument);
    if (listening()) {
        Event e = event(EventKind::vector);
        e.text = t;
        e.value = *mode;
        e.flag = display;
        emit(e);
    }
    const VectorAnswer a = step_source().vector(t);
    // Just response 2 carries a vector. For any other response the caller's vec and point keep
    // what they held, and the event below leaves its own unset. mode is read but not written.
    if (a.response == 2) {
        for (int i = 0; i < 3; ++i) {
            vec[i] = a.vec[i];
            point[i] = a.point[i];
        }
    }
    if (listening()) {
        Event e = event(EventKind::vector_answered);
        e.value = a.response;
        if (a.response == 2) {
            e.vec = a.vec;
            e.point = a.point;
        }
        emit(e);
    }
    *response = a.response;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_UI_specify_vector)

int UF_DISP_conehead(int attributes, const double origin[3], const double vec[3], int flag) try {
    Op op(HostOp::UF_DISP_conehead);
    op.args(std::to_string(attributes) + ", " + fmt_vec(origin) + ", " + fmt_vec(vec) + ", " + std::to_string(flag));
    if (op.blocked()) return op.done(op.block_status());
    if (!origin || !vec) return op.done(err::bad_argument);
    Cone c;
    c.attributes = attributes;
    // The components are copied, so the record does not depend on the caller's arrays after the
    // call.
    c.origin = {origin[0], origin[1], origin[2]};
    c.vec = {vec[0], vec[1], vec[2]};
    c.flag = flag;
    State &s = state();
    // The cone goes both to the end of the list and into last_cone, which the next call
    // overwrites.
    s.cones.push_back(c);
    s.last_cone = c;
    if (listening()) {
        Event e = event(EventKind::conehead);
        e.point = c.origin;
        e.vec = c.vec;
        e.value = attributes;
        e.flag = flag;
        emit(e);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_DISP_conehead)

}  // extern "C"
