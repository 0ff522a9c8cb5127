#include "model.h"

#include <algorithm>

namespace session {

using standin::EventKind;
using standin::Tag;

Model::Object *Model::at(Tag t) {
    if (t < 2 || t - 2 >= objects_.size()) return nullptr;
    return &objects_[t - 2];
}

const Model::Object *Model::find(Tag t) const {
    if (t < 2 || t - 2 >= objects_.size()) return nullptr;
    return &objects_[t - 2];
}

void Model::apply(const standin::Event &e) {
    switch (e.kind) {
    case EventKind::reset: *this = Model(); break;
    case EventKind::created: {
        if (e.tag < 2) break;
        if (e.tag - 2 >= objects_.size()) objects_.resize(e.tag - 1);
        Object &o = objects_[e.tag - 2];
        o = Object();
        o.kind = e.object;
        o.type = e.type;
        o.subtype = e.subtype;
        o.request = e.request;
        o.index = e.index;
        // Offset curves are named after their request; the name is made when asked for.
        if (!e.name.empty() && e.request < 0) {
            names_.push_back(e.name);
            o.name = static_cast<std::uint32_t>(names_.size() - 1);
        }
        using K = standin::ObjectKind;
        if (e.object == K::point || e.object == K::plane || e.object == K::datum_axis || e.object == K::group) {
            Extra x;
            x.point = e.point;
            x.vec = e.vec;
            x.members = e.tags;
            extras_.push_back(std::move(x));
            o.extra = static_cast<std::uint32_t>(extras_.size() - 1);
        }
        if (e.object == K::group) {
            groups_.push_back(e.tag);
            if (!e.tags.empty()) group_of_first_.emplace(e.tags.front(), e.tag);
        }
        if (e.object == K::plane) last_plane_ = e.tag;
        if (e.edit >= 0) edit(e.edit, e.object == K::group ? standin::EditKind::group : standin::EditKind::create, e.tag);
        break;
    }
    case EventKind::deleted:
    case EventKind::blanked:
    case EventKind::colored: {
        Object *o = at(e.tag);
        if (o && e.kind == EventKind::deleted) o->alive = false;
        if (o && e.kind == EventKind::blanked) o->blanked = e.on;
        if (o && e.kind == EventKind::colored) o->color = e.value;
        if (e.edit >= 0)
            edit(e.edit,
                 e.kind == EventKind::deleted   ? standin::EditKind::remove
                 : e.kind == EventKind::colored ? standin::EditKind::color
                 : e.on                         ? standin::EditKind::blank
                                                : standin::EditKind::unblank,
                 e.tag);
        break;
    }
    case EventKind::highlighted:
        if (e.on) highlighted_.insert(e.tag);
        else highlighted_.erase(e.tag);
        break;
    case EventKind::undone: {
        if (Object *o = at(e.tag)) {
            o->alive = e.on;
            o->blanked = e.blanked;
            o->color = e.value;
            if (e.edit_kind == standin::EditKind::create || e.edit_kind == standin::EditKind::group) o->taken_back = true;
        }
        if (e.edit >= 0 && static_cast<std::size_t>(e.edit) < edits_.size()) edits_[e.edit].undone = true;
        break;
    }
    case EventKind::mark_set: marks_.push_back({e.value, e.text, false}); break;
    case EventKind::mark_deleted:
        for (Mark &m : marks_)
            if (m.id == e.value) m.deleted = true;
        break;
    case EventKind::conehead: last_cone_ = standin::Cone{e.value, e.point, e.vec, e.flag}; break;
    case EventKind::message:
        messages_.push_back(e.text);
        waits_.push_back(e.value);
        break;
    case EventKind::status: status_line_ = e.text; break;
    case EventKind::syslog: syslog_ += e.text; break;
    case EventKind::listing: listing_ += e.text; break;
    case EventKind::dialog_closed: responses_.push_back(e.value); break;
    case EventKind::offset_request: {
        auto r = standin::offset_request(static_cast<std::size_t>(e.request));
        if (!r) break;
        // The runner tells what was made; the input tags it knows already.
        r->curves.clear();
        r->curves.shrink_to_fit();
        if (requests_.size() <= static_cast<std::size_t>(e.request)) requests_.resize(e.request + 1);
        requests_[e.request] = std::move(*r);
        break;
    }
    default: break;
    }
}

void Model::edit(int index, standin::EditKind what, Tag t) {
    if (edits_.size() <= static_cast<std::size_t>(index)) edits_.resize(static_cast<std::size_t>(index) + 1);
    edits_[index] = Edit{what, false, t};
}

std::string Model::name(Tag t) const {
    const Object *o = find(t);
    if (!o) return {};
    if (o->name) return names_[o->name];
    if (o->request >= 0) return "offset" + std::to_string(o->request + 1) + "." + std::to_string(o->index);
    return {};
}

std::string Model::label(Tag t) const {
    std::string n = name(t);
    return n.empty() ? "#" + std::to_string(t) : n;
}

std::string Model::kind_of(Tag t) const {
    const Object *o = find(t);
    return o ? standin::kind_name(o->kind) : "object";
}

std::string Model::describe(Tag t) const {
    const Object *o = find(t);
    if (!o) return "no object #" + std::to_string(t);
    std::string r = standin::kind_name(o->kind);
    const std::string n = name(t);
    if (!n.empty()) r += " '" + n + "'";
    return r + " #" + std::to_string(t);
}

std::vector<Tag> Model::groups_led_by(Tag t) const {
    std::vector<Tag> r;
    auto range = group_of_first_.equal_range(t);
    for (auto it = range.first; it != range.second; ++it) r.push_back(it->second);
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace session
