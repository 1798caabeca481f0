/*
 * Runs a slider whose "thumb" child moves along a track between two hidden reference children,
 * "thumbStart" and "thumbEnd", and holds the key and wheel stepping shared by value controls.
 * Initialize clones the start reference's descriptor into the thumb, and PrepareThumb hooks the
 * thumb's move, click and drag notifications; PostInitialize hides both references and works out
 * the hot spot used by track clicks. Values enter through SetValue, which m_pending defers while
 * the thumb is dragged, or else through SetValueAndThumb, whose PositionThumb places the thumb
 * between the references. Drags go the other way: the pointer is projected onto the track, the
 * thumb moves there and ValueAtPoint turns its place into the value. A track press starts
 * m_repeater, which OnIdle ticks to step towards the cursor.
 */
#include "Controls/Slider.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Descriptors.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "ObjectBase/FailedResultException.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"
#include "Utilities/Storage/LHolder.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// Condition bits.
constexpr std::uint32_t kContainsFocus = 0x0002;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::uint32_t kEnabled = 0x0400;
constexpr std::uint32_t kHoverLook = 0x1000;

// The slider's looks.
constexpr std::int32_t kLookNormal = 0;
constexpr std::int32_t kLookFocused = 1;
constexpr std::int32_t kLookDisabled = 2;

// Arrow presses without modifiers, as whole code words.
constexpr std::uint32_t kLeftPress = 0x20250000;
constexpr std::uint32_t kUpPress = 0x20260000;
constexpr std::uint32_t kRightPress = 0x20270000;
constexpr std::uint32_t kDownPress = 0x20280000;

// The pointer modifier and click kind that reset to the default value.
constexpr std::int32_t kModifierCtrl = 0x01;

// A release of one of the four arrow keys, whatever the modifiers.
bool IsArrowRelease(std::uint32_t code)
{
    // The virtual key is taken from the kVirtualKeyMask bits, shifted down by 16. A release is a
    // code with neither the key-down flag nor the empty flag, so modifier bits elsewhere in the
    // code are ignored.
    const std::uint32_t virtualKey = (code & KeyCode::kVirtualKeyMask) >> 16;
    return virtualKey >= 0x25 && virtualKey <= 0x28 && (code & (KeyCode::kKeyDown | KeyCode::kEmpty)) == 0;
}

PointT<double> PositionOf(const LControl& control)
{
    const RectT<double>& placement = control.GetPlacementRectangle();
    return {placement.x, placement.y};
}

PointT<LONG> RoundedPositionOf(const LControl& control)
{
    return PositionOf(control).ToLong();
}

} // namespace

// -- Keys and wheel of value controls -------------------------------------------

int ValueStepKeys::HandleKey(LControl& control, const ConstRCPtr<LKeyParam>& key)
{
    // Returning 1 means the key is not handled, and BubbleKey then passes it on to the panel; 0
    // means it was consumed.
    if (!key)
        return 1;
    const auto code = static_cast<std::uint32_t>(key->GetCode());
    // A release ends the held run and is consumed, so it is not bubbled.
    if (IsArrowRelease(code)) {
        m_keyHeld = false;
        control.Distribute(LNotification::Create(u"NID_VALUE_CHANGE_KEY_UP", key));
        return 0;
    }
    // Only exact code words match, so an arrow press with any modifier returns 1 and bubbles on.
    double units = 0;
    if (code == kRightPress || code == kUpPress)
        units = 1;
    else if (code == kLeftPress || code == kDownPress)
        units = -1;
    else
        return 1;
    const RCPtr<LControl> self(&control);
    // KEY_DOWN goes out only on the first press of a run. Auto-repeated presses step the value
    // without another notification until a release or a loss of focus.
    if (!m_keyHeld) {
        m_keyHeld = true;
        control.Distribute(LNotification::Create(u"NID_VALUE_CHANGE_KEY_DOWN", key));
    }
    StepMapped(control, units);
    return 0;
}

void ValueStepKeys::OnFocusLost(LControl& control)
{
    // When focus is lost with an arrow held, the release never reaches this control, so KEY_UP is
    // sent here with no key payload to close the run.
    if (!m_keyHeld)
        return;
    m_keyHeld = false;
    control.Distribute(LNotification::Create(u"NID_VALUE_CHANGE_KEY_UP", nullptr));
}

