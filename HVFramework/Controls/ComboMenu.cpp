/*
 * Shows and hides a "popupMenu" part for a drop-down control, and keeps the control's look in step
 * with it. Initialize finds the part and registers for its visibility and item-activated
 * notifications. PostInitialize records the popup's horizontal offset from the layout, and every
 * ShowDropDown starts from that offset, clamped inside the top-level control. While the left
 * button is held, opening hands the press to the menu. When the pointer enters an enabled combo
 * menu while a sibling combo menu is open, the sibling closes and this one opens.
 */
#include "Controls/ComboMenu.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// The conditions bit whose change onto the set state triggers the menu-bar handoff in
// OnConditionsChanged.
constexpr std::uint32_t kHoverBit = 0x0004;

} // namespace

LComboMenu::LComboMenu(const RCPtr<LControl>& parent, const String& name, bool)
    : LDropDownControl(parent, name, false)
{
}

LComboMenu::~LComboMenu() = default;

HRESULT LComboMenu::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification)
{
    // Handlers registered in Initialize get the notification first, with the base class's handling
    // passed as the fallback.
    return m_comboMenuHandlers.Offer(*this, source, notification,
                                     [&] { return LDropDownControl::OnNotification(source, notification); });
}

HRESULT LComboMenu::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_comboMenuHandlers.Remove(source, name);
    return LDropDownControl::Unregister(source, name);
}

HRESULT LComboMenu::ReleaseInternalReferences()
{
    // Handlers are released and the popup reference dropped before the base releases its own.
    m_comboMenuHandlers.Release();
    m_popupMenu = nullptr;
    return LDropDownControl::ReleaseInternalReferences();
}

HRESULT LComboMenu::Initialize()
{
    if (LDropDownControl::Initialize() < 0)
        return E_FAIL;
    // Created before the part lookup, so the handler level exists even when no popup is found.
    auto& handlers = m_comboMenuHandlers.Create(*this);
    m_popupMenu = FindPart<LPopupMenu>(*this, u"popupMenu");
    // A missing popup is not a failure: the control initializes with nothing registered.
    if (!m_popupMenu)
        return 0;
    const ConstRCPtr<LNotificationDistributor> popup(m_popupMenu);
    ThrowIfRegistrationFailed(handlers.Register(&LComboMenu::OnPopupVisibilityChange, popup,
                                                u"NID_VISIBLITY_CONDITION_CHANGE", 0),
                              "HV::LComboMenu::Initialize", "Controls\\ComboMenu", __LINE__);
    ThrowIfRegistrationFailed(handlers.Register(&LComboMenu::OnPopupItemActivated, popup, u"NID_ITEM_ACTIVATED", 0),
                              "HV::LComboMenu::Initialize", "Controls\\ComboMenu", __LINE__);
    // The combo menu alone shows and hides its menu.
    m_popupMenu->SetAutoDismiss(false);
    return 0;
}

HRESULT LComboMenu::PostInitialize()
{
    LDropDownControl::PostInitialize();
    // Read after the base's PostInitialize, from the popup's axis 0 absolute position.
    if (m_popupMenu)
        m_dropDownX = GetAxisRules(*m_popupMenu, 0).position.abs;
    return 0;
}

bool LComboMenu::IsDropDownOpen()
{
    if (!m_popupMenu)
        return false;
    const RCPtr<LLayoutDescriptor>& layout = m_popupMenu->GetLayoutDescriptor();
    const RectT<double>& placement = m_popupMenu->GetPlacementRectangle();
    // A popup whose layout says visible but whose width or height is zero counts as closed.
    return layout && layout->GetIsVisible() && placement.width > 0 && placement.height > 0;
}

