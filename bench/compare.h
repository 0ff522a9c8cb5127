// The check of the direct program: its curves against the copies in the runner's JSON output.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace bench {

using Point = std::array<double, 3>;

// What two programs must agree on for one curve: its kind and three points along it.
struct CurveSummary {
    std::string kind;  // "line", "arc", or the runner's form for anything else
    Point start{}, end{}, mid{};
};
using Copies = std::vector<std::vector<CurveSummary>>;  // per copy, the curves in order

// How far apart the same point may lie in the two programs' curves: both make them by the
// same construction, so only rounding may part them (about 1e-11 at 1e5 from the origin).
constexpr double check_tolerance = 1e-9;

// Reads the copies of a runner's JSON output, in the order of its "copies", each with its
// curves in the order the host created them. Streams the file, so that a part of a million
// curves stays small in memory. False with *error when the file is not such output.
bool read_runner_copies(const std::string &path, Copies *out, std::string *error);

struct Comparison {
    bool same = true;
    std::size_t curves = 0;                // compared
    double largest = 0;                    // largest distance between the same points
    std::vector<std::string> differences;  // the first few, for a person
};
Comparison compare(const Copies &expected, const Copies &actual, double tol);

}  // namespace bench
