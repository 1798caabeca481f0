/*
 * Connects the engine to a device through a parameter bridge, loaded from a library path found in
 * the registry, and hands the device's parameter batches to a receiver on a separate thread. Calls
 * from the engine copy the connected device's key under the communication lock and forward it,
 * with their arguments, to the bridge. With no bridge, a few pseudo parameters are answered here.
 * Batches the bridge reports arrive in OnParamValuesReceived, which queues them and sets an event;
 * the threader then runs the worker, which calls DeliverQueued to drain the queue to the receiver
 * while delivery is enabled. Until Initialize makes a bridge, the forwarding calls return -1.
 */
#include "DeviceCommunicationInterface.h"

#include "EngineValues.h"

#include "System/Event.h"
#include "System/EventGatedThreader.h"
#include "System/Mutex.h"
#include "System/RegistryKey.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/RCPtrQueue.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/VariantEx.h"

#include <atomic>

using HV::ConstRCPtr;
using HV::MutexLock;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

namespace {

constexpr std::int32_t kRegistryRootLocalMachine = 2;
constexpr char16_t kDriversKey[] = u"Software\\Brightwell\\Audio\\Drivers";
constexpr char16_t kDriverSubKey[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
// The wait between remote device list queries in WaitForRemoteDeviceListChange; the elapsed count
// grows by this much each round.
constexpr DWORD kRemotePollMilliseconds = 250;
// A one-slot ring would need to grow on its first entry; the ring starts at
// two slots and grows by one whenever it is full.
constexpr std::uint32_t kInitialQueueSlots = 2;

// The names the interface gives without a binding, by device index: maker,
// then product.
constexpr const char16_t* kDeviceNames[] = {u"Corvane Professional", u"Velmora"};

// Covers every ID from the gain pseudo parameter through the mode pseudo parameter, with both ends
// included.
bool IsDirectMonitorParam(std::int32_t id)
{
    return id >= HV::PSEUDO_PARAM_DIRECT_MONITOR_GAIN && id <= HV::PSEUDO_PARAM_DIRECT_MONITOR_MODE;
}

// SoftwarePath + "\" + DeviceInterfaceLib, or empty when a key or value is
// missing.
HV::String LibraryPathFromRegistry()
{
    // Each missing key or value returns an empty path, which Initialize turns into a null path for
    // the bridge.
    const ConstRCPtr<HV::LRegistryKey> drivers = HV::LRegistryKey::Create(kRegistryRootLocalMachine, kDriversKey, 0);
    if (!drivers)
        return HV::String();
    const ConstRCPtr<HV::LRegistryKey> driver = drivers->GetSubKey(kDriverSubKey);
    if (!driver)
        return HV::String();
    HV::VariantEx folder;
    if (driver->GetValue(u"SoftwarePath", folder) < 0)
        return HV::String();
    HV::VariantEx library;
    if (driver->GetValue(u"DeviceInterfaceLib", library) < 0)
        return HV::String();
    return folder.ToString() + HV::String(u"\\") + library.ToString();
}

} // namespace

// This state is shared by the engine's calling threads, the bridge's callback and the delivery
// thread. communicationLock guards the key and connection reports, queueLock the batch queue, and
// deliveryLock each hand-over of queued batches.
struct LDeviceCommunicationInterface::LDeviceCommunicationState {
    HV::Mutex communicationLock;
    HV::Mutex queueLock;
    HV::Mutex deliveryLock;
    RCPtr<HV::LEvent> receiveEvent;
    RCPtr<LDeviceCommunicationThreadWorker> worker;
    RCPtr<HV::LEventGatedThreader> receiveThreader;
    // OnParamValuesReceived fills the queue and DeliverQueued drains it, both through the queue,
    // which is given queueLock.
    HV::RCPtrQueue<HV::ParamValuesObject, 256> queue{&queueLock, kInitialQueueSlots};
    // Set once by Initialize, before any other thread uses it.
    HV::ParamBridgeInterface* binding = nullptr;
    // Under the communication lock.
    Variant deviceKey;
    // These atomics are read without a lock on the callback and delivery paths. SetDeliveryEnabled
    // also waits on deliveryLock when it clears the flag.
    std::atomic<bool> deliveryEnabled{false};
    std::atomic<DeviceCommunicationReceiver*> receiver{nullptr};
};

// Creates the event, the worker and the threader that runs the worker when the event is set. The
// one internal reference added here is withdrawn by ReleaseInternalReferences.
LDeviceCommunicationInterface::LDeviceCommunicationInterface() : m_state(std::make_unique<LDeviceCommunicationState>())
{
    m_state->receiveEvent = new HV::LEvent();
    m_state->worker = new LDeviceCommunicationThreadWorker();
    // The threader's thread holds this interface as its context: an internal
    // reference, withdrawn by ReleaseInternalReferences.
    m_state->receiveThreader = new HV::LEventGatedThreader(m_state->receiveEvent, m_state->worker,
                                                           ConstRCPtr<HV::LRefCountedObject>(this),
                                                           THREAD_PRIORITY_NORMAL);
    AddInternalReferences(1);
}

LDeviceCommunicationInterface::~LDeviceCommunicationInterface()
{
    // Delivery stops first, and waits for any hand-over in progress, so no batch reaches the
    // receiver while the bridge is torn down.
    SetDeliveryEnabled(false);
    if (m_state->binding != nullptr) {
        // The device is disconnected with the stored key before the bridge is deleted; nothing
        // happens here when Initialize never made a bridge.
        const Variant key = CopyDeviceKey();
        m_state->binding->DisconnectDevice(&key);
        delete m_state->binding;
        m_state->binding = nullptr;
    }
    m_state->receiver.store(nullptr);
}

HRESULT LDeviceCommunicationInterface::ReleaseInternalReferences()
{
    // The null check makes a second call skip the withdrawal, so the count drops only once for the
    // one reference the constructor added.
    if (m_state->receiveThreader) {
        m_state->receiveThreader = nullptr;
        AddInternalReferences(-1);
    }
    return LRefCountedObject::ReleaseInternalReferences();
}

HRESULT LDeviceCommunicationInterface::Initialize()
{
    // A second call keeps the existing bridge and returns 1.
    if (m_state->binding != nullptr)
        return 1;
    const HV::String path = LibraryPathFromRegistry();
    // An empty registry path is passed to the bridge as a null path.
    m_state->binding = new HV::ParamBridgeInterface(path.IsEmpty() ? nullptr : path.GetData());
    return m_state->binding != nullptr ? 0 : E_FAIL;
}

bool LDeviceCommunicationInterface::IsAvailable()
{
    return true;
}

bool LDeviceCommunicationInterface::ReportState(std::int64_t value)
{
    // Without a receiver nothing is reported and the answer is false.
    DeviceCommunicationReceiver* receiver = m_state->receiver.load();
    if (receiver == nullptr)
        return false;
    MutexLock guard(m_state->communicationLock);
    const bool available = IsAvailable();
    HV::ParamValues report;
    // The report carries the given value and the availability as a two-element list under the
    // connection report pseudo parameter. It goes straight to the receiver on the caller's thread,
    // not through the queue.
    report.SetSingle(HV::PSEUDO_PARAM_CONNECTION_REPORT, Variant(),
                     HV::MakeListValue({HV::MakeInt64Value(value), HV::MakeBoolValue(available)}));
    receiver->ReceiveParamValues(report);
    return available;
}

void LDeviceCommunicationInterface::Synchronize()
{
    // Taking and dropping the lock returns only after any current holder, such as a report or a
    // key copy or store, has released it.
    MutexLock guard(m_state->communicationLock);
}

void LDeviceCommunicationInterface::OnReceiverReady() {}

Variant LDeviceCommunicationInterface::CopyDeviceKey() const
{
    MutexLock guard(m_state->communicationLock);
    // The copy is made under the lock, so a caller gets a whole key even while Connect is
    // replacing it.
    return m_state->deviceKey;
}

template <class Call>
std::int32_t LDeviceCommunicationInterface::Forward(Call call)
{
    // Shared path of the forwarding calls: -1 without a bridge, else the bridge's result for the
    // key copied at this moment. The lock is not held while the bridge runs.
    if (m_state->binding == nullptr)
        return -1;
    const Variant key = CopyDeviceKey();
    return call(*m_state->binding, &key);
}

HRESULT LDeviceCommunicationInterface::FindDevices(const HV::IArray<GUID>& filter, HV::IArray<Variant>& devices)
{
    // The list is cleared first, so it is empty after every failure: -1 without a bridge, E_FAIL
    // when the bridge query fails.
    devices.Clear();
    if (m_state->binding == nullptr)
        return -1;
    Variant list;
    if (m_state->binding->FindDevices(filter.GetData(), filter.GetCount(), &list) < 0)
        return E_FAIL;
    HV::CopyDeviceList(list, devices);
    return 0;
}

HRESULT LDeviceCommunicationInterface::WaitForRemoteDeviceListChange(const HV::IArray<GUID>& filter,
                                                                     HV::IArray<Variant>& devices,
                                                                     std::uint32_t timeoutMilliseconds)
{
    if (m_state->binding == nullptr)
        return -1;
    // The caller's list is the baseline. Each round overwrites the caller's list with the newest
    // one, including the round that times out.
    HV::Array<Variant> known;
    known.Assign(devices);
    // Returns 0 on the first list that differs from the baseline and 1 once elapsed reaches the
    // timeout. For a 600 ms timeout, queries run at 0, 250, 500 and 750 ms, and the last returns
    // 1; a zero timeout makes a single query.
    for (std::uint32_t elapsed = 0;; elapsed += kRemotePollMilliseconds) {
        Variant list;
        if (m_state->binding->FindRemoteDevices(filter.GetData(), filter.GetCount(), &list, 0) < 0)
            return E_FAIL;
        HV::CopyDeviceList(list, devices);
        if (!HV::SameDeviceList(devices, known))
            return 0;
        if (elapsed >= timeoutMilliseconds)
            return 1;
        Sleep(kRemotePollMilliseconds);
    }
}

HRESULT LDeviceCommunicationInterface::FindRemoteDevices(const HV::IArray<GUID>& filter, HV::IArray<Variant>& devices)
{
    if (m_state->binding == nullptr)
        return -1;
    Variant list;
    // Unlike FindDevices, the list is left as it was when the bridge fails, and the bridge's own
    // code is returned.
    const std::int32_t result = m_state->binding->FindRemoteDevices(filter.GetData(), filter.GetCount(), &list, 1);
    if (result >= 0)
        HV::CopyDeviceList(list, devices);
    return result;
}

std::int32_t LDeviceCommunicationInterface::Connect(const Variant& key)
{
    if (m_state->binding == nullptr)
        return -1;
    {
        MutexLock guard(m_state->communicationLock);
        // The key is stored before connecting and stays even if the connection fails, so later
        // calls forward it.
        m_state->deviceKey = key;
    }
    // Registers OnParamValuesReceived with this interface as its context; batches for the device
    // then arrive there.
    return m_state->binding->ConnectDevice(&key, &OnParamValuesReceived, this);
}

std::int32_t LDeviceCommunicationInterface::RequestParamRanges(const HV::ParamRanges& ranges)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.RequestParamRanges(key, &ranges);
    });
}

