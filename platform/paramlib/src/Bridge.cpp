/*
 * Simulates the parameter library behind the QMV_ entries, and lets a test drive it through a
 * control interface. Each entry first passes Intercept for any injected delay or fault, then
 * checks the simulated devices under m_lock, queues any parameter batch and ends by recording the
 * call through Log. Batches wait in m_queue for one delivery thread, which EnsureThread starts on
 * first use. Run pairs each batch with matching connections, and DeliverOne calls each callback
 * outside the lock while m_inCallback tells Disconnect to wait. m_outstanding counts undelivered
 * batches and drives the idle event that WaitUntilDelivered waits on; Reset and ReleaseAll stop
 * the thread and clear the state.
 */
#include "Bridge.h"

#include <algorithm>
#include <utility>

namespace velmora::paramlib {

namespace {

// Gives the key's text for the call log; a null key, a key that is not text, or one with no string
// gives an empty string, so Log never dereferences null.
std::string KeyText(const HV::Variant* key)
{
    if (key == nullptr || key->GetType() != HV::VariantType::Text || key->GetString() == nullptr)
        return {};
    return key->GetString();
}

// An owned copy: a blob that points into the caller's memory becomes bytes.
HV::Variant OwnedCopy(const HV::Variant& value)
{
    HV::Variant copy;
    const UINT type = value.GetType();
    // Foreign blob and block values point into caller memory, so their bytes are copied into a
    // Bytes value; a null data pointer gives zero length whatever size reports.
    if (type == HV::VariantType::ForeignBlob || type == HV::VariantType::ForeignBlock) {
        std::size_t size = 0;
        const void* data = const_cast<HV::Variant&>(value).GetData(size);
        copy.SetTyped(HV::VariantType::Bytes, data, data == nullptr ? 0 : size);
    } else {
        copy = value;
    }
    return copy;
}

// An empty vector leaves the batch as constructed, so Set is never called with a zero count.
HV::ParamValues BatchOf(const std::vector<HV::ParamValue>& values)
{
    HV::ParamValues batch;
    if (!values.empty())
        batch.Set(values.data(), static_cast<unsigned>(values.size()));
    return batch;
}

// The one-record batch that reports presence through the connected pseudo-parameter: a one-byte
// Bool, 1 when present and 0 otherwise, with an empty sub-index.
HV::ParamValues ConnectedBatch(bool present)
{
    HV::ParamValues batch;
    const std::uint8_t flag = present ? 1 : 0;
    HV::Variant value;
    value.SetTyped(HV::VariantType::Bool, &flag, 1);
    batch.SetSingle(HV::PSEUDO_PARAM_DEVICE_CONNECTED, HV::Variant(), value);
    return batch;
}

} // namespace

Bridge& Bridge::Instance()
{
    // A static object, not a leaked one: the library is unloaded with its
    // last user, and its state goes with it.
    static Bridge bridge;
    return bridge;
}

namespace {

// When the current call on this thread began: Intercept, which every entry
// passes first, notes it before any delay; Log takes it.
thread_local std::optional<velmora::platform::Instant> t_callStart;

} // namespace

// An entry with no fault record returns nullopt with no delay. For a fault with remaining 3, three
// calls get the injected result and the third clears active; with remaining 0 it stays active on
// every call. The delay is read even for an inactive fault, so SetDelay alone slows an entry
// without changing its answer.
std::optional<std::int32_t> Bridge::Intercept(const char* entry)
{
    t_callStart = velmora::platform::Now();
    std::uint32_t delay = 0;
    std::optional<std::int32_t> result;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_faults.find(entry);
        if (found == m_faults.end())
            return std::nullopt;
        Fault& fault = found->second;
        delay = fault.delay;
        if (fault.active) {
            result = fault.result;
            if (fault.remaining != 0 && --fault.remaining == 0)
                fault.active = false;
        }
    }
    // The sleep runs after the lock is released, so a delayed entry holds up neither other entries
    // nor the delivery thread.
    if (delay != 0)
        Sleep(delay);
    return result;
}

