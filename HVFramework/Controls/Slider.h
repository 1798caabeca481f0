#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

class LMouseWheelParam;

// The arrow keys and the wheel of a value control (the slider, the knob):
// every step is one unit of the control's mapped range, set through the
// control's SetValue. The first stepping press sends
// "NID_VALUE_CHANGE_KEY_DOWN" and the key's release
// "NID_VALUE_CHANGE_KEY_UP", so that an owner can treat a held key as one
// gesture; the wheel sends neither.
class ValueStepKeys
{
public:
    // Right and Up add a unit, Left and Down take one away; codes with
    // modifiers are other keys. 0 when the key was one of the four arrows
    // (press or release), 1 when it is not this control's.
    int HandleKey(LControl& control, const ConstRCPtr<LKeyParam>& key);
    // The focus left while a key was held: the release never comes, so
    // "NID_VALUE_CHANGE_KEY_UP" goes now, without a key.
    void OnFocusLost(LControl& control);
    bool IsKeyHeld() const { return m_keyHeld; }

    // One wheel step: code 1 (vertical) or 3 (horizontal) adds a unit, any
    // other code takes one away. Always taken (0).
    static int StepForWheel(LControl& control, const ConstRCPtr<LMouseWheelParam>& event, bool horizontal);
    // The value one mapped unit further (units = +1 or -1).
    static void StepMapped(LControl& control, double units);

private:
    bool m_keyHeld = false;
};

// Sends "NID_VALUE_CHANGE_CAPTURE" with a bool holder: true as a drag of
// the value begins, false as it ends.
void SendValueCapture(LControl& control, bool capturing);

// The linear slider: a panel whose skin gives two reference parts,
// "thumbStart" and "thumbEnd", that mark where one thumb stands at the
// values 0 and 1. The slider makes its "thumb" as a copy of "thumbStart",
// hides both references and moves the thumb on the straight line between
// them (horizontal, vertical or slanted). The thumb is dragged; a click on
// the track steps toward the click, a held press keeps stepping; the arrow
// keys and the wheel step in units of the mapped range.
//
// A value set from outside while the thumb is dragged waits for the drag's
// end, so that the device cannot pull the thumb from under the pointer.
//
// Without "thumbStart" or "thumbEnd" the slider still holds a value, but
// nothing places, drags or steps the thumb.
class LSlider : public LPanel
{
public:
    // Seconds from a press on the track to its first repeated step, and
    // between the later ones.
    static constexpr double kFirstRepeatDelay = 0.3;
    static constexpr double kRepeatInterval = 0.1;

