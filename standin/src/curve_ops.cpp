// The two curve operations: the offset frame of a chain, and the offset itself, which reads
// the request, collects the chain and makes the results.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "core_ops.h"

using namespace standin;
using namespace standin::internal;

namespace {

// Why a request is refused: the status it answers, the typed reason and the reason for a
// person.
struct Refusal {
    int status;
    OffsetRefusal reason;
    std::string why;
};
using Refused = std::optional<Refusal>;

// An object the offset operations take: a curve or an edge of a solid.
bool offsettable(const Obj &o) {
    switch (o.type) {
    case type::line:
    case type::arc:
    case type::conic:
    case type::spline: return true;
    case type::solid: return o.subtype == subtype::solid_edge;
    default: return false;
    }
}

// The chain a string names: the shapes of its nonzero tags, when every one has geometry.
struct Chain {
    std::vector<geom::ShapeRef> shapes;
    bool all_geometry = true;
};

// Fails for the first nonzero tag that is no live curve or solid edge, and for a string of
// none. With gather false the shapes are not collected (the caller has them already).
Refused collect_chain(const std::vector<Tag> &tags, bool gather, Chain *chain) {
    std::size_t inputs = 0;
    for (Tag t : tags) {
        if (t == 0) continue;
        ++inputs;
        const Obj *o = live_object(t);
        if (!o) return Refusal{err::no_object, OffsetRefusal::dead_input, "input " + describe_tag(t) + " is not a live object"};
        if (!offsettable(*o))
            return Refusal{err::wrong_kind, OffsetRefusal::not_a_curve,
                           "input " + describe_tag(t) + " is neither a curve nor a solid edge"};
        if (!o->shape) chain->all_geometry = false;
        else if (gather) chain->shapes.push_back(o->shape);
    }
    if (inputs == 0) return Refusal{err::bad_argument, OffsetRefusal::no_input, "the string holds no object"};
    return std::nullopt;
}

// ---- reading the request ------------------------------------------------------------------

std::string text_of(const char *t, const char *what) { return t ? decode(t, what) : std::string(); }

// The per-kind record of a kind from 1 to 9, decoded into rec.
void read_kind_data(const void *data, OffsetRequest &rec) {
    const int k = rec.kind;
    rec.has_rough = k <= 8;
    rec.has_extend = k == 3 || k == 4 || k == 7 || k == 8;
    if (k == 1 || k == 2) {
        auto *d = static_cast<const uf_offset_distance_data_t *>(data);
        rec.distance_text = text_of(d->distance_text, "the distance text");
        rec.rough_flag = d->rough_flag;
    } else if (k == 3 || k == 4) {
        auto *d = static_cast<const uf_offset_distance_ext_data_t *>(data);
        rec.distance_text = text_of(d->distance_text, "the distance text");
        rec.extend_factor = d->extend_factor;
        rec.rough_flag = d->rough_flag;
    } else if (k == 5 || k == 6) {
        auto *d = static_cast<const uf_offset_draft_data_t *>(data);
        rec.height_text = text_of(d->height_text, "the height text");
        rec.angle_text = text_of(d->angle_text, "the angle text");
        rec.rough_flag = d->rough_flag;
    } else if (k == 7 || k == 8) {
        auto *d = static_cast<const uf_offset_draft_ext_data_t *>(data);
        rec.height_text = text_of(d->height_text, "the height text");
        rec.angle_text = text_of(d->angle_text, "the angle text");
        rec.extend_factor = d->extend_factor;
        rec.rough_flag = d->rough_flag;
    } else {
        auto *d = static_cast<const uf_offset_axial_data_t *>(data);
        rec.distance_text = text_of(d->distance_text, "the distance text");
        rec.axis_tag = d->axis_tag;
        // An axis set up without its ends (add_object) has no direction to offset along.
        const Obj *a = any_object(d->axis_tag);
        if (const ObjPlace *x = a && a->type == type::datum_axis ? place_of(*a) : nullptr) {
            rec.axis_alive = a->alive;
            rec.axis_from = x->from;
            rec.axis_to = x->to;
        }
    }
}

// The per-kind arguments, as the journal shows them after the kind and the string.
std::string kind_args(const OffsetRequest &rec) {
    const int k = rec.kind;
    std::string a;
    if (k <= 4 || k == 9) a += " distance=" + quoted(rec.distance_text);
    else a += " height=" + quoted(rec.height_text) + " angle=" + quoted(rec.angle_text);
    if (rec.has_extend) a += " extend=" + fmt_num(rec.extend_factor);
    if (rec.has_rough) a += " rough=" + std::to_string(rec.rough_flag);
    if (k == 9) a += " axis=" + tag_arg(rec.axis_tag);
    return a + " tol=" + fmt_num(rec.approx_tol);
}

// Reads the request into rec and the string's tags; *decoded gets the arguments as far as
// they were read.
Refused read_request(const uf_offset_request_t *req, OffsetRequest &rec, std::vector<Tag> *tags,
                     std::string *decoded) {
    if (!req) return Refusal{err::bad_argument, OffsetRefusal::no_request, "no request record"};
    rec.kind = req->offset_kind;
    rec.approx_tol = req->approx_tol;
    rec.second_tol = req->second_tol;
    *decoded = "kind=" + std::to_string(rec.kind) + " " + string_arg(req->curves);
    std::string why;
    if (!read_string(req->curves, tags, &rec, &why)) return Refusal{err::bad_argument, OffsetRefusal::bad_string, why};
    if (rec.kind < 1 || rec.kind > 9)
        return Refusal{err::bad_argument, OffsetRefusal::bad_kind, "offset kind " + std::to_string(rec.kind) + " is not 1 to 9"};
    if (!req->kind_data) return Refusal{err::bad_argument, OffsetRefusal::no_kind_data, "no per-kind record"};
    read_kind_data(req->kind_data, rec);
    *decoded += kind_args(rec);
    return std::nullopt;
}

// A complete finite number, as strtod reads it.
bool parse_number(const std::string &text, double *v) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    *v = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*v) && errno != ERANGE;
}

