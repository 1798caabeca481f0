// The root window's key side: keys go to the focus control, Tab past the
// last stop of the tree leaves for the next window, and the focus is put
// away and restored as the OS window loses and regains it.

#include "ControlBase/RootWindow.h"

#include "Application/FrameworkApp.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/Control.h"
#include "System/Keys/KeyParam.h"

#include <algorithm>
#include <vector>

namespace HV {
namespace {

constexpr std::int32_t kKeyShift = 0x02000000;

} // namespace

void LRootWindow::OnKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || m_osWindow == nullptr || !m_osWindow->IsActive())
        return;
    const RCPtr<LRootWindow> self(this);
    if (m_toolTipControl)
        m_toolTipControl->ShowToolTip(false);
    if (const RCPtr<LControl> focus = m_focusControl)
        focus->OnKey(key);
}

void LRootWindow::TabOutOfWindow(const ConstRCPtr<LKeyParam>& key)
{
    if (!key || m_osWindow == nullptr || !m_osWindow->IsActive() || m_osWindow->IsModal())
        return;
    const RCPtr<LRootWindow> self(this);
    const bool backward = (key->GetCode() & kKeyShift) != 0;
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // A copy: giving a window the focus may open or close others.
    const std::vector<RCPtr<LRootWindow>> windows =
        application != nullptr ? application->GetRootWindows() : std::vector<RCPtr<LRootWindow>>();
    if (windows.size() <= 1) {
        // The only window: the focus wraps to its first (Shift: last) stop.
        if (const RCPtr<LControl> control = m_rootControl) {
            control->OnFocusLost();
            control->SetFocus(!backward);
        }
        return;
    }
    const auto found = std::find(windows.rbegin(), windows.rend(), self);
    if (found == windows.rend())
        return;
    const std::size_t count = windows.size();
    const std::size_t here = static_cast<std::size_t>(windows.rend() - found) - 1;
    const std::size_t index = (here + (backward ? count - 1 : 1)) % count;
    IWindowOSServices* next = windows[index]->GetOSWindow();
    if (next != nullptr && !next->IsActive())
        next->SetFocus();
}

void LRootWindow::RestoreFocus()
{
    const RCPtr<LRootWindow> self(this);
    if (!m_focusControl && m_restoreFocusControl) {
        const RCPtr<LControl> restore = m_restoreFocusControl;
        // A control hidden or disabled since it lost the focus cannot take
        // it back; the window's first stop does then, so that the window
        // does not come back without a focus.
        if (restore->GetTopLevelControl()->GetRootWindow().Get() == this && restore->SetFocus(true) >= 0 &&
            m_focusControl)
            return;
    }
    if (const RCPtr<LControl> control = m_rootControl)
        control->SetFocus(true);
}

void LRootWindow::OnWindowFocusLost()
{
    const RCPtr<LRootWindow> self(this);
    SetHoverControl(nullptr);
    if (const RCPtr<LControl> control = m_rootControl) {
        // The first call hands the focus to the first stop when nobody had
        // it, so there is always a control to restore when the window comes
        // back; the second puts it away.
        control->SetFocus(true);
        control->OnFocusLost();
    }
}

} // namespace HV
