// Everything a control asks of its root window, with the constructor and
// destructor, which need the window's class to hold it.
//
// A build without the window layer has no root window class: no root window
// can exist there, so every service below meets a null window, and two empty
// classes only let the control's members be destroyed.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"

#if __has_include("ControlBase/RootWindow.h")
#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#define HV_CONTROL_WITH_ROOT_WINDOW 1
#else
#define HV_CONTROL_WITH_ROOT_WINDOW 0
namespace HV {
class LRootWindow : public LNotificationDistributor
{
};
class LMouseButtonParam : public virtual LRefCountedObject
{
};
} // namespace HV
#endif

#include <cmath>

namespace HV {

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
#if HV_CONTROL_WITH_ROOT_WINDOW
    const RCPtr<LControl> topLevel = m_rootWindow->GetRootControl();
    if (topLevel)
        topLevel->SetControlText(m_text);
#endif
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
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (m_rootWindow && m_rootWindow->GetOSWindow())
        m_rootWindow->GetOSWindow()->SetTitle(text);
#else
    (void)text;
#endif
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
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (m_rootWindow) {
        rect = m_rootWindow->GetClientRectOnScreen();
        return true;
    }
#endif
    rect = {};
    return false;
}

HRESULT LControl::SetRootClientRect(const RectT<LONG>& rect)
{
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (m_rootWindow) {
        m_rootWindow->SetClientRect(rect);
        return 0;
    }
#else
    (void)rect;
#endif
    return E_FAIL;
}

CursorHandle LControl::SetRootCursor(CursorHandle cursor)
{
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (const RCPtr<LRootWindow> window = GetRootWindow())
        return window->SetCursor(cursor);
#else
    (void)cursor;
#endif
    return 0;
}

void LControl::RetestRootHover()
{
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (const RCPtr<LRootWindow> window = GetRootWindow()) {
        PointT<LONG> local;
        window->HitTest(window->GetCursorPos(), true, local);
    }
#endif
}

HRESULT LControl::ReleaseRootCapture()
{
#if HV_CONTROL_WITH_ROOT_WINDOW
    if (const RCPtr<LRootWindow> window = GetRootWindow())
        return window->ReleaseCaptureControl();
#endif
    return 0;
}

void LControl::SendKineticDragMove(const RCPtr<LControl>& target)
{
#if HV_CONTROL_WITH_ROOT_WINDOW
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window || !target)
        return;
    const PointT<LONG> cursor = window->GetCursorPos();
    const PointT<LONG> origin = target->GetAbsolutePosition().ToLong();
    const PointT<LONG> point{cursor.x - origin.x, cursor.y - origin.y};
    target->OnDragMove(LPointWithModifiersParam::Create(point, window->GetModifierKeys(), 0));
#else
    (void)target;
#endif
}

} // namespace HV
