#include "items.h"

namespace session {

const std::vector<DialogItem> &dialog_items() {
    using K = DialogItem::Kind;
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
    return "an item";
}

const std::vector<std::string> &host_operations() {
    static const std::vector<std::string> ops = {
        // core library
        "UF_initialize", "UF_terminate", "UF_get_fail_message", "UF_print_syslog",
        "UF_PART_ask_display_part", "UF_UNDO_set_mark", "UF_UNDO_undo_to_last_mark",
        "UF_UNDO_delete_mark", "UF_OBJ_delete_object", "UF_OBJ_set_blank_status",
        "UF_OBJ_ask_type_and_subtype", "UF_OBJ_set_color", "UF_DISP_set_highlight",
        "UF_DISP_refresh", "UF_DISP_ask_system_parameters", "UF_CSYS_ask_wcs",
        "UF_CSYS_ask_matrix_of_object", "UF_CSYS_ask_matrix_values", "UF_MTX3_initialize_z",
        "UF_MTX3_vec_multiply_t", "UF_VEC3_negate", "UF_VEC3_copy", "UF_MODL_init_string_list",
        "UF_MODL_create_string_list", "UF_MODL_free_string_list", "UF_MODL_create_plane",
        "UF_MODL_create_fixed_daxis", "UF_CURVE_ask_offset_direction",
        "UF_CURVE_create_offset_curve", "UF_GROUP_create_group", "UF_free",
        // interactive library
        "UF_UI_open_listing_window", "UF_UI_write_listing_window", "UF_UI_set_status", "uc1601",
        "UF_UI_select_with_class_dialog", "UF_UI_set_sel_mask", "UF_UI_set_sel_procs",
        "UF_UI_specify_vector", "UF_STYLER_create_dialog", "UF_STYLER_ask_value",
        "UF_STYLER_set_value", "UF_STYLER_free_value", "UF_DISP_conehead",
    };
    return ops;
}

}  // namespace session
