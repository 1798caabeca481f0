// Pointer input, click dispatch, hit testing and kinetic scrolling.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace HV {

namespace {

constexpr std::int32_t kLowestZOrder = std::numeric_limits<std::int32_t>::min();
constexpr double kCoordinateLimit = 4503599627370496.0;  // 2^52

// Index of a button code in the pressed and dragging flags; -1 for a code
// that is none of 1, 2, 4.
int ButtonIndex(std::int32_t button)
{
    switch (button) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return -1;
    }
}

bool ClipsToParent(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return !layout || layout->GetClipToParent();
}

bool DockedOnBothAxes(const LControl& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control.GetLayoutDescriptor();
    return layout && layout->Axis(0).position.docked && layout->Axis(1).position.docked;
}

// Visible with its ancestors, enabled itself, and its parent enabled with
// its ancestors: what a control must be to take a button it does not
// already hold the capture for.
bool AcceptsButtons(const LControl& control)
{
    const RCPtr<LControl>& parent = control.GetParent();
    return control.IsVisible(1) && control.IsEnabled(false) && (!parent || parent->IsEnabled(true));
}

// The synthetic move that a starting drag sends to the control itself must
// not start the drag a second time, whatever the threshold is by then.
thread_local const LControl* g_syntheticMoveTarget = nullptr;

// Whether the point, relative to a control's position, lies in the control's
// placement rectangle. Two 32-bit values: the sum lies well inside the +-2^52
// in which doubles count whole pixels, so it needs no holding.
bool InPlacement(const RectT<double>& placement, const PointT<LONG>& point)
{
    const double x = static_cast<double>(point.x) + CoordinateToLong(placement.x);
    const double y = static_cast<double>(point.y) + CoordinateToLong(placement.y);
    return x >= placement.x && x < placement.x + placement.width && y >= placement.y &&
           y < placement.y + placement.height;
}

// The control and everything below it, for the wheel's list of controls
// already tried.
void AppendWithDescendants(const RCPtr<LControl>& control, std::vector<RCPtr<LControl>>& out)
{
    out.push_back(control);
    const LControl::ChildControlList& children = control->GetChildren();
    for (std::uint32_t i = 0; i < children.GetCount(); ++i)
        AppendWithDescendants(children.GetAt(i, 0), out);
}

} // namespace

HRESULT LControl::OnPointerEnter()
{
    m_hover = true;
    UpdateConditions();
    return 0;
}

HRESULT LControl::OnPointerLeave()
{
    m_hover = false;
    UpdateConditions();
    return 0;
}

// Declines with E_INVALIDARG when the event is missing or its button is not exactly one of 1, 2,
// 4. Without the capture, a control that does not accept buttons declines with 1. Otherwise focus
// moves first: a control that is not focusable, or that has no focus scope of its own under a
// parent that is not focusable, passes the click to its parent's FocusOnClick; any other control
// focuses itself.
HRESULT LControl::OnMouseDown(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event || ButtonIndex(event->GetButton()) < 0)
        return E_INVALIDARG;
    // Holds a reference to the control for the whole call, while the handlers, the notification
    // and the capture start run.
    const RCPtr<LControl> self(this);
    if (!m_capture) {
        if (!AcceptsButtons(*this))
            return 1;
        if (m_notFocusable || (!m_focusScope && m_parent && m_parent->IsNotFocusable(true))) {
            if (m_parent)
                m_parent->FocusOnClick(self);
        } else {
            SetFocus(true);
        }
    }
    switch (event->GetButton()) {
    case 1:
        // Stored before the handler runs, so the handler can read this press; OnCaptureLost clears
        // it through ClearLastLeftPress.
        m_lastLeftPress = event;
        OnLeftButtonDown(event);
        break;
    case 2:
        OnMiddleButtonDown(event);
        break;
    // Only button 4 reaches here, since other codes were rejected above.
    default:
        OnRightButtonDown(event);
        break;
    }
    Distribute(LNotification::Create(u"NID_MOUSE_DOWN", event));
    // A press that comes while the capture is already held does not start it again, so the first
    // press point and flags stay in place. The call goes through the UITarget reference, with the
    // point widened to double.
    if (!m_capture) {
        const PointT<LONG>& point = event->GetPoint();
        UITarget& target = *this;
        target.OnCaptureStart(event->GetButton(), {static_cast<double>(point.x), static_cast<double>(point.y)});
    }
    return 0;
}

