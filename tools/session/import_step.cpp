// quenlar-import-step FILE: reads a STEP or IGES file with the geometry kernel's readers and
// writes what it holds as JSON on standard output, for the runner (import_step_load.cpp). Every
// edge becomes a curve, solids' edges the edges of a body, named by the file's names where it has
// them. A program of its own, built only with the geometry kernel: the runner never loads the
// kernel's data exchange libraries, and a file the kernel's reader crashes on ends this program,
// not the runner.
#include <BRep_Tool.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Reader.hxx>
#include <IGESControl_Reader.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_InterfaceModel.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <Standard_OutOfMemory.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_WorkSession.hxx>

#include <cmath>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

#include "import.h"

namespace session::import {

namespace {

using standin::Curve;
using standin::Vec3;

Vec3 v3(const gp_XYZ &p) { return {p.X(), p.Y(), p.Z()}; }
double deg(double rad) { return rad * 180 / M_PI; }

void angles(Curve &c, double first, double last) {
    double start = deg(first);
    const double sweep = std::min(360.0, deg(last - first));
    start -= 360 * std::floor(start / 360);
    c.start_angle = start;
    c.end_angle = start + sweep;
}

// The curve of an edge as the part holds it, placed (the kernel applies the edge's location):
// lines, circles and ellipses as they are, every other kind as the B-spline the kernel makes.
bool curve_of(const TopoDS_Edge &edge, Curve &c) {
    double first = 0, last = 0;
    Handle(Geom_Curve) g = BRep_Tool::Curve(edge, first, last);
    if (g.IsNull() || BRep_Tool::Degenerated(edge)) return false;
    while (g->IsKind(STANDARD_TYPE(Geom_TrimmedCurve))) g = Handle(Geom_TrimmedCurve)::DownCast(g)->BasisCurve();
    c = Curve{};
    if (const auto line = Handle(Geom_Line)::DownCast(g)) {
        c.form = Curve::Form::line;
        c.p0 = v3(line->Value(first).XYZ());
        c.p1 = v3(line->Value(last).XYZ());
    } else if (const auto circle = Handle(Geom_Circle)::DownCast(g)) {
        c.form = Curve::Form::arc;
        c.center = v3(circle->Location().XYZ());
        c.normal = v3(circle->Axis().Direction().XYZ());
        c.xdir = v3(circle->XAxis().Direction().XYZ());
        c.radius = circle->Radius();
        angles(c, first, last);
    } else if (const auto ellipse = Handle(Geom_Ellipse)::DownCast(g)) {
        c.form = Curve::Form::ellipse;
        c.center = v3(ellipse->Location().XYZ());
        c.normal = v3(ellipse->Axis().Direction().XYZ());
        c.xdir = v3(ellipse->XAxis().Direction().XYZ());
        c.radius = ellipse->MajorRadius();
        c.radius2 = ellipse->MinorRadius();
        angles(c, first, last);
    } else {
        Handle(Geom_BSplineCurve) bs = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(g, first, last));
        if (bs.IsNull()) return false;
        if (bs->IsPeriodic()) bs->SetNotPeriodic();
        c.form = Curve::Form::spline;
        c.degree = bs->Degree();
        for (int i = 1; i <= bs->NbPoles(); ++i) c.poles.push_back(v3(bs->Pole(i).XYZ()));
        if (bs->IsRational())
            for (int i = 1; i <= bs->NbPoles(); ++i) c.weights.push_back(bs->Weight(i));
        TColStd_Array1OfReal flat(1, bs->NbPoles() + bs->Degree() + 1);
        bs->KnotSequence(flat);
        for (int i = flat.Lower(); i <= flat.Upper(); ++i) c.knots.push_back(flat(i));
    }
    return true;
}

class Reader {
public:
    Reader(const Handle(TDocStd_Document) &doc, Drawing &d)
        : shapes_(XCAFDoc_DocumentTool::ShapeTool(doc->Main())), layers_(XCAFDoc_DocumentTool::LayerTool(doc->Main())), d_(d) {}