// Returns result unchanged, so each entry can end with return Log(...).
std::int32_t Bridge::Log(const char* entry, const HV::Variant* key, std::int32_t id, const HV::Variant* value,
                         std::int32_t result)
{
    CallRecord call;
    call.entry = entry;
    call.key = KeyText(key);
    call.id = id;
    if (value != nullptr)
        call.value = OwnedCopy(*value);
    call.result = result;
    call.threadId = GetCurrentThreadId();
    // ReleaseAll logs without intercepting, so it gets the current time; the reset keeps one
    // call's start from being reused by a later call on this thread.
    call.time = t_callStart.value_or(velmora::platform::Now());
    t_callStart.reset();
    // Only m_callLock is taken here, because several callers still hold m_lock when they log.
    std::lock_guard guard(m_callLock);
    m_calls.push_back(std::move(call));
    return result;
}

// Linear search by key equality; the caller must hold m_lock. The pointer is into m_devices, so it
// is only good while the lock is held and no device is added, since emplace_back may reallocate.
SimulatedDevice* Bridge::FindLocked(const HV::Variant* key)
{
    if (key == nullptr)
        return nullptr;
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const SimulatedDevice& device) { return device.Key() == *key; });
    return found == m_devices.end() ? nullptr : &*found;
}

SimulatedDevice* Bridge::FindLocked(const std::string& key)
{
    // Control calls pass text, which is wrapped in a text value so they match devices by the same
    // comparison the entries use.
    HV::Variant text;
    text.Set(key.c_str());
    return FindLocked(&text);
}

// Entries

std::int32_t Bridge::FindDevices(HV::Variant* devices, bool remote, std::int32_t flag)
{
    const char* entry = remote ? "QMV_FindRemoteDevices" : "QMV_FindDevices";
    // An injected fault answers before any argument is checked.
    if (const auto fault = Intercept(entry))
        return Log(entry, nullptr, flag, nullptr, *fault);
    if (devices == nullptr)
        return Log(entry, nullptr, flag, nullptr, -1);
    std::int32_t answer = 0;
    std::vector<HV::Variant> keys;
    {
        std::lock_guard guard(m_lock);
        // Only a remote search with flag 1 takes the configured answer. For example, after
        // SetSingleSearchAnswer(-5), flag 1 returns -5 and leaves the caller's value untouched,
        // while flag 0 still lists devices and returns 0.
        if (remote && flag == 1)
            answer = m_singleSearchAnswer;
        // Only present devices whose remote flag matches the search are listed, and the keys are
        // copied under the lock so SetArray runs without it; an empty list is still written.
        if (answer >= 0)
            for (const SimulatedDevice& device : m_devices)
                if (device.IsPresent() && device.Config().remote == remote)
                    keys.push_back(device.Key());
    }
    if (answer < 0)
        return Log(entry, nullptr, flag, nullptr, answer);
    // Built through the caller's own value, so its block comes from the
    // caller's allocator.
    devices->SetArray(keys.data(), static_cast<unsigned>(keys.size()));
    return Log(entry, nullptr, flag, nullptr, answer);
}

std::int32_t Bridge::Connect(const HV::Variant* key, ParamBridgeCallback callback, void* context)
{
    const char* entry = "QMV_ConnectDevice";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    bool present = false;
    {
        std::lock_guard guard(m_lock);
        const SimulatedDevice* device = FindLocked(key);
        // This refusal is logged while m_lock is held.
        if (device == nullptr || callback == nullptr)
            return Log(entry, key, -1, nullptr, -1);
        // An unplugged device can still be connected; its first batch then reports it absent.
        present = device->IsPresent();
        const bool known = std::any_of(m_connections.begin(), m_connections.end(), [&](const Connection& c) {
            return c.key == *key && c.callback == callback && c.context == context;
        });
        // The same key, callback and context are not added twice, but each call still queues a
        // presence batch.
        if (!known)
            m_connections.push_back({device->Key(), callback, context});
    }
    // The batch names this callback and context, so only this connection receives it, and it
    // arrives later on the delivery thread rather than within Connect.
    Enqueue({*key, ConnectedBatch(present), callback, context});
    return Log(entry, key, -1, nullptr, 0);
}

