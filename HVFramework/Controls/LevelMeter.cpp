/*
 * Shows a level on a meter whose control value is the level. SetLevel stores the level through
 * SetValue, then sizes the bar along the meter's axis and places the peak marker between the
 * positions measured from "peakLo" and "peakHi". Initialize finds the parts and PostInitialize
 * measures them and picks the axis, so drawing relies on both having run. A click on the clip
 * light is heard only while latching is on, through the meter's own handler table; OnNotification
 * consults that table before the base, and Unregister empties both. A value set from outside
 * reaches OnValueChanged, which redraws with the peak at zero.
 */
#include "Controls/LevelMeter.h"

#include "Controls/Button.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace HV {

LLevelMeter::LLevelMeter(const RCPtr<LControl>& parent, const String& name, bool) : LControl(parent, name, false) {}

LLevelMeter::~LLevelMeter() = default;

HRESULT LLevelMeter::SetLevelAndPeak(double level, double peak)
{
    return SetLevel(level, peak, m_clipState);
}

HRESULT LLevelMeter::SetLevel(double level, double peak, std::int32_t clipState)
{
    // Keeps the meter referenced while its part controls are changed during this call.
    const RCPtr<LControl> self(this);
    if (m_clipLight) {
        // A changed clip state lights the light. An unchanged state turns it off only when
        // latching is off, so a latched light stays lit until it is clicked.
        if (clipState != m_clipState)
            m_clipLight->SetValue(1.0);
        else if (!m_latching)
            m_clipLight->SetValue(0.0);
    }
    m_clipState = clipState;
    {
        // The flag stops OnValueChanged from calling SetLevel again with a zero peak. The previous
        // flag is restored rather than cleared, so a nested call leaves an outer call's flag in
        // place.
        const bool outer = std::exchange(m_inSetLevel, true);
        SetValue(level);
        m_inSetLevel = outer;
    }
    // Both within 0 to 1, not a number as 0, so that no part is sized or
    // placed outside the meter.
    level = GetValue();
    peak = std::isnan(peak) ? 0.0 : std::clamp(peak, 0.0, 1.0);

    // The axis is m_vertical itself: 0 works on X and the width, 1 on Y and the height.
    const int axis = m_vertical;
    if (m_bar) {
        const RectT<double>& placement = GetPlacementRectangle();
        const double extent = axis == 0 ? placement.width : placement.height;
        // On a horizontal meter the bar is the filled part: width 200 at level 0.3 gives 60. On a
        // vertical meter the bar covers what lies above the level: height 100 at level 0.3 gives
        // 70.
        const double length = std::round(axis == 0 ? extent * level : extent * (1.0 - level));
        // A length that rounds to 0 hides the bar rather than sizing it to nothing.
        if (length > 0) {
            m_bar->SetVisible(true);
            SetAbsoluteSize(*m_bar, axis, length);
        } else {
            m_bar->SetVisible(false);
        }
    }

    if (m_peakMarker) {
        // The span is the distance from the low position to the high one. A peak of 0.5 over a
        // span of 80 moves the marker 40 from its low place; an offset that rounds to 0 hides the
        // marker.
        const double span = m_peakHighPosition.GetAxis(axis) - m_peakLowPosition.GetAxis(axis);
        const double offset = std::round(span * peak);
        if (offset != 0) {
            m_peakMarker->SetVisible(true);
            // Measured from where the skin puts "peakLo", so that a
            // marker anchored anywhere ends at "peakHi".
            SetAbsolutePosition(*m_peakMarker, axis, m_peakLowRule.GetAxis(axis) + offset);
        } else {
            m_peakMarker->SetVisible(false);
        }
    }
    return 0;
}

