/*
 * Implements a popup menu as a checked list box whose rows mirror a menu descriptor, with
 * cascading submenus, hot-key texts and dismissal. SetMenu or FillFromStringTable installs the
 * descriptor, FillHotKeyTexts writes shortcut texts from the target's bindings, and RebuildRows
 * sizes the list and copies each entry's state into its check record. A submenu is a child popup
 * menu that shares the parent's target, updater and auto-dismiss flag, and it shows the parent's
 * own entry object. Activation distributes NID_ITEM_ACTIVATED and delivers the entry's command to
 * the target, while Dismiss climbs to the top menu before removing it from its owner.
 */
#include "Controls/PopupMenu.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"
#include "Controls/CheckedListBoxItem.h"
#include "Controls/ComboMenu.h"
#include "Controls/MainMenu.h"
#include "Controls/PointerPlacement.h"
#include "Renderer/Renderer.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "System/Keys/KeyBindingTable.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"

#include <algorithm>
#include <cmath>

namespace HV {

namespace {

// Key-down code words without modifiers; any modifier makes the key the
// list's.
constexpr std::int32_t kKeyLeft = 0x20250000;
constexpr std::int32_t kKeyRight = 0x20270000;
constexpr std::int32_t kKeyEscape = 0x201B0000;

// Condition bits.
constexpr std::uint32_t kFocusBits = 0x01 | 0x02;
constexpr std::uint32_t kVisibleWithAncestors = 0x800;
constexpr std::uint32_t kHoverOrHighlight = 0x1000;

// Looks of the check box: empty, checked, checked under the pointer.
constexpr std::int32_t kCheckBoxEmptyLook = 0;
constexpr std::int32_t kCheckBoxCheckedLook = 7;
constexpr std::int32_t kCheckBoxCheckedHoverLook = 8;
// The look of a row past the last entry.
constexpr std::int32_t kEmptyRowLook = 0;

// Between the check mark column and the hot-key column of the widest row.
constexpr std::int32_t kColumnGap = 20;

// Returns zero when there is no application instance, so a hover timer started then measures from
// zero.
DWORD ApplicationMilliseconds()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetMilliseconds() : 0;
}

// An entry with children opens a submenu instead of running a command.
bool HasSubEntries(const LMenuItemDescriptor& entry)
{
    return entry.GetCount() > 0;
}

// The first key bound to `command` in `table`; the empty code for none.
KeyCode FirstKey(const KeyBindingTable* table, const String& command)
{
    // A null table yields the empty code, which the callers treat as no binding.
    return table != nullptr ? table->GetFirstKeyCode(command) : KeyCode{};
}

const KeyBindingTable* BindingsOf(LGlobalHotKeyManager* manager)
{
    return manager != nullptr ? &manager->GetBindings() : nullptr;
}

} // namespace

// -- Activation payload -------------------------------------------------------------

RCPtr<LMenuActivationParam> LMenuActivationParam::Create(const RCPtr<LMenuDescriptor>& menu, std::int32_t index)
{
    return RCPtr<LMenuActivationParam>(new LMenuActivationParam(menu, index));
}

// -- Construction -------------------------------------------------------------------

LPopupMenu::LPopupMenu(const RCPtr<LControl>& parent, const String& name, bool)
    : LCheckedListBox(parent, name, false)
{
}

LPopupMenu::~LPopupMenu() = default;

HRESULT LPopupMenu::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification)
{
    // m_menuHandlers (the row hover handlers) gets the notification with the list box's own
    // handling passed as the fallback.
    return m_menuHandlers.Offer(*this, source, notification,
                                [&] { return LCheckedListBox::OnNotification(source, notification); });
}

HRESULT LPopupMenu::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The handler level forgets the source's registrations before the base unregisters it.
    m_menuHandlers.Remove(source, name);
    return LCheckedListBox::Unregister(source, name);
}

HRESULT LPopupMenu::ReleaseInternalReferences()
{
    // Clears every reference the menu holds, so none of them keeps a submenu, target, updater or
    // descriptor alive past the release.
    m_menuHandlers.Release();
    m_openSubmenu = nullptr;
    m_submenuEntry = nullptr;
    m_explicitTarget = nullptr;
    m_itemUpdater = nullptr;
    m_menu = nullptr;
    return LCheckedListBox::ReleaseInternalReferences();
}

HRESULT LPopupMenu::Initialize()
{
    const HRESULT base = LCheckedListBox::Initialize();
    // The handler level is created even when the base failed; the failure is then turned into
    // E_FAIL.
    m_menuHandlers.Create(*this);
    if (base < 0)
        return E_FAIL;
    ApplyDefaultSizeRules();
    // -1 marks the side margin as unmeasured, and RebuildRows measures it from a row the first
    // time it runs.
    m_sideMargin = -1;
    // The menu holds the focus even under an owner that cannot take it.
    SetFocusScope(true);
    SetPopupMode(true);
    SetCheckBoxesClickThrough(true);
    // A string table, if there is one, becomes the initial menu; without one the result is 1 and
    // the menu stays empty.
    return FillFromStringTable();
}

HRESULT LPopupMenu::PostInitialize()
{
    const HRESULT result = LCheckedListBox::PostInitialize();
    // A menu reaches past its owner's edges.
    SetClipToParent(false);
    SetVisible(false);
    ApplyDefaultSizeRules();
    return result;
}