// Presence is not checked. IDs the device has no value for are skipped, and if none remain nothing
// is queued, yet the result is still 0. The batch carries no callback, so every connection of the
// key receives it.
std::int32_t Bridge::RequestValues(const char* entry, const HV::Variant* key, const std::vector<std::int32_t>& ids)
{
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    std::vector<HV::ParamValue> values;
    {
        std::lock_guard guard(m_lock);
        const SimulatedDevice* device = FindLocked(key);
        if (device == nullptr)
            return Log(entry, key, -1, nullptr, -1);
        for (std::int32_t id : ids) {
            HV::Variant value;
            if (device->Get(id, value))
                values.emplace_back(id, HV::Variant(), value);
        }
    }
    if (!values.empty())
        Enqueue({*key, BatchOf(values)});
    return Log(entry, key, -1, nullptr, 0);
}

std::int32_t Bridge::ParamCount(const HV::Variant* key)
{
    const char* entry = "QMV_GetParamRanges";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    bool known = false;
    {
        std::lock_guard guard(m_lock);
        known = FindLocked(key) != nullptr;
    }
    // Any known device, present or not, answers kDeviceParamCount; an unknown or null key answers
    // -1.
    return Log(entry, key, -1, nullptr, known ? std::int32_t{kDeviceParamCount} : -1);
}

std::int32_t Bridge::GetValue(const HV::Variant* key, const HV::ParamDescriptor* descriptor, HV::Variant* value)
{
    const char* entry = "QMV_GetParamValue";
    // The ID is read before the checks so that refusals are logged with it; a null descriptor logs
    // -1.
    const std::int32_t id = descriptor == nullptr ? -1 : descriptor->ID;
    if (const auto fault = Intercept(entry))
        return Log(entry, key, id, nullptr, *fault);
    if (descriptor == nullptr || value == nullptr)
        return Log(entry, key, id, nullptr, -1);
    HV::Variant found;
    bool known = false;
    {
        std::lock_guard guard(m_lock);
        const SimulatedDevice* device = FindLocked(key);
        known = device != nullptr && device->Get(id, found);
    }
    // An unknown device and an unknown ID both give -1, with the caller's value cleared.
    if (!known) {
        value->Clear();
        return Log(entry, key, id, nullptr, -1);
    }
    // Copied through the caller's value, so its block comes from the caller's allocator.
    value->Set(found);
    return Log(entry, key, id, &found, 0);
}

// The entry name is passed in so that each record of SetValues is logged, and can be faulted,
// under its own name.
std::int32_t Bridge::SetValue(const char* entry, const HV::Variant* key, const HV::ParamDescriptor* descriptor,
                              const HV::Variant* value)
{
    const std::int32_t id = descriptor == nullptr ? -1 : descriptor->ID;
    if (const auto fault = Intercept(entry))
        return Log(entry, key, id, value, *fault);
    if (descriptor == nullptr || value == nullptr)
        return Log(entry, key, id, value, -1);
    std::vector<HV::ParamValue> answer;
    std::int32_t result = -1;
    {
        std::lock_guard guard(m_lock);
        SimulatedDevice* device = FindLocked(key);
        // An unplugged device refuses with -1 without calling Set. The values Set puts into answer
        // are queued to every connection of the key.
        if (device != nullptr && device->IsPresent())
            result = device->Set(id, *value, answer);
    }
    if (!answer.empty())
        Enqueue({*key, BatchOf(answer)});
    return Log(entry, key, id, value, result);
}

