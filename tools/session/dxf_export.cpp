#include "dxf_export.h"

#include <dxflib/dl_dxf.h>
#include <dxflib/dl_writer_ascii.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "dxf_place.h"

namespace session {

namespace {

using standin::Curve;
using standin::Tag;
using standin::Vec3;

struct Out {
    Tag tag = 0;
    std::string layer;
};

bool is_curve(const Model::Object &o) {
    using namespace standin;
    return o.type == type::line || o.type == type::arc || o.type == type::conic || o.type == type::spline ||
           (o.type == type::solid && o.subtype == subtype::solid_edge);
}

// The layer of each copy: OFFSET_R1P1_C2, with the press named when a pass pressed more than once.
std::vector<std::string> copy_layers(const Played &played) {
    std::map<std::pair<int, int>, std::set<int>> presses;
    for (const Copy &c : played.copies) presses[{c.run, c.pass}].insert(c.press);
    std::vector<std::string> layers;
    for (const Copy &c : played.copies) {
        std::string l = "OFFSET_R" + std::to_string(c.run) + "P" + std::to_string(c.pass);
        const auto &of_pass = presses[{c.run, c.pass}];
        if (of_pass.size() > 1)
            l += "_" + std::to_string(static_cast<int>(std::distance(of_pass.begin(), of_pass.find(c.press))) + 1);
        layers.push_back(l + "_C" + std::to_string(c.copy));
    }
    return layers;
}

// The live curves in tag order, each with its layer.
std::vector<Out> live_curves(const Session &s, const Played &played) {
    std::unordered_map<std::string, std::string> layer_of;
    for (const PartObject &o : s.part.objects) {
        layer_of.emplace(o.name, o.layer.empty() ? "0" : o.layer);
        for (const std::string &edge : o.edge_names) layer_of.emplace(edge, o.layer.empty() ? "0" : o.layer);
    }
    const std::vector<std::string> copies = copy_layers(played);
    const Model &m = played.model;
    std::vector<Out> out;
    for (Tag t = 2; t < m.size() + 2; ++t) {
        const Model::Object *o = m.find(t);
        if (!o || !o->alive || !is_curve(*o)) continue;
        const int request = m.request_of(t);
        if (request >= 0) {
            out.push_back({t, static_cast<std::size_t>(request) < copies.size() ? copies[static_cast<std::size_t>(request)] : "OFFSET"});
        } else {
            const auto it = layer_of.find(m.name(t));
            out.push_back({t, it == layer_of.end() ? "0" : it->second});
        }
    }
    return out;
}

// dxflib writes the group dictionary of the OBJECTS section (handle D) empty and has no
// writer of groups: this writer adds the dictionary's entries as dxflib writes it, at handles
// kept free for the groups.
class GroupingWriter : public DL_WriterA {
public:
    GroupingWriter(const char *path) : DL_WriterA(path, DL_VERSION_2000) {}
    unsigned long reserve(std::size_t n) {
        const unsigned long first = m_handle;
        m_handle += n;
        return first;
    }
    void objects(std::vector<std::pair<std::string, unsigned long>> entries) {
        entries_ = std::move(entries);
        in_objects_ = true;
    }
    void dxfHex(int gc, int value) const override {
        DL_WriterA::dxfHex(gc, value);
        if (gc == 5) at_groups_ = in_objects_ && value == 0xD;
    }
    void dxfInt(int gc, int value) const override {
        DL_WriterA::dxfInt(gc, value);
        if (!at_groups_ || gc != 281) return;
        at_groups_ = false;
        for (const auto &[name, handle] : entries_) {
            dxfString(3, name);
            DL_WriterA::dxfHex(350, static_cast<int>(handle));
        }
    }

private:
    std::vector<std::pair<std::string, unsigned long>> entries_;
    bool in_objects_ = false;
    mutable bool at_groups_ = false;
};

class Writer {
public:
    Writer(DL_Dxf &dxf, DL_WriterA &dw) : dxf_(dxf), dw_(dw) {}

