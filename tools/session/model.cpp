/*
 * Folds a stream of events into tables that answer questions about objects, edits and the display.
 * apply() hands each event to a handler, which writes the 8-byte Object found by its tag and,
 * where needed, a side table: extras_, offset_colors_, request_first_ or runs_. The queries then
 * derive names, colours and request places from these tables instead of storing them for each
 * curve. Events must come in order, since the runs of edits are searched by their first number,
 * and a curve's place is its tag less the first tag of its request.
 */
#include "model.h"

#include <algorithm>
#include <charconv>

namespace session {

using standin::EventKind;
using standin::Tag;

Model::Object *Model::at(Tag t) {
    if (t < 2 || t - 2 >= objects_.size()) return nullptr;
    return &objects_[t - 2];
}

// Storage grows by whole blocks of 4096 objects, so n = 4097 makes two. A smaller n lowers size_
// only: the blocks stay, and so do the addresses of their objects.
void Model::Objects::resize(std::size_t n) {
    while (blocks_.size() << bits < n) {
        blocks_.push_back(std::make_unique<Object[]>(mask + 1));
        block_at_.emplace(blocks_.back().get(), blocks_.size() - 1);
    }
    size_ = n;
}

// The copy makes blocks of its own through resize(), which also fills its block_at_. Copying the
// map instead would leave it keyed by addresses in the other sequence.
Model::Objects::Objects(const Objects &o) {
    resize(o.size_);
    for (std::size_t b = 0; b < blocks_.size(); ++b) std::copy_n(o.blocks_[b].get(), mask + 1, blocks_[b].get());
}

// The block holding o is the last one that starts at or before its address. The sixth object of
// the second block gives (1 << 12) + 5 = 4101, which is tag 4103.
std::size_t Model::Objects::index_of(const Object &o) const {
    const auto b = std::prev(block_at_.upper_bound(&o));
    return (b->second << bits) + static_cast<std::size_t>(&o - b->first);
}

// The slot of an offset curve is a request number, so it must not be used as an index into
// extras_; its colour is looked up by tag. Colour 0 stands for none recorded.
int Model::color(const Object &o) const {
    if (!o.offset) return o.slot ? extras_[o.slot].color : 0;
    // Spares the search for the object's block as long as no offset curve has been coloured.
    if (offset_colors_.empty()) return 0;
    const Tag t = static_cast<Tag>(objects_.index_of(o)) + 2;
    const auto c = offset_colors_.find(t);
    return c == offset_colors_.end() ? 0 : c->second;
}

void Model::apply(const standin::Event &e) {
    switch (e.kind) {
    // Everything goes, including lights, messages, marks and the numbering of edits.
    case EventKind::reset: *this = Model(); break;
    case EventKind::created: on_created(e); break;
    case EventKind::deleted:
    case EventKind::blanked:
    case EventKind::colored: on_changed(e); break;
    case EventKind::highlighted: on_highlighted(e); break;
    case EventKind::undone: on_undone(e); break;
    case EventKind::mark_set: marks_.push_back({e.value, e.text, false}); break;
    case EventKind::mark_deleted:
        // A deleted mark keeps its place in the list; only its flag changes.
        for (Mark &m : marks_)
            if (m.id == e.value) m.deleted = true;
        break;
    case EventKind::conehead: last_cone_ = standin::Cone{e.value, e.point, e.vec, e.flag}; break;
    case EventKind::message:
        // Both lists grow together, so a message and its wait share an index.
        messages_.push_back(e.text);
        waits_.push_back(e.value);
        break;
    case EventKind::status: status_line_ = e.text; break;
    case EventKind::syslog: syslog_ += e.text; break;
    case EventKind::listing: listing_ += e.text; break;
    case EventKind::dialog_closed: responses_.push_back(e.value); break;
    case EventKind::offset_request: on_offset_request(e); break;
    default: break;
    }
}

// Slot takes four bytes, type, subtype and kind one each, and the five flags share the last, which
// has three bits left.
static_assert(sizeof(Model::Object) <= 8, "an object of the model stays within 8 bytes");

void Model::on_highlighted(const standin::Event &e) {
    lit_changed_ = true;
    Object *o = at(e.tag);
    if (o) o->lit = e.on;
    // A tag lit before its object was made may be put out after: both places forget it.
    if (e.on && !o) lit_elsewhere_.insert(e.tag);
    else if (!e.on) lit_elsewhere_.erase(e.tag);
}

const std::set<standin::Tag> &Model::highlighted() const {
    if (!lit_changed_) return highlighted_;
    highlighted_ = lit_elsewhere_;
    // Tags rise with i, so the end is the right hint and an insertion is cheap. A tag already
    // copied from lit_elsewhere_ is not added twice.
    for (std::size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].lit) highlighted_.insert(highlighted_.end(), static_cast<standin::Tag>(i + 2));
    lit_changed_ = false;
    return highlighted_;
}

