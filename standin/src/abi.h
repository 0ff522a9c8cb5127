// The binary interface of the host operations, as the stand-in provides them: C linkage,
// default visibility, the record layouts every host shares. Texts are code page 932.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define STANDIN_API  // a DLL exports what its generated definition file lists
#else
// Keeps these functions exported even when the library is compiled with hidden visibility as the
// default.
#define STANDIN_API __attribute__((visibility("default")))
#endif

extern "C" {

// Fixed at 32 bits in both builds, so an array of tags has a 4-byte stride whatever the pointer
// size.
typedef std::uint32_t tag_t;

// One or more strings of objects: counts[i] objects in string i, their tags one after the
// other in id.
struct uf_string_t {
    // Number of strings, and so the length of counts; the length of id is the sum of the counts.
    // With num = 2 and counts = {3, 2}, id holds five tags and string 1 starts at id[3].
    std::int32_t num;
    std::int32_t *counts;
    std::int32_t *dirs;
    tag_t *id;
};

// Both members share the same eight bytes and nothing here records which one is live, so reader
// and writer must agree on it from the dialog item. Storing integer sets only four of the eight
// bytes.
union uf_styler_value_t {
    std::int32_t integer;
    alignas(8) double real;
};

// With 4-byte pointers the six leading fields fill 24 bytes, so value starts at 24 and the record
// takes 32. With 8-byte pointers item_id moves to 8 and value to 32, giving 40.
struct uf_styler_item_value_t {
    std::int32_t host0;  // the stand-in keeps its attach token here
    const char *item_id;
    std::int32_t subitem_index;
    std::int32_t host1;
    std::int32_t item_attr;
    std::int32_t host2;
    uf_styler_value_t value;
};

typedef int (*uf_styler_cb_t)(int dialog_id, void *client_data, uf_styler_item_value_t *callback_data);

// Rows are passed as a plain array with a separate count, so the row size is the stride between
// entries and must match on both sides.
struct uf_styler_callback_row_t {
    const char *item_id;
    std::int32_t type;
    std::int32_t flag;
    uf_styler_cb_t cb;
};

struct uf_sel_mask_triple_t {
    std::int32_t object_type;
    std::int32_t object_subtype;
    std::int32_t solid_type;
};

// Receives the same untyped select handle that UF_UI_set_sel_mask and UF_UI_set_sel_procs take, so
// the selection can be configured from inside this callback.
typedef int (*uf_sel_init_t)(void *select, void *client_data);
// The stand-in records the selection procedures but never calls them.
typedef void (*uf_sel_proc_t)(void);

// Only color is given a meaning; head and tail are raw bytes that hold it at offset 56 and bring
// the record to 56 + 4 + 44 = 104 bytes.
struct uf_disp_system_params_t {
    unsigned char head[56];
    std::int32_t color;
    unsigned char tail[44];
};

struct uf_offset_distance_data_t {
    const char *distance_text;
    std::int32_t rough_flag;
};
// The alignas matters on 32-bit targets that align double to 4 inside records: without it
// extend_factor would sit at 4 and rough_flag at 12, instead of 8 and 16.
struct uf_offset_distance_ext_data_t {
    const char *distance_text;
    alignas(8) double extend_factor;
    std::int32_t rough_flag;
};
struct uf_offset_draft_data_t {
    const char *height_text;
    const char *angle_text;
    std::int32_t rough_flag;
};
// Two 4-byte pointers already bring extend_factor to 8; here alignas secures the tail padding,
// which rounds 20 bytes up to 24.
struct uf_offset_draft_ext_data_t {
    const char *height_text;
    const char *angle_text;
    alignas(8) double extend_factor;
    std::int32_t rough_flag;
};
struct uf_offset_axial_data_t {
    const char *distance_text;
    tag_t axis_tag;
};
// kind_data is untyped, so the compiler cannot check that it points to the record offset_kind
// calls for; set the two together.
struct uf_offset_request_t {
    uf_string_t *curves;
    alignas(8) double approx_tol;
    alignas(8) double second_tol;
    std::int32_t offset_kind;
    void *kind_data;
};

// ---- core library -------------------------------------------------------------------------
STANDIN_API int UF_initialize(void);
STANDIN_API int UF_terminate(void);
// The bound is documentation only: the parameter is a plain char pointer, so the caller must
// supply room for 133 bytes, terminator included.
STANDIN_API int UF_get_fail_message(int code, char msg[133]);
STANDIN_API int UF_print_syslog(const char *text, int flag);
// Returns the tag itself, not a status code, so the result must not be tested like the int returns
// around it.
STANDIN_API tag_t UF_PART_ask_display_part(void);
STANDIN_API int UF_UNDO_set_mark(int visibility, const char *name, std::int32_t *mark_id);
// Takes the address of the mark, while UF_UNDO_delete_mark takes the mark by value.
STANDIN_API int UF_UNDO_undo_to_last_mark(int visibility, std::int32_t *mark_id);
STANDIN_API int UF_UNDO_delete_mark(std::int32_t mark_id, const char *name);
STANDIN_API int UF_OBJ_delete_object(tag_t object);
STANDIN_API int UF_OBJ_set_blank_status(tag_t object, int status);
STANDIN_API int UF_OBJ_ask_type_and_subtype(tag_t object, int *type, int *subtype);
STANDIN_API int UF_OBJ_set_color(tag_t object, int color);
STANDIN_API int UF_DISP_set_highlight(tag_t object, int on);
STANDIN_API int UF_DISP_refresh(void);
STANDIN_API int UF_DISP_ask_system_parameters(uf_disp_system_params_t *params);
STANDIN_API int UF_CSYS_ask_wcs(tag_t *wcs);
STANDIN_API int UF_CSYS_ask_matrix_of_object(tag_t object, tag_t *matrix);
STANDIN_API int UF_CSYS_ask_matrix_values(tag_t matrix, double values[9]);
STANDIN_API int UF_MTX3_initialize_z(const double z[3], double mtx[9]);
STANDIN_API int UF_MTX3_vec_multiply_t(const double v[3], const double mtx[9], double out[3]);
STANDIN_API int UF_VEC3_negate(const double v[3], double out[3]);
STANDIN_API int UF_VEC3_copy(const double v[3], double out[3]);
STANDIN_API int UF_MODL_init_string_list(uf_string_t *s);
// Both counts are plain ints, so swapping them compiles silently: strings come first, then
// objects.
STANDIN_API int UF_MODL_create_string_list(int num_strings, int num_objects, uf_string_t *s);
STANDIN_API int UF_MODL_free_string_list(uf_string_t *s);
STANDIN_API int UF_MODL_create_plane(const double origin[3], const double normal[3], tag_t *plane);
STANDIN_API int UF_MODL_create_fixed_daxis(const double from[3], const double to[3], tag_t *axis);
STANDIN_API int UF_CURVE_ask_offset_direction(uf_string_t *s, double dir[3], double draft[3], double point[3]);
STANDIN_API int UF_CURVE_create_offset_curve(uf_offset_request_t *req, int *count, tag_t **curves);
STANDIN_API int UF_GROUP_create_group(tag_t *members, int count, tag_t *group);
STANDIN_API void UF_free(void *p);
STANDIN_API int UF_UI_open_listing_window(void);
STANDIN_API int UF_UI_write_listing_window(const char *text);

// ---- interactive library ------------------------------------------------------------------
STANDIN_API int UF_UI_set_status(const char *text);
STANDIN_API int uc1601(const char *text, int wait);
STANDIN_API int UF_UI_select_with_class_dialog(const char *prompt, const char *title, int scope,
                                               uf_sel_init_t init_proc, void *client_data,
                                               int *response, int *count, tag_t **objects);
STANDIN_API int UF_UI_set_sel_mask(void *select, int action, int num_triples,
                                   const uf_sel_mask_triple_t *triples);
// Procedures with another signature must be cast to uf_sel_proc_t, and calling one through that
// type without casting back would be undefined behaviour.
STANDIN_API int UF_UI_set_sel_procs(void *select, uf_sel_proc_t filter, uf_sel_proc_t sel_cb,
                                    void *client_data);
STANDIN_API int UF_UI_specify_vector(const char *title, int *mode, int display, double vec[3],
                                     double point[3], int *response);
STANDIN_API int UF_STYLER_create_dialog(const char *dialog_file, uf_styler_callback_row_t *table,
                                        int count, void *client_data, int *response);
STANDIN_API int UF_STYLER_ask_value(int dialog_id, uf_styler_item_value_t *data);
STANDIN_API int UF_STYLER_set_value(int dialog_id, uf_styler_item_value_t *data);
STANDIN_API int UF_STYLER_free_value(uf_styler_item_value_t *data);
STANDIN_API int UF_DISP_conehead(int attributes, const double origin[3], const double vec[3], int flag);

}  // extern "C"

