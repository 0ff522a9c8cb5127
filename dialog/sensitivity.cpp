/* Which items and options the dialog offers for the current method, trim and rough settings.
 * Reads only g_par, so callers read the dialog first. */
#include <string.h>

#include "dialog.h"

bool update_sensitivity(int dialog_id)
{
    const int32_t m = g_par.method, t = g_par.trim, r = g_par.rough;
    const struct {
        const char *id;
        int32_t subitem;
        bool sensitive;
    } rows[13] = {
        {"METHOD", 0, true},
        {"METHOD", 1, true},
        /* The 3D-axial method is carried through the code but not offered to the user. */
        {"METHOD", 2, false},
        {"DISTANCE", -1, m <= 0},
        {"HEIGHT", -1, m >= 1 && m <= 1},
        {"ANGLE", -1, m >= 1 && m <= 1},
        {"DIMENSION", -1, m >= 2},
        {"VECTOR", -1, m >= 2},
        {"TRIM", -1, m <= 1},
        {"EXTEND", -1, m <= 1 && t >= 1 && t <= 1},
        {"COPY", -1, m <= 1 && r <= 0},
        {"ROUGH", -1, m <= 1},
        {"TRIM", 0, r <= 0},
    };
    styler_item_value_t data;

    memset(&data, 0, sizeof data);
    data.item_attr = HOST_ATTR_SENSITIVITY;
    for (int i = 0; i < 13; i++) {
        data.item_id = rows[i].id;
        data.subitem_index = rows[i].subitem;
        data.value.integer = rows[i].sensitive ? 1 : 0;
        if (CALL_GUARD(UF_STYLER_set_value(dialog_id,&data))) {
            UF_STYLER_free_value(&data);
            return true;
        }
    }
    UF_STYLER_free_value(&data);
    return show_direction();
}
