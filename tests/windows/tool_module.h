// The shipped quenlar.dll as the Windows suites load it: with LoadLibrary from the file the
// build ships, its two entries found with GetProcAddress, the host's two DLLs already loaded.
#pragma once

#include <string>

namespace quenlar_test {

// The path of the shipped module, as Windows names it (the Unix path given to the build,
// mapped to its Wine drive when the program runs under Wine).
std::wstring shipped_module_path();
// The path Windows reports for the module now loaded (loading it when it is not); empty when
// it cannot be loaded.
std::wstring loaded_module_path();
// Unloads the module, as the host does when ufusr_ask_unload answers 1.
void unload_tool();

}  // namespace quenlar_test
