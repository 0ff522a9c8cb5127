// The description of one curve's geometry, for a caller that draws many.
#include "internal.h"

namespace standin {

Curve curve_of(Tag t) {
    const internal::Obj *o = internal::any_object(t);
    if (!o || !o->shape) return {};
    return geom::describe(o->shape);
}

Curve spline_of(Tag t) {
    const internal::Obj *o = internal::any_object(t);
    if (!o || !o->shape) return {};
    return geom::as_spline(o->shape);
}

}  // namespace standin
