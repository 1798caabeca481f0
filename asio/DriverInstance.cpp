// The driver object: construction and destruction, the kernel request
// family, and the operations init, getDriverName, getDriverVersion,
// getErrorMessage, start, stop and controlPanel.
#include "DriverInstance.h"

#include "DriverRegistry.h"

#include <cstring>
#include <new>

// Implements the COM driver object an ASIO host creates, from its setup and teardown to the kernel
// requests and the start, stop and control-panel operations. Construction finds the devices, then
// starts the device-event thread and checks the driver version. Any failure there closes
// everything again, so init later reports that no hardware was found. The many thin request
// wrappers all funnel through Request, or through a handle's Control directly, as a property
// header plus one in/out payload. start and stop share the buffer-switch thread, its two half
// events and three critical sections with EndBufferSwitchThread, which alone tears that thread
// down.
UnknownBase* DriverInstance::CreateInstance(IUnknown* outer, HRESULT*)
{
    auto* driver = new (std::nothrow) DriverInstance(outer);
    return driver;
}

DriverInstance::DriverInstance(IUnknown* outer) : UnknownBase("HalvardASIO", outer)
{
    InitializeCriticalSection(&m_driverLock);
    InitializeCriticalSection(&m_streamLock);
    InitializeCriticalSection(&m_stopLock);
    // Each created-channel entry starts as its own index: entry 5 holds 5.
    for (unsigned i = 0; i < kMaxChannels; ++i) {
        m_createdInputs[i] = static_cast<LONG>(i);
        m_createdOutputs[i] = static_cast<LONG>(i);
    }
    // Goes before discovery; its counterpart ListLive(false) is the first step of the destructor.
    ListLive(true);
    m_devicesFound = DiscoverDevices();
    if (m_devicesFound != 0) {
        // Either failure leaves m_devicesFound at 0, so init returns ASIOFalse with "No hardware
        // was found." and the destructor skips the device teardown.
        if (!StartDeviceEventThread() || !CheckDriverVersion()) {
            m_devicesFound = 0;
            CloseDevices();
        }
    }
}

DriverInstance::~DriverInstance()
{
    // No callback of the client library reaches the driver from here on.
    ListLive(false);
    // Direct monitoring is switched off and the stream stopped and freed while the devices can
    // still be reached; only then are their handles closed.
    if (m_devicesFound != 0) {
        RequestDirectMonitorEnable(false, true);
        SetDirectMonitorMode(false);
        stop();
        disposeBuffers();
        CloseDevices();
    }
    // A device change handled meanwhile may still be finishing on the
    // device-event thread: nothing below goes before it has ended.
    StopDeviceEventThread();
    // The devices are closed by now, so the master is not told; this still waits for and closes a
    // thread left behind by a stop made on that thread itself.
    EndBufferSwitchThread(false);
    FreeBuffers();
    DeleteCriticalSection(&m_stopLock);
    DeleteCriticalSection(&m_streamLock);
    DeleteCriticalSection(&m_driverLock);
    m_deferredCalls.Stop();
}

HRESULT DriverInstance::QueryInterface(REFIID iid, void** object)
{
    // The driver may be aggregated: IUnknown calls go to the owner, which is the object itself
    // when there is no outer one.
    return Owner()->QueryInterface(iid, object);
}

ULONG DriverInstance::AddRef()
{
    return Owner()->AddRef();
}

ULONG DriverInstance::Release()
{
    return Owner()->Release();
}

HRESULT DriverInstance::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // ASIO hosts query with the driver's class ID, so that ID yields the IASIO interface; every
    // other ID goes to the base.
    if (IsEqualIID(iid, CLSID_Wrenfield))
        return GetInterface(static_cast<IASIO*>(this), object);
    return UnknownBase::NonDelegatingQueryInterface(iid, object);
}

// --- Kernel requests ---------------------------------------------------------

