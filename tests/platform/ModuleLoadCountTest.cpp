// A module learns how many loads of it are still held.
#include "PlatformControl.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(ModuleLoadCountTest, CountsTheLoadsOfTheModuleHoldingAnAddress)
{
    HMODULE first = LoadLibraryA("PlatformProbe.dll");
    HMODULE second = LoadLibraryA("C:\\Program Files\\Velmora\\PlatformProbe.dll");
    // The bare name and the full path into the module folder both load one module, so that module
    // now holds two loads.
    ASSERT_EQ(first, second);
    const auto probe = reinterpret_cast<const void*>(GetProcAddress(first, "ProbeAnswer"));
    // The count is found through an address inside the module; freeing one load brings it from 2
    // to 1.
    EXPECT_EQ(velmora::platform::ModuleLoadCount(probe), 2u);
    FreeLibrary(second);
    EXPECT_EQ(velmora::platform::ModuleLoadCount(probe), 1u);
    FreeLibrary(first);

    // GetLastError belongs to the program itself, not to a module loaded by name, so its count is
    // 0.
    EXPECT_EQ(velmora::platform::ModuleLoadCount(reinterpret_cast<const void*>(&GetLastError)), 0u)
        << "a library linked in, never loaded by name";
}

} // namespace
