// Where the time goes: perf samples of one runner session, by part of the system.
#pragma once

#include <array>
#include <istream>
#include <string>

namespace bench {

enum class Part { tool, standin, geometry, kernel, runner, runtime, system, other };
constexpr int part_count = 8;
const char *name(Part p);  // "tool (quenlar.so)", ...

// The part a sampled function belongs to, by its shared object and its (demangled) name.
Part part_of(const std::string &dso, const std::string &symbol);

struct Breakdown {
    long samples = 0;
    std::array<long, part_count> self{};     // by the function the sample fell in
    std::array<long, part_count> charged{};  // run-time library and system work charged to its caller
};

// Reads the call chains that `perf script -F ip,sym,dso` prints: one frame a line, innermost
// first, a blank line after each sample. Frames the compiler inlined stand for the function
// they were inlined into, which follows them.
Breakdown read_perf_script(std::istream &in);

}  // namespace bench