HRESULT LPopupMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const HRESULT result = LCheckedListBox::ApplyDescriptor(descriptor);
    // With a menu installed, the new descriptor's rows are rebuilt from it, starting from no
    // selection.
    if (m_menu) {
        ClearSelection();
        RebuildRows();
    }
    return result;
}

void LPopupMenu::ApplyDefaultSizeRules()
{
    if (!m_layoutDescriptor)
        return;
    for (int axis = 0; axis < 2; ++axis) {
        SizeLimitRule minimum;
        SizeLimitRule maximum;
        m_layoutDescriptor->GetSizeLimits(axis, minimum, maximum);
        // A limit with both parts zero counts as unset.
        const bool noMinimum = minimum.abs == 0 && minimum.rel == 0;
        const bool noMaximum = maximum.abs == 0 && maximum.rel == 0;
        // Axes with both limits set are left alone. Otherwise only a missing minimum gets a value,
        // and the maximum is written back as it was.
        if (!noMinimum && !noMaximum)
            continue;
        if (noMinimum) {
            minimum = SizeLimitRule();
            // The minimum width is the current placement width, truncated; the minimum height is
            // one row.
            minimum.abs = axis == 0 ? std::trunc(m_placement.width) : GetRowHeight();
        }
        SetSizeLimits(axis, minimum, maximum);
    }
}

HRESULT LPopupMenu::FillFromStringTable()
{
    const ConstRCPtr<LStringTable> table = GetStringTable();
    // A missing string table is not an error: the result is 1 and no menu is set.
    if (!table)
        return 1;
    // In ID order; entries without a "." (such as "LABEL") name no entry
    // and the reader leaves them out.
    Array<StringTableEntry> entries;
    table->GetEntries(entries);
    return SetMenu(LMenuDescriptor::CreateFromStrings(entries));
}

// -- The menu ----------------------------------------------------------------------------

HRESULT LPopupMenu::SetMenu(const RCPtr<LMenuDescriptor>& menu)
{
    if (!menu)
        return E_INVALIDARG;
    CloseSubmenu();
    // The menu works on its own copy, so hot-key texts and state changes never reach the caller's
    // descriptor.
    m_menu = menu->Clone();
    // Hot-key texts go in before RebuildRows, because row widths are measured with them.
    FillHotKeyTexts(m_menu);
    return RebuildRows();
}

HRESULT LPopupMenu::SetMenuTarget(const RCPtr<LNotificationQueue>& queue)
{
    if (!queue)
        return E_INVALIDARG;
    // The target can be set only once; a second call fails and leaves the first target in place.
    if (m_explicitTarget)
        return E_FAIL;
    // Commands then go to the queue's posting receiver instead of to the owning control.
    m_explicitTarget = queue->GetPostingReceiver();
    if (m_menu) {
        FillHotKeyTexts(m_menu);
        RebuildRows();
    }
    return 0;
}

LPopupMenu* LPopupMenu::ParentMenu() const
{
    // Non-null only when this menu is a submenu of another popup menu.
    return dynamic_cast<LPopupMenu*>(m_parent.Get());
}

ConstRCPtr<LNotificationReceiver> LPopupMenu::GetMenuTarget() const
{
    if (m_explicitTarget)
        return m_explicitTarget;
    // Without an explicit target, the nearest ancestor that is not a popup menu receives commands,
    // so a submenu's commands reach the same owner as its top menu's.
    for (LControl* control = m_parent.Get(); control != nullptr; control = control->GetParent().Get()) {
        if (dynamic_cast<LPopupMenu*>(control) == nullptr)
            return ConstRCPtr<LNotificationReceiver>(control);
    }
    return nullptr;
}

HRESULT LPopupMenu::FillHotKeyTexts(const RCPtr<LMenuDescriptor>& menu)
{
    const ConstRCPtr<LNotificationReceiver> target = GetMenuTarget();
    if (!menu || !target)
        return E_FAIL;
    RCPtr<LRootWindow> window = GetRootWindow();
    // An explicit target needs this menu's root window to decide whether the window's bindings
    // apply.
    if (m_explicitTarget && !window)
        return E_FAIL;

    // Where shortcuts are looked up: for the owning control, its own keys
    // and its window's; for the queue of this menu's window, the window's;
    // for any other queue, only the application's.
    const LControl* control = nullptr;
    // For the owner, the window is the owner's own; for a queue that is not this window's posting
    // receiver, the window bindings are dropped below.
    if (!m_explicitTarget) {
        control = dynamic_cast<const LControl*>(target.Get());
        window = control != nullptr ? control->GetRootWindow() : nullptr;
    } else if (target != window->GetPostingReceiver()) {
        window = nullptr;
    }
    const KeyBindingTable* windowKeys = window ? BindingsOf(window->GetHotKeys()) : nullptr;
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    const KeyBindingTable* globalKeys = application != nullptr ? BindingsOf(application->GetHotKeys()) : nullptr;

    // The lambda passes itself along to recurse into submenu entries; entries with children get no
    // text themselves.
    auto fill = [&](auto& self, const LMenuDescriptor& level) -> void {
        for (std::uint32_t i = 0; i < level.GetCount(); ++i) {
            LMenuItemDescriptor& entry = *level.GetEntry(i);
            if (HasSubEntries(entry)) {
                self(self, entry);
                continue;
            }
            // A text the menu came with is the author's choice.
            if (!entry.GetHotKeyText().IsEmpty())
                continue;
            const String& command = entry.GetCommand();
            // Lookup order is the owner's local key, then the window's first binding, then the
            // application's, so a command bound only globally shows the global key.
            KeyCode key = control != nullptr ? control->GetLocalHotKey(command) : KeyCode{};
            if (key.IsEmpty())
                key = FirstKey(windowKeys, command);
            if (key.IsEmpty())
                key = FirstKey(globalKeys, command);
            if (!key.IsEmpty())
                entry.SetHotKeyText(KeyCode::ToString(key.code));
        }
    };
    fill(fill, *menu);
    return 0;
}

