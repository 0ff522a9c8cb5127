/* The host's entry and the pass loop. Each pass picks a chain and runs the parameter dialog;
 * an accepted pass is secured by a fresh undo mark, and the undo at the end of the run takes
 * back whatever came after the last one. */
#include "quenlar.h"

extern "C" QUENLAR_EXPORT void ufusr(char *param, int *retcode, int param_len)
{
    undo_mark_id_t mark_id = 0;
    (void)param, (void)retcode, (void)param_len;

    if (CALL_GUARD(UF_initialize()))
        return;
    if (UF_PART_ask_display_part() == HOST_NULL_TAG) {
        uc1601("パートファイルを開いてから実行して下さい。オフセット曲線を終了します。", 1);
        CALL_GUARD(UF_terminate());
        return;
    }
    set_defaults();
    if (CALL_GUARD(UF_UNDO_set_mark(UF_UNDO_visible,"オフセット曲線",&mark_id))) {
        CALL_GUARD(UF_terminate());
        return;
    }

    for (;;) {
        g_par.copy = 1;
        g_par.reverse = false;
        g_par.failed = false;
        g_par.committed = false;

        bool stop = select_and_edit();
        /* A failed release leaves the model in doubt: no mark, the undo takes it all back. */
        if (release_input(true))
            break;
        /* The mark comes before the test of stop, so work accepted in a pass that also ends
         * the run survives the undo below. */
        if (g_par.committed && CALL_GUARD(UF_UNDO_set_mark(UF_UNDO_visible,"オフセット曲線",&mark_id))) {
            CALL_GUARD(UF_terminate());
            return;
        }
        if (stop)
            break;
    }

    if (CALL_GUARD(UF_UNDO_undo_to_last_mark(UF_UNDO_visible,&mark_id))) {
        CALL_GUARD(UF_terminate());
        return;
    }
    CALL_GUARD(UF_UNDO_delete_mark(mark_id,"オフセット曲線"));
    CALL_GUARD(UF_UI_set_status(" "));
    CALL_GUARD(UF_terminate());
}

extern "C" QUENLAR_EXPORT int ufusr_ask_unload(void)
{
    return 1;
}

/* One pass; true ends the run. */
bool select_and_edit(void)
{
    int i_res = 0;

    if (CALL_GUARD(UF_UI_select_with_class_dialog("連続線を選択","オフセット曲線",UF_UI_SEL_SCOPE_WORK_PART,InitProc,NULL,&i_res,&g_par.obj_num,&g_par.object)))
        return true;
    if (i_res == RESPONSE_SELECT_BACK || i_res == RESPONSE_SELECT_CANCEL)
        return true;
    if (g_par.obj_num < 1) {
        uc1601("オブジェクトが選択されていません。連続線を選択して下さい。", 1);
        return false;
    }

    int i_err = prepare_input_string(false);
    if (i_err >= 2)
        return true;
    if (i_err == 1)
        return false;

    if (CALL_GUARD(UF_STYLER_create_dialog("quenlar.dlg",QUENLAR_cbs,QUENLAR_CB_COUNT,NULL,&i_res)))
        return true;
    if (i_res == RESPONSE_DIALOG_CANCEL)
        return true;
    return g_par.failed;
}