// What the geometry is asked for, from a request read whole (kind 9 with a live axis).
geom::OffsetSpec spec_of(const OffsetRequest &rec) {
    const int k = rec.kind;
    geom::OffsetSpec spec;
    spec.method = k <= 4 ? 0 : k <= 8 ? 1 : 2;
    static const int trim_of_kind[] = {0, 3, 2, 1};
    spec.trim = k <= 8 ? trim_of_kind[(k - 1) % 4] : 0;
    spec.tolerance = rec.approx_tol;
    if (rec.has_extend) spec.extend = rec.extend_factor;
    spec.rough = rec.has_rough && rec.rough_flag != 0;
    if (k == 9) {
        const Vec3 d{rec.axis_to[0] - rec.axis_from[0], rec.axis_to[1] - rec.axis_from[1], rec.axis_to[2] - rec.axis_from[2]};
        const double n = norm(d.data());
        for (int i = 0; i < 3; ++i) spec.axis_dir[i] = d[i] / n;
    }
    return spec;
}

// The numbers of the request: its texts, then the doubles. No curve can be made within an
// infinite tolerance, nor extended by an infinite factor (only the extending trim uses it).
Refused read_numbers(const OffsetRequest &rec, geom::OffsetSpec *spec) {
    std::string why;
    auto number = [&](const std::string &t, const char *what, double *v) {
        if (parse_number(t, v)) return true;
        why = std::string(what) + " " + quoted(t) + " is not a finite number";
        return false;
    };
    const bool texts = spec->method == 1 ? number(rec.height_text, "the height text", &spec->height) &&
                                               number(rec.angle_text, "the angle text", &spec->angle_deg)
                                         : number(rec.distance_text, "the distance text", &spec->distance);
    if (!texts) return Refusal{err::not_a_number, OffsetRefusal::not_a_number, why};
    if (!std::isfinite(spec->tolerance))
        return Refusal{err::not_a_number, OffsetRefusal::not_finite,
                       "the approximation tolerance must be finite, not " + fmt_num(spec->tolerance)};
    if (spec->method != 2 && spec->trim == 1 && !std::isfinite(spec->extend))
        return Refusal{err::not_a_number, OffsetRefusal::not_finite,
                       "the extension factor must be finite, not " + fmt_num(spec->extend)};
    return std::nullopt;
}

