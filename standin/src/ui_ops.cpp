// The operations of the interactive library, except the parameter dialog (styler.cpp).
// The listing window belongs to the core library with the other report operations.
#include <cstdio>

#include "internal.h"

using namespace standin;
using namespace standin::internal;

namespace {

std::string ptr_arg(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Does the mask let the user pick the object? A triple (type, 0, 0) allows every subtype of
// the type, (type, subtype, 0) one subtype; a solid detail type of 1 allows the solid's edges.
bool allowed(const SelectionSession &sess, const ObjectInfo &o) {
    if (!sess.mask_set) return true;
    for (const uf_sel_mask_triple_t &t : sess.mask) {
        if (t.object_type != o.type) continue;
        if (t.solid_type != 0) {
            if (t.solid_type == 1 && o.subtype == subtype::solid_edge) return true;
            continue;
        }
        if (t.object_subtype == 0 || t.object_subtype == o.subtype) return true;
    }
    return false;
}

bool check_handle(void *select) {
    SelectionSession *open = state().selection;
    if (open && select == open) return true;
    violation("selection handle " + ptr_arg(select) + " does not belong to an open selection");
    return false;
}

// The handle is valid while the init procedure runs, also when it ends by an exception.
struct OpenSelection {
    explicit OpenSelection(SelectionSession *sess) { state().selection = sess; }
    ~OpenSelection() { state().selection = nullptr; }
    OpenSelection(const OpenSelection &) = delete;
    OpenSelection &operator=(const OpenSelection &) = delete;
};

}  // namespace

extern "C" {

int UF_UI_set_status(const char *text) try {
    Op op("UF_UI_set_status");
    std::string t = decode(text, "the status line text");
    op.args(quoted(t));
    if (op.blocked()) return op.done(op.block_status());
    if (!text) return op.done(err::bad_argument);
    state().status_line = t;
    emit("status", t);
    return op.done(0);
} STANDIN_CATCH

int uc1601(const char *text, int wait) try {
    Op op("uc1601");
    std::string t = decode(text, "the message text");
    op.args(quoted(t) + ", " + std::to_string(wait));
    if (op.blocked()) return op.done(op.block_status());
    if (!text) return op.done(err::bad_argument);
    state().boxes.push_back(MessageBox{t, text, wait});
    emit("message", t);
    return op.done(0);
} STANDIN_CATCH

int UF_UI_select_with_class_dialog(const char *prompt, const char *title, int scope, uf_sel_init_t init_proc,
                                   void *client_data, int *response, int *count, tag_t **objects) try {
    Op op("UF_UI_select_with_class_dialog");
    std::string p = decode(prompt, "the selection prompt");
    std::string t = decode(title, "the selection title");
    op.args(quoted(p) + ", " + quoted(t) + ", scope " + std::to_string(scope));
    if (op.blocked()) return op.done(op.block_status());
    if (!response || !count || !objects) return op.done(err::bad_argument);
    State &s = state();
    if (s.selection) return op.done(err::busy);
    emit("selection", p + " — " + t);
    SelAnswer answer;  // an empty queue cancels
    if (!s.selections.empty()) {
        answer = s.selections.front();
        s.selections.pop_front();
    }
    SelectionSession sess;
    int init = 1;
    if (init_proc) {
        OpenSelection open(&sess);
        CallbackScope cb("the selection's init procedure");
        init = init_proc(&sess, client_data);
    }
    State &st = state();
    if (init != 1) {
        emit("selection", "the init procedure answered " + std::to_string(init) + ": the selection is cancelled");
        *response = 4;
        *count = 0;
        *objects = nullptr;
        return op.done(0);
    }
    std::vector<Tag> picks;
    for (Tag tag : answer.picks) {
        const Obj *o = live_object(tag);
        std::string why;
        if (!o) why = describe_tag(tag) + " is not a live object";
        else if (o->info.blanked) why = describe_tag(tag) + " is blanked";
        else if (!allowed(sess, o->info)) why = "the selection mask does not allow " + describe_tag(tag);
        if (!why.empty()) {
            emit("refused", why);
            continue;
        }
        picks.push_back(tag);
    }
    *response = answer.response;
    *count = static_cast<int>(picks.size());
    *objects = nullptr;
    std::string text;
    if (!picks.empty()) {
        tag_t *arr = static_cast<tag_t *>(hand_out(picks.size() * sizeof(tag_t),
                                                   "array of " + std::to_string(picks.size()) + " picked objects"));
        for (std::size_t i = 0; i < picks.size(); ++i) {
            arr[i] = picks[i];
            text += (i ? ", " : "") + describe_tag(picks[i]);
        }
        *objects = arr;
    }
    const char *how = answer.response == 1 ? "OK" : answer.response == 3 ? "Back" : answer.response == 4 ? "Cancel" : "response";
    emit("picked", std::string(how) + " (" + std::to_string(answer.response) + "), " + std::to_string(picks.size()) +
                       " picked" + (text.empty() ? "" : ": " + text));
    (void)st;
    return op.done(0);
} STANDIN_CATCH

int UF_UI_set_sel_mask(void *select, int action, int num_triples, const uf_sel_mask_triple_t *triples) try {
    Op op("UF_UI_set_sel_mask");
    std::string a = std::to_string(action) + ", " + std::to_string(num_triples) + " [";
    for (int i = 0; triples && i < num_triples && i < 32; ++i)
        a += (i ? " " : "") + std::string("(") + std::to_string(triples[i].object_type) + "," +
             std::to_string(triples[i].object_subtype) + "," + std::to_string(triples[i].solid_type) + ")";
    op.args(a + "]");
    if (op.blocked()) return op.done(op.block_status());
    if (!check_handle(select)) return op.done(err::bad_selection);
    if (action != abi::sel_mask_clear_and_enable_specific || num_triples < 1 || !triples)
        return op.done(err::bad_argument);
    SelectionSession *sess = state().selection;
    sess->mask.assign(triples, triples + num_triples);
    sess->mask_set = true;
    return op.done(0);
} STANDIN_CATCH

int UF_UI_set_sel_procs(void *select, uf_sel_proc_t filter, uf_sel_proc_t sel_cb, void *client_data) try {
    Op op("UF_UI_set_sel_procs");
    op.args(std::string(filter ? "filter" : "no filter") + ", " + (sel_cb ? "callback" : "no callback") + ", " +
            ptr_arg(client_data));
    if (op.blocked()) return op.done(op.block_status());
    if (!check_handle(select)) return op.done(err::bad_selection);
    return op.done(0);
} STANDIN_CATCH

int UF_UI_specify_vector(const char *title, int *mode, int display, double vec[3], double point[3], int *response) try {
    Op op("UF_UI_specify_vector");
    std::string t = decode(title, "the vector dialog title");
    op.args(quoted(t) + ", mode " + (mode ? std::to_string(*mode) : "null") + ", display " + std::to_string(display));
    if (op.blocked()) return op.done(op.block_status());
    if (!mode || !vec || !point || !response) return op.done(err::bad_argument);
    State &s = state();
    emit("vector", t);
    VecAnswer a;  // an empty queue cancels
    if (!s.vectors.empty()) {
        a = s.vectors.front();
        s.vectors.pop_front();
    }
    if (a.response == 2) {
        for (int i = 0; i < 3; ++i) {
            vec[i] = a.vec[i];
            point[i] = a.point[i];
        }
        emit("vector", "OK (2): " + fmt_vec(a.vec.data()));
    } else {
        emit("vector", std::string(a.response == 1 ? "Back" : a.response == 3 ? "Cancel" : "response") + " (" +
                           std::to_string(a.response) + ")");
    }
    *response = a.response;
    return op.done(0);
} STANDIN_CATCH

int UF_DISP_conehead(int attributes, const double origin[3], const double vec[3], int flag) try {
    Op op("UF_DISP_conehead");
    op.args(std::to_string(attributes) + ", " + fmt_vec(origin) + ", " + fmt_vec(vec) + ", " + std::to_string(flag));
    if (op.blocked()) return op.done(op.block_status());
    if (!origin || !vec) return op.done(err::bad_argument);
    Cone c;
    c.attributes = attributes;
    c.origin = {origin[0], origin[1], origin[2]};
    c.vec = {vec[0], vec[1], vec[2]};
    c.flag = flag;
    State &s = state();
    s.cones.push_back(c);
    s.last_cone = c;
    return op.done(0);
} STANDIN_CATCH

}  // extern "C"