std::int32_t Bridge::SetValues(const HV::Variant* key, const HV::Variant* values)
{
    const char* entry = "QMV_SetParamValues";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, values, *fault);
    if (values == nullptr)
        return Log(entry, key, -1, nullptr, -1);
    // The key is not checked here; with a null key each record reaches SetValue and fails there
    // with -1.
    const HV::ParamValues records(*values);
    std::int32_t result = 0;
    const unsigned count = records.GetArrayCount();
    for (unsigned i = 0; i < count; ++i) {
        HV::ParamDescriptor descriptor;
        HV::Variant value;
        // A record that fails to decode keeps its decode error as the step result and is not
        // applied.
        std::int32_t step = records.GetRecord(i, value, descriptor.ID, descriptor.subIndex);
        if (step == 0)
            step = SetValue("QMV_SetParamValues record", key, &descriptor, &value);
        // The first failure is kept and later records are still applied: steps 0, -2 and -3 give
        // -2.
        if (step < 0 && result == 0)
            result = step;
    }
    return Log(entry, key, -1, values, result);
}

std::int32_t Bridge::Disconnect(const HV::Variant* key)
{
    const char* entry = "QMV_DisconnectDevice";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    // A null key succeeds and changes nothing.
    if (key == nullptr)
        return Log(entry, key, -1, nullptr, 0);
    // When this returns, no callback for the key is running except one that made this call. The
    // loop reads m_callbackDone under the lock, waits on it outside, then checks again because
    // another callback may have begun. A call from the callback thread itself skips the wait,
    // since it would wait on itself.
    for (;;) {
        HANDLE callbackDone = nullptr;
        {
            std::lock_guard guard(m_lock);
            // A callback for this device is running on the library's thread:
            // wait until it returns, unless this is that callback.
            const bool busy = m_inCallback && m_callbackKey == *key && GetCurrentThreadId() != m_threadId;
            if (!busy) {
                std::erase_if(m_connections, [&](const Connection& c) { return c.key == *key; });
                break;
            }
            callbackDone = m_callbackDone;
        }
        WaitForSingleObject(callbackDone, INFINITE);
    }
    return Log(entry, key, -1, nullptr, 0);
}

std::int32_t Bridge::IsConnected(const HV::Variant* key)
{
    const char* entry = "QMV_IsDeviceConnected";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    bool connected = false;
    {
        std::lock_guard guard(m_lock);
        const SimulatedDevice* device = FindLocked(key);
        // Needs a present device and at least one connection for the key, whatever its callback;
        // the answer is 0 when connected and 1 otherwise.
        connected = device != nullptr && device->IsPresent() &&
                    std::any_of(m_connections.begin(), m_connections.end(),
                                [&](const Connection& c) { return c.key == *key; });
    }
    return Log(entry, key, -1, nullptr, connected ? 0 : 1);
}

std::int32_t Bridge::GetDeviceInfo(const HV::Variant* key, void* record)
{
    const char* entry = "QMV_GetDeviceInfo";
    if (const auto fault = Intercept(entry))
        return Log(entry, key, -1, nullptr, *fault);
    if (record == nullptr)
        return Log(entry, key, -1, nullptr, -1);
    std::int32_t result = -1;
    {
        std::lock_guard guard(m_lock);
        // FillInfo writes into the caller's record under the lock; an unknown device gives -1 and
        // the record is not written.
        if (const SimulatedDevice* device = FindLocked(key)) {
            device->FillInfo(static_cast<std::uint8_t*>(record));
            result = 0;
        }
    }
    return Log(entry, key, -1, nullptr, result);
}

void Bridge::ReleaseAll(unsigned loads)
{
    // Logged before anything else and without Intercept, so no injected fault or delay reaches
    // this entry.
    Log("QMV_ReleaseAll", nullptr, -1, nullptr, 0);
    // Each user of the library calls this once before it unloads it; while
    // another user still holds the library, its connections and the thread
    // that serves them stay.
    if (loads > 1)
        return;
    {
        // From a callback the thread cannot be joined: it ends after the
        // callback returns, and the next stop closes its handles.
        std::lock_guard guard(m_lock);
        // The delivery thread cannot join itself, so only m_stop is set and the connections
        // cleared; Run returns at its next check and the handles stay until the next StopThread.
        if (m_thread != nullptr && GetCurrentThreadId() == m_threadId) {
            m_stop = true;
            m_connections.clear();
            return;
        }
    }
    // The thread is stopped before the queue is cleared so nothing is mid-delivery, and
    // m_outstanding is zeroed so WaitUntilDelivered does not wait on dropped work.
    StopThread();
    std::lock_guard guard(m_lock);
    m_connections.clear();
    m_queue.clear();
    m_outstanding = 0;
}

