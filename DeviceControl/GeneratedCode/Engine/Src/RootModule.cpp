/*
 * Keeps the device's parameter values in LParamCache, one Variant entry per parameter offset. An
 * entry addressed with a sub-index holds a ParamValues list of per-sub-index values. LRootModule
 * owns that cache, a device communication object and an engine callback; Create and then
 * Initialize wire these together and load the module defaults. Writes go to the cache and are
 * forwarded through the callback, and device-parameter reads are answered from the cache. Batches
 * arriving from the device are routed by ID to the owning module under a re-entrant mutex.
 */
#include "RootModule.h"

#include "System/Mutex.h"
#include "Utilities/Storage/Array.h"

using HV::MutexLock;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

namespace {

bool HasSubIndex(const ParamDescriptor& descriptor)
{
    return descriptor.subIndex.GetType() != HV::VariantType::Empty;
}

} // namespace

// --- LParamCache -------------------------------------------------------------

int LParamCache::SetValue(const ParamDescriptor& descriptor, const Variant& value, bool notify)
{
    // The ID is used as a zero-based offset and cast to unsigned, so a negative ID falls out of
    // range and returns -1.
    const auto index = static_cast<std::uint32_t>(descriptor.ID);
    if (index >= GetEntryCount())
        return -1;
    Variant& entry = m_entries[index];
    // Without a sub-index, the whole entry is replaced. An equal value returns 1, so callers can
    // tell an unchanged write from a stored one (0).
    if (!HasSubIndex(descriptor)) {
        if (entry == value)
            return 1;
        entry = value;
    } else {
        HV::ParamValues records(entry);
        // The entry is merged through ParamValues so that only the matching sub-index record
        // changes; entry is assigned only after the merge has succeeded.
        const int merged = records.SetValue(descriptor, value);
        if (merged == HV::kParamRecordUnchanged)
            return 1;
        if (merged < 0)
            return -1;
        entry = records;
    }
    // LoadDefaults and ForgetStreaming pass false, while SetCachedParamValue passes true.
    if (notify)
        OnValueChanged(index, entry);
    return 0;
}

int LParamCache::GetValue(const ParamDescriptor& descriptor, Variant& value)
{
    value.Clear();
    const auto index = static_cast<std::uint32_t>(descriptor.ID);
    if (index >= GetEntryCount())
        return -1;
    if (!HasSubIndex(descriptor)) {
        value = m_entries[index];
        return 0;
    }
    // A sub-index that is not in the entry's list gives kParamRecordNotFound with an empty value.
    return HV::ParamValues(m_entries[index]).GetValue(descriptor, value);
}

void LParamCache::Prepare(std::int32_t) {}

// The base returns E_NOTIMPL, and SetValue does not look at the result.
HRESULT LParamCache::OnValueChanged(std::uint32_t, const Variant&)
{
    return E_NOTIMPL;
}

// --- LRootModule -------------------------------------------------------------

struct LRootModule::LRootModuleState {
    // Re-entrant: a -4 write reports itself back through this root on the
    // same thread.
    HV::Mutex rootMutex;
    // Carries one value to the engine.
    HV::Array<HV::ParamValue> single;
};

LRootModule::LRootModule(bool offline) : IRootModule(offline), m_state(std::make_unique<LRootModuleState>())
{
    // The one slot is overwritten by every SendParamValue call, so what the callback receives
    // holds only that call's value.
    m_state->single.SetCount(1);
}

LRootModule::~LRootModule()
{
    // Delivery is turned off and the link dropped before the state holding the mutex is released.
    if (m_communication) {
        m_communication->SetDeliveryEnabled(false);
        m_communication->Disconnect();
    }
    m_state.reset();
    m_device = nullptr;
    m_communication = nullptr;
    m_cache = nullptr;
}

RCPtr<LRootModule> LRootModule::Create(bool offline)
{
    RCPtr<LRootModule> root(new LRootModule(offline));
    // The device is made here rather than in the constructor; Initialize must still be called
    // before any values flow.
    root->CreateDevice();
    return root;
}

void LRootModule::CreateDevice()
{
    m_device = LDevice::Create();
}

