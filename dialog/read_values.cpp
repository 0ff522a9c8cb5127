/* The dialog's values into g_par. A value outside its limit is told and stored all the same:
 * failed keeps OK and Apply from making anything until the user corrects it. */
#include <string.h>

#include "dialog.h"

/* Written as comparisons that pass, so that a value that compares as nothing fails. */
static void check_value(const char *id)
{
    const char *message = NULL;

    if (strcmp(id, "EXTEND") == 0 && !(g_par.extend >= 0.0))
        message = "延長率がゼロ未満です。延長率を入力し直して下さい。";
    else if (strcmp(id, "TOLERANCE") == 0 && !(g_par.tolerance > 0.0))
        message = "近似許容値がゼロ以下です。近似許容値を入力し直して下さい。";
    else if (strcmp(id, "COPY") == 0 && !(g_par.copy > 0))
        message = "コピーの数がゼロ以下です。コピーの数を入力し直して下さい。";
    if (message != NULL) {
        uc1601(message, 1);
        g_par.failed = true;
    }
}

bool read_dialog_values(int dialog_id)
{
    styler_item_value_t data;

    g_par.failed = false;
    if (CALL_GUARD(UF_UI_set_status(" ")))
        return true;

    memset(&data, 0, sizeof data);
    data.item_attr = HOST_ATTR_VALUE;
    for (int i = 0; i < VALUE_ITEM_COUNT; i++) {
        const value_item_t *item = &value_items[i];

        data.item_id = item->id;
        if (CALL_GUARD(UF_STYLER_ask_value(dialog_id,&data))) {
            UF_STYLER_free_value(&data);
            return true;
        }
        if (item->kind == ITEM_REAL)
            *item->real = data.value.real;
        else
            *item->integer = data.value.integer;
        check_value(item->id);

        /* A rough offset has no untrimmed variant. */
        if (item->integer == &g_par.rough && g_par.rough > 0 && g_par.trim < 1) {
            g_par.trim = 1;
            data.item_id = "TRIM";
            data.subitem_index = g_par.trim;
            if (CALL_GUARD(UF_STYLER_set_value(dialog_id,&data))) {
                UF_STYLER_free_value(&data);
                return true;
            }
        }
    }
    UF_STYLER_free_value(&data);
    return false;
}