HRESULT LComboMenu::ShowDropDown(bool show)
{
    if (!m_popupMenu)
        return 0;
    const RCPtr<LControl> self(this);
    const RCPtr<LPopupMenu> popup = m_popupMenu;
    if (show) {
        // The menu ends at the top-level control's right edge at the
        // latest, and starts at its left edge when it is wider.
        const RCPtr<LControl> top = GetTopLevelControl();
        // Example: top width 800, offset 700, m_dropDownX 0, popup width 200 gives x 700; 900 >
        // 800, so x becomes 600, then 600 - 700 = -100 relative to this control. Without a
        // top-level control, offset and width are 0, so a popup with positive width lands at x 0.
        const double offset = top ? GetAbsolutePosition().x - top->GetAbsolutePosition().x : 0;
        const double topWidth = top ? top->GetPlacementRectangle().width : 0;
        const double width = popup->GetPlacementRectangle().width;
        double x = offset + m_dropDownX;
        if (x + width > topWidth)
            x = std::max(0.0, topWidth - width);
        x -= offset;
        // The position is written only when it differs from the current one.
        if (GetAxisRules(*popup, 0).position.abs != x)
            SetAbsolutePosition(*popup, 0, x);
    }
    popup->SetVisible(show);
    if (!show) {
        SelectRestingLook();
        return 0;
    }
    popup->SetFocus(true);
    SelectLook(kLookOpen);
    // The press point is moved into the popup's frame by its placement origin and rounded to whole
    // pixels.
    if ((GetConditions() & kLeftPressed) != 0) {
        // The press that opened the menu goes on in it: the user can drag
        // onto an entry and release there.
        const RectT<double>& placement = popup->GetPlacementRectangle();
        const PointT<double>& press = GetPressPoint();
        static_cast<UITarget&>(*popup).OnCaptureStart(
            1, PointT<double>{std::round(press.x - placement.x), std::round(press.y - placement.y)});
    }
    return 0;
}

void LComboMenu::SelectRestingLook()
{
    SelectLook(IsHovered() ? kLookHover : kLookNormal);
}

void LComboMenu::UpdateLook()
{
    // Disabled wins over open, and open wins over hover.
    if (!IsEnabled(true))
        SelectLook(kLookDisabled);
    else if (IsDropDownOpen())
        SelectLook(kLookOpen);
    else
        SelectRestingLook();
}

void LComboMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const RCPtr<LControl> self(this);
    UpdateLook();
    // Only on the pointer's arrival: the hover bit changed and is now set. The control also needs
    // a parent and must be enabled.
    if (record && ((record->GetCurrent() ^ record->GetPrevious()) & kHoverBit) != 0 &&
        (record->GetCurrent() & kHoverBit) != 0 && m_parent && IsEnabled(true)) {
        // In a bar, the open menu follows the pointer; it passes over a
        // disabled combo menu.
        RCPtr<LComboMenu> open;
        ChildControlList& siblings = m_parent->GetChildren();
        // Walks siblings from last to first and stops at the first open combo menu. If that is
        // this control, nothing changes.
        for (std::uint32_t i = siblings.GetCount(); i-- > 0 && !open;) {
            auto* sibling = dynamic_cast<LComboMenu*>(siblings.GetAt(i, 0).Get());
            if (sibling != nullptr && sibling->IsDropDownOpen())
                open = RCPtr<LComboMenu>(sibling);
        }
        if (open && open.Get() != this) {
            open->ShowDropDown(false);
            ShowDropDown(true);
        }
    }
    LDropDownControl::OnConditionsChanged(record);
}

HRESULT LComboMenu::OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // Also runs when the popup's visibility changes without ShowDropDown, so the look follows the
    // popup.
    if (IsDropDownOpen())
        SelectLook(kLookOpen);
    else
        SelectRestingLook();
    return 0;
}

HRESULT LComboMenu::OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    const RCPtr<LControl> self(this);
    // An activated entry closes the menu and returns the control to its resting look.
    if (m_popupMenu)
        m_popupMenu->SetVisible(false);
    SelectRestingLook();
    return 1;
}

} // namespace HV
