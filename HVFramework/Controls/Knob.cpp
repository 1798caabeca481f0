/*
 * A rotary control whose normalized value is set by a linear or radial drag, keys, the wheel or a
 * reset click, and is shown by picking one frame look from a strip. Initialize reads the gesture
 * parameters and chooses linear or radial. PostInitialize counts the frames, finds the overlay
 * looks and derives the linear travel and the centre that drags use. During a drag, outside
 * SetValue calls are held back, while the gestures write through the base class.
 */
#include "Controls/Knob.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/VisualPart.h"
#include "Utilities/Storage/StringT.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace HV {
namespace {

constexpr std::uint32_t kHasFocus = 0x0001;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::uint32_t kEnabled = 0x0400;
constexpr std::int32_t kModifierCtrl = 0x01;
constexpr int kVirtualKeyControl = 0x11;
constexpr double kDegreesPerRadian = 57.29577951308232;

// An angle in [0, 360); one that is no number counts as 0.
double NormalizeAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360;
    // fmod of a tiny negative angle plus 360 can round up to 360 itself.
    return angle >= 360 ? 0 : angle;
}

// A create parameter as narrow text; false when the descriptor lacks it.
bool ReadParameter(const LControl& control, const char16_t* id, NarrowString& text)
{
    const RCPtr<LControlDescriptor>& descriptor = control.GetControlDescriptor();
    String wide;
    if (!descriptor || !descriptor->GetCreateParams() || !descriptor->GetCreateParams()->GetString(id, wide))
        return false;
    text = NarrowString(wide);
    return true;
}

// The image a look shows: the one set on it at run time, else its client
// part's.
ConstRCPtr<LBitmap> ImageOfLook(const RCPtr<LLook>& look)
{
    if (!look)
        return nullptr;
    if (look->GetImagePart() && look->GetImagePart()->GetImage())
        return look->GetImagePart()->GetImage();
    return look->GetClientPart() ? look->GetClientPart()->GetImage() : ConstRCPtr<LBitmap>();
}

// A look at exactly that index (GetLook answers the current look for an
// index past the list).
bool HasLook(const LControl& control, std::int32_t index)
{
    return index >= 0 && static_cast<std::uint32_t>(index) < control.GetLookCount() && control.GetLook(index);
}

bool IsControlKeyDown()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // The high bit of the key state is set while Ctrl is down; the live state is read, not the
    // drag event's modifiers.
    return application != nullptr && (application->GetKeyState(kVirtualKeyControl) & 0x8000) != 0;
}

} // namespace

