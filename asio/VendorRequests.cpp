// The `future` operation: the standard selectors, the vendor selectors and
// direct monitoring through the client library's pseudo parameters.
#include "DriverInstance.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Packs four characters into a selector with the first character in the top byte, so "Dg01" puts
// 'D' in bits 31 to 24 and '1' in bits 7 to 0. Each character goes through BYTE first, so one
// above 0x7F does not sign-extend into the higher bytes.
constexpr LONG FourCC(const char (&code)[5])
{
    return static_cast<LONG>((static_cast<ULONG>(static_cast<BYTE>(code[0])) << 24) |
                             (static_cast<ULONG>(static_cast<BYTE>(code[1])) << 16) |
                             (static_cast<ULONG>(static_cast<BYTE>(code[2])) << 8) |
                             static_cast<ULONG>(static_cast<BYTE>(code[3])));
}

// Selectors matched in future(); the Gd and PT ones are passed on to VendorRequest.
constexpr LONG kDg01 = FourCC("Dg01");
constexpr LONG kDg02 = FourCC("Dg02");
constexpr LONG kDg03 = FourCC("Dg03");
constexpr LONG kGd01 = FourCC("Gd01");
constexpr LONG kGd02 = FourCC("Gd02");
constexpr LONG kPT01 = FourCC("PT01");
constexpr LONG kPT02 = FourCC("PT02");
constexpr LONG kPT03 = FourCC("PT03");
constexpr LONG kPT04 = FourCC("PT04");
constexpr LONG kPT05 = FourCC("PT05");
constexpr LONG kPT06 = FourCC("PT06");
constexpr LONG kPT07 = FourCC("PT07");
constexpr LONG kPT08 = FourCC("PT08");
constexpr LONG kPT09 = FourCC("PT09");

// "Dg02".
struct ClockReport {
    // The Dg02 case of future writes the whole record: m_sampleRate, the master's queried rate
    // (m_sampleRate again when that query fails), m_currentClock, and 1 or 0 from the clock
    // status.
    LONG sampleRate;
    LONG deviceRate;
    LONG clockIndex;
    LONG clockValid;
};
// "Gd01": gains in units of 1/8192 (8192 is 0 dB).
struct MonitorGains {
    // A created-input index, as SendDirectMonitorGain takes it; values of kMaxChannels or more are
    // rejected. For the gains, 4096 is 0.5 linear, about -6.02 dB.
    ULONG input;
    USHORT right;
    USHORT left;
};
// "PT01": the request, and the record it fills with pointers into the
// process-wide copy of the master's device information.
struct DescriptionRequest {
    // PT01 writes value even when record then turns out null or too small; capacity must reach
    // sizeof(DescriptionRecord) before record is written.
    LONG unused;
    void* record;
    ULONG capacity;
    ULONG value;
};
// Filled from g_description; the three pointers point into that shared record, so any later PT01
// query from any instance rewrites what they show.
struct DescriptionRecord {
    ULONG word12;
    ULONG word16;
    const char* name;
    const ULONG* inputKinds;
    const ULONG* outputKinds;
    ULONG word340;
};
// "PT08".
struct ChannelNameRequest {
    // PT08 copies the channel's name into text when size holds it with its terminator; otherwise
    // it may write the needed size back into size.
    LONG channel;
    LONG isInput;
    char* text;
    ULONG size;
};
// Callers fill or read these structures across the interface, so their layouts are pinned: on a
// 64-bit build DescriptionRecord is 4+4+8+8+8+4 = 36 bytes padded to 40, and on 32-bit its six
// 4-byte fields make 24.
static_assert(sizeof(MonitorGains) == 8);
static_assert(offsetof(DescriptionRequest, record) == sizeof(void*) &&
              offsetof(DescriptionRequest, capacity) == 2 * sizeof(void*) &&
              offsetof(DescriptionRequest, value) == 2 * sizeof(void*) + 4);
static_assert(sizeof(DescriptionRecord) == (sizeof(void*) == 8 ? 40 : 24));
static_assert(offsetof(ChannelNameRequest, text) == 8 && offsetof(ChannelNameRequest, size) == 8 + sizeof(void*));