bool DriverInstance::Request(ULONG slot, const GUID& set, ULONG id, ULONG flags, void* payload, ULONG size)
{
    // An out-of-range slot fails the request rather than indexing past m_slots.
    if (slot >= kMaxDevices)
        return false;
    const KSPROPERTY request{set, id, flags};
    // The payload buffer is both what is sent and what a GET fills in; no returned byte count is
    // asked for.
    return m_slots[slot].handle.Control(&request, sizeof request, payload, size, nullptr);
}

bool DriverInstance::SendValue(ULONG slot, const GUID& set, ULONG id, ULONG value)
{
    // The value goes as a local ULONG copy, so callers pass plain numbers for SET requests.
    return Request(slot, set, id, KSPROPERTY_TYPE_SET, &value, sizeof value);
}

bool DriverInstance::QueryDeviceInfo(ULONG slot, DeviceInfoRecord* info)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_INFO, KSPROPERTY_TYPE_GET, info,
                   sizeof *info);
}

bool DriverInstance::QueryVersion(ULONG slot, VersionRecord* version)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_VERSION, KSPROPERTY_TYPE_GET, version,
                   sizeof *version);
}

bool DriverInstance::SendSampleRate(ULONG slot, ULONG rate)
{
    return SendValue(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, rate);
}

bool DriverInstance::QuerySampleRate(ULONG slot, ULONG* rate)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_SAMPLE_RATE, KSPROPERTY_TYPE_GET, rate,
                   sizeof *rate);
}

bool DriverInstance::SendBufferSize(ULONG slot, ULONG frames)
{
    return SendValue(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, frames);
}

bool DriverInstance::QueryBufferSize(ULONG slot, ULONG* frames)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_BUFFER_SIZE, KSPROPERTY_TYPE_GET,
                   frames, sizeof *frames);
}

bool DriverInstance::SendNotifyEvent(ULONG slot, HANDLE event)
{
    // The record is zeroed so that only the event field carries data.
    NotifyEventRecord record{};
    record.event = event;
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_EVENT, KSPROPERTY_TYPE_SET,
                   &record, sizeof record);
}

bool DriverInstance::SendNotifyRelease(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_NOTIFY_RELEASE, 1);
}

bool DriverInstance::QueryClockStatus(ULONG slot, ULONG* status)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_CLOCK_STATUS, KSPROPERTY_TYPE_GET,
                   status, sizeof *status);
}

bool DriverInstance::QueryRateSelection(ULONG slot, RateSelectionRecord* selection)
{
    return Request(slot, KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_RATE_SELECTION, KSPROPERTY_TYPE_GET,
                   selection, sizeof *selection);
}

bool DriverInstance::QueryRateEntry(ULONG slot, RateEntryRecord* entry)
{
    // The indexed form takes the index from entry->index, which the caller sets first; the same
    // record then receives the answer.
    if (slot >= kMaxDevices)
        return false;
    const KSPROPERTY_INDEXED request{
        {KSPROPSETID_DeviceControl, KSPROPERTY_DEVICECONTROL_RATE_ENTRY, KSPROPERTY_TYPE_GET}, entry->index, 0};
    return m_slots[slot].handle.Control(&request, sizeof request, entry, sizeof *entry, nullptr);
}

bool DriverInstance::QueryClockSources(ULONG slot, ClockSourcesRecord* sources)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES, KSPROPERTY_TYPE_GET,
                   sources, sizeof *sources);
}

bool DriverInstance::SendClockSource(ULONG slot, ULONG index)
{
    ClockSourcesRecord record{};
    // The index goes 4 bytes into an otherwise zeroed record, which is sent whole.
    std::memcpy(reinterpret_cast<BYTE*>(&record) + 4, &index, sizeof index);
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_CLOCK_SOURCES, KSPROPERTY_TYPE_SET,
                   &record, sizeof record);
}

bool DriverInstance::SendInputBuffers(ULONG slot, BufferListRecord* list)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_INPUT_BUFFERS, KSPROPERTY_TYPE_SET, list,
                   sizeof *list);
}

bool DriverInstance::SendOutputBuffers(ULONG slot, BufferListRecord* list)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_OUTPUT_BUFFERS, KSPROPERTY_TYPE_SET, list,
                   sizeof *list);
}