// ---- making the results -------------------------------------------------------------------

Obj &make_offset(int type, int subtype, ObjectKind kind, std::vector<Tag> *made) {
    const Tag tag = new_object(type, subtype, kind, "");
    Obj &o = *any_object(tag);
    o.offset = true;
    made->push_back(tag);
    return o;
}

// Lines and arcs are what they are; other curves are named by their description.
ObjectKind kind_of_result(const geom::ShapeRef &c, int type) {
    if (type == type::line) return ObjectKind::line;
    if (type == type::arc) return ObjectKind::arc;
    switch (geom::describe(c).form) {
    case Curve::Form::line: return ObjectKind::line;
    case Curve::Form::arc: return ObjectKind::arc;
    case Curve::Form::ellipse: return ObjectKind::ellipse;
    case Curve::Form::spline: return ObjectKind::spline;
    default: return ObjectKind::curve;
    }
}

// A scripted answer's curves, exactly as given; on a build with geometry each is made with
// its own, and one that cannot be made refuses the request before anything is made.
Refused make_scripted(const std::vector<ScriptedCurve> &curves, std::vector<Tag> *made) {
    std::vector<geom::ShapeRef> shapes(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Curve &c = curves[i].curve;
        if (c.form == Curve::Form::none || !geom::available()) continue;
        std::string error;
        shapes[i] = geom::make_curve(c.form == Curve::Form::kernel ? Curve::spline(c.poles, 1) : c, &error);
        if (!shapes[i])
            return Refusal{err::offset_refused, OffsetRefusal::geometry,
                           "the scripted curve " + std::to_string(i + 1) + " cannot be made: " + error};
    }
    made->reserve(curves.size());
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const ScriptedCurve &c = curves[i];
        int type = c.type;
        ObjectKind kind = ObjectKind::curve;
        switch (c.curve.form) {
        case Curve::Form::line: type = type::line, kind = ObjectKind::line; break;
        case Curve::Form::arc: type = type::arc, kind = ObjectKind::arc; break;
        case Curve::Form::ellipse: type = type::conic, kind = ObjectKind::ellipse; break;
        case Curve::Form::spline: type = type::spline, kind = ObjectKind::spline; break;
        case Curve::Form::none: kind = kind_of(type, 0); break;
        case Curve::Form::kernel: break;
        }
        Obj &o = make_offset(type, 0, kind, made);
        o.has_geometry = shapes[i] != nullptr;
        o.shape = std::move(shapes[i]);
    }
    return std::nullopt;
}

// The curves of the offset, made in the part; nothing is made when the geometry refuses.
Refused make_results(const std::vector<Tag> &tags, bool all_geometry, const geom::OffsetSpec &spec,
                     const OffsetAnswer *answer, std::vector<Tag> *made) {
    State &st = state();
    if (answer && answer->exact) return make_scripted(answer->curves, made);
    if (all_geometry) {
        geom::OffsetResult r = geom::offset(st.chain_shapes, spec, wcs_rows(), wcs_origin());
        if (r.status != 0)
            return Refusal{err::offset_refused, OffsetRefusal::geometry,
                           r.error.empty() ? "the geometry refused the offset" : r.error};
        made->reserve(r.curves.size());
        for (geom::ShapeRef &c : r.curves) {
            const int t = geom::curve_type(c);
            Obj &o = make_offset(t, 0, kind_of_result(c, t), made);
            o.shape = std::move(c);
            o.has_geometry = true;
        }
        return std::nullopt;
    }
    // Without geometry: one curve of the input's type per input; a solid edge gives a line,
    // since an offset is a curve and not an edge of the solid.
    for (Tag t : tags) {
        if (t == 0) continue;
        const Obj &in = *live_object(t);
        const int ty = in.type, sub = in.subtype;
        const ObjectKind kind = in.kind;
        if (ty == type::solid) make_offset(type::line, 0, ObjectKind::line, made);
        else make_offset(ty, sub, kind, made);
    }
    return std::nullopt;
}

