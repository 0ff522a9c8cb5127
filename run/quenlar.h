/* The tool's one state record and the operations its subsystems share.
 *
 * Everything the tool knows lives in g_par; every subsystem reads and writes its fields
 * directly. Operations return true (or 2 for the three-way ones) on a host failure that has
 * already been reported, so a caller only has to pass the verdict on. */
#ifndef QUENLAR_H
#define QUENLAR_H

#include "host.h"

#if defined(_WIN32)
#define QUENLAR_EXPORT __declspec(dllexport)
#else
#define QUENLAR_EXPORT __attribute__((visibility("default")))
#endif

typedef struct offset_par_s {
    int32_t method;      /* 0 distance, 1 draft, 2 3D axial */
    double distance;
    double height;
    double angle;
    double dimension;
    int32_t vector;      /* 0-5 WCS axes +X +Y +Z -X -Y -Z; above 5 the user's vector */
    int32_t trim;
    double extend;
    int32_t group;
    double tolerance;
    int32_t copy;
    int32_t rough;
    int32_t input;       /* 0 keep, 1 blank, above 1 delete */
    int32_t select;      /* 0: after Apply the new curves become the input */
    bool reverse;
    double dir[3];
    double draft[3];
    double axis[3];
    double point[3];
    tag_t plane;         /* draft preview plane, 0 when none */
    bool failed;
    int32_t str_num;     /* tags held in string.id; 0 when no input string */
    host_string_t string;
    int32_t obj_num;     /* tags in object; 0 when no array is held */
    tag_t *object;
    bool committed;
} offset_par_t;

extern offset_par_t g_par;

/* run/ */
void set_defaults(void);
int report_call_error(const char *file, int line, const char *call, int code);
#define CALL_GUARD(call) report_call_error(__FILE__, __LINE__, #call, (call))
bool select_and_edit(void);

extern "C" {
QUENLAR_EXPORT void ufusr(char *param, int *retcode, int param_len);
QUENLAR_EXPORT int ufusr_ask_unload(void);
}

/* input/ */
int InitProc(void *select, void *client_data);
int prepare_input_string(bool again);
bool release_input(bool free_objects);
bool dispose_input_curves(void);

/* offset/ */
int create_offset_copy(double offset_value, double angle_value);
int create_offset_copies(void);
bool show_direction(void);

/* dialog/ */
#define QUENLAR_CB_COUNT 11
extern const styler_callback_t QUENLAR_cbs[QUENLAR_CB_COUNT];
bool read_dialog_values(int dialog_id);
bool update_sensitivity(int dialog_id);
int QUENLAR_constructor_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_ok_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_apply_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_cancel_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_method_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_vector_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_trim_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_reverse_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_show_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_rough_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);

#endif
