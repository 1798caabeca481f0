// Everything a control asks of its root window, with the constructor and
// destructor, which need the window's class to hold it.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/PixelDifference.h"

#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"

#include <cmath>

namespace HV {

namespace {

// Whether `control` is `top` or lies below it.
bool IsInBranch(const LControl* control, const LControl& top)
{
    for (; control != nullptr; control = control->GetParent().Get()) {
        if (control == &top)
            return true;
    }
    return false;
}

} // namespace

LControl::LControl(const RCPtr<LControl>& parent, const String& name, bool)
    : m_name(name), m_conditions(LConditionsParam::Create(0, 0, {})), m_children(this)
{
    // A name that a sibling already has leaves the control unattached. It
    // is checked first: the attach holds the control by a reference, and a
    // refused attach would drop the only one while it is being built.
    if (parent && !parent->FindChildControl(name))
        SetParent(parent);
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application && application->GetControlFactory())
        m_stringTable = application->GetControlFactory()->GetStringTable(parent.Get(), name);
}

LControl::~LControl() = default;

HRESULT LControl::SetRootWindow(const RCPtr<LRootWindow>& rootWindow)
{
    if (m_parent)
        return E_FAIL;
    m_rootWindow = rootWindow;
    if (!m_rootWindow)
        return 0;
    const RCPtr<LControl> topLevel = m_rootWindow->GetRootControl();
    if (topLevel)
        topLevel->SetControlText(m_text);
    SetWindowTitle(m_text);
    ReregisterIdle();
    return 0;
}

RCPtr<LRootWindow> LControl::GetRootWindow() const
{
    const LControl* control = this;
    while (control->m_parent)
        control = control->m_parent.Get();
    return control->m_rootWindow;
}

void LControl::DropRootWindow()
{
    m_rootWindow = nullptr;
}

void LControl::ClearLastLeftPress()
{
    m_lastLeftPress = nullptr;
}

void LControl::SetWindowTitle(const String& text)
{
    if (m_rootWindow && m_rootWindow->GetOSWindow())
        m_rootWindow->GetOSWindow()->SetTitle(text);
}

HRESULT LControl::RegisterIdleHandler()
{
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window)
        return 0;
    if (!m_handler)
        return E_FAIL;
    return m_handler->Register(&LControl::ProcessIdle, ConstRCPtr<LNotificationDistributor>(window), u"NID_IDLE", 0);
}

HRESULT LControl::UnregisterIdleHandler()
{
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window)
        return 0;
    const ConstRCPtr<LNotificationDistributor> source(window);
    const HRESULT result = LNotificationClient::Unregister(source, u"NID_IDLE");
    const bool removed = m_handler && m_handler->RemoveHandler(source, u"NID_IDLE");
    return removed ? result : E_FAIL;
}

bool LControl::GetRootClientRectOnScreen(RectT<LONG>& rect)
{
    if (m_rootWindow) {
        rect = m_rootWindow->GetClientRectOnScreen();
        return true;
    }
    rect = {};
    return false;
}

HRESULT LControl::SetRootClientRect(const RectT<LONG>& rect)
{
    if (m_rootWindow) {
        m_rootWindow->SetClientRect(rect);
        return 0;
    }
    return E_FAIL;
}

CursorHandle LControl::SetRootCursor(CursorHandle cursor)
{
    if (const RCPtr<LRootWindow> window = GetRootWindow())
        return window->SetCursor(cursor);
    return 0;
}

void LControl::RetestRootHover()
{
    if (const RCPtr<LRootWindow> window = GetRootWindow()) {
        PointT<LONG> local;
        window->HitTest(window->GetCursorPos(), true, local);
    }
}

void LControl::ReclaimInput(const RCPtr<LControl>& child)
{
    // Without a window no input is routed; a tree being taken down ends here.
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!child || !window)
        return;
    const RCPtr<LControl> self(this);
    // Left holding the capture, a control would take every later press
    // and release of the window with it.
    if (const RCPtr<LControl> capture = window->GetCaptureControl(); capture && IsInBranch(capture.Get(), *child)) {
        UITarget& holder = *capture;
        holder.OnCaptureLost();
        // Out of the tree the holder no longer reaches the window to give
        // the capture back itself.
        if (window->GetCaptureControl() == capture)
            window->ReleaseCaptureControl();
    }
    if (!child->m_hasFocus && !child->m_containsFocus)
        return;
    child->OnFocusLost();
    if (IsInBranch(window->GetFocusControl().Get(), *child))
        window->SetFocusControl(nullptr);
    // The focus moves on as from a hidden child: to the nearest control up
    // from here that can take it or holds one that can. The contains-focus
    // flags below that one no longer lead anywhere.
    for (RCPtr<LControl> control = self; control; control = control->m_parent) {
        control->m_containsFocus = false;
        if (control->IsFocusStop()) {
            control->SetFocus(true);
            return;
        }
        control->UpdateConditions();
    }
}

HRESULT LControl::ReleaseRootCapture()
{
    const RCPtr<LRootWindow> window = GetRootWindow();
    // A control that lost the capture to another leaves that one's alone.
    if (!window || (window->GetCaptureControl() && window->GetCaptureControl().Get() != this))
        return 0;
    return window->ReleaseCaptureControl();
}

void LControl::SendKineticDragMove(const RCPtr<LControl>& target)
{
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window || !target)
        return;
    const PointT<LONG> cursor = window->GetCursorPos();
    const PointT<LONG> point = PixelDifference(cursor, target->GetAbsolutePosition().ToLong());
    target->OnDragMove(LPointWithModifiersParam::Create(point, window->GetModifierKeys(), 0));
}

} // namespace HV