std::int32_t LDeviceCommunicationInterface::RequestParamValues(const HV::ParamDescriptors& descriptors)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.RequestParamValues(key, &descriptors);
    });
}

std::int32_t LDeviceCommunicationInterface::RequestParamValuesByDescriptors(const ParamDescriptor& descriptor)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.RequestParamValuesByDescriptors(key, descriptor);
    });
}

std::int32_t LDeviceCommunicationInterface::GetParamRanges(std::int32_t first, std::int32_t count)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.GetParamRanges(key, first, count);
    });
}

std::int32_t LDeviceCommunicationInterface::GetParamValues(std::int32_t first, std::int32_t count)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.GetParamValues(key, first, count);
    });
}

std::int32_t LDeviceCommunicationInterface::GetParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    // Without a bridge, only the connected flag, the status text and the maker and product names
    // are answered; any other ID gives E_FAIL.
    if (m_state->binding == nullptr) {
        // Answers of an interface that never got a binding.
        switch (descriptor.ID) {
        case HV::PSEUDO_PARAM_DEVICE_CONNECTED:
            value = HV::MakeBoolValue(IsAvailable());
            return 0;
        case HV::PSEUDO_PARAM_DEVICE_TEXT:
            return GetStatusText(value);
        case HV::PSEUDO_PARAM_MAKER_NAME:
        case HV::PSEUDO_PARAM_PRODUCT_NAME: {
            std::int32_t index = 0;
            GetDeviceIndex(index);
            // The names table holds maker, then product. With the index of 0 that GetDeviceIndex
            // gives, maker reads entry 0 and product entry 1; any entry outside the table gives
            // E_FAIL.
            const std::int32_t entry = index + (descriptor.ID == HV::PSEUDO_PARAM_MAKER_NAME ? 0 : 1);
            if (entry < 0 || entry >= static_cast<std::int32_t>(std::size(kDeviceNames)))
                return E_FAIL;
            // The name is stored as narrow text.
            value.Set(HV::String(kDeviceNames[entry]).ToNarrow().GetData());
            return 0;
        }
        default:
            return E_FAIL;
        }
    }
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.GetParamValue(key, &descriptor, &value);
    });
}

