/* The host operations, constants and records the tool uses, as the host's binary interface
 * fixes them. Names of types and of fields the interface leaves unnamed are our own.
 *
 * Records are laid out as the host reads them: in a 32-bit build every double sits on an
 * 8-byte boundary (some 32-bit ABIs would put it on 4), in a 64-bit build the natural layout
 * of the same field list applies. The layouts are checked at compile time at the end. */
#ifndef QUENLAR_HOST_H
#define QUENLAR_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* alignas(8) on doubles keeps a 32-bit build on the host's layout. */
#define HOST_DOUBLE alignas(8) double

typedef uint32_t tag_t;
#define HOST_NULL_TAG ((tag_t)0)

/* Undo */
#define UF_UNDO_visible 0
typedef int32_t undo_mark_id_t;

/* Selection */
#define UF_UI_SEL_SCOPE_WORK_PART 1
#define UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC 3

/* Objects */
#define UF_OBJ_BLANKED 1
#define HOST_TYPE_LINE 3
#define HOST_TYPE_ARC 5
#define HOST_TYPE_CONIC 6
#define HOST_TYPE_SPLINE 9
#define HOST_TYPE_SOLID 70
#define HOST_SUBTYPE_SOLID_EDGE 3
#define HOST_SEL_DETAIL_EDGE 1 /* solid detail type of the edge mask triple */

/* Offset-direction statuses */
#define HOST_STATUS_NOT_CONNECTED 1395037
#define HOST_STATUS_NOT_COPLANAR 670971

/* Styler */
#define HOST_ATTR_VALUE 2
#define HOST_ATTR_SENSITIVITY 0
#define HOST_CB_CONSTRUCTOR 8
#define HOST_CB_OK 4
#define HOST_CB_APPLY 5
#define HOST_CB_CANCEL 6
#define HOST_CB_ACTIVATE 0
#define HOST_CB_VALUE_CHANGED 1
#define HOST_CB_TERMINATOR (-1)
#define UF_STYLER_DIALOG_INDEX "__dialog__"
#define UF_STYLER_NULL_OBJECT NULL

/* Host string record: one or more strings of objects. */
typedef struct host_string_s {
    int32_t num;       /* number of strings */
    int32_t *string;   /* per string: its segment count */
    int32_t *dir;      /* per string: its direction flag */
    tag_t *id;         /* the tags of all strings, one string after the other */
} host_string_t;

/* Styler item value record. */
typedef union styler_value_u {
    int32_t integer;   /* the first four bytes */
    double real;       /* all eight */
} styler_value_u;

typedef struct styler_item_value_s {
    int32_t reserved0;            /* host field */
    const char *item_id;
    int32_t subitem_index;
    int32_t reserved1;            /* host field */
    int32_t item_attr;            /* HOST_ATTR_VALUE or HOST_ATTR_SENSITIVITY */
    int32_t reserved2;            /* host field */
    alignas(8) styler_value_u value;
} styler_item_value_t;

typedef int (*styler_cb_fn)(int dialog_id, void *client_data, styler_item_value_t *callback_data);

typedef struct styler_callback_s {
    const char *item_id;
    int32_t type;
    int32_t flag;
    styler_cb_fn cb;
} styler_callback_t;

/* Selection */
typedef struct sel_mask_triple_s {
    int32_t object_type;
    int32_t object_subtype;
    int32_t solid_type;
} sel_mask_triple_t;

typedef int (*sel_init_fn)(void *select, void *client_data);
typedef int (*sel_filter_fn)(tag_t object, int32_t type[3], void *client_data, void *select);
typedef int (*sel_cb_fn)(int32_t num_selected, tag_t *selected, int32_t num_deselected,
                         tag_t *deselected, void *client_data, void *select);

/* Display system parameters: the tool reads only the colour. */
typedef struct disp_system_params_s {
    unsigned char before_color[56];
    int32_t color;
    unsigned char after_color[44];
} disp_system_params_t;

