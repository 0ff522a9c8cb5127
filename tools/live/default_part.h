// The part of a live session started without a session file.
#pragma once

namespace live {

// The chain joins end to end: A1 starts at -90 degrees, (20, 10 - 10) = (20, 0), where L1 ends,
// and stops at 0 degrees, (20 + 10, 10) = (30, 10), where L2 begins.
inline const char *const default_part_json = R"({
  "title": "Live session on the default part",
  "description": "A chain of a line, a quarter arc and a line, a lone line and a circle.",
  "part": {
    "objects": [
      {"name": "L1", "line": {"from": [0, 0, 0], "to": [20, 0, 0]}},
      {"name": "A1", "arc": {"center": [20, 10, 0], "radius": 10, "start": -90, "end": 0}},
      {"name": "L2", "line": {"from": [30, 10, 0], "to": [30, 30, 0]}},
      {"name": "L3", "line": {"from": [0, 20, 0], "to": [15, 30, 0]}},
      {"name": "C1", "circle": {"center": [-15, 15, 0], "radius": 6}}
    ]
  },
  "runs": [{"passes": []}]
})";

}  // namespace live
