#pragma once

// The one creator of every control class: registered with the control
// factory under the class names that construct T.

#include "ControlBase/Control.h"
#include "ControlBase/Descriptors.h"

namespace HV {

// Constructs T attached to `parent`, applies the descriptor, creates the
// children, initialises, and only then marks the control created, so that
// its handlers stay silent and the descriptor is applied in its first mode
// until the control is complete.
//
// When any step throws, the half-built control leaves the parent's child
// list (its constructor attached it) before the exception goes on; the
// control and whatever it built go with the last reference.
template <class T>
RCPtr<LControl>& CreateControlOfClass(RCPtr<LControl>& result, LControl* parent,
                                      const RCPtr<LControlDescriptor>& descriptor)
{
    RCPtr<T> control(new T(RCPtr<LControl>(parent), descriptor->GetControlName(), true));
    try {
        control->ApplyDescriptor(descriptor);
        control->CreateChildren(descriptor);
        control->Initialize();
        control->PostInitialize();
    } catch (...) {
        if (parent != nullptr && control->GetParent().Get() == parent)
            parent->GetChildren().Remove(control);
        throw;
    }
    control->SetCreated();
    result = control;
    return result;
}

} // namespace HV