    LSlider(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LSlider() override;

    // -- Operations the slider adds ------------------------------------------
    // The control base's SetValue (clamped, "NID_VALUE_CHANGE" on a change),
    // then the thumb to the value; the stored value.
    virtual double SetValueAndThumb(double normalizedValue);
    // The value at the thumb's place (whole pixels), through
    // SetValueAndThumb; nothing without a thumb.
    virtual void SetValueFromThumb();
    // The thumb to the place of the value; nothing while it is dragged or
    // without a track.
    virtual void PositionThumb();
    // Where the thumb goes for a pointer at (x, y) during a drag: the point
    // less the grab offset, brought onto the track and kept between its
    // ends.
    virtual PointT<LONG> ProjectOntoTrack(LONG x, LONG y);
    // The value of a thumb standing at (x, y): its distance from the start
    // over the track's length (squared under the square law); not clamped.
    // 0 when the track has no length or no ends.
    virtual double ValueAtPoint(LONG x, LONG y);

    // -- Settings owners make ----------------------------------------------
    // 1 when the flag already had that value; otherwise the thumb follows
    // the new law and 0.
    int SetSquareLaw(bool on);
    bool GetSquareLaw() const { return m_squareLaw; }
    void SetApplyPendingOnRelease(bool apply) { m_applyPendingOnRelease = apply; }
    bool GetApplyPendingOnRelease() const { return m_applyPendingOnRelease; }
    void SetNotifyOnRelease(bool notify) { m_notifyOnRelease = notify; }
    bool GetNotifyOnRelease() const { return m_notifyOnRelease; }
    // The normalized distance of one track step.
    void SetStep(double step) { m_step = step; }
    double GetStep() const { return m_step; }
    // A double click, or a click with Ctrl, on the thumb or the track sets
    // `defaultValue` when `on`.
    void SetResetOnDoubleClick(bool on, double defaultValue)
    {
        m_resetOnDoubleClick = on;
        m_defaultValue = defaultValue;
    }

    bool IsDragging() const { return m_pending.IsDragging(); }
    // Ends a drag of the thumb before its release, for an owner whose
    // values no longer mean what they meant when it began: what was set
    // meanwhile is dropped, "NID_VALUE_CHANGE_CAPTURE" false goes now, and
    // the held pointer moves nothing; its release applies and sends
    // nothing. The value stays where the thumb left it, for the owner to
    // set. False when no drag runs.
    bool CancelDrag();
    bool IsRepeating() const { return m_repeater.IsRunning(); }
    bool IsKeyHeld() const { return m_keys.IsKeyHeld(); }
    const PointT<LONG>& GetHotSpot() const { return m_hotSpot; }
    const RCPtr<LControl>& GetThumb() const { return m_thumb; }
    const RCPtr<LControl>& GetThumbStart() const { return m_thumbStart; }
    const RCPtr<LControl>& GetThumbEnd() const { return m_thumbEnd; }

    // -- Overrides of the control base ---------------------------------------
    // While the thumb is dragged the value waits for the drag's end and the
    // current value is returned.
    double SetValue(double normalizedValue) override;
    // The panel's step, then the thumb: adopted when a child "thumb" exists
    // and none is held yet, then placed.
    void EndLayoutUpdate() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    int OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event) override;
    int OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event) override;
    void OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event) override;
    void BubbleKey(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdle() override;
    HRESULT Initialize() override;
    // A child kept across a new skin without a descriptor of its own is
    // taken only when it is the thumb: it gets the new "thumbStart"'s
    // descriptor under its own name. Any other such child is refused
    // (E_FAIL).
    HRESULT AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor) override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // One step toward `point` (slider coordinates), never past it.
    void StepTowardPoint(const PointT<LONG>& point);
    // Both references and the thumb: what placing and stepping need.
    bool HasTrack() const { return m_thumb && m_thumbStart && m_thumbEnd; }
    // The thumb's layout: "thumbStart"'s, without tab stop, docking,
    // anchors or relative positions. Null without "thumbStart".
    RCPtr<LControlDescriptor> MakeThumbDescriptor() const;
    void PrepareThumb();
    void MoveThumbTo(const PointT<LONG>& position);
    void ResetToDefault(const LMouseButtonParam& click);

    HRESULT OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);
    HRESULT OnThumbLeftClick(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);
    HRESULT OnThumbDragChange(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LSlider> m_sliderHandler;
    RCPtr<LControl> m_thumb;
    RCPtr<LControl> m_thumbStart;          // where the thumb stands at 0
    RCPtr<LControl> m_thumbEnd;            // where the thumb stands at 1
    PointT<LONG> m_grabOffset{0, 0};       // the pointer at the drag's start less the thumb's place
    double m_step = 0.1;
    HoldRepeater m_repeater{kFirstRepeatDelay, kRepeatInterval};
    bool m_resetOnDoubleClick = false;
    double m_defaultValue = 0;
    DeferredDragValue m_pending;           // the drag, and a value set during it
    bool m_applyPendingOnRelease = true;
    bool m_notifyOnRelease = false;
    ValueStepKeys m_keys;
    bool m_squareLaw = false;
    PointT<LONG> m_hotSpot{0, 0};          // the point of the thumb that follows a track click
};

HV_TYPE_NAME("class HV::LSlider", LSlider);

} // namespace HV