// ---- the request's record -----------------------------------------------------------------

void keep_request(State &st, OffsetRequest &&rec, std::uint32_t made) {
    std::shared_ptr<const std::vector<Tag>> curves;
    if (!st.request_curves.empty() && *st.request_curves.back() == rec.curves) curves = st.request_curves.back();
    else curves = std::make_shared<const std::vector<Tag>>(std::move(rec.curves));
    rec.curves.clear();
    rec.curves.shrink_to_fit();
    st.requests.push_back(std::move(rec));
    st.request_curves.push_back(std::move(curves));
    st.request_made.push_back(made);
}

// Every request is recorded and told, refused ones too.
void tell_request(std::size_t request) {
    if (!listening()) return;
    const State &st = state();
    const OffsetRequest &r = st.requests[request];
    Event e = event(EventKind::offset_request);
    e.request = static_cast<int>(request);
    e.status = r.status;
    e.count = static_cast<int>(st.request_made[request]);
    e.refused = r.refused;
    emit(e);
}

// A copy series offsets one string again and again: its shapes are gathered once. An
// object's shape never changes, so the same tags have the same shapes.
Refused collect_offset_chain(const std::vector<Tag> &tags, bool *all_geometry) {
    State &st = state();
    const bool same_chain = !st.chain_tags.empty() && tags == st.chain_tags;
    Chain chain;
    if (Refused r = collect_chain(tags, !same_chain, &chain)) return r;
    *all_geometry = chain.all_geometry;
    if (chain.all_geometry && !same_chain) {
        st.chain_tags = tags;
        st.chain_shapes = std::move(chain.shapes);
    }
    return std::nullopt;
}

// Everything before the curves are made: the request read, its chain collected, a queued
// answer taken (into *answer), its numbers checked.
Refused prepare_offset(Op &op, const uf_offset_request_t *req, OffsetRequest &rec, std::vector<Tag> *tags,
                       std::string *decoded, bool *all_geometry, geom::OffsetSpec *spec,
                       std::optional<OffsetAnswer> *answer) {
    if (Refused r = read_request(req, rec, tags, decoded)) return r;
    op.args(*decoded);
    if (Refused r = collect_offset_chain(*tags, all_geometry)) return r;
    if (rec.kind == 9 && !rec.axis_alive)
        return Refusal{err::no_object, OffsetRefusal::dead_axis,
                       "the axis " + describe_tag(rec.axis_tag) + " is not a live datum axis"};
    *spec = spec_of(rec);
    State &st = state();
    rec.answered = true;
    if (!st.offset_results.empty()) {
        *answer = std::move(st.offset_results.front());
        st.offset_results.pop_front();
        const OffsetAnswer &a = **answer;
        if (a.status != 0)
            return Refusal{a.status, OffsetRefusal::scripted, a.why.empty() ? "scripted refusal" : a.why};
    }
    return read_numbers(rec, spec);
}

}  // namespace