LKnob::LKnob(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LKnob::~LKnob() = default;

// -- Creation ----------------------------------------------------------------------

HRESULT LKnob::Initialize()
{
    const HRESULT base = LControl::Initialize();
    if (base < 0)
        return base;
    ReadCreateParameterValues();
    // Decided before normalizing, so a start of 360 and an end of 0 still give a radial knob; both
    // at 0 mean a linear gesture.
    m_radial = m_startAngle != 0 || m_endAngle != 0 ? 1 : 0;
    m_startAngle = NormalizeAngle(m_startAngle);
    m_endAngle = NormalizeAngle(m_endAngle);
    // A multiplier of 0 would make the fine step count infinite and leave fine drags inert, so the
    // default replaces it.
    if (m_fineAdjustMultiplier == 0)
        m_fineAdjustMultiplier = kDefaultFineAdjustMultiplier;
    SetValueRange(0.0, 127.0, 0);
    return base;
}

void LKnob::ReadCreateParameterValues()
{
    // Texts that are no numbers read as 0.
    NarrowString text;
    if (ReadParameter(*this, u"LINEAR_GESTURE_FULL_RANGE", text))
        m_linearFullRange = std::atoi(text.GetData());
    if (ReadParameter(*this, u"RADIAL_GESTURE_START_ANGLE", text))
        m_startAngle = std::atof(text.GetData());
    if (ReadParameter(*this, u"RADIAL_GESTURE_END_ANGLE", text))
        m_endAngle = std::atof(text.GetData());
    if (ReadParameter(*this, u"FINE_ADJUST_MULTIPLIER", text))
        m_fineAdjustMultiplier = std::atof(text.GetData());
}

HRESULT LKnob::PostInitialize()
{
    LControl::PostInitialize();
    const RCPtr<LControl> self(this);
    m_frameCount = 0;
    // Frames run from look 0 to the first gap, and look N itself is absent. Example: looks 0 to
    // 31, 33 and 34 give 32 frames, focus overlay 33 and disabled overlay 34.
    while (HasLook(*this, static_cast<std::int32_t>(m_frameCount)))
        ++m_frameCount;
    const auto frames = static_cast<std::int32_t>(m_frameCount);
    if (HasLook(*this, frames + 1)) {
        m_focusOverlayLook = frames + 1;
        if (HasFocus())
            OverlayFrames(m_focusOverlayLook, true);
    }
    if (HasLook(*this, frames + 2)) {
        m_disabledOverlayLook = frames + 2;
        if (!IsEnabled(true))
            OverlayFrames(m_disabledOverlayLook, true);
    }
    // About 128 pixels for the whole range, in whole pixels per frame and
    // never less than one: a strip of more than 256 frames would otherwise
    // get no travel at all. Without frames the configured travel stays.
    if (m_radial == 0 && m_linearFullRange == 0 && m_frameCount > 0) {
        // Example: 32 frames give round(4) = 4 pixels per frame, 128 in all; 300 frames give
        // round(0.43) = 0, raised to 1, so 300.
        const auto perFrame = std::max(static_cast<std::int32_t>(std::round(128.0 / m_frameCount)), 1);
        m_linearFullRange = perFrame * frames;
    }
    RectT<double> look;
    GetRect(look, -1);
    // FollowAngle measures angles from this point, the rectangle's centre truncated to whole
    // pixels.
    m_centre = {static_cast<LONG>(look.x + look.width * 0.5), static_cast<LONG>(look.y + look.height * 0.5)};
    return 0;
}

// -- Value -------------------------------------------------------------------------------

double LKnob::SetValue(double normalizedValue)
{
    // During a drag the value is held back and the current value is answered unchanged.
    if (m_pending.Defer(normalizedValue))
        return GetValue();
    return LControl::SetValue(normalizedValue);
}

void LKnob::OnValueChanged()
{
    LControl::OnValueChanged();
    if (m_frameCount == 0)
        return;
    // Example: 32 frames and a value of 0.5 give round(15.5) = 16.
    SelectLook(static_cast<std::int32_t>(std::round((m_frameCount - 1) * GetValue())));
}

void LKnob::OverlayFrames(std::int32_t overlayLook, bool show)
{
    // Hiding sets a null image on every frame; both overlays write the same frame images, so the
    // last change wins.
    const ConstRCPtr<LBitmap> image = show ? ImageOfLook(GetLook(overlayLook)) : ConstRCPtr<LBitmap>();
    for (std::uint32_t frame = 0; frame < m_frameCount; ++frame)
        SetLookImage(image, ResizeTypeStretch, static_cast<std::int32_t>(frame), false);
}

// -- Gestures ---------------------------------------------------------------------------

void LKnob::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    LControl::OnConditionsChanged(record);
    if (!record)
        return;
    const RCPtr<LControl> self(this);
    if (CameOn(*record, kLeftDragging)) {
        const PointT<double>& press = record->GetPoint();
        const RectT<double>& placement = GetPlacementRectangle();
        // The press is made relative to the placement rectangle, and both remembered points start
        // there, so the first step is measured from the press alone.
        m_lastPoint = m_previousPoint = PointT<double>{press.x - placement.x, press.y - placement.y}.ToLong();
        if (m_radial != 0)
            FollowAngle(m_lastPoint);
        m_pending.BeginDrag();
        SendValueCapture(*this, true);
    } else if (WentOff(*record, kLeftDragging)) {
        const std::optional<double> pending = m_pending.EndDrag();
        // Without the apply-on-release setting, the value held during the drag is discarded.
        if (m_applyPendingOnRelease && pending)
            LControl::SetValue(*pending);
        SendValueCapture(*this, false);
    } else if (WentOff(*record, kHasFocus)) {
        m_keys.OnFocusLost(*this);
    }
    // The XOR keeps the bits that changed, so each overlay is redrawn only when its own condition
    // flipped.
    const auto changed = static_cast<std::uint32_t>(record->GetPrevious() ^ record->GetCurrent());
    const auto current = static_cast<std::uint32_t>(record->GetCurrent());
    if ((changed & kHasFocus) != 0 && m_focusOverlayLook >= 0)
        OverlayFrames(m_focusOverlayLook, (current & kHasFocus) != 0);
    if ((changed & kEnabled) != 0 && m_disabledOverlayLook >= 0)
        OverlayFrames(m_disabledOverlayLook, (current & kEnabled) == 0);
}

