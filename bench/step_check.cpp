#include "step_check.h"

#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <StepData_StepModel.hxx>
#include <StepGeom_Curve.hxx>
#include <StepShape_GeometricCurveSet.hxx>
#include <StepShape_GeometricSetSelect.hxx>
#include <StepToGeom.hxx>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace bench {

namespace {

// The kernel's STEP reader builds tables on its first use and keeps them where the leak
// checker cannot see them held.
#if defined(__SANITIZE_ADDRESS__)
struct LeakCheckPause {
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
    LeakCheckPause(const LeakCheckPause &) = delete;
    LeakCheckPause &operator=(const LeakCheckPause &) = delete;
};
#else
struct LeakCheckPause {};
#endif

}  // namespace

// The file is parsed by the kernel's STEP reader and every curve of its curve sets made by the
// kernel's own translation of STEP geometry; the topology a full transfer would build around
// them (a vertex and an edge each) is left out, which keeps a million curves in reach.
bool read_step_curves(const std::string &path, std::vector<CurveSummary> *out, std::string *error) {
    try {
        [[maybe_unused]] LeakCheckPause pause;
        STEPControl_Reader reader;
        if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
            *error = path + ": the kernel's STEP reader cannot read it";
            return false;
        }
        const Handle(StepData_StepModel) model = reader.StepModel();
        out->clear();
        for (int i = 1; i <= model->NbEntities(); ++i) {
            const auto set = Handle(StepShape_GeometricCurveSet)::DownCast(model->Value(i));
            if (set.IsNull()) continue;
            for (int k = 1; k <= set->NbElements(); ++k) {
                const auto curve = Handle(StepGeom_Curve)::DownCast(set->ElementsValue(k).Value());
                const Handle(Geom_Curve) made = curve.IsNull() ? Handle(Geom_Curve)() : StepToGeom::MakeCurve(curve);
                if (made.IsNull()) {
                    *error = path + ": element " + std::to_string(k) + " of curve set #" + std::to_string(i) +
                             " is no curve the kernel reads";
                    return false;
                }
                Handle(Geom_Curve) basis = made;
                if (auto t = Handle(Geom_TrimmedCurve)::DownCast(made)) basis = t->BasisCurve();
                CurveSummary s;
                s.kind = basis->IsKind(STANDARD_TYPE(Geom_Line)) ? "line"
                         : basis->IsKind(STANDARD_TYPE(Geom_Circle)) ? "arc"
                                                                      : basis->DynamicType()->Name();
                auto at = [&](double u) {
                    const gp_Pnt p = made->Value(u);
                    return Point{p.X(), p.Y(), p.Z()};
                };
                s.start = at(made->FirstParameter());
                s.end = at(made->LastParameter());
                s.mid = at(0.5 * (made->FirstParameter() + made->LastParameter()));
                out->push_back(s);
            }
        }
        return true;
    } catch (const Standard_Failure &e) {
        *error = path + ": geometry kernel failure: " + e.GetMessageString();
        return false;
    }
}

}  // namespace bench