    // Returns the handle of the entity written, 0 for a curve without geometry.
    unsigned long curve(Tag t, const std::string &layer) {
        const DL_Attributes at(layer, 256, -1, "BYLAYER", 1.0);
        const unsigned long handle = dw_.getNextHandle();
        const Curve c = standin::curve_of(t);
        if (c.form == Curve::Form::line) {
            dxf_.writeLine(dw_, DL_LineData(c.p0[0], c.p0[1], c.p0[2], c.p1[0], c.p1[1], c.p1[2]), at);
            return handle;
        }
        if (c.form == Curve::Form::arc && std::fabs(std::fabs(c.normal[2]) - 1) < 1e-12) {
            arc(c, at);
            return handle;
        }
        const Curve sp = standin::spline_of(t);
        if (sp.form != Curve::Form::spline) return 0;
        spline(sp, at);
        return handle;
    }

private:
    // In the XY plane, about +Z or -Z; about -Z it is the arc about +Z of the angles turned over.
    void arc(const Curve &c, const DL_Attributes &at) {
        constexpr double deg = 180 / 3.14159265358979323846;
        double turn = std::atan2(c.xdir[1], c.xdir[0]) * deg;
        double start = c.start_angle, end = c.end_angle;
        if (c.normal[2] < 0) {
            turn = -turn;
            start = -c.end_angle;
            end = -c.start_angle;
        }
        // The centre's height is the ARC's own z: its extrusion is the world Z.
        if (end - start >= 360 - 1e-12) {
            dxf_.writeCircle(dw_, DL_CircleData(c.center[0], c.center[1], c.center[2], c.radius), at);
            return;
        }
        start += turn;
        end += turn;
        start -= 360 * std::floor(start / 360);
        end -= 360 * std::floor(end / 360);
        dxf_.writeArc(dw_, DL_ArcData(c.center[0], c.center[1], c.center[2], c.radius, start, end), at);
    }

    void spline(const Curve &c, const DL_Attributes &at) {
        const bool rational = !c.weights.empty();
        DL_SplineData d(c.degree, static_cast<int>(c.knots.size()), static_cast<int>(c.poles.size()), 0, rational ? 4 : 0);
        dxf_.writeSpline(dw_, d, at);
        for (double k : c.knots) dxf_.writeKnot(dw_, DL_KnotData(k));
        for (std::size_t i = 0; i < c.poles.size(); ++i) {
            const double w = rational ? c.weights[i] : 1.0;
            dxf_.writeControlPoint(dw_, DL_ControlPointData(c.poles[i][0], c.poles[i][1], c.poles[i][2], w));
            // dxflib writes no weights of its own; a rational spline needs them.
            if (rational) dw_.dxfReal(41, w);
        }
    }

