#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A panel that switches between pages with a row of tab buttons: the
// children of "buttonHolder" are the tabs, named by their control names,
// and the child of "pageHolder" at a button's index is its page. Only the
// selected tab's page is visible; every selection, also of the tab already
// selected, is reported with "NID_TAB_SELECTED" and the page as payload.
//
// The selection is a name, not an index: it stays on the button of that
// name when buttons move, and is kept even when no button has it.
class LTabControl : public LPanel
{
public:
    LTabControl(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LTabControl() override;

    // -- Operations the tab control adds -------------------------------------
    // Controls are answered by reference; a null control when there is none.
    // The number of tab buttons; 0 without a button holder.
    virtual std::uint32_t GetTabCount();
    // The index of the last button named exactly `name`; -1 for none.
    virtual std::int32_t FindTab(const String& name);
    virtual std::int32_t GetSelectedIndex();
    virtual const RCPtr<LControl>& GetSelectedPage();
    virtual const String& GetSelectedTabName();
    virtual const RCPtr<LControl>& GetPage(const String& name);
    virtual const RCPtr<LControl>& GetPageAt(std::int32_t index);
    virtual const RCPtr<LControl>& GetTabButton(const String& name);
    virtual const RCPtr<LControl>& GetTabButtonAt(std::int32_t index);
    // Shows the tab's page alone and reports it; E_FAIL without both
    // holders, else 0 (also for a name no button has: every page hidden).
    virtual HRESULT SelectTab(const String& name);
    // The index-th button in tab order; E_FAIL past the buttons or for a
    // child that is no button.
    virtual HRESULT SelectTabAt(std::int32_t index);
    // Called with the new tab's index (-1 for none) once its name is
    // stored, before its page is shown.
    virtual void OnTabSelected(std::int32_t index);

    const RCPtr<LControl>& GetButtonHolder() const { return m_buttonHolder; }
    const RCPtr<LControl>& GetPageHolder() const { return m_pageHolder; }

    // -- Overrides -----------------------------------------------------------
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // E_FAIL without a button holder, a first button or a page holder.
    HRESULT Initialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnTabButtonClick(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);
    // The holder's child at `index` (attach order) when the index lies
    // below `limit`; a null control otherwise.
    static const RCPtr<LControl>& ChildAt(const RCPtr<LControl>& holder, std::int32_t index, std::uint32_t limit);

    ControlHandlerLevel<LTabControl> m_tabHandlers;
    RCPtr<LControl> m_buttonHolder;
    RCPtr<LControl> m_pageHolder;
    String m_selectedTabName;
};

HV_TYPE_NAME("class HV::LTabControl", LTabControl);

} // namespace HV
