/*
 * Runs one engine per process, kept in a mutex-guarded static. It creates the device communication
 * object, the parameter cache and an LRootModule, and it turns the root's value callbacks into
 * NID_PARAM_MODULE_STATE_CHANGE notifications on the application notification center. Views send
 * writes as NID_PARAM_MODULE_CHANGE_REQ notifications, which come back into SetParamValue. A
 * background connection thread, run by m_threader and holding an internal reference while it runs,
 * polls device presence to keep the connection state current and tracks the remote device list
 * when remote discovery is on. Initialize must run first, and ReleaseInternalReferences stops the
 * thread.
 */
#include "RootModuleEngine.h"

#include "EngineValues.h"

#include "ObjectBase/Exception.h"

#include <cstring>

using HV::ConstRCPtr;
using HV::MutexLock;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

namespace {

constexpr char16_t kParamModuleStateChange[] = u"NID_PARAM_MODULE_STATE_CHANGE";
constexpr char16_t kDeviceConnectionStateChange[] = u"NID_DEVICE_CONNECTION_STATE_CHANGE";
constexpr char16_t kRemoteDeviceListChange[] = u"NID_REMOTE_DEVICE_LIST_CHANGE";
constexpr char16_t kParamModuleChangeRequest[] = u"NID_PARAM_MODULE_CHANGE_REQ";

constexpr DWORD kConnectionPassMilliseconds = 1500;
constexpr std::uint32_t kRemoteWaitPasses = 8;
constexpr int kStopPolls = 10000;

using ConnectionStateHolder = HV::LHolder<LRootModuleEngine::DeviceConnectionState>;

// The empty GUID filter every search passes.
const HV::Array<GUID>& NoFilter()
{
    // A function-local static, so the filter is built once, on first use.
    static const HV::Array<GUID> filter;
    return filter;
}

struct EngineHolder {
    HV::Mutex lock;
    RCPtr<LRootModuleEngine> engine;
};

EngineHolder& Holder()
{
    // Built on first use; the lock and the pointer then live for the whole process.
    static EngineHolder holder;
    return holder;
}

} // namespace

RCPtr<LRootModuleEngine> GetRootModuleEngine()
{
    MutexLock guard(Holder().lock);
    // The reference is taken under the lock, so the caller keeps the engine even if it is replaced
    // right afterwards.
    return Holder().engine;
}

void SetRootModuleEngine(const RCPtr<LRootModuleEngine>& engine)
{
    RCPtr<LRootModuleEngine> previous;
    {
        MutexLock guard(Holder().lock);
        previous = Holder().engine;
        Holder().engine = engine;
    }
    // `previous` goes outside the lock: its release may tear an engine down.
}

RCPtr<LRootModuleEngine> LRootModuleEngine::Create()
{
    return RCPtr<LRootModuleEngine>(new LRootModuleEngine());
}

LRootModuleEngine::LRootModuleEngine() : m_threader(HV::String()) {}

LRootModuleEngine::~LRootModuleEngine()
{
    if (m_root)
        m_root->StopReceiving();
    m_handler = nullptr;
    m_remoteDevices.Clear();
    m_deviceKey.Clear();
    m_communication = nullptr;
    m_cache = nullptr;
    m_root = nullptr;
    m_center = nullptr;
}

