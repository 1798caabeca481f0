/*
 * Drives a scroll bar whose value is kept normalized to 0..1, made of optional parts found among
 * its children: a "channel" holding a "thumb" button, and "dec" and "inc" step buttons whose
 * placement decides the orientation. Layout measures the track inside the channel, SizeThumb sizes
 * the thumb from the visible fraction, and PositionThumb places it from the value. Four input
 * paths move the value: sibling keys, auto-repeating step buttons, a press in the channel that
 * pages on each idle tick while held, and dragging the thumb. While the thumb is dragged, values
 * set from outside wait in m_deferredValue and are applied when the drag ends.
 */
#include "Controls/Scrollbar.h"

#include "Controls/Button.h"

#include "ControlBase/Descriptors.h"
#include "ControlBase/RootWindow.h"
#include "System/Keys/KeyCode.h"

#include <algorithm>
#include <cmath>

namespace HV {
namespace {

// Condition bits of the parts' condition notifications.
constexpr std::uint32_t kCapture = 0x08;
constexpr std::uint32_t kLeftPressed = 0x10;
constexpr std::uint32_t kLeftDragging = 0x80;
constexpr std::uint32_t kHover = 0x1000;

// Rounds halves away from zero: 2.5 becomes trunc(3.0) = 3, and -2.5 becomes trunc(-3.0) = -3.
double RoundHalfAway(double v)
{
    return std::trunc(v < 0 ? v - 0.5 : v + 0.5);
}

// The keys a scroll bar takes, tried in order.
enum class KeyOrientation { Vertical, Horizontal, Either };
enum class KeyAction { LineBack, LineForward, PageBack, PageForward, Start, End };

// One key the bar may take: its code, the bit of the key mask that enables it, the bar orientation
// it works on, and the action it performs.
struct KeyRow
{
    std::uint32_t code;
    std::uint32_t maskBit;
    KeyOrientation orientation;
    KeyAction action;
};

// OnSiblingKey uses the first row that matches the key, has its mask bit set and fits the
// orientation. Arrow and page rows need a matching orientation (page keys only on vertical bars);
// Home and End work on either orientation.
constexpr KeyRow kKeyRows[] = {
    {0x20260000, LScrollbar::KeyUp, KeyOrientation::Vertical, KeyAction::LineBack},
    {0x20280000, LScrollbar::KeyDown, KeyOrientation::Vertical, KeyAction::LineForward},
    {0x20250000, LScrollbar::KeyLeft, KeyOrientation::Horizontal, KeyAction::LineBack},
    {0x20270000, LScrollbar::KeyRight, KeyOrientation::Horizontal, KeyAction::LineForward},
    {0x20210000, LScrollbar::KeyPageUp, KeyOrientation::Vertical, KeyAction::PageBack},
    {0x20220000, LScrollbar::KeyPageDown, KeyOrientation::Vertical, KeyAction::PageForward},
    {0x20240000, LScrollbar::KeyHome, KeyOrientation::Either, KeyAction::Start},
    {0x20230000, LScrollbar::KeyEnd, KeyOrientation::Either, KeyAction::End},
};

// Axis 0 reads x; any other axis reads y.
double AxisPosition(const RectT<double>& rect, int axis)
{
    return axis == 0 ? rect.x : rect.y;
}

// The step buttons and the thumb are buttons among the parent's children;
// a part of another class counts as missing.
RCPtr<LControl> FindButtonPart(LControl& parent, const char16_t* name)
{
    return FindPart<LButton>(parent, name);
}

// A dragged thumb keeps its pressed look wherever the pointer goes.
void PrepareThumbButton(LControl& thumb)
{
    // Only parts returned by FindButtonPart may be passed here, since the cast assumes an LButton.
    static_cast<LButton&>(thumb).SetKeepPressedLook(true);
}

// A step button repeats while held.
void PrepareStepButton(LControl& button)
{
    static_cast<LButton&>(button).SetAutoRepeat(true);
}

} // namespace

// The own build flag is ignored and false is passed to the base. The value stays normalized to
// 0..1, and NormalizedToValue and ValueToNormalized convert to and from this range.
LScrollbar::LScrollbar(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false)
{
    LControl::SetValueRange(0, 100, 0);
}

LScrollbar::~LScrollbar() = default;

// -- Creation ----------------------------------------------------------------

HRESULT LScrollbar::Initialize()
{
    // A failing base initialization ends creation with E_FAIL before any part is looked up.
    if (LControl::Initialize() < 0)
        return E_FAIL;
    // Registration failures are not examined: the part then does nothing.
    LNotificationHandler<LScrollbar>& handlers = m_scrollbarHandler.Create(*this);
    // The channel is any child control, but the thumb must be a button inside it; without a
    // channel there is no thumb and no drag or paging.
    m_channel = FindChildControl(u"channel");
    if (m_channel) {
        const ConstRCPtr<LNotificationDistributor> channel(m_channel.Get());
        handlers.Register(&LScrollbar::OnChannelPressChange, channel, u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
        handlers.Register(&LScrollbar::OnChannelHoverChange, channel, u"NID_HOVER_CONDITION_CHANGE", 0);
        m_thumb = FindButtonPart(*m_channel, u"thumb");
        if (m_thumb) {
            const ConstRCPtr<LNotificationDistributor> thumb(m_thumb.Get());
            handlers.Register(&LScrollbar::OnThumbMouseMove, thumb, u"NID_MOUSE_MOVE", 0);
            handlers.Register(&LScrollbar::OnThumbDragChange, thumb, u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
            PrepareThumbButton(*m_thumb);
        }
    }
    m_decrementButton = FindButtonPart(*this, u"dec");
    m_incrementButton = FindButtonPart(*this, u"inc");
    // Both buttons share one handler, which tells them apart by name.
    for (const RCPtr<LControl>& button : {m_decrementButton, m_incrementButton}) {
        if (!button)
            continue;
        handlers.Register(&LScrollbar::OnStepButtonRepeat, ConstRCPtr<LNotificationDistributor>(button.Get()),
                          u"NID_BUTTON_AUTOREPEAT", 0);
        PrepareStepButton(*button);
    }
    if (m_decrementButton && m_incrementButton) {
        const RectT<double>& dec = m_decrementButton->GetPlacementRectangle();
        const RectT<double>& inc = m_incrementButton->GetPlacementRectangle();
        // The bar is vertical when inc lies at least as far below dec as it lies to its right.
        // With dec at (0,0) and inc at (0,80), 0 <= 80 gives vertical; with inc at (80,0), 80 <= 0
        // fails and gives horizontal. Without both buttons, m_vertical keeps its value.
        m_vertical = inc.x - dec.x <= inc.y - dec.y ? 1 : 0;
    }
    // Now that the parts are known, this measures the track and sizes the thumb.
    EndLayoutUpdate();
    // Enables all eight key rows and registers the sibling-key handler, which needs
    // m_scrollbarHandler, created above.
    SetKeyMask(0xFF);
    return 0;
}

HRESULT LScrollbar::PostInitialize()
{
    LControl::PostInitialize();
    // Neither the bar nor its parts take focus; keys reach the bar as NID_SIBLING_KEY instead.
    SetNotFocusable(true);
    for (const RCPtr<LControl>& part : {m_decrementButton, m_incrementButton, m_channel, m_thumb})
        if (part)
            part->SetNotFocusable(true);
    // The thumb's placed thickness across the bar becomes its minimum length: its width on a
    // vertical bar. The second EndLayoutUpdate then resizes the thumb with that minimum.
    if (m_thumb)
        m_minimumThumbLength = m_vertical != 0 ? m_thumb->GetPlacementRectangle().width
                                               : m_thumb->GetPlacementRectangle().height;
    EndLayoutUpdate();
    return 0;
}

void LScrollbar::EndLayoutUpdate()
{
    LControl::EndLayoutUpdate();
    if (!m_channel)
        return;
    // The track is measured without a thumb too: paging needs it.
    RectT<double> client;
    m_channel->GetRect(client, -1);
    const RectT<double>& channel = m_channel->GetPlacementRectangle();
    // The channel's offset inside this control along the axis; thumb dragging subtracts it to turn
    // pointer positions into track positions.
    m_channelStart = m_vertical != 0 ? client.y + channel.y : client.x + channel.x;
    m_trackStart = 0;
    // The track spans the channel's whole client length, starting at 0.
    m_trackEnd = m_vertical != 0 ? client.height : client.width;
    SizeThumb();
}

// -- The thumb -----------------------------------------------------------------

void LScrollbar::SizeThumb()
{
    if (!m_thumb)
        return;
    // For a 200-pixel track and a visible fraction of 0.25, the length is 50; a fraction of 0.01
    // gives 2, which is raised to the minimum thumb length. Adding 0.5 before truncating rounds
    // the non-negative length.
    const double length = std::max((m_trackEnd - m_trackStart) * m_visibleFraction, m_minimumThumbLength);
    m_thumbLength = std::trunc(length + 0.5);
    // A size rule is rewritten only for a thumb with a layout descriptor; otherwise m_thumbLength
    // still drives positioning and hit tests.
    if (m_thumb->GetLayoutDescriptor()) {
        AxisRules rules = GetAxisRules(*m_thumb, Axis());
        rules.size.abs = m_thumbLength;
        m_thumb->SetAxisPlacement(Axis(), rules.position, rules.size);
    }
    // Repositioning follows because the distance the thumb can travel depends on its length.
    PositionThumb();
}

void LScrollbar::PositionThumb()
{
    // While dragged, the pointer alone places the thumb.
    if (!m_thumb || m_thumbDragging)
        return;
    // For a track of 0..200, a 50-pixel thumb and a value of 0.5, the position is 150 * 0.5 + 0 =
    // 75. The thumb is moved only when that differs from where it stands.
    const double position = RoundHalfAway((m_trackEnd - m_trackStart - m_thumbLength) * GetValue() + m_trackStart);
    if (position != AxisPosition(m_thumb->GetPlacementRectangle(), Axis()))
        SetAbsolutePosition(*m_thumb, Axis(), position);
}

void LScrollbar::ValueFromThumb()
{
    const double travel = m_trackEnd - m_trackStart - m_thumbLength;
    const double position = AxisPosition(m_thumb->GetPlacementRectangle(), Axis());
    // A thumb as long as the track cannot travel: it stands at the start.
    const double t = travel > 0 ? std::clamp((position - m_trackStart) / travel, 0.0, 1.0) : 0.0;
    // The base setter is called directly, because this class's SetValue would defer the value
    // during the drag that calls this.
    LControl::SetValue(t);
    PositionThumb();
}

// The point is in the channel's client coordinates. Both ends are inclusive, so a point exactly at
// the thumb's start counts as before it. A point on the thumb or outside the track gives PartNone.
LScrollbar::ChannelPart LScrollbar::HitTestChannel(const PointT<LONG>& point) const
{
    const double c = m_vertical != 0 ? point.y : point.x;
    double thumbStart = 0;
    double thumbEnd = 0;
    if (m_thumb) {
        const RectT<double>& thumb = m_thumb->GetPlacementRectangle();
        thumbStart = AxisPosition(thumb, Axis());
        thumbEnd = thumbStart + (m_vertical != 0 ? thumb.height : thumb.width);
    } else {
        // Without a thumb the value's place on the track divides the two
        // parts.
        thumbStart = thumbEnd = (m_trackEnd - m_trackStart) * GetValue() + m_trackStart;
    }
    if (m_trackStart <= c && c <= thumbStart)
        return PartBefore;
    if (thumbEnd <= c && c <= m_trackEnd)
        return PartAfter;
    return PartNone;
}

// -- Value -------------------------------------------------------------------------

double LScrollbar::SetValue(double normalizedValue)
{
    // Only the last value set during a drag is kept; the caller gets the unchanged current value
    // back.
    if (m_thumbDragging) {
        m_deferredValue = normalizedValue;
        return GetValue();
    }
    return SetValueNow(normalizedValue);
}

double LScrollbar::SetValueNow(double value)
{
    const RCPtr<LControl> self(this);
    // The value is clamped to 0..1, so 1.3 becomes 1; NaN is passed on as it is.
    const double result = LControl::SetValue(std::isnan(value) ? value : std::clamp(value, 0.0, 1.0));
    PositionThumb();
    return result;
}

HRESULT LScrollbar::SetValueRange(double minimum, double maximum, int mapping)
{
    // The current value is kept in range units and normalized again against the new range, so the
    // bar keeps its place in those units where the new range holds it.
    const double value = NormalizedToValue(GetValue());
    HRESULT result = E_INVALIDARG;
    // Mapping 0 is always accepted; mapping 1 only with both bounds positive. Any other request
    // leaves the range alone and returns E_INVALIDARG, but the value is still set again.
    if (mapping == 0 || (mapping == 1 && minimum > 0 && maximum > 0))
        result = LControl::SetValueRange(minimum, maximum, mapping);
    SetValue(ValueToNormalized(value));
    PositionThumb();
    return result;
}

// -- Keys ------------------------------------------------------------------------------

HRESULT LScrollbar::SetKeyMask(std::uint32_t mask)
{
    // Bits above the low eight make the result E_INVALIDARG, yet the low bits are still stored:
    // 0x1FF stores 0xFF.
    const HRESULT result = mask > 0xFF ? E_INVALIDARG : 0;
    const std::uint32_t stored = mask & 0xFF;
    // Registered once, and never removed: a mask of 0 only makes the
    // handler take nothing.
    if (stored != 0 && !m_keyHandlerRegistered && m_scrollbarHandler) {
        LNotificationHandler<LScrollbar>& handlers = *m_scrollbarHandler.Get();
        if (const RCPtr<LControl>& parent = GetParent())
            handlers.Register(&LScrollbar::OnSiblingKey, ConstRCPtr<LNotificationDistributor>(parent.Get()),
                              u"NID_SIBLING_KEY", 0);
        handlers.RegisterDirect(&LScrollbar::OnSiblingKey, u"NID_SIBLING_KEY");
        m_keyHandlerRegistered = true;
    }
    m_keyMask = stored;
    return result;
}

HRESULT LScrollbar::OnSiblingKey(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    // The payload is cast to a writable one so the handled key can be marked with SetUnhandled.
    auto* sibling = notification ? dynamic_cast<LSiblingKeyParam*>(Writable(notification->GetPayload())) : nullptr;
    if (sibling == nullptr || !IsVisible(1))
        return 0;
    const RCPtr<LControl> self(this);
    const KeyCode& key = sibling->GetKeyCode();
    for (const KeyRow& row : kKeyRows) {
        // End matches only a key equal to {code, 0, 0}; the other rows compare only the code
        // field, so they match whatever the other fields hold.
        const bool matches = row.action == KeyAction::End ? key == KeyCode{row.code, 0, 0} : key.code == row.code;
        const bool orientationFits = row.orientation == KeyOrientation::Either ||
                                     (row.orientation == KeyOrientation::Vertical) == (m_vertical != 0);
        if (!matches || (m_keyMask & row.maskBit) == 0 || !orientationFits)
            continue;
        const double value = GetValue();
        switch (row.action) {
        // Steps past either end are clamped by SetValue: a value of 0.95 plus a line step of 0.1
        // gives 1.
        case KeyAction::LineBack: SetValue(value - m_lineStep); break;
        case KeyAction::LineForward: SetValue(value + m_lineStep); break;
        case KeyAction::PageBack: SetValue(value - m_pageStep); break;
        case KeyAction::PageForward: SetValue(value + m_pageStep); break;
        case KeyAction::Start: SetValue(0); break;
        case KeyAction::End: SetValue(1); break;
        }
        // The key is marked as taken, and the loop stops at the first row that acts.
        sibling->SetUnhandled(0);
        break;
    }
    return 0;
}

// -- Step buttons ------------------------------------------------------------------------

HRESULT LScrollbar::OnStepButtonRepeat(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>&)
{
    // A source that is not a control is ignored. Buttons are told apart by the same names
    // Initialize looked them up with.
    const auto* button = dynamic_cast<const LControl*>(source.Get());
    if (button == nullptr)
        return 1;
    const RCPtr<LControl> self(this);
    if (button->GetName() == u"dec")
        SetValue(GetValue() - m_lineStep);
    else if (button->GetName() == u"inc")
        SetValue(GetValue() + m_lineStep);
    return 1;
}

// -- Channel hold ---------------------------------------------------------------------------

HRESULT LScrollbar::OnChannelPressChange(const ConstRCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf(notification);
    if (conditions == nullptr || !m_channel)
        return 1;
    const RCPtr<LControl> self(this);
    // The press point is turned into the channel's client coordinates by subtracting the channel's
    // placement and client origin, in whole pixels. The bar pages once at once; OnIdle repeats the
    // paging while m_hold runs, and BeginIdleRequest is matched by EndIdleRequest when capture
    // goes off.
    if (CameOn(*conditions, kLeftPressed)) {
        // The press point is kept in the channel's parent's client
        // coordinates; the parts are measured in the channel's client area.
        RectT<double> client;
        m_channel->GetRect(client, -1);
        const RectT<double>& channel = m_channel->GetPlacementRectangle();
        const PointT<LONG> press = m_channel->GetPressPoint().ToLong();
        const PointT<LONG> origin = PointT<double>{channel.x + client.x, channel.y + client.y}.ToLong();
        m_heldPart = HitTestChannel({press.x - origin.x, press.y - origin.y});
        if (m_heldPart != PartNone) {
            PageTowardsHeldPart();
            UpdateChannelHoldLook();
            m_hold.Start(ApplicationTime());
            BeginIdleRequest();
        }
    } else if (WentOff(*conditions, kCapture) && m_heldPart != PartNone) {
        m_heldPart = PartNone;
        m_hold.Stop();
        ResetChannelLook();
        EndIdleRequest();
    }
    // While a hold runs, the look is refreshed after every condition change.
    if (m_heldPart != PartNone)
        UpdateChannelHoldLook();
    return 1;
}

HRESULT LScrollbar::OnChannelHoverChange(const ConstRCPtr<LNotificationDistributor>&,
                                         const RCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf(notification);
    if (conditions == nullptr)
        return 1;
    // Time spent outside the channel does not count.
    if (CameOn(*conditions, kHover))
        m_hold.Resume(ApplicationTime());
    if (m_heldPart != PartNone)
        UpdateChannelHoldLook();
    return 1;
}

void LScrollbar::PageTowardsHeldPart()
{
    // Before the thumb pages back, after it pages forward, each by one page step.
    SetValue(GetValue() + (m_heldPart == PartBefore ? -m_pageStep : m_pageStep));
}

void LScrollbar::OnIdle()
{
    LControl::OnIdle();
    if (m_heldPart == PartNone)
        return;
    const RCPtr<LControl> self(this);
    // A disabled bar pages no more: its time stands still, as it does while
    // the pointer is off the held part.
    if (!m_hold.Tick(ApplicationTime(), IsPointerOnHeldPart() && IsEnabled(true)))
        return;
    PageTowardsHeldPart();
    UpdateChannelHoldLook();
}

bool LScrollbar::IsPointerOnHeldPart()
{
    if (!m_channel || !m_channel->IsHovered())
        return false;
    const RCPtr<LRootWindow> window = GetRootWindow();
    const RCPtr<LControl> top = GetTopLevelControl();
    if (!window || !top)
        return false;
    // The cursor is taken in the root window's coordinates and mapped from the top-level control
    // into the channel. The client origin is then subtracted to reach the coordinates
    // HitTestChannel expects.
    const PointT<LONG> cursor = window->GetCursorPos();
    PointT<double> point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
    m_channel->MapPointFromControl(top, point);
    RectT<double> client;
    m_channel->GetRect(client, -1);
    const PointT<LONG> inClient = PointT<double>{point.x - client.x, point.y - client.y}.ToLong();
    return HitTestChannel(inClient) == m_heldPart;
}

void LScrollbar::UpdateChannelHoldLook()
{
    if (!m_channel)
        return;
    // The held look shows only while the pointer stays on the held part; otherwise the channel
    // returns to its plain look.
    if (!IsPointerOnHeldPart()) {
        ResetChannelLook();
        return;
    }
    RectT<double> client;
    m_channel->GetRect(client, -1);
    const RectT<double>& channel = m_channel->GetPlacementRectangle();
    const double length = m_vertical != 0 ? channel.height : channel.width;
    const double thickness = m_vertical != 0 ? channel.width : channel.height;
    const double clientStart = m_vertical != 0 ? client.y : client.x;
    // Without a thumb, both ends of the thumb collapse to the value's place on the track.
    double thumbStart = (m_trackEnd - m_trackStart) * GetValue() + m_trackStart;
    double thumbEnd = thumbStart;
    if (m_thumb) {
        const RectT<double>& thumb = m_thumb->GetPlacementRectangle();
        thumbStart = AxisPosition(thumb, Axis());
        thumbEnd = thumbStart + (m_vertical != 0 ? thumb.height : thumb.width);
    }
    // From the channel's start to the thumb, or from the thumb to the
    // channel's end, across the whole channel; in the channel's coordinates.
    const double from = m_heldPart == PartBefore ? 0.0 : clientStart + thumbEnd;
    const double to = m_heldPart == PartBefore ? clientStart + thumbStart : length;
    const RectT<double> held = m_vertical != 0 ? RectT<double>{0, from, thickness, to - from}
                                               : RectT<double>{from, 0, to - from, thickness};
    LRectRegion region;
    if (held.width > 0 && held.height > 0)
        region.AddRect(held);
    // Look 1 covers the held span and look 0 the rest of the channel.
    m_channel->SetLookWeight(1, 1, false);
    m_channel->SetLookRegion(1, region);
    m_channel->SetLookRegionComplement(0, 1);
}

void LScrollbar::ResetChannelLook()
{
    if (!m_channel)
        return;
    m_channel->ResetLookRegions();
    m_channel->SelectLook(0);
}

// -- Thumb drag ---------------------------------------------------------------------------------

HRESULT LScrollbar::OnThumbDragChange(const ConstRCPtr<LNotificationDistributor>&,
                                      const RCPtr<LNotification>& notification)
{
    const LConditionsParam* conditions = ConditionsOf(notification);
    if (conditions == nullptr || !m_thumb)
        return 1;
    const RCPtr<LControl> self(this);
    if (CameOn(*conditions, kLeftDragging)) {
        m_thumbDragging = true;
        // The press point lies in the channel's client coordinates, as the
        // thumb's position does.
        const RectT<double>& thumb = m_thumb->GetPlacementRectangle();
        // The grab offset is the press point minus the thumb's corner, so the thumb keeps the same
        // spot under the pointer while it moves.
        m_grabOffset = PointT<double>{conditions->GetPoint().x - thumb.x, conditions->GetPoint().y - thumb.y}.ToLong();
        // -1 marks that no value is deferred.
        m_deferredValue = -1;
    } else if (WentOff(*conditions, kLeftDragging)) {
        m_thumbDragging = false;
        // Only a deferred value within 0..1 is applied; -1 and NaN both fail the test.
        if (m_deferredValue >= 0 && m_deferredValue <= 1)
            SetValueNow(m_deferredValue);
        m_deferredValue = -1;
    }
    return 1;
}

HRESULT LScrollbar::OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>&,
                                     const RCPtr<LNotification>& notification)
{
    const auto* event =
        notification ? dynamic_cast<const LPointWithModifiersParam*>(notification->GetPayload().Get()) : nullptr;
    if (event == nullptr || !m_thumbDragging || !m_thumb)
        return 0;
    const RCPtr<LControl> self(this);
    // The pointer in this control's coordinates.
    const PointT<double> thumbOrigin = m_thumb->GetAbsolutePosition();
    const PointT<double> ownOrigin = GetAbsolutePosition();
    const PointT<LONG>& point = event->GetPoint();
    // Adding the thumb's absolute position and subtracting the bar's own turns the pointer from
    // thumb coordinates into this control's coordinates.
    const double pointer = static_cast<double>(m_vertical != 0 ? point.y : point.x) + thumbOrigin.GetAxis(Axis()) -
                           ownOrigin.GetAxis(Axis());
    RectT<double> ownClient;
    GetRect(ownClient, -1);
    // Subtracting the channel's start, the client origin and the grab offset gives the thumb's
    // wanted track position. A pointer at 120 with a channel start of 16, a client origin of 0 and
    // a grab offset of 10 gives 94.
    double position = pointer - RoundHalfAway(m_channelStart) - (m_vertical != 0 ? ownClient.y : ownClient.x) -
                      (m_vertical != 0 ? m_grabOffset.y : m_grabOffset.x);
    // The position is clamped to the track: never before its start, never past the last place a
    // whole thumb fits.
    if (position < m_trackStart)
        position = m_trackStart;
    else if (position > m_trackEnd - m_thumbLength)
        position = std::trunc(m_trackEnd - m_thumbLength);
    if (position != AxisPosition(m_thumb->GetPlacementRectangle(), Axis())) {
        SetAbsolutePosition(*m_thumb, Axis(), position);
        // The value follows the thumb only when the thumb actually moved.
        ValueFromThumb();
    }
    return 0;
}

// -- Notifications -------------------------------------------------------------------------------

HRESULT LScrollbar::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification)
{
    // The bar's own registrations are offered the notification through m_scrollbarHandler; the
    // base handler is passed along for the rest.
    return m_scrollbarHandler.Offer(*this, source, notification,
                                    [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LScrollbar::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The bar's own registration for this source and name is dropped before the base unregisters.
    m_scrollbarHandler.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