// The client library's pseudo parameters for direct monitoring.
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_MODE = -240;   // bool
// Each is sent as a typed value through SendPseudoParam; the gain value carries a
// DirectMonitorGain.
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_ENABLE = -241; // bool
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_GAIN = -242;   // DirectMonitorGain, not owned
// Sent with type tag 12 and all 24 bytes: two doubles, the channel and four bytes of padding set
// to 0.
struct DirectMonitorGain {
    double leftDb;
    double rightDb;
    std::int32_t channel; // the owning device's own input index
    std::int32_t padding;
};
static_assert(sizeof(DirectMonitorGain) == 24);

// Shared by every DriverInstance in the process; PT01 refills it from the master device before
// building its record.
DeviceInfoRecord g_description{};

// Linear amplitude to decibels: 1.0 gives 0 dB, 0.5 about -6.02 dB and 0.707 about -3.01 dB.
double GainDb(double linear)
{
    return 20.0 * std::log10(linear);
}

} // namespace

// Builds a descriptor from the pseudo parameter's ID and an empty default, then sets the value
// through that slot's binding and key; slot must index a live entry of m_slots.
void DriverInstance::SendPseudoParam(ULONG slot, std::int32_t id, const BridgeVariant& value)
{
    const ParamDescriptor descriptor(id, BridgeVariant());
    m_slots[slot].binding.SetParamValue(&m_slots[slot].key, &descriptor, &value);
}

// A repeat of the cached m_monitorMode sends nothing; otherwise the flag goes to every device slot
// and is cached only after all the sends.
ASIOError DriverInstance::SetDirectMonitorMode(bool value)
{
    if (value == m_monitorMode)
        return ASE_SUCCESS;
    BridgeVariant flag;
    flag.SetTyped(1, &value, sizeof value);
    for (ULONG k = 0; k < m_deviceCount; ++k)
        SendPseudoParam(k, PSEUDO_PARAM_DIRECT_MONITOR_MODE, flag);
    m_monitorMode = value;
    return ASE_SUCCESS;
}

// The comparison uses m_monitorEnable, which changes only when SetDirectMonitorEnable runs, so a
// deferred request that has not run yet does not stop a second one from being posted.
void DriverInstance::RequestDirectMonitorEnable(bool value, bool now)
{
    if (value == m_monitorEnable)
        return;
    if (now)
        SetDirectMonitorEnable(value);
    else
        m_deferredCalls.Post(&DriverInstance::DeferredMonitorEnable, this, value ? 1 : 0);
}

// Entry point for the deferred call: self is the instance that RequestDirectMonitorEnable posted,
// and value is its 1 or 0.
LONG DriverInstance::DeferredMonitorEnable(ULONG_PTR self, ULONG_PTR value, ULONG_PTR, ULONG_PTR)
{
    reinterpret_cast<DriverInstance*>(self)->SetDirectMonitorEnable(value != 0);
    return 0;
}

// Sends to every device slot without comparing; the check for an unchanged value lives in
// RequestDirectMonitorEnable.
void DriverInstance::SetDirectMonitorEnable(bool value)
{
    BridgeVariant flag;
    flag.SetTyped(1, &value, sizeof value);
    for (ULONG k = 0; k < m_deviceCount; ++k)
        SendPseudoParam(k, PSEUDO_PARAM_DIRECT_MONITOR_ENABLE, flag);
    m_monitorEnable = value;
}

// Maps twice: the host's created-input index through m_createdInputs to a channel, then through
// m_inputMap to a device slot and that device's own input index. An index out of range, or a map
// entry without a handle, gives ASE_InvalidParameter and sends nothing.
ASIOError DriverInstance::SendDirectMonitorGain(double leftDb, double rightDb, LONG createdInput)
{
    if (createdInput < 0 || createdInput >= static_cast<LONG>(kMaxChannels))
        return ASE_InvalidParameter;
    const LONG channel = m_createdInputs[createdInput];
    if (channel < 0 || channel >= static_cast<LONG>(kMaxChannels) || m_inputMap[channel].handle == nullptr)
        return ASE_InvalidParameter;
    const ChannelMapEntry& entry = m_inputMap[channel];
    DirectMonitorGain gain{leftDb, rightDb, static_cast<std::int32_t>(entry.local), 0};
    BridgeVariant value;
    value.SetTyped(12, &gain, sizeof gain);
    SendPseudoParam(entry.slot, PSEUDO_PARAM_DIRECT_MONITOR_GAIN, value);
    return ASE_SUCCESS;
}

