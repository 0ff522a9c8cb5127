/* What the user may pick, and how a pick becomes the one input string with its offset frame. */
#include <string.h>

#include "quenlar.h"

int InitProc(void *select, void *client_data)
{
    (void)client_data;
    const int num_triples = 5;
    sel_mask_triple_t mask_triples[5] = {
        {HOST_TYPE_LINE, 0, 0},
        {HOST_TYPE_ARC, 0, 0},
        {HOST_TYPE_CONIC, 0, 0},
        {HOST_TYPE_SPLINE, 0, 0},
        {HOST_TYPE_SOLID, 0, HOST_SEL_DETAIL_EDGE},
    };

    if (CALL_GUARD(UF_UI_set_sel_mask(select,UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC,num_triples,mask_triples)))
        return 0;
    if (CALL_GUARD(UF_UI_set_sel_procs(select,NULL,NULL,NULL)))
        return 0;
    return 1;
}

/* The record is freed before every build, also in its load-time zero state and right after a
 * release; bringing it back to empty after each free keeps those frees harmless on any host.
 * A host may leave the freed pointers in the record, and its init may fail: the record is
 * cleared first, a zeroed record being an empty one to every host. */
static void free_string_record(void)
{
    UF_MODL_free_string_list(&g_par.string);
    memset(&g_par.string, 0, sizeof g_par.string);
    UF_MODL_init_string_list(&g_par.string);
    g_par.str_num = 0;
}

static void release_objects(void)
{
    if (g_par.obj_num > 0) {
        UF_free(g_par.object);
        g_par.obj_num = 0;
    }
}

int prepare_input_string(bool again)
{
    if (again && release_input(false))
        return 2;

    free_string_record();
    g_par.str_num = g_par.obj_num;
    int i_err = UF_MODL_create_string_list(1, g_par.str_num, &g_par.string);
    /* Writing into a list the host did not make would corrupt memory: treat it as the host
     * failure it is. */
    if (g_par.string.string == NULL || g_par.string.dir == NULL ||
        (g_par.str_num > 0 && g_par.string.id == NULL)) {
        g_par.str_num = 0;
        report_call_error(__FILE__, __LINE__, "UF_MODL_create_string_list(1,g_par.str_num,&g_par.string)",
                          i_err != 0 ? i_err : -1);
        return 2;
    }
    /* The host promises nothing about the new tag array; a failure part-way through the copy
     * below leaves the rest to a release that visits every entry, so they must read as 0. */
    if (g_par.string.id != NULL && g_par.str_num > 0)
        memset(g_par.string.id, 0, sizeof(tag_t) * (size_t)g_par.str_num);
    g_par.string.num = 1;
    g_par.string.string[0] = g_par.str_num;
    g_par.string.dir[0] = 1;

    for (int i = 0; i < g_par.str_num; i++) {
        if (g_par.object[i] != HOST_NULL_TAG && CALL_GUARD(UF_DISP_set_highlight(g_par.object[i],1)))
            return 2;
        g_par.string.id[i] = g_par.object[i];
    }

    i_err = UF_CURVE_ask_offset_direction(&g_par.string, g_par.dir, g_par.draft, g_par.point);
    if (i_err == HOST_STATUS_NOT_CONNECTED) {
        uc1601("選択した全てのオブジェクトが繋がっていません。\n　オブジェクトを選択し直して下さい。", 1);
        return 1;
    }
    if (i_err == HOST_STATUS_NOT_COPLANAR) {
        uc1601("選択した全てのオブジェクトが同一平面上に有りません。\n　オブジェクトを選択し直して下さい。", 1);
        return 1;
    }
    if (i_err != 0) {
        report_call_error(__FILE__, __LINE__, "i_err", i_err);
        return 2;
    }

    if (!again)
        g_par.method = 0;
    release_objects();
    return 0;
}

bool release_input(bool free_objects)
{
    if (free_objects)
        release_objects();

    for (int i = 0; i < g_par.str_num; i++) {
        if (g_par.string.id[i] != HOST_NULL_TAG && CALL_GUARD(UF_DISP_set_highlight(g_par.string.id[i],0))) {
            free_string_record();
            return true;
        }
    }
    free_string_record();

    if (g_par.plane != HOST_NULL_TAG && CALL_GUARD(UF_OBJ_delete_object(g_par.plane)))
        return true;
    g_par.plane = HOST_NULL_TAG;
    return false;
}