    void read() {
        TDF_LabelSequence free;
        shapes_->GetFreeShapes(free);
        for (int i = 1; i <= free.Length(); ++i) {
            const TDF_Label label = free.Value(i);
            const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
            const std::string name = name_of(label, "SHAPE" + std::to_string(i)), layer = layer_of(label, "0");
            TopTools_IndexedMapOfShape in_solids;
            for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
                body(s.Current(), name, layer);
                TopExp::MapShapes(s.Current(), TopAbs_EDGE, in_solids);
            }
            TopTools_IndexedMapOfShape edges;
            TopExp::MapShapes(shape, TopAbs_EDGE, edges);
            // A shape that is one edge is that curve, by the shape's name.
            const bool one = edges.Extent() == 1 && in_solids.IsEmpty();
            for (int e = 1; e <= edges.Extent(); ++e)
                if (!in_solids.Contains(edges(e))) free_edge(TopoDS::Edge(edges(e)), name, layer, one);
        }
    }

private:
    static std::string name_of(const TDF_Label &label, const std::string &fallback) {
        Handle(TDataStd_Name) name;
        if (!label.IsNull() && label.FindAttribute(TDataStd_Name::GetID(), name)) {
            const std::string text = TCollection_AsciiString(name->Get()).ToCString();
            if (!text.empty()) return text;
        }
        return fallback;
    }
    // The file's name of a shape within another, or of the part it is an instance of.
    std::string name_of(const TopoDS_Shape &s, const std::string &fallback) const {
        TDF_Label label;
        if (shapes_->FindShape(s, label, Standard_True) || shapes_->FindShape(s, label)) return name_of(label, fallback);
        return fallback;
    }
    std::string layer_of(const TDF_Label &label, const std::string &fallback) const {
        Handle(TColStd_HSequenceOfExtendedString) layers = new TColStd_HSequenceOfExtendedString;
        if (layers_->GetLayers(label, layers) && layers->Length() > 0)
            return TCollection_AsciiString(layers->Value(1)).ToCString();
        return fallback;
    }
    std::string layer_of(const TopoDS_Shape &s, const std::string &fallback) const {
        TDF_Label label;
        if (shapes_->FindShape(s, label, Standard_True) || shapes_->FindShape(s, label)) return layer_of(label, fallback);
        return fallback;
    }
    // A name no other curve has: the file's names need not be unique.
    std::string unique(const std::string &name) {
        std::string n = name;
        for (int k = 2; !names_.insert(n).second; ++k) n = name + "#" + std::to_string(k);
        return n;
    }

    void body(const TopoDS_Shape &solid, const std::string &owner, const std::string &layer) {
        Body b;
        b.name = unique(name_of(solid, owner));
        b.layer = layer_of(solid, layer);
        TopTools_IndexedMapOfShape faces, edges;
        TopExp::MapShapes(solid, TopAbs_FACE, faces);
        TopExp::MapShapes(solid, TopAbs_EDGE, edges);
        b.faces = faces.Extent();
        for (int e = 1; e <= edges.Extent(); ++e) {
            Item i;
            i.name = unique(b.name + ".e" + std::to_string(b.edges.size()));
            i.layer = b.layer;
            if (curve_of(TopoDS::Edge(edges(e)), i.curve)) b.edges.push_back(std::move(i));
            else d_.degenerate.push_back(i.name + " (a degenerate edge)");
        }
        d_.bodies.push_back(std::move(b));
    }

    void free_edge(const TopoDS_Edge &edge, const std::string &owner, const std::string &layer, bool alone) {
        Item i;
        const std::string own = alone ? owner : name_of(edge, "");
        i.name = unique(own.empty() ? owner + ".e" + std::to_string(++free_count_[owner]) : own);
        i.layer = layer_of(edge, layer);
        if (curve_of(edge, i.curve)) d_.items.push_back(std::move(i));
        else d_.degenerate.push_back(i.name + " (a degenerate edge)");
    }

    Handle(XCAFDoc_ShapeTool) shapes_;
    Handle(XCAFDoc_LayerTool) layers_;
    Drawing &d_;
    std::set<std::string> names_;
    std::map<std::string, int> free_count_;
};

// The first entity the reader failed on, as the file numbers it.
bool failed_entity(const Handle(XSControl_WorkSession) &ws, std::string *where, std::string *error) {
    const Interface_CheckIterator checks = ws->ModelCheckList();
    const Handle(Interface_InterfaceModel) model = ws->Model();
    for (checks.Start(); checks.More(); checks.Next()) {
        const Handle(Interface_Check) &check = checks.Value();
        if (!check->HasFailed()) continue;
        if (!model.IsNull() && !check->Entity().IsNull())
            *where = TCollection_AsciiString(model->StringLabel(check->Entity())->ToCString()).ToCString();
        *error = check->Fail(1)->ToCString();
        return true;
    }
    return false;
}

}  // namespace