int LRootModuleEngine::Initialize(std::int32_t firstParamID)
{
    // The handler dispatches notifications back to member functions of this engine.
    m_handler = new HV::LNotificationHandler<LRootModuleEngine>(this);
    if (!m_handler)
        return E_FAIL;
    m_center = HV::GetApplicationNotificationCenter();
    const HRESULT registered = m_handler->Register(&LRootModuleEngine::OnParamModuleChangeRequest,
                                                   ConstRCPtr<HV::LNotificationDistributor>(m_center),
                                                   kParamModuleChangeRequest, 0);
    // A failed registration throws FailedResultException rather than returning an error code.
    if (registered < 0)
        HV::ThrowError<HV::FailedResultException>({HV::FormatResultCode(registered)}, "LRootModuleEngine::Initialize",
                                                  "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\RootModuleEngine",
                                                  237);

    m_communication = new LDeviceCommunicationInterface();
    m_cache = new LParamCache(kDeviceParamCount);
    m_noLibrary = false;
    HV::Array<Variant> devices;
    // When the communication library cannot start, the root is created offline, and no local
    // search or connect happens.
    if (m_communication->Initialize() < 0)
        m_noLibrary = true;
    else
        FindLocalDevices(devices);

    m_root = LRootModule::Create(m_noLibrary);
    m_root->Initialize(&LRootModuleEngine::OnRootValues, this, m_cache, m_communication, firstParamID);
    m_initialized = true;

    // Posts the current value of every device parameter once, so views start from the defaults the
    // root loaded.
    PostAllValues(HV::ParamDescriptors(
        HV::ParamRange{m_root->GetFirstParamID(), static_cast<std::int32_t>(kDeviceParamCount)}));
    // Only the first local device found is connected.
    if (!m_noLibrary && devices.GetCount() != 0)
        ConnectDevice(*devices.GetAt(0));
    return 0;
}

std::int32_t LRootModuleEngine::GetFirstParamID() const
{
    return m_root ? m_root->GetFirstParamID() : 0;
}

int LRootModuleEngine::GetParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    if (!m_root) {
        value.Clear();
        return E_FAIL;
    }
    return m_root->GetParamValue(descriptor, value);
}

int LRootModuleEngine::SetParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    if (!m_root)
        return E_FAIL;
    // While not connected, a write is refused, and TakeBack posts the value the root still holds
    // so views drop the rejected value.
    if (m_connectionState.load() != kConnected) {
        TakeBack(descriptor);
        return E_FAIL;
    }
    const int result = m_root->SetParamValue(descriptor, value);
    // A failed write may mean the device went away, so the connection state is checked again.
    if (result < 0)
        UpdateConnectionState();
    return result;
}

void LRootModuleEngine::TakeBack(const ParamDescriptor& descriptor)
{
    // Only device parameters are taken back, and an empty held value is not posted.
    if (ParamOffset(descriptor.ID, m_root->GetFirstParamID()) >= kDeviceParamCount)
        return;
    Variant held;
    if (m_root->GetParamValue(descriptor, held) >= 0 && held.GetType() != HV::VariantType::Empty)
        PostParamValue(descriptor, held);
}

int LRootModuleEngine::SetRemoteDiscoveryEnabled(bool enabled)
{
    if (enabled == m_remoteDiscoveryEnabled.load())
        return 0;
    m_remoteDiscoveryEnabled = enabled;
    if (!enabled) {
        RequestStopIfIdle();
        return 0;
    }
    // The first enable probes once with a zero timeout. Its result is kept, so a failed probe
    // makes every later enable fail the same way without probing again.
    if (!m_remoteSearchDone) {
        HV::Array<Variant> probe;
        m_remoteSearchResult =
            m_communication ? m_communication->WaitForRemoteDeviceListChange(NoFilter(), probe, 0) : E_FAIL;
        m_remoteSearchDone = true;
    }
    if (m_remoteSearchResult < 0) {
        m_remoteDiscoveryEnabled = false;
        return m_remoteSearchResult;
    }
    StartConnectionThread();
    return m_remoteSearchResult;
}

int LRootModuleEngine::GetRemoteDevices(HV::IArray<Variant>& devices)
{
    // With discovery on, the connection thread keeps m_remoteDevices current, so the stored copy
    // is returned without asking the library.
    if (m_remoteDiscoveryEnabled.load()) {
        MutexLock guard(m_engineLock);
        devices.Assign(m_remoteDevices);
        return 0;
    }
    if (!m_communication)
        return E_FAIL;
    HV::Array<Variant> found;
    // Otherwise a zero-timeout query runs outside the lock, and its list replaces the stored one
    // even when the result is an error.
    const HRESULT result = m_communication->WaitForRemoteDeviceListChange(NoFilter(), found, 0);
    MutexLock guard(m_engineLock);
    m_remoteDevices.Assign(found);
    if (result < 0)
        return result;
    devices.Assign(m_remoteDevices);
    return 0;
}

