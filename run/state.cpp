/* The tool's state record. Zero at load; every run starts from the defaults. */
#include "quenlar.h"

offset_par_t g_par;

/* string and object stay as they are: str_num and obj_num of 0 already mark them empty, and
 * string must keep whatever the host last left in it so that freeing it stays harmless. */
void set_defaults(void)
{
    g_par.method = 0;
    g_par.distance = 1.0;
    g_par.height = 1.0;
    g_par.angle = 0.0;
    g_par.dimension = 1.0;
    g_par.vector = 2;
    g_par.trim = 1;
    g_par.extend = 1.0;
    g_par.group = 0;
    g_par.tolerance = 0.001;
    g_par.copy = 1;
    g_par.rough = 0;
    g_par.input = 0;
    g_par.select = 0;
    g_par.reverse = false;
    g_par.dir[0] = 0.0, g_par.dir[1] = 0.0, g_par.dir[2] = 1.0;
    g_par.draft[0] = 0.0, g_par.draft[1] = 0.0, g_par.draft[2] = 1.0;
    g_par.axis[0] = 0.0, g_par.axis[1] = 0.0, g_par.axis[2] = 1.0;
    g_par.point[0] = 0.0, g_par.point[1] = 0.0, g_par.point[2] = 0.0;
    g_par.plane = HOST_NULL_TAG;
    g_par.failed = false;
    g_par.str_num = 0;
    g_par.obj_num = 0;
    g_par.committed = false;
}
