// The device behind the client library: its eleven parameters, the pseudo
// parameters the library answers for it, and its device record.
#pragma once

#include "ParamRecords.h"
#include "paramlib/ParamBridgeControl.h"

#include <cstdint>
#include <map>
#include <vector>

namespace velmora::paramlib {

// The device's parameters, numbered from 0 as the control panel numbers them.
enum DeviceParam : std::int32_t {
    kFirstVersion = 0,
    kSecondVersion = 1,
    kBufferSize = 2,        // int32 frames
    kBufferSizeRange = 3,   // [int32 minimum, int32 maximum, int32 granularity]
    kSampleRate = 4,        // double Hz
    // [int32 current index, locked index, double rates...]: the host reads
    // the locked index as a number, so the default's bool false locks the
    // first rate; -1 locks none.
    kSampleRateList = 5,
    kClockSourceIndex = 6,  // int32
    kClockSourceList = 7,   // [[int32 type, int32 instance], ...]
    kClockStatus = 8,       // bool
    kStreamingStatus = 9,   // bool
    kSecondAudioStatus = 10,
    kDeviceParamCount = 11,
};

class SimulatedDevice
{
public:
    explicit SimulatedDevice(const SimulatedDeviceConfig& config);

    const SimulatedDeviceConfig& Config() const { return m_config; }
    void Replug(const SimulatedDeviceConfig& config);
    const HV::Variant& Key() const { return m_key; }
    bool IsPresent() const { return m_present; }
    void SetPresent(bool present) { m_present = present; }

    // The value of a device or pseudo parameter; false when there is none.
    bool Get(std::int32_t id, HV::Variant& value) const;
    // A client's write. Fills `answer` with what the device reports back: the
    // changed values, or the value it keeps when it refuses one. Negative for
    // a parameter that cannot be written.
    std::int32_t Set(std::int32_t id, const HV::Variant& value, std::vector<HV::ParamValue>& answer);
    // Changes a value as the device itself would, unchecked.
    void Force(std::int32_t id, const HV::Variant& value);
    // The 256-byte device record.
    void FillInfo(std::uint8_t* record) const;

private:
    HV::Variant Latencies() const;
    void Answer(std::vector<HV::ParamValue>& answer, std::int32_t id) const;

    SimulatedDeviceConfig m_config;
    HV::Variant m_key;
    bool m_present = true;
    // Device parameters and the pseudo parameters clients wrote.
    std::map<std::int32_t, HV::Variant> m_values;
};

} // namespace velmora::paramlib
