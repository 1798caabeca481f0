// The choice of the driver's buffer size, in samples, among the sizes the
// device allows. The device reports a range (minimum, maximum, granularity);
// sizes that double from the minimum are offered in a combo box, sizes that
// grow by the granularity with a slider and two step buttons. The user's
// choice goes to the parent with "NID_BUFFER_SIZE_CHANGE"; a size the device
// reports is shown without being sent back.
#pragma once

#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/ControlKit.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "Controls/Slider.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>
#include <optional>

namespace HV {

// The positions of a buffer-size range. Sizes grow by the granularity in
// granularity mode and double otherwise; each step is clamped to the
// maximum, so the last position is the maximum itself. Every operation is
// closed-form (granularity mode) or at most 32 doublings, in 64 bits: the
// width of the range costs nothing and nothing overflows.
struct BufferSizeRange
{
    // A doubling range needs at most this many steps from a minimum of 1 to
    // any 32-bit maximum.
    static constexpr int kMaxDoublings = 32;

    bool granularityMode = false;
    std::int32_t granularity = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;

    // The range a device names with (minimum, maximum, granularity or -1
    // for sizes that double), or nothing when no device can mean it: a
    // minimum below 1 or above the maximum, a value past 32 bits, a
    // granularity that is neither above 0 nor -1, or a step beyond the range
    // (minimum + granularity above the maximum: the only sizes would be the
    // minimum and a maximum no step reaches). With minimum equal to maximum
    // there is one size and no step, so any granularity from -1 up names it.
    static std::optional<BufferSizeRange> FromDevice(std::int64_t minimum, std::int64_t maximum,
                                                     std::int64_t granularity);
    // The number of positions (at least 1).
    std::int64_t PositionCount() const;
    // The size at position p: the minimum for p <= 0, the maximum past the
    // last position.
    std::int32_t SizeAtPosition(std::int64_t position) const;
    // The first position whose size is at least `size` (a size between two
    // positions gives the higher one); 0 for sizes up to the minimum.
    std::int32_t PositionOfSize(std::int64_t size) const;
};

class LBufferSizePanel : public LPanel
{
public:
    // The step buttons repeat while held: first after 0.3 s, then every
    // 0.25 s.
    static constexpr double kFirstRepeatDelay = 0.3;
    static constexpr double kRepeatInterval = 0.25;

