/*
 * Holds one constant table of the dialog's items, built on the first call and never changed after.
 * The pointers that find_item() hands out lead into it, so they stay good for the rest of the run.
 */
#include "items.h"

namespace session {

const std::vector<DialogItem> &dialog_items() {
    using K = DialogItem::Kind;
    // An option's place in its list is its index: never_offered {2} on METHOD therefore means
    // "axial".
    static const std::vector<DialogItem> items = {
        {"METHOD", K::choice, {"distance", "draft", "axial"}, {2}},
        {"DISTANCE", K::real, {}, {}},
        {"HEIGHT", K::real, {}, {}},
        {"ANGLE", K::real, {}, {}},
        {"DIMENSION", K::real, {}, {}},
        {"VECTOR", K::choice, {"+X", "+Y", "+Z", "-X", "-Y", "-Z", "vector"}, {}},
        {"TRIM", K::choice, {"none", "extend", "round", "chamfer"}, {}},
        {"EXTEND", K::real, {}, {}},
        {"GROUP", K::toggle, {}, {}},
        {"TOLERANCE", K::real, {}, {}},
        {"COPY", K::integer, {}, {}},
        {"ROUGH", K::toggle, {}, {}},
        {"INPUT", K::choice, {"keep", "blank", "delete"}, {}},
        {"SELECT", K::choice, {"result", "same"}, {}},
        {"REVERSE", K::button, {}, {}},
        {"SHOW", K::button, {}, {}},
    };
    return items;
}

const DialogItem *find_item(const std::string &id) {
    // The comparison is by content and exact, so "copy" does not find "COPY".
    for (const auto &item : dialog_items())
        if (id == item.id) return &item;
    return nullptr;
}

const char *kind_name(DialogItem::Kind k) {
    switch (k) {
    case DialogItem::Kind::choice: return "a choice";
    case DialogItem::Kind::toggle: return "a toggle";
    case DialogItem::Kind::integer: return "an integer entry";
    case DialogItem::Kind::real: return "a real entry";
    case DialogItem::Kind::button: return "a button";
    }
    // Reached only by a value that is none of the enumerators.
    return "an item";
}

}  // namespace session