/* Offset request and its per-kind records. */
typedef struct distance_data_s {
    const char *distance_text;
    int32_t rough_flag;
} distance_data_t;

typedef struct distance_ext_data_s {
    const char *distance_text;
    HOST_DOUBLE extend_factor;
    int32_t rough_flag;
} distance_ext_data_t;

typedef struct draft_data_s {
    const char *height_text;
    const char *angle_text;
    int32_t rough_flag;
} draft_data_t;

typedef struct draft_ext_data_s {
    const char *height_text;
    const char *angle_text;
    HOST_DOUBLE extend_factor;
    int32_t rough_flag;
} draft_ext_data_t;

typedef struct axial_data_s {
    const char *distance_text;
    tag_t axis_tag;
} axial_data_t;

typedef struct offset_request_s {
    host_string_t *curves;
    HOST_DOUBLE approx_tol;
    HOST_DOUBLE second_tol;
    int32_t offset_kind;   /* 1 to 9 */
    void *kind_data;       /* the record of the kind */
} offset_request_t;

/* ---- libufun ---------------------------------------------------------------------------- */
int UF_initialize(void);
int UF_terminate(void);
int UF_get_fail_message(int code, char msg[133]);
int UF_print_syslog(const char *text, int flag);
tag_t UF_PART_ask_display_part(void);
int UF_UNDO_set_mark(int visibility, const char *name, undo_mark_id_t *mark_id);
int UF_UNDO_undo_to_last_mark(int visibility, undo_mark_id_t *mark_id);
int UF_UNDO_delete_mark(undo_mark_id_t mark_id, const char *name);
int UF_OBJ_delete_object(tag_t object);
int UF_OBJ_set_blank_status(tag_t object, int status);
int UF_OBJ_ask_type_and_subtype(tag_t object, int *type, int *subtype);
int UF_OBJ_set_color(tag_t object, int color);
int UF_DISP_set_highlight(tag_t object, int on);
int UF_DISP_refresh(void);
int UF_DISP_ask_system_parameters(disp_system_params_t *params);
int UF_CSYS_ask_wcs(tag_t *wcs);
int UF_CSYS_ask_matrix_of_object(tag_t object, tag_t *matrix);
int UF_CSYS_ask_matrix_values(tag_t matrix, double values[9]);
int UF_MTX3_initialize_z(const double z[3], double mtx[9]);
int UF_MTX3_vec_multiply_t(const double v[3], const double mtx[9], double out[3]);
int UF_VEC3_negate(const double v[3], double out[3]);
int UF_VEC3_copy(const double v[3], double out[3]);
int UF_MODL_init_string_list(host_string_t *s);
int UF_MODL_create_string_list(int num_strings, int num_objects, host_string_t *s);
int UF_MODL_free_string_list(host_string_t *s);
int UF_MODL_create_plane(const double origin[3], const double normal[3], tag_t *plane);
int UF_MODL_create_fixed_daxis(const double from[3], const double to[3], tag_t *axis);
int UF_CURVE_ask_offset_direction(host_string_t *s, double dir[3], double draft[3], double point[3]);
int UF_CURVE_create_offset_curve(offset_request_t *req, int *count, tag_t **curves);
int UF_GROUP_create_group(tag_t *members, int count, tag_t *group);
void UF_free(void *p);
int UF_UI_open_listing_window(void);
int UF_UI_write_listing_window(const char *text);

/* ---- libufunui -------------------------------------------------------------------------- */
int UF_UI_set_status(const char *text);
int uc1601(const char *text, int wait);
int UF_UI_select_with_class_dialog(const char *prompt, const char *title, int scope,
                                   sel_init_fn init_proc, void *client_data, int *response,
                                   int *count, tag_t **objects);