void Model::on_created(const standin::Event &e) {
    if (e.tag < 2) return;
    // Tags come one after the other: the next object is added at the end.
    if (e.tag - 2 >= objects_.size()) objects_.resize(e.tag - 1);
    // Tag 10 asked for a size of 9 above, which makes index 8 the last valid one.
    Object &o = objects_[e.tag - 2];
    const bool lit = o.lit;  // the light is the display's: a tag made anew keeps it
    o = Object();
    o.lit = lit;
    o.kind = e.object;
    o.type = static_cast<std::uint8_t>(e.type);
    o.subtype = static_cast<std::uint8_t>(e.subtype);
    // Request 0 is a real request; only a negative number means the object came from elsewhere.
    o.offset = e.request >= 0;
    if (o.offset) o.slot = static_cast<std::uint32_t>(e.request);
    // Offset curves are named after their request and place; the name is made when asked for.
    // A request that made nothing starts where the next one does, so that the firsts rise.
    if (e.request >= 0 && e.index == 1) {
        // Filling with e.tag covers the skipped requests. If request 0 began at tag 10 and request
        // 1 made nothing, a request 2 beginning at 25 leaves 10, 25, 25.
        request_first_.resize(static_cast<std::size_t>(e.request) + 1, e.tag);
        request_first_[e.request] = e.tag;
    }
    using K = standin::ObjectKind;
    // A plain unnamed curve gets no Extra, while points, planes, axes and groups need one even
    // without a name, for their geometry or members.
    if ((!e.name.empty() && e.request < 0) || e.object == K::point || e.object == K::plane ||
        e.object == K::datum_axis || e.object == K::group) {
        Extra &x = extra_of(o);
        if (e.request < 0) x.name = e.name;
        x.point = e.point;
        x.vec = e.vec;
        x.members = e.tags;
    }
    if (e.object == K::group) {
        groups_.push_back(e.tag);
        if (!e.tags.empty()) group_of_first_.emplace(e.tags.front(), e.tag);
    }
    // Deleting the plane does not clear this, so a reader must check that the object is still
    // alive.
    if (e.object == K::plane) last_plane_ = e.tag;
    if (e.edit >= 0)
        edit(e.edit, e.object == K::group ? standin::EditKind::group : standin::EditKind::create, e.tag, e.request);
}

// Deleted, blanked or coloured.
void Model::on_changed(const standin::Event &e) {
    Object *o = at(e.tag);
    if (o && e.kind == EventKind::deleted) o->alive = false;
    if (o && e.kind == EventKind::blanked) o->blanked = e.on;
    if (o && e.kind == EventKind::colored) set_color(e.tag, *o, e.value);
    // Recorded even when the tag has no object, so that the numbering of edits has no gap.
    if (e.edit >= 0)
        edit(e.edit,
             e.kind == EventKind::deleted   ? standin::EditKind::remove
             : e.kind == EventKind::colored ? standin::EditKind::color
             : e.on                         ? standin::EditKind::blank
                                            : standin::EditKind::unblank,
             e.tag, -1);
}

void Model::on_undone(const standin::Event &e) {
    if (Object *o = at(e.tag)) {
        o->alive = e.on;
        o->blanked = e.blanked;
        // Written only on a difference: an object that never had a colour gets no Extra or map
        // entry from an undo.
        if (e.value != color(*o)) set_color(e.tag, *o, e.value);
        if (e.edit_kind == standin::EditKind::create || e.edit_kind == standin::EditKind::group) o->taken_back = true;
    }
    if (e.edit >= 0) {
        // The run holding the edit is the one before the first that starts later. With runs
        // starting at 0 and 1, the second of five edits, edit 5 belongs to the second.
        auto run = std::upper_bound(runs_.begin(), runs_.end(), static_cast<std::uint32_t>(e.edit),
                                    [](std::uint32_t i, const Run &r) { return i < r.first; });
        if (run != runs_.begin() && (--run)->undone < run->count) ++run->undone;
    }
}

void Model::on_offset_request(const standin::Event &e) {
    auto r = standin::offset_request(static_cast<std::size_t>(e.request));
    if (!r) return;
    if (sources_.size() <= static_cast<std::size_t>(e.request)) sources_.resize(static_cast<std::size_t>(e.request) + 1, -1);
    // Must be read before the curves are dropped below. The first input curve alone decides the
    // source.
    sources_[static_cast<std::size_t>(e.request)] = r->curves.empty() ? -1 : request_of(r->curves.front());
    // The input tags and the curves made the runner knows already.
    r->curves = std::vector<standin::Tag>();
    // Assigning an empty vector gives up the storage, which clear() would keep.
    r->created = std::vector<standin::Tag>();
    if (requests_.size() <= static_cast<std::size_t>(e.request)) {
        requests_.resize(e.request + 1);
        made_.resize(e.request + 1);
    }
    requests_[e.request] = std::move(*r);
    made_[e.request] = static_cast<std::uint32_t>(e.count);
}

