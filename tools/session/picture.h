// The one picture of a part: the --svg file at the end of a session and the live drawing in
// the browser are both drawn by render_svg from a Scene.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "player.h"
#include "session.h"
#include "standin/control.h"

namespace session {

struct ScenePlane {
    standin::Tag tag = 0;
    standin::Vec3 origin{}, normal{};
    std::string label;
};
struct SceneCone {
    standin::Vec3 origin{}, vec{};
    std::string label;  // whose marker it is: run and pass
};

// The part as a model holds it, with what the picture adds. The renderer walks the model's
// live curves, points and groups itself and asks the host for a curve's points as it draws
// it, so that a part of a million curves is drawn in little memory; so a scene is rendered
// while the host still holds the part, on the thread that plays the session.
struct Scene {
    std::string title;
    standin::Vec3 normal{0, 0, 1};  // seen along
    standin::Mat9 wcs{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Model *model = nullptr;
    std::set<standin::Tag> highlighted;      // curves drawn with a halo
    std::set<standin::Tag> pickable;         // live: curves that can be clicked
    bool selecting = false;                  // live: a selection is open; the rest is drawn and listed as not pickable
    std::optional<ScenePlane> plane;
    std::vector<SceneCone> cones;
    std::map<int, std::string> copy_titles;  // legend text of each offset request
    bool live = false;                       // wide invisible strokes to click curves by
};

// The part after the session: live curves, the last preview plane and the last cone head.
Scene final_scene(const Session &s, const Played &played);
// The part as the host shows it now: highlights, the cone heads drawn since the last refresh
// and the preview plane that exists; `pickable` objects can be clicked. While a selection is
// open (`selecting`) the curves that cannot be picked are drawn grey and the legend says so.
Scene current_scene(const Session &s, const Played &played, const standin::Vec3 &normal,
                    const std::vector<standin::Tag> &pickable, bool selecting = false);

// How the curves are drawn: on how many threads and in blocks of how many tags; 0 for what
// suits the part (one thread for a small one). The picture is the same either way.
struct Drawing {
    unsigned threads = 0;
    std::size_t block = 0;
};
// A curve, point, preview plane or cone head with a coordinate that is not finite or is beyond
// 1e100 (where the picture's sizes and scales would overflow) is left out: it sizes nothing, and
// the legend's last row counts what was left out. No NaN or infinity is ever written.
std::string render_svg(const Scene &scene, const Drawing &how = {});
// The same, written into a file as it is made; false when the file could not be written.
bool render_svg(const Scene &scene, std::FILE *out, const Drawing &how = {});
// v as "%.2f" writes it, into [at, end); the end of what it wrote (at when it does not fit).
char *put_num(char *at, char *end, double v);

// The direction the picture is seen along: the normal of the first chain the session picks,
// or the WCS Z axis when that chain spans no plane.
standin::Vec3 view_normal(const Session &s);

}  // namespace session
