#pragma once

#include "Controls/DropDownControl.h"
#include "Controls/PopupMenu.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A button-like control that opens its "popupMenu" part, a popup menu,
// when pressed ("Framework.ComboMenu"). Combo menus side by side under one
// parent work as a menu bar: while one is open, moving the pointer onto
// another closes the first and opens the second.
//
// The popup menu never dismisses itself here: the combo menu only shows and
// hides it. Without a "popupMenu" part the control stays a plain button
// that opens nothing.
class LComboMenu : public LDropDownControl
{
public:
    // Looks by index.
    static constexpr std::int32_t kLookNormal = 0;
    static constexpr std::int32_t kLookHover = 1;
    static constexpr std::int32_t kLookOpen = 2;
    static constexpr std::int32_t kLookDisabled = 3;

    LComboMenu(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LComboMenu() override;

    // -- Drop-down control -------------------------------------------------------
    // The popup's layout says visible and it has an extent.
    bool IsDropDownOpen() override;
    // Shows the popup below the control, moved left so that it ends inside
    // the top-level control, with the focus; hides it. 0.
    HRESULT ShowDropDown(bool show) override;

    // The "popupMenu" part; null without one.
    const RCPtr<LPopupMenu>& GetPopupMenu() const { return m_popupMenu; }
    // The popup's horizontal offset as the layout gave it.
    double GetDropDownX() const { return m_dropDownX; }

    // -- Control operations ------------------------------------------------------
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;
    HRESULT ReleaseInternalReferences() override;

private:
    // Look 1 while the pointer is over the control, else 0.
    void SelectRestingLook();
    void UpdateLook();
    HRESULT OnPopupVisibilityChange(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification);
    HRESULT OnPopupItemActivated(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LComboMenu> m_comboMenuHandlers;
    RCPtr<LPopupMenu> m_popupMenu;
    double m_dropDownX = 0;
};

HV_TYPE_NAME("class HV::LComboMenu", LComboMenu);

} // namespace HV
