#include "Controls/PopupMenu.h"

#include "Controls/PointerPlacement.h"

namespace HV {

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

HRESULT LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor>& menu)
{
    if (!menu)
        return E_INVALIDARG;
    m_menu = menu->Clone();
    return 0;
}

HRESULT LPopupMenu::ShowAtPointer()
{
    PlaceAtPointer(*this, 0);
    SetVisible(true);
    if (!HasFocus())
        SetFocus(true);
    return 0;
}

} // namespace HV