int LPopupMenu::RebuildRows()
{
    if (!m_menu)
        return 0;
    const std::uint32_t count = m_menu->GetCount();
    SetItemCount(count);
    // The last row control serves as the measuring template for the margin and the separator
    // height; without such a row nothing is measured and 1 is returned.
    const RCPtr<LControl> last = GetRowCount() > 0 ? GetRowControl(GetRowCount() - 1) : nullptr;
    auto* row = dynamic_cast<LListBoxItem*>(last.Get());
    if (row == nullptr)
        return 1;

    if (m_sideMargin == -1) {
        std::int32_t checkRight = 0;
        if (const RCPtr<LControl>& check = row->FindChildControl(u"checkBox")) {
            const RectT<double>& r = check->GetPlacementRectangle();
            checkRight = static_cast<std::int32_t>(r.x + r.width);
        }
        const std::int32_t rowWidth = static_cast<std::int32_t>(row->GetPlacementRectangle().width);
        std::int32_t hotKeyRight = rowWidth;
        if (const RCPtr<LControl>& label = row->FindChildControl(u"hotKeyLabel")) {
            const RectT<double>& r = label->GetPlacementRectangle();
            hotKeyRight = static_cast<std::int32_t>(r.x + r.width);
        }
        // Example: check box right edge 24, row width 300, hot-key label right edge 290 gives a
        // margin of 24 + 20 + 300 - 290 = 54, the width a row needs besides its label and hot-key
        // text.
        m_sideMargin = checkRight + kColumnGap + rowWidth - hotKeyRight;
    }

    // A separator row is as high as its look makes it with no text.
    const String text = row->GetText();
    const bool separator = row->GetSeparator();
    // The template row is turned into an empty separator, measured, and then restored with its own
    // text and separator state.
    row->SetSeparator(true);
    row->SetControlText(String());
    row->RecalcPlacement();
    m_separatorHeight = static_cast<std::int32_t>(row->GetPlacementRectangle().height);
    row->SetSeparator(separator);
    row->SetControlText(text);
    row->RecalcPlacement();

    m_separatorCount = 0;
    m_widestWidth = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RCPtr<LMenuItemDescriptor>& entry = m_menu->GetEntry(i);
        CheckedItemRecord& record = GetCheckRecord(i);
        // The record points at the descriptor entry, so the entry is the row's item data.
        record.data = ConstRCPtr<LTaggableObject>(entry.Get());
        record.value = 0;
        // Rows of submenu entries show the alternate looks (an arrow).
        record.alternateLook = HasSubEntries(*entry);
        record.checked = entry->GetCheckMark() != 0;
        record.separator = entry->IsSeparator();
        if (record.separator)
            ++m_separatorCount;
        // The widest row decides the menu width.
        m_widestWidth = std::max(m_widestWidth, GetItemWidth(i));
    }
    RecountCheckedItems();
    // The width is the widest row plus the scroll bar width; the content height counts separators
    // at their own height.
    SetAbsoluteSize(*this, 0, m_widestWidth + GetScrollBarSizes().x);
    SetContentHeight(GetTotalItemsHeight());
    RelayoutRows();
    RefreshRows(0);
    return 0;
}

std::int32_t LPopupMenu::GetItemWidth(std::uint32_t index)
{
    if (!m_menu || index >= m_menu->GetCount() || GetRowCount() == 0)
        return 0;
    const RCPtr<LMenuItemDescriptor>& entry = m_menu->GetEntry(index);
    const RCPtr<LControl>& row = GetRowControl(GetRowCount() - 1);
    const ConstRCPtr<LMeasurementRenderer> renderer = LFrameworkApp::GetMeasurementRendererOfApp();
    float width = 0;
    if (row && renderer) {
        if (!entry->GetLabel().IsEmpty())
            width += renderer->MeasureString(entry->GetLabel(), row->GetFont()).width;
        const RCPtr<LControl>& label = row->FindChildControl(u"hotKeyLabel");
        if (label && !entry->GetHotKeyText().IsEmpty())
            width += renderer->MeasureString(entry->GetHotKeyText(), label->GetFont()).width;
    }
    // Example: a label of 80.4 and a hot-key text of 30.3 round to 111, and a margin of 54 gives
    // 165. Without a renderer or row only the margin is returned.
    return static_cast<std::int32_t>(std::lround(width)) + m_sideMargin;
}

std::int32_t LPopupMenu::GetTotalItemsHeight()
{
    const std::int32_t count = m_menu ? static_cast<std::int32_t>(m_menu->GetCount()) : 0;
    // Example: 10 entries with 2 separators of height 8 and rows of height 20 give 2*8 + 8*20 =
    // 176.
    return m_separatorCount * m_separatorHeight + (count - m_separatorCount) * GetRowHeight();
}

bool LPopupMenu::IsItemSelectable(std::uint32_t index)
{
    if (!m_menu || index >= m_menu->GetCount())
        return false;
    const RCPtr<LMenuItemDescriptor>& entry = m_menu->GetEntry(index);
    // Disabled entries and separators are not selectable, and neither is any index outside the
    // menu.
    return entry->GetEnabled() != 0 && !entry->IsSeparator();
}

