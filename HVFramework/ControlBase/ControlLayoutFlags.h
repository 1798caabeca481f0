// What the control tree and the painting both read of a control's layout
// rules: whether it is cut to its parent and how many axes it is docked on.
// A control without rules clips and docks nothing.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/Descriptors.h"

namespace HV {

inline bool ClipsToParent(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return !layout || layout->GetClipToParent();
}

inline int DockedAxes(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    if (!layout)
        return 0;
    return (layout->Axis(0).position.docked ? 1 : 0) + (layout->Axis(1).position.docked ? 1 : 0);
}

} // namespace HV