void LKnob::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    if (!event || !m_dragging[0])
        return;
    const RCPtr<LControl> self(this);
    if (m_radial != 0)
        FollowAngle(event->GetPoint());
    else
        FollowLinearDrag(event->GetPoint());
}

void LKnob::FollowLinearDrag(const PointT<LONG>& pointer)
{
    const bool fine = IsControlKeyDown();
    // dx and dy are the move since the last point; e compares the horizontal and vertical moves
    // since the point before it and picks which axis of a diagonal is dropped.
    double dx = static_cast<double>(pointer.x) - m_lastPoint.x;
    double dy = static_cast<double>(pointer.y) - m_lastPoint.y;
    const double e = (static_cast<double>(pointer.x) - m_previousPoint.x) -
                     (static_cast<double>(pointer.y) - m_previousPoint.y);
    // A diagonal move counts along its stronger axis only, so that a drag
    // down and to the right does not cancel itself.
    if (dx > 0 && dy > 0) {
        if (e > 0 && dy > dx)
            dy = 0;
        else if (e < 0 && dx > dy)
            dx = 0;
    } else if (dx < 0 && dy < 0) {
        if (e > 0 && dy > dx)
            dx = 0;
        else if (e < 0 && dx > dy)
            dy = 0;
    }
    m_previousPoint = m_lastPoint;
    m_lastPoint = pointer;
    // A travel of one pixel, or fine steps that come to none, give no
    // scale: the value stays.
    const double travel = m_linearFullRange - 1;
    // Example: a range of 128 and a multiplier of 0.25 give 511 fine steps, and each pixel moves a
    // quarter as far.
    const double steps = fine ? m_linearFullRange / m_fineAdjustMultiplier - 1 : travel;
    if (travel == 0 || steps == 0 || !std::isfinite(steps))
        return;
    // Right and up raise the value, since y grows downward. Example: a range of 128 gives a travel
    // of 127, so 10 pixels right add about 0.079.
    double delta = (dx - dy) / travel;
    if (fine)
        delta *= m_fineAdjustMultiplier;
    const double v = std::clamp(GetValue() + delta, 0.0, 1.0);
    // Clamped, snapped to the step grid and written through the base SetValue, so the drag's own
    // values are not held back.
    LControl::SetValue(std::round(steps * v) / steps);
}

void LKnob::FollowAngle(const PointT<LONG>& point)
{
    if (point == m_centre)
        return;
    const double dx = static_cast<double>(point.x) - m_centre.x;
    const double dy = static_cast<double>(point.y) - m_centre.y;
    // 0 straight up, growing clockwise (the screen's y axis points down).
    double a = NormalizeAngle((std::atan2(dy, dx) + std::numbers::pi / 2) * kDegreesPerRadian);
    const double s = m_startAngle;
    double t = m_endAngle;
    // An end at or before the start means the sweep crosses 0: start 225 and end 135 give t = 495,
    // a 270-degree sweep through the top.
    if (t <= s)
        t += 360;
    // With start 225, straight up (0) becomes 360 and gives (360 - 225) / 270 = 0.5; the start
    // itself becomes 585, in the dead zone past midpoint 540, so 0.
    if (a <= s)
        a += 360;
    double v = 0;
    if (s <= a && a <= t) {
        v = (a - s) / (t - s);
        if (!(v >= 0 && v <= 1))
            return;
    } else {
        // The dead zone: its half next to the end snaps to 1.
        v = a <= (s + 360 - t) * 0.5 + t ? 1 : 0;
    }
    LControl::SetValue(v);
}

// -- Keys, wheel, click ---------------------------------------------------------------------

int LKnob::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    const RCPtr<LControl> self(this);
    return m_keys.HandleKey(*this, key);
}

int LKnob::OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event)
{
    return ValueStepKeys::StepForWheel(*this, event, false);
}

int LKnob::OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event)
{
    return ValueStepKeys::StepForWheel(*this, event, true);
}

void LKnob::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event)
{
    if (!event || !m_resetOnDoubleClick)
        return;
    // A double click or a Ctrl click resets to the default value; a plain single click does
    // nothing.
    if (event->GetDoubleClick() != 0 || (event->GetModifiers() & kModifierCtrl) != 0)
        LControl::SetValue(m_defaultValue);
}

} // namespace HV
