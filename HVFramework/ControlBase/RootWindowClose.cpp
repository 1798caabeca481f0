#include "ControlBase/RootWindow.h"

#include "Controls/Dialog.h"

namespace HV {

void LRootWindow::OnSystemClose()
{
    // Held through the close: a handler of the dialog's notifications may
    // change the root control.
    const RCPtr<LControl> root = m_rootControl;
    if (auto* dialog = dynamic_cast<LDialog*>(root.Get())) {
        dialog->Close(2);
        return;
    }
    if (m_osWindow != nullptr)
        RequestClose(0);
}

} // namespace HV
