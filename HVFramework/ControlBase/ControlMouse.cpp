// Pointer input, click dispatch, hit testing and kinetic scrolling.
// The event handlers answer "not handled" or do nothing for now; the
// parent-resize, capture-loss, hover-highlight and kinetic-scroll pieces are
// what the rest of the control already relies on.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"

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

HRESULT LControl::OnParentResized(std::int32_t, std::int32_t) { return 0; }
HRESULT LControl::OnCaptureLost() { return 1; }
void LControl::SetHoverHighlight(bool) {}
HRESULT LControl::StartKineticScroll(int, double, double, double, const RCPtr<LControl>&) { return 0; }
HRESULT LControl::StopKineticScroll(int) { return 1; }
HRESULT LControl::ProcessIdle(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) { return 0; }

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
