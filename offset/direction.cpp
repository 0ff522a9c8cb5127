/* The direction marker: a cone head at the chain's reference point towards the offset side,
 * and for the draft method a temporary plane at the draft height. */
#include <math.h>

#include "quenlar.h"

static bool is_finite_point(const double p[3])
{
    return isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]);
}

/* Reversal turns only the marker: dir and axis stay as they are. */
static void draw_marker(const double direction[3])
{
    double d_vec[3] = {0.0, 0.0, 0.0};

    if (g_par.reverse) {
        UF_VEC3_negate(direction, d_vec);
        direction = d_vec;
    }
    UF_DISP_conehead(-1, g_par.point, direction, 0);
}

bool show_direction(void)
{
    tag_t t_wcs = HOST_NULL_TAG, t_mat = HOST_NULL_TAG;
    double d_mat[9];
    disp_system_params_t system_parameters;

    if (g_par.plane != HOST_NULL_TAG && CALL_GUARD(UF_OBJ_delete_object(g_par.plane)))
        return true;
    g_par.plane = HOST_NULL_TAG;
    /* Takes the previous cone head off the screen. */
    UF_DISP_refresh();
    double d_mov[3] = {0.0, 0.0, g_par.height};

    if (g_par.method > 1) {
        if (CALL_GUARD(UF_CSYS_ask_wcs(&t_wcs)))
            return true;
        if (CALL_GUARD(UF_CSYS_ask_matrix_of_object(t_wcs,&t_mat)))
            return true;
        if (CALL_GUARD(UF_CSYS_ask_matrix_values(t_mat,d_mat)))
            return true;
        /* Options 3 to 5 are the negated rows; above 5 the user's own vector stays. */
        if (g_par.vector < 3) {
            int row = g_par.vector < 1 ? 0 : g_par.vector;
            for (int k = 0; k < 3; k++)
                g_par.axis[k] = d_mat[3 * row + k];
        } else if (g_par.vector < 6) {
            for (int k = 0; k < 3; k++)
                g_par.axis[k] = -d_mat[3 * (g_par.vector - 3) + k];
        }
        draw_marker(g_par.axis);
    } else {
        draw_marker(g_par.dir);
        if (g_par.method > 0) {
            double d_far[3] = {0.0, 0.0, 0.0};
            if (CALL_GUARD(UF_MTX3_initialize_z(g_par.draft,d_mat)))
                return true;
            UF_MTX3_vec_multiply_t(d_mov, d_mat, d_far);
            for (int k = 0; k < 3; k++)
                d_mov[k] = d_far[k] + g_par.point[k];
            /* A height of no finite size has no plane to show: the host is never asked for one. */
            if (is_finite_point(d_mov)) {
                if (CALL_GUARD(UF_MODL_create_plane(d_mov,g_par.draft,&g_par.plane)))
                    return true;
                if (CALL_GUARD(UF_DISP_ask_system_parameters(&system_parameters)))
                    return true;
                if (CALL_GUARD(UF_OBJ_set_color(g_par.plane,system_parameters.color)))
                    return true;
            }
        }
    }

    for (int i = 0; i < g_par.str_num; i++)
        if (g_par.string.id[i] != HOST_NULL_TAG && CALL_GUARD(UF_DISP_set_highlight(g_par.string.id[i],1)))
            return true;
    return false;
}
