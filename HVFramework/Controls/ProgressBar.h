#pragma once

#include "ControlBase/Control.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// A completion fraction as a growing overlay ("activeOverlay"), the
// percentage as text ("percentCompleteLabel") and, while timing is on, the
// time remaining in words ("timeRemainingLabel"), such as "1 Hour 2 Minutes
// 5 Seconds Remaining". The value is the normalized fraction set through
// SetValue; the mapped range is 0 to 100, so the mapped value is the
// percentage. The words come from the framework's string table. A skin
// without one of the parts leaves out what needs it.
class LProgressBar : public LControl
{
public:
    LProgressBar(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LProgressBar() override;

    // Shows the time remaining label with `seconds` in words; the label's
    // SetControlText result, or E_FAIL without the label.
    virtual int SetTimeRemaining(std::int32_t seconds);
    // Switches the estimate on or off; switching on while on keeps the
    // first start.
    virtual void SetTimingActive(bool on);

    bool IsTimingActive() const { return m_timingActive != 0; }

    void OnValueChanged() override;
    HRESULT Initialize() override;
    HRESULT PostInitialize() override;

private:
    // The words of the time remaining text, in the order of their string
    // IDs: hour, hours, minute, minutes, second, seconds, remaining.
    enum Word { kHour, kHours, kMinute, kMinutes, kSecond, kSeconds, kRemaining, kWordCount };

    RCPtr<LControl> m_activeOverlay;
    RCPtr<LControl> m_timeRemainingLabel;
    RCPtr<LControl> m_percentCompleteLabel;
    String m_words[kWordCount];
    double m_timingStartTime = 0;
    double m_timingStartValue = 0;
    double m_anchorTime = 0;
    double m_anchorValue = 0;
    std::uint8_t m_timingActive = 0;
};

HV_TYPE_NAME("class HV::LProgressBar", LProgressBar);

} // namespace HV
