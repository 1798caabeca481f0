// The view of the driver's seven standard properties (buffer size and its
// range, sample rate and its list, clock source index and list, clock
// status) and, in the views' module tree, the module that receives the
// device's values of those seven parameters. It owns the clock-source
// choice, the buffer size and sample rate panels, turns their choices into
// parameter writes through the main control, shows the clock warnings and
// keeps the latency figures current.
#pragma once

#include "Common/BufferSizePanel.h"
#include "Common/SampleRatePanel.h"
#include "Common/ViewModules.h"

#include "Controls/ComboBox.h"
#include "Controls/ControlKit.h"
#include "Controls/Label.h"
#include "Controls/Panel.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>
#include <vector>

namespace DeviceValue {

// A clock source's kind: 0 for the internal clock, else a four-character
// code of the external input.
enum ClockSourceType : std::uint32_t {
    kClockInternal = 0,
    kClockSpdifCoax = 0x73706466,     // 'spdf'
    kClockSpdifOptical = 0x7370646F,  // 'spdo'
    kClockWordClock = 0x76697274,     // 'virt'
    kClockAdat = 0x6164746F,          // 'adto'
    kClockAdat9 = 0x61647439,         // 'adt9'
    kClockAes = 0x61736275,           // 'asbu'
};

// One entry of a clock-source list as the device reports it.
struct ClockSourceInstance
{
    std::int32_t index;
    std::int32_t type;
    std::int32_t instance;
    std::int32_t reserved;
};
static_assert(sizeof(ClockSourceInstance) == 16);

} // namespace DeviceValue

namespace HV {

class LDriverStandardPropertiesPanel : public LPanel, public IDriverStandardPropertiesView
{
public:
    // The parameters by their index in this module.
    enum ParamIndex : std::uint32_t {
        kBufferSizeIndex = 0,
        kBufferSizeRangeIndex = 1,
        kSampleRateIndex = 2,
        kSampleRateListIndex = 3,
        kClockSourceIndex = 4,
        kClockSourceListIndex = 5,
        kClockStatusIndex = 6,
    };
    // The clock status values.
    static constexpr std::int32_t kClockExternalAbsent = 0;
    static constexpr std::int32_t kClockOk = 1;
    static constexpr std::int32_t kClockRateMismatch = 2;

    LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LDriverStandardPropertiesPanel() override;

    // The control's parent; the module's is IDriverStandardProperties::GetParent.
    using LPanel::GetParent;

    // Finds the children (a missing one ends the search; it is caught here),
    // registers the handlers and hides the latency labels. A failed
    // registration raises "Failed Result".
    HRESULT Initialize() override;
    // Shows the engine's clock status and the buffer information. 0.
    HRESULT PostInitialize() override;

    // Applies a device value by its index in this module; an index past
    // the seven raises "Logic Error". 0.
    int SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value, bool notify) override;

    // Whether the hardware is attached: the clock choice, the buffer-size
    // choice (with a valid range) and the rate choice (with the internal
    // clock) follow it.
    void SetAttached(bool attached) override;
    // 0 shows the absent-clock warning, 2 the rate-mismatch warning, 1
    // neither; other values change nothing.
    void SetClockStatus(std::int32_t status);
    // Fills the clock choice from a packed list of (type, instance) entries,
    // without a selection and without writing. 0; E_FAIL at an unknown
    // type, the entries before it named.
    HRESULT SetClockList(const Variant& value);
    // Shows the device's clock choice, without sending it back, and lets
    // the user choose a rate only with the internal clock.
    void SelectClock(std::uint32_t index);
    // Reads the latencies from the engine (0 while detached or unreadable)
    // and shows them with their sum.
    void UpdateLatencies();

    const std::vector<std::uint32_t>& GetClockTypes() const { return m_clockTypes; }
    bool IsRangeKnown() const { return m_rangeKnown; }
    bool IsClockListKnown() const { return m_clockListKnown; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    void FindChildren();
    // Lets the user choose a rate exactly while the device is attached and
    // its clock shown last is not an external one.
    void EnableRateChoice();
    // Hands a rate list from the device to the sample rate panel: two
    // indexes (current, fixed), each an integer that is -1 or names one of
    // the rates, then the rates, each a number. A list without rates, with
    // another element, or longer than LSampleRatePanel::kMaxRateCount (not
    // unpacked then) is refused.
    void ApplyRateList(const Variant& value);
    // Writes a value through the main control, `offset` past its first
    // parameter ID.
    void SendToDevice(std::int32_t offset, const Variant& value);

    HRESULT OnBufferSizeChange(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification);
    HRESULT OnSampleRateChange(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification);
    HRESULT OnClockSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);

    ControlHandlerLevel<LDriverStandardPropertiesPanel> m_handler;
    RCPtr<LComboBox> m_clockCombo;
    RCPtr<LLabel> m_bufferInfoLabel;
    RCPtr<LLabel> m_clockAbsentLabel;
    RCPtr<LLabel> m_rateMismatchLabel;
    RCPtr<LLabel> m_inputLatencyCaption;
    RCPtr<LLabel> m_inputLatencyLabel;
    RCPtr<LLabel> m_outputLatencyCaption;
    RCPtr<LLabel> m_outputLatencyLabel;
    RCPtr<LLabel> m_roundTripCaption;
    RCPtr<LLabel> m_roundTripLabel;
    RCPtr<LSampleRatePanel> m_sampleRatePanel;
    RCPtr<LBufferSizePanel> m_bufferSizePanel;
    // The buffer size the device reported last, 0 before the first. It
    // waits for the first valid range and is shown again after every later
    // one: a new range must not leave the panel showing a size the device
    // does not have.
    std::int32_t m_deviceBufferSize = 0;
    bool m_rangeKnown = false;
    // The clock index the device reported last, -1 before the first; it
    // waits for the first list and is shown again in every later one.
    std::int32_t m_deviceClockIndex = -1;
    bool m_clockListKnown = false;
    bool m_attached = false;
    // Whether the device's clock shown last is an external one; a clock of
    // a kind the list did not name leaves it as it was.
    bool m_externalClock = false;
    std::vector<std::uint32_t> m_clockTypes;
    // Set while the device's clock choice is shown: the clock combo box's
    // selection change is then the device's, not the user's.
    bool m_showingDeviceClock = false;
};

HV_TYPE_NAME("class HV::LDriverStandardPropertiesPanel", LDriverStandardPropertiesPanel);

} // namespace HV
