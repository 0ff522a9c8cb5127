/*
 * Reduces the runner's JSON to a few points per curve and measures two such sets against each
 * other. While the file is parsed, curve descriptions become summaries kept by tag, and the copies
 * become lists of tags. Once the parse is over, the tags are looked up and the summaries laid out
 * copy by copy. The comparison then pairs copies and curves purely by position, so the order in
 * which both programs make their curves is part of what is checked.
 */
#include "compare.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace bench {

namespace {

using json = nlohmann::json;

// at() throws a json exception when there are fewer than three elements, which the reader turns
// into a refusal of the file.
Point point(const json &j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }

// A curve of the runner's part from its description.
CurveSummary from_description(const json &c) {
    CurveSummary s;
    // A form other than line or arc keeps its three points at the origin, so two such curves are
    // told apart by kind alone.
    s.kind = c.at("form").get<std::string>();
    if (s.kind == "line") {
        s.start = point(c.at("from"));
        s.end = point(c.at("to"));
        for (int i = 0; i < 3; ++i) s.mid[i] = 0.5 * (s.start[i] + s.end[i]);
    } else if (s.kind == "arc") {
        const Point o = point(c.at("center")), n = point(c.at("normal")), x = point(c.at("xdir"));
        // normal x xdir, the direction of 90 degrees. Neither vector is normalised here, so both
        // must come as perpendicular unit vectors for the radius to hold.
        const Point y{n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0]};
        const double r = c.at("radius").get<double>();
        auto at = [&](double deg) {
            const double a = deg * M_PI / 180;
            return Point{o[0] + r * (std::cos(a) * x[0] + std::sin(a) * y[0]),
                         o[1] + r * (std::cos(a) * x[1] + std::sin(a) * y[1]),
                         o[2] + r * (std::cos(a) * x[2] + std::sin(a) * y[2])};
        };
        const double a0 = c.at("start").get<double>(), a1 = c.at("end").get<double>();
        s.start = at(a0);
        s.end = at(a1);
        // The middle by angle, not between the ends. The end angle must be written past the start:
        // 350 to 370 gives 360, whereas 350 to 10 would give 180, on the far side.
        s.mid = at(0.5 * (a0 + a1));
    }
    return s;
}

std::string text(const Point &p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "(%.9g, %.9g, %.9g)", p[0], p[1], p[2]);
    return buf;
}

double distance(const Point &a, const Point &b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

}  // namespace

bool read_runner_copies(const std::string &path, Copies *out, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    // The tags are resolved after the parse because "copies" may come before "objects" in the
    // file. If a tag is repeated, its last description counts.
    std::unordered_map<std::uint32_t, CurveSummary> curves;
    std::vector<std::vector<std::uint32_t>> created;
    std::string problem;
    // Each element of "objects" and "copies" is taken as it ends and then dropped, and the
    // sampled points of the curves are never kept.
    json::parser_callback_t take = [&](int depth, json::parse_event_t event, json &value) {
        if (event == json::parse_event_t::key && value == "points") return false;
        // The root object ends at depth 0 and the elements of its arrays at depth 2. A curve's own
        // object ends at 3 and has to be kept until the element around it is read.
        if (event != json::parse_event_t::object_end || depth != 2) return true;
        try {
            if (value.contains("tag") && value.contains("kind")) {
                if (value.contains("curve")) curves[value["tag"].get<std::uint32_t>()] = from_description(value["curve"]);
            } else if (value.contains("created")) {
                created.push_back(value["created"].get<std::vector<std::uint32_t>>());
            }
        } catch (const json::exception &e) {
            // The first bad element is remembered and the parse goes on; a syntax error or a
            // missing "copies" found later replaces the message.
            if (problem.empty()) problem = e.what();
        }
        return false;
    };
    try {
        const json rest = json::parse(in, take);
        // The elements are gone from the result by now, but the key "copies" stays with its
        // emptied array, so an empty list passes and a missing one does not.
        if (!rest.is_object() || !rest.contains("copies")) problem = "it holds no copies";
    } catch (const json::exception &e) {
        problem = e.what();
    }
    if (!problem.empty()) {
        *error = path + ": not the JSON output of the session runner: " + problem;
        return false;
    }
    out->clear();
    for (const auto &tags : created) {
        out->emplace_back();
        for (std::uint32_t t : tags) {
            // find, because operator[] would quietly add an empty curve for an unknown tag.
            auto it = curves.find(t);
            if (it == curves.end()) {
                *error = path + ": copy " + std::to_string(out->size()) + " names curve #" + std::to_string(t) +
                         ", which has no geometry in the part";
                return false;
            }
            out->back().push_back(it->second);
        }
    }
    return true;
}

Comparison compare(const Copies &expected, const Copies &actual, double tol) {
    Comparison c;
    auto differ = [&c](const std::string &what) {
        // Set even when the list of messages is full, so the verdict never depends on the limit of
        // 10.
        c.same = false;
        if (c.differences.size() < 10) c.differences.push_back(what);
    };
    if (expected.size() != actual.size())
        differ(std::to_string(actual.size()) + " copies, not " + std::to_string(expected.size()));
    // A difference in number does not end the comparison: with 2 copies expected and 1 present,
    // copy 1 is still compared.
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        const auto &e = expected[i], &a = actual[i];
        const std::string copy = "copy " + std::to_string(i + 1);
        if (e.size() != a.size())
            differ(copy + ": " + std::to_string(a.size()) + " curves, not " + std::to_string(e.size()));
        for (std::size_t k = 0; k < std::min(e.size(), a.size()); ++k) {
            ++c.curves;
            const std::string curve = copy + " curve " + std::to_string(k + 1);
            if (e[k].kind != a[k].kind) {
                differ(curve + ": a " + a[k].kind + ", not a " + e[k].kind);
                // Points of different kinds are not measured, so such a pair counts in curves but
                // leaves largest alone.
                continue;
            }
            const std::pair<const char *, const Point CurveSummary::*> points[] = {
                {"start", &CurveSummary::start}, {"middle", &CurveSummary::mid}, {"end", &CurveSummary::end}};
            for (const auto &[what, member] : points) {
                const double apart = distance(e[k].*member, a[k].*member);
                if (apart > c.largest) c.largest = apart;
                // Written as a negation so that a distance that is not a number counts as a
                // difference. One message per curve is enough, so the points after the first bad
                // one are not measured.
                if (!(apart <= tol)) {
                    differ(curve + ": " + what + " " + text(a[k].*member) + ", not " + text(e[k].*member));
                    break;
                }
            }
        }
    }
    return c;
}

}  // namespace bench