// Returns 1 when the control does not accept buttons or already holds the capture. Button 0 takes
// the capture without a press: no press point, no flags, index -1. Any other code must be a single
// button that the root window reports as held.
HRESULT LControl::OnCaptureStart(std::int32_t button, const PointT<double>& point)
{
    if (!AcceptsButtons(*this) || m_capture)
        return 1;
    const RCPtr<LControl> self(this);
    const RCPtr<LRootWindow> window = GetRootWindow();
    const int index = ButtonIndex(button);
    if (button != 0) {
        const std::int32_t held = window ? window->GetMouseButtons() : 0;
        if (index < 0 || (held & button) == 0)
            return 1;
        // Stored in parent coordinates: a point (10,5) on a control placed at (100,40) is kept as
        // (110,45). OnMouseMove subtracts the placement as it is then. The clamp to 2^52 keeps the
        // sum in whole pixels.
        m_pressPoint = {std::clamp(point.x, -kCoordinateLimit, kCoordinateLimit) + m_placement.x,
                        std::clamp(point.y, -kCoordinateLimit, kCoordinateLimit) + m_placement.y};
        m_dragDelta = {0, 0};
    }
    m_capture = true;
    if (window)
        window->SetCaptureControl(self);
    if (index < 0) {
        UpdateConditions();
        return 0;
    }
    m_pressed[index] = true;
    // Each left press clears the drag mode; only a mode made nonzero after this, as by
    // UpdateConditions, leads to OnDragMove.
    if (index == 0)
        m_dragMode = 0;
    UpdateConditions();
    // With no threshold the press is a drag at once: the pressed flag becomes the dragging flag.
    // In mode 0 a release can still click. A nonzero mode gets a first OnDragMove at the press
    // point with no modifiers.
    if (m_dragThreshold == 0) {
        m_pressed[index] = false;
        m_dragging[index] = true;
        UpdateConditions();
        if (index == 0 && m_dragMode != 0)
            OnDragMove(LPointWithModifiersParam::Create({CoordinateToLong(point.x), CoordinateToLong(point.y)}, 0, 0));
    }
    return 0;
}

HRESULT LControl::OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    // A disabled control moves nothing, not even under a press it took
    // while enabled: it keeps the capture only for the release.
    if (!AcceptsButtons(*this))
        return 1;
    const RCPtr<LControl> self(this);
    // A press not yet turned into a drag; only then is the threshold measured.
    const bool pressed = m_pressed[0] || m_pressed[1] || m_pressed[2];
    if (pressed && g_syntheticMoveTarget != this) {
        const PointT<LONG> press = PointT<double>{m_pressPoint.x - m_placement.x, m_pressPoint.y - m_placement.y}.ToLong();
        const PointT<LONG>& point = event->GetPoint();
        const double dx = std::abs(static_cast<double>(point.x) - press.x);
        const double dy = std::abs(static_cast<double>(point.y) - press.y);
        // The larger of the two distances is used. With threshold 4, press (10,10) and point
        // (13,14): dx 3, dy 4, and 4 >= 4 starts the drag.
        if (std::max(dx, dy) >= m_dragThreshold) {
            {
                // The move at the press point is sent first, through the virtual OnMouseMove, so
                // the drag starts where the button went down. The guard keeps that nested call out
                // of this block, and the earlier target is restored afterwards.
                const LControl* outer = std::exchange(g_syntheticMoveTarget, this);
                UITarget& target = *this;
                target.OnMouseMove(LPointWithModifiersParam::Create(press, event->GetModifiers(), 0));
                g_syntheticMoveTarget = outer;
            }
            // Only the first pressed button, in the order left, middle, right, turns into a drag.
            // All press flags are then cleared, so no other button clicks on its release.
            for (int index = 0; index < 3; ++index) {
                if (m_pressed[index]) {
                    m_dragging[index] = true;
                    break;
                }
            }
            m_pressed[0] = m_pressed[1] = m_pressed[2] = false;
            UpdateConditions();
        }
    }
    // Called on every move that gets this far, whether or not a button is down.
    OnLeftDrag(event);
    Distribute(LNotification::Create(u"NID_MOUSE_MOVE", event));
    if (m_dragging[0] && m_dragMode != 0)
        OnDragMove(event);
    return 0;
}

