#include "Controls/Dialog.h"

#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"

namespace HV {

LDialog::LDialog(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases)
    : LControl(parent, name, buildVirtualBases)
{
}

HRESULT LDialog::Close(std::int32_t result)
{
    m_result = result;
    const ConstRCPtr<LCancelArgs> closing = LCancelArgs::Create();
    Distribute(LNotification::Create(u"NID_DIALOG_CLOSING", closing));
    if (closing->GetCancel())
        return 1;

    // A dialog outside any window has nothing to close, so it does not
    // claim to have closed.
    const RCPtr<LRootWindow> rootWindow = GetRootWindow();
    if (!rootWindow)
        return E_FAIL;
    const HRESULT closed = rootWindow->RequestClose(m_result);
    Distribute(LNotification::Create(u"NID_DIALOG_CLOSED", nullptr));
    OnDialogClosed();
    return closed;
}

void LDialog::OnDialogClosed() {}

} // namespace HV