// Reads path into d; false with *where (the entity at fault, or empty) and *error set.
bool read_file(const std::string &path, Drawing &d, std::string *where, std::string *error) {
    try {
        // The kernel's readers tell their progress on standard output, where the transcript goes.
        static const bool quiet = [] {
            Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
            return true;
        }();
        (void)quiet;
        const std::string ext = path.substr(path.find_last_of('.') + 1);
        const bool iges = ext == "igs" || ext == "iges" || ext == "IGS" || ext == "IGES";
        Handle(TDocStd_Document) doc;
        XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
        bool done = false;
        if (iges) {
            IGESCAFControl_Reader r;
            r.SetNameMode(true);
            r.SetLayerMode(true);
            if (r.ReadFile(path.c_str()) != IFSelect_RetDone) return *error = "not an IGES file the kernel can read", false;
            if (failed_entity(r.WS(), where, error)) return false;
            done = r.Transfer(doc);
        } else {
            STEPCAFControl_Reader r;
            r.SetNameMode(true);
            r.SetLayerMode(true);
            if (r.ReadFile(path.c_str()) != IFSelect_RetDone) return *error = "not a STEP file the kernel can read", false;
            if (failed_entity(r.Reader().WS(), where, error)) return false;
            done = r.Transfer(doc);
        }
        if (!done) return *error = "the kernel could not make shapes of the file", false;
        // The kernel's readers give lengths in millimetres, whatever the file's unit.
        d.unit = "millimetres";
        Reader(doc, d).read();
        if (d.items.empty() && d.bodies.empty()) return *error = "the file holds no edges", false;
        return true;
    } catch (const Standard_OutOfMemory &) {
        throw;  // told by the program's status: there may be no memory left to say more
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const Standard_Failure &e) {
        *error = std::string("the kernel failed: ") + (e.GetMessageString() ? e.GetMessageString() : e.DynamicType()->Name());
    } catch (const std::exception &e) {
        *error = e.what();
    }
    return false;
}

}  // namespace session::import

namespace {

using json = nlohmann::json;

json vec(const standin::Vec3 &v) { return json::array({v[0], v[1], v[2]}); }

json curve(const standin::Curve &c) {
    using F = standin::Curve::Form;
    switch (c.form) {
    case F::line: return {{"line", {vec(c.p0), vec(c.p1)}}};
    case F::arc:
    case F::ellipse:
        return {{c.form == F::arc ? "arc" : "ellipse",
                 {{"center", vec(c.center)}, {"normal", vec(c.normal)}, {"xdir", vec(c.xdir)}, {"radius", c.radius},
                  {"radius2", c.radius2}, {"start", c.start_angle}, {"end", c.end_angle}}}};
    default: {
        json poles = json::array();
        for (const auto &p : c.poles) poles.push_back(vec(p));
        return {{"spline", {{"degree", c.degree}, {"poles", poles}, {"knots", c.knots}, {"weights", c.weights}}}};
    }
    }
}

json item(const session::import::Item &i) { return {{"name", i.name}, {"layer", i.layer}, {"curve", curve(i.curve)}}; }

// The status the runner takes for a file that needs more memory than the program may take.
constexpr int out_of_memory_status = 3;

// At most this much address space from here on; the sanitizer's shadow memory is address space
// of its own, far beyond any such limit.
bool limit_memory(const char *megabytes) {
    char *end = nullptr;
    const unsigned long long mb = std::strtoull(megabytes, &end, 10);
    if (end == megabytes || *end || mb == 0 || mb > (1ull << 40)) return false;
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    const rlim_t bytes = static_cast<rlim_t>(std::min<unsigned long long>(mb << 20, RLIM_INFINITY));
    const rlimit limit{bytes, bytes};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

int read_and_tell(const char *path) {
    session::import::Drawing d;
    std::string where, error;
    json out;
    if (!session::import::read_file(path, d, &where, &error)) {
        out = {{"where", where}, {"error", error}};
    } else {
        out["unit"] = d.unit;
        out["items"] = json::array();
        for (const auto &i : d.items) out["items"].push_back(item(i));
        out["bodies"] = json::array();
        for (const auto &b : d.bodies) {
            json edges = json::array();
            for (const auto &e : b.edges) edges.push_back(item(e));
            out["bodies"].push_back({{"name", b.name}, {"layer", b.layer}, {"faces", b.faces}, {"edges", edges}});
        }
        out["degenerate"] = d.degenerate;
    }
    // Names and texts of the file as they are: bytes that are no UTF-8 are replaced.
    std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
    return std::cout.good() ? 0 : 1;
}

}  // namespace

// quenlar-import-step [--megabytes N] FILE
int main(int argc, char **argv) {
    const bool limited = argc == 4 && std::string(argv[1]) == "--megabytes";
    if (argc != 2 && !limited) return std::fprintf(stderr, "usage: quenlar-import-step [--megabytes N] FILE\n"), 2;
    if (limited && !limit_memory(argv[2]))
        return std::fprintf(stderr, "quenlar-import-step: --megabytes takes a number of megabytes, not %s\n", argv[2]), 2;
    int status = 1;
    try {
        status = read_and_tell(argv[argc - 1]);
    } catch (const Standard_OutOfMemory &) {
        status = out_of_memory_status;
    } catch (const std::bad_alloc &) {
        status = out_of_memory_status;
    }
    // The kernel's readers keep tables of their own to the end: the program ends without taking
    // them down, as the runner does.
    std::_Exit(status);
}