int ValueStepKeys::StepForWheel(LControl& control, const ConstRCPtr<LMouseWheelParam>& event, bool horizontal)
{
    if (!event)
        return 0;
    const RCPtr<LControl> self(&control);
    // Only the code 3 (horizontal) or 1 (vertical) counts as forward; every other code steps by
    // -1.
    const std::int32_t forward = horizontal ? 3 : 1;
    StepMapped(control, event->GetCode() == forward ? 1 : -1);
    return 0;
}

void ValueStepKeys::StepMapped(LControl& control, double units)
{
    // The step is one unit in range units, not in normalized units. If, for example, 0..127 maps
    // linearly, 0.5 becomes 63.5, then 64.5, then about 0.508.
    control.SetValue(control.ValueToNormalized(control.NormalizedToValue(control.GetValue()) + units));
}

void SendValueCapture(LControl& control, bool capturing)
{
    // The bool payload is true when a thumb drag begins and false when it ends or is cancelled.
    control.Distribute(LNotification::Create(u"NID_VALUE_CHANGE_CAPTURE",
                                             ConstRCPtr<LRefCountedObject>(new LHolder<bool>(capturing))));
}

// -- Creation ------------------------------------------------------------------------

LSlider::LSlider(const RCPtr<LControl>& parent, const String& name, bool) : LPanel(parent, name, false) {}

LSlider::~LSlider() = default;

HRESULT LSlider::Initialize()
{
    if (LPanel::Initialize() < 0)
        return E_FAIL;
    const RCPtr<LControl> self(this);
    // The handler level must exist before PrepareThumb, which returns without registering anything
    // when it is missing.
    m_sliderHandler.Create(*this);
    m_thumbEnd = FindChildControl(u"thumbEnd");
    m_thumbStart = FindChildControl(u"thumbStart");
    if (const RCPtr<LControlDescriptor> thumbDescriptor = MakeThumbDescriptor()) {
        LFrameworkApp* application = LFrameworkApp::GetInstance();
        // Without an application or a factory no thumb is created here; EndLayoutUpdate later
        // adopts any child named "thumb" instead.
        if (application != nullptr && application->GetControlFactory())
            m_thumb = application->GetControlFactory()->CreateControl(thumbDescriptor, this);
        if (m_thumb) {
            m_thumb->SetVisible(true);
            PrepareThumb();
        }
    }
    // The thumb is placed at the current value before the default range 0..127 is set.
    EndLayoutUpdate();
    SetValueRange(0.0, 127.0, 0);
    SetDragThreshold(0);
    return 0;
}

RCPtr<LControlDescriptor> LSlider::MakeThumbDescriptor() const
{
    // Without a start reference there is nothing to clone: no thumb is created and AddChild
    // refuses a re-added thumb.
    if (!m_thumbStart || !m_thumbStart->GetControlDescriptor())
        return nullptr;
    const RCPtr<LLayoutDescriptor>& startLayout = m_thumbStart->GetLayoutDescriptor();
    // The layout is cloned so the start reference keeps its own rules; a missing layout starts
    // from a default one.
    RCPtr<LLayoutDescriptor> layout = startLayout ? startLayout->Clone() : RCPtr<LLayoutDescriptor>(new LLayoutDescriptor);
    // The thumb is placed by its absolute offsets alone: what would pull it
    // elsewhere (anchors, relative parts, docking) goes.
    layout->SetTabStop(0);
    for (int axis = 0; axis < 2; ++axis) {
        PositionRule position;
        PlacementRule size;
        // The size rule is written back unchanged, so the thumb keeps the start reference's size.
        layout->GetPlacement(axis, position, size);
        position.docked = false;
        position.anchor = 0;
        position.rel = 0;
        layout->SetAxisRules(axis, position, size);
    }
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr || !application->GetControlFactory())
        return nullptr;
    // The clone is named "thumb", the name that AddChild and EndLayoutUpdate look for.
    return application->GetControlFactory()->CloneControlDescriptor(m_thumbStart->GetControlDescriptor(), layout,
                                                                     u"thumb");
}

