// Tool tips, cursors and context menus: the tip and the context menu that
// a control creates from the skin, the cursor it shows while hovered, and
// the menu commands it routes to the hot-key receivers.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/PopupMenu.h"
#include "Controls/ToolTip.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include <set>

namespace HV {
namespace {

constexpr const char16_t* kToolTipName = u"toolTip";
constexpr const char16_t* kContextMenuName = u"contextMenu";
constexpr const char16_t* kContextMenuPrefix = u"CONTEXT_MENU";

LControlFactory* Factory()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetControlFactory().Get() : nullptr;
}

LGlobalHotKeyManager* ApplicationHotKeys()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetHotKeys() : nullptr;
}

bool Binds(LGlobalHotKeyManager* manager, const String& command)
{
    return manager != nullptr && manager->GetBindings().HasKeys(command);
}

// The manager whose receiver a menu command goes to: the root window's when
// its table binds the command, otherwise the application's.
LGlobalHotKeyManager* CommandManager(const LControl& control, const String& command)
{
    if (const RCPtr<LRootWindow> window = control.GetRootWindow(); window && Binds(window->GetHotKeys(), command))
        return window->GetHotKeys();
    return ApplicationHotKeys();
}

bool IsPendingRemoval(const LControl& parent, const LControl* child)
{
    const LControl::ControlList& pending = parent.GetPendingRemovals();
    for (std::uint32_t i = 0; i < pending.GetCount(); ++i) {
        if (pending.GetAt(i)->Get() == child)
            return true;
    }
    return false;
}

// A child of the control made from the current skin's top-level descriptor
// of that name; null without the descriptor or when the name is taken.
RCPtr<LControl> CreateFromSkin(LControl& parent, const char16_t* name)
{
    LControlFactory* factory = Factory();
    const RCPtr<LControlDescriptor> descriptor = factory ? factory->FindControlDescriptor(name) : nullptr;
    if (!descriptor)
        return nullptr;
    RCPtr<LControl> control = factory->CreateControl(descriptor, &parent);
    if (!control || control->GetParent().Get() != &parent)
        return nullptr;
    return control;
}

// The pairs of the menu `name`, each ID shortened by the name and the dot
// after it. Only IDs that go on with "." right after the name count: a
// menu name that begins another (CONTEXT_MENU_A, CONTEXT_MENU_AB) must not
// take the other's entries.
void MenuPairs(const LStringTable& table, const String& name, Array<StringTableEntry>& out)
{
    Array<StringTableEntry> found;
    table.GetEntriesWithPrefix(name, found);
    out.SetCount(0);
    const std::int32_t length = name.GetLength();
    for (std::uint32_t i = 0; i < found.GetCount(); ++i) {
        const StringTableEntry& pair = *found.GetAt(i);
        if (pair.first.GetLength() <= length || pair.first.GetData()[length] != u'.')
            continue;
        out.Append({pair.first.MidToEnd(length + 1), pair.second});
    }
}

} // namespace

// -- Tool tips -----------------------------------------------------------------

String LControl::GetToolTipText()
{
    return m_toolTipText;
}

int LControl::ShowToolTip(bool show)
{
    const RCPtr<LControl> self(this);
    const RCPtr<LControl> earlier = FindChildControl(kToolTipName);
    auto* earlierTip = dynamic_cast<LToolTip*>(earlier.Get());
    const bool earlierLive = earlierTip != nullptr && !IsPendingRemoval(*this, earlierTip);
    if (!show) {
        if (earlierLive)
            earlierTip->Hide();
        return 0;
    }
    const String text = GetToolTipText();
    if (text.IsEmpty())
        return 0;
    // A tip taken down moments ago still holds the name until this
    // control's next idle pass; it goes now, so that the new one can have
    // the name.
    if (earlierTip != nullptr) {
        if (earlierLive)
            earlierTip->Hide();
        ProcessDeferredRemovals();
    }
    const RCPtr<LControl> control = CreateFromSkin(*this, kToolTipName);
    auto* tip = dynamic_cast<LToolTip*>(control.Get());
    if (tip == nullptr)
        return 0;
    tip->SetControlText(text);
    tip->Show();
    return 0;
}

// -- Cursors -------------------------------------------------------------------

CursorHandle LControl::ApplyHoverCursor()
{
    return SetRootCursor(m_cursor != 0 ? m_cursor : GetCursorByName(u"UI_CURSOR_ARROW"));
}