// Constants of the interface.
namespace standin::abi {
constexpr int undo_visible = 0;
constexpr int sel_scope_work_part = 1;
constexpr int sel_mask_clear_and_enable_specific = 3;
constexpr int obj_blanked = 1;
constexpr int attr_sensitivity = 0;
constexpr int attr_value = 2;
// The values have gaps, so they cannot serve as a dense array index. The terminator is negative
// and so cannot collide with the others.
constexpr int cb_activate = 0, cb_value_changed = 1, cb_ok = 4, cb_apply = 5, cb_cancel = 6,
              cb_constructor = 8, cb_terminator = -1;
// Compare item names with this by text, not by address, since equal literals need not share
// storage.
constexpr const char *dialog_index = "__dialog__";
}  // namespace standin::abi

// The host's 32-bit layouts; a 64-bit build uses the natural layout of the same fields.
#define STANDIN_LAYOUT(type, field, off32) \
    static_assert(sizeof(void *) != 4 || offsetof(type, field) == (off32), #type "." #field)
// Offsets are enforced only where pointers are 4 bytes, but offsetof must compile everywhere, so
// renaming a field breaks both builds.
STANDIN_LAYOUT(uf_string_t, counts, 4);
STANDIN_LAYOUT(uf_string_t, dirs, 8);
STANDIN_LAYOUT(uf_string_t, id, 12);
STANDIN_LAYOUT(uf_styler_item_value_t, item_id, 4);
STANDIN_LAYOUT(uf_styler_item_value_t, subitem_index, 8);
STANDIN_LAYOUT(uf_styler_item_value_t, item_attr, 16);
STANDIN_LAYOUT(uf_styler_item_value_t, value, 24);
STANDIN_LAYOUT(uf_styler_callback_row_t, type, 4);
STANDIN_LAYOUT(uf_styler_callback_row_t, flag, 8);
STANDIN_LAYOUT(uf_styler_callback_row_t, cb, 12);
// The 4-byte curves pointer is followed by 4 bytes of padding, which puts the first tolerance at
// 8.
STANDIN_LAYOUT(uf_offset_request_t, approx_tol, 8);
STANDIN_LAYOUT(uf_offset_request_t, second_tol, 16);
STANDIN_LAYOUT(uf_offset_request_t, offset_kind, 24);
STANDIN_LAYOUT(uf_offset_request_t, kind_data, 28);
STANDIN_LAYOUT(uf_offset_distance_data_t, rough_flag, 4);
STANDIN_LAYOUT(uf_offset_distance_ext_data_t, extend_factor, 8);
STANDIN_LAYOUT(uf_offset_distance_ext_data_t, rough_flag, 16);
STANDIN_LAYOUT(uf_offset_draft_data_t, angle_text, 4);
STANDIN_LAYOUT(uf_offset_draft_data_t, rough_flag, 8);
STANDIN_LAYOUT(uf_offset_draft_ext_data_t, extend_factor, 8);
STANDIN_LAYOUT(uf_offset_draft_ext_data_t, rough_flag, 16);
STANDIN_LAYOUT(uf_offset_axial_data_t, axis_tag, 4);
#undef STANDIN_LAYOUT
// Sizes are checked besides offsets because trailing padding changes no offset, yet alters array
// strides and allocation sizes.
static_assert(sizeof(void *) != 4 || sizeof(uf_string_t) == 16, "string record");
static_assert(sizeof(void *) != 4 || sizeof(uf_styler_item_value_t) == 32, "styler value record");
static_assert(sizeof(void *) != 4 || sizeof(uf_styler_callback_row_t) == 16, "callback row");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_request_t) == 32, "offset request");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_distance_data_t) == 8, "distance_data");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_distance_ext_data_t) == 24, "distance_ext_data");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_draft_data_t) == 12, "draft_data");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_draft_ext_data_t) == 24, "draft_ext_data");
static_assert(sizeof(void *) != 4 || sizeof(uf_offset_axial_data_t) == 8, "axial_data");
// Holds no pointers, so the size is the same in every build and needs no pointer-size condition.
static_assert(sizeof(uf_sel_mask_triple_t) == 12, "mask triple");
static_assert(sizeof(uf_disp_system_params_t) == 104 && offsetof(uf_disp_system_params_t, color) == 56,
              "display parameters");
