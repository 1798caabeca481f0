// The control factory's operations on controls: creating them through the
// registered creators, re-applying the skin, and finding a control's string
// table.

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"

namespace HV {

// The table ID is the prefix, "|" and `id`: an owner whose descriptor has the class "Button" asks
// for "Tips" as "Button|Tips". An owner without a descriptor leaves the prefix empty, so the ID
// starts with "|".
ConstRCPtr<LStringTable> LControlFactory::GetStringTable(const LControl* owner, const String& id) const
{
    String prefix;
    if (owner == nullptr)
        prefix = m_applicationName;
    else if (owner->GetControlDescriptor())
        prefix = owner->GetControlDescriptor()->GetClassName();
    return GetStringTableById(prefix + u"|" + id);
}

// A null descriptor gives null. The creator is looked up by class name only once and stored on the
// descriptor, so later controls of that descriptor skip the registry. A class that was never
// registered raises from GetControlCreateFunction before anything is created.
RCPtr<LControl> LControlFactory::CreateControl(const RCPtr<LControlDescriptor>& descriptor, LControl* parent)
{
    if (!descriptor)
        return nullptr;
    ControlCreateFunction creator = descriptor->GetCreator();
    if (creator == nullptr) {
        GetControlCreateFunction(descriptor->GetClassName(), creator);
        descriptor->SetCreator(creator);
    }
    RCPtr<LControl> control;
    if (creator != nullptr)
        creator(control, parent, descriptor);
    return control;
}

RCPtr<LControl> LControlFactory::CreateRootControl(const String& controlName, const RCPtr<LRootWindow>& rootWindow)
{
    const RCPtr<LControlDescriptor> descriptor = FindControlDescriptor(controlName);
    if (!descriptor)
        return nullptr;
    // A top-level control's visibility is never read from the document, so it is set here before
    // the control is built from the layout.
    if (descriptor->GetLayout())
        descriptor->GetLayout()->SetIsVisible(true);
    RCPtr<LControl> control = CreateControl(descriptor, nullptr);
    if (control)
        control->SetRootWindow(rootWindow);
    return control;
}

// E_FAIL for a null control or when the current skin has no top-level descriptor of the control's
// name; otherwise the control's own result.
HRESULT LControlFactory::ApplySkinToControl(const RCPtr<LControl>& control)
{
    if (!control)
        return E_FAIL;
    const RCPtr<LControlDescriptor> descriptor = FindControlDescriptor(control->GetName());
    if (!descriptor)
        return E_FAIL;
    return control->ApplyDescriptor(descriptor);
}

} // namespace HV
