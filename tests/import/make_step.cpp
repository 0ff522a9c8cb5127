// Makes the STEP fixture of the import tests with the geometry kernel's writer:
//
//   import_make_step tests/import/fixtures/part.step tests/import/fixtures/part.igs
//
// A plate 40 x 30 x 10 with a round hole of radius 5 through it (lines, circles and the hole's
// seam), named PLATE; beside it, free of any solid, an arc named ARC on layer SKETCH and a
// B-spline named CURVE; the same as IGES. The files are kept in the repository; run this again
// after changing it.
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom_BSplineCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESCAFControl_Writer.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: import_make_step OUT.step OUT.igs\n"), 1;
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 40, 30, 10).Shape();
    const TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(20, 15, -1), gp::DZ()), 5, 12).Shape();
    const TopoDS_Shape plate = BRepAlgoAPI_Cut(box, hole).Shape();

    const Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(gp_Pnt(60, 0, 0), gp_Pnt(70, 10, 0), gp_Pnt(80, 0, 0)).Value();
    TColgp_Array1OfPnt poles(1, 4);
    poles(1) = gp_Pnt(60, 20, 0), poles(2) = gp_Pnt(65, 30, 0), poles(3) = gp_Pnt(75, 10, 0), poles(4) = gp_Pnt(80, 20, 0);
    TColStd_Array1OfReal knots(1, 2);
    TColStd_Array1OfInteger mults(1, 2);
    knots(1) = 0, knots(2) = 1, mults(1) = 4, mults(2) = 4;
    const Handle(Geom_BSplineCurve) spline = new Geom_BSplineCurve(poles, knots, mults, 3);

    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const Handle(XCAFDoc_LayerTool) layers = XCAFDoc_DocumentTool::LayerTool(doc->Main());
    TDataStd_Name::Set(shapes->AddShape(plate, false), "PLATE");
    const TDF_Label arc_label = shapes->AddShape(BRepBuilderAPI_MakeEdge(arc).Edge(), false);
    TDataStd_Name::Set(arc_label, "ARC");
    layers->SetLayer(arc_label, "SKETCH");
    TDataStd_Name::Set(shapes->AddShape(BRepBuilderAPI_MakeEdge(spline).Edge(), false), "CURVE");

    STEPCAFControl_Writer writer;
    writer.SetNameMode(true);
    writer.SetLayerMode(true);
    if (!writer.Transfer(doc) || writer.Write(argv[1]) != IFSelect_RetDone)
        return std::fprintf(stderr, "import_make_step: cannot write %s\n", argv[1]), 1;
    IGESCAFControl_Writer iges;
    iges.SetNameMode(true);
    iges.SetLayerMode(true);
    if (!iges.Transfer(doc) || !iges.Write(argv[2])) return std::fprintf(stderr, "import_make_step: cannot write %s\n", argv[2]), 1;
    return 0;
}
