/*
 * Turns the host's curve answers into the session format and back. Before a play, the session's
 * scripted answers are queued on the host. Afterwards the host's offset frames and answered
 * requests are read back, built into JSON and put into a fresh parse of the session file, which a
 * local printer writes out. The recording reads the host's current state, so it has to run before
 * that state is reset.
 */
#include "answers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "standin/control.h"

namespace session {

namespace {

using ordered = nlohmann::ordered_json;

// The host's statuses the session format names.
constexpr int not_connected = 1395037;
constexpr int not_coplanar = 670971;

ordered vec(const standin::Vec3 &v) { return ordered::array({v[0], v[1], v[2]}); }

// A frame takes one of three shapes: a phrase for the two named statuses, the bare number for
// another nonzero status, or an object of vectors for status 0.
ordered direction(const standin::OffsetFrame &f) {
    if (f.status == not_connected) return "not connected";
    if (f.status == not_coplanar) return "not coplanar";
    if (f.status != 0) return f.status;
    ordered a = ordered::object();
    a["dir"] = vec(f.dir);
    a["draft"] = vec(f.draft);
    a["point"] = vec(f.point);
    return a;
}

const char *type_name(int type) {
    switch (type) {
    case standin::type::line: return "line";
    case standin::type::arc: return "arc";
    case standin::type::conic: return "conic";
    default: return "spline";
    }
}

// One curve an offset made, in the words of the session format.
ordered made_curve(standin::Tag t) {
    const auto info = standin::object(t);
    // A tag the host has no object for is treated as a spline.
    const int type = info ? info->type : standin::type::spline;
    standin::Curve c = standin::curve_of(t);
    using F = standin::Curve::Form;
    // A curve the kernel made stays one, whatever its description (a polyline is a spline).
    if (c.form != F::none && info && info->kind == standin::ObjectKind::curve) c.form = F::kernel;
    ordered g = ordered::object();
    switch (c.form) {
    case F::line:
        g["from"] = vec(c.p0);
        g["to"] = vec(c.p1);
        return {{"line", g}};
    case F::arc:
    case F::ellipse: {
        // The angles are in degrees: 0 to 360 gives "circle" without angles, 0 to 90 gives "arc"
        // with both.
        const bool full = c.end_angle - c.start_angle == 360;
        g["center"] = vec(c.center);
        if (c.form == F::arc) {
            g["radius"] = c.radius;
        } else {
            g["major"] = c.radius;
            g["minor"] = c.radius2;
        }
        // An ellipse keeps its angles even when full, since it has no separate name for the closed
        // case.
        if (!full || c.form == F::ellipse) {
            g["start"] = c.start_angle;
            g["end"] = c.end_angle;
        }
        g["normal"] = vec(c.normal);
        g["xdir"] = vec(c.xdir);
        return {{c.form == F::ellipse ? "ellipse" : full ? "circle" : "arc", g}};
    }
    case F::spline: {
        ordered poles = ordered::array();
        for (const auto &p : c.poles) poles.push_back(vec(p));
        g["poles"] = poles;
        g["degree"] = c.degree;
        return {{"spline", g}};
    }
    case F::kernel: {
        ordered points = ordered::array();
        for (const auto &p : standin::polyline(t)) points.push_back(vec(p));
        g["points"] = points;
        // Only a conic keeps its own name here; a line or arc type that reaches this case is
        // written as "spline".
        g["type"] = type_name(type == standin::type::conic ? type : standin::type::spline);
        return {{"kernel", g}};
    }
    case F::none: break;
    }
    return {{"object", type_name(type)}};
}

// The answer a request took: its curves, its refusal, or "made" for one refused after the
// answer was taken (its numbers), whose answer does not matter.
ordered offset_answer(const standin::OffsetRequest &r) {
    using R = standin::OffsetRefusal;
    if (r.refused == R::none) {
        ordered curves = ordered::array();
        for (standin::Tag t : r.created) curves.push_back(made_curve(t));
        return {{"made", curves}};
    }
    if (r.refused == R::scripted || r.refused == R::geometry) return {{"status", r.status}, {"why", r.refusal}};
    return "made";
}

ordered recorded(const Session &s) {
    ordered a = ordered::object();
    a["recorded_on"] = answer_source(s);
    ordered frames = ordered::array();
    for (const auto &f : standin::offset_frames()) frames.push_back(direction(f));
    a["offset_direction"] = frames;
    ordered results = ordered::array();
    for (std::size_t i = 0; i < standin::offset_request_count(); ++i) {
        const auto r = standin::offset_request(i);
        // An unanswered request adds no entry, so a place in this list can be lower than the
        // request's index.
        if (r && r->answered) results.push_back(offset_answer(*r));
    }
    a["offset"] = results;
    return a;
}

bool scalar(const ordered &j) { return !j.is_structured(); }
bool number(const ordered &j) { return j.is_number(); }

// JSON indented by two spaces, but with a list of numbers (a point, a vector) on one line.
void write_json(std::ostream &out, const ordered &j, int depth) {
    // At depth 1 members are indented by four spaces and the closing bracket by two.
    const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string close_pad(static_cast<std::size_t>(depth) * 2, ' ');
    // Empty lists and objects must stop here, as the number test below is also true of an empty
    // list.
    if (scalar(j) || j.empty()) {
        out << j.dump();
    } else if (j.is_array() && std::all_of(j.begin(), j.end(), number)) {
        out << "[";
        for (std::size_t i = 0; i < j.size(); ++i) out << (i ? ", " : "") << j[i].dump();
        out << "]";
    } else {
        const bool object = j.is_object();
        out << (object ? "{" : "[");
        bool first = true;
        for (auto it = j.begin(); it != j.end(); ++it, first = false) {
            out << (first ? "\n" : ",\n") << pad;
            // The key goes through JSON as well, so that quotes and control characters in it are
            // escaped.
            if (object) out << ordered(it.key()).dump() << ": ";
            write_json(out, *it, depth + 1);
        }
        out << "\n" << close_pad << (object ? "}" : "]");
    }
}

}  // namespace

void queue_curve_answers(const CurveAnswers &answers) {
    for (const auto &d : answers.direction) standin::queue_offset_direction(d.status, d.dir, d.draft, d.point);
    for (const auto &o : answers.offset) {
        // Exact answers hand over curves; the rest give only a status and its reason.
        if (o.exact) standin::queue_offset_curves(o.curves);
        else standin::queue_offset_result(o.status, o.why);
    }
}

std::string answer_source(const Session &s) {
    // A recorded name wins over this build's own, so recording a replay again keeps the first
    // host's name.
    if (!s.answers.recorded_on.empty()) return s.answers.recorded_on;
    return standin::geometry_available() ? "geometry on" : "geometry off";
}

void write_answers(const std::string &path, const Session &s) {
    std::ifstream in(s.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions off, bad JSON comes back as a discarded value, which the next test turns
    // into an Error.
    ordered doc = ordered::parse(text.str(), nullptr, false);
    if (!in || doc.is_discarded() || !doc.is_object()) {
        throw Error("quenlar-session: cannot read " + s.file + " again to write its answers");
    }
    // The ordered document keeps its other keys in their places; a missing "curve_answers" is
    // added at the end.
    doc["curve_answers"] = recorded(s);
    // The file is truncated only after the session has been read and the answers built, so a
    // failed read leaves it untouched.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    write_json(out, doc, 0);
    out << "\n";
    // Closing before the test lets a failed final flush show in the stream's state.
    out.close();
    if (!out) throw Error("quenlar-session: cannot write " + path);
}

}  // namespace session