HRESULT LControl::OnMouseUp(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    const int index = ButtonIndex(event->GetButton());
    if (index < 0)
        return E_INVALIDARG;
    // With the capture, a release is handled even by a disabled control, so the press can end.
    if (!m_capture && !AcceptsButtons(*this))
        return 1;
    const RCPtr<LControl> self(this);
    switch (index) {
    case 0:
        OnLeftButtonUp(event);
        break;
    case 1:
        OnMiddleButtonUp(event);
        break;
    default:
        OnRightButtonUp(event);
        break;
    }
    // Worked out before the notification and before OnCaptureLost clears the flags. It needs the
    // pointer still over the control, and either a press that never became a drag or a drag in
    // mode 0.
    const bool click = m_hover && (m_pressed[index] || (m_dragging[index] && m_dragMode == 0));
    Distribute(LNotification::Create(u"NID_MOUSE_UP", event));
    // The capture ends only when the event reports no button still held.
    if (m_capture && event->GetButtons() == 0) {
        UITarget& target = *this;
        target.OnCaptureLost();
    }
    // Enablement is read again after the handlers and the notification have run; visibility is not
    // read again.
    if (click && IsEnabled(false) && (!m_parent || m_parent->IsEnabled(true)))
        DispatchClick(event);
    return 0;
}

HRESULT LControl::OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& event)
{
    return DispatchMouseWheel(event);
}

HRESULT LControl::OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) { return OnMouseWheel(event); }

// Returns the first answer other than 1 that any candidate gives, 1 when all decline or no
// candidate is left, and -1 for a missing event.
int LControl::DispatchMouseWheel(const ConstRCPtr<LMouseWheelParam>& event)
{
    if (!event)
        return -1;
    // Codes 0 and 1 are vertical steps; any other code is horizontal.
    const bool horizontal = event->GetCode() != 0 && event->GetCode() != 1;
    RCPtr<LControl> candidate(this);
    // Every control left behind by a step into what lies beneath, with all
    // its descendants: a tried control's clipped child must not be found
    // again, or a floating list holding a row holding a check box would
    // pass the step between them for ever.
    std::vector<RCPtr<LControl>> tried;
    for (;;) {
        // A disabled control takes no step, as it takes no button: the
        // step goes on as if it had declined it.
        const int answer = !candidate->IsEnabled(true) ? 1
                           : horizontal                 ? candidate->OnMouseWheelHorizontal(event)
                                                        : candidate->OnMouseWheelVertical(event);
        if (answer != 1)
            return answer;
        const RCPtr<LControl> parent = candidate->GetParent();
        // While both the candidate and its parent are clipped, the step goes up to the parent. A
        // candidate or parent that floats sends it instead to whatever the root window finds
        // beneath the point.
        if (ClipsToParent(*candidate) && (!parent || ClipsToParent(*parent))) {
            if (!parent)
                return 1;
            candidate = parent;
            continue;
        }
        const RCPtr<LRootWindow> window = candidate->GetRootWindow();
        if (!window)
            return 1;
        AppendWithDescendants(candidate, tried);
        // The tried controls are excluded only around this one HitTest; afterwards each of their
        // flags is set to false.
        for (const RCPtr<LControl>& control : tried)
            control->SetHitTestExcluded(true);
        PointT<LONG> local;
        const RCPtr<LControl> found = window->HitTest(event->GetPoint(), true, local);
        for (const RCPtr<LControl>& control : tried)
            control->SetHitTestExcluded(false);
        // A find already tried, or no find at all, ends the search as declined.
        if (!found || std::find(tried.begin(), tried.end(), found) != tried.end())
            return 1;
        candidate = found;
    }
}