static_assert(sizeof(uf_styler_value_t) == 8, "styler value");
#define STANDIN_LAYOUT64(cond) static_assert(sizeof(void *) != 8 || (cond), #cond)
// num is followed by 4 bytes of padding, then three 8-byte pointers at 8, 16 and 24. The comma
// inside offsetof is shielded by its parentheses, so the macro still sees one argument.
STANDIN_LAYOUT64(sizeof(uf_string_t) == 32 && offsetof(uf_string_t, id) == 24);
STANDIN_LAYOUT64(sizeof(uf_styler_item_value_t) == 40 && offsetof(uf_styler_item_value_t, value) == 32);
STANDIN_LAYOUT64(sizeof(uf_styler_callback_row_t) == 24 && offsetof(uf_styler_callback_row_t, cb) == 16);
// offset_kind at 24 needs 4 bytes of padding after it before the 8-byte kind_data pointer at 32.
STANDIN_LAYOUT64(sizeof(uf_offset_request_t) == 40 && offsetof(uf_offset_request_t, kind_data) == 32);
STANDIN_LAYOUT64(sizeof(uf_offset_distance_data_t) == 16 && sizeof(uf_offset_distance_ext_data_t) == 24);
STANDIN_LAYOUT64(sizeof(uf_offset_draft_data_t) == 24 && sizeof(uf_offset_draft_ext_data_t) == 32);
// 8 bytes of pointer and 4 of tag are rounded up to 16 by the pointer's alignment.
STANDIN_LAYOUT64(sizeof(uf_offset_axial_data_t) == 16);
#undef STANDIN_LAYOUT64
