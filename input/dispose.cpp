/* What becomes of the input curves once all copies exist: kept, blanked or deleted. Solid
 * edges belong to their body and are never touched. */
#include "quenlar.h"

bool dispose_input_curves(void)
{
    for (int i = 0; i < g_par.str_num; i++) {
        int type = 0, subtype = 0;

        if (g_par.string.id[i] == HOST_NULL_TAG)
            continue;
        if (CALL_GUARD(UF_OBJ_ask_type_and_subtype(g_par.string.id[i],&type,&subtype)))
            return true;
        if (type == HOST_TYPE_SOLID && subtype == HOST_SUBTYPE_SOLID_EDGE)
            continue;
        if (CALL_GUARD(UF_DISP_set_highlight(g_par.string.id[i],0)))
            return true;
        if (g_par.input > 1) {
            if (CALL_GUARD(UF_OBJ_delete_object(g_par.string.id[i])))
                return true;
            /* Later walks over the input must not touch the deleted curve. */
            g_par.string.id[i] = HOST_NULL_TAG;
        } else if (g_par.input > 0) {
            if (CALL_GUARD(UF_OBJ_set_blank_status(g_par.string.id[i],UF_OBJ_BLANKED)))
                return true;
        }
    }
    return false;
}
