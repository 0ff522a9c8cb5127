/* The tool's one state record and the operations its subsystems share.
 *
 * Everything the tool knows lives in g_par; every subsystem reads and writes its fields
 * directly. Internal operations return true on a host failure that has already been reported,
 * the three-way ones 0 done, 1 refused with a message to the user, 2 host failure reported;
 * so a caller only has to pass the verdict on. Dialog callbacks return 0 to keep the dialog
 * open and 1 to close it. */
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
    /* A dialog callback met a reported host failure, or a dialog value is refused; the driver
     * ends the run when the dialog closes with it set. */
    bool failed;
    int32_t str_num;     /* tags held in string.id; 0 when no input string */
    host_string_t string;
    int32_t obj_num;     /* tags in object; 0 when no array is held */
    tag_t *object;
    /* OK or Apply accepted this pass's work; never cleared inside the dialog, so the driver
     * secures the work with a fresh undo mark. */
    bool committed;
} offset_par_t;

extern offset_par_t g_par;

/* Responses of the host's modal dialogs. */
#define RESPONSE_SELECT_OK 1      /* class selection: the picks are returned */
#define RESPONSE_SELECT_BACK 3
#define RESPONSE_SELECT_CANCEL 4
#define RESPONSE_DIALOG_OK 1      /* parameter dialog closed after OK returned 1 */
#define RESPONSE_DIALOG_CLOSED 2  /* closed after another callback returned 1 */
#define RESPONSE_DIALOG_CANCEL 3  /* closed by Cancel or by its close box */
#define RESPONSE_VECTOR_BACK 1
#define RESPONSE_VECTOR_OK 2      /* the vector is returned */
#define RESPONSE_VECTOR_CANCEL 3

/* run/ */
/* Every dialog value and frame field to its default; string and object are left alone. */
void set_defaults(void);
/* A nonzero code goes to the system log and listing window as one report; returns code. */
int report_call_error(const char *file, int line, const char *call, int code);
/* Makes the call once; a nonzero status is reported with this line and the call's text. */
#define CALL_GUARD(call) report_call_error(__FILE__, __LINE__, #call, (call))
/* One pass: pick, prepare the input, run the dialog; true ends the run. */
bool select_and_edit(void);

extern "C" {
QUENLAR_EXPORT void ufusr(char *param, int *retcode, int param_len);
QUENLAR_EXPORT int ufusr_ask_unload(void);
}

/* input/ */
/* Limits the class selection to curves and solid edges; 1 done, 0 host failure. */
int InitProc(void *select, void *client_data);
/* object into the highlighted string and its frame; 0 ready (obj_num 0), 1 refused, 2 failure. */
int prepare_input_string(bool again);
/* Unhighlights and frees string, deletes plane, frees object if asked; true on failure. */
bool release_input(bool free_objects);
/* Blanks or deletes the input curves as input says, never solid edges; true on failure. */
bool dispose_input_curves(void);

/* offset/ */
/* One copy into object/obj_num, grouped if asked; 0 made, 1 refused, 2 host failure. */
int create_offset_copy(double offset_value, double angle_value);
/* Copies 1 to n, object the last; n + 1 all made, k copy k refused, 0 host failure. */
int create_offset_copies(void);
/* Marker, then plane (draft) or axis (3D axial), input highlighted; true on failure. */
bool show_direction(void);

/* dialog/ */
#define QUENLAR_CB_COUNT 11
extern const styler_callback_t QUENLAR_cbs[QUENLAR_CB_COUNT];
/* All value items into g_par, failed set for a refused value; true on host failure. */
bool read_dialog_values(int dialog_id);
/* Items and options that method, trim and rough allow, then the marker; true on failure. */
bool update_sensitivity(int dialog_id);
/* Dialog callbacks: 0 keeps the dialog open, 1 closes it; failed and committed tell the driver. */
/* Loads g_par into the items, then sensitivity and marker. */
int QUENLAR_constructor_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
/* Reads, makes the copies, disposes of the input if all exist; closes unless a value is refused. */
int QUENLAR_ok_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
/* As OK, but with all copies made stays open, the last copy the next input when select is 0. */
int QUENLAR_apply_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
/* Clears failed and closes. */
int QUENLAR_cancel_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
/* Item callbacks re-read the dialog and refresh sensitivity and marker; these clear reverse. */
int QUENLAR_method_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_vector_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
/* These keep reverse; REVERSE flips it first. */
int QUENLAR_trim_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_reverse_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_show_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);
int QUENLAR_rough_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data);

#endif
