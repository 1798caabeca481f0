// The framework's standard control classes by the names skins give them:
// one table, in the order the application registers them at start-up.
#pragma once

#include "ControlBase/Descriptors.h"

#include <cstddef>
#include <span>

namespace HV {

class LControlFactory;

struct StandardControlClass {
    const char16_t* name;
    // Null until the class is part of the framework.
    ControlCreateFunction creator;
};

// The 37 names (several sharing one class), matched exactly, letter case
// included.
std::span<const StandardControlClass> GetStandardControlClasses();

// Registers every name whose class has a creator, in the table's order. A
// refused registration raises "Failed Result" for the start-up.
void RegisterStandardControls(LControlFactory& factory);

} // namespace HV