void LControl::OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonDown(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightButtonUp(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>&) {}
// The default handlers decline with 1, so the step moves on to the next candidate.
int LControl::OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>&) { return 1; }
int LControl::OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>&) { return 1; }

HRESULT LControl::DispatchClick(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    switch (event->GetButton()) {
    case 1:
        return OnLeftClick(event);
    case 2:
        return OnMiddleClick(event);
    case 4:
        return OnRightClick(event);
    default:
        return E_INVALIDARG;
    }
}

HRESULT LControl::OnLeftClick(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    const RCPtr<LControl> self(this);
    OnLeftClicked(event);
    Distribute(LNotification::Create(u"NID_LEFT_CLICK", event));
    return 0;
}

HRESULT LControl::OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    const RCPtr<LControl> self(this);
    OnMiddleClicked(event);
    Distribute(LNotification::Create(u"NID_MIDDLE_CLICK", event));
    return 0;
}

HRESULT LControl::OnRightClick(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return E_INVALIDARG;
    const RCPtr<LControl> self(this);
    OnRightClicked(event);
    Distribute(LNotification::Create(u"NID_RIGHT_CLICK", event));
    // The context menu follows the handler and the notification, and only when a menu descriptor
    // is set.
    if (const RCPtr<LMenuDescriptor> menu = GetMenuDescriptor())
        ShowContextMenu(menu);
    return 0;
}

void LControl::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnMiddleClicked(const ConstRCPtr<LMouseButtonParam>&) {}
void LControl::OnRightClicked(const ConstRCPtr<LMouseButtonParam>&) {}

