// The parameter dialog engine: opens a dialog file, runs the tool's callbacks and plays the
// scripted user.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "callback_call.h"
#include "internal.h"

using namespace standin;
using namespace standin::internal;

namespace {

// One row of the tool's callback table, copied while the dialog opens. `id` is the decoded name
// used for matching; `raw_id` is the tool's own pointer, not a copy, and goes back to it in the
// record of every callback, so the tool's string has to live as long as the dialog runs.
struct Row {
    std::string id;
    const char *raw_id = nullptr;
    int type = 0;
    uf_styler_cb_t cb = nullptr;
};

bool is_file(const std::string &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name with a slash is taken as it stands and leaves `searched` empty. Any other name is tried
// in each directory in order and the first regular file wins: with directories a and b, x is tried
// as a/x, then b/x, and `searched` ends as "a, b" if neither exists.
std::string locate(const std::string &name, std::string *searched) {
    if (name.find('/') != std::string::npos) return is_file(name) ? name : std::string();
    for (const std::string &dir : dialog_path()) {
        if (!searched->empty()) *searched += ", ";
        *searched += dir;
        // An empty directory entry leaves the name relative to the working directory; joining it
        // with "/" would point at the root instead.
        std::string p = dir.empty() ? name : dir + "/" + name;
        if (is_file(p)) return p;
    }
    return {};
}

// Marks the value as holding an integer by filling bytes 4 to 7 of the union. The integer member,
// in the first four bytes, survives, while storing a double afterwards replaces all eight bytes
// and so wipes the mark.
void set_sentinel(uf_styler_item_value_t *data) {
    std::uint32_t hi = styler_sentinel_hi;
    std::memcpy(reinterpret_cast<unsigned char *>(&data->value) + 4, &hi, 4);
}

bool has_sentinel(const uf_styler_item_value_t *data) {
    std::uint32_t hi = 0;
    std::memcpy(&hi, reinterpret_cast<const unsigned char *>(&data->value) + 4, 4);
    return hi == styler_sentinel_hi;
}

// Comparing bits rather than values makes a NaN equal to the same NaN, so storing it again is no
// change, while 0.0 and -0.0 count as different.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The listener hears of every change to an item, by a step or by the tool.
void item_changed(int dialog, const std::vector<ItemState> &items, std::size_t index) {
    if (!listening()) return;
    Event e = event(EventKind::item_changed);
    e.dialog = dialog;
    e.index = static_cast<int>(index);
    e.items.push_back(items[index]);
    emit(e);
}

// The open dialog: its items, its callback table and the scripted user.
class Dialog {
public:
    // The item states are copied out of the definition here, and this class never adds or removes
    // one afterwards. Pointers into `items_`, such as those from find() and the one kept in the
    // state, rely on that.
    Dialog(int id, int opening, DialogDef def, std::vector<Row> rows, void *client_data)
        : id_(id), opening_(opening), title_(def.title), rows_(std::move(rows)), client_data_(client_data) {
        for (ItemDef &d : def.items) items_.push_back(d.state);
    }

    std::vector<ItemState> &items() { return items_; }

    // Plays the dialog from the constructor callback to its response: 1 when ok closes it, 2 when
    // another callback ends it by returning 1, 3 when it is cancelled or the steps run out.
    int run() {
        std::optional<int> r = call(abi::dialog_index, abi::cb_constructor);
        // A constructor callback that returns 1 ends the dialog before it is shown: there is no
        // opened event, no snapshot and no step, and the closed event carries `on` as false.
        if (r && *r == 1) return close(2, false);
        if (listening()) {
            Event e = event(EventKind::dialog_opened);
            e.dialog = opening_;
            e.title = title_;
            e.items = items_;
            emit(e);
        }
        // Snapshot 0 holds the items as the constructor callback left them; snapshot k holds them
        // after step k, including what the callbacks of that step changed.
        snapshot(0, nullptr);
        int k = 0;
        for (;;) {
            const std::optional<Step> step = step_source().dialog_step(DialogAsk{opening_, title_, &items_});
            if (!step) break;
            play(*step);
            // Taken before the response is looked at, so the step that closes the dialog gets its
            // snapshot and its event too.
            snapshot(++k, &*step);
            if (listening()) {
                Event e = event(EventKind::step_done);
                e.dialog = opening_;
                e.index = k;
                e.step = *step;
                emit(e);
            }
            if (response_) return *response_;
        }
        // The source has no more steps, so the dialog ends as if cancelled. The callback's result
        // is ignored: it cannot keep the dialog open.
        call(abi::dialog_index, abi::cb_cancel);
        return close(3);
    }

private:
    // Matches on both name and type, so one item can have a row for each type. If two rows agree
    // in both, the first one is used.
    const Row *row(const std::string &item, int type) const {
        for (const Row &r : rows_)
            if (r.type == type && r.id == item) return &r;
        return nullptr;
    }

    // Runs the callback for this item and type. An empty result means there is no such row or its
    // function is null, which callers must tell apart from a callback that returned 0: ok, for
    // one, closes the dialog in the first case and not in the second.
    std::optional<int> call(const std::string &item, int type) {
        const Row *r = row(item, type);
        if (!r || !r->cb) return std::nullopt;
        uf_styler_item_value_t rec{};
        rec.item_id = r->raw_id;
        rec.subitem_index = -1;
        rec.item_attr = abi::attr_value;
        // The record starts zeroed and carries the current value only if the name is that of an
        // item; a callback of the dialog itself normally finds none and gets a zero value.
        if (const ItemState *it = find(item)) {
            if (it->kind == ItemKind::real) {
                rec.value.real = it->real;
            } else {
                rec.value.integer = it->integer;
                set_sentinel(&rec);
            }
            // For a choice the option number is handed over twice, in the value and as the
            // sub-item, the latter being where UF_STYLER_set_value reads it from.
            if (it->kind == ItemKind::choice) rec.subitem_index = it->integer;
        }
        const std::string what = "the callback of " + item + " (type " + std::to_string(type) + ")";
        CallbackScope scope(what);
        return call_styler_callback(r->cb, id_, client_data_, &rec, what, item);
    }

    ItemState *find(const std::string &id) {
        for (ItemState &it : items_)
            if (it.id == id) return &it;
        return nullptr;
    }

    // Only records the response and tells the listener; run() leaves its loop when it sees
    // `response_` set after the current step.
    int close(int response, bool shown = true) {
        response_ = response;
        if (listening()) {
            Event e = event(EventKind::dialog_closed);
            e.dialog = opening_;
            e.title = title_;
            e.value = response;
            e.on = shown;
            emit(e);
        }
        return response;
    }

    // A refused step changes no item and sets no response, so the dialog stays open and run() goes
    // on to the next step.
    void refuse(const Step &step, StepRefusal reason, const std::string &why) {
        if (listening()) {
            Event e = event(EventKind::step_refused);
            e.dialog = opening_;
            e.step = step;
            e.refusal = reason;
            e.text = why;
            emit(e);
        }
        Violation v;
        v.kind = ViolationKind::step_refused;
        v.refusal = reason;
        v.item = step.item;
        violation(std::move(v), "step '" + describe(step) + "' refused: " + why);
    }

    // The item a step acts on, if the user could reach it.
    ItemState *reach(const Step &step, ItemKind kind) {
        // The checks run from existence to kind to sensitivity, and only the first that fails is
        // reported. A null result means the refusal has already been made, so callers just skip
        // the step.
        ItemState *it = find(step.item);
        if (!it) {
            refuse(step, StepRefusal::no_item, "the dialog has no item " + step.item);
            return nullptr;
        }
        if (it->kind != kind) {
            refuse(step, StepRefusal::wrong_kind,
                   step.item + " is of kind " + item_kind_name(it->kind) + ", not " + item_kind_name(kind));
            return nullptr;
        }
        if (!it->sensitive) {
            refuse(step, StepRefusal::insensitive_item, step.item + " is insensitive");
            return nullptr;
        }
        return it;
    }

    // `it` must point into `items_`, because the index is found by pointer subtraction.
    void changed(const ItemState *it) {
        item_changed(opening_, items_, static_cast<std::size_t>(it - items_.data()));
    }

    // A result of 1 closes the dialog with response 2; no callback, or any other result, leaves it
    // open.
    void item_callback(const std::string &item, int type) {
        std::optional<int> r = call(item, type);
        if (r && *r == 1) close(2);
    }

    void play(const Step &step) {
        if (listening()) {
            Event e = event(EventKind::step);
            e.dialog = opening_;
            e.step = step;
            emit(e);
        }
        switch (step.kind) {
        case Step::Kind::set_real:
            if (ItemState *it = reach(step, ItemKind::real)) {
                // Compared before the new value is stored, since afterwards nothing is left to
                // compare with. Entering a number runs no callback, and entering the same number
                // again raises no event.
                const bool differs = !same_bits(it->real, step.real);
                it->real = step.real;
                if (differs) changed(it);
            }
            break;
        case Step::Kind::set_int:
            if (ItemState *it = reach(step, ItemKind::integer)) {
                const bool differs = it->integer != step.integer;
                it->integer = step.integer;
                if (differs) changed(it);
            }
            break;
        case Step::Kind::choose:
            if (ItemState *it = reach(step, ItemKind::choice)) {
                // The range has to be checked first, as the option number then indexes
                // `option_sensitive`.
                if (step.integer < 0 || step.integer >= static_cast<int>(it->options.size())) {
                    refuse(step, StepRefusal::no_option, step.item + " has no option " + std::to_string(step.integer));
                } else if (!it->option_sensitive[step.integer]) {
                    refuse(step, StepRefusal::insensitive_option,
                           "option " + std::to_string(step.integer) + " of " + step.item + " is insensitive");
                } else {
                    const bool differs = it->integer != step.integer;
                    it->integer = step.integer;
                    if (differs) changed(it);
                    // Runs even when the option was already the chosen one; only the change event
                    // depends on a difference.
                    item_callback(step.item, abi::cb_activate);
                }
            }
            break;
        case Step::Kind::toggle:
            if (ItemState *it = reach(step, ItemKind::toggle)) {
                it->integer = it->integer ? 0 : 1;
                changed(it);
                item_callback(step.item, abi::cb_value_changed);
            }
            break;
        case Step::Kind::press:
            if (reach(step, ItemKind::button)) item_callback(step.item, abi::cb_activate);
            break;
        case Step::Kind::ok: {
            std::optional<int> r = call(abi::dialog_index, abi::cb_ok);
            // Without an ok callback, ok simply closes the dialog. With one, only a result of 1
            // closes it, so a callback can reject the input by returning something else.
            if (!r || *r == 1) close(1);
            break;
        }
        case Step::Kind::apply: {
            std::optional<int> r = call(abi::dialog_index, abi::cb_apply);
            // Unlike ok, apply without a callback leaves the dialog open, and a result of 1 gives
            // response 2.
            if (r && *r == 1) close(2);
            break;
        }
        case Step::Kind::cancel:
        case Step::Kind::close_box:
            // The callback is told, but its result does not matter: the response is 3 either way.
            call(abi::dialog_index, abi::cb_cancel);
            close(3);
            break;
        }
    }

    void snapshot(int k, const Step *played) {
        DialogSnapshot s;
        s.dialog = opening_;
        s.step = k;
        if (played) s.played = *played;
        s.items = items_;
        state().snapshots.push_back(std::move(s));
    }

    // `id_` is the number the tool passes to ask and set values; `opening_` is the running count
    // used in events and snapshots. The first opening has 1 and 7001.
    int id_, opening_;
    std::string title_;
    std::vector<ItemState> items_;
    std::vector<Row> rows_;
    void *client_data_;
    std::optional<int> response_;
};

// Common checks of ask_value / set_value: the open dialog, the record, its item.
// `id` is the record's item identifier, decoded once by the caller.
// A violation about a dialog item, with the number at fault.
void item_violation(ViolationKind kind, const std::string &item, long long value, const std::string &text) {
    Violation v;
    v.kind = kind;
    v.item = item;
    v.value = value;
    violation(std::move(v), text);
}

// Returns the item the record names in the open dialog, or null after reporting a violation and
// setting `status`. `status` is left untouched on success.
ItemState *target(int dialog_id, uf_styler_item_value_t *data, const std::string &id, HostOp op, int *status) {
    State &s = state();
    if (!data) {
        violation(ViolationKind::no_value_record, std::string(op_name(op)) + " without a value record");
        *status = err::bad_argument;
        return nullptr;
    }
    // The record is attached before the dialog, item and attribute are checked, so a call that
    // fails on one of those still leaves a record for UF_STYLER_free_value to release. Using the
    // same record again overwrites its entry, as the key is its address.
    Attached a;
    a.callback = s.callback_stack.empty() ? 0 : s.callback_stack.back();
    a.op = op;
    a.item = data->item_id ? id : "null";
    s.attached[data] = a;
    data->host0 = styler_token;
    if (!s.dialog_open || dialog_id != s.dialog_id) {
        item_violation(ViolationKind::no_open_dialog, id, dialog_id,
                       "dialog id " + std::to_string(dialog_id) + " names no open dialog" +
                           (s.dialog_open ? " (the open dialog is " + std::to_string(s.dialog_id) + ")" : ""));
        *status = err::no_dialog;
        return nullptr;
    }
    for (ItemState &it : *s.dialog_items)
        if (it.id == id) {
            if (data->item_attr != abi::attr_value && data->item_attr != abi::attr_sensitivity) {
                item_violation(ViolationKind::bad_attribute, id, data->item_attr,
                               "attribute " + std::to_string(data->item_attr) + " of " + id + " is neither 0 nor 2");
                *status = err::bad_value;
                return nullptr;
            }
            return &it;
        }
    item_violation(ViolationKind::no_such_item, id, 0,
                   data->item_id ? "the dialog has no item " + quoted(id) : std::string("a value record without an item identifier"));
    *status = err::no_item;
    return nullptr;
}

// Gives an empty string for a null record or a null identifier; target() and record_arg() look at
// the pointer itself to tell a missing name from an empty one.
std::string item_id_of(const uf_styler_item_value_t *data) {
    return data && data->item_id ? decode(data->item_id, "the item identifier") : std::string();
}

std::string record_arg(int dialog_id, const uf_styler_item_value_t *data, const std::string &item) {
    if (!data) return std::to_string(dialog_id) + ", null";
    std::string id = data->item_id ? item : "null";
    return std::to_string(dialog_id) + ", " + id + " attr " + std::to_string(data->item_attr) + " sub " +
           std::to_string(data->subitem_index);
}

// The dialog is open while it runs, also when a callback ends it by an exception.
struct OpenDialog {
    // Publishes the dialog's own item vector, not a copy, so values the tool sets are the ones the
    // next step sees. The vector has to outlive this object.
    OpenDialog(int id, int opening, std::vector<ItemState> *items) {
        State &s = state();
        s.dialog_open = true;
        s.dialog_id = id;
        s.dialog_opening = opening;
        s.dialog_items = items;
    }
    ~OpenDialog() {
        State &s = state();
        s.dialog_open = false;
        s.dialog_id = 0;
        s.dialog_opening = 0;
        s.dialog_items = nullptr;
    }
    // A second copy would clear the state when it is destroyed, while the dialog is still running.
    OpenDialog(const OpenDialog &) = delete;
    OpenDialog &operator=(const OpenDialog &) = delete;
};

}  // namespace

extern "C" {

// Returns only when the dialog has closed. Status 0 means that it ran, even if it was cancelled;
// how it ended is in `response`, which is not written when opening fails.
int UF_STYLER_create_dialog(const char *dialog_file, uf_styler_callback_row_t *table, int count, void *client_data,
                            int *response) try {
    Op op(HostOp::UF_STYLER_create_dialog);
    std::string name = decode(dialog_file, "the dialog file name");
    op.args(quoted(name) + ", " + std::to_string(count) + " rows");
    if (op.blocked()) return op.done(op.block_status());
    if (!dialog_file || !table || count < 1 || !response) return op.done(err::bad_argument);
    State &s = state();
    // A callback cannot open a second dialog, since the state has room for one set of items; an
    // active selection blocks it as well.
    if (s.dialog_open || s.selection) return op.done(err::busy);
    s.last_dialog_error.clear();
    // Keeps the reason for later questions, tells the listener and finishes the call with the
    // status, so that each failure from here on reports alike.
    auto cannot_open = [&](int status, DialogFailure failure, const std::string &why) {
        state().last_dialog_error = why;
        if (listening()) {
            Event e = event(EventKind::dialog_failed);
            e.failure = failure;
            e.value = status;
            e.text = why;
            emit(e);
        }
        return op.done(status);
    };
    std::string searched;
    std::string path = locate(name, &searched);
    if (path.empty())
        return cannot_open(err::dialog_file, DialogFailure::no_file, name + ": no such file in the dialog path (" + searched + ")");
    DialogDef def;
    std::string error;
    if (!parse_dialog_file(path, path, &def, &error)) return cannot_open(err::dialog_file, DialogFailure::bad_file, error);

    std::vector<Row> rows;
    // The terminator must be exactly the last of the `count` rows. With a count of 3, rows 0 and 1
    // are callbacks and row 2 terminates; a terminator in row 1 is too early, and a callback in
    // row 2 means there is none. A single terminating row is a valid table without callbacks.
    for (int i = 0; i < count; ++i) {
        const uf_styler_callback_row_t &r = table[i];
        std::string where = "callback row " + std::to_string(i);
        if (r.type == abi::cb_terminator) {
            if (i != count - 1) {
                violation(ViolationKind::bad_callback_table, where + " ends the table before its " + std::to_string(count) + " rows");
                return cannot_open(err::bad_table, DialogFailure::bad_table, where + " ends the table early");
            }
            continue;
        }
        if (i == count - 1) {
            violation(ViolationKind::bad_callback_table,
                      "the callback table of " + std::to_string(count) + " rows has no terminating row");
            return cannot_open(err::bad_table, DialogFailure::bad_table, "the callback table has no terminating row");
        }
        Row row;
        row.raw_id = r.item_id;
        row.id = r.item_id ? decode(r.item_id, "an item identifier of the callback table") : std::string();
        row.type = r.type;
        row.cb = r.cb;
        // Dialog types must name the dialog and item types must name an item from the file, so a
        // misspelt name fails here instead of giving a callback that is never run.
        bool dialog_row = r.type == abi::cb_constructor || r.type == abi::cb_ok || r.type == abi::cb_apply ||
                          r.type == abi::cb_cancel;
        bool item_row = r.type == abi::cb_activate || r.type == abi::cb_value_changed;
        bool known = false;
        for (const ItemDef &d : def.items) known = known || d.state.id == row.id;
        std::string bad;
        if (!dialog_row && !item_row) bad = where + " has the unknown type " + std::to_string(r.type);
        else if (dialog_row && row.id != abi::dialog_index) bad = where + " of type " + std::to_string(r.type) + " must name the dialog";
        else if (item_row && !known) bad = where + " names " + quoted(row.id) + ", which the dialog file has no item of";
        if (!bad.empty()) {
            violation(ViolationKind::bad_callback_table, bad);
            return cannot_open(err::bad_table, DialogFailure::bad_table, bad);
        }
        rows.push_back(row);
    }

    // Counted only once the file and table have passed, so a failed opening uses up no number and,
    // with the scripted source, no queued script.
    int opening = ++s.openings;
    int id = 7000 + opening;
    step_source().dialog_opens(opening);
    Dialog dlg(id, opening, def, rows, client_data);
    int r = 0;
    {
        // Declared after `dlg` and in its own block: the state stops pointing at the items before
        // they are destroyed, and the dialog no longer counts as open when the source hears of the
        // closing.
        OpenDialog open(id, opening, &dlg.items());
        r = dlg.run();
    }
    step_source().dialog_closes(opening);
    state().responses.push_back(r);
    *response = r;
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_STYLER_create_dialog)

int UF_STYLER_ask_value(int dialog_id, uf_styler_item_value_t *data) try {
    Op op(HostOp::UF_STYLER_ask_value);
    const std::string item = item_id_of(data);
    op.args(record_arg(dialog_id, data, item));
    if (op.blocked()) return op.done(op.block_status());
    int status = 0;
    ItemState *it = target(dialog_id, data, item, HostOp::UF_STYLER_ask_value, &status);
    if (!it) return op.done(status);
    // Handled before the button check below, because a button has a sensitivity though it has no
    // value.
    if (data->item_attr == abi::attr_sensitivity) {
        // Sub-item -1 means the item as a whole; 0 up to the number of options less one means a
        // single option, and only a choice has those.
        if (data->subitem_index == -1) {
            data->value.integer = it->sensitive ? 1 : 0;
        } else if (it->kind == ItemKind::choice && data->subitem_index >= 0 &&
                   data->subitem_index < static_cast<int>(it->options.size())) {
            data->value.integer = it->option_sensitive[data->subitem_index] ? 1 : 0;
        } else {
            item_violation(ViolationKind::bad_subitem, it->id, data->subitem_index,
                           "sub-item " + std::to_string(data->subitem_index) + " of " + it->id + " is neither -1 nor an option");
            return op.done(err::bad_value);
        }
        // Leaves the mark beside the integer, so if the tool reuses this record for a real item
        // without storing a double, set_value can tell.
        set_sentinel(data);
        return op.done(0);
    }
    if (it->kind == ItemKind::button) {
        item_violation(ViolationKind::button_has_no_value, it->id, 0, "the push button " + it->id + " has no value to ask");
        return op.done(err::bad_value);
    }
    if (it->kind == ItemKind::real) {
        data->value.real = it->real;
    } else {
        // A choice reports its option number here and leaves `subitem_index` as the tool set it,
        // whereas set_value takes the option from `subitem_index`.
        data->value.integer = it->integer;
        set_sentinel(data);
    }
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_STYLER_ask_value)

int UF_STYLER_set_value(int dialog_id, uf_styler_item_value_t *data) try {
    Op op(HostOp::UF_STYLER_set_value);
    const std::string item = item_id_of(data);
    std::string a = record_arg(dialog_id, data, item);
    if (data) a += " value " + std::to_string(data->value.integer);
    op.args(a);
    if (op.blocked()) return op.done(op.block_status());
    int status = 0;
    ItemState *it = target(dialog_id, data, item, HostOp::UF_STYLER_set_value, &status);
    if (!it) return op.done(status);
    // Kept to find out afterwards whether the call changed anything.
    const ItemState before = *it;
    // Wrapped in a lambda so that every outcome, refused or not, comes back to the mark and the
    // change check below.
    status = [&]() -> int {
        if (data->item_attr == abi::attr_sensitivity) {
            int v = data->value.integer;
            if (v != 0 && v != 1) {
                item_violation(ViolationKind::bad_sensitivity, it->id, v,
                               "sensitivity " + std::to_string(v) + " of " + it->id + " is neither 0 nor 1");
                return err::bad_value;
            }
            if (data->subitem_index == -1) {
                it->sensitive = v == 1;
            } else if (it->kind == ItemKind::choice && data->subitem_index >= 0 &&
                       data->subitem_index < static_cast<int>(it->options.size())) {
                it->option_sensitive[data->subitem_index] = v == 1;
            } else {
                item_violation(ViolationKind::bad_subitem, it->id, data->subitem_index,
                               "sub-item " + std::to_string(data->subitem_index) + " of " + it->id +
                                   (it->kind == ItemKind::choice ? " is neither -1 nor an option"
                                                                 : " must be -1: it has no options"));
                return err::bad_value;
            }
            return 0;
        }
        switch (it->kind) {
        case ItemKind::choice: {
            // The value member is ignored for a choice. Unlike a step, the tool may pick an
            // insensitive option or set an insensitive item; only the range is checked.
            int k = data->subitem_index;
            if (k < 0 || k >= static_cast<int>(it->options.size())) {
                item_violation(ViolationKind::no_such_option, it->id, k,
                               "choice " + it->id + " has no option " + std::to_string(k));
                return err::bad_value;
            }
            it->integer = k;
            return 0;
        }
        case ItemKind::toggle: it->integer = data->value.integer ? 1 : 0; return 0;
        case ItemKind::integer: it->integer = data->value.integer; return 0;
        case ItemKind::real:
            // With the mark left by an earlier call, storing the integer 5 keeps the upper half
            // and is refused here, while storing 5.0 replaces it and is accepted.
            if (has_sentinel(data)) {
                item_violation(ViolationKind::real_written_as_integer, it->id, 0,
                               "the real entry " + it->id + " was written without a double (an integer in the value?)");
                return err::bad_value;
            }
            // Has to be read before the mark is written below: that overwrites the upper half of
            // the double, so after the call the record no longer holds the number passed in.
            it->real = data->value.real;
            return 0;
        case ItemKind::button: break;
        }
        item_violation(ViolationKind::button_has_no_value, it->id, 0, "the push button " + it->id + " has no value to set");
        return err::bad_value;
    }();
    // A real written through the integer member leaves this mark in the upper half.
    set_sentinel(data);
    State &s = state();
    // The listener hears only of successful calls that made a difference; setting an item to the
    // value it already has is silent.
    if (status == 0 && (before.sensitive != it->sensitive || before.option_sensitive != it->option_sensitive ||
                        before.integer != it->integer || !same_bits(before.real, it->real)))
        item_changed(s.dialog_opening, *s.dialog_items, static_cast<std::size_t>(it - s.dialog_items->data()));
    return op.done(status);
} STANDIN_CATCH(HostOp::UF_STYLER_set_value)

int UF_STYLER_free_value(uf_styler_item_value_t *data) try {
    Op op(HostOp::UF_STYLER_free_value);
    // A record the host never attached may be anything: only its address is looked at.
    State &s = state();
    auto at = s.attached.find(data);
    op.args(!data ? std::string("null") : at != s.attached.end() ? at->second.item : ptr_arg(data) + " (not attached)");
    // An injected fault changes only the status: callers are told to ignore it, so the record
    // is released all the same, as UF_free releases whatever happens.
    if (op.blocked() && !op.injected()) return op.done(op.block_status());
    int status = op.injected() ? op.block_status() : 0;
    // Null ends here too, since target() turns it away before attaching, and so does a record
    // released before.
    if (at == s.attached.end()) return op.done(status);
    s.attached.erase(at);
    data->host0 = 0;
    return op.done(status);
} STANDIN_CATCH(HostOp::UF_STYLER_free_value)

}  // extern "C"