// Delivery

void Bridge::EnqueueLocked(Delivery delivery)
{
    m_queue.push_back(std::move(delivery));
    // Each queued delivery counts here until Run takes it back after delivery. The idle event is
    // reset before the wake is set, so a waiter never sees idle while this item is pending. Before
    // the thread exists the events are null; the item is still queued and counted.
    ++m_outstanding;
    if (m_idle != nullptr)
        ResetEvent(m_idle);
    if (m_wake != nullptr)
        SetEvent(m_wake);
}

void Bridge::Enqueue(Delivery delivery)
{
    // The thread is ensured before queuing; if it cannot be made, the delivery is still queued.
    EnsureThread();
    std::lock_guard guard(m_lock);
    EnqueueLocked(std::move(delivery));
}

void Bridge::EnsureThread()
{
    {
        std::lock_guard guard(m_lock);
        if (m_thread != nullptr || m_starting)
            return;
        // m_starting lets concurrent callers return at once, so only one creates the thread.
        m_starting = true;
    }
    // Made outside the lock; the thread looks at the queue before it first
    // waits, so work queued meanwhile is not missed. When any part cannot be
    // made (a client's test may make the platform refuse), nothing is kept
    // and the queue waits for the next attempt.
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Wake is auto-reset and starts clear, idle is manual-reset and starts clear, and callbackDone
    // is manual-reset and starts set because no callback runs yet.
    HANDLE callbackDone = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE thread = nullptr;
    // The handles are published before CreateThread because Run reads m_wake as it starts.
    if (wake != nullptr && idle != nullptr && callbackDone != nullptr) {
        {
            std::lock_guard guard(m_lock);
            m_wake = wake;
            m_idle = idle;
            m_callbackDone = callbackDone;
            m_stop = false;
        }
        thread = CreateThread(nullptr, 0, &Bridge::ThreadEntry, this, 0, nullptr);
    }
    {
        std::lock_guard guard(m_lock);
        m_starting = false;
        if (thread != nullptr) {
            m_thread = thread;
            return;
        }
        // On failure the fields are cleared and every handle made here is closed.
        m_wake = m_idle = m_callbackDone = nullptr;
    }
    for (HANDLE handle : {wake, idle, callbackDone})
        if (handle != nullptr)
            CloseHandle(handle);
}

void Bridge::StopThread()
{
    HANDLE thread = nullptr;
    {
        std::lock_guard guard(m_lock);
        thread = m_thread;
        if (thread == nullptr)
            return;
        // The thread is woken so that it sees m_stop, then joined outside the lock because Run
        // takes that lock.
        m_stop = true;
        SetEvent(m_wake);
    }
    WaitForSingleObject(thread, INFINITE);
    HANDLE handles[4];
    {
        std::lock_guard guard(m_lock);
        handles[0] = std::exchange(m_thread, nullptr);
        handles[1] = std::exchange(m_wake, nullptr);
        handles[2] = std::exchange(m_idle, nullptr);
        handles[3] = std::exchange(m_callbackDone, nullptr);
        m_threadId = 0;
        // Cleared so that a thread started later does not exit at once.
        m_stop = false;
    }
    for (HANDLE handle : handles)
        if (handle != nullptr)
            CloseHandle(handle);
}

DWORD WINAPI Bridge::ThreadEntry(LPVOID self)
{
    // self is the Bridge that EnsureThread passed to CreateThread.
    static_cast<Bridge*>(self)->Run();
    return 0;
}