// Returns the topmost control at the point, searching depth first, with outPoint set to the point
// in that control's coordinates. bestZOrder carries the highest effective z-order found so far in
// and out across calls.
RCPtr<LControl> LControl::HitTest(const PointT<LONG>& point, bool insideAncestors, PointT<LONG>& outPoint,
                                  std::int32_t& bestZOrder)
{
    outPoint = {0, 0};
    // The control's own members first: most controls a point is tested
    // against lie elsewhere, and their layouts need not be read at all.
    if (m_placement.width <= 0 || m_placement.height <= 0)
        return nullptr;
    const bool inside = ContainsPoint(point);
    // A point outside the control can still hit floating descendants, so the control is passed
    // over only when it has none.
    if ((!inside && m_unclippedDescendants == 0) || !m_layoutDescriptor || !m_layoutDescriptor->GetIsVisible())
        return nullptr;
    const std::int32_t ownZOrder = GetEffectiveZOrder();
    const PointT<LONG> offset = m_clientOffset.ToLong();
    RCPtr<LControl> candidate;
    std::int32_t candidateZOrder = kLowestZOrder;
    const std::uint32_t looks = m_lookWeights.GetCount();
    // Children are searched once for each look with a positive weight, each look with its own
    // rectangle. A control without children skips this loop.
    for (std::uint32_t look = 0; look < looks && m_children.GetCount() > 0; ++look) {
        if (*m_lookWeights.GetAt(look) <= 0)
            continue;
        RectT<double> area;
        const RectT<LONG> r = GetRect(area, static_cast<std::int32_t>(look)).ToLong();
        // Exact in double: sums of three 32-bit values, which need not fit
        // 32 bits themselves.
        const PointT<double> client{static_cast<double>(point.x) - r.x + offset.x,
                                    static_cast<double>(point.y) - r.y + offset.y};
        // Whether the point falls in this look's rectangle, compared in double so that x + width
        // cannot overflow.
        const bool inLook = point.x >= r.x && static_cast<double>(point.x) < static_cast<double>(r.x) + r.width &&
                            point.y >= r.y && static_cast<double>(point.y) < static_cast<double>(r.y) + r.height;
        // Runs backwards through paint order, so the child painted last is tried first. An index
        // at or past the current count is skipped.
        for (std::uint32_t i = m_children.GetCount(); i-- > 0;) {
            // Past the first find only floating children are tested, and the
            // count says whether there are any.
            if (candidate && m_unclippedDescendants == 0)
                break;
            if (i >= m_children.GetCount())
                continue;
            const RCPtr<LControl>& child = m_children.InPaintOrder(i);
            // Before anything is found, a child is tested when this control floats at some level,
            // or when the point lies inside the ancestors and this control and also in the look or
            // on a child docked on both axes. A child that floats, or holds floating controls, is
            // always tested.
            const bool tested =
                (!candidate && (ownZOrder > kLowestZOrder ||
                                (insideAncestors && inside && (inLook || DockedOnBothAxes(*child))))) ||
                child->m_unclippedDescendants > 0 || !ClipsToParent(*child);
            if (!tested)
                continue;
            const PointT<LONG> position = PointT<double>{child->m_placement.x, child->m_placement.y}.ToLong();
            const PointT<LONG> local{CoordinateToLong(client.x - position.x), CoordinateToLong(client.y - position.y)};
            // A child whose rectangle misses the point, with nothing floating
            // out of it, finds nothing: most children of a crowded parent
            // are passed over here, without a call.
            if (child->m_unclippedDescendants == 0 && !InPlacement(child->m_placement, local))
                continue;
            PointT<LONG> childPoint;
            const RCPtr<LControl> found = child->HitTest(local, insideAncestors && inside, childPoint, bestZOrder);
            if (!found)
                continue;
            const std::int32_t foundZOrder = found->GetEffectiveZOrder();
            // A higher z-order replaces the earlier find. On a tie the earlier find stays, and it
            // is the one painted later.
            if (!candidate || foundZOrder > candidateZOrder) {
                candidate = found;
                candidateZOrder = foundZOrder;
                outPoint = childPoint;
            }
        }
    }
    if (candidate) {
        bestZOrder = candidateZOrder;
        return candidate;
    }
    // The control itself is not hit when excluded, when the point lies outside it, or when every
    // weighted look is see-through there.
    if (m_hitTestExcluded || !inside || IsTransparentAt(point))
        return nullptr;
    // The point is moved into the parent's client coordinates. With point y 5, placement y 10 and
    // a parent client offset of 30, y is -15: scrolled out of view, so no hit.
    if (ClipsToParent(*this) && !DockedOnBothAxes(*this) && m_parent) {
        // Cut by the parent's client part, as painting cuts it.
        RectT<double> parentClient;
        m_parent->GetRect(parentClient, -1);
        const double x = point.x + m_placement.x - m_parent->m_clientOffset.x;
        const double y = point.y + m_placement.y - m_parent->m_clientOffset.y;
        if (x < 0 || y < 0 || x >= parentClient.width || y >= parentClient.height)
            return nullptr;
    }
    // A control with no z-order counts only inside its ancestors. A floating one must beat the
    // best z-order found so far, which the caller may have set while searching siblings.
    if (!((ownZOrder == kLowestZOrder && insideAncestors) || ownZOrder > bestZOrder))
        return nullptr;
    outPoint = point;
    bestZOrder = ownZOrder;
    return RCPtr<LControl>(this);
}

bool LControl::ContainsPoint(const PointT<LONG>& point, int, int)
{
    return InPlacement(m_placement, point);
}

