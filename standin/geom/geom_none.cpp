// The geometry layer of a build without the geometry kernel: no curve has geometry, so the
// stand-in answers the curve operations from its scripted queues alone.
#include "geom.h"

namespace standin::geom {

bool available() { return false; }

ShapeRef make_curve(const Curve &, std::string *error) {
    if (error) *error = "this build has no geometry kernel";
    return nullptr;
}

std::vector<ShapeRef> box_edges(const Vec3 &, const Vec3 &) { return {}; }

Frame offset_direction(const std::vector<ShapeRef> &, const Mat9 &, const Vec3 &) {
    Frame f;
    f.status = 1;
    f.error = "no geometry kernel";
    return f;
}

OffsetResult offset(const std::vector<ShapeRef> &, const OffsetSpec &, const Mat9 &, const Vec3 &) {
    OffsetResult r;
    r.status = 1;
    r.error = "no geometry kernel";
    return r;
}

int curve_type(const ShapeRef &) { return 0; }
Curve describe(const ShapeRef &) { return {}; }
Curve as_spline(const ShapeRef &) { return {}; }
std::vector<Vec3> sample(const ShapeRef &, double) { return {}; }
double distance_to(const std::vector<ShapeRef> &, const Vec3 &) { return -1; }

bool write_step(const std::string &, const std::vector<ShapeRef> &, std::string *error) {
    if (error) *error = "this build has no geometry kernel";
    return false;
}

}  // namespace standin::geom
