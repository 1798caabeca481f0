#pragma once

#include "ControlBase/Control.h"
#include "Controls/ControlKit.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/PointT.h"

#include <cstdint>

namespace HV {

class LButton;

// A signal level as a bar ("activeOverlay"), an optional peak marker
// ("peakLo" moved towards "peakHi") and a clip light ("clipButton"). The
// owner feeds level and peak, both 0..1, and a clip state; a change of the
// clip state lights the clip light. With latching on the light stays lit
// until the user clicks it, which sends "NID_CLIPLIGHT_UNLATCHED". The
// meter's value is the level.
//
// A horizontal meter's bar grows from the left with the level; a vertical
// meter's bar covers the part above the level. A skin without the bar or
// the clip light leaves out what needs them; the level is still stored.
class LLevelMeter : public LControl
{
public:
    LLevelMeter(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LLevelMeter() override;

    // -- Operations the meter adds -------------------------------------------
    // SetLevel with the current clip state; 0.
    virtual HRESULT SetLevelAndPeak(double level, double peak);
    // Shows the level, the peak and the clip state; 0.
    virtual HRESULT SetLevel(double level, double peak, std::int32_t clipState);
    // Turns latching on or off; the clip light goes off either way. E_FAIL
    // without a clip light, else 0.
    virtual HRESULT SetClipLatch(bool on);
    virtual bool IsClipLit() const;
    // The stored clip state, read and written without any other effect.
    virtual std::int32_t GetClipState() const;
    virtual void SetClipState(std::int32_t clipState);

    bool IsClipLatching() const { return m_latching; }
    bool IsVertical() const { return m_vertical != 0; }

    // -- Control operations --------------------------------------------------
    void OnValueChanged() override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    HRESULT OnClipLightClick(const ConstRCPtr<LNotificationDistributor>& source,
                             const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LLevelMeter> m_handlers;
    std::int32_t m_clipState = 0;
    bool m_latching = false;
    PointT<double> m_peakLowPosition{0, 0};
    PointT<double> m_peakHighPosition{0, 0};
    PointT<double> m_peakLowRule{0, 0};  // the absolute offsets of "peakLo"'s position rules
    RCPtr<LControl> m_peakMarker;
    RCPtr<LControl> m_bar;
    RCPtr<LButton> m_clipLight;
    std::int32_t m_vertical = 0;  // also the axis the meter works on: 0 X, 1 Y
    bool m_inSetLevel = false;
};

HV_TYPE_NAME("class HV::LLevelMeter", LLevelMeter);

} // namespace HV