bool LControl::IsTransparentAt(const PointT<LONG>& point)
{
    // See-through only when every look with positive weight has alpha 0 at the point. A control
    // with no weighted looks is always see-through.
    const std::uint32_t count = std::min(m_looks.GetCount(), m_lookWeights.GetCount());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (*m_lookWeights.GetAt(i) <= 0)
            continue;
        DWORD color = 0;
        if ((GetColorAtPoint(color, point, static_cast<std::int32_t>(i)) >> 24) != 0)
            return false;
    }
    return true;
}

std::int32_t LControl::GetEffectiveZOrder() const
{
    std::int32_t order = kLowestZOrder;
    // The highest z-order among the floating controls from this one up to the root. ClipsToParent
    // is true for a control with no layout, so the descriptor read here always exists.
    for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
        if (!ClipsToParent(*control))
            order = std::max(order, control->m_layoutDescriptor->GetZOrder());
    }
    return order;
}

HRESULT LControl::SetDragThreshold(std::int32_t pixels)
{
    // A negative threshold is refused; 0 starts a drag as soon as a button goes down.
    if (pixels < 0)
        return E_INVALIDARG;
    m_dragThreshold = pixels;
    return 0;
}

HRESULT LControl::OnParentResized(std::int32_t, std::int32_t)
{
    RecalcPlacement();
    return 0;
}

HRESULT LControl::OnCaptureLost()
{
    // Returns 1 without the capture, so a second call changes nothing.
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
    // An unchanged value leaves the conditions as they are.
    if (highlight == m_hoverHighlight)
        return;
    m_hoverHighlight = highlight;
    UpdateConditions();
}

namespace {

double ApplicationTime()
{
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    // Without an application instance the time is always 0, so kinetic steps come out as 0 and
    // nothing scrolls.
    return application ? application->GetTime() : 0.0;
}

} // namespace

HRESULT LControl::StartKineticScroll(int axis, double velocity, double maximum, double minimum,
                                     const RCPtr<LControl>& target)
{
    // Any axis other than 0 selects the second axis.
    KineticAxis& scroll = m_kinetic[axis == 0 ? 0 : 1];
    scroll.velocity = velocity;
    scroll.maximum = maximum;
    scroll.minimum = minimum;
    scroll.target = target;
    // Restarting an axis that is already running keeps its start time and asks for idle only once,
    // so each BeginIdleRequest is matched by one EndIdleRequest in StopKineticScroll.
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
    // The target is cleared even when the axis is not running, which then returns 1.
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
        // Velocity times elapsed time, rounded: velocity 0.5 over 3 units gives 1.5, which rounds
        // to a step of 2. The start time moves to now even when the step is 0.
        const double step = std::round(scroll.velocity * (now - scroll.startTime));
        scroll.startTime = now;
        if (step == 0)
            continue;
        PointT<double> offset = m_clientOffset;
        double& moved = axis == 0 ? offset.x : offset.y;
        // The upper bound is applied first and the lower bound last, so the minimum wins if the
        // two bounds cross.
        moved = std::max(std::min(moved + step, scroll.maximum), scroll.minimum);
        SetScrollOffset(offset);
        // A dragged control follows the content it is dragged over.
        if (scroll.target)
            SendKineticDragMove(scroll.target);
    }
    // Deferred removals and OnIdle run on every pass, whether or not any axis is running.
    ProcessDeferredRemovals();
    OnIdle();
    return 0;
}

// Excludes the control from hit testing for as long as the object lives. A null control is
// ignored.
CHitTestExclusion::CHitTestExclusion(const RCPtr<LControl>& control) : m_control(control)
{
    if (m_control)
        m_control->SetHitTestExcluded(true);
}

CHitTestExclusion::~CHitTestExclusion()
{
    // Sets the flag back to false on destruction, whatever it was before the object was built.
    if (m_control)
        m_control->SetHitTestExcluded(false);
}

} // namespace HV
