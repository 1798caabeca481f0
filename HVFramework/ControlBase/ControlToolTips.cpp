// Tool tips, cursors and context menus. Nothing is shown yet; the stored
// members are handed out as they are.

#include "ControlBase/Control.h"

#include "Controls/MenuDescriptor.h"

namespace HV {

String LControl::GetToolTipText() { return m_toolTipText; }
int LControl::ShowToolTip(bool) { return 0; }
void LControl::SetCursor(CursorHandle) {}
CursorHandle LControl::ApplyHoverCursor() { return 0; }
RCPtr<LMenuDescriptor>& LControl::GetMenuDescriptor() { return m_menuDescriptor; }
void LControl::PrepareContextMenu(const RCPtr<LPopupMenu>&) {}
HRESULT LControl::ShowContextMenu(const RCPtr<LMenuDescriptor>&) { return 0; }
HRESULT LControl::SetMenuDescriptor(const RCPtr<LMenuDescriptor>&) { return 0; }
HRESULT LControl::RegisterMenuCommands(const RCPtr<LMenuDescriptor>&, bool) { return 0; }
HRESULT LControl::OnMenuCommand(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) { return 1; }
RCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater() { return m_menuItemUpdater; }
int LControl::BuildContextMenus(RCPtrArray<LMenuDescriptor, 1, 0>&) { return 1; }

void DeliverNotification(const ConstRCPtr<LNotificationReceiver>& receiver, const char16_t* notificationId,
                         const ConstRCPtr<LRefCountedObject>& payload)
{
    LControl::SendNotificationTo(receiver, notificationId, payload);
}

} // namespace HV
