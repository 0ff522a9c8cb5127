// The STEP file of a set of curves, read back by the kernel's STEP reader: the same curves, of
// the same kinds, in the same order.
#include <BRep_Tool.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <gp_Ax2.hxx>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "geom.h"
#include "occt_internal.h"

namespace {

using standin::Curve;
using standin::Vec3;
using standin::geom::ShapeRef;

std::string temp(const std::string &name) {
    return testing::TempDir() + "step_test-" + std::to_string(::getpid()) + "-" + name;
}

std::string read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Edge {
    Handle(Geom_Curve) curve;
    double first = 0, last = 0;
};

// The edges of the file as the kernel reads them, in the order it gives them.
std::vector<Edge> read_back(const std::string &path) {
    STEPControl_Reader reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), IFSelect_RetDone);
    reader.TransferRoots();
    std::vector<Edge> edges;
    for (int i = 1; i <= reader.NbShapes(); ++i)
        for (TopExp_Explorer e(reader.Shape(i), TopAbs_EDGE); e.More(); e.Next()) {
            Edge d;
            d.curve = BRep_Tool::Curve(TopoDS::Edge(e.Current()), d.first, d.last);
            edges.push_back(d);
        }
    return edges;
}

// Every entity defined once, and every one named defined: the kernel's reader lets a second
// definition of a number pass.
void expect_well_numbered(const std::string &text) {
    std::set<unsigned long> defined, named;
    const std::size_t data = text.find("DATA;");
    ASSERT_NE(data, std::string::npos);
    for (std::size_t at = text.find('#', data); at != std::string::npos; at = text.find('#', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const unsigned long id = std::stoul(text.substr(at + 1, end - at - 1));
        std::size_t next = end;
        while (next < text.size() && text[next] == ' ') ++next;
        const bool definition = next < text.size() && text[next] == '=' && (at == 0 || text[at - 1] == '\n');
        if (definition) EXPECT_TRUE(defined.insert(id).second) << "#" << id << " is defined twice";
        else named.insert(id);
    }
    for (unsigned long id : named) EXPECT_TRUE(defined.count(id)) << "#" << id << " is named but never defined";
}

const char *kind(const Handle(Geom_Curve) &c) {
    if (c->IsKind(STANDARD_TYPE(Geom_Line))) return "line";
    if (c->IsKind(STANDARD_TYPE(Geom_Circle))) return "circle";
    if (c->IsKind(STANDARD_TYPE(Geom_Ellipse))) return "ellipse";
    if (c->IsKind(STANDARD_TYPE(Geom_BSplineCurve))) return "B-spline";
    return c->DynamicType()->Name();
}

// Same kind, and the same points at a few places along both (the edge may run over another
// parameter range of the same curve, as a circle's angles taken round once more).
void expect_same(const standin::geom::Shape &want, const Edge &got, const std::string &what) {
    ASSERT_FALSE(got.curve.IsNull()) << what;
    EXPECT_STREQ(kind(got.curve), kind(want.curve)) << what;
    for (int k = 0; k <= 4; ++k) {
        const double u = want.first + (want.last - want.first) * k / 4, v = got.first + (got.last - got.first) * k / 4;
        const gp_Pnt a = want.curve->Value(u), b = got.curve->Value(v);
        ASSERT_LT(a.Distance(b), 1e-9) << what << " at " << k << "/4";
    }
}

ShapeRef make(const Curve &c) {
    std::string error;
    ShapeRef s = standin::geom::make_curve(c, &error);
    EXPECT_TRUE(s) << error;
    return s;
}

// A rational B-spline over part of its range: a quarter circle made exactly.
ShapeRef rational_piece() {
    TColgp_Array1OfPnt poles(1, 3);
    poles(1) = gp_Pnt(1, 0, 0), poles(2) = gp_Pnt(1, 1, 0), poles(3) = gp_Pnt(0, 1, 0);
    TColStd_Array1OfReal weights(1, 3), knots(1, 2);
    weights(1) = 1, weights(2) = std::sqrt(0.5), weights(3) = 1;
    knots(1) = 0, knots(2) = 1;
    TColStd_Array1OfInteger mults(1, 2);
    mults(1) = mults(2) = 3;
    return standin::geom::occt::make_shape(new Geom_BSplineCurve(poles, weights, knots, mults, 2), 0.25, 0.75);
}

TEST(Step, ReadsBackAsTheSameCurves) {
    std::vector<ShapeRef> shapes = {
        make(Curve::line({0, 0, 0}, {10, 4, 0})),
        make(Curve::line({1e5, -3.25, 7}, {1e5 + 1e-3, 2, -7})),
        // Along the axes, whose directions the file holds once for every curve.
        make(Curve::line({3, 2, 1}, {3, -5, 1})),
        make(Curve::line({0, 0, -2}, {0, 0, 9})),
        make(Curve::line({-1, 7, 0}, {4, 7, 0})),
        make(Curve::arc({20, 10, 0}, 12, 270, 360)),
        make(Curve::arc({-5, 2, 1}, 0.3, 30, 390, {0, 0, -1}, {0, 1, 0})),  // a full circle, turning the other way
        make(Curve::arc({0, 0, 0}, 2, -45, 200, {1, 1, 1}, {1, -1, 0})),
        make(Curve::arc({2, 0, 3}, 1.5, 0, 120, {0, -1, 0}, {0, 0, -1})),
        make(Curve::arc({1, 1, 1}, 4, 10, 100, {0, 0, 1}, {1, 1, 0})),  // one direction along an axis, one not
        make(Curve::arc({1, 1, 1}, 4, 10, 100, {0, 1, 1}, {1, 0, 0})),
        make(Curve::ellipse({3, 3, 0}, 5, 2, 10, 300, {0, 0, 1}, {0.6, 0.8, 0})),
        make(Curve::ellipse({3, 3, 0}, 5, 2, 10, 300)),
        make(Curve::spline({{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}, {6, -1, 0}})),
        make(Curve::spline({{0, 0, 0}, {1, 1, 0}}, 1)),
        rational_piece(),
    };
    // Lines that run as lines before them do, just after or long after (one vector for many,
    // and directions seen too long ago written again).
    for (int j : {0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 0, 10, 2}) {
        const double y = 0.25 * j;
        shapes.push_back(make(Curve::line({y, 1, 2}, {y + 3, 1 + 3 * y, 2})));
    }
    for (double z : {1.0, -1.0}) shapes.push_back(make(Curve::line({0, 0, 0}, {1, 1, z})));  // apart in z alone
    const std::string path = temp("curves.stp");
    std::string error;
    ASSERT_TRUE(standin::geom::write_step(path, shapes, &error)) << error;
    const std::string text = read(path);
    EXPECT_EQ(text.rfind("ISO-10303-21;", 0), 0u);
    EXPECT_NE(text.find("END-ISO-10303-21;"), std::string::npos);
    expect_well_numbered(text);
    const std::vector<Edge> edges = read_back(path);
    ASSERT_EQ(edges.size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) expect_same(*shapes[i], edges[i], "curve " + std::to_string(i + 1));
    std::remove(path.c_str());
}

// Enough curves for the blocks to be written on several threads: every one in its place.
TEST(Step, ManyCurvesKeepTheirOrder) {
    std::vector<ShapeRef> shapes;
    for (int k = 0; k < 20000; ++k) {
        const double x = 10.0 * k;
        shapes.push_back(k % 3 == 2 ? make(Curve::arc({x, 0, 0}, 3 + k % 7, 0, 90 + k % 180))
                                    : make(Curve::line({x, 4.0 * (k % 2), 0}, {x + 10, 4.0 * ((k + 1) % 2), 0.001 * k})));
    }
    const std::string path = temp("many.stp");
    std::string error;
    ASSERT_TRUE(standin::geom::write_step(path, shapes, &error)) << error;
    expect_well_numbered(read(path));
    const std::vector<Edge> edges = read_back(path);
    ASSERT_EQ(edges.size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        expect_same(*shapes[i], edges[i], "curve " + std::to_string(i + 1));
        if (testing::Test::HasFailure()) break;
    }
    std::remove(path.c_str());
}

TEST(Step, RefusesWhatItCannotWriteAndLeavesNoFile) {
    const ShapeRef a = make(Curve::line({0, 0, 0}, {1, 0, 0}));
    std::string error;
    EXPECT_FALSE(standin::geom::write_step(temp("no/such/dir/x.stp"), {a}, &error));
    EXPECT_NE(error.find("cannot write the STEP file"), std::string::npos) << error;
    const std::string path = temp("refused.stp");
    struct Row {
        const char *what;
        std::vector<ShapeRef> shapes;
        const char *says;
    };
    const ShapeRef infinite = standin::geom::occt::make_shape(new Geom_Line(gp_Pnt(INFINITY, 0, 0), gp::DX()), 0, 1);
    std::vector<ShapeRef> many(20000, a);  // blocks made on several threads, one of them refused
    many[12345] = infinite;
    const Row rows[] = {
        {"nothing", {}, "no curves"},
        {"a null shape", {a, nullptr}, "no geometry"},
        {"a point at infinity", {a, infinite}, "not finite"},
        {"a point at infinity among many", many, "not finite"},
    };
    for (const Row &r : rows) {
        error.clear();
        EXPECT_FALSE(standin::geom::write_step(path, r.shapes, &error)) << r.what;
        EXPECT_NE(error.find(r.says), std::string::npos) << r.what << ": " << error;
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << r.what << ": a file is left";
    }
}

}  // namespace