extern "C" {

int UF_CURVE_ask_offset_direction(uf_string_t *s, double dir[3], double draft[3], double point[3]) try {
    Op op(HostOp::UF_CURVE_ask_offset_direction);
    op.args(string_arg(s));
    if (op.blocked()) return op.done(op.block_status());
    if (!dir || !draft || !point) return op.done(err::bad_argument);
    std::vector<Tag> tags;
    std::string why;
    if (!read_string(s, &tags, nullptr, &why)) return op.done(err::bad_argument);
    Chain chain;
    if (Refused r = collect_chain(tags, true, &chain)) return op.done(r->status);
    State &st = state();
    // Every answer is kept and told, so that a session played on geometry can be played again
    // on a host without it.
    auto answer = [&](int status, const Vec3 &d, const Vec3 &f, const Vec3 &p) {
        OffsetFrame frame{op.seq(), status, {}, {}, {}};
        if (status == 0) {
            for (int i = 0; i < 3; ++i) {
                dir[i] = d[i];
                draft[i] = f[i];
                point[i] = p[i];
            }
            frame.dir = d, frame.draft = f, frame.point = p;
        }
        st.frames.push_back(frame);
        if (listening()) {
            Event e = event(EventKind::offset_direction);
            e.status = status;
            e.vec = frame.dir, e.draft = frame.draft, e.point = frame.point;
            emit(e);
        }
        return op.done(status);
    };
    if (!st.directions.empty()) {
        DirAnswer a = st.directions.front();
        st.directions.pop_front();
        return answer(a.status, a.dir, a.draft, a.point);
    }
    if (chain.all_geometry) {
        geom::Frame f = geom::offset_direction(chain.shapes, wcs_rows(), wcs_origin());
        return answer(f.status, f.dir, f.draft, f.point);
    }
    return answer(0, {1, 0, 0}, {0, 0, 1}, {0, 0, 0});
} STANDIN_CATCH(HostOp::UF_CURVE_ask_offset_direction)

int UF_CURVE_create_offset_curve(uf_offset_request_t *req, int *count, tag_t **curves) try {
    Op op(HostOp::UF_CURVE_create_offset_curve);
    if (op.blocked()) {
        op.args(ptr_arg(req));
        return op.done(op.block_status());
    }
    State &st = state();
    OffsetRequest rec;
    std::string decoded;  // the arguments as far as they were read; a refusal is added to them
    auto refuse = [&](const Refusal &r) {
        rec.status = r.status;
        rec.refused = r.reason;
        rec.refusal = r.why;
        keep_request(st, std::move(rec), 0);
        op.args((decoded.empty() ? "" : decoded + " ") + "refused: " + r.why);
        tell_request(st.requests.size() - 1);
        return op.done(r.status);
    };
    if (!count || !curves) return refuse({err::bad_argument, OffsetRefusal::no_output, "no place for the count or the curves"});
    std::vector<Tag> tags;
    bool all_geometry = false;
    geom::OffsetSpec spec;
    std::optional<OffsetAnswer> answer;
    if (Refused r = prepare_offset(op, req, rec, &tags, &decoded, &all_geometry, &spec, &answer)) return refuse(*r);

    const std::size_t request = st.requests.size();
    // The curves of a request have tags one after the other, from this one. Requests refused
    // before they made anything start where the next one does, so that the firsts keep rising.
    const Tag next = static_cast<Tag>(st.objs.size() + first_object_tag);
    st.request_first.resize(request + 1, next);
    st.request_first[request] = next;
    std::vector<Tag> made;
    if (Refused r = make_results(tags, all_geometry, spec, answer ? &*answer : nullptr, &made)) return refuse(*r);
    tag_t *arr = nullptr;
    if (!made.empty()) {
        arr = static_cast<tag_t *>(hand_out(made.size() * sizeof(tag_t), made.size(), HostArray::offset_curves,
                                            "array of " + std::to_string(made.size()) + " offset curves"));
        for (std::size_t i = 0; i < made.size(); ++i) arr[i] = made[i];
    }
    const int first_edit = log_creations(made.empty() ? 0 : made.front(), made.size());
    created_offsets(made, first_edit, static_cast<int>(request));
    *count = static_cast<int>(made.size());
    *curves = arr;
    rec.status = 0;
    keep_request(st, std::move(rec), static_cast<std::uint32_t>(made.size()));
    tell_request(request);
    return op.done(0);
} STANDIN_CATCH(HostOp::UF_CURVE_create_offset_curve)

}  // extern "C"