std::int32_t LDeviceCommunicationInterface::SetParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Without a receiver every write fails, before the bridge is even checked.
    if (m_state->receiver.load() == nullptr)
        return E_FAIL;
    // A connection report is answered here: 0 when the report finds the interface available, 1
    // when not.
    if (descriptor.ID == HV::PSEUDO_PARAM_CONNECTION_REPORT)
        return ReportState(value.ToInt64()) ? 0 : 1;
    // The ASIO driver alone sets the direct monitor.
    if (IsDirectMonitorParam(descriptor.ID))
        return E_FAIL;
    // Without a bridge, only the status text is accepted.
    if (m_state->binding == nullptr)
        return descriptor.ID == HV::PSEUDO_PARAM_DEVICE_TEXT ? SetStatusText(value) : E_FAIL;
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.SetParamValue(key, &descriptor, &value);
    });
}

std::int32_t LDeviceCommunicationInterface::SetParamValues(const HV::ParamValues& values)
{
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.SetParamValues(key, &values);
    });
}

bool LDeviceCommunicationInterface::IsDeviceConnected()
{
    if (m_state->binding == nullptr)
        return false;
    const Variant key = CopyDeviceKey();
    // Asks the bridge about the key as copied now; false without a bridge.
    return m_state->binding->IsDeviceConnected(&key);
}