// The thumb's handlers, and its pressed look kept while the pointer leaves
// it during a drag.
void LSlider::PrepareThumb()
{
    LNotificationHandler<LSlider>* handlers = m_sliderHandler.Get();
    if (handlers == nullptr || !m_thumb)
        return;
    const ConstRCPtr<LNotificationDistributor> thumb(m_thumb.Get());
    // Each failed registration throws FailedResultException. Because of the catch, the
    // registrations after a failed one are not attempted.
    try {
        ThrowIfRegistrationFailed(handlers->Register(&LSlider::OnThumbMouseMove, thumb, u"NID_MOUSE_MOVE", 0),
                                  "HV::LSlider::Initialize", "Controls\\Slider", __LINE__);
        ThrowIfRegistrationFailed(handlers->Register(&LSlider::OnThumbLeftClick, thumb, u"NID_LEFT_CLICK", 0),
                                  "HV::LSlider::Initialize", "Controls\\Slider", __LINE__);
        ThrowIfRegistrationFailed(
            handlers->Register(&LSlider::OnThumbDragChange, thumb, u"NID_LEFT_DRAG_CONDITION_CHANGE", 0),
            "HV::LSlider::Initialize", "Controls\\Slider", __LINE__);
    } catch (const FailedResultException&) {
        // A thumb that reports nothing cannot be dragged; the rest works.
    }
    // Only an LButton thumb gets the kept pressed look; other controls keep their default.
    if (auto* button = dynamic_cast<LButton*>(m_thumb.Get()))
        button->SetKeepPressedLook(true);
}

HRESULT LSlider::PostInitialize()
{
    LPanel::PostInitialize();
    const RCPtr<LControl> self(this);
    // Both references are hidden because only their placements are used: as the two ends of the
    // track and as the template for the thumb.
    if (m_thumbEnd)
        m_thumbEnd->SetVisible(false);
    if (m_thumbStart) {
        m_thumbStart->SetVisible(false);
        // A track click brings this point of the thumb to the pointer: its
        // middle, or the point its anchor names.
        const RectT<double>& start = m_thumbStart->GetPlacementRectangle();
        // For example, a 20×10 start reference gives a hot spot of (10,5). An x anchor of 0.25
        // moves it to (5,5).
        PointT<double> hotSpot{start.width * 0.5, start.height * 0.5};
        for (int axis = 0; axis < 2; ++axis) {
            const AxisRules rules = GetAxisRules(*m_thumbStart, axis);
            // An anchor of 0 means no anchor, so the middle is kept on that axis.
            if (rules.position.anchor != 0)
                hotSpot.GetAxis(axis) = rules.position.anchor * (axis == 0 ? start.width : start.height);
        }
        // The hot spot is relative to the thumb's top-left corner. StepTowardPoint subtracts it
        // from the click point.
        m_hotSpot = hotSpot.ToLong();
    }
    // The thumb is placed again now that the references and the hot spot are known.
    EndLayoutUpdate();
    return 0;
}

HRESULT LSlider::AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor)
{
    // Null children, and children that arrive with a descriptor, take the panel's path. A
    // descriptorless child is accepted only if it is the thumb coming back after a new skin; any
    // other such child gets E_FAIL.
    if (!child || descriptor)
        return LPanel::AddChild(child, descriptor);
    if (child->GetName() != u"thumb")
        return E_FAIL;
    // The thumb outlives a new skin: it takes the look and size of the new
    // "thumbStart".
    const RCPtr<LControl> self(this);
    // The new skin brings new references, so both are looked up again before the descriptor is
    // cloned.
    m_thumbStart = FindChildControl(u"thumbStart");
    m_thumbEnd = FindChildControl(u"thumbEnd");
    const RCPtr<LControlDescriptor> thumbDescriptor = MakeThumbDescriptor();
    if (!thumbDescriptor)
        return E_FAIL;
    const HRESULT result = LPanel::AddChild(child, thumbDescriptor);
    child->SetVisible(true);
    return result;
}

void LSlider::EndLayoutUpdate()
{
    LPanel::EndLayoutUpdate();
    // The first call with no thumb adopts a "thumb" child and registers its handlers once. Later
    // calls only place it.
    if (!m_thumb) {
        m_thumb = FindChildControl(u"thumb");
        if (!m_thumb)
            return;
        PrepareThumb();
    }
    PositionThumb();
}

// -- Value and thumb ------------------------------------------------------------------

double LSlider::SetValue(double normalizedValue)
{
    // While a drag runs, Defer stores the value (the last one wins) and the current value is
    // returned unchanged.
    if (m_pending.Defer(normalizedValue))
        return GetValue();
    return SetValueAndThumb(normalizedValue);
}

double LSlider::SetValueAndThumb(double normalizedValue)
{
    const RCPtr<LControl> self(this);
    LControl::SetValue(normalizedValue);
    // The thumb follows every value applied here. This path skips m_pending, so values taken from
    // the thumb during a drag apply at once.
    PositionThumb();
    return GetValue();
}

