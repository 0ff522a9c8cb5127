// The page's requests read from their bodies, in the forms the page (and the scripted person)
// sends them: the words of a session file for one action, and nothing a session file allows
// besides (a pass with its own dialog steps or vector answers, a note). Nesting is bounded
// before anything recurses over the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guard.h"

namespace live {

// How deep a body may nest; the deepest the page sends is three.
constexpr int max_depth = 4;

// One action: {"version": N, WHAT: VALUE} with WHAT one of pass, step, vector, ack, run.
struct Action {
    std::uint64_t version = 0;
    std::string what;
    nlohmann::ordered_json value;  // as it goes into the recording
};

// False with *why (a 400) when the body is not an action the page can send.
bool parse_action(const std::string &body, Action *out, Refusal *why);

// A view: {"normal": [x, y, z]}, three finite numbers, not all zero.
bool parse_view(const std::string &body, double normal[3], Refusal *why);

// The picks of an open selection, kept for another tab or a reload: {"version": N, "pick": [...]}.
struct Picks {
    std::uint64_t version = 0;
    std::vector<std::string> names;
};
bool parse_picks(const std::string &body, Picks *out, Refusal *why);

}  // namespace live