// Mode and enable are switched on immediately, before any gain is sent. Any state other than 1
// sends -200 dB to both sides.
ASIOError DriverInstance::OnSetInputMonitor(const ASIOInputMonitor* monitor)
{
    SetDirectMonitorMode(true);
    RequestDirectMonitorEnable(true, true);
    double left = -200.0;
    double right = -200.0;
    if (monitor->state == 1) {
        // Pan spans 0 to 0x7FFFFFFF over a quarter turn, and gain is fixed point with 2^29 as 1.0:
        // pan 0x3FFFFFFF with gain 0x20000000 gives cos and sin near 0.707, so left and right are
        // both about -3.01 dB.
        const double angle = static_cast<double>(monitor->pan) / 2147483647.0 * (std::numbers::pi / 2);
        const double gain = static_cast<double>(monitor->gain) * std::ldexp(1.0, -29);
        left = GainDb(std::cos(angle) * gain);
        right = GainDb(std::sin(angle) * gain);
    }
    // Input -1 stands for every input the host created.
    if (monitor->input == -1) {
        // Each send's result is dropped; the call reports success whatever the individual inputs
        // return.
        for (LONG i = 0; i < m_createdInputCount; ++i)
            SendDirectMonitorGain(left, right, i);
        return ASE_SUCCESS;
    }
    return SendDirectMonitorGain(left, right, monitor->input);
}

ASIOError DriverInstance::future(LONG selector, void* opt)
{
    switch (selector) {
    case kAsioEnableTimeCodeRead:
        m_timeCodeRead = true;
        return ASE_SUCCESS;
    case kAsioDisableTimeCodeRead:
        m_timeCodeRead = false;
        return ASE_SUCCESS;
    case kAsioSetInputMonitor:
        if (opt == nullptr)
            return ASE_InvalidParameter;
        return OnSetInputMonitor(static_cast<const ASIOInputMonitor*>(opt));
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
        return ASE_SUCCESS;
    // Returns the count in m_refusedPolls and resets it in one atomic exchange, so polls counted
    // in between are not lost.
    case kDg01:
        if (opt == nullptr)
            return ASE_InvalidParameter;
        *static_cast<ULONG*>(opt) = m_refusedPolls.exchange(0);
        return ASE_SUCCESS;
    case kDg02: {
        if (opt == nullptr)
            return ASE_InvalidParameter;
        ULONG deviceRate = 0;
        if (!QuerySampleRate(m_masterSlot, &deviceRate))
            deviceRate = static_cast<ULONG>(static_cast<LONG>(m_sampleRate));
        ULONG status = 1;
        // status starts at 1, so a failed query counts as valid; a successful query marks the
        // clock invalid only for status 0 or 2.
        const bool valid = !QueryClockStatus(m_masterSlot, &status) || (status != 0 && status != 2);
        *static_cast<ClockReport*>(opt) = {static_cast<LONG>(m_sampleRate), static_cast<LONG>(deviceRate),
                                           m_currentClock, valid ? 1 : 0};
        return ASE_SUCCESS;
    }
    case kDg03:
        // Ignores opt.
        m_livePosition = 1;
        return ASE_SUCCESS;
    case kGd01:
    case kGd02:
    case kPT01:
    case kPT02:
    case kPT03:
    case kPT04:
    case kPT05:
    case kPT06:
    case kPT07:
    case kPT08:
    case kPT09:
        // Set for every Gd or PT selector before dispatch, whether or not the request then
        // succeeds.
        m_vendorRequests = true;
        return VendorRequest(selector, opt);
    default:
        return ASE_NotPresent;
    }
}

