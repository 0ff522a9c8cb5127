// The one picture of a part: the --svg file at the end of a session and the live drawing in
// the browser are both drawn by render_svg from a Scene.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player.h"
#include "session.h"
#include "standin/control.h"

namespace session {

struct SceneCurve {
    standin::Tag tag = 0;
    std::string name;
    int request = -1;  // the offset request that made it, -1 for the session's own curves
    bool blanked = false, highlighted = false, pickable = false;
    std::vector<standin::Vec3> points;
};
struct ScenePoint {
    standin::Tag tag = 0;
    standin::Vec3 at{};
    bool blanked = false;
};
struct SceneGroup {
    standin::Tag tag = 0;
    std::vector<standin::Tag> members;
    std::string label;  // "#10"
};
struct ScenePlane {
    standin::Tag tag = 0;
    standin::Vec3 origin{}, normal{};
    std::string label;
};
struct SceneCone {
    standin::Vec3 origin{}, vec{};
    std::string label;  // whose marker it is: run and pass
};

struct Scene {
    std::string title;
    standin::Vec3 normal{0, 0, 1};  // seen along
    standin::Mat9 wcs{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<SceneCurve> curves;
    std::vector<ScenePoint> points;
    std::vector<SceneGroup> groups;
    std::optional<ScenePlane> plane;
    std::vector<SceneCone> cones;
    std::map<int, std::string> copy_titles;  // legend text of each offset request
    bool live = false;                       // wide invisible strokes to click curves by
};

// The part after the session: live curves, the last preview plane and the last cone head.
Scene final_scene(const Session &s, const Played &played);
// The part as the host shows it now: highlights, the cone heads drawn since the last refresh
// and the preview plane that exists; `pickable` objects can be clicked.
Scene current_scene(const Session &s, const Played &played, const standin::Vec3 &normal,
                    const std::vector<standin::Tag> &pickable);

std::string render_svg(const Scene &scene);

// The direction the picture is seen along: the normal of the first chain the session picks,
// or the WCS Z axis when that chain spans no plane.
standin::Vec3 view_normal(const Session &s);

}  // namespace session