bool DriverInstance::SendBufferEvents(ULONG slot, HANDLE half0, HANDLE half1)
{
    BufferEventsRecord record{};
    // One event per buffer half, in the order half 0, half 1.
    record.events[0] = half0;
    record.events[1] = half1;
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_EVENTS, KSPROPERTY_TYPE_SET, &record,
                   sizeof record);
}

bool DriverInstance::SendReleaseEvents(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_RELEASE_EVENTS, 1);
}

bool DriverInstance::SendReleaseInput(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_RELEASE_INPUT, 1);
}

bool DriverInstance::SendReleaseOutput(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_RELEASE_OUTPUT, 1);
}

bool DriverInstance::SendHalfDone(ULONG slot, ULONG half)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_HALF_DONE, half);
}

bool DriverInstance::SendStart(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_START, 1);
}

bool DriverInstance::SendStop(ULONG slot)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STOP, 1);
}

bool DriverInstance::QueryStatus(ULONG slot, ULONG* status)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS, KSPROPERTY_TYPE_GET, status,
                   sizeof *status);
}

bool DriverInstance::QueryActive(ULONG slot, ULONG* active)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_ACTIVE, KSPROPERTY_TYPE_GET, active,
                   sizeof *active);
}

bool DriverInstance::QueryPosition(ULONG slot, PositionRecord* position)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION, KSPROPERTY_TYPE_GET, position,
                   sizeof *position);
}

bool DriverInstance::QueryChannelName(const ChannelMapEntry& channel, bool input, ChannelNameRecord* name)
{
    // A channel carries its own device handle rather than a slot; a null handle means the channel
    // is not mapped and nothing is sent.
    if (channel.handle == nullptr)
        return false;
    // The direction picks the property, and the channel's index within its own device is the
    // request index.
    const KSPROPERTY_INDEXED request{
        {KSPROPSETID_DirectBuffer,
         input ? ULONG{KSPROPERTY_DIRECTBUFFER_INPUT_CHANNEL_NAME} : ULONG{KSPROPERTY_DIRECTBUFFER_OUTPUT_CHANNEL_NAME},
         KSPROPERTY_TYPE_GET},
        channel.local, 0};
    return channel.handle->Control(&request, sizeof request, name, sizeof *name, nullptr);
}

bool DriverInstance::SendRateCheck(ULONG slot, ULONG rate)
{
    return SendValue(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_RATE_CHECK, rate);
}

bool DriverInstance::QueryLatencies(ULONG slot, LatenciesRecord* latencies)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_LATENCIES, KSPROPERTY_TYPE_GET, latencies,
                   sizeof *latencies);
}

bool DriverInstance::QueryBufferSizes(ULONG slot, BufferSizesRecord* sizes)
{
    return Request(slot, KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_BUFFER_SIZES, KSPROPERTY_TYPE_GET, sizes,
                   sizeof *sizes);
}

LONG DriverInstance::HostMessage(LONG selector, LONG value)
{
    // The pointer is read once, so a change of callbacks midway cannot split the null check from
    // the call; with no handler the answer is 0, the reply for an unsupported selector.
    ASIOCallbacks* callbacks = m_callbacks;
    if (callbacks == nullptr || callbacks->asioMessage == nullptr)
        return 0;
    return callbacks->asioMessage(selector, value, nullptr, nullptr);
}

// --- Operations ----------------------------------------------------------------

bool DriverInstance::CheckDriverVersion()
{
    // Only the first active slot decides: it must answer and report a nonzero first word. With no
    // active slot the check passes. Example: if slot 0 is inactive and slot 1 answers with a first
    // word of 0, the result is false, and the constructor closes the devices.
    for (ULONG slot = 0; slot < kMaxDevices; ++slot) {
        if (!IsActive(slot))
            continue;
        VersionRecord version{};
        return QueryVersion(slot, &version) && version.words[0] != 0;
    }
    return true;
}