HRESULT LRootModuleEngine::OnNotification(const ConstRCPtr<HV::LNotificationDistributor>& source,
                                          const RCPtr<HV::LNotification>& notification)
{
    // Notifications that arrive before Initialize has finished, or when there is no handler, are
    // ignored and answered with 0.
    if (!m_handler || !m_initialized.load())
        return 0;
    return m_handler->Dispatch(source, notification);
}

HRESULT LRootModuleEngine::Unregister(const ConstRCPtr<HV::LNotificationDistributor>& source, const char16_t* name)
{
    if (m_handler)
        m_handler->RemoveHandler(source, name);
    return LNotificationClient::Unregister(source, name);
}

HRESULT LRootModuleEngine::ReleaseInternalReferences()
{
    // The thread may drop the last reference itself; it must not wait for
    // its own end.
    if (IsOnConnectionThread())
        m_stop = true;
    else
        WaitForConnectionThreadStop();
    if (m_handler && m_center)
        m_handler->RemoveHandler(ConstRCPtr<HV::LNotificationDistributor>(m_center), kParamModuleChangeRequest);
    return LNotificationClient::ReleaseInternalReferences();
}

// --- Connecting --------------------------------------------------------------

int LRootModuleEngine::ConnectDevice(const Variant& key)
{
    // Disconnect takes and releases m_engineLock itself before the connect takes it again.
    Disconnect();
    std::int32_t result;
    {
        MutexLock guard(m_engineLock);
        result = m_root->Connect(key);
        if (result < 0) {
            m_deviceKey.Clear();
        } else {
            m_deviceKey = key;
            // The thread starts only for a device reported present; an empty key never starts it.
            if (key.GetType() != HV::VariantType::Empty && IsDevicePresent(key))
                StartConnectionThread();
        }
    }
    // Both calls run after the lock is released; UpdateConnectionState takes the lock again
    // itself.
    UpdateConnectionState();
    RequestStopIfIdle();
    return result;
}

void LRootModuleEngine::Disconnect()
{
    MutexLock guard(m_engineLock);
    m_deviceKey.Clear();
    m_communication->Disconnect();
}

void LRootModuleEngine::FindLocalDevices(HV::IArray<Variant>& devices)
{
    m_communication->FindDevices(NoFilter(), devices);
}

void LRootModuleEngine::UpdateConnectionState()
{
    MutexLock guard(m_engineLock);
    const DeviceConnectionState state =
        m_communication && m_communication->IsDeviceConnected() ? kConnected : kNotConnected;
    // A notification is posted only when the state changes, and it carries the new state in an
    // LHolder.
    if (state == m_connectionState.load())
        return;
    m_connectionState = state;
    if (m_center)
        m_center->PostNotification(kDeviceConnectionStateChange, RCPtr<ConnectionStateHolder>(new ConnectionStateHolder(state)));
}

bool LRootModuleEngine::IsDevicePresent(const Variant& key)
{
    if (key.GetType() == HV::VariantType::Empty || !m_communication)
        return false;
    std::uint8_t record[HV::kDeviceInfoSize];
    // Presence is decided by one byte at kDeviceInfoPresentOffset being nonzero, and a failed info
    // query counts as absent.
    std::memset(record, 0, sizeof record);
    if (m_communication->GetDeviceInfo(key, record) < 0)
        return false;
    return record[HV::kDeviceInfoPresentOffset] != 0;
}

bool LRootModuleEngine::IsCurrentDevicePresent()
{
    MutexLock guard(m_engineLock);
    return IsDevicePresent(m_deviceKey);
}

