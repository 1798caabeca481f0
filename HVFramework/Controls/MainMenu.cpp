/*
 * Implements the menu bar: its entries are the combo-menu children, fixed ones from the layout and
 * dynamic ones cloned from a template descriptor. Initialize counts the fixed entries back to
 * front, detaches a "templateMenu" child and keeps its descriptor, then adds one dynamic entry per
 * string-table label, each with a context menu, through InsertMenuAt. An insert appends a clone of
 * the template, then moves menus, texts and names one entry to the right, so no control ever
 * moves. ApplyDescriptor remembers the dynamic entries and appends them again afterwards.
 * OnConditionsChanged records the control that had the focus, which GetEditTarget prefers.
 */
#include "Controls/MainMenu.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"

#include <vector>

namespace HV {
namespace {

// The condition bit tested in OnConditionsChanged; only its change from clear to set records a
// focus owner.
constexpr std::uint32_t kContainsFocusBit = 0x0002;
// A child or descriptor of this name becomes the template; it is never kept as a shown entry.
constexpr char16_t kTemplateName[] = u"templateMenu";
// String-table keys with this prefix carry labels; the rest of the key is read as the label
// number.
constexpr char16_t kLabelPrefix[] = u"MENU_LABEL.";

// The number after a label ID's prefix: its leading digits, 0 without any;
// nothing for a negative number or one past `limit`.
std::optional<std::uint32_t> ReadLabelNumber(const String& text, std::int64_t limit)
{
    const char16_t* c = text.GetData();
    bool negative = false;
    if (*c == u'-' || *c == u'+')
        negative = *c++ == u'-';
    std::int64_t number = 0;
    // Checking after each digit keeps the value at most limit*10+9, so no run of digits can
    // overflow; with limit 65535, "70000" fails at its fifth digit. Reading stops at the first
    // non-digit, so "7x" gives 7 and "x" gives 0.
    for (; *c >= u'0' && *c <= u'9'; ++c) {
        number = number * 10 + (*c - u'0');
        if (number > limit)
            return std::nullopt;
    }
    // "-0" still reads as 0.
    if (negative && number != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

} // namespace

// The base is always built with false, whatever the caller passes.
LMainMenu::LMainMenu(const RCPtr<LControl>& parent, const String& name, bool)
    : LControl(parent, name, false)
{
}

LMainMenu::~LMainMenu() = default;

HRESULT LMainMenu::ReleaseInternalReferences()
{
    // Clears the bar's own references before the base releases the rest.
    m_focusOwner = nullptr;
    m_template = nullptr;
    return LControl::ReleaseInternalReferences();
}

// -- Entries ---------------------------------------------------------------------------

std::uint32_t LMainMenu::GetEntryCount()
{
    // Only LComboMenu children count; other children are skipped and do not use up an index.
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i)
        count += dynamic_cast<LComboMenu*>(m_children.GetAt(i, 0).Get()) != nullptr ? 1 : 0;
    return count;
}

RCPtr<LComboMenu> LMainMenu::GetEntry(std::uint32_t index)
{
    // Entry indexes count only combo menus: with children [combo A, label, combo B], index 1 finds
    // B. The post-decrement compares first, then counts down.
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
        auto* entry = dynamic_cast<LComboMenu*>(m_children.GetAt(i, 0).Get());
        if (entry != nullptr && index-- == 0)
            return RCPtr<LComboMenu>(entry);
    }
    return nullptr;
}

RCPtr<LMenuDescriptor> LMainMenu::GetEntryMenu(std::uint32_t index)
{
    const RCPtr<LComboMenu> entry = GetEntry(index);
    // Null when there is no entry or no popup; the popup's own menu may also be null.
    return entry && entry->GetPopupMenu() ? entry->GetPopupMenu()->GetMenu() : nullptr;
}

HRESULT LMainMenu::RenameEntry(std::uint32_t index, const String& newName)
{
    const RCPtr<LComboMenu> entry = GetEntry(index);
    if (!entry)
        return E_INVALIDARG;
    // Passes on RenameChild's result, which is E_FAIL for a taken name.
    return m_children.RenameChild(RCPtr<LControl>(entry.Get()), newName);
}

std::int32_t LMainMenu::IndexOfEntry(const String& name)
{
    const std::uint32_t count = GetEntryCount();
    // Starting at the fixed count means a fixed entry never matches. The result is the dynamic
    // index, so with two fixed entries, entry 3 gives 1.
    for (std::uint32_t i = m_fixedEntryCount; i < count; ++i) {
        if (GetEntry(i)->GetName() == name)
            return static_cast<std::int32_t>(i - m_fixedEntryCount);
    }
    return -1;
}

String LMainMenu::GetEntryName(std::uint32_t dynamicIndex)
{
    // A dynamic index is turned into an entry index by adding the fixed count; past the end
    // GetEntry is null, so the name is empty.
    const RCPtr<LComboMenu> entry = GetEntry(m_fixedEntryCount + dynamicIndex);
    return entry ? entry->GetName() : String();
}

void LMainMenu::ConnectEntry(LComboMenu& entry)
{
    const RCPtr<LPopupMenu>& popup = entry.GetPopupMenu();
    if (!popup)
        return;
    popup->SetItemUpdater(GetMenuItemUpdater());
    // Posted, not sent: a command runs at the next idle pass, after the
    // menu that chose it is gone.
    if (const RCPtr<LRootWindow> window = GetRootWindow())
        popup->SetMenuTarget(RCPtr<LNotificationQueue>(window.Get()));
}

HRESULT LMainMenu::AppendEntry(const String& name)
{
    // The name is checked against every child, not only against entries.
    if (FindChildControl(name))
        return E_INVALIDARG;
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (!m_template || !m_template->GetLayout() || application == nullptr || !application->GetControlFactory())
        return E_FAIL;
    LControlFactory& factory = *application->GetControlFactory();

    // A clone, so placing this entry does not change the template's own layout.
    const RCPtr<LLayoutDescriptor> layout = m_template->GetLayout()->Clone();
    const std::uint32_t count = GetEntryCount();
    // The first dynamic entry made from a "templateMenu" child keeps that child's own placement.
    // Any other entry has axis 0 anchored to the last entry by name: rel 1.0 and abs 0 put it at
    // that entry's right edge.
    const bool takesTemplatePlace = m_templateChildFound && count == m_fixedEntryCount;
    if (!takesTemplatePlace && count > 0) {
        // Lines up after the last entry, at its right edge.
        PositionRule position;
        PlacementRule size;
        layout->GetPlacement(0, position, size);
        position.kind = PositionReferenceNamed;
        position.name = GetEntry(count - 1)->GetName();
        position.rel = 1.0f;
        position.abs = 0;
        layout->SetAxisRules(0, position, size);
    }
    const RCPtr<LControlDescriptor> descriptor = factory.CloneControlDescriptor(m_template, layout, name);
    const RCPtr<LControl> control = factory.CreateControl(descriptor, this);
    auto* entry = dynamic_cast<LComboMenu*>(control.Get());
    // A created control that is not a combo menu is detached, so it does not stay on as a child.
    if (entry == nullptr) {
        if (control)
            control->Detach();
        return E_FAIL;
    }
    entry->SetFocusScope(true);
    ConnectEntry(*entry);
    return 0;
}

HRESULT LMainMenu::InsertMenuAt(std::uint32_t index, const String& name, const String& label,
                                const RCPtr<LMenuDescriptor>& menu)
{
    // Appending is allowed, so index may equal the count: with 3 dynamic entries, index 3 passes
    // an empty name to InsertMenuBefore, which appends.
    const std::uint32_t dynamicCount = GetEntryCount() - m_fixedEntryCount;
    if (index > dynamicCount)
        return E_INVALIDARG;
    return InsertMenuBefore(index == dynamicCount ? String() : GetEntryName(index), name, label, menu);
}

HRESULT LMainMenu::InsertMenuBefore(const String& before, const String& name, const String& label,
                                    const RCPtr<LMenuDescriptor>& menu)
{
    // An entry index, including the fixed ones; it defaults to the end, which is where the
    // appended entry lands.
    std::uint32_t position = GetEntryCount();
    if (!before.IsEmpty()) {
        const std::int32_t index = IndexOfEntry(before);
        if (index < 0)
            return E_INVALIDARG;
        position = m_fixedEntryCount + static_cast<std::uint32_t>(index);
    }
    // Without the new entry the shift below would push the last entry's
    // menu out of the bar.
    const HRESULT appended = AppendEntry(name);
    // Nothing has moved yet, so a failed append leaves the bar as it was.
    if (appended < 0)
        return appended;
    const RCPtr<LControl> self(this);
    // Walks from the new last entry down to the one after `position`, and each entry takes its
    // left neighbour's menu, text and name. Example: fixed [F], dynamic [A, B], inserting before
    // B: position 2; k=3 gives the new control B's menu, text and name, B becomes "B_", and the
    // control at 2 then becomes the new entry.
    for (std::uint32_t k = GetEntryCount() - 1; k > position; --k) {
        const RCPtr<LComboMenu> entry = GetEntry(k);
        const RCPtr<LComboMenu> previous = GetEntry(k - 1);
        // An entry whose neighbour has no menu keeps its own.
        if (entry->GetPopupMenu() && previous->GetPopupMenu() && previous->GetPopupMenu()->GetMenu())
            entry->GetPopupMenu()->SetMenu(previous->GetPopupMenu()->GetMenu());
        entry->SetControlText(previous->GetText());
        // The "_" keeps the name free for the one moving in.
        const String previousName = previous->GetName();
        m_children.RenameChild(RCPtr<LControl>(previous.Get()), previousName + String(u"_"));
        m_children.RenameChild(RCPtr<LControl>(entry.Get()), previousName);
    }
    const RCPtr<LComboMenu> entry = GetEntry(position);
    entry->SetControlText(label);
    if (entry->GetPopupMenu() && menu)
        entry->GetPopupMenu()->SetMenu(menu);
    // Renames the control at `position` from its "_" name; when appending, it already has `name`.
    m_children.RenameChild(RCPtr<LControl>(entry.Get()), name);
    // The dynamic index is never negative, so a caller that tests for a result below 0 sees
    // success.
    return static_cast<HRESULT>(position - m_fixedEntryCount);
}

// -- Creation -------------------------------------------------------------------------

std::vector<String> LMainMenu::ReadLabels() const
{
    std::vector<String> labels;
    const ConstRCPtr<LStringTable> table = GetStringTable();
    if (!table)
        return labels;
    Array<StringTableEntry> entries;
    table->GetEntriesWithPrefix(kLabelPrefix, entries);
    // Keys are cut after the prefix, so "MENU_LABEL.2" is read as "2".
    const std::int32_t prefixLength = String(kLabelPrefix).GetLength();
    std::vector<std::pair<std::uint32_t, String>> read;
    for (std::uint32_t i = 0; i < entries.GetCount(); ++i) {
        const StringTableEntry& entry = *entries.GetAt(i);
        // A negative number or one over the limit is skipped; a key without digits reads as label
        // 0.
        if (const auto number = ReadLabelNumber(entry.first.MidToEnd(prefixLength), kMaxLabelNumber))
            read.emplace_back(*number, entry.second);
    }
    // The list is grown to the highest number + 1, and gaps stay empty: labels 0 and 5 give six
    // slots, with 1-4 empty. A repeated number keeps the later text.
    labels.resize(read.size());
    for (const auto& [number, text] : read) {
        if (labels.size() < number + 1)
            labels.resize(number + 1);
        labels[number] = text;
    }
    return labels;
}

HRESULT LMainMenu::Initialize()
{
    const HRESULT result = LControl::Initialize();
    SetNotFocusable(true);
    // Going back to front, detaching child i does not shift the children still to be visited.
    // Entries after "templateMenu" set the template first, but it then replaces them, so it wins
    // wherever it stands.
    for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
        const RCPtr<LControl> child = m_children.GetAt(i, 0);
        auto* entry = dynamic_cast<LComboMenu*>(child.Get());
        if (entry == nullptr)
            continue;
        if (child->GetName() == kTemplateName) {
            m_template = child->GetControlDescriptor();
            child->Detach();
            m_templateChildFound = true;
            continue;
        }
        entry->SetFocusScope(true);
        if (entry->GetPopupMenu())
            entry->GetPopupMenu()->SetItemUpdater(GetMenuItemUpdater());
        // Every combo child except the template counts as fixed, so dynamic entries start after
        // all of them.
        ++m_fixedEntryCount;
        // Walking back to the front, the first entry of the layout is the
        // model of the dynamic ones unless there is a "templateMenu".
        if (!m_templateChildFound)
            m_template = child->GetControlDescriptor();
    }