ASIOError DriverInstance::VendorRequest(LONG selector, void* opt)
{
    // These four need no opt and are answered before the null check.
    switch (selector) {
    case kPT02:
        return ASE_SUCCESS;
    case kPT03:
    case kPT04:
    case kPT07:
        return ASE_InvalidParameter;
    default:
        break;
    }
    if (opt == nullptr)
        return ASE_InvalidParameter;
    switch (selector) {
    case kGd01: {
        const auto* gains = static_cast<const MonitorGains*>(opt);
        // Checked as unsigned before the cast to LONG, so a huge value cannot turn negative;
        // SendDirectMonitorGain checks the range again.
        if (gains->input >= kMaxChannels)
            return ASE_InvalidParameter;
        return SendDirectMonitorGain(GainDb(gains->left / 8192.0), GainDb(gains->right / 8192.0),
                                     static_cast<LONG>(gains->input));
    }
    case kGd02:
        // Deferred, unlike the SetInputMonitor path, so the enable goes out later through
        // m_deferredCalls.
        RequestDirectMonitorEnable(*static_cast<const LONG*>(opt) != 0, false);
        return ASE_SUCCESS;
    case kPT05:
        // PT06 reads back what PT05 stores here.
        m_statusMessages = static_cast<ULONG>(*static_cast<const LONG*>(opt));
        return ASE_SUCCESS;
    case kPT06:
        *static_cast<LONG*>(opt) = static_cast<LONG>(m_statusMessages.load());
        return ASE_SUCCESS;
    case kPT09:
        return SetDirectMonitorMode(*static_cast<const LONG*>(opt) != 0);
    case kPT01: {
        auto* request = static_cast<DescriptionRequest*>(opt);
        if (!QueryDeviceInfo(m_masterSlot, &g_description))
            return ASE_NotPresent;
        // Written before the record checks, so a caller passing a null record still learns value,
        // even though the call returns ASE_InvalidParameter.
        request->value = g_description.Word(kInfoWord12);
        if (request->record == nullptr)
            return ASE_InvalidParameter;
        if (request->capacity < sizeof(DescriptionRecord))
            return ASE_NoMemory;
        auto* record = static_cast<DescriptionRecord*>(request->record);
        // Zeroes the whole record first, so padding and any field left unset hold 0.
        std::memset(record, 0, sizeof *record);
        record->word12 = g_description.Word(kInfoWord12);
        record->word16 = g_description.Word(kInfoWord16);
        record->name = reinterpret_cast<const char*>(g_description.bytes + kInfoName);
        record->inputKinds = reinterpret_cast<const ULONG*>(g_description.bytes + kInfoInputKinds);
        record->outputKinds = reinterpret_cast<const ULONG*>(g_description.bytes + kInfoOutputKinds);
        record->word340 = g_description.Word(kInfoWord340);
        return ASE_SUCCESS;
    }
    case kPT08: {
        auto* request = static_cast<ChannelNameRequest*>(opt);
        ASIOChannelInfo info{};
        info.channel = request->channel;
        info.isInput = request->isInput;
        // The name comes from getChannelInfo, so an unknown channel or direction fails here.
        if (getChannelInfo(&info) != ASE_OK)
            return ASE_InvalidParameter;
        const ULONG length = static_cast<ULONG>(std::strlen(info.name));
        // For a 4-character name: size 5 or more copies 5 bytes, or fails with null text; a
        // smaller nonzero size, or null text with size 0, writes 5 into size and returns
        // ASE_NoMemory; size 0 with text set returns ASE_InvalidParameter.
        if (request->size >= length + 1) {
            if (request->text == nullptr)
                return ASE_InvalidParameter;
            std::memcpy(request->text, info.name, length + 1);
            return ASE_SUCCESS;
        }
        if (request->text == nullptr || request->size != 0) {
            request->size = length + 1;
            return ASE_NoMemory;
        }
        return ASE_InvalidParameter;
    }
    default:
        return ASE_NotPresent;
    }
}