int LRootModule::Initialize(RootModuleCallback callback, void* context, const RCPtr<LParamCache>& cache,
                            const RCPtr<LDeviceCommunicationInterface>& communication, std::int32_t firstParamID)
{
    m_callback = callback;
    m_callbackContext = context;
    m_cache = cache;
    m_communication = communication;
    // The first parameter ID must be set before LoadDefaults, which maps each offset to an
    // absolute ID from it.
    SetFirstParamID(nullptr, firstParamID, 0);
    LoadDefaults();
    if (m_cache)
        m_cache->Prepare(1);
    if (m_communication) {
        // The receiver is set before delivery is enabled, and OnReceiverReady comes last.
        m_communication->SetReceiver(this);
        m_communication->SetDeliveryEnabled(true);
        m_communication->OnReceiverReady();
    }
    return 0;
}

void LRootModule::LoadDefaults()
{
    if (!m_cache)
        return;
    for (std::uint32_t i = 0; i < kDeviceParamCount; ++i) {
        // Cache entries are indexed by offset i, while modules are looked up by absolute ID. With
        // first ID 1000, offset 3 takes the default of the module for ID 1003, and offsets with no
        // module keep their entry.
        const std::int32_t id = GetFirstParamID() + static_cast<std::int32_t>(i);
        if (const RCPtr<LParameterizedModule> module = GetModule(id))
            m_cache->SetValue(ParamDescriptor(static_cast<std::int32_t>(i), Variant()), module->GetParamValueDefault(id),
                              false);
    }
}

std::int32_t LRootModule::Connect(const Variant& key)
{
    if (!m_communication)
        return -1;
    // Any earlier connection is dropped first, and a failed connect leaves the root offline.
    m_communication->Disconnect();
    const std::int32_t result = m_communication->Connect(key);
    if (result < 0) {
        SetOffline(true);
        return result;
    }
    SetOffline(false);
    HV::ParamRanges ranges;
    const HV::ParamRange all{GetFirstParamID(), static_cast<std::int32_t>(kDeviceParamCount)};
    ranges.Set(&all, 1);
    // After connecting, the whole device parameter range and the device-text pseudo parameter are
    // requested, so the cache fills from the device's answers.
    m_communication->RequestParamRanges(ranges);
    m_communication->RequestParamValuesByDescriptors(ParamDescriptor(HV::PSEUDO_PARAM_DEVICE_TEXT, Variant()));
    return result;
}

int LRootModule::StopReceiving()
{
    if (m_communication)
        m_communication->SetDeliveryEnabled(false);
    return 0;
}

int LRootModule::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    return SetCachedParamValue(descriptor, value);
}

Variant LRootModule::GetParamValueChild(const ParamDescriptor& descriptor)
{
    return GetCachedParamValue(descriptor);
}

void LRootModule::OnConnected()
{
    IRootModule::OnConnected();
}

void LRootModule::ForgetStreaming()
{
    if (!m_cache)
        return;
    // Only the audio-status entry is reset, to its module default and without a change report.
    const std::int32_t id = GetFirstParamID() + DeviceParamOffset::kAudioStatus;
    if (const RCPtr<LParameterizedModule> module = GetModule(id))
        m_cache->SetValue(ParamDescriptor(DeviceParamOffset::kAudioStatus, Variant()), module->GetParamValueDefault(id),
                          false);
}

void LRootModule::OnSecondBroadcast()
{
    IRootModule::OnSecondBroadcast();
}

int LRootModule::SetCachedParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // ParamOffset turns the absolute ID into a cache offset; an ID outside the device range, or a
    // missing cache, returns -1.
    const std::uint32_t index = ParamOffset(descriptor.ID, GetFirstParamID());
    if (index >= kDeviceParamCount || !m_cache)
        return -1;
    const ParamDescriptor entry(static_cast<std::int32_t>(index), descriptor.subIndex);
    Variant current;
    m_cache->GetValue(entry, current);
    // An empty value, or one equal to the cached value, changes nothing and still returns 0.
    // Otherwise the cache is updated with a change report, and the engine gets the absolute
    // descriptor.
    if (value.GetType() != HV::VariantType::Empty && !(value == current)) {
        m_cache->SetValue(entry, value, true);
        SendParamValue(descriptor, value);
    }
    return 0;
}

Variant LRootModule::GetCachedParamValue(const ParamDescriptor& descriptor)
{
    Variant value;
    if (m_cache)
        m_cache->GetValue(ParamDescriptor(static_cast<std::int32_t>(ParamOffset(descriptor.ID, GetFirstParamID())),
                                          descriptor.subIndex),
                          value);
    return value;
}