void DriverInstance::CloseDevices()
{
    // The device-event thread is ended outside the driver lock: it may be
    // waiting for that very lock in its own CloseDevices.
    StopDeviceEventThread();
    EnterCriticalSection(&m_driverLock);
    for (DeviceSlot& slot : m_slots) {
        // Every slot is cleared, active or not; the flag drops before its handle is released.
        slot.active.store(0, std::memory_order_release);
        slot.handle.Release();
    }
    m_initialised = false;
    LeaveCriticalSection(&m_driverLock);
}

ASIOBool DriverInstance::init(void*)
{
    // Set first so that a failure leaves this message; it is emptied again once initialisation
    // succeeds.
    std::strcpy(m_errorMessage, "No hardware was found.");
    if (m_devicesFound == 0)
        return ASIOFalse;
    m_initialised = false;
    m_running = false;
    m_timeInfoMode = false;
    // The host's buffer size starts as the one the devices reported during discovery.
    m_bufferSize = static_cast<LONG>(m_deviceBufferSize);
    m_errorMessage[0] = '\0';
    m_initialised = true;
    return ASIOTrue;
}

void DriverInstance::getDriverName(char* name)
{
    const char* cached = DriverRegistry::DriverName();
    if (name != nullptr) {
        // Hosts give a 32-byte name buffer: at most 31 characters go in, and the last byte is
        // always a terminator.
        std::strncpy(name, cached, 31);
        name[31] = '\0';
    }
}

LONG DriverInstance::getDriverVersion()
{
    VersionRecord version{};
    // The version comes from the master slot's fourth word; a failed query reports 0.
    if (!QueryVersion(m_masterSlot, &version))
        return 0;
    return static_cast<LONG>(version.words[3]);
}

void DriverInstance::getErrorMessage(char* string)
{
    // The whole 128-byte buffer is copied, so the caller's buffer must hold that many bytes.
    if (string != nullptr)
        std::memcpy(string, m_errorMessage, sizeof m_errorMessage);
}

ASIOError DriverInstance::start()
{
    // The position stamp and poll count reset even when start then fails. After that the master
    // must be open and createBuffers must have given callbacks.
    m_switchStamp.ClearPosition();
    m_refusedPolls = 0;
    if (!MasterOpen())
        return ASE_HWMalfunction;
    if (m_callbacks == nullptr)
        return ASE_NotPresent;
    // A second start without stop ends the first stream's thread first.
    EndBufferSwitchThread(true);

    m_running = false;
    m_stopRequest = false;
    // Auto-reset events that start unsignalled; if only one is made, it is closed before failing.
    HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    if (events[0] == nullptr || events[1] == nullptr) {
        for (HANDLE event : events) {
            if (event != nullptr)
                CloseHandle(event);
        }
        return ASE_HWMalfunction;
    }
    // The master gets both events before the thread that uses them exists.
    SendBufferEvents(m_masterSlot, events[0], events[1]);

    m_threadStarted = false;
    m_expectedHalf = 1;
    // The thread and its events are published together under the stream lock, where
    // OnBufferSwitchThread and EndBufferSwitchThread read them.
    EnterCriticalSection(&m_streamLock);
    m_halfEvents[0] = events[0];
    m_halfEvents[1] = events[1];
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, &DriverInstance::BufferSwitchThreadEntry, this, 0, &threadId);
    m_bufferSwitchThread = thread;
    m_bufferSwitchThreadId = thread != nullptr ? threadId : 0;
    LeaveCriticalSection(&m_streamLock);
    if (thread == nullptr) {
        // Without a thread there is nothing to wait for: the events go again.
        EndBufferSwitchThread(true);
        return ASE_HWMalfunction;
    }
    // Waits until the thread reports that it has started, or has already ended, so start cannot
    // hang on a thread that died early.
    while (!m_threadStarted && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT)
        Sleep(0);

    m_stalledReset = false;
    // The count is odd only while the start request is pending. Example: from 4 it is 5 during
    // SendStart and 6 after, so an activity check that sees 5, or 4 before and 6 after, is
    // discarded.
    m_streamChanges.fetch_add(1, std::memory_order_acq_rel);
    m_running = true;
    m_lastStatus = 0;
    // Running is set before the request and cleared again if the master refuses it.
    const bool started = SendStart(m_masterSlot);
    if (!started)
        m_running = false;
    m_streamChanges.fetch_add(1, std::memory_order_acq_rel);
    return started ? ASE_OK : ASE_HWMalfunction;
}

