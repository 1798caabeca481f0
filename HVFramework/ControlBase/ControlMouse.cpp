// Pointer input, click dispatch, hit testing and kinetic scrolling.
// The event handlers answer "not handled" or do nothing for now; the
// parent-resize, capture-loss, hover-highlight, kinetic-scroll and idle
// pieces are complete, since the rest of the control relies on them.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace HV {

HRESULT LControl::OnPointerEnter() { return 0; }
HRESULT LControl::OnPointerLeave() { return 0; }
HRESULT LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>&) { return 1; }
HRESULT LControl::OnCaptureStart(std::int32_t, const PointT<double>&) { return 1; }
HRESULT LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>&) { return 0; }
HRESULT LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>&) { return 1; }
HRESULT LControl::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>&) { return 1; }
HRESULT LControl::OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) { return OnMouseWheel(event); }
int LControl::DispatchMouseWheel(const ConstRCPtr<LMouseWheelParam>&) { return 1; }

void LControl::OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>&) {}
int LControl::OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>&) { return 1; }
int LControl::OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>&) { return 1; }
HRESULT LControl::DispatchClick(const ConstRCPtr<LMouseButtonParam>&) { return 0; }
HRESULT LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>&) { return 0; }
HRESULT LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>&) { return 0; }
HRESULT LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>&) { return 0; }
void LControl::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleClicked(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightClicked(const ConstRCPtr<LMouseButtonParam>&) {}

RCPtr<LControl> LControl::HitTest(const PointT<LONG>&, bool, PointT<LONG>& outPoint, std::int32_t&)
{
    outPoint = {};
    return nullptr;
}

bool LControl::ContainsPoint(const PointT<LONG>&, int, int) { return false; }
bool LControl::IsTransparentAt(const PointT<LONG>&) { return false; }
std::int32_t LControl::GetEffectiveZOrder() const { return std::numeric_limits<std::int32_t>::min(); }
HRESULT LControl::SetDragThreshold(std::int32_t) { return 0; }

HRESULT LControl::OnParentResized(std::int32_t, std::int32_t)
{
    RecalcPlacement();
    return 0;
}

HRESULT LControl::OnCaptureLost()
{
    if (!m_capture)
        return 1;
    const RCPtr<LControl> self(this);
    m_capture = false;
    for (int button = 0; button < 3; ++button) {
        m_pressed[button] = false;
        m_dragging[button] = false;
    }
    const HRESULT result = ReleaseRootCapture();
    // A drag under way ends here, through the conditions.
    UpdateConditions();
    ClearLastLeftPress();
    return result;
}

void LControl::SetHoverHighlight(bool highlight)
{
    if (highlight == m_hoverHighlight)
        return;
    m_hoverHighlight = highlight;
    UpdateConditions();
}

namespace {

double ApplicationTime()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application ? application->GetTime() : 0.0;
}

} // namespace

HRESULT LControl::StartKineticScroll(int axis, double velocity, double maximum, double minimum,
                                     const RCPtr<LControl>& target)
{
    KineticAxis& scroll = m_kinetic[axis == 0 ? 0 : 1];
    scroll.velocity = velocity;
    scroll.maximum = maximum;
    scroll.minimum = minimum;
    scroll.target = target;
    if (!scroll.active) {
        scroll.active = true;
        scroll.startTime = ApplicationTime();
        BeginIdleRequest();
    }
    return 0;
}

HRESULT LControl::StopKineticScroll(int axis)
{
    KineticAxis& scroll = m_kinetic[axis == 0 ? 0 : 1];
    scroll.target = nullptr;
    if (!scroll.active)
        return 1;
    scroll.active = false;
    EndIdleRequest();
    return 0;
}

HRESULT LControl::ProcessIdle(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    const RCPtr<LControl> self(this);
    for (int axis = 0; axis < 2; ++axis) {
        KineticAxis& scroll = m_kinetic[axis];
        if (!scroll.active)
            continue;
        // Whole pixels per pass; the fraction of a pass is not carried on.
        const double now = ApplicationTime();
        const double step = std::round(scroll.velocity * (now - scroll.startTime));
        scroll.startTime = now;
        if (step == 0)
            continue;
        PointT<double> offset = m_clientOffset;
        double& moved = axis == 0 ? offset.x : offset.y;
        moved = std::max(std::min(moved + step, scroll.maximum), scroll.minimum);
        SetScrollOffset(offset);
        // A dragged control follows the content it is dragged over.
        if (scroll.target)
            SendKineticDragMove(scroll.target);
    }
    ProcessDeferredRemovals();
    OnIdle();
    return 0;
}

CHitTestExclusion::CHitTestExclusion(const RCPtr<LControl>& control) : m_control(control)
{
    if (m_control)
        m_control->SetHitTestExcluded(true);
}

CHitTestExclusion::~CHitTestExclusion()
{
    if (m_control)
        m_control->SetHitTestExcluded(false);
}

} // namespace HV