void LSlider::SetValueFromThumb()
{
    if (!m_thumb)
        return;
    // The value is read from where the thumb stands. The PositionThumb inside SetValueAndThumb
    // then does nothing during a drag, so the thumb stays under the pointer.
    const PointT<LONG> position = RoundedPositionOf(*m_thumb);
    SetValueAndThumb(ValueAtPoint(position.x, position.y));
}

void LSlider::PositionThumb()
{
    // During a drag the pointer, not the value, decides where the thumb stands.
    if (!HasTrack() || IsDragging())
        return;
    // With the square law, 0.25 becomes 0.5, so the thumb stands halfway along the track. This
    // inverts ValueAtPoint's ratio of squared distances.
    const double value = m_squareLaw ? std::sqrt(GetValue()) : GetValue();
    const PointT<LONG> start = RoundedPositionOf(*m_thumbStart);
    const PointT<LONG> end = RoundedPositionOf(*m_thumbEnd);
    // For example, start (10,0), end (110,0) and value 0.3 give a target of (40,0).
    const PointT<LONG> target{start.x + CoordinateToLong((end.x - start.x) * value),
                              start.y + CoordinateToLong((end.y - start.y) * value)};
    // An unchanged spot skips the move and so skips its layout pass.
    if (target == RoundedPositionOf(*m_thumb))
        return;
    MoveThumbTo(target);
}

void LSlider::MoveThumbTo(const PointT<LONG>& position)
{
    // Both offsets in one placement: one layout pass and one invalidation
    // per drag step.
    m_thumb->SetPositionOffsets({CoordinateToDouble(position.x), CoordinateToDouble(position.y)});
}

double LSlider::ValueAtPoint(LONG x, LONG y)
{
    if (!m_thumbStart || !m_thumbEnd)
        return 0;
    const PointT<double> start = PositionOf(*m_thumbStart);
    const PointT<double> end = PositionOf(*m_thumbEnd);
    const double lengthSquared = (end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y);
    // References at one place give a track without length: every point is
    // at its start.
    if (lengthSquared == 0)
        return 0;
    const double dx = x - start.x;
    const double dy = y - start.y;
    const double distanceSquared = dx * dx + dy * dy;
    // Distance is measured from the start reference only. With start (0,0), end (100,0) and point
    // (50,0) the result is 0.5 linear or 0.25 under the square law. Dragged points are first
    // clamped to the track's box by ProjectOntoTrack.
    return m_squareLaw ? distanceSquared / lengthSquared : std::sqrt(distanceSquared) / std::sqrt(lengthSquared);
}

PointT<LONG> LSlider::ProjectOntoTrack(LONG x, LONG y)
{
    // Subtracting the grab offset keeps the grabbed point of the thumb under the pointer.
    const LONG px = x - m_grabOffset.x;
    const LONG py = y - m_grabOffset.y;
    if (!HasTrack())
        return {px, py};
    const PointT<double> startExact = PositionOf(*m_thumbStart);
    const PointT<double> endExact = PositionOf(*m_thumbEnd);
    const PointT<LONG> start = startExact.ToLong();
    const PointT<LONG> end = endExact.ToLong();
    const PointT<double> thumb = PositionOf(*m_thumb);
    PointT<LONG> result{px, py};
    // The rounded x coordinates are tested too, because the slope below divides by their
    // difference.
    if (startExact.x == endExact.x || start.x == end.x) {
        // A vertical track: the thumb keeps its column.
        result = {static_cast<LONG>(std::trunc(thumb.x)), py};
    } else if (startExact.y == endExact.y) {
        // A horizontal track: the thumb keeps its row.
        result = {px, static_cast<LONG>(std::trunc(thumb.y))};
    } else {
        // The foot of the perpendicular from the point to the track line,
        // in single precision.
        const float m = static_cast<float>(end.y - start.y) / static_cast<float>(end.x - start.x);
        const float c = static_cast<float>(start.y) - static_cast<float>(start.x) * m;
        const float p = -1.0f / m;
        const float rx = (static_cast<float>(py) - p * static_cast<float>(px) - c) / (m - p);
        result.x = CoordinateToLong(rx);
        result.y = CoordinateToLong(static_cast<float>(result.x) * m + c);
    }
    // Clamping to the references' bounding box keeps the thumb from passing either end.
    result.x = std::clamp(result.x, std::min(start.x, end.x), std::max(start.x, end.x));
    result.y = std::clamp(result.y, std::min(start.y, end.y), std::max(start.y, end.y));
    return result;
}