int LPopupMenu::SwapItems(std::uint32_t, std::uint32_t)
{
    return E_NOTIMPL;
}

HRESULT LPopupMenu::SetItemInfo(std::uint32_t index, const LMenuItemInfo& info)
{
    if (index >= GetItemCount() || !m_menu || index >= m_menu->GetCount())
        return E_INVALIDARG;
    LMenuItemDescriptor& entry = *m_menu->GetEntry(index);
    const bool enabled = entry.GetEnabled() != 0;
    const bool checked = entry.GetCheckMark() != 0;
    // 1 means nothing differed and nothing was updated.
    if (enabled == info.enabled && checked == info.checkMark && entry.GetLabel() == info.label)
        return 1;
    // Separators keep their state, and entries with sub-entries never take a check mark.
    if (!entry.IsSeparator()) {
        entry.SetEnabled(info.enabled);
        if (!HasSubEntries(entry))
            entry.SetCheckMark(info.checkMark);
    }
    if (entry.GetLabel() != info.label) {
        entry.SetLabel(info.label);
        // A new label can change the widest row, so the rows and the menu size are rebuilt.
        RebuildRows();
    }
    // The record is synced from the entry rather than from info, since the entry may have refused
    // the check mark.
    GetCheckRecord(index).checked = entry.GetCheckMark() != 0;
    RecountCheckedItems();
    std::int32_t position = -1;
    UpdateRowFromItem(index, position);
    return 0;
}

// -- Rows --------------------------------------------------------------------------------

int LPopupMenu::CreateRowControls()
{
    const std::uint32_t before = GetRowCount();
    const int result = LCheckedListBox::CreateRowControls();
    // When the base added rows, the last row is subscribed to hover changes so that
    // OnRowHoverChange can update the status text and the row's looks.
    if (GetRowCount() > before) {
        if (const RCPtr<LControl>& row = GetRowControl(GetRowCount() - 1)) {
            const HRESULT registered = m_menuHandlers.Create(*this).Register(
                &LPopupMenu::OnRowHoverChange, ConstRCPtr<LNotificationDistributor>(row),
                u"NID_HOVER_CONDITION_CHANGE", 0);
            // A failed registration throws instead of returning a result.
            ThrowIfRegistrationFailed(registered, "HV::LPopupMenu::CreateRowControls", "Controls\\PopupMenu",
                                      __LINE__);
        }
    }
    return result;
}

int LPopupMenu::UpdateRowFromItem(std::uint32_t index, std::int32_t& rowPosition)
{
    const int result = LCheckedListBox::UpdateRowFromItem(index, rowPosition);
    // A failed base update, or an item with no visible row (negative position), needs no extra
    // work.
    if (result != 0 || rowPosition < 0)
        return result;
    const RCPtr<LCheckedListBoxItem> row = GetRowItem(static_cast<std::uint32_t>(rowPosition));
    if (!row)
        return result;
    const RCPtr<LControl> hotKeyLabel = row->FindChildControl(u"hotKeyLabel");
    // A position past the descriptor's entries gets an empty hot-key text, is disabled and shows
    // the empty-row look.
    const bool isEntry = m_menu && index < m_menu->GetCount() && index < GetItemCount();
    const LMenuItemDescriptor* entry = isEntry ? m_menu->GetEntry(index).Get() : nullptr;
    if (entry != nullptr) {
        if (hotKeyLabel)
            hotKeyLabel->SetControlText(entry->GetHotKeyText());
        row->SetSeparator(entry->IsSeparator());
        if (entry->IsSeparator())
            row->SetControlText(String());
        row->SetEnabled(entry->GetEnabled() != 0);
    } else {
        if (hotKeyLabel)
            hotKeyLabel->SetControlText(String());
        row->SetEnabled(false);
        row->SelectLook(kEmptyRowLook);
    }
    const bool checked = entry != nullptr && entry->GetCheckMark() != 0;
    const bool hovered = (row->GetConditions() & kHoverOrHighlight) != 0;
    // A checked row picks the checked look, or the checked hover look while hovered or
    // highlighted; an unchecked or empty row picks the empty look.
    row->SelectCheckBoxLook(checked ? (hovered ? kCheckBoxCheckedHoverLook : kCheckBoxCheckedLook)
                                    : kCheckBoxEmptyLook);
    // The hot-key text takes the row's colouring, hover included.
    if (hotKeyLabel) {
        // The row's current text foreground part is copied onto the hot-key label.
        const RCPtr<LLook> look = row->GetLook(row->GetFirstWeightedLook());
        if (look && look->GetTextForegroundPart())
            hotKeyLabel->SetLookVisualPart(look->GetTextForegroundPart(),
                                           std::max(hotKeyLabel->GetFirstWeightedLook(), 0));
    }
    return result;
}

