#pragma once

#include "ControlBase/Control.h"
#include "Controls/CheckedListBox.h"
#include "Controls/ControlKit.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationQueue.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// Payload of a menu command: the menu that sent it and the index of the
// chosen entry in that menu (-1 when no row was current). Commands come at
// the pace of the user's clicks, but every one of them makes one, so they
// share a pool.
class LMenuActivationParam : public virtual LRefCountedObject, public PooledAllocation<LMenuActivationParam>
{
public:
    static RCPtr<LMenuActivationParam> Create(const RCPtr<LMenuDescriptor>& menu, std::int32_t index);

    const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }
    std::int32_t GetIndex() const { return m_index; }

private:
    LMenuActivationParam(const RCPtr<LMenuDescriptor>& menu, std::int32_t index) : m_menu(menu), m_index(index) {}

    RCPtr<LMenuDescriptor> m_menu;
    std::int32_t m_index;
};

// A menu shown as a popup: a control's context menu, a combo menu's
// drop-down part. One row per entry, stamped from the "templateItem" child;
// an entry's check mark is the row's check box. It works for a target
// control: before it shows, the target updates the command entries; when an
// entry is chosen, the entry's command goes to the target as a
// notification. Entries with sub-entries open a submenu beside their row,
// a child popup menu that shows the entry itself.
//
// The menu works on its own copy of the menu it is given, so the caller's
// menu can change or go without touching what is shown.
class LPopupMenu : public LCheckedListBox
{
public:
    // How long the pointer rests on an entry before its submenu opens or
    // the open one closes, in milliseconds of the application clock.
    static constexpr DWORD kSubmenuHoverDelay = 250;

    LPopupMenu(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LPopupMenu() override;

    // Keeps a deep copy of `menu`, fills its empty hot-key texts from the
    // key bindings and rebuilds the rows: RebuildRows' result, or
    // E_INVALIDARG for none.
    HRESULT SetMenu(const RCPtr<LMenuDescriptor>& menu);
    // Sends the menu's commands to `queue`, delivered at its next
    // processing. E_INVALIDARG for null; E_FAIL once a target is set.
    HRESULT SetMenuTarget(const RCPtr<LNotificationQueue>& queue);
    // Puts the menu's top-left corner at the pointer, inside the root
    // window's client area, shows it and gives it the focus unless it has
    // it; 0.
    HRESULT ShowAtPointer();
    // Takes the record's enabled flag, check mark and label into entry
    // `index` and refreshes its row: 1 when nothing differs, E_INVALIDARG
    // past the end, else 0. A separator keeps its flags and an entry with
    // sub-entries its check mark.
    HRESULT SetItemInfo(std::uint32_t index, const LMenuItemInfo& info);
    // E_INVALIDARG for an entry without sub-entries.
    HRESULT OpenSubmenu(std::uint32_t index);
    void CloseSubmenu();
    // Removes the whole chain of menus this one belongs to from its owner.
    HRESULT Dismiss();
    // Where commands go: the queue set by SetMenuTarget, else the first
    // ancestor that is not a popup menu; null without either.
    ConstRCPtr<LNotificationReceiver> GetMenuTarget() const;

    // The menu's own copy; null until SetMenu.
    const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }
    const RCPtr<LPopupMenu>& GetOpenSubmenu() const { return m_openSubmenu; }
    const RCPtr<LMenuItemDescriptor>& GetSubmenuEntry() const { return m_submenuEntry; }
    std::int32_t GetSeparatorHeight() const { return m_separatorHeight; }
    std::int32_t GetColumnMargin() const { return m_sideMargin; }
    bool IsHoverTimerActive() const { return m_hoverTimerActive; }
    bool IsDismissed() const { return m_dismissed; }
    // Set (the default): the menu hides on activation and goes on Escape
    // and when it loses the focus. A combo menu's drop-down clears it.
    bool GetAutoDismiss() const { return m_autoDismiss; }
    void SetAutoDismiss(bool autoDismiss) { m_autoDismiss = autoDismiss; }
    // The control whose menu-item update fills the entries; looked up from
    // the target on first use unless an owner (a menu bar) sets its own.
    void SetItemUpdater(const RCPtr<LMenuItemUpdater>& updater) { m_itemUpdater = updater; }

    // -- Overrides of the control ---------------------------------------
    HRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // A click on a menu never moves the focus.
    int FocusOnClick(const RCPtr<LControl>& clicked) override;
    void OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdle() override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    // -- Overrides of the list ------------------------------------------
    void OnSelectionChanged() override;
    void OnItemActivated() override;
    // The whole activation of an entry is OnItemActivated: a submenu entry
    // leaves the menu open, a command hides and dismisses it itself.
    void ActivateItem(std::uint32_t index) override;
    int CreateRowControls() override;
    int UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition) override;
    std::int32_t GetTotalItemsHeight() override;
    bool IsItemSelectable(std::uint32_t index) override;
    // Entries keep the menu's order: E_NOTIMPL.
    int SwapItems(std::uint32_t a, std::uint32_t b) override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;
    HRESULT ReleaseInternalReferences() override;

    // The width entry `index` needs: its label in the row font plus its
    // hot-key text in the "hotKeyLabel" font, plus the column margin; 0
    // without a menu or past the end.
    virtual std::int32_t GetItemWidth(std::uint32_t index);

private:
    HRESULT FillFromStringTable();
    HRESULT FillHotKeyTexts(const RCPtr<LMenuDescriptor>& menu);
    int RebuildRows();
    void ApplyDefaultSizeRules();
    HRESULT ShowEntryOfParent(std::uint32_t index);
    void SyncParentRow();
    // Gives the open submenu the focus and selects its first entry.
    void EnterSubmenu();
    // Hides the menu without its parent dismissing the chain.
    void HideInChain();
    void StartHoverTimer();
    void StopHoverTimer();
    void RefreshItemsFromTarget();
    LPopupMenu* ParentMenu() const;
    // The entry the list's current item shows; null for none.
    LMenuItemDescriptor* CurrentEntry() const;
    bool PointerInsideItemRow(std::uint32_t index);
    HRESULT OnRowHoverChange(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LPopupMenu> m_menuHandlers;
    RCPtr<LMenuDescriptor> m_menu;
    RCPtr<LPopupMenu> m_openSubmenu;
    RCPtr<LMenuItemDescriptor> m_submenuEntry;
    ConstRCPtr<LNotificationReceiver> m_explicitTarget;
    RCPtr<LMenuItemUpdater> m_itemUpdater;
    bool m_hoverTimerActive = false;
    DWORD m_hoverStart = 0;
    bool m_closingSubmenu = false;
    bool m_autoDismiss = true;
    bool m_dismissed = false;
    std::int32_t m_separatorHeight = 0;
    std::int32_t m_separatorCount = 0;
};

HV_TYPE_NAME("class HV::LPopupMenu", LPopupMenu);
HV_TYPE_NAME("class HV::LMenuActivationParam", LMenuActivationParam);

} // namespace HV
