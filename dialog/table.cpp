/* The dialog's callback table and its value items. */
#include "dialog.h"

// Items without a row, such as DISTANCE and COPY, trigger nothing when edited; their values are
// picked up at the next callback that reads the whole dialog.
const styler_callback_t QUENLAR_cbs[QUENLAR_CB_COUNT] = {
    {UF_STYLER_DIALOG_INDEX, HOST_CB_CONSTRUCTOR, 0, QUENLAR_constructor_cb},
    {UF_STYLER_DIALOG_INDEX, HOST_CB_OK, 0, QUENLAR_ok_cb},
    {UF_STYLER_DIALOG_INDEX, HOST_CB_APPLY, 0, QUENLAR_apply_cb},
    {UF_STYLER_DIALOG_INDEX, HOST_CB_CANCEL, 0, QUENLAR_cancel_cb},
    {"METHOD", HOST_CB_ACTIVATE, 0, QUENLAR_method_cb},
    /* The VECTOR callback opens the host's vector dialog, hence its flag. */
    {"VECTOR", HOST_CB_ACTIVATE, 1, QUENLAR_vector_cb},
    {"TRIM", HOST_CB_ACTIVATE, 0, QUENLAR_trim_cb},
    {"REVERSE", HOST_CB_ACTIVATE, 0, QUENLAR_reverse_cb},
    {"SHOW", HOST_CB_ACTIVATE, 0, QUENLAR_show_cb},
    {"ROUGH", HOST_CB_VALUE_CHANGED, 0, QUENLAR_rough_cb},
    {UF_STYLER_NULL_OBJECT, HOST_CB_TERMINATOR, 0, NULL},
};

// The kind decides which pointer is followed, with no null test, so the two must agree in each
// row. TRIM has to stay ahead of ROUGH: read_dialog_values compares rough with the trim it has
// just stored.
const value_item_t value_items[VALUE_ITEM_COUNT] = {
    {"METHOD", ITEM_CHOICE, &g_par.method, NULL},
    {"DISTANCE", ITEM_REAL, NULL, &g_par.distance},
    {"HEIGHT", ITEM_REAL, NULL, &g_par.height},
    {"ANGLE", ITEM_REAL, NULL, &g_par.angle},
    {"DIMENSION", ITEM_REAL, NULL, &g_par.dimension},
    {"VECTOR", ITEM_CHOICE, &g_par.vector, NULL},
    {"TRIM", ITEM_CHOICE, &g_par.trim, NULL},
    {"EXTEND", ITEM_REAL, NULL, &g_par.extend},
    {"GROUP", ITEM_INTEGER, &g_par.group, NULL},
    {"TOLERANCE", ITEM_REAL, NULL, &g_par.tolerance},
    {"COPY", ITEM_INTEGER, &g_par.copy, NULL},
    {"ROUGH", ITEM_INTEGER, &g_par.rough, NULL},
    {"INPUT", ITEM_CHOICE, &g_par.input, NULL},
    {"SELECT", ITEM_CHOICE, &g_par.select, NULL},
};

int abort_callback(void)
{
    g_par.failed = true;
    // The result is not needed: failed is already set and the callback returns 1 either way.
    CALL_GUARD(UF_terminate());
    return 1;
}

// On success failed keeps its value, so a refused entry still blocks OK and Apply, and
// run_copy_series can test failed afterwards to see whether the terminate worked.
int end_callback(int result)
{
    if (CALL_GUARD(UF_terminate())) {
        g_par.failed = true;
        return 1;
    }
    return result;
}