// --- The connection thread ---------------------------------------------------

int LRootModuleEngine::StartConnectionThread()
{
    // A running thread that is not stopping is kept, and 1 is returned. A stopping thread is
    // waited for, and E_FAIL comes back if it does not end in time.
    if (m_threader.IsBusy()) {
        if (!m_stop.load())
            return 1;
        if (!WaitForConnectionThreadStop())
            return E_FAIL;
    }
    m_stop = false;
    // The running thread holds the engine: an internal reference until it
    // leaves its loop.
    AddInternalReferences(1);
    // The reference added above is undone when the threader does not take the job.
    if (m_threader.Trigger(RCPtr<HV::LThreadWorker>(this), nullptr, THREAD_PRIORITY_NORMAL) < 0) {
        AddInternalReferences(-1);
        m_stop = true;
        return E_FAIL;
    }
    return 0;
}

bool LRootModuleEngine::WaitForConnectionThreadStop()
{
    if (!m_threader.IsBusy())
        return true;
    m_stop = true;
    // Polls with Sleep(1) up to kStopPolls times, so the wait lasts at least about 10 seconds
    // before giving up.
    for (int poll = 0; poll < kStopPolls && m_threader.IsBusy(); ++poll)
        Sleep(1);
    return !m_threader.IsBusy();
}

void LRootModuleEngine::RequestStopIfIdle()
{
    // There is nothing to do when no thread runs, when it is already stopping, or when discovery
    // still needs it.
    if (!m_threader.IsBusy() || m_stop.load() || m_remoteDiscoveryEnabled.load())
        return;
    const std::int32_t state = m_connectionState.load();
    // The thread is asked to stop when there is no connection, or when connected but the current
    // device is no longer present.
    if (state == kNotConnected || (state == kConnected && !IsCurrentDevicePresent()))
        m_stop = true;
}

bool LRootModuleEngine::IsOnConnectionThread() const
{
    return m_connectionThreadId.load() == GetCurrentThreadId();
}

HRESULT LRootModuleEngine::Run(const ConstRCPtr<HV::LRefCountedObject>&)
{
    // The threader runs every job on its one thread, so the ID stays right
    // after the run: the threader's release of the job after this return
    // may still be the engine's last.
    m_connectionThreadId = GetCurrentThreadId();
    ConnectionThreadRun();
    // The threader drops its hold on the engine right after this; when that
    // is the last reference, the engine goes on this thread.
    AddInternalReferences(-1);
    return 0;
}

void LRootModuleEngine::ConnectionThreadRun()
{
    // Without a notification center, the thread returns at once; Run still drops its reference.
    if (!HV::GetApplicationNotificationCenter())
        return;
    std::uint32_t passes = 0;
    bool searchAgain = false;
    while (!m_stop.load()) {
        bool present;
        {
            MutexLock guard(m_engineLock);
            // Presence is read under the lock because ConnectDevice and Disconnect change
            // m_deviceKey.
            present = IsDevicePresent(m_deviceKey);
        }
        // Only a present device refreshes the state here; failed writes in SetParamValue refresh
        // it the other way.
        if (present)
            UpdateConnectionState();

        if (!m_remoteDiscoveryEnabled.load()) {
            Sleep(kConnectionPassMilliseconds);
            continue;
        }
        // With discovery on, up to kRemoteWaitPasses passes each wait up to 1500 ms for a change
        // to the current list. The next pass does a full FindRemoteDevices and resets the count,
        // so passes 1 to 8 wait and pass 9 searches.
        if (!searchAgain && passes < kRemoteWaitPasses) {
            ++passes;
            HV::Array<Variant> devices;
            {
                MutexLock guard(m_engineLock);
                devices.Assign(m_remoteDevices);
            }
            const HRESULT changed = m_communication->WaitForRemoteDeviceListChange(NoFilter(), devices,
                                                                                   kConnectionPassMilliseconds);
            // A result of 0 is taken as a changed list, and nothing is posted once a stop was
            // requested during the wait.
            if (!m_stop.load() && changed == 0) {
                std::uint32_t count;
                {
                    MutexLock guard(m_engineLock);
                    m_remoteDevices.Assign(devices);
                    count = m_remoteDevices.GetCount();
                }
                PostRemoteDeviceCount(count);
            }
            continue;
        }
        passes = 0;
        HV::Array<Variant> devices;
        const HRESULT found = m_communication->FindRemoteDevices(NoFilter(), devices);
        if (m_stop.load())
            continue;
        if (found >= 0) {
            // A search result of 1 makes the next pass, after the sleep, search again instead of
            // going back to waiting.
            searchAgain = found == 1;
            bool changed;
            std::uint32_t count;
            {
                MutexLock guard(m_engineLock);
                // The count is posted only when SameDeviceList finds the new list differs from the
                // stored one.
                changed = !HV::SameDeviceList(devices, m_remoteDevices);
                if (changed)
                    m_remoteDevices.Assign(devices);
                count = m_remoteDevices.GetCount();
            }
            if (changed)
                PostRemoteDeviceCount(count);
        }
        Sleep(kConnectionPassMilliseconds);
    }
}

