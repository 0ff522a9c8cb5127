// What the runner knows of the host's part, kept up to date from the stand-in's events alone:
// the objects with their state, groups, planes, marks, the edits that matter to a pass, the
// offset requests and the display. Small per object, so that a session of a million curves
// stays cheap.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "standin/control.h"

namespace session {

class Model {
public:
    // 8 bytes an object: the few objects with a name, a colour or data of their own keep it
    // in an Extra; an offset curve keeps its request instead, and its name follows from that.
    struct Object {
        std::uint32_t slot = 0;  // an offset curve: its request; else into extras_, 0 for none
        std::uint8_t type = 0, subtype = 0;
        standin::ObjectKind kind = standin::ObjectKind::object;
        bool alive : 1, blanked : 1;
        bool taken_back : 1;  // the undo took back the edit that made it
        bool offset : 1;      // made by an offset request: request_of() says which
        bool lit : 1;         // highlighted; highlighted() gathers them
        Object() : alive(true), blanked(false), taken_back(false), offset(false), lit(false) {}
    };
    struct Extra {
        std::string name;
        int color = 0;
        standin::Vec3 point{}, vec{};     // point: origin; plane: origin, normal; axis: from, to
        std::vector<standin::Tag> members;  // group
    };
    // An edit of the part by a host operation, numbered as the host numbers them.
    struct Edit {
        standin::Tag tag = 0;
        standin::EditKind what = standin::EditKind::create;
        bool undone = false;
    };
    struct Mark {
        int id = 0;
        std::string name;
        bool deleted = false;
    };

    // Takes in one event. Call it for every event, in order.
    void apply(const standin::Event &e);

    const Object *find(standin::Tag t) const {
        return t >= 2 && t - 2 < objects_.size() ? &objects_[t - 2] : nullptr;
    }
    std::size_t size() const { return objects_.size(); }  // tags run from 2 to size() + 1
    const Extra *extra(const Object &o) const { return !o.offset && o.slot ? &extras_[o.slot] : nullptr; }
    int color(const Object &o) const;
    int request_of(standin::Tag t) const {  // the offset request that made it, or -1
        const Object *o = find(t);
        return o && o->offset ? static_cast<int>(o->slot) : -1;
    }
    standin::Tag first_of(int request) const { return request_first_[static_cast<std::size_t>(request)]; }
    int index(standin::Tag t) const;       // an offset curve's place in its request, from 1
    std::string name(standin::Tag t) const;       // given or made by the host; "" for none
    std::string label(standin::Tag t) const;      // the name, or #tag
    void append_label(std::string &to, standin::Tag t) const;
    std::string describe(standin::Tag t) const;   // "line 'L1' #4", "plane #6", "no object #9"
    const char *kind_of(standin::Tag t) const;    // "line", ...; "object" when unknown

    // Groups, in the order they were made, and those whose first member is t.
    const std::vector<standin::Tag> &groups() const { return groups_; }
    std::vector<standin::Tag> groups_led_by(standin::Tag t) const;
    std::optional<standin::Tag> last_plane() const { return last_plane_; }

    std::size_t edit_count() const { return edit_count_; }
    // Calls f(edit) for every edit from the one numbered `from` on, in order; without the
    // creations of offset curves, which a pass may have a million of, when asked.
    template <typename F>
    void for_each_edit(std::size_t from, F f, bool but_offset_curves = false) const {
        auto run = std::upper_bound(runs_.begin(), runs_.end(), from,
                                    [](std::size_t i, const Run &r) { return i < r.first; });
        if (run != runs_.begin()) --run;
        for (; run != runs_.end(); ++run)
            if (!but_offset_curves || run->request < 0 || run->what != standin::EditKind::create)
                for (std::uint32_t k = 0; k < run->count; ++k)
                    if (run->first + k >= from)
                        f(Edit{run->tag + k, run->what, k >= run->count - run->undone});
    }
    const std::vector<Mark> &marks() const { return marks_; }

