#pragma once

#include "ControlBase/Control.h"
#include "Controls/MenuDescriptor.h"
#include "ObjectBase/TypeName.h"

namespace HV {

// A menu shown as a popup: a control's context menu, a combo menu's
// drop-down part. It works on its own copy of the menu it is given, so the
// caller's menu can change or go without touching what is shown.
class LPopupMenu : public LControl
{
public:
    LPopupMenu(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);

    // Keeps a deep copy of `menu`; E_INVALIDARG for none.
    HRESULT SetMenu(const RCPtr<LMenuDescriptor>& menu);
    // Puts the menu's top-left corner at the pointer, inside the root
    // window's client area, shows it and gives it the focus unless it has
    // it; 0.
    HRESULT ShowAtPointer();

    // The menu's own copy; null until SetMenu.
    const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }

private:
    RCPtr<LMenuDescriptor> m_menu;
};

HV_TYPE_NAME("class HV::LPopupMenu", LPopupMenu);

} // namespace HV
