#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A position shown and edited as the control's normalized value (0 at the
// start, 1 at the end): a "thumb" button moves along a "channel", the step
// buttons "dec" and "inc" move it by the line step, a press in the channel
// beside the thumb pages and keeps paging while held, the thumb can be
// dragged, and the arrow, page, Home and End keys move it. Every movement
// goes through SetValue and so is reported as "NID_VALUE_CHANGE".
//
// All parts are optional. Without a channel there is no paging and no
// thumb; without a thumb in the channel paging, step buttons and keys work
// and the thumb's sizing, placing and dragging do nothing.
class LScrollbar : public LControl
{
public:
    // The keys SetKeyMask lets through.
    enum KeyMaskBit : std::uint32_t {
        KeyUp = 0x01,
        KeyDown = 0x02,
        KeyLeft = 0x04,
        KeyRight = 0x08,
        KeyPageUp = 0x10,
        KeyPageDown = 0x20,
        KeyHome = 0x40,
        KeyEnd = 0x80,
    };

    // The channel parts a press can hit.
    enum ChannelPart : std::int32_t {
        PartNone = 0,    // the thumb, or outside the track
        PartBefore = 1,  // from the track's start to the thumb's start
        PartAfter = 2,   // from the thumb's end to the track's end
    };

    LScrollbar(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LScrollbar() override;

    // Owners set these directly (a scroll view after each layout); after a
    // new visible fraction SizeThumb places the thumb again.
    double m_lineStep = 0.02;         // a step button repeat, an arrow key, a wheel line
    double m_pageStep = 0.2;          // a channel press or repeat, a page key, a wheel page
    double m_visibleFraction = 0.1;   // the thumb's length as a fraction of the track

    // Stores the low eight bits; E_INVALIDARG when `mask` has higher bits,
    // else 0. The first non-zero mask registers the key handler with the
    // parent and for keys sent to the scroll bar itself.
    HRESULT SetKeyMask(std::uint32_t mask);
    // The thumb's length from the visible fraction, then PositionThumb.
    void SizeThumb();
    // The thumb at the place of the value; nothing while it is dragged.
    void PositionThumb();
    // Sets the value at once, past a running drag, and places the thumb;
    // returns the value.
    double SetValueNow(double value);
    // The channel part under a point in the channel's client coordinates.
    ChannelPart HitTestChannel(const PointT<LONG>& point) const;

    bool IsVertical() const { return m_vertical != 0; }
    std::uint32_t GetKeyMask() const { return m_keyMask; }
    double GetThumbLength() const { return m_thumbLength; }
    double GetMinimumThumbLength() const { return m_minimumThumbLength; }
    double GetTrackStart() const { return m_trackStart; }
    double GetTrackEnd() const { return m_trackEnd; }
    ChannelPart GetHeldPart() const { return m_heldPart; }
    bool IsThumbDragging() const { return m_thumbDragging; }
    double GetDeferredValue() const { return m_deferredValue; }
    const RCPtr<LControl>& GetChannel() const { return m_channel; }
    const RCPtr<LControl>& GetThumb() const { return m_thumb; }

    // -- Overrides of the control base -------------------------------------
    // While the thumb is dragged the value waits (the last one wins) and the
    // current value is returned.
    double SetValue(double normalizedValue) override;
    // The value keeps its meaning in range units, clamped to the new range.
    HRESULT SetValueRange(double minimum, double maximum, int mapping) override;
    void EndLayoutUpdate() override;
    void OnIdle() override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // The value from where the thumb now is, then PositionThumb.
    void ValueFromThumb();
    // The channel's hold look over the held part while the pointer is on
    // it; otherwise the plain channel look.
    void UpdateChannelHoldLook();
    void ResetChannelLook();
    bool IsPointerOnHeldPart();
    // A page step towards the held part.
    void PageTowardsHeldPart();

    HRESULT OnChannelPressChange(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification);
    HRESULT OnChannelHoverChange(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification);
    HRESULT OnThumbMouseMove(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);
    HRESULT OnThumbDragChange(const ConstRCPtr<LNotificationDistributor>& source,
                              const RCPtr<LNotification>& notification);
    HRESULT OnStepButtonRepeat(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification);
    HRESULT OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& source,
                         const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LScrollbar> m_scrollbarHandler;
    std::int32_t m_vertical = 1;               // 1 vertical, 0 horizontal
    RCPtr<LControl> m_channel;
    RCPtr<LControl> m_thumb;                   // a button inside the channel
    RCPtr<LControl> m_decrementButton;         // "dec"
    RCPtr<LControl> m_incrementButton;         // "inc"
    double m_minimumThumbLength = 10;          // pixels; the thumb's thickness after PostInitialize
    double m_thumbLength = 0;                  // pixels
    double m_trackStart = 0;                   // pixels, in the channel's client area
    double m_trackEnd = 0;
    double m_channelStart = 0;                 // the channel's client start, in this control's coordinates
    bool m_thumbDragging = false;
    PointT<LONG> m_grabOffset{0, 0};           // the grabbed point inside the thumb
    ChannelPart m_heldPart = PartNone;
    // Paging while the channel is held: 0.4 s from the press to the first
    // repeat, then every 0.2 s, counting only time over the held part.
    HoldRepeater m_hold{0.4, 0.2};
    double m_deferredValue = -1;               // set during a thumb drag; -1 none
    std::uint32_t m_keyMask = 0;

private:
    bool m_keyHandlerRegistered = false;

    // Along the bar's axis: y for a vertical bar, x for a horizontal one.
    int Axis() const { return m_vertical != 0 ? 1 : 0; }
};

HV_TYPE_NAME("class HV::LScrollbar", LScrollbar);

} // namespace HV
