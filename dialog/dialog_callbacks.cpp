/* The dialog as a whole: loading it, OK, Apply and Cancel. Each leaves its verdict in failed
 * and committed for the run driver. */
#include <string.h>

#include "dialog.h"

int QUENLAR_constructor_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    styler_item_value_t data;
    bool b_err = false;

    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    memset(&data, 0, sizeof data);
    data.item_attr = HOST_ATTR_VALUE;
    for (int i = 0; i < VALUE_ITEM_COUNT && !b_err; i++) {
        const value_item_t *item = &value_items[i];

        data.item_id = item->id;
        /* A choice is written by naming its option, read back as the option's index. */
        if (item->kind == ITEM_CHOICE)
            data.subitem_index = *item->integer;
        else if (item->kind == ITEM_REAL)
            data.value.real = *item->real;
        else
            data.value.integer = *item->integer;
        b_err = CALL_GUARD(UF_STYLER_set_value(dialog_id,&data)) != 0;
    }
    UF_STYLER_free_value(&data);
    if (b_err || update_sensitivity(dialog_id))
        return abort_callback();
    return end_callback(0);
}

/* What OK and Apply share: read, check, run the series. True when the callback is over, with
 * its result in *result; false when all copies exist and the caller goes on. */
static bool run_copy_series(int dialog_id, int *result)
{
    if (read_dialog_values(dialog_id)) {
        *result = abort_callback();
        return true;
    }
    if (g_par.failed) {
        /* The dialog stays open for the correction; failed stays set. */
        *result = CALL_GUARD(UF_terminate()) ? 1 : 0;
        return true;
    }

    int b = create_offset_copies();
    if (b < 1) {
        *result = abort_callback();
        return true;
    }
    if (b < 2) {
        *result = end_callback(1);
        return true;
    }
    if (g_par.method < 2 && g_par.rough < 1 && b <= g_par.copy) {
        /* Some copies exist: they are kept, the input is not disposed of. */
        *result = end_callback(1);
        if (!g_par.failed)
            g_par.committed = true;
        return true;
    }
    return false;
}

int QUENLAR_ok_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    int result = 0;

    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    if (run_copy_series(dialog_id, &result))
        return result;
    if (g_par.input > 0 && dispose_input_curves())
        return abort_callback();
    end_callback(1);
    g_par.committed = true;
    return 1;
}

int QUENLAR_apply_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    styler_item_value_t data;
    int result = 0;

    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    if (run_copy_series(dialog_id, &result))
        return result;

    if (g_par.select < 1) {
        if (g_par.input > 0 && dispose_input_curves())
            return abort_callback();
        int r = prepare_input_string(true);
        if (r > 1)
            return abort_callback();
        if (r == 1) {
            /* The new curves are no chain to go on with; the user was told and the run goes
             * on. All copies exist and the input may be gone already, so the work is kept. */
            g_par.failed = false;
            result = end_callback(1);
            if (!g_par.failed)
                g_par.committed = true;
            return result;
        }
    }

    memset(&data, 0, sizeof data);
    data.item_id = "METHOD";
    data.item_attr = HOST_ATTR_VALUE;
    data.subitem_index = g_par.method;
    bool b_err = CALL_GUARD(UF_STYLER_set_value(dialog_id,&data)) != 0;
    UF_STYLER_free_value(&data);
    if (b_err || update_sensitivity(dialog_id))
        return abort_callback();
    if (end_callback(0) != 0)
        return 1;
    g_par.committed = true;
    return 0;
}

int QUENLAR_cancel_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)dialog_id, (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    if (CALL_GUARD(UF_terminate())) {
        g_par.failed = true;
        return 1;
    }
    g_par.failed = false;
    return 1;
}