    if (!GetStringTable())
        return result;
    const std::vector<String> labels = ReadLabels();
    RCPtrArray<LMenuDescriptor, 1, 0> menus;
    // Dynamic entries are made only when the menus built line up one to one with the label slots,
    // empty ones included. Each label serves as both name and text. Each index i equals the
    // dynamic count when it is reached, so each call appends.
    if (BuildContextMenus(menus) >= 0 && menus.GetCount() == labels.size()) {
        for (std::uint32_t i = 0; i < labels.size(); ++i)
            InsertMenuAt(i, labels[i], labels[i], *menus.GetAt(i));
    }
    return result;
}

HRESULT LMainMenu::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    // A template descriptor that comes without a control is only remembered; nothing is added.
    if (!child && descriptor && descriptor->GetControlName() == kTemplateName) {
        m_template = descriptor;
        return 0;
    }
    if (!descriptor)
        return 0;
    const HRESULT result = LControl::AddChild(child, descriptor);
    // The first combo child added becomes the template unless one is already set.
    if (!m_template && dynamic_cast<LComboMenu*>(child.Get()) != nullptr)
        m_template = descriptor;
    return result;
}

HRESULT LMainMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    struct Remembered
    {
        RCPtr<LMenuDescriptor> menu;
        String text;
        String name;
    };
    // Cleared so that a template set during the reapply, as AddChild does, comes from the new
    // descriptor.
    m_template = nullptr;
    std::vector<Remembered> dynamicEntries;
    const std::uint32_t count = GetEntryCount();
    // Menu, text and name of each dynamic entry are saved before the base rebuilds the children
    // from the descriptor.
    for (std::uint32_t i = m_fixedEntryCount; i < count; ++i) {
        const RCPtr<LComboMenu> entry = GetEntry(i);
        dynamicEntries.push_back({GetEntryMenu(i), entry->GetText(), entry->GetName()});
    }
    const HRESULT result = LControl::ApplyDescriptor(descriptor);
    for (const Remembered& remembered : dynamicEntries) {
        // An entry that cannot be appended is left out and the rest go on; after a success, the
        // last entry is the new one.
        if (AppendEntry(remembered.name) < 0)
            continue;
        const RCPtr<LComboMenu> entry = GetEntry(GetEntryCount() - 1);
        if (entry->GetPopupMenu() && remembered.menu)
            entry->GetPopupMenu()->SetMenu(remembered.menu);
        entry->SetControlText(remembered.text);
    }
    return result;
}