void Model::edit(int index, standin::EditKind what, Tag t, int request) {
    // The curves of one request come one after the other: one run for them all.
    if (request >= 0 && !runs_.empty()) {
        Run &last = runs_.back();
        // A run starting at edit 3 and tag 10 with four curves takes only edit 7 of tag 14. Once
        // part of it is undone it is closed, because the undone edits are counted from its end.
        if (last.request == request && last.what == what && last.undone == 0 &&
            last.first + last.count == static_cast<std::uint32_t>(index) && last.tag + last.count == t) {
            ++last.count;
            edit_count_ = std::max<std::size_t>(edit_count_, static_cast<std::size_t>(index) + 1);
            return;
        }
    }
    Run r;
    r.first = static_cast<std::uint32_t>(index);
    r.tag = t;
    r.what = what;
    r.request = request;
    runs_.push_back(r);
    edit_count_ = std::max<std::size_t>(edit_count_, static_cast<std::size_t>(index) + 1);
}

// Slot 0 means no Extra, which is why extras_ starts with an unused entry. Not for offset curves,
// whose slot is their request. The reference stays valid as the deque grows at its end.
Model::Extra &Model::extra_of(Object &o) {
    if (o.slot == 0) {
        extras_.emplace_back();
        o.slot = static_cast<std::uint32_t>(extras_.size() - 1);
    }
    return extras_[o.slot];
}

void Model::set_color(Tag t, Object &o, int color) {
    if (o.offset) offset_colors_[t] = color;
    else extra_of(o).color = color;
}

Model::Tags Model::made(std::size_t request) const {
    // The zero check also guards request_first_, which may be shorter than made_ when the latest
    // requests made nothing.
    if (request >= made_.size() || made_[request] == 0) return {};
    return {request_first_[request], made_[request]};
}

// With a first tag of 25, tag 27 is number 3; anything but an offset curve gives 0.
int Model::index(Tag t) const {
    const int r = request_of(t);
    return r < 0 ? 0 : static_cast<int>(t - request_first_[r]) + 1;
}

namespace {
// "offsetR.I", as the host names the curves of its offsets.
void append_offset_name(std::string &to, int request, int index) {
    char buf[48] = "offset";
    // Requests count from 0 but names from 1: the third curve of request 0 is "offset1.3".
    char *at = std::to_chars(buf + 6, buf + 24, request + 1).ptr;  // an int takes at most 11
    *at = '.';
    at = std::to_chars(at + 1, buf + sizeof buf, index).ptr;
    to.append(buf, static_cast<std::size_t>(at - buf));
}
}  // namespace

std::string Model::name(Tag t) const {
    const Object *o = find(t);
    if (!o) return {};
    std::string r;
    append_name(r, t, *o);
    return r;
}

// Returns false with the text untouched when there is no name, which lets append_label() write the
// tag instead.
bool Model::append_name(std::string &to, Tag t, const Object &o) const {
    if (o.offset) {
        const int r = static_cast<int>(o.slot);
        append_offset_name(to, r, static_cast<int>(t - request_first_[o.slot]) + 1);
        return true;
    }
    const Extra *x = extra(o);
    if (!x || x->name.empty()) return false;
    to += x->name;
    return true;
}

void Model::append_label(std::string &to, Tag t) const {
    const Object *o = find(t);
    if (!o || !append_name(to, t, *o)) {
        char buf[16];
        buf[0] = '#';
        to.append(buf, static_cast<std::size_t>(std::to_chars(buf + 1, buf + sizeof buf, t).ptr - buf));
    }
}

std::string Model::label(Tag t) const {
    std::string r;
    append_label(r, t);
    return r;
}

const char *Model::kind_of(Tag t) const {
    const Object *o = find(t);
    return o ? standin::kind_name(o->kind) : "object";
}

std::string Model::describe(Tag t) const {
    const Object *o = find(t);
    if (!o) return "no object #" + std::to_string(t);
    std::string r = standin::kind_name(o->kind);
    std::string n;
    if (append_name(n, t, *o)) r += " '" + n + "'";
    char buf[16] = " #";
    // The digits follow the two characters already in the buffer, and the pair of pointers appends
    // both at once.
    r.append(buf, std::to_chars(buf + 2, buf + sizeof buf, t).ptr);
    return r;
}

std::vector<Tag> Model::groups_led_by(Tag t) const {
    std::vector<Tag> r;
    auto range = group_of_first_.equal_range(t);
    for (auto it = range.first; it != range.second; ++it) r.push_back(it->second);
    // Equal keys of an unordered multimap come in no set order; sorting makes the result
    // repeatable.
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace session