    // Offset requests as received, without their input tags and without the curves they made:
    // those have tags one after the other, which made() gives.
    const std::vector<standin::OffsetRequest> &requests() const { return requests_; }
    // The request whose curves a request took as its input, or -1 for curves of the part's own.
    int source_of(int request) const {
        return request >= 0 && static_cast<std::size_t>(request) < sources_.size() ? sources_[static_cast<std::size_t>(request)] : -1;
    }
    struct Tags {
        standin::Tag first = 0;
        std::size_t count = 0;
        struct It {
            using iterator_category = std::input_iterator_tag;
            using value_type = standin::Tag;
            using difference_type = std::ptrdiff_t;
            using pointer = const standin::Tag *;
            using reference = standin::Tag;
            standin::Tag t;
            standin::Tag operator*() const { return t; }
            It &operator++() { return ++t, *this; }
            bool operator==(const It &o) const { return t == o.t; }
            bool operator!=(const It &o) const { return t != o.t; }
        };
        It begin() const { return {first}; }
        It end() const { return {first + static_cast<standin::Tag>(count)}; }
        std::size_t size() const { return count; }
        bool empty() const { return count == 0; }
        standin::Tag operator[](std::size_t i) const { return first + static_cast<standin::Tag>(i); }
    };
    Tags made(std::size_t request) const;
    // Appends "kind label" (as kind_of() and append_label() write them) for each curve of the
    // request that keep(object) takes, ", " between them and tail(object) after each (the
    // object is null for a tag the model does not know); returns how many. A copy may have
    // thousands of curves: they are written in place, not a string each.
    template <typename Keep, typename Tail>
    std::size_t append_made(std::string &to, std::size_t request, Keep keep, Tail tail) const;

    // Gathered when asked for after a change: the tool lights every curve of a chain one call
    // at a time, and a set that followed each call would cost a node a curve.
    const std::set<standin::Tag> &highlighted() const;
    const std::optional<standin::Cone> &last_conehead() const { return last_cone_; }
    const std::string &status_line() const { return status_line_; }
    std::size_t message_boxes() const { return messages_.size(); }
    const std::vector<std::string> &messages() const { return messages_; }
    const std::vector<int> &message_waits() const { return waits_; }
    const std::string &syslog() const { return syslog_; }
    const std::string &listing() const { return listing_; }
    const std::vector<int> &dialog_responses() const { return responses_; }

    // kind_name() of the host, looked up once: a summary names a million curves. The text is
    // kept in 16 bytes, so that a writer may copy them whole and move on by size.
    struct KindText {
        char text[16];
        std::uint8_t size;
        operator std::string_view() const { return {text, size}; }
    };
    static const KindText &kind_text(standin::ObjectKind k) {
        static const auto names = [] {
            std::array<KindText, 256> r{};
            for (std::size_t i = 0; i < r.size(); ++i) {
                const std::string_view n = standin::kind_name(static_cast<standin::ObjectKind>(i));
                r[i].size = static_cast<std::uint8_t>(std::min(n.size(), sizeof r[i].text));
                std::copy(n.begin(), n.begin() + r[i].size, r[i].text);
            }
            return r;
        }();
        return names[static_cast<std::uint8_t>(k)];
    }

private:
    Object *at(standin::Tag t);
    Extra &extra_of(Object &o);
    void set_color(standin::Tag t, Object &o, int color);
    bool append_name(std::string &to, standin::Tag t, const Object &o) const;
    void on_created(const standin::Event &e);
    void on_changed(const standin::Event &e);
    void on_undone(const standin::Event &e);
    void on_highlighted(const standin::Event &e);
    void on_offset_request(const standin::Event &e);
    void edit(int index, standin::EditKind what, standin::Tag t, int request);

    // A sequence of objects in blocks that never move: a part of a million curves grows
    // without being copied, and an object's tag follows from its block.
    class Objects {
    public:
        static constexpr unsigned bits = 12;
        Objects() = default;
        Objects(const Objects &o);
        Objects(Objects &&) = default;
        Objects &operator=(Objects &&) = default;
        Objects &operator=(const Objects &o) { return *this = Objects(o); }
        std::size_t size() const { return size_; }
        Object &operator[](std::size_t i) { return blocks_[i >> bits][i & mask]; }
        const Object &operator[](std::size_t i) const { return blocks_[i >> bits][i & mask]; }
        void resize(std::size_t n);
        std::size_t index_of(const Object &o) const;  // o is one of the objects