HRESULT LPopupMenu::OnRowHoverChange(const ConstRCPtr<LNotificationDistributor>& source,
                                     const RCPtr<LNotification>& notification)
{
    // The source is the row the handler was registered on.
    const RCPtr<LControl> row(dynamic_cast<LControl*>(const_cast<LNotificationDistributor*>(source.Get())));
    const auto* record = dynamic_cast<const LConditionsParam*>(notification->GetPayload().Get());
    if (!row || record == nullptr)
        return 0;
    const RCPtr<LControl> self(this);
    const std::int32_t item = ItemIndexOfRow(row);
    const bool was = (record->GetPrevious() & kHoverOrHighlight) != 0;
    const bool is = (record->GetCurrent() & kHoverOrHighlight) != 0;
    // Only a real change of hover state on a row that shows an item updates the status text and
    // redraws the row.
    if (item >= 0 && was != is) {
        if (LFrameworkApp* application = LFrameworkApp::GetInstance()) {
            const bool hasEntry = m_menu && static_cast<std::uint32_t>(item) < m_menu->GetCount();
            // Leaving a row resets the status text and entering one with status text shows it;
            // entering a row without status text leaves the bar as it was.
            if (!is)
                application->ResetStatusText(false);
            else if (hasEntry && !m_menu->GetEntry(static_cast<std::uint32_t>(item))->GetStatusText().IsEmpty())
                application->SetStatusText(m_menu->GetEntry(static_cast<std::uint32_t>(item))->GetStatusText(),
                                           false);
        }
        std::int32_t position = -1;
        UpdateRowFromItem(static_cast<std::uint32_t>(item), position);
    }
    // The list's own handling (hover selection) follows.
    return 0;
}

// -- Submenus ------------------------------------------------------------------------------

LMenuItemDescriptor* LPopupMenu::CurrentEntry() const
{
    // The caret marks the current item; no menu or a caret out of range gives null.
    if (!m_menu || m_caret < 0 || static_cast<std::uint32_t>(m_caret) >= m_menu->GetCount())
        return nullptr;
    return m_menu->GetEntry(static_cast<std::uint32_t>(m_caret)).Get();
}

HRESULT LPopupMenu::OpenSubmenu(std::uint32_t index)
{
    // Only an entry with sub-entries opens a submenu, and any submenu already open closes first.
    if (!m_menu || index >= m_menu->GetCount() || !HasSubEntries(*m_menu->GetEntry(index)))
        return E_INVALIDARG;
    CloseSubmenu();
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr || !application->GetControlFactory() || !m_controlDescriptor ||
        !m_layoutDescriptor)
        return E_FAIL;
    // Pending deferred removals, such as of a submenu just closed by CloseSubmenu, are carried out
    // before the new child is created.
    ProcessDeferredRemovals();
    LControlFactory& factory = *application->GetControlFactory();
    // Made hidden: shown at its place once it shows the entry.
    const RCPtr<LLayoutDescriptor> layout = m_layoutDescriptor->Clone();
    layout->SetIsVisible(false);
    // The submenu is built from this menu's own control descriptor under the name submenu, as a
    // child of this menu.
    const RCPtr<LControlDescriptor> descriptor = factory.CloneControlDescriptor(m_controlDescriptor, layout, u"submenu");
    const RCPtr<LControl> control = factory.CreateControl(descriptor, this);
    const RCPtr<LPopupMenu> submenu(dynamic_cast<LPopupMenu*>(control.Get()));
    if (!submenu) {
        // A control of another type is detached so that it does not remain as a child.
        if (control)
            control->Detach();
        return E_FAIL;
    }
    m_openSubmenu = submenu;
    m_submenuEntry = m_menu->GetEntry(index);
    // Sharing the target, the auto-dismiss flag and the updater makes commands and item refreshes
    // work as they do in the parent.
    submenu->m_explicitTarget = m_explicitTarget;
    submenu->m_autoDismiss = m_autoDismiss;
    submenu->m_itemUpdater = m_itemUpdater;
    // The submenu fills itself with the entry before placement, so its size is known below.
    submenu->ShowEntryOfParent(index);

    // Beside the row, on the right unless that leaves the window and the
    // left has room; moved up to meet the bottom, never above the top.
    const RCPtr<LRootWindow> window = GetRootWindow();
    const PointT<LONG> client = window ? window->GetClientSize() : PointT<LONG>{0, 0};
    const PointT<double> origin = GetAbsolutePosition();
    const RectT<double> row = GetItemRect(index);
    const RectT<double>& size = submenu->GetPlacementRectangle();
    double x = row.x + row.width;
    // Example: menu at x 600, row right edge 150, submenu 200 wide, client 800. Since 950 > 800, x
    // becomes -200 (400 in the window). Had that been below 0, the submenu would stay on the
    // right.
    if (origin.x + x + size.width > client.x) {
        x = -size.width;
        if (origin.x + x < 0)
            x = row.x + row.width;
    }
    double y = std::trunc(row.y);
    // Example: origin y 500, row y 60, height 300, client 700. Since 860 > 700, y = 700 - 300 -
    // 500 = -100, so the submenu ends at the window's bottom.
    if (origin.y + y + size.height > client.y) {
        y = client.y - size.height - origin.y;
        if (origin.y + y < 0)
            y = 0;
    }
    SetAbsolutePosition(*submenu, 0, x);
    SetAbsolutePosition(*submenu, 1, y);
    submenu->SetVisible(true);
    return 0;
}

HRESULT LPopupMenu::ShowEntryOfParent(std::uint32_t index)
{
    LPopupMenu* parent = ParentMenu();
    if (parent == nullptr || !parent->m_menu || index >= parent->m_menu->GetCount())
        return E_INVALIDARG;
    const RCPtr<LMenuItemDescriptor>& entry = parent->m_menu->GetEntry(index);
    if (!HasSubEntries(*entry))
        return E_INVALIDARG;
    CloseSubmenu();
    // A submenu shows its parent's entry itself, so updates reach the one
    // menu the user sees.
    m_menu = RCPtr<LMenuDescriptor>(entry.Get());
    FillHotKeyTexts(m_menu);
    return RebuildRows();
}