    LBufferSizePanel(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LBufferSizePanel() override;

    // Finds the children (a missing one ends the search; it is caught here),
    // registers the handlers and shows the empty range: one position, size
    // 0, doubling mode. A failed registration raises "Failed Result".
    HRESULT Initialize() override;
    // Shows the children of the current mode. 0.
    HRESULT PostInitialize() override;

    // Applies a range from the device, a packed list of three 32-bit
    // integers (minimum, maximum, granularity or -1 for doubling), keeping
    // the size shown before, and lets the user choose among its sizes. 0
    // when applied, 1 when it is the range already shown, E_INVALIDARG for
    // a range FromDevice refuses or a value of another shape: the sizes
    // shown stay, but the choice is disabled until a valid range comes.
    HRESULT SetRange(const Variant& value);
    // Shows the position of a size from the device without reporting it;
    // while the user holds the slider's thumb the position waits for the
    // drag's end. 1 when that position is already the current one, else 0.
    HRESULT SetBufferSize(std::int32_t size);
    // Ends a drag of the slider's thumb without a choice: its release writes
    // nothing, and the panel shows its position again.
    void CancelDrag();
    // Moves to the position of the size at `position` and shows it. 0.
    HRESULT SetPosition(std::int32_t position);
    // Moves the slider and the combo box to the position and shows its size;
    // what they report of it is not reported on.
    void ShowPosition(std::int32_t position);
    // Shows the children of the current mode, spans the slider over `count`
    // positions and, for sizes that double, names them in the combo box,
    // whose selection it clears: the caller shows the position again.
    void Rebuild(std::int64_t count);
    std::int32_t SizeAtPosition(std::int64_t position) const { return m_range.SizeAtPosition(position); }
    std::int32_t PositionOfSize(std::int64_t size) const { return m_range.PositionOfSize(size); }
    // Reports the size to the parent with "NID_BUFFER_SIZE_CHANGE"; the
    // distribution's result. S_FALSE, reporting nothing, while the choice
    // is disabled.
    HRESULT SendBufferSize(std::int32_t size);

    // Whether the device is there. Detached, nothing is offered whatever the
    // range; attached again, the choice is on as the range allows.
    void SetAttached(bool attached);
    // Whether the user may choose a size: from the first valid range on,
    // until a malformed one comes, while the device is attached.
    bool IsChoiceEnabled() const { return m_choiceEnabled; }
    std::int32_t GetPosition() const { return m_position; }
    const BufferSizeRange& GetRange() const { return m_range; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    void FindChildren();
    void ApplyVisibility();
    // Takes whether the range is one the user may choose from, and enables
    // the combo box, the slider and the step buttons exactly when it is and
    // the device is attached.
    void EnableChoice(bool rangeAccepted);
    // The last position of the range.
    std::int32_t LastPosition() const;
    // The position nearest to a slider value, within the range.
    std::int32_t PositionOfSliderValue(double value) const;
    // The user chose the position: shown, and its size reported once.
    // While the choice is off, the device's position is shown again
    // instead.
    void Choose(std::int32_t position);

    HRESULT OnBufferSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification);
    HRESULT OnStepButton(const ConstRCPtr<LNotificationDistributor>& source,
                         const RCPtr<LNotification>& notification);
    HRESULT OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification);
    HRESULT OnSliderCapture(const ConstRCPtr<LNotificationDistributor>& source,
                            const RCPtr<LNotification>& notification);
    HRESULT OnSliderKeyUp(const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification);
    HRESULT OnSliderTrackPress(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification);
    HRESULT OnSliderRelease(const ConstRCPtr<LNotificationDistributor>& source,
                            const RCPtr<LNotification>& notification);
    HRESULT OnSliderClick(const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification);
    HRESULT OnStepButtonCapture(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification);

    // Whether the user holds a gesture whose steps make one choice: an
    // arrow key held on the slider, a press held on its track (up to the
    // click its release makes), or a step button held.
    bool IsGestureHeld() const;
    // A held gesture may have ended: when nothing is held any more, the
    // position its steps reached, if any, is chosen now, once.
    void EndHeldGesture();
    // A new range: what a held gesture showed is no size to choose any
    // more, nor is any step it makes until it ends; the position shows.
    void DropHeldGesture();

    ControlHandlerLevel<LBufferSizePanel> m_handler;
    // The size chosen last, by the device or by the user; while the thumb
    // is held, the size under it is not yet.
    std::int32_t m_position = 0;
    BufferSizeRange m_range;
    RCPtr<LComboBox> m_sizeCombo;
    RCPtr<LSlider> m_slider;
    RCPtr<LButton> m_incrementButton;
    RCPtr<LButton> m_decrementButton;
    RCPtr<LLabel> m_valueLabel;
    RCPtr<LLabel> m_granularityCaption;
    RCPtr<LLabel> m_doublingCaption;
    // The position a held gesture's steps show; nothing before its first
    // step, after its end, or once a new range drops it. Sizes from the
    // device wait for it as for a held thumb.
    std::optional<std::int32_t> m_heldPosition;
    // A press on the slider's track, from the press to the click its
    // release makes there, or to the capture's end when no click follows;
    // and whether that release has begun.
    bool m_heldGestureDropped = false;
    bool m_trackHeld = false;
    bool m_trackReleasing = false;
    // Off while a size from the device or a new range is shown: what the
    // children report meanwhile is the device's, not the user's.
    bool m_sendEnabled = false;
    // Off until a valid range comes, and after a malformed one: what the
    // panel offers then is no size the device allows.
    bool m_rangeAccepted = false;
    // Until told otherwise the device is taken as there.
    bool m_attached = true;
    // Both of the above: the user may choose.
    bool m_choiceEnabled = false;
};

HV_TYPE_NAME("class HV::LBufferSizePanel", LBufferSizePanel);

} // namespace HV
