// The benchmark's cases and the session files they are played from.
//
// A case is an open zig-zag chain of `segments` curves (lines only, or lines alternating with
// arcs), offset in `copies` copies by one pass of the tool: TRIM extend or round with the
// distance method, or the draft method with TRIM extend.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench {

enum class Shape { lines, arcs };
enum class Variant { extend, round, draft };

struct Case {
    int segments = 10;
    Shape shape = Shape::lines;
    int copies = 1;
    Variant variant = Variant::extend;
};

// Offset of one copy: copy i lies at i times it. The draft method reaches it as a height of
// draft_height per copy at the angle whose tangent is distance / draft_height.
constexpr double distance = 0.05;
constexpr double draft_height = 0.5;
double draft_angle_deg();

const char *name(Shape s);
const char *name(Variant v);
// "lines extend", "arcs draft", ...
std::string series(const Case &c);
// "lines-extend-1000x10": a file name.
std::string file_stem(const Case &c);

// The session that plays the case: the chain in pick order, one pass whose dialog steps set
// the distance (or method, height and angle), the copies and the trim option, then OK.
nlohmann::ordered_json session(const Case &c);

// Every case of the full benchmark, small to large within each series.
std::vector<Case> all_cases();

}  // namespace bench