void LPopupMenu::CloseSubmenu()
{
    // Closing always stops the hover timer, even when no submenu is open.
    StopHoverTimer();
    if (m_openSubmenu) {
        const RCPtr<LPopupMenu> submenu = m_openSubmenu;
        // A submenu hidden with the focus hands it back here: that is not
        // the user focusing the menu again, which would dismiss it.
        m_closingSubmenu = true;
        // Nested submenus close from the deepest one up.
        submenu->CloseSubmenu();
        submenu->SetVisible(false);
        // Removal is deferred; OpenSubmenu processes pending removals before it creates the next
        // child.
        RemoveChildDeferred(RCPtr<LControl>(submenu.Get()));
        m_openSubmenu = nullptr;
        m_closingSubmenu = false;
    }
    m_submenuEntry = nullptr;
}

void LPopupMenu::SyncParentRow()
{
    LPopupMenu* parent = ParentMenu();
    if (parent == nullptr || !parent->m_menu || !parent->m_submenuEntry)
        return;
    const RCPtr<LControl> keep(parent);
    for (std::uint32_t i = 0; i < parent->m_menu->GetCount(); ++i) {
        if (parent->m_menu->GetEntry(i) == parent->m_submenuEntry) {
            // The parent's caret is moved back to the entry of this submenu if it had moved off
            // it, and the parent's hover timer is stopped so this submenu stays open.
            if (parent->GetCaret() != static_cast<std::int32_t>(i))
                parent->SelectItems(static_cast<std::int32_t>(i), -1, true);
            break;
        }
    }
    parent->StopHoverTimer();
}

void LPopupMenu::StartHoverTimer()
{
    // Each call restarts the delay, but the idle request begins only once per active period,
    // matching the single EndIdleRequest in StopHoverTimer.
    m_hoverStart = ApplicationMilliseconds();
    if (!m_hoverTimerActive) {
        m_hoverTimerActive = true;
        BeginIdleRequest();
    }
}

void LPopupMenu::StopHoverTimer()
{
    if (!m_hoverTimerActive)
        return;
    m_hoverTimerActive = false;
    EndIdleRequest();
}

bool LPopupMenu::PointerInsideItemRow(std::uint32_t index)
{
    const RCPtr<LRootWindow> window = GetRootWindow();
    const std::int32_t position = RowOfItem(index);
    if (!window || position < 0)
        return false;
    const RCPtr<LControl>& row = GetRowControl(static_cast<std::uint32_t>(position));
    if (!row)
        return false;
    const PointT<LONG> pointer = window->GetCursorPos();
    const PointT<double> origin = row->GetAbsolutePosition();
    const RectT<double>& rect = row->GetPlacementRectangle();
    // Bounds are half-open in window coordinates, so the right and bottom edges lie outside.
    return pointer.x >= origin.x && pointer.y >= origin.y && pointer.x < origin.x + rect.width &&
           pointer.y < origin.y + rect.height;
}

void LPopupMenu::OnSelectionChanged()
{
    LCheckedListBox::OnSelectionChanged();
    LMenuItemDescriptor* entry = CurrentEntry();
    if (entry == nullptr)
        return;
    SyncParentRow();
    if (HasSubEntries(*entry)) {
        // Back on the entry whose submenu is open, the pending change is cancelled. Another
        // submenu entry arms the timer only while the pointer is on its row, so keyboard moves
        // never open submenus after a delay.
        if (entry == m_submenuEntry.Get())
            StopHoverTimer();
        else if (PointerInsideItemRow(static_cast<std::uint32_t>(m_caret)))
            StartHoverTimer();
    } else if (m_openSubmenu) {
        // Resting here long enough closes the open submenu.
        StartHoverTimer();
    }
}

void LPopupMenu::OnIdle()
{
    LCheckedListBox::OnIdle();
    if (!m_hoverTimerActive)
        return;
    // Unsigned: the clock's wrap after 49 days does not stall the timer.
    if (ApplicationMilliseconds() - m_hoverStart <= kSubmenuHoverDelay)
        return;
    // Once the delay has passed, the open submenu closes and the current entry's submenu opens if
    // it has one; on a plain entry this only closes.
    const RCPtr<LControl> self(this);
    CloseSubmenu();
    if (LMenuItemDescriptor* entry = CurrentEntry(); entry != nullptr && HasSubEntries(*entry))
        OpenSubmenu(static_cast<std::uint32_t>(m_caret));
}

// -- Activation and keys -----------------------------------------------------------------

void LPopupMenu::ActivateItem(std::uint32_t index)
{
    // Out-of-range, disabled and separator items do nothing.
    if (index >= GetItemCount() || !IsItemSelectable(index))
        return;
    const RCPtr<LControl> self(this);
    // Activation acts on the caret's entry, not on index itself.
    OnItemActivated();
}

void LPopupMenu::HideInChain()
{
    // A submenu hidden with the focus hands it to its parent, which must
    // not take that for the user focusing it again: the chain is dismissed
    // only after the command went out.
    LPopupMenu* parent = ParentMenu();
    // The parent is held while this menu hides and hands the focus back to it.
    const RCPtr<LControl> keep(parent);
    if (parent != nullptr)
        parent->m_closingSubmenu = true;
    SetVisible(false);
    if (parent != nullptr)
        parent->m_closingSubmenu = false;
}

