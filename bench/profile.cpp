/*
 * Turns the text of a perf call-chain listing into sample counts by part. Each frame line is split
 * into shared object and symbol, mapped to a part and added to the current chain; a blank line or
 * the end of input closes the chain. A closed chain adds one to samples, one to self and one to
 * charged, so both arrays sum to samples.
 */
#include "profile.h"

#include <vector>

namespace bench {

namespace {

bool starts(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// Parts that keep a charge themselves; work in the other three is charged to the nearest caller
// that passes this test.
bool project(Part p) { return p != Part::runtime && p != Part::system && p != Part::other; }

struct Frame {
    std::string dso, symbol;
};

// "    7f12ab symbol name (/path/lib.so)": false for a line that is no frame.
bool parse_frame(const std::string &line, Frame *f) {
    const std::size_t addr = line.find_first_not_of(" \t");
    if (addr == std::string::npos || line.back() != ')') return false;
    // The last " (" starts the object, so a symbol may hold spaces and parentheses itself. In
    // "7f12 sin (/lib/libm.so.6)" space is 4 and open is 8, which gives the symbol "sin" and, past
    // the last slash, "libm.so.6".
    const std::size_t open = line.rfind(" (");
    const std::size_t space = line.find(' ', addr);
    if (open == std::string::npos || space == std::string::npos || open < space) return false;
    f->dso = line.substr(open + 2, line.size() - open - 3);
    f->symbol = line.substr(space + 1, open - space - 1);
    const std::size_t slash = f->dso.rfind('/');
    if (slash != std::string::npos) f->dso = f->dso.substr(slash + 1);
    return true;
}

}  // namespace

const char *name(Part p) {
    switch (p) {
    case Part::tool: return "tool (quenlar.so)";
    case Part::standin: return "stand-in host (libufun, libufunui)";
    case Part::geometry: return "geometry layer of the stand-in";
    case Part::kernel: return "geometry kernel (OpenCASCADE)";
    case Part::runner: return "session runner (quenlar-session)";
    case Part::runtime: return "C and C++ run-time libraries, loader";
    case Part::system: return "operating system";
    case Part::other: return "other";
    }
    return "?";
}

// Kernel code that the stand-in instantiates from the kernel's headers (its templates and
// inline functions, and calls through the library's PLT) is the kernel's, although it lives in
// libufun.
bool kernel_symbol(const std::string &symbol) {
    for (const char *prefix : {"NCollection_", "Bnd_", "BndLib", "gp_", "gp::", "Geom", "ElCLib", "opencascade::",
                               "Standard_", "TCol", "Precision", "Extrema_", "GC_", "GCPnts_"})
        if (starts(symbol, prefix)) return true;
    return false;
}

Part part_of(const std::string &dso, const std::string &symbol) {
    if (dso == "quenlar.so") return Part::tool;
    if (starts(dso, "libufun")) {
        // Tested before the kernel prefixes, and anywhere in the name, so a template instantiated
        // with a geometry-layer type counts as geometry too.
        if (symbol.find("standin::geom::") != std::string::npos) return Part::geometry;
        return kernel_symbol(symbol) ? Part::kernel : Part::standin;
    }
    if (starts(dso, "libTK") || starts(dso, "libtbb")) return Part::kernel;
    if (dso == "quenlar-session" || starts(dso, "libtinyxml2")) return Part::runner;
    if (starts(dso, "libc.so") || starts(dso, "libstdc++") || starts(dso, "libm.so") || starts(dso, "libgcc_s") ||
        starts(dso, "ld-linux"))
        return Part::runtime;
    if (dso == "[kernel.kallsyms]" || dso == "[vdso]" || dso == "[vsyscall]") return Part::system;
    return Part::other;
}

Breakdown read_perf_script(std::istream &in) {
    Breakdown b;
    std::vector<Part> chain;
    // Closes one sample. A chain of runtime, kernel, tool adds to self[runtime] and
    // charged[kernel]; with no project frame in the chain the charge stays on the innermost one.
    // An empty chain counts nothing, so repeated blank lines do no harm.
    auto sample = [&] {
        if (chain.empty()) return;
        ++b.samples;
        ++b.self[static_cast<int>(chain.front())];
        Part charged = chain.front();
        for (Part p : chain)
            if (project(p)) {
                charged = p;
                break;
            }
        ++b.charged[static_cast<int>(charged)];
        chain.clear();
    };
    std::string line;
    Frame f;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            sample();
            continue;
        }
        if (parse_frame(line, &f) && f.dso != "inlined") chain.push_back(part_of(f.dso, f.symbol));
    }
    // The last sample may end without a blank line.
    sample();
    return b;
}

}  // namespace bench
