// The root window's pointer side: hit testing a window point, the hover and
// tool-tip controls, and routing the OS window's button, move, wheel and
// capture calls to the controls.

#include "ControlBase/RootWindow.h"

#include "Application/WindowOSServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/PixelDifference.h"

#include <limits>
#include <utility>

namespace HV {
namespace {

// Whether a button code names one of the three buttons.
bool IsButton(std::int32_t button)
{
    return button == 1 || button == 2 || button == 4;
}

// A window point in the coordinates of `control`.
PointT<LONG> ToControl(const LControl& control, const PointT<LONG>& point)
{
    return PixelDifference(point, control.GetAbsolutePosition().ToLong());
}

} // namespace

RCPtr<LControl> LRootWindow::HitTest(const PointT<LONG>& point, bool updateHover, PointT<LONG>& local)
{
    local = {0, 0};
    if (!m_rootControl)
        return nullptr;
    const RectT<double>& placement = m_rootControl->GetPlacementRectangle();
    const PointT<LONG> origin = PointT<double>{placement.x, placement.y}.ToLong();
    std::int32_t bestZOrder = std::numeric_limits<std::int32_t>::min();
    RCPtr<LControl> found =
        m_rootControl->HitTest(PixelDifference(point, origin), true, local, bestZOrder);
    if (updateHover)
        SetHoverControl(found);
    return found;
}

void LRootWindow::SetHoverControl(const RCPtr<LControl>& control)
{
    // Under a capture only the capture control can be hovered.
    const RCPtr<LControl> hovered = !m_captureControl || control == m_captureControl ? control : nullptr;
    if (hovered == m_hoverControl)
        return;
    const RCPtr<LRootWindow> self(this);
    RCPtr<LControl> owner;
    if (hovered && hovered != m_captureControl) {
        owner = hovered;
        while (owner->GetToolTipText().IsEmpty() && owner->GetUseParentToolTip() && owner->GetParent())
            owner = owner->GetParent();
        if (owner->GetToolTipText().IsEmpty())
            owner = nullptr;
    }
    if (owner != m_toolTipControl) {
        if (m_toolTipControl)
            m_toolTipControl->ShowToolTip(false);
        m_toolTipControl = owner;
        if (owner)
            owner->ShowToolTip(true);
    }
    const RCPtr<LControl> old = std::exchange(m_hoverControl, hovered);
    // A control taken out of the tree is only dropped.
    if (old && (old->GetParent() || old->HasRootWindow()))
        old->OnPointerLeave();
    if (hovered)
        hovered->OnPointerEnter();
}

void LRootWindow::OnMouseButton(int kind, std::int32_t button, std::int32_t modifiers, const PointT<LONG>& point,
                                std::int32_t pointer)
{
    if (m_osWindow == nullptr || !m_osWindow->IsActive())
        return;
    const RCPtr<LRootWindow> self(this);
    if (point != GetCursorPos())
        OnMouseMove(point, modifiers, pointer);
    if (const RCPtr<LControl> tip = m_toolTipControl)
        tip->ShowToolTip(false);
    if (kind == 1) {
        // Only the capture holder is told of a release.
        const RCPtr<LControl> target = m_captureControl;
        if (!target || !IsButton(button))
            return;
        const std::int32_t doubleClick = (m_doubleClickBits & button) != 0 ? 1 : 0;
        m_doubleClickBits &= ~button;
        target->OnMouseUp(LMouseButtonParam::Create(ToControl(*target, point), modifiers, pointer, button,
                                                    doubleClick, GetMouseButtons()));
        return;
    }
    RCPtr<LControl> target = m_captureControl;
    PointT<LONG> local;
    if (target)
        local = ToControl(*target, point);
    else
        target = HitTest(point, true, local);
    if (!target || !IsButton(button))
        return;
    const bool doubleClick = kind != 0;
    if (doubleClick)
        m_doubleClickBits |= button;
    else
        m_doubleClickBits &= ~button;
    target->OnMouseDown(
        LMouseButtonParam::Create(local, modifiers, pointer, button, doubleClick ? 1 : 0, GetMouseButtons()));
}

void LRootWindow::OnMouseMove(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t pointer)
{
    if (m_osWindow == nullptr || !m_osWindow->IsActive())
        return;
    const RCPtr<LRootWindow> self(this);
    PointT<LONG> local;
    RCPtr<LControl> target = HitTest(point, true, local);
    if (const RCPtr<LControl> capture = m_captureControl) {
        target = capture;
        local = ToControl(*capture, point);
    }
    if (target)
        target->OnMouseMove(LPointWithModifiersParam::Create(local, modifiers, pointer));
}

void LRootWindow::OnMouseWheel(const PointT<LONG>& point, std::int32_t modifiers, std::int32_t code)
{
    if (m_osWindow == nullptr || !m_osWindow->IsActive())
        return;
    const RCPtr<LRootWindow> self(this);
    if (const RCPtr<LControl> tip = m_toolTipControl)
        tip->ShowToolTip(false);
    RCPtr<LControl> target = m_captureControl;
    if (!target) {
        PointT<LONG> local;
        target = HitTest(point, true, local);
    }
    if (!target)
        return;
    // The point stays in window coordinates: the focus control may get the
    // same step.
    const ConstRCPtr<LMouseWheelParam> event = LMouseWheelParam::Create(point, modifiers, code);
    const bool vertical = code == 0 || code == 1;
    const auto offer = [&](LControl& control) {
        UITarget& input = control;
        return vertical ? input.OnMouseWheel(event) : input.OnHorizontalMouseWheel(event);
    };
    if (offer(*target) == 1) {
        if (const RCPtr<LControl> focus = m_focusControl)
            offer(*focus);
    }
}

void LRootWindow::OnCaptureChanged()
{
    if (const RCPtr<LControl> capture = m_captureControl)
        capture->OnCaptureLost();
}

} // namespace HV