void LPopupMenu::EnterSubmenu()
{
    // Copied so the submenu stays referenced while it takes the focus.
    const RCPtr<LPopupMenu> submenu = m_openSubmenu;
    if (!submenu)
        return;
    // The keys go on in the submenu, from its first entry.
    if (!submenu->HasFocus())
        submenu->SetFocus(false);
    if (submenu->GetItemCount() > 0)
        submenu->SelectItems(0, -1, true);
}

void LPopupMenu::OnItemActivated()
{
    const RCPtr<LControl> self(this);
    LMenuItemDescriptor* entry = CurrentEntry();
    if (entry == nullptr)
        return;
    if (HasSubEntries(*entry)) {
        // An entry with children opens its submenu if it is not already open, and the keys move
        // into it only when it has just opened; no command is sent.
        if (entry != m_submenuEntry.Get() && OpenSubmenu(static_cast<std::uint32_t>(m_caret)) == 0)
            EnterSubmenu();
        return;
    }
    // The entry is held because hiding and dismissal below may drop the menu's references to it.
    const RCPtr<LMenuItemDescriptor> chosen(entry);
    // In a menu bar the focus goes back first to the control that had it
    // before the bar, so that the command finds that control focused.
    for (LControl* control = m_parent.Get(); control != nullptr; control = control->GetParent().Get()) {
        if (auto* bar = dynamic_cast<LMainMenu*>(control)) {
            const RCPtr<LControl> owner = bar->GetFocusOwner();
            if (owner && owner->GetRootWindow())
                owner->SetFocus(true);
            break;
        }
    }
    // The chain is hidden before the notices and removed only after the command has gone out.
    if (m_autoDismiss && !m_dismissed)
        HideInChain();
    if (const ConstRCPtr<LNotificationReceiver> target = GetMenuTarget()) {
        // The index is -1 when the caret is outside the items.
        const std::int32_t index = m_caret >= 0 && static_cast<std::uint32_t>(m_caret) < GetItemCount() ? m_caret : -1;
        const RCPtr<LMenuActivationParam> activation = LMenuActivationParam::Create(m_menu, index);
        // The menu that holds the entry announces it to its own clients.
        // The chain's owner knows its top menu only (a combo menu closes
        // its drop-down on this notice), so a command chosen in a submenu
        // is announced there too, and closes the chain as one chosen in
        // the top menu would. The top is found first: a client of the
        // submenu may close it, and with it the way up.
        LPopupMenu* top = this;
        while (LPopupMenu* parent = top->ParentMenu())
            top = parent;
        const RCPtr<LControl> keepTop(top);
        Distribute(LNotification::Create(u"NID_ITEM_ACTIVATED", nullptr));
        if (top != this)
            top->Distribute(LNotification::Create(u"NID_ITEM_ACTIVATED", nullptr));
        // The entry's command string names the notification delivered to the target, with the
        // descriptor and index as payload.
        DeliverNotification(target, chosen->GetCommand().GetData(), activation);
    }
    if (m_autoDismiss && !m_dismissed)
        Dismiss();
}

int LPopupMenu::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return 1;
    const RCPtr<LControl> self(this);
    switch (key->GetCode()) {
    // Left closes this submenu through its parent; in a top menu the key is still taken but does
    // nothing.
    case kKeyLeft:
        if (LPopupMenu* parent = ParentMenu())
            parent->CloseSubmenu();
        return 0;
    // Right on a submenu entry opens it if needed and moves into it; on other entries the key is
    // still taken.
    case kKeyRight:
        if (LMenuItemDescriptor* entry = CurrentEntry(); entry != nullptr && HasSubEntries(*entry)) {
            if (entry != m_submenuEntry.Get())
                OpenSubmenu(static_cast<std::uint32_t>(m_caret));
            EnterSubmenu();
        }
        return 0;
    // Escape always counts as taken, even when the menu does not dismiss itself.
    case kKeyEscape:
        if (m_autoDismiss && !m_dismissed)
            Dismiss();
        return 0;
    default:
        return LCheckedListBox::HandleKey(key);
    }
}

void LPopupMenu::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    LCheckedListBox::OnLeftDrag(event);
    // Only a drag of the left button matters; a point still inside this menu needs nothing more.
    if (!event || !m_dragging[0])
        return;
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window)
        return;
    const PointT<LONG>& point = event->GetPoint();
    if (point.x >= 0 && point.y >= 0 && point.x < m_placement.width && point.y < m_placement.height)
        return;
    const RCPtr<LControl> self(this);
    const PointT<double> origin = GetAbsolutePosition();
    // The event point is in menu coordinates, and the origin turns it into window coordinates for
    // the hit test.
    const PointT<LONG> windowPoint{static_cast<LONG>(std::lround(origin.x + point.x)),
                                   static_cast<LONG>(std::lround(origin.y + point.y))};
    PointT<LONG> local;
    const RCPtr<LControl> hit = window->HitTest(windowPoint, false, local);
    // Passing the capture on at button 1 with the point in the combo menu's own coordinates lets
    // it continue the drag.
    if (auto* comboMenu = dynamic_cast<LComboMenu*>(hit.Get())) {
        // Across a bar: the combo menu under the pointer takes the held
        // button and opens its own menu.
        OnCaptureLost();
        const PointT<double> comboOrigin = comboMenu->GetAbsolutePosition();
        static_cast<UITarget&>(*comboMenu)
            .OnCaptureStart(1, PointT<double>{windowPoint.x - comboOrigin.x, windowPoint.y - comboOrigin.y});
        return;
    }
    LPopupMenu* menu = nullptr;
    // The hit may be a row or another child, so its nearest popup-menu ancestor is the menu under
    // the pointer.
    for (LControl* control = hit.Get(); control != nullptr && menu == nullptr; control = control->GetParent().Get())
        menu = dynamic_cast<LPopupMenu*>(control);
    if (menu == nullptr || menu == this)
        return;
    // Only a menu of this chain takes over: an open submenu below this one
    // or a menu above it.
    bool related = false;
    // Walks down the open submenus first, then up through the parents.
    for (const LPopupMenu* m = m_openSubmenu.Get(); m != nullptr && !related; m = m->m_openSubmenu.Get())
        related = m == menu;
    for (const LPopupMenu* m = ParentMenu(); m != nullptr && !related; m = m->ParentMenu())
        related = m == menu;
    if (!related)
        return;
    // Let go first: the root window forgets whatever capture there is when
    // the old holder is told it lost it, which would take the new holder's.
    OnCaptureLost();
    const PointT<double> menuOrigin = menu->GetAbsolutePosition();
    menu->OnCaptureStart(1, PointT<double>{windowPoint.x - menuOrigin.x, windowPoint.y - menuOrigin.y});
}

