/*
 * Simulates the device that clients talk to through the parameter library. It keeps the device's
 * parameters and any written pseudo parameters as variants in one map keyed by id. Get answers a
 * few pseudo parameters that it computes on each call, and takes every other value from the map.
 * Set checks a client's write, updates the map and collects the values the device reports back.
 * Force writes the map unchecked.
 */
#include "SimulatedDevice.h"

#include "paramlib/ParamBridge.h"

#include <cmath>
#include <cstring>

namespace velmora::paramlib {

namespace {

namespace T = HV::VariantType;

// Copies the raw bytes of `value` under the given type tag, so T must have the width that the tag
// expects.
template <class T>
HV::Variant Typed(UINT type, T value)
{
    HV::Variant v;
    v.SetTyped(type, &value, sizeof value);
    return v;
}

HV::Variant Int(std::int32_t value)
{
    return Typed(T::Int32, value);
}

HV::Variant Flag(bool value)
{
    // A Bool variant holds one byte, so the flag is passed as a uint8_t rather than a bool.
    return Typed(T::Bool, std::uint8_t{value});
}

HV::Variant MakeList(const std::vector<HV::Variant>& elements)
{
    HV::Variant list;
    list.SetArray(elements.data(), static_cast<unsigned>(elements.size()));
    return list;
}

HV::Variant MakeText(const char* text)
{
    HV::Variant v;
    v.Set(text);
    return v;
}

// A valid buffer size lies within 64 to 4096 frames and is a multiple of 32.
constexpr std::int32_t kMinBufferSize = 64;
constexpr std::int32_t kMaxBufferSize = 4096;
constexpr std::int32_t kBufferGranularity = 32;
constexpr double kRates[] = {44100.0, 48000.0};
constexpr std::uint32_t kClockSpdif = 0x73706466;  // 'spdf'

} // namespace

SimulatedDevice::SimulatedDevice(const SimulatedDeviceConfig& config) : m_config(config), m_key(MakeText(config.key.c_str()))
{
    m_values[kFirstVersion] = Typed(T::UInt32, std::uint32_t{0x00010000});  // firmware 1.0
    m_values[kSecondVersion] = Typed(T::UInt32, std::uint32_t{3501});       // driver build
    m_values[kBufferSize] = Int(256);
    m_values[kBufferSizeRange] = MakeList({Int(kMinBufferSize), Int(kMaxBufferSize), Int(kBufferGranularity)});
    m_values[kSampleRate] = Typed(T::Double, kRates[0]);
    // Holds the current index, then the locked index (false here), then both rates.
    m_values[kSampleRateList] = MakeList({Int(0), Flag(false), Typed(T::Double, kRates[0]), Typed(T::Double, kRates[1])});
    m_values[kClockSourceIndex] = Int(0);
    m_values[kClockSourceList] = MakeList({MakeList({Int(0), Typed(T::Int32, kClockSpdif)})});
    m_values[kClockStatus] = Flag(true);
    m_values[kStreamingStatus] = Flag(false);
    m_values[kSecondAudioStatus] = Flag(false);
    m_values[HV::PSEUDO_PARAM_DEVICE_TEXT] = MakeText("Velmora");
}

// Only the config and presence change, so values forced before an unplug survive the replug.
void SimulatedDevice::Replug(const SimulatedDeviceConfig& config)
{
    m_config = config;
    m_present = true;
}

HV::Variant SimulatedDevice::Latencies() const
{
    // {input, output} in frames: the product has no inputs, and its output
    // latency is one buffer.
    const std::int32_t latencies[2] = {0, m_values.at(kBufferSize).ToInt32()};
    HV::Variant v;
    v.SetBytes(latencies, sizeof latencies);
    return v;
}

// These four are built on each call and never read from the map. Forcing one of their ids has no
// effect here, and latencies always follow the current buffer size.
bool SimulatedDevice::Get(std::int32_t id, HV::Variant& value) const
{
    switch (id) {
    case HV::PSEUDO_PARAM_DEVICE_CONNECTED:
        value = Flag(m_present);
        return true;
    case HV::PSEUDO_PARAM_MAKER_NAME:
        value = MakeText("Brightwell");
        return true;
    case HV::PSEUDO_PARAM_PRODUCT_NAME:
        value = MakeText("Velmora");
        return true;
    case HV::PSEUDO_PARAM_LATENCIES:
        value = Latencies();
        return true;
    default:
        break;
    }
    const auto found = m_values.find(id);
    if (found == m_values.end())
        return false;
    value = found->second;
    return true;
}

void SimulatedDevice::Answer(std::vector<HV::ParamValue>& answer, std::int32_t id) const
{
    HV::Variant value;
    // The result of Get is ignored, so an id with no value is answered with a default Variant.
    Get(id, value);
    answer.emplace_back(id, HV::Variant(), value);
}

std::int32_t SimulatedDevice::Set(std::int32_t id, const HV::Variant& value, std::vector<HV::ParamValue>& answer)
{
    switch (id) {
    case kBufferSize: {
        const std::int32_t frames = value.ToInt32();
        // For example, 256 is kept. 100 is refused because 100 % 32 is 4, and 8192 is refused as
        // over the maximum. A refusal answers the kept size and still returns 0.
        if (frames >= kMinBufferSize && frames <= kMaxBufferSize && frames % kBufferGranularity == 0) {
            m_values[kBufferSize] = Int(frames);
            Answer(answer, kBufferSize);
            // The output latency is one buffer, so it changes with the size.
            Answer(answer, HV::PSEUDO_PARAM_LATENCIES);
        } else {
            Answer(answer, kBufferSize);
        }
        return 0;
    }
    case kSampleRate: {
        const double rate = value.ToDouble();
        // The rate must equal a listed rate exactly: 48000.0 gives index 1. Any other rate answers
        // the unchanged current rate.
        for (std::int32_t index = 0; index < std::int32_t(std::size(kRates)); ++index) {
            if (rate != kRates[index])
                continue;
            m_values[kSampleRate] = Typed(T::Double, rate);
            // Only the current index moves: the list keeps its locked index
            // and its rates as the device last reported them.
            HV::Variant& list = m_values[kSampleRateList];
            // The stored list is copied out element by element. If it is not a list or has fewer
            // than two elements, the default layout replaces it.
            std::vector<HV::Variant> elements(list.GetType() == T::List ? list.GetArrayCount() : 0);
            for (unsigned i = 0; i < elements.size(); ++i)
                list.GetArrayElement(i, elements[i]);
            if (elements.size() < 2)
                elements = {Int(index), Flag(false), Typed(T::Double, kRates[0]), Typed(T::Double, kRates[1])};
            elements[0] = Int(index);
            list = MakeList(elements);
            Answer(answer, kSampleRate);
            Answer(answer, kSampleRateList);
            Answer(answer, HV::PSEUDO_PARAM_LATENCIES);
            return 0;
        }
        Answer(answer, kSampleRate);
        return 0;
    }
    case kClockSourceIndex: {
        const std::int32_t index = value.ToInt32();
        // With the single clock source built in, only index 0 is accepted. The index and the clock
        // status are answered whether or not the write was kept.
        if (index >= 0 && unsigned(index) < m_values[kClockSourceList].GetArrayCount())
            m_values[kClockSourceIndex] = Int(index);
        Answer(answer, kClockSourceIndex);
        Answer(answer, kClockStatus);
        return 0;
    }
    case kStreamingStatus:
    case kSecondAudioStatus:
        m_values[id] = Flag(value.ToBool());
        Answer(answer, id);
        return 0;
    case HV::PSEUDO_PARAM_DEVICE_TEXT:
        if (value.GetType() != T::Text)
            return -1;
        m_values[id] = value;
        Answer(answer, id);
        return 0;
    case HV::PSEUDO_PARAM_DIRECT_MONITOR_MODE:
    case HV::PSEUDO_PARAM_DIRECT_MONITOR_ENABLE:
        // Direct monitor values are stored without any answer.
        if (value.GetType() != T::Bool)
            return -1;
        m_values[id] = value;
        return 0;
    case HV::PSEUDO_PARAM_DIRECT_MONITOR_GAIN: {
        // The client's blob points into its own memory: keep a copy of the
        // bytes, never the pointer.
        std::size_t size = 0;
        const void* data = value.GetDataConst(size);
        // The blob must be exactly one DirectMonitorGain in size.
        if ((value.GetType() != T::ForeignBlob && value.GetType() != T::Bytes) || data == nullptr ||
            size != sizeof(HV::DirectMonitorGain))
            return -1;
        m_values[id].SetTyped(T::Bytes, data, size);
        return 0;
    }
    default:
        // The other device parameters are the device's own to change: it
        // answers with the value it keeps.
        if (id >= 0 && id < kDeviceParamCount) {
            Answer(answer, id);
            return 0;
        }
        return -1;
    }
}

void SimulatedDevice::Force(std::int32_t id, const HV::Variant& value)
{
    // No type or range check is made, and any id may be added.
    m_values[id] = value;
}

void SimulatedDevice::FillInfo(std::uint8_t* record) const
{
    // The record must hold kDeviceInfoSize bytes. Each id is copied at its full size from its
    // offset.
    std::memset(record, 0, kDeviceInfoSize);
    std::memcpy(record + kDeviceInfoDeviceId, m_config.deviceId.data(), m_config.deviceId.size());
    std::memcpy(record + kDeviceInfoInstanceId, m_config.instanceId.data(), m_config.instanceId.size());
    record[kDeviceInfoPresent] = m_present ? 1 : 0;
}

} // namespace velmora::paramlib
