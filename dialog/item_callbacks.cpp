/* Items that take effect at once: each re-reads the whole dialog, then refreshes sensitivity
 * and the direction marker. */
#include <string.h>

#include "dialog.h"

static int finish_item_callback(int dialog_id)
{
    if (read_dialog_values(dialog_id) || update_sensitivity(dialog_id))
        return abort_callback();
    /* A refused value leaves failed set but keeps the dialog open for the correction. */
    return end_callback(0);
}

/* A new method or axis choice starts again on the side the host reported. */
int QUENLAR_method_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    g_par.reverse = false;
    return finish_item_callback(dialog_id);
}

/* The axis step of VECTOR; true when the callback is to close as a failure: a host call failed
 * or the user cancelled the vector dialog. */
static bool take_axis(int dialog_id)
{
    styler_item_value_t data;
    int i_mod = 13, i_dis = 1, i_res = 0;
    double d_vec[3] = {0.0, 0.0, 0.0}, d_pnt[3] = {0.0, 0.0, 0.0};

    memset(&data, 0, sizeof data);
    data.item_id = "VECTOR";
    data.item_attr = HOST_ATTR_VALUE;
    bool b_abort = CALL_GUARD(UF_STYLER_ask_value(dialog_id,&data)) != 0;
    /* Options 0 to 5 are axes of the WCS; any other asks the user for a vector. */
    if (!b_abort && data.value.integer > 5) {
        b_abort = CALL_GUARD(UF_UI_specify_vector("軸ベクトル方向を指定　オフセット曲線",&i_mod,i_dis,d_vec,d_pnt,&i_res)) != 0 ||
                  i_res == RESPONSE_VECTOR_CANCEL;
        if (!b_abort && i_res == RESPONSE_VECTOR_OK) {
            for (int k = 0; k < 3; k++)
                g_par.axis[k] = d_vec[k];
        } else if (!b_abort) {
            /* No vector given: back to the option from before this change. */
            data.subitem_index = g_par.vector;
            b_abort = CALL_GUARD(UF_STYLER_set_value(dialog_id,&data)) != 0;
        }
    }
    UF_STYLER_free_value(&data);
    return b_abort;
}

int QUENLAR_vector_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    g_par.reverse = false;
    if (take_axis(dialog_id))
        return abort_callback();
    return finish_item_callback(dialog_id);
}

int QUENLAR_trim_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    return finish_item_callback(dialog_id);
}

int QUENLAR_reverse_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    g_par.reverse = !g_par.reverse;
    return finish_item_callback(dialog_id);
}

int QUENLAR_show_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    return finish_item_callback(dialog_id);
}

/* The rule that rough offset needs a trim acts while the dialog is read. */
int QUENLAR_rough_cb(int dialog_id, void *client_data, styler_item_value_t *callback_data)
{
    (void)client_data, (void)callback_data;
    BEGIN_CALLBACK();
    return finish_item_callback(dialog_id);
}