std::int32_t LDeviceCommunicationInterface::GetDeviceKey(Variant& key)
{
    if (m_state->binding == nullptr)
        return -1;
    // The stored key is returned even when the device is not connected, which gives -3. Without a
    // bridge the key is left as it was and -1 is returned.
    key = CopyDeviceKey();
    return IsDeviceConnected() ? 0 : -3;
}

std::int32_t LDeviceCommunicationInterface::Disconnect()
{
    return Forward([](HV::ParamBridgeInterface& binding, const Variant* key) { return binding.DisconnectDevice(key); });
}

std::int32_t LDeviceCommunicationInterface::GetDeviceInfo(const Variant& key, void* record)
{
    if (m_state->binding == nullptr)
        return -1;
    // Asks about the given key, not the stored one.
    return m_state->binding->GetDeviceInfo(&key, record);
}

std::int32_t LDeviceCommunicationInterface::GetStatusText(Variant& text)
{
    // The status text is the device text pseudo parameter with an empty sub-index.
    const ParamDescriptor descriptor(HV::PSEUDO_PARAM_DEVICE_TEXT, Variant());
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.GetParamValue(key, &descriptor, &text);
    });
}

std::int32_t LDeviceCommunicationInterface::SetStatusText(const Variant& text)
{
    const ParamDescriptor descriptor(HV::PSEUDO_PARAM_DEVICE_TEXT, Variant());
    return Forward([&](HV::ParamBridgeInterface& binding, const Variant* key) {
        return binding.SetParamValue(key, &descriptor, &text);
    });
}

std::int32_t LDeviceCommunicationInterface::GetDeviceIndex(std::int32_t& index)
{
    // Always gives index 0, so GetParamValue reads the names table from its start.
    index = 0;
    return 0;
}

void LDeviceCommunicationInterface::SetReceiver(DeviceCommunicationReceiver* receiver)
{
    // Reports, writes and each delivered batch read the receiver afresh, so a change takes effect
    // from the next one.
    m_state->receiver.store(receiver);
}

void LDeviceCommunicationInterface::SetDeliveryEnabled(bool enabled)
{
    m_state->deliveryEnabled.store(enabled);
    if (!enabled) {
        // A hand-over in progress holds the lock: it has ended once we get it.
        MutexLock guard(m_state->deliveryLock);
    }
}

void LDeviceCommunicationInterface::OnParamValuesReceived(void* context, const Variant*, const HV::ParamValues* batch)
{
    // Runs as the bridge's callback. It wraps the batch in a new counted object, queues it and
    // sets the event that wakes the delivery thread; a null context or batch is ignored.
    if (context == nullptr || batch == nullptr)
        return;
    auto* self = static_cast<LDeviceCommunicationInterface*>(context);
    self->m_state->queue.Enqueue(RCPtr<HV::ParamValuesObject>(new HV::ParamValuesObject(*batch)));
    self->m_state->receiveEvent->Set();
}

void LDeviceCommunicationInterface::DeliverQueued()
{
    // Drains the whole queue under the delivery lock. Batches taken while delivery is off or no
    // receiver is set are dropped, not kept for later.
    MutexLock guard(m_state->deliveryLock);
    while (m_state->queue.GetCount() != 0) {
        const RCPtr<HV::ParamValuesObject> batch = m_state->queue.Dequeue();
        DeviceCommunicationReceiver* receiver = m_state->receiver.load();
        if (m_state->deliveryEnabled.load() && receiver != nullptr && batch)
            receiver->ReceiveParamValues(*batch);
    }
}

HRESULT LDeviceCommunicationThreadWorker::Run(const ConstRCPtr<HV::LRefCountedObject>& context)
{
    // The context is the interface the constructor gave the threader; any other context makes the
    // run do nothing.
    auto* communication = dynamic_cast<const LDeviceCommunicationInterface*>(context.Get());
    if (communication != nullptr)
        const_cast<LDeviceCommunicationInterface*>(communication)->DeliverQueued();
    return 0;
}