void LControl::SetCursor(CursorHandle cursor)
{
    if (cursor == m_cursor)
        return;
    const CursorHandle previousOwn = m_cursor;
    m_cursor = cursor;
    if (!m_hover)
        return;
    const CursorHandle previous = ApplyHoverCursor();
    // Only the cursor from before any of this control's own is worth
    // putting back when the pointer leaves.
    if (previousOwn == 0)
        m_savedCursor = previous;
}

// -- Context menus -------------------------------------------------------------

RCPtr<LMenuDescriptor>& LControl::GetMenuDescriptor()
{
    return m_menuDescriptor;
}

void LControl::PrepareContextMenu(const RCPtr<LPopupMenu>&) {}

HRESULT LControl::ShowContextMenu(const RCPtr<LMenuDescriptor>& menu)
{
    const RCPtr<LControl> self(this);
    const RCPtr<LControl> control = CreateFromSkin(*this, kContextMenuName);
    const RCPtr<LPopupMenu> popup(dynamic_cast<LPopupMenu*>(control.Get()));
    if (!popup)
        return 0;
    popup->SetVisible(false);
    popup->SetMenu(menu);
    PrepareContextMenu(popup);
    popup->ShowAtPointer();
    return 0;
}

// -- Menu commands -------------------------------------------------------------

HRESULT LControl::SetMenuDescriptor(const RCPtr<LMenuDescriptor>& menu)
{
    if (m_menuDescriptor)
        RegisterMenuCommands(m_menuDescriptor, false);
    m_menuDescriptor = menu;
    if (m_menuDescriptor)
        RegisterMenuCommands(m_menuDescriptor, true);
    return 0;
}

HRESULT LControl::RegisterMenuCommands(const RCPtr<LMenuDescriptor>& menu, bool registerCommands)
{
    if (!menu)
        return E_INVALIDARG;
    const RCPtr<LRootWindow> window = GetRootWindow();
    for (std::uint32_t i = 0; i < menu->GetCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& entry = menu->GetEntry(i);
        if (entry->GetCount() > 0) {
            RegisterMenuCommands(RCPtr<LMenuDescriptor>(entry.Get()), registerCommands);
            continue;
        }
        const String& command = entry->GetCommand();
        const bool bound = (window && Binds(window->GetHotKeys(), command)) || Binds(ApplicationHotKeys(), command);
        if (!bound || command.IsEmpty() || !m_handler)
            continue;
        if (registerCommands)
            m_handler->RegisterDirect(&LControl::OnMenuCommand, command.GetData());
        else
            m_handler->RemoveHandler(nullptr, command.GetData());
    }
    return 0;
}

HRESULT LControl::OnMenuCommand(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    if (!notification)
        return 1;
    const String command = LNotification::GetNotificationName(notification->GetID());
    if (const LGlobalHotKeyManager* manager = CommandManager(*this, command))
        DeliverNotification(manager->GetReceiver(), command.GetData(), nullptr);
    return 1;
}

RCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater()
{
    if (!m_menuItemUpdater) {
        m_menuItemUpdater = LMenuItemUpdater::Create(RCPtr<LControl>(this));
        // The updater's reference back to this control is released with
        // the control's other internal references.
        AddInternalReferences(1);
    }
    return m_menuItemUpdater;
}

int LControl::BuildContextMenus(RCPtrArray<LMenuDescriptor, 1, 0>& menus)
{
    const ConstRCPtr<LStringTable> table = GetStringTable();
    if (!table)
        return 1;
    Array<StringTableEntry> pairs;
    // "CONTEXT_MENU.<key>" entries make the control's one menu; only
    // without them do named menus "CONTEXT_MENU<name>.<key>" count.
    MenuPairs(*table, kContextMenuPrefix, pairs);
    if (pairs.GetCount() > 0) {
        menus.Append(LMenuDescriptor::CreateFromStrings(pairs));
        return 1;
    }
    Array<StringTableEntry> all;
    table->GetEntriesWithPrefix(kContextMenuPrefix, all);
    std::set<String> names;
    for (std::uint32_t i = 0; i < all.GetCount(); ++i) {
        const String& id = all.GetAt(i)->first;
        const std::int32_t dot = id.Find(u".");
        if (dot >= 0)
            names.insert(id.Left(static_cast<std::uint32_t>(dot)));
    }
    for (const String& name : names) {
        MenuPairs(*table, name, pairs);
        if (pairs.GetCount() > 0)
            menus.Append(LMenuDescriptor::CreateFromStrings(pairs));
    }
    return 1;
}

void DeliverNotification(const ConstRCPtr<LNotificationReceiver>& receiver, const char16_t* notificationId,
                         const ConstRCPtr<LRefCountedObject>& payload)
{
    LControl::SendNotificationTo(receiver, notificationId, payload);
}

} // namespace HV