ASIOError DriverInstance::stop()
{
    // Cleared first; the stop request goes to the master only while its handle is open.
    m_running = false;
    const bool open = MasterOpen();
    if (open)
        SendStop(m_masterSlot);
    m_stopRequest = true;
    // The thread ends even when the device is gone: a driver that cannot
    // reach its master must still not leave a thread waiting on its events.
    EndBufferSwitchThread(open);
    // A closed master reports a hardware fault, though the thread has already been ended.
    return open ? ASE_OK : ASE_HWMalfunction;
}

bool DriverInstance::OnBufferSwitchThread()
{
    EnterCriticalSection(&m_streamLock);
    // A thread id counts only while a thread handle is published, so a stale id from an ended
    // thread never matches.
    const bool on = m_bufferSwitchThread != nullptr && GetCurrentThreadId() == m_bufferSwitchThreadId;
    LeaveCriticalSection(&m_streamLock);
    return on;
}

void DriverInstance::EndBufferSwitchThread(bool tellDevice)
{
    // A host that stops from inside its buffer switch, or from a message the
    // status poll sent, is on the thread itself, which cannot wait for its
    // own end: it leaves its loop once the host returns, and the next stop
    // from another thread (or the release) waits for it and closes it.
    if (OnBufferSwitchThread()) {
        m_stopRequest = true;
        return;
    }
    // One stopper at a time. The device-event thread's stop after a removal
    // races the host's own stop and disposeBuffers: the one that comes second
    // waits here until the first has seen the thread end, so neither returns
    // while the host's callback may still write the buffers.
    EnterCriticalSection(&m_stopLock);
    // The handles are snapshotted and the stream lock dropped before waiting, so that the ending
    // thread can still take it.
    EnterCriticalSection(&m_streamLock);
    HANDLE thread = m_bufferSwitchThread;
    HANDLE events[2] = {m_halfEvents[0], m_halfEvents[1]};
    LeaveCriticalSection(&m_streamLock);
    // With neither a thread nor events, as on a second stop, there is nothing to end.
    if (thread != nullptr || events[0] != nullptr) {
        m_stopRequest = true;
        // The master drops the events only when both exist and it can still be reached.
        if (tellDevice && events[0] != nullptr && events[1] != nullptr && MasterOpen())
            SendReleaseEvents(m_masterSlot);
        // Both events are signalled so that a wait on either half returns and the stop request is
        // seen.
        for (HANDLE event : events) {
            if (event != nullptr)
                SetEvent(event);
        }
        // No time limit: a callback still running after a bounded wait would
        // write buffers that the host frees once stop has returned.
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        for (HANDLE event : events) {
            if (event != nullptr)
                CloseHandle(event);
        }
        // The handles are forgotten only now, so that the thread can still
        // tell it is the thread while it runs.
        EnterCriticalSection(&m_streamLock);
        m_bufferSwitchThread = nullptr;
        m_bufferSwitchThreadId = 0;
        m_halfEvents[0] = m_halfEvents[1] = nullptr;
        LeaveCriticalSection(&m_streamLock);
    }
    LeaveCriticalSection(&m_stopLock);
}

ASIOError DriverInstance::controlPanel()
{
    // An open control panel window, found by its class name, is brought to the front rather than
    // starting a second one.
    HWND window = FindWindowA("{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel", nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        return ASE_OK;
    }
    const char* program = DriverRegistry::ControlPanelPath();
    // A missing path or a failed launch still reports ASE_OK.
    if (program != nullptr)
        ShellExecuteA(nullptr, "open", program, nullptr, nullptr, SW_SHOWNORMAL);
    return ASE_OK;
}
