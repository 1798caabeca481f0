// The modifier flags that pointer and key input carry in the controls'
// tests, as the root window passes them on.
#pragma once

#include "ControlBase/RootWindow.h"

inline constexpr int kCtrl = HV::LRootWindow::kModifierCtrl;
inline constexpr int kShift = HV::LRootWindow::kModifierShift;