    private:
        static constexpr std::size_t mask = (std::size_t(1) << bits) - 1;
        std::vector<std::unique_ptr<Object[]>> blocks_;
        std::map<const Object *, std::size_t, std::less<>> block_at_;  // by the block's start
        std::size_t size_ = 0;
    };
    Objects objects_;  // tag - 2
    std::deque<Extra> extras_{1};  // grows in place: a part of many named curves is not copied
    std::unordered_map<standin::Tag, int> offset_colors_;  // offset curves have no Extra
    std::vector<standin::Tag> request_first_;  // the first curve of each offset request
    std::vector<standin::Tag> groups_;
    std::unordered_multimap<standin::Tag, standin::Tag> group_of_first_;
    std::optional<standin::Tag> last_plane_;
    // Edits numbered from `first`: one, or the creation of the curves of one offset request, of
    // which the last `undone` were taken back (an undo takes back the newest first).
    struct Run {
        std::uint32_t first = 0;
        standin::Tag tag = 0;
        std::uint32_t count = 1;
        std::uint32_t undone = 0;
        standin::EditKind what = standin::EditKind::create;
        std::int32_t request = -1;  // the creations of an offset request's curves
    };
    std::vector<Run> runs_;
    std::size_t edit_count_ = 0;
    std::vector<Mark> marks_;
    std::vector<standin::OffsetRequest> requests_;
    std::vector<std::uint32_t> made_;  // how many curves each request made
    std::vector<int> sources_;         // source_of() of each request
    std::set<standin::Tag> lit_elsewhere_;  // highlighted tags of no object of the model
    mutable std::set<standin::Tag> highlighted_;
    mutable bool lit_changed_ = false;
    std::optional<standin::Cone> last_cone_;
    std::string status_line_;
    std::vector<std::string> messages_;
    std::vector<int> waits_;
    std::string syslog_, listing_;
    std::vector<int> responses_;
};

template <typename Keep, typename Tail>
std::size_t Model::append_made(std::string &to, std::size_t request, Keep keep, Tail tail) const {
    const Tags tags = made(request);
    // "offsetR." once; a curve adds its place in the request.
    char prefix[24] = "offset";
    char *prefix_end = std::to_chars(prefix + 6, prefix + sizeof prefix - 1, request + 1).ptr;
    *prefix_end++ = '.';
    const std::size_t prefix_size = static_cast<std::size_t>(prefix_end - prefix);
    // The curves are written into a chunk, handed on when it is nearly full.
    constexpr std::size_t most = 96;  // ", datum axis offsetR.I (blanked)" and more
    char chunk[8192];
    char *at = chunk;
    std::size_t n = 0;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const standin::Tag t = tags[k];
        const Object *o = find(t);
        if (!keep(o)) continue;
        if (at > chunk + sizeof chunk - most) {
            to.append(chunk, static_cast<std::size_t>(at - chunk));
            at = chunk;
        }
        if (n++) *at++ = ',', *at++ = ' ';
        const KindText &kind = kind_text(o ? o->kind : standin::ObjectKind::object);
        std::memcpy(at, kind.text, sizeof kind.text);
        at += kind.size;
        *at++ = ' ';
        const std::string_view more = tail(o);
        if (o && o->offset && o->slot == request && more.size() <= 32) {
            std::memcpy(at, prefix, sizeof prefix);
            at += prefix_size;
            at = std::to_chars(at, at + 12, t - tags.first + 1).ptr;
            for (char c : more) *at++ = c;
        } else {
            to.append(chunk, static_cast<std::size_t>(at - chunk));
            at = chunk;
            append_label(to, t);
            to += more;
        }
    }
    to.append(chunk, static_cast<std::size_t>(at - chunk));
    return n;
}

}  // namespace session