int LSlider::SetSquareLaw(bool on)
{
    // Returns 1 when the law is unchanged and 0 when it is switched; the value stays the same and
    // only the thumb moves.
    if (m_squareLaw == on)
        return 1;
    m_squareLaw = on;
    PositionThumb();
    return 0;
}

void LSlider::StepTowardPoint(const PointT<LONG>& point)
{
    if (!HasTrack())
        return;
    // q is where the thumb's top-left would have to be for the hot spot to sit on the point.
    const PointT<LONG> q{point.x - m_hotSpot.x, point.y - m_hotSpot.y};
    const double f = ValueAtPoint(q.x, q.y);
    const PointT<LONG> start = RoundedPositionOf(*m_thumbStart);
    const PointT<LONG> thumb = RoundedPositionOf(*m_thumb);
    // The direction comes from distances to the start reference: a thumb farther out than the
    // point steps back.
    const double toPoint = std::hypot(double(q.x) - start.x, double(q.y) - start.y);
    const double toThumb = std::hypot(double(thumb.x) - start.x, double(thumb.y) - start.y);
    // One step at most, and never past the point.
    const double value = toThumb > toPoint ? std::max(f, GetValue() - m_step) : std::min(f, GetValue() + m_step);
    SetValueAndThumb(value);
}

// -- Dragging the thumb ---------------------------------------------------------------

HRESULT LSlider::OnThumbDragChange(const ConstRCPtr<LNotificationDistributor>&,
                                   const RCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf(notification);
    if (conditions == nullptr || !m_thumb)
        return 1;
    const RCPtr<LControl> self(this);
    if (CameOn(*conditions, kLeftDragging)) {
        // The press point lies in this slider's client coordinates, as the
        // thumb's place does.
        const PointT<double> thumb = PositionOf(*m_thumb);
        // For example, a press at (45,12) on a thumb at (40,10) gives a grab offset of (5,2).
        m_grabOffset = PointT<double>{conditions->GetPoint().x - thumb.x, conditions->GetPoint().y - thumb.y}.ToLong();
        // From here on, SetValue calls are held in m_pending until the drag ends.
        m_pending.BeginDrag();
        SendValueCapture(*this, true);
    } else if (WentOff(*conditions, kLeftDragging)) {
        // A drag cancelled before its release has ended already.
        if (!IsDragging())
            return 1;
        // EndDrag yields the last value deferred during the drag, if there was one.
        const std::optional<double> pending = m_pending.EndDrag();
        if (m_applyPendingOnRelease && pending) {
            // The owner asked for this value during the drag; with notify on
            // release it hears of it even when the thumb already stands there.
            if (m_notifyOnRelease && GetValue() == *pending)
                Distribute(LNotification::Create(
                    u"NID_VALUE_CHANGE",
                    ConstRCPtr<LRefCountedObject>(LValueParam::Create(*pending, NormalizedToValue(GetValue())))));
            SetValueAndThumb(*pending);
        }
        SendValueCapture(*this, false);
    }
    return 1;
}

bool LSlider::CancelDrag()
{
    if (!IsDragging())
        return false;
    const RCPtr<LControl> self(this);
    // A deferred value is dropped; the value stays the one taken from where the thumb was dragged.
    m_pending.EndDrag();
    SendValueCapture(*this, false);
    return true;
}

HRESULT LSlider::OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification)
{
    const auto* event =
        notification ? dynamic_cast<const LPointWithModifiersParam*>(notification->GetPayload().Get()) : nullptr;
    // Only moves of the thumb itself during a drag move it.
    if (event == nullptr || !m_thumb || source.Get() != static_cast<LNotificationDistributor*>(m_thumb.Get()) ||
        !IsDragging())
        return 1;
    // The pointer from the thumb's coordinates into the slider's.
    RectT<double> look;
    GetRect(look, -1);
    const PointT<double> thumb = PositionOf(*m_thumb);
    const PointT<LONG> point =
        PointT<double>{event->GetPoint().x + thumb.x - GetClientOffset().x + look.x,
                       event->GetPoint().y + thumb.y - GetClientOffset().y + look.y}
            .ToLong();
    if (!HasTrack())
        return 1;
    // The rounded projection is compared with the thumb's place, so a move that lands on the same
    // spot costs nothing.
    const PointT<LONG> target = ProjectOntoTrack(point.x, point.y);
    if (target == RoundedPositionOf(*m_thumb))
        return 1;
    MoveThumbTo(target);
    SetValueFromThumb();
    return 1;
}