HRESULT LLevelMeter::SetClipLatch(bool on)
{
    if (!m_clipLight)
        return E_FAIL;
    m_clipLight->SetValue(0.0);
    // The light goes off even when the latching setting does not change.
    if (on == m_latching)
        return 0;
    m_latching = on;
    const ConstRCPtr<LNotificationDistributor> light(m_clipLight.Get());
    if (on) {
        // Registration needs the handler table that Initialize creates. Without the table,
        // latching is recorded but clicks are not heard.
        if (m_handlers)
            m_handlers.Get()->Register(&LLevelMeter::OnClipLightClick, light, u"NID_LEFT_CLICK", 0);
    } else {
        // This goes through the meter's own Unregister, so the entry leaves the meter's table as
        // well as the base.
        Unregister(light, u"NID_LEFT_CLICK");
    }
    return 0;
}

bool LLevelMeter::IsClipLit() const
{
    return m_clipLight && m_clipLight->GetValue() >= 0.5;
}

std::int32_t LLevelMeter::GetClipState() const
{
    return m_clipState;
}

void LLevelMeter::SetClipState(std::int32_t clipState)
{
    m_clipState = clipState;
}

HRESULT LLevelMeter::OnClipLightClick(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // A click on an unlit light changes nothing and sends no notice; either way the click is
    // reported as handled.
    if (m_clipLight && m_clipLight->GetValue() >= 0.5) {
        m_clipLight->SetValue(0.0);
        Distribute(LNotification::Create(u"NID_CLIPLIGHT_UNLATCHED", nullptr));
    }
    return 1;
}

void LLevelMeter::OnValueChanged()
{
    // Only values set from outside SetLevel redraw here; the peak restarts at 0 and the clip state
    // is kept.
    if (!m_inSetLevel)
        SetLevel(GetValue(), 0, m_clipState);
}

HRESULT LLevelMeter::Initialize()
{
    const HRESULT base = LControl::Initialize();
    // The handler table is made even when the base initialization failed, since SetClipLatch and
    // OnNotification both use it.
    m_handlers.Create(*this);
    m_peakMarker = FindChildControl(u"peakLo");
    m_bar = FindChildControl(u"activeOverlay");
    for (const RCPtr<LControl>& part : {m_peakMarker, m_bar}) {
        if (part)
            part->SetUseParentToolTip(true);
    }
    // Without a "clipButton", m_clipLight stays null, and SetClipLatch then returns E_FAIL.
    m_clipLight = FindPart<LButton>(*this, u"clipButton");
    return base;
}

HRESULT LLevelMeter::PostInitialize()
{
    const RectT<double>& placement = GetPlacementRectangle();
    // The longer side picks the axis, so a square meter counts as horizontal.
    m_vertical = placement.height > placement.width ? 1 : 0;
    if (m_peakMarker) {
        m_peakMarker->SetVisible(false);
        m_peakMarker->SetNotFocusable(true);
        // The marker's placed position and the absolute offsets of its rules are read before it
        // ever moves, because SetLevel places the marker relative to them.
        m_peakLowPosition = {m_peakMarker->GetPlacementRectangle().x, m_peakMarker->GetPlacementRectangle().y};
        m_peakLowRule = {GetAxisRules(*m_peakMarker, 0).position.abs, GetAxisRules(*m_peakMarker, 1).position.abs};
        if (const RCPtr<LControl> high = FindChildControl(u"peakHi")) {
            high->SetVisible(false);
            high->SetNotFocusable(true);
            m_peakHighPosition = {high->GetPlacementRectangle().x, high->GetPlacementRectangle().y};
        } else {
            // Without the far end the marker has nowhere to go.
            m_peakMarker = nullptr;
        }
    }
    if (m_bar) {
        m_bar->SetVisible(false);
        m_bar->SetNotFocusable(true);
    }
    if (m_clipLight)
        m_clipLight->SetNotFocusable(true);
    SetNotFocusable(true);
    // Draws the stored value once every part has been measured and hidden.
    OnValueChanged();
    return 0;
}

HRESULT LLevelMeter::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification)
{
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LControl::OnNotification(source, notification); });
}

HRESULT LLevelMeter::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_handlers.Remove(source, name);
    return LControl::Unregister(source, name);
}

} // namespace HV
