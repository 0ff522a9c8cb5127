/* One offset copy: the values of g_par become the host's offset request. */
#include <math.h>
#include <stdio.h>

#include "quenlar.h"

#define TEXT_BUFFER 100

/* Distances reach the host only as fixed-point texts. A value too large for the buffer is
 * refused like a copy the host cannot make, rather than cut into a different number, and so
 * is one that is no number or infinite, whose text would be "nan" or "inf". */
static bool format_value(char *text, double value)
{
    int n = snprintf(text, TEXT_BUFFER, "%.16f", value);
    return isfinite(value) && n >= 0 && n < TEXT_BUFFER;
}

static int refuse_offset(void)
{
    uc1601("オフセット曲線が作成出来ませんでした。", 1);
    return 1;
}

/* TRIM 0 gives the lowest kind of a method, 3 the next, and 2 and 1 the two that carry the
 * extension factor. */
static int32_t trim_kind(int32_t lowest)
{
    if (g_par.trim > 2)
        return lowest + 1;
    if (g_par.trim > 1)
        return lowest + 2;
    if (g_par.trim > 0)
        return lowest + 3;
    return lowest;
}

int create_offset_copy(double offset_value, double angle_value)
{
    char offset_text[TEXT_BUFFER];
    char angle_text[TEXT_BUFFER];
    offset_request_t offset_request;
    distance_data_t distance_data;
    distance_ext_data_t distance_ext_data;
    draft_data_t draft_data;
    draft_ext_data_t draft_ext_data;
    axial_data_t axial_data;
    tag_t t_obj = HOST_NULL_TAG;
    int32_t rough_flag = g_par.rough > 0 ? 1 : 0;

    offset_request.curves = &g_par.string;
    offset_request.approx_tol = g_par.tolerance;
    /* The host may read a second tolerance; the user's tolerance is the only one that means
     * anything to them. */
    offset_request.second_tol = g_par.tolerance;

    bool fits = format_value(offset_text, offset_value);
    fits = format_value(angle_text, angle_value) && fits;

    offset_request.offset_kind = g_par.method > 1 ? 9 : trim_kind(g_par.method > 0 ? 5 : 1);
    switch (offset_request.offset_kind) {
    case 1:
    case 2:
        distance_data.distance_text = offset_text;
        distance_data.rough_flag = rough_flag;
        offset_request.kind_data = &distance_data;
        break;
    case 3:
    case 4:
        distance_ext_data.distance_text = offset_text;
        distance_ext_data.extend_factor = g_par.extend;
        distance_ext_data.rough_flag = rough_flag;
        offset_request.kind_data = &distance_ext_data;
        break;
    case 5:
    case 6:
        draft_data.height_text = offset_text;
        draft_data.angle_text = angle_text;
        draft_data.rough_flag = rough_flag;
        offset_request.kind_data = &draft_data;
        break;
    case 7:
    case 8:
        draft_ext_data.height_text = offset_text;
        draft_ext_data.angle_text = angle_text;
        draft_ext_data.extend_factor = g_par.extend;
        draft_ext_data.rough_flag = rough_flag;
        offset_request.kind_data = &draft_ext_data;
        break;
    default:
        /* The axial kind takes neither rough flag, extension factor nor angle. */
        axial_data.distance_text = offset_text;
        offset_request.kind_data = &axial_data;
        break;
    }

    /* Refused before the datum axis exists, so nothing is left behind. */
    if (!fits)
        return refuse_offset();

    if (offset_request.offset_kind == 9) {
        double d_cop[3] = {0.0, 0.0, 0.0}, d_mat[9], d_far[3] = {0.0, 0.0, 0.0};
        double d_mov[3] = {0.0, 0.0, 999999.0};

        if (g_par.reverse)
            UF_VEC3_negate(g_par.axis, d_cop);
        else
            UF_VEC3_copy(g_par.axis, d_cop);
        if (CALL_GUARD(UF_MTX3_initialize_z(d_cop,d_mat)))
            return 2;
        UF_MTX3_vec_multiply_t(d_mov, d_mat, d_far);
        for (int k = 0; k < 3; k++)
            d_mov[k] = d_far[k] + g_par.point[k];
        if (CALL_GUARD(UF_MODL_create_fixed_daxis(g_par.point,d_mov,&t_obj)))
            return 2;
        axial_data.axis_tag = t_obj;
    }

    int i_err = UF_CURVE_create_offset_curve(&offset_request, &g_par.obj_num, &g_par.object);
    /* The datum axis goes whether or not the host made the copy. */
    if (t_obj != HOST_NULL_TAG && CALL_GUARD(UF_OBJ_delete_object(t_obj)))
        return 2;
    if (i_err != 0)
        return refuse_offset();
    if (g_par.group > 0 && CALL_GUARD(UF_GROUP_create_group(g_par.object,g_par.obj_num,&t_obj)))
        return 2;
    return 0;
}
