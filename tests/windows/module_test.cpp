// The Windows suites run the file the build ships, loaded as a Windows host loads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host_test.h"
#include "quenlar.h"
#include "tool_entry.h"
#include "tool_module.h"

namespace {

std::string narrow(const std::wstring &w) {
    std::string r;
    for (wchar_t c : w) r += c < 0x80 ? static_cast<char>(c) : '?';
    return r;
}

TEST(ShippedModule, IsTheFileTheBuildShips) {
    quenlar_test::fresh_tool();
    std::wstring loaded = quenlar_test::loaded_module_path();
    std::wstring shipped = quenlar_test::shipped_module_path();
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(CompareStringOrdinal(loaded.c_str(), -1, shipped.c_str(), -1, TRUE), CSTR_EQUAL)
        << "loaded " << narrow(loaded) << ", the build ships " << narrow(shipped);
    // The host's own libraries are the stand-in's, loaded once, beside the program.
    EXPECT_NE(GetModuleHandleW(L"libufun.dll"), nullptr);
    EXPECT_NE(GetModuleHandleW(L"libufunui.dll"), nullptr);
}

TEST(ShippedModule, MayBeUnloadedAtOnce) {
    quenlar_test::fresh_tool();
    EXPECT_EQ(ufusr_ask_unload(), 1);
}

}  // namespace