    DL_Dxf &dxf_;
    DL_WriterA &dw_;
};

int insunits_of(const Session &s) {
    if (s.part.drawings.empty()) return 0;
    for (int u = 0; u <= 24; ++u)
        if (import::unit_name(u) == s.part.drawings.front().unit) return u;
    return 0;
}

void tables(DL_Dxf &dxf, DL_WriterA &dw, const std::vector<std::string> &layers) {
    dw.sectionTables();
    dxf.writeVPort(dw);
    dw.tableLinetypes(3);
    dxf.writeLinetype(dw, DL_LinetypeData("BYBLOCK", "BYBLOCK", 0, 0, 0.0));
    dxf.writeLinetype(dw, DL_LinetypeData("BYLAYER", "BYLAYER", 0, 0, 0.0));
    dxf.writeLinetype(dw, DL_LinetypeData("CONTINUOUS", "Continuous", 0, 0, 0.0));
    dw.tableEnd();
    dw.tableLayers(static_cast<int>(layers.size()));
    // Each copy's layer in a colour of its own, so that they stand apart when opened.
    for (std::size_t i = 0; i < layers.size(); ++i)
        dxf.writeLayer(dw, DL_LayerData(layers[i], 0),
                       DL_Attributes("", layers[i].rfind("OFFSET_", 0) == 0 ? 1 + static_cast<int>(i % 6) : 7, 100, "CONTINUOUS", 1.0));
    dw.tableEnd();
    dw.tableStyle(1);
    // dxflib keeps the handle the dimension style refers to only of a style named just so.
    dxf.writeStyle(dw, DL_StyleData("Standard", 0, 2.5, 1.0, 0.0, 0, 2.5, "txt", ""));
    dw.tableEnd();
    dxf.writeView(dw);
    dxf.writeUcs(dw);
    dw.tableAppid(1);
    dxf.writeAppid(dw, "ACAD");
    dw.tableEnd();
    dxf.writeDimStyle(dw, 1, 1, 1, 1, 1);
    dxf.writeBlockRecord(dw);
    dw.tableEnd();
    dw.sectionEnd();
    dw.sectionBlocks();
    dxf.writeBlock(dw, DL_BlockData("*Model_Space", 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(dw, "*Model_Space");
    dxf.writeBlock(dw, DL_BlockData("*Paper_Space", 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(dw, "*Paper_Space");
    dxf.writeBlock(dw, DL_BlockData("*Paper_Space0", 0, 0.0, 0.0, 0.0));
    dxf.writeEndBlock(dw, "*Paper_Space0");
    dw.sectionEnd();
}

// The live groups with the handles of their members that were written.
std::vector<std::pair<Tag, std::vector<unsigned long>>> groups_of(const Model &m, const std::unordered_map<Tag, unsigned long> &handles) {
    std::vector<std::pair<Tag, std::vector<unsigned long>>> out;
    for (Tag g : m.groups()) {
        const Model::Object *o = m.find(g);
        if (!o || !o->alive || !m.extra(*o)) continue;
        std::vector<unsigned long> members;
        for (Tag t : m.extra(*o)->members)
            if (const auto it = handles.find(t); it != handles.end()) members.push_back(it->second);
        if (!members.empty()) out.emplace_back(g, std::move(members));
    }
    return out;
}

void write_groups(GroupingWriter &dw, const Model &m, const std::vector<std::pair<Tag, std::vector<unsigned long>>> &groups,
                  unsigned long first) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
        dw.dxfString(0, "GROUP");
        dw.dxfHex(5, static_cast<int>(first + i));
        dw.dxfHex(330, 0xD);
        dw.dxfString(100, "AcDbGroup");
        dw.dxfString(300, m.label(groups[i].first));
        dw.dxfInt(70, 1);  // unnamed
        dw.dxfInt(71, 1);  // selectable
        for (unsigned long h : groups[i].second) dw.dxfHex(340, static_cast<int>(h));
    }
}

}  // namespace

// Curves are written from their geometry, as the host holds it at the end.
std::string why_no_dxf() {
    return standin::geometry_available() ? "" : "this build has no geometry kernel, so the curves have no geometry to write";
}

void write_dxf(const std::string &path, const Session &s, const Played &played) {
    if (const std::string why = why_no_dxf(); !why.empty()) throw Error("quenlar-session: cannot write " + path + ": " + why);
    const std::vector<Out> curves = live_curves(s, played);
    std::vector<std::string> layers{"0"};
    for (const Out &c : curves)
        if (std::find(layers.begin(), layers.end(), c.layer) == layers.end()) layers.push_back(c.layer);
    DL_Dxf dxf;
    // out() sets the version the entity writers follow; the file is written by the writer below.
    delete dxf.out(path.c_str(), DL_VERSION_2000);
    GroupingWriter dw(path.c_str());
    if (dw.openFailed()) throw Error("quenlar-session: cannot write " + path);
    dxf.writeHeader(dw);
    dw.dxfString(9, "$INSUNITS");
    dw.dxfInt(70, insunits_of(s));
    dw.sectionEnd();
    tables(dxf, dw, layers);
    dw.sectionEntities();
    Writer w(dxf, dw);
    std::unordered_map<Tag, unsigned long> handles;
    for (const Out &c : curves)
        if (const unsigned long h = w.curve(c.tag, c.layer)) handles.emplace(c.tag, h);
    dw.sectionEnd();
    const auto groups = groups_of(played.model, handles);
    const unsigned long first = dw.reserve(groups.size());
    std::vector<std::pair<std::string, unsigned long>> entries;
    for (std::size_t i = 0; i < groups.size(); ++i) entries.emplace_back("*A" + std::to_string(i + 1), first + i);
    dw.objects(std::move(entries));
    dxf.writeObjects(dw);
    write_groups(dw, played.model, groups, first);
    dxf.writeObjectsEnd(dw);
    dw.dxfEOF();
    dw.close();
    // dxflib's writer tells of no failure: a file that does not end as written was not written.
    std::ifstream back(path, std::ios::binary | std::ios::ate);
    char tail[4] = {};
    if (!(back && back.tellg() >= 4 && back.seekg(-4, std::ios::end) && back.read(tail, 4) && std::string(tail, 4) == "EOF\n"))
        throw Error("quenlar-session: cannot write " + path + ": the file was not written to its end");
}

}  // namespace session
