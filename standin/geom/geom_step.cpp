// The STEP writer, a module of its own (libufun_step.so): the kernel's STEP and data-exchange
// libraries are large, and a host that never writes STEP should not load and bind them.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRep_Builder.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geom_step.h"
#include "occt_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using standin::geom::ShapeRef;

// The kernel's STEP module builds tables on its first use and keeps them where the leak
// checker cannot see them held (the same few kilobytes after one write or many).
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

// Writing STEP prints statistics through the kernel's default messenger: keep them off stdout.
class QuietMessages {
public:
    QuietMessages() {
        for (Message_SequenceOfPrinters::Iterator it(Message::DefaultMessenger()->Printers()); it.More();
             it.Next()) {
            saved_.emplace_back(it.Value(), it.Value()->GetTraceLevel());
            it.Value()->SetTraceLevel(Message_Fail);
        }
    }
    ~QuietMessages() {
        for (auto &[printer, level] : saved_) printer->SetTraceLevel(level);
    }
    QuietMessages(const QuietMessages &) = delete;
    QuietMessages &operator=(const QuietMessages &) = delete;

private:
    std::vector<std::pair<Handle(Message_Printer), Message_Gravity>> saved_;
};

// The same words as the rest of the layer, which this module does not link.
std::string failure_text(const Standard_Failure &e) {
    const char *m = e.GetMessageString();
    std::string text = e.DynamicType()->Name();
    if (m && *m) text += std::string(": ") + m;
    return "geometry kernel failure (" + text + ")";
}

bool write(const std::string &path, const std::vector<ShapeRef> &shapes, std::string *error) {
    auto fail = [&](const std::string &text) {
        if (error) *error = text;
        return false;
    };
    if (shapes.empty()) return fail("there are no curves to write");
    try {
        BRep_Builder builder;
        TopoDS_Compound all;
        builder.MakeCompound(all);
        for (const ShapeRef &s : shapes) {
            if (!s || s->curve.IsNull()) return fail("a curve to write has no geometry");
            BRepBuilderAPI_MakeEdge edge(s->curve, s->first, s->last);
            if (!edge.IsDone()) return fail("a curve could not be made into an edge");
            const TopoDS_Edge &e = edge.Edge();
            builder.Add(all, e);
        }
        QuietMessages quiet;
        [[maybe_unused]] LeakCheckPause pause;
        STEPControl_Writer writer;
        if (writer.Transfer(all, STEPControl_AsIs) != IFSelect_RetDone)
            return fail("the curves could not be translated to STEP");
        if (writer.Write(path.c_str()) != IFSelect_RetDone) return fail("cannot write the STEP file " + path);
        return true;
    } catch (const Standard_Failure &e) {
        return fail(failure_text(e));
    } catch (const std::exception &e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) standin::geom::StepWriter standin_geom_step_writer() {
    return write;
}