int UF_UI_set_sel_mask(void *select, int action, int num_triples, const sel_mask_triple_t *triples);
int UF_UI_set_sel_procs(void *select, sel_filter_fn filter, sel_cb_fn sel_cb, void *client_data);
int UF_UI_specify_vector(const char *title, int *mode, int display, double vec[3], double point[3],
                         int *response);
int UF_STYLER_create_dialog(const char *dialog_file, const styler_callback_t *table, int count,
                            void *client_data, int *response);
int UF_STYLER_ask_value(int dialog_id, styler_item_value_t *data);
int UF_STYLER_set_value(int dialog_id, styler_item_value_t *data);
int UF_STYLER_free_value(styler_item_value_t *data);
int UF_DISP_conehead(int attributes, const double origin[3], const double vec[3], int flag);

#ifdef __cplusplus
}
#endif

/* ---- layout checks ---------------------------------------------------------------------- */
#define HOST_LAYOUT(rec, field, off32, off64) \
    static_assert(offsetof(rec, field) == (sizeof(void *) == 4 ? (off32) : (off64)), \
                  #rec "." #field " is not where the host reads it")
#define HOST_SIZE(rec, size32, size64) \
    static_assert(sizeof(rec) == (sizeof(void *) == 4 ? (size32) : (size64)), \
                  #rec " does not have the host's size")

HOST_SIZE(host_string_t, 16, 32);
HOST_LAYOUT(host_string_t, num, 0, 0);
HOST_LAYOUT(host_string_t, string, 4, 8);
HOST_LAYOUT(host_string_t, dir, 8, 16);
HOST_LAYOUT(host_string_t, id, 12, 24);

HOST_SIZE(styler_item_value_t, 32, 40);
HOST_LAYOUT(styler_item_value_t, item_id, 4, 8);
HOST_LAYOUT(styler_item_value_t, subitem_index, 8, 16);
HOST_LAYOUT(styler_item_value_t, item_attr, 16, 24);
HOST_LAYOUT(styler_item_value_t, value, 24, 32);

HOST_SIZE(styler_callback_t, 16, 24);
HOST_LAYOUT(styler_callback_t, type, 4, 8);
HOST_LAYOUT(styler_callback_t, flag, 8, 12);
HOST_LAYOUT(styler_callback_t, cb, 12, 16);

HOST_SIZE(sel_mask_triple_t, 12, 12);
HOST_SIZE(disp_system_params_t, 104, 104);
HOST_LAYOUT(disp_system_params_t, color, 56, 56);

HOST_SIZE(offset_request_t, 32, 40);
HOST_LAYOUT(offset_request_t, curves, 0, 0);
HOST_LAYOUT(offset_request_t, approx_tol, 8, 8);
HOST_LAYOUT(offset_request_t, second_tol, 16, 16);
HOST_LAYOUT(offset_request_t, offset_kind, 24, 24);
HOST_LAYOUT(offset_request_t, kind_data, 28, 32);

HOST_SIZE(distance_data_t, 8, 16);
HOST_LAYOUT(distance_data_t, rough_flag, 4, 8);

HOST_SIZE(distance_ext_data_t, 24, 24);
HOST_LAYOUT(distance_ext_data_t, extend_factor, 8, 8);
HOST_LAYOUT(distance_ext_data_t, rough_flag, 16, 16);

HOST_SIZE(draft_data_t, 12, 24);
HOST_LAYOUT(draft_data_t, angle_text, 4, 8);
HOST_LAYOUT(draft_data_t, rough_flag, 8, 16);

HOST_SIZE(draft_ext_data_t, 24, 32);
HOST_LAYOUT(draft_ext_data_t, angle_text, 4, 8);
HOST_LAYOUT(draft_ext_data_t, extend_factor, 8, 16);
HOST_LAYOUT(draft_ext_data_t, rough_flag, 16, 24);

HOST_SIZE(axial_data_t, 8, 16);
HOST_LAYOUT(axial_data_t, axis_tag, 4, 8);

#undef HOST_LAYOUT
#undef HOST_SIZE

#endif