void Bridge::Run()
{
    HANDLE wake = nullptr;
    {
        std::lock_guard guard(m_lock);
        wake = m_wake;
        // Recorded so that Disconnect and ReleaseAll can tell when they are called from a
        // callback.
        m_threadId = GetCurrentThreadId();
    }
    for (;;) {
        Delivery delivery;
        std::vector<Connection> targets;
        bool taken = false;
        {
            std::lock_guard guard(m_lock);
            // Stop is checked before any work is taken, so queued deliveries are left in place.
            if (m_stop)
                return;
            if (m_queue.empty()) {
                if (m_outstanding == 0)
                    SetEvent(m_idle);
            } else {
                taken = true;
                delivery = std::move(m_queue.front());
                m_queue.pop_front();
                // Targets are copied when the batch is taken: a delivery with no callback goes to
                // every connection of its key, one with a callback only to that connection. Copies
                // let the callbacks run without the lock.
                for (const Connection& c : m_connections)
                    if (c.key == delivery.key &&
                        (delivery.callback == nullptr ||
                         (c.callback == delivery.callback && c.context == delivery.context)))
                        targets.push_back(c);
            }
        }
        if (!taken) {
            WaitForSingleObject(wake, INFINITE);
            continue;
        }
        for (const Connection& target : targets)
            if (!DeliverOne(target, delivery))
                break;
        std::lock_guard guard(m_lock);
        // Counted down only after every callback for the batch returns. The guard covers a count
        // that ReleaseAll or Reset has already zeroed. With two queued, the count goes 2, 1, 0,
        // and idle is set only at 0.
        if (m_outstanding > 0)
            --m_outstanding;
        if (m_outstanding == 0)
            SetEvent(m_idle);
    }
}

bool Bridge::DeliverOne(const Connection& target, Delivery& delivery)
{
    {
        std::lock_guard guard(m_lock);
        if (m_stop)
            return false;
        // The connection may have ended since the batch was taken.
        const bool connected = std::any_of(m_connections.begin(), m_connections.end(), [&](const Connection& c) {
            return c.key == target.key && c.callback == target.callback && c.context == target.context;
        });
        if (!connected)
            return true;
        // These are set under the same lock Disconnect checks, so Disconnect either removed the
        // connection first, and it is skipped above, or it sees the callback busy and waits.
        m_inCallback = true;
        m_callbackKey = target.key;
        ResetEvent(m_callbackDone);
    }
    // Called without the lock, so the callback may call entries.
    target.callback(target.context, &delivery.key, &delivery.batch);
    std::lock_guard guard(m_lock);
    m_inCallback = false;
    // Counts only callbacks that actually ran; skipped connections do not count.
    ++m_delivered;
    m_lastDeliveryThread = GetCurrentThreadId();
    SetEvent(m_callbackDone);
    return true;
}

// Control

void Bridge::Plug(const SimulatedDeviceConfig& config)
{
    HV::Variant key;
    {
        std::lock_guard guard(m_lock);
        // A known device is replugged and its connections are told it is present. A new device
        // leaves key Empty, so no batch is queued for it.
        if (SimulatedDevice* device = FindLocked(config.key)) {
            device->Replug(config);
            key = device->Key();
        } else {
            m_devices.emplace_back(config);
        }
    }
    // The registry write runs outside the lock.
    RecordLastPath(config);
    if (key.GetType() != HV::VariantType::Empty)
        Enqueue({key, ConnectedBatch(true)});
}

void Bridge::Unplug(const std::string& text)
{
    HV::Variant key;
    {
        std::lock_guard guard(m_lock);
        SimulatedDevice* device = FindLocked(text);
        // An unknown or already absent device is ignored, so repeated unplugs queue only one
        // batch.
        if (device == nullptr || !device->IsPresent())
            return;
        device->SetPresent(false);
        key = device->Key();
    }
    Enqueue({key, ConnectedBatch(false)});
}

