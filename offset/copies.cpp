/* The series of copies of one OK or Apply: copy i lies i distances from the input itself. */
#include "quenlar.h"

int create_offset_copies(void)
{
    int n = g_par.copy;
    if (g_par.method > 1 || g_par.rough > 0)
        n = 1;

    for (int i = 1; i <= n; i++) {
        double offset_value, angle_value = 0.0;

        /* Only the latest copy is held, so that after the series object is the last copy. */
        if (g_par.obj_num > 0) {
            UF_free(g_par.object);
            g_par.obj_num = 0;
        }
        if (g_par.method > 1) {
            offset_value = i * g_par.dimension;
            if (g_par.reverse)
                offset_value = -offset_value;
        } else if (g_par.method > 0) {
            /* A draft goes to the other side by its angle; the height keeps its sign. */
            offset_value = i * g_par.height;
            angle_value = g_par.reverse ? -g_par.angle : g_par.angle;
        } else {
            offset_value = i * g_par.distance;
            if (g_par.reverse)
                offset_value = -offset_value;
        }

        int i_res = create_offset_copy(offset_value, angle_value);
        if (i_res > 1)
            return 0;
        if (i_res == 1)
            return i;
    }
    return n + 1;
}