void LRootModule::SendParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Only the descriptor and value of the reused slot change; the callback receives the whole
    // one-element array.
    HV::ParamValue& single = *m_state->single.GetAt(0);
    single.descriptor = descriptor;
    single.value = value;
    if (m_callback != nullptr)
        m_callback(m_callbackContext, m_state->single);
}

RCPtr<LDeviceCommunicationInterface> LRootModule::GetDeviceCommunication()
{
    return m_communication;
}

int LRootModule::SetParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    MutexLock guard(m_state->rootMutex);
    if (descriptor.ID == HV::PSEUDO_PARAM_CONNECTION_REPORT) {
        if (!m_communication)
            return E_FAIL;
        // The connection-report pseudo parameter goes straight to the communication object; true
        // from ReportState maps to 0 and false to 1.
        return m_communication->ReportState(value.ToInt64()) ? 0 : 1;
    }
    // A write of a device parameter reaches the cache (and the views) before
    // the device sees it. When the device refuses it, or is gone, the cache
    // takes back the value the device still holds and reports it, so that
    // the views show the device's value again and a later answer of the
    // device is compared with what the device really has.
    const bool cached = !IsOffline() && ParamOffset(descriptor.ID, GetFirstParamID()) < kDeviceParamCount;
    // held is read before the base write can change the cache. Because SetCachedParamValue skips
    // empty values, an entry that held nothing keeps the written value after a refused write.
    const Variant held = cached ? GetCachedParamValue(descriptor) : Variant();
    const int result = IRootModule::SetParamValue(descriptor, value);
    if (result < 0 && cached)
        SetCachedParamValue(descriptor, held);
    return result;
}

int LRootModule::GetParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    MutexLock guard(m_state->rootMutex);
    // Negative IDs bypass both the cache and the module tree and are answered by the communication
    // object.
    if (descriptor.ID < 0) {
        if (!m_communication) {
            value.Clear();
            return E_FAIL;
        }
        return m_communication->GetParamValue(descriptor, value);
    }
    // The views read the device's parameters all the time, and for those the
    // generated tree this root builds for itself always answers from the
    // cache: read it without walking down to the owning leaf and back up.
    if (!IsOffline() && ParamOffset(descriptor.ID, GetFirstParamID()) < kDeviceParamCount) {
        value = GetCachedParamValue(descriptor);
        return 0;
    }
    return IRootModule::GetParamValue(descriptor, value);
}

RCPtr<IDevice> LRootModule::GetDeviceModule()
{
    return m_device;
}

RCPtr<LParamCache> LRootModule::GetParamCache()
{
    return m_cache;
}

void LRootModule::PostToEngine(HV::IArray<HV::ParamValue>& values)
{
    if (m_callback != nullptr)
        m_callback(m_callbackContext, values);
}

void LRootModule::ReceiveParamValues(const HV::ParamValues& batch)
{
    MutexLock guard(m_state->rootMutex);
    for (HV::ParamValues::Reader records(batch); records.HasRecord();) {
        Variant value;
        std::int32_t id = -1;
        Variant subIndex;
        // A record that cannot be read is treated as ID -1 with an empty value and sub-index, so
        // it goes through the negative-ID checks below.
        if (records.ReadNext(value, id, subIndex) != 0) {
            id = -1;
            value.Clear();
            subIndex.Clear();
        }
        RCPtr<LParameterizedModule> module;
        if (id >= 0) {
            module = GetModule(id);
        } else if (IsSpecialParamID(id)) {
            module = SpecialModuleFor(id);
        } else if (id == HV::PSEUDO_PARAM_DEVICE_CONNECTED) {
            // The device-connected pseudo parameter runs OnConnected when true and resets
            // streaming state when false; having no module, it is also forwarded to the engine
            // below.
            if (value.ToBool())
                OnConnected();
            else
                ForgetStreaming();
        }
        // Values with no owning module are sent to the engine with an empty sub-index, so a
        // received sub-index is dropped on that path.
        if (module)
            module->SetParamValueLocal(ParamDescriptor(id, subIndex), value, true);
        else
            SendParamValue(ParamDescriptor(id, Variant()), value);
    }
}

HRESULT LRootModule::ReceiveOther(std::int32_t, const Variant&, const Variant&)
{
    return E_FAIL;
}
