// quenlar-bench-calls: plays a benchmark session through the session runner's player and
// counts the host calls the tool made in each pass, from the stand-in host's call journal,
// against the count the tool's documented call sequence gives for the pass's picks and steps.
//
// Prints one JSON object: {"ok": bool, "segments": [{"what", "measured", "expected",
// "formula"}...], "problems": [...]}. Exit status 0 when every count is as expected, 2 when one
// is not, 1 when the session cannot be played or its steps are outside the model.
#include <getopt.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "player.h"
#include "session.h"
#include "standin/control.h"

#ifndef QUENLAR_TOOL_PATH
#define QUENLAR_TOOL_PATH "quenlar.so"
#endif
#ifndef QUENLAR_DIALOG_DIR
#define QUENLAR_DIALOG_DIR "dialog"
#endif

namespace {

struct Unmodelled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The host calls of one pass of the tool in which the user picks n curves and the parameter
// dialog opens, INPUT keeps the curves, GROUP and ROUGH are off and REVERSE is not pressed.
// The count is linear: (3 + item callbacks) n + 2c + a constant fixed by the steps.
class PassModel {
public:
    explicit PassModel(long n) : n_(n) {}

    long pass(const std::vector<standin::Step> &steps) {
        using K = standin::Step::Kind;
        // Selection: the dialog and, inside it, the mask and the procedures.
        long calls = 3;
        // Input string: free, init and create the list, highlight each pick, ask the offset
        // direction, free the pick array.
        calls += 3 + n_ + 1 + 1;
        // The parameter dialog, its constructor first.
        calls += 1 + constructor();
        bool closed = false;
        for (const standin::Step &s : steps) {
            if (closed) throw Unmodelled("steps after OK");
            switch (s.kind) {
            case K::set_real: break;  // entries without a callback: read with the next callback
            case K::set_int:
                if (s.item == "COPY") copies_ = s.integer;
                break;
            case K::choose:
                if (s.item == "METHOD") {
                    method_ = s.integer;
                    if (method_ > 1) throw Unmodelled("the 3D-axial method");
                } else if (s.item != "TRIM") {
                    throw Unmodelled("choosing " + s.item);
                }
                calls += item_callback();
                break;
            case K::ok:
                calls += ok();
                closed = true;
                break;
            default: throw Unmodelled("the step " + standin::describe(s));
            }
        }
        if (!closed) throw Unmodelled("a pass that does not end with OK");
        // Release of the input: the array of the last copy, unhighlight each curve, free the
        // list and bring the record back to its empty state, delete the preview plane; then
        // the fresh undo mark of the accepted pass.
        calls += 1 + n_ + 2 + (plane_ ? 1 : 0);
        calls += 1;
        return calls;
    }
    long callbacks() const { return callbacks_; }
    long copies() const { return copies_; }

private:
    // The direction marker: the old preview plane deleted, refresh, cone head; for the draft
    // method the frame, the plane's point, the plane, the display colour and its setting; then
    // every input curve highlighted again.
    long show_direction() {
        long calls = (plane_ ? 1 : 0) + 2;
        plane_ = false;
        if (method_ == 1) {
            calls += 5;
            plane_ = true;
        }
        return calls + n_;
    }
    // Thirteen sensitivities and the release of the value record, then the marker.
    long update_sensitivity() { return 13 + 1 + show_direction(); }
    // Status line, fourteen values, release of the value record.
    long read_values() { return 1 + 14 + 1; }
    long constructor() { return 1 + 14 + 1 + update_sensitivity() + 1; }
    long item_callback() {
        ++callbacks_;
        return 1 + read_values() + update_sensitivity() + 1;
    }
    // Each copy is one offset request, and the array of every copy but the last is freed
    // before the next one (the last one goes with the release of the input).
    long ok() { return 1 + read_values() + copies_ + (copies_ - 1) + 1; }