HRESULT LSlider::OnThumbLeftClick(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    const auto* click = notification ? dynamic_cast<const LMouseButtonParam*>(notification->GetPayload().Get()) : nullptr;
    if (click != nullptr)
        ResetToDefault(*click);
    return 1;
}

void LSlider::ResetToDefault(const LMouseButtonParam& click)
{
    // A double click, or a click with the Ctrl bit, restores m_defaultValue, but only when
    // m_resetOnDoubleClick is set. Thumb clicks and track clicks both come here.
    if (m_resetOnDoubleClick && (click.GetDoubleClick() != 0 || (click.GetModifiers() & kModifierCtrl) != 0))
        SetValueAndThumb(m_defaultValue);
}

// -- The track ----------------------------------------------------------------------------

void LSlider::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event)
        return;
    const RCPtr<LControl> self(this);
    // The step comes first, so a reset in the same click has the last word.
    StepTowardPoint(event->GetPoint());
    ResetToDefault(*event);
}

void LSlider::OnIdle()
{
    LPanel::OnIdle();
    if (!m_repeater.IsRunning())
        return;
    // Outside the slider the countdown waits, and so does its clock: the
    // time spent outside counts as soon as the pointer is back.
    if (!(GetConditions() & kHoverLook) || !IsEnabled(true))
        return;
    // Tick with true reports whether a repeat is now due; most idle calls only advance the clock.
    if (!m_repeater.Tick(ApplicationTime(), true))
        return;
    const RCPtr<LRootWindow> window = GetRootWindow();
    if (!window)
        return;
    const RCPtr<LControl> self(this);
    // The cursor is turned from root window coordinates into the slider's by subtracting its
    // absolute position.
    const PointT<LONG> cursor = window->GetCursorPos();
    const PointT<LONG> own = GetAbsolutePosition().ToLong();
    StepTowardPoint({cursor.x - own.x, cursor.y - own.y});
}

void LSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LPanel::OnConditionsChanged(record);
    if (!record)
        return;
    const RCPtr<LControl> self(this);
    // A press on the track: repeated steps while it is held.
    if (CameOn(*record, kLeftDragging)) {
        // Each started repeater holds exactly one idle request, which is released when the press
        // ends, so OnIdle runs only while it is needed.
        if (IsEnabled(true) && !m_repeater.IsRunning()) {
            m_repeater.Start(ApplicationTime());
            BeginIdleRequest();
        }
        return;
    }
    if (WentOff(*record, kLeftDragging)) {
        if (m_repeater.IsRunning()) {
            m_repeater.Stop();
            EndIdleRequest();
        }
        return;
    }
    const auto current = static_cast<std::uint32_t>(record->GetCurrent());
    const bool enabled = (current & kEnabled) != 0;
    if (WentOff(*record, kContainsFocus)) {
        m_keys.OnFocusLost(*this);
        // A lost focus also closes any held arrow run, because its release will not arrive here.
        SelectLook(enabled ? kLookNormal : kLookDisabled);
    } else if (CameOn(*record, kContainsFocus)) {
        SelectLook(kLookFocused);
    } else if (((record->GetPrevious() ^ record->GetCurrent()) & kEnabled) != 0) {
        // XOR picks out the changed bits. A change of the enabled bit alone picks disabled,
        // focused or normal from the current bits.
        SelectLook(!enabled ? kLookDisabled : (current & kContainsFocus) != 0 ? kLookFocused : kLookNormal);
    }
}

// -- Keys and wheel ------------------------------------------------------------------------

void LSlider::BubbleKey(const ConstRCPtr<LKeyParam>& key)
{
    const RCPtr<LControl> self(this);
    // Keys the value stepping does not take (nonzero) bubble on to the panel.
    if (m_keys.HandleKey(*this, key) == 0)
        return;
    LPanel::BubbleKey(key);
}

int LSlider::OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event)
{
    return ValueStepKeys::StepForWheel(*this, event, false);
}

int LSlider::OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event)
{
    return ValueStepKeys::StepForWheel(*this, event, true);
}

// -- Notifications --------------------------------------------------------------------------

HRESULT LSlider::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification)
{
    // The slider's own handlers are offered the notification; the panel's handling is passed along
    // as the fallback.
    return m_sliderHandler.Offer(*this, source, notification,
                                 [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LSlider::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The registration is removed from the slider's handler level and then from the panel's.
    m_sliderHandler.Remove(source, name);
    return LPanel::Unregister(source, name);
}

} // namespace HV