void LMainMenu::ReregisterIdle()
{
    // Outside a root window no target is set, and only the base call runs.
    if (const RCPtr<LRootWindow> window = GetRootWindow()) {
        for (std::uint32_t i = 0; i < m_children.GetCount(); ++i) {
            auto* entry = dynamic_cast<LComboMenu*>(m_children.GetAt(i, 0).Get());
            // A menu that has its target keeps it (E_FAIL).
            if (entry != nullptr && entry->GetPopupMenu())
                entry->GetPopupMenu()->SetMenuTarget(RCPtr<LNotificationQueue>(window.Get()));
        }
    }
    LControl::ReregisterIdle();
}

// -- Focus and commands -----------------------------------------------------------------

void LMainMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LControl::OnConditionsChanged(record);
    if (!record)
        return;
    // Only a change of the bit from clear to set records the owner; when the bit clears, the
    // recorded owner stays.
    const bool was = (static_cast<std::uint32_t>(record->GetPrevious()) & kContainsFocusBit) != 0;
    const bool is = (static_cast<std::uint32_t>(record->GetCurrent()) & kContainsFocusBit) != 0;
    if (is && !was) {
        const RCPtr<LRootWindow> window = GetRootWindow();
        m_focusOwner = window ? window->GetRestoreFocusControl() : nullptr;
    }
}

RCPtr<LControl> LMainMenu::GetEditTarget()
{
    // The recorded owner is used only while it reports itself as an edit target; otherwise the
    // parent decides, and without a parent the result is null.
    if (m_focusOwner && m_focusOwner->IsEditTarget())
        return m_focusOwner;
    return m_parent ? m_parent->GetEditTarget() : nullptr;
}

int LMainMenu::OnCommand(const RCPtr<LMenuDescriptor>&, std::int32_t, NotificationID, LMenuItemInfo&)
{
    // Any command gets 1, and `state` is left as it was.
    return 1;
}

} // namespace HV
