/*
 * Picks the reader for a drawing by its extension, then turns what it read into part objects,
 * transcript lines or a session. session_of runs the whole path: read yields a Drawing,
 * add_to_part moves its curves into the Part and files the emptied Drawing there, and the names
 * are then checked for duplicates. summary needs only names, layers and counts, so it still works
 * on the filed Drawing. The path functions resolve a drawing's name against a session file's
 * folder, or shorten it for recordings.
 */
#include "import.h"

#include "session.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

namespace session::import {

namespace {

std::string where(const std::string &file, std::size_t line) {
    return line ? file + ":" + std::to_string(line) : file;
}

std::string extension(const std::string &path) {
    // A dot before the last slash belongs to a folder, so "v1.2/part" has no extension, while
    // "v1.2/PART.DXF" gives "dxf".
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    // tolower is undefined for a negative char, hence the cast to unsigned char first.
    for (char &c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

}  // namespace

Error::Error(const std::string &file, std::size_t line, const std::string &message)
    : std::runtime_error(where(file, line) + ": " + message), file_(file), line_(line), message_(message) {}

bool is_drawing(const std::string &path) {
    const std::string e = extension(path);
    return e == "dxf" || e == "step" || e == "stp" || e == "igs" || e == "iges";
}

// The extensions must match those of is_drawing; one added there alone would be accepted and then
// end in the Error below.
Drawing read(const std::string &path) {
    const std::string e = extension(path);
    if (e == "dxf") return read_dxf(path);
    if (e == "step" || e == "stp" || e == "igs" || e == "iges") return read_step(path);
    throw Error(path, 0, "not a drawing this runner reads (.dxf, .step, .stp, .igs, .iges)");
}

std::string unit_name(int insunits) {
    // The code is the index, so the order must stay: 0 gives "unitless", 4 gives "millimetres".
    static const char *const names[] = {
        "unitless", "inches", "feet", "miles", "millimetres", "centimetres", "metres", "kilometres",
        "microinches", "mils", "yards", "angstroms", "nanometres", "microns", "decimetres",
        "decametres", "hectometres", "gigametres", "astronomical units", "light years", "parsecs",
        "US survey feet", "US survey inches", "US survey yards", "US survey miles",
    };
    if (insunits < 0 || insunits >= static_cast<int>(std::size(names))) return {};
    return names[insunits];
}

std::string summary(const Drawing &d, const std::string &indent) {
    std::size_t curves = 0, points = 0, edges = 0;
    // Layers in the order first met, each with its curves and points.
    std::vector<std::string> order;
    // Holds pointers to the names inside d, which outlives the map. The map sorts by layer, which
    // is why the order is kept apart.
    std::map<std::string, std::vector<const std::string *>> held;
    auto hold = [&](const std::string &layer, const std::string &name) {
        auto [it, fresh] = held.try_emplace(layer);
        if (fresh) order.push_back(layer);
        it->second.push_back(&name);
    };
    for (const Item &i : d.items) {
        (i.kind == Item::Kind::point ? points : curves) += 1;
        hold(i.layer, i.name);
    }
    for (const Body &b : d.bodies) {
        // Edges of bodies are not added to the curves; a body is listed under its layer by its own
        // name.
        edges += b.edges.size();
        hold(b.layer, b.name);
    }
    std::string out = indent + "drawing " + d.file + ": unit " + d.unit + "; " + std::to_string(order.size()) +
                      (order.size() == 1 ? " layer, " : " layers, ") + std::to_string(curves) + " curves, " +
                      std::to_string(points) + " points";
    if (!d.bodies.empty())
        out += ", " + std::to_string(d.bodies.size()) + (d.bodies.size() == 1 ? " body of " : " bodies of ") +
               std::to_string(edges) + " edges";
    out += "\n";
    for (const std::string &layer : order) {
        out += indent + "  layer " + layer + ":";
        const auto &names = held[layer];
        for (std::size_t k = 0; k < names.size(); ++k) out += (k ? ", " : " ") + *names[k];
        out += "\n";
    }
    if (!d.left_out.empty()) {
        out += indent + "  left out, the part cannot hold them:";
        for (std::size_t k = 0; k < d.left_out.size(); ++k)
            out += (k ? ", " : " ") + std::to_string(d.left_out[k].second) + " " + d.left_out[k].first;
        out += "\n";
    }
    for (const std::string &why : d.degenerate) out += indent + "  left out, degenerate: " + why + "\n";
    return out;
}

std::string beside(const std::string &session_file, const std::string &name) {
    if (name.empty() || name[0] == '/') return name;
    const auto slash = session_file.find_last_of('/');
    return slash == std::string::npos ? name : session_file.substr(0, slash + 1) + name;
}

std::size_t add_to_part(Drawing d, Part &part, const std::string &path) {
    // The index returned: objects already in the part stay before it, the items follow, then one
    // object for each body.
    const std::size_t first = part.objects.size();
    part.objects.reserve(first + d.items.size());
    for (Item &i : d.items) {
        PartObject o;
        o.name = i.name;
        o.path = path;
        o.layer = i.layer;
        if (i.kind == Item::Kind::point) {
            o.kind = PartObject::Kind::point;
            o.point = i.point;
        } else {
            o.curve = std::move(i.curve);
        }
        i.curve = standin::Curve{};  // the part holds it now
        part.objects.push_back(std::move(o));
    }
    for (Body &b : d.bodies) {
        PartObject o;
        o.kind = PartObject::Kind::body;
        o.name = b.name;
        o.path = path;
        o.layer = b.layer;
        o.faces = b.faces;
        for (Item &e : b.edges) {
            o.edges.push_back(std::move(e.curve));
            o.edge_names.push_back(e.name);
            e.curve = standin::Curve{};
        }
        part.objects.push_back(std::move(o));
    }
    // Only curves were moved out, so the names, layers and counts of the filed Drawing are still
    // whole.
    part.drawings.push_back(std::move(d));
    return first;
}

std::string full_path(const std::string &session_file, const std::string &name) {
    // With an error code absolute reports failure instead of throwing, and the joined path is used
    // as it is. The normal form works on the text alone: "/w/s/../a.dxf" becomes "/w/a.dxf".
    std::error_code ec;
    const auto full = std::filesystem::absolute(beside(session_file, name), ec);
    return ec ? beside(session_file, name) : full.lexically_normal().string();
}

std::string shared_path(const std::string &drawing, const std::string &recording, bool *under) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path full = fs::absolute(drawing, ec).lexically_normal();
    const fs::path parent = fs::path(recording).parent_path();
    const fs::path folder = fs::absolute(parent.empty() ? fs::current_path(ec) : parent, ec).lexically_normal();
    // For a recording in /w, the drawing /w/d/a.dxf gives "d/a.dxf" and lies under it; /x/a.dxf
    // gives "../x/a.dxf", whose first part is "..", so only "a.dxf" is returned.
    const fs::path rel = ec ? fs::path() : full.lexically_relative(folder);
    *under = !rel.empty() && *rel.begin() != ".." && rel.is_relative();
    return *under ? rel.generic_string() : full.filename().string();
}

std::string session_text(const std::string &path) {
    nlohmann::json j;
    // The title goes into recordings, which are shared: the base name only.
    j["title"] = "The drawing " + std::filesystem::path(path).filename().string();
    // With an empty session file name a relative path is taken from the working folder.
    j["part"]["import"] = full_path("", path);
    j["runs"] = nlohmann::json::array({nlohmann::json{{"passes", nlohmann::json::array()}}});
    return j.dump();
}

Session session_of(const std::string &path) {
    Session s;
    s.file = path;
    try {
        add_to_part(read(path), s.part, "import");
    } catch (const Error &e) {
        throw FileError(e.line() ? e.file() + ":" + std::to_string(e.line()) : e.file(), "", e.message());
    }
    // One set serves objects and body edges together, so an edge may not share its name with an
    // object either.
    std::set<std::string> names;
    for (const PartObject &o : s.part.objects) {
        if (!names.insert(o.name).second) throw FileError(path, "", "the name " + o.name + " is given twice (a handle used twice?)");
        for (const std::string &edge : o.edge_names)
            if (!names.insert(edge).second) throw FileError(path, "", "the name " + edge + " is given twice");
    }
    return s;
}

}  // namespace session::import