// -- Showing, focus and dismissal ---------------------------------------------------------

HRESULT LPopupMenu::ShowAtPointer()
{
    // Placed exactly at the pointer with no offset, then shown and focused if it is not already.
    PlaceAtPointer(*this, 0);
    SetVisible(true);
    if (!HasFocus())
        SetFocus(true);
    return 0;
}

void LPopupMenu::RefreshItemsFromTarget()
{
    // The updater is looked up once from a target that is a control and then kept; a non-control
    // target supplies none.
    if (!m_itemUpdater) {
        const ConstRCPtr<LNotificationReceiver> target = GetMenuTarget();
        auto* control = const_cast<LControl*>(dynamic_cast<const LControl*>(target.Get()));
        if (control != nullptr)
            m_itemUpdater = control->GetMenuItemUpdater();
    }
    if (!m_itemUpdater || !m_menu)
        return;
    const RCPtr<LControl> self(this);
    // Locals keep the updater and the menu referenced while the updater runs.
    const RCPtr<LMenuItemUpdater> updater = m_itemUpdater;
    const RCPtr<LMenuDescriptor> menu = m_menu;
    ClearSelection();
    // Walks from the last entry down, and the range check skips an index that no longer exists if
    // the menu shrank meanwhile.
    for (std::uint32_t i = menu->GetCount(); i-- > 0;) {
        if (i >= menu->GetCount())
            continue;
        const RCPtr<LMenuItemDescriptor> entry = menu->GetEntry(i);
        if (HasSubEntries(*entry) || entry->IsSeparator())
            continue;
        LMenuItemInfo info;
        menu->GetItemInfo(i, info);
        // The updater receives the entry's command as a notification ID and adjusts info, which
        // SetItemInfo then applies to the entry and its row.
        updater->UpdateItem(menu, static_cast<std::int32_t>(i),
                            LNotification::GetNotificationID(entry->GetCommand().GetData()), info);
        SetItemInfo(i, info);
    }
}

void LPopupMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LCheckedListBox::OnConditionsChanged(record);
    if (!record)
        return;
    const RCPtr<LControl> self(this);
    // Only the bits that changed are examined.
    const std::uint32_t changed = record->GetCurrent() ^ record->GetPrevious();
    const bool top = ParentMenu() == nullptr;
    // A shown top menu with a non-empty size is dismissed when a focus change leaves neither it
    // nor its children focused; a submenu losing focus does not trigger this.
    if ((changed & kFocusBits) != 0 && top && !HasFocus() && !ContainsFocus() && IsVisible(0) &&
        m_placement.width > 0 && m_placement.height > 0 && m_autoDismiss && !m_dismissed)
        Dismiss();
    if ((changed & kVisibleWithAncestors) != 0) {
        // Becoming visible with its ancestors refreshes the items through the updater; a top menu
        // that stops being visible closes its submenus.
        if ((record->GetCurrent() & kVisibleWithAncestors) != 0)
            RefreshItemsFromTarget();
        else if (top)
            CloseSubmenu();
    }
}

HRESULT LPopupMenu::SetFocus(bool first)
{
    // A focus request while the menu or one of its children already holds the focus dismisses it,
    // unless a submenu is handing the focus back; the flag is cleared in both cases.
    if ((HasFocus() || ContainsFocus()) && !m_closingSubmenu && m_autoDismiss && !m_dismissed)
        Dismiss();
    m_closingSubmenu = false;
    return LCheckedListBox::SetFocus(first);
}

int LPopupMenu::FocusOnClick(const RCPtr<LControl>&)
{
    // Returns 0 for every clicked control without consulting the base.
    return 0;
}

HRESULT LPopupMenu::Dismiss()
{
    // Each menu from this one up to the top is marked, but only the top one goes on to remove
    // itself.
    m_dismissed = true;
    if (LPopupMenu* parent = ParentMenu())
        return parent->Dismiss();
    const RCPtr<LControl> self(this);
    StopHoverTimer();
    CloseSubmenu();
    // A top menu without an owner cannot be removed, so the result is E_FAIL.
    if (!m_parent)
        return E_FAIL;
    // Removal is deferred; the submenus were already closed above.
    return m_parent->RemoveChildDeferred(self);
}

} // namespace HV