void Bridge::ForceParam(const std::string& text, std::int32_t id, const HV::Variant& value)
{
    HV::Variant key;
    {
        std::lock_guard guard(m_lock);
        SimulatedDevice* device = FindLocked(text);
        if (device == nullptr)
            return;
        // Done whether or not the device is present; the forced value is also queued as a
        // one-record batch to every connection of the key.
        device->Force(id, value);
        key = device->Key();
    }
    HV::ParamValues batch;
    batch.SetSingle(id, HV::Variant(), value);
    Enqueue({key, batch});
}

HV::Variant Bridge::DeviceParam(const std::string& text, std::int32_t id)
{
    std::lock_guard guard(m_lock);
    HV::Variant value;
    // The result of Get is ignored, so an unknown device or ID gives an empty value.
    if (const SimulatedDevice* device = FindLocked(text))
        device->Get(id, value);
    return value;
}

void Bridge::Inject(const std::string& text, const HV::Variant& batch)
{
    HV::Variant key;
    key.Set(text.c_str());
    // The device is not looked up; with no connection for the key, Run drops the batch without
    // counting it delivered.
    Enqueue({key, HV::ParamValues(batch)});
}

void Bridge::InjectFault(const std::string& entry, std::int32_t result, std::uint32_t count)
{
    std::lock_guard guard(m_lock);
    // operator[] creates the record when needed and keeps any delay already set; a count of 0
    // keeps the fault active until cleared.
    Fault& fault = m_faults[entry];
    fault.result = result;
    fault.remaining = count;
    fault.active = true;
}

void Bridge::SetDelay(const std::string& entry, std::uint32_t milliseconds)
{
    std::lock_guard guard(m_lock);
    // A new record made here has an inactive fault, so Intercept only delays.
    m_faults[entry].delay = milliseconds;
}

void Bridge::ClearFaults()
{
    std::lock_guard guard(m_lock);
    // Delays go too, since they live in the same records.
    m_faults.clear();
    m_singleSearchAnswer = 0;
}

void Bridge::SetSingleSearchAnswer(std::int32_t result)
{
    std::lock_guard guard(m_lock);
    m_singleSearchAnswer = result;
}

std::vector<CallRecord> Bridge::Calls()
{
    std::lock_guard guard(m_callLock);
    return m_calls;
}

void Bridge::ClearCalls()
{
    std::lock_guard guard(m_callLock);
    m_calls.clear();
}

bool Bridge::WaitUntilDelivered(std::uint32_t milliseconds)
{
    // Unsigned subtraction of timeGetTime values keeps elapsed right across a counter wrap.
    const DWORD start = timeGetTime();
    for (;;) {
        HANDLE idle = nullptr;
        {
            std::lock_guard guard(m_lock);
            if (m_outstanding == 0)
                return true;
            idle = m_idle;
        }
        const DWORD elapsed = timeGetTime() - start;
        if (elapsed >= milliseconds)
            return false;
        // idle is null until the thread's events exist, so this polls instead.
        if (idle == nullptr)
            Sleep(1);  // the thread is being started
        else
            WaitForSingleObject(idle, milliseconds - elapsed);
    }
}

std::uint32_t Bridge::DeliveredCount()
{
    std::lock_guard guard(m_lock);
    return m_delivered;
}

std::uint32_t Bridge::DeliveryThread()
{
    std::lock_guard guard(m_lock);
    return m_lastDeliveryThread;
}

void Bridge::Reset()
{
    // The thread is stopped before any state is cleared.
    StopThread();
    std::lock_guard guard(m_lock);
    m_devices.clear();
    m_connections.clear();
    m_queue.clear();
    m_outstanding = 0;
    m_faults.clear();
    m_singleSearchAnswer = 0;
    {
        // m_callLock is taken inside m_lock, the same order the entries use when they log under
        // m_lock.
        std::lock_guard callGuard(m_callLock);
        m_calls.clear();
    }
    m_delivered = 0;
    m_lastDeliveryThread = 0;
}

} // namespace velmora::paramlib
