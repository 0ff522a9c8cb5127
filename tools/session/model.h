// What the runner knows of the host's part, kept up to date from the stand-in's events alone:
// the objects with their state, groups, planes, marks, the edits that matter to a pass, the
// offset requests and the display. Small per object, so that a session of a million curves
// stays cheap.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "standin/control.h"

namespace session {

class Model {
public:
    struct Object {
        standin::ObjectKind kind = standin::ObjectKind::object;
        int type = 0, subtype = 0;
        bool alive = true, blanked = false;
        bool taken_back = false;  // the undo took back the edit that made it
        int color = 0;
        int request = -1;         // offset curves: the request that made them
        int index = 0;            // and their place in it, from 1
        std::uint32_t name = 0;   // into names_, 0 for none
        std::uint32_t extra = 0;  // into extras_ (points, planes, axes, groups), 0 for none
    };
    struct Extra {
        standin::Vec3 point{}, vec{};     // point: origin; plane: origin, normal; axis: from, to
        std::vector<standin::Tag> members;  // group
    };
    // An edit of the part by a host operation, numbered as the host numbers them.
    struct Edit {
        standin::EditKind what = standin::EditKind::create;
        bool undone = false;
        standin::Tag tag = 0;
    };
    struct Mark {
        int id = 0;
        std::string name;
        bool deleted = false;
    };

    // Takes in one event. Call it for every event, in order.
    void apply(const standin::Event &e);

    const Object *find(standin::Tag t) const;
    std::size_t size() const { return objects_.size(); }  // tags run from 2 to size() + 1
    const Extra *extra(const Object &o) const { return o.extra ? &extras_[o.extra] : nullptr; }
    std::string name(standin::Tag t) const;       // given or made by the host; "" for none
    std::string label(standin::Tag t) const;      // the name, or #tag
    std::string describe(standin::Tag t) const;   // "line 'L1' #4", "plane #6", "no object #9"
    std::string kind_of(standin::Tag t) const;    // "line", ...; "object" when unknown

    // Groups, in the order they were made, and those whose first member is t.
    const std::vector<standin::Tag> &groups() const { return groups_; }
    std::vector<standin::Tag> groups_led_by(standin::Tag t) const;
    std::optional<standin::Tag> last_plane() const { return last_plane_; }

    const std::vector<Edit> &edits() const { return edits_; }
    const std::vector<Mark> &marks() const { return marks_; }

    // Offset requests as received, without their input tags.
    const std::vector<standin::OffsetRequest> &requests() const { return requests_; }

    const std::set<standin::Tag> &highlighted() const { return highlighted_; }
    const std::optional<standin::Cone> &last_conehead() const { return last_cone_; }
    const std::string &status_line() const { return status_line_; }
    std::size_t message_boxes() const { return messages_.size(); }
    const std::vector<std::string> &messages() const { return messages_; }
    const std::vector<int> &message_waits() const { return waits_; }
    const std::string &syslog() const { return syslog_; }
    const std::string &listing() const { return listing_; }
    const std::vector<int> &dialog_responses() const { return responses_; }

private:
    Object *at(standin::Tag t);
    void edit(int index, standin::EditKind what, standin::Tag t);

    std::vector<Object> objects_;             // tag - 2
    std::vector<std::string> names_{1};
    std::vector<Extra> extras_{1};
    std::vector<standin::Tag> groups_;
    std::unordered_multimap<standin::Tag, standin::Tag> group_of_first_;
    std::optional<standin::Tag> last_plane_;
    std::vector<Edit> edits_;
    std::vector<Mark> marks_;
    std::vector<standin::OffsetRequest> requests_;
    std::set<standin::Tag> highlighted_;
    std::optional<standin::Cone> last_cone_;
    std::string status_line_;
    std::vector<std::string> messages_;
    std::vector<int> waits_;
    std::string syslog_, listing_;
    std::vector<int> responses_;
};

}  // namespace session