// --- Posting -----------------------------------------------------------------

void LRootModuleEngine::PostRemoteDeviceCount(std::uint32_t count)
{
    if (m_center)
        m_center->PostNotification(kRemoteDeviceListChange,
                                   RCPtr<HV::LHolder<unsigned int>>(new HV::LHolder<unsigned int>(count)));
}

void LRootModuleEngine::PostParamValues(HV::IArray<HV::ParamValue>& values)
{
    const std::uint32_t count = values.GetCount();
    // More than two values go out as one ParamValuesObject batch, and one or two go out as
    // separate ParamValuePair notifications. For example, three values make one notification, two
    // make two, and zero post nothing.
    if (count > 2) {
        RCPtr<HV::ParamValuesObject> batch(new HV::ParamValuesObject());
        batch->Set(values.GetData(), count);
        if (m_center)
            m_center->PostNotification(kParamModuleStateChange, batch);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const HV::ParamValue& value = *values.GetAt(i);
        PostParamValue(value.descriptor, value.value);
    }
}

void LRootModuleEngine::PostParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    if (m_center)
        m_center->PostNotification(kParamModuleStateChange,
                                   RCPtr<HV::ParamValuePair>(new HV::ParamValuePair(descriptor, value)));
}

void LRootModuleEngine::PostAllValues(const HV::ParamDescriptors& descriptors)
{
    HV::Array<HV::ParamValue> values;
    const unsigned count = descriptors.GetArrayCount();
    values.SetCount(count);
    for (unsigned i = 0; i < count; ++i) {
        HV::ParamValue& value = *values.GetAt(i);
        // Each descriptor record fills the ID and sub-index in place, and then the root supplies
        // the current value.
        descriptors.GetRecord(i, value.descriptor.ID, value.descriptor.subIndex);
        m_root->GetParamValue(value.descriptor, value.value);
    }
    PostParamValues(values);
}

void LRootModuleEngine::OnRootValues(void* context, HV::IArray<HV::ParamValue>& values)
{
    // context is the engine pointer handed to the root in Initialize.
    static_cast<LRootModuleEngine*>(context)->PostParamValues(values);
}

HRESULT LRootModuleEngine::OnParamModuleChangeRequest(const ConstRCPtr<HV::LNotificationDistributor>&,
                                                      const RCPtr<HV::LNotification>& notification)
{
    // A payload that is not a ParamValuePair is ignored, and 1 is returned either way.
    const auto* request = notification ? dynamic_cast<const HV::ParamValuePair*>(notification->GetPayload().Get())
                                       : nullptr;
    if (request != nullptr)
        SetParamValue(request->key, request->value);
    return 1;
}
