// How a test reaches the tool. Linked with the tool's objects, the tests see its state record;
// the Windows suites load the shipped module instead, which exports only ufusr and
// ufusr_ask_unload (QUENLAR_SHIPPED_MODULE).
#pragma once

#ifdef QUENLAR_SHIPPED_MODULE
namespace quenlar_test {
// The tool as freshly loaded: the shipped module unloaded and loaded again.
void fresh_tool();
}  // namespace quenlar_test
#else
#include "quenlar.h"
namespace quenlar_test {
// The tool as freshly loaded: its record as static storage starts.
inline void fresh_tool() { g_par = offset_par_t{}; }
}  // namespace quenlar_test
#endif
