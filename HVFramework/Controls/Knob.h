#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/Slider.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// The rotary control, drawn as a film strip: its looks from 0 on are the
// frames, and the value picks one. It turns by a linear gesture (dragging
// right or up increases the value, Ctrl for finer steps) or, with a start
// or end angle in its create parameters, by a radial one (the pointer's
// angle around the centre is the value). Keys and wheel step one unit of
// the mapped range, as on the slider; a value set during a drag waits for
// its end.
//
// Two looks after the frames (one index left free) lay an image over every
// frame: the first while the knob has the focus, the second while it is
// disabled.
class LKnob : public LControl
{
public:
    static constexpr double kDefaultFineAdjustMultiplier = 0.25;

    LKnob(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LKnob() override;

    // A double click, or a click with Ctrl, sets `defaultValue` when `on`.
    void SetResetOnDoubleClick(bool on, double defaultValue)
    {
        m_resetOnDoubleClick = on;
        m_defaultValue = defaultValue;
    }
    void SetApplyPendingOnRelease(bool apply) { m_applyPendingOnRelease = apply; }

    bool IsRadial() const { return m_radial != 0; }
    std::int32_t GetLinearFullRange() const { return m_linearFullRange; }
    double GetStartAngle() const { return m_startAngle; }
    double GetEndAngle() const { return m_endAngle; }
    double GetFineAdjustMultiplier() const { return m_fineAdjustMultiplier; }
    std::uint32_t GetFrameCount() const { return m_frameCount; }
    const PointT<LONG>& GetCentre() const { return m_centre; }
    std::int32_t GetFocusOverlayLook() const { return m_focusOverlayLook; }
    std::int32_t GetDisabledOverlayLook() const { return m_disabledOverlayLook; }
    bool IsKeyHeld() const { return m_keys.IsKeyHeld(); }

    // The value of a pointer at `point` (knob coordinates) in the radial
    // gesture: its angle between the start and the end; in the dead zone
    // between end and start, 1 on the end's half and 0 on the start's.
    // Nothing at the centre or outside [0, 1].
    void FollowAngle(const PointT<LONG>& point);

    // -- Overrides of the control base ---------------------------------------
    // During a drag the value waits for its end; the stored value.
    double SetValue(double normalizedValue) override;
    // The frame of the value.
    void OnValueChanged() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    int OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event) override;
    int OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event) override;
    void OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

private:
    void ReadCreateParameterValues();
    // The overlay look's image on every frame, or (null) none.
    void OverlayFrames(std::int32_t overlayLook, bool show);
    void FollowLinearDrag(const PointT<LONG>& pointer);

    std::int32_t m_radial = 0;
    std::int32_t m_linearFullRange = 0;          // pixels of travel for the whole range
    double m_startAngle = 0;                     // degrees, 0 straight up, clockwise
    double m_endAngle = 0;
    double m_fineAdjustMultiplier = 0;
    std::uint32_t m_frameCount = 0;
    PointT<LONG> m_lastPoint{0, 0};
    PointT<LONG> m_previousPoint{0, 0};
    PointT<LONG> m_centre{0, 0};
    double m_defaultValue = 0;
    bool m_resetOnDoubleClick = false;
    DeferredDragValue m_pending;
    bool m_applyPendingOnRelease = true;
    ValueStepKeys m_keys;
    std::int32_t m_focusOverlayLook = -1;
    std::int32_t m_disabledOverlayLook = -1;
};

HV_TYPE_NAME("class HV::LKnob", LKnob);

} // namespace HV