    long n_;
    int method_ = 0;  // a fresh pick starts with the distance method
    bool plane_ = false;
    long copies_ = 1;
    long callbacks_ = 0;
};

std::string formula(long a, long k) { return std::to_string(a) + "n + 2c + " + std::to_string(k); }

void usage(std::ostream &out) {
    out << "usage: quenlar-bench-calls [--tool PATH] [--dialog-path DIR] SESSION.json\n";
}

int calls_main(int argc, char **argv) {
    std::string tool = QUENLAR_TOOL_PATH, dialog_dir = QUENLAR_DIALOG_DIR;
    static const option longopts[] = {{"tool", required_argument, nullptr, 't'},
                                      {"dialog-path", required_argument, nullptr, 'd'},
                                      {"help", no_argument, nullptr, 'h'},
                                      {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", longopts, nullptr)) != -1;) {
        if (c == 't') tool = optarg;
        else if (c == 'd') dialog_dir = optarg;
        else if (c == 'h') return usage(std::cout), 0;
        else return usage(std::cerr), 1;
    }
    if (optind + 1 != argc) return usage(std::cerr), 1;

    nlohmann::ordered_json out;
    auto problems = nlohmann::ordered_json::array();
    try {
        const session::Session s = session::load(argv[optind]);
        session::check_part(s);
        if (s.runs.size() != 1) throw Unmodelled("a session of more than one run");
        std::ostream nowhere(nullptr);
        const session::Played played = session::play(s, {tool, dialog_dir}, nowhere);
        for (const auto &v : played.violations) problems.push_back("violation: " + v.text);
        for (const auto &m : played.mismatches) problems.push_back("mismatch: " + m);

        // The journal in pieces: what comes before the first selection, then one piece per
        // selection dialog, i.e. per pass; the last, cancelled selection ends the run.
        std::vector<long> pieces{0};
        for (const standin::Call &c : standin::journal()) {
            if (c.op == standin::HostOp::UF_UI_select_with_class_dialog) pieces.push_back(0);
            ++pieces.back();
        }
        auto segments = nlohmann::ordered_json::array();
        auto add = [&](const std::string &what, long measured, long expected, const std::string &f) {
            segments.push_back({{"what", what}, {"measured", measured}, {"expected", expected}, {"formula", f}});
            if (measured != expected)
                problems.push_back(what + ": " + std::to_string(measured) + " host calls, not " +
                                   std::to_string(expected));
        };
        const auto &passes = s.runs[0].passes;
        if (pieces.size() != passes.size() + 2)
            throw std::runtime_error(std::to_string(pieces.size() - 1) + " selections for " +
                                     std::to_string(passes.size()) + " passes and the closing one");
        // Start of the run: initialise, the displayed part, the first undo mark.
        add("start of the run", pieces[0], 3, "3");
        for (std::size_t p = 0; p < passes.size(); ++p) {
            if (!passes[p].has_dialog || passes[p].response != 1) throw Unmodelled("a pass without its dialog");
            const long n = static_cast<long>(passes[p].picks.size());
            PassModel m(n);
            const long expected = m.pass(passes[p].dialog);
            const long a = 3 + m.callbacks();
            const long k = expected - a * n - 2 * m.copies();
            add("pass " + std::to_string(p + 1), pieces[p + 1], expected, formula(a, k));
            segments.back()["n"] = n;
            segments.back()["c"] = m.copies();
        }
        // The closing selection (dialog, mask, procedures) and the release of an empty input
        // (free and init of the list), then the undo to the last mark, its deletion, the status
        // line and terminate.
        add("end of the run", pieces.back(), 3 + 2 + 4, "9");
        out["segments"] = segments;
    } catch (const Unmodelled &e) {
        std::cerr << argv[optind] << ": the call count model does not cover " << e.what() << "\n";
        return 1;
    } catch (const session::FileError &e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception &e) {
        std::cerr << argv[optind] << ": " << e.what() << "\n";
        return 1;
    }
    out["problems"] = problems;
    out["ok"] = problems.empty();
    std::cout << out.dump() << "\n";
    return problems.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return calls_main(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "quenlar-bench-calls: " << e.what() << "\n";
    }
    return 1;
}
