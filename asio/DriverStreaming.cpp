// The buffer-switch thread, the status poll and the device-event thread.
#include "DriverInstance.h"

namespace {

// Shared by every driver object of the process: the scheduler's module and
// entries, and the buffer-switch threads running. Buffer-switch threads of
// two driver objects are not expected to start or end at the same moment.
using SetCharacteristics = HANDLE(WINAPI*)(LPCSTR, LPDWORD);
using RevertCharacteristics = BOOL(WINAPI*)(HANDLE);
using SetPriority = BOOL(WINAPI*)(HANDLE, AVRT_PRIORITY);

HMODULE g_avrt = nullptr;
SetCharacteristics g_setCharacteristics = nullptr;
RevertCharacteristics g_revertCharacteristics = nullptr;
SetPriority g_setPriority = nullptr;
LONG g_bufferSwitchThreads = 0;

// The longest a running stream goes without a switch (a half lasts at most
// 2048 frames, 47 ms at 44.1 kHz) before the thread asks whether it still runs.
constexpr DWORD kSwitchPatienceMs = 250;

ASIOTimeStamp GetSystemTimeNs()
{
    const ULONGLONG nanoseconds = static_cast<ULONGLONG>(timeGetTime()) * 1'000'000ull;
    return {static_cast<ULONG>(nanoseconds >> 32), static_cast<ULONG>(nanoseconds)};
}

ASIOSamples Split(ULONGLONG value)
{
    return {static_cast<ULONG>(value >> 32), static_cast<ULONG>(value)};
}

} // namespace

DWORD WINAPI DriverInstance::BufferSwitchThreadEntry(LPVOID self)
{
    static_cast<DriverInstance*>(self)->BufferSwitchThread();
    return 0;
}

void DriverInstance::BufferSwitchThread()
{
    EnterCriticalSection(&m_streamLock);
    const HANDLE events[2] = {m_halfEvents[0], m_halfEvents[1]};
    LeaveCriticalSection(&m_streamLock);

    if (g_avrt == nullptr) {
        g_avrt = LoadLibraryA("avrt.dll");
        if (g_avrt != nullptr) {
            g_setCharacteristics =
                reinterpret_cast<SetCharacteristics>(GetProcAddress(g_avrt, "AvSetMmThreadCharacteristicsA"));
            g_revertCharacteristics =
                reinterpret_cast<RevertCharacteristics>(GetProcAddress(g_avrt, "AvRevertMmThreadCharacteristics"));
            g_setPriority = reinterpret_cast<SetPriority>(GetProcAddress(g_avrt, "AvSetMmThreadPriority"));
        }
    }
    if (g_bufferSwitchThreads++ == 0)
        timeBeginPeriod(1);
    if (g_avrt != nullptr) {
        DWORD taskIndex = 0;
        HANDLE task = g_setCharacteristics != nullptr ? g_setCharacteristics("Pro Audio", &taskIndex) : nullptr;
        if (task != nullptr && g_setPriority != nullptr)
            g_setPriority(task, AVRT_PRIORITY_CRITICAL);
    } else {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }

    PositionRecord position{};
    QueryPosition(m_masterSlot, &position);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    m_threadStarted = true;

    if (events[0] != nullptr && events[1] != nullptr) {
        do {
            const DWORD wait = WaitForMultipleObjects(2, events, FALSE, kSwitchPatienceMs);
            // Events closed under a thread that outlived its stop: nothing
            // more will ever arrive.
            if (wait == WAIT_FAILED)
                break;
            if (wait == WAIT_TIMEOUT) {
                CheckStreamAlive();
                continue;
            }
            if (!m_running)
                continue;
            if (m_stopRequest)
                break;
            ULONG index = wait - WAIT_OBJECT_0;
            if (index > 1)
                index = m_expectedHalf;
            // Both halves pending: the older one is served first, the newer
            // one on the next pass.
            if (index != m_expectedHalf && WaitForSingleObject(events[m_expectedHalf], 0) == WAIT_OBJECT_0) {
                SetEvent(events[index]);
                index = m_expectedHalf;
            }
            m_expectedHalf = index == 0 ? 1 : 0;
            PositionRecord now{};
            if (QueryPosition(m_masterSlot, &now))
                m_kernelPosition = now.frames;
            QueryPerformanceCounter(&counter);
            m_eventTime = counter.QuadPart;
            DispatchBufferSwitch(index == 0 ? 1 : 0);
        } while (!m_stopRequest);
    }

    if (--g_bufferSwitchThreads == 0) {
        if (g_avrt != nullptr) {
            FreeLibrary(g_avrt);
            g_avrt = nullptr;
            g_setCharacteristics = nullptr;
            g_revertCharacteristics = nullptr;
            g_setPriority = nullptr;
        }
        timeEndPeriod(1);
    }
}

// No switch for a while: a stream the kernel driver stopped on its own (a
// restart after a rate or format change that the device refused) sends no
// switch and no status any more, so the host is asked for a reset, once per
// start, as after a device change.
void DriverInstance::CheckStreamAlive()
{
    if (!m_running || m_stopRequest || m_stalledReset || m_callbacks == nullptr || !MasterOpen())
        return;
    const ULONG changes = m_streamChanges.load(std::memory_order_acquire);
    if ((changes & 1) != 0)
        return;
    ULONG active = 1;
    if (!QueryActive(m_masterSlot, &active) || active != 0)
        return;
    if (!m_running || m_stopRequest || m_streamChanges.load(std::memory_order_acquire) != changes)
        return;
    m_stalledReset = true;
    HostMessage(kAsioResetRequest, 0);
}

void DriverInstance::DispatchBufferSwitch(ULONG half)
{
    ASIOCallbacks* callbacks = m_callbacks;
    if (m_running && callbacks != nullptr) {
        m_lastHalf = static_cast<USHORT>(half);
        const ASIOTimeStamp systemTime = GetSystemTimeNs();
        ASIOSamples previous{};
        m_switchStamp.Load(&previous, nullptr);
        const ASIOSamples position =
            Split(((static_cast<ULONGLONG>(previous.hi) << 32) | previous.lo) + static_cast<ULONG>(m_bufferSize));
        m_switchStamp.Store(position, systemTime);
        if (m_livePosition == 0) {
            m_timeInfo.timeInfo.samplePosition = position;
            m_timeInfo.timeCode.timeCodeSamples = position;
            m_timeInfo.timeInfo.systemTime = systemTime;
        } else {
            // The event time stays in performance-counter ticks, as read.
            m_timeInfo.timeInfo.samplePosition = Split(m_kernelPosition);
            const ASIOSamples time = Split(static_cast<ULONGLONG>(m_eventTime));
            m_timeInfo.timeInfo.systemTime = {time.hi, time.lo};
            m_timeInfo.timeCode.timeCodeSamples = m_timeInfo.timeInfo.samplePosition;
        }
        if (m_timeInfoMode && callbacks->bufferSwitchTimeInfo != nullptr) {
            // Changes are taken before the host sees the time info and only
            // those are cleared after: one made while the host works on this
            // half goes into the next time info.
            const ULONG changes = m_timeInfoChanges.exchange(0, std::memory_order_acquire);
            m_timeInfo.timeInfo.sampleRate = m_sampleRate.load(std::memory_order_relaxed);
            m_timeInfo.timeInfo.flags |= changes;
            callbacks->bufferSwitchTimeInfo(&m_timeInfo, static_cast<LONG>(half), m_directProcess);
            m_timeInfo.timeInfo.flags &= ~changes;
        } else if (callbacks->bufferSwitch != nullptr) {
            callbacks->bufferSwitch(static_cast<LONG>(half), m_directProcess);
        }
    }
    if (!m_outputReadySeen && m_running && m_callbacks != nullptr)
        PollStatus(half);
}

ASIOError DriverInstance::outputReady()
{
    m_outputReadySeen = true;
    if (m_running && m_callbacks != nullptr)
        PollStatus(m_lastHalf);
    return ASE_OK;
}

void DriverInstance::PollStatus(ULONG half)
{
    if (!MasterOpen() || !m_running)
        return;
    if (SendHalfDone(m_masterSlot, half != 0 ? 1 : 0)) {
        m_lastStatus = 0;
        return;
    }
    ULONG status = 0;
    QueryStatus(m_masterSlot, &status);
    ++m_refusedPolls;
    if (status == m_lastStatus)
        return;
    if (status & kStatusBufferSizeChanged) {
        BufferSizesRecord sizes{};
        const LONG preferred = QueryBufferSizes(m_masterSlot, &sizes) ? static_cast<LONG>(sizes.preferred) : 0;
        if (HostMessage(kAsioBufferSizeChange, preferred) == 0)
            HostMessage(kAsioResetRequest, 0);
    }
    if (status & kStatusRestarted)
        HostMessage(kAsioResetRequest, 0);
    if (m_vendorRequests) {
        if (status & kStatusExternalClockOtherRate)
            HostMessage(208, 0);
        if (status & kStatusNoClock)
            HostMessage(209, 0);
        if (m_statusMessages != 0) {
            if (status & kStatusHub1)
                HostMessage(201, 0);
            if (status & kStatusHub2)
                HostMessage(204, 0);
            if (status & kStatusHub3)
                HostMessage(205, 0);
            if (status & kStatusHub4)
                HostMessage(206, 0);
        }
    }
    m_lastStatus = status;
}

bool DriverInstance::StartDeviceEventThread()
{
    m_deviceEventQuit = 0;
    m_deviceChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (m_deviceChangeEvent == nullptr)
        return false;
    m_deviceEventThread =
        CreateThread(nullptr, 0, &DriverInstance::DeviceEventThreadEntry, this, 0, &m_deviceEventThreadId);
    if (m_deviceEventThread == nullptr) {
        CloseHandle(m_deviceChangeEvent);
        m_deviceChangeEvent = nullptr;
        return false;
    }
    for (ULONG k = 0; k < m_deviceCount; ++k)
        SendNotifyEvent(k, m_deviceChangeEvent);
    return true;
}

DWORD WINAPI DriverInstance::DeviceEventThreadEntry(LPVOID self)
{
    static_cast<DriverInstance*>(self)->DeviceEventThread();
    return 0;
}

void DriverInstance::DeviceEventThread()
{
    EnterCriticalSection(&m_streamLock);
    HANDLE event = m_deviceChangeEvent;
    LeaveCriticalSection(&m_streamLock);
    WaitForSingleObject(event, INFINITE);
    if (m_deviceEventQuit != 0)
        return;
    if (m_initialised) {
        HostMessage(kAsioResetRequest, 0);
        if (m_vendorRequests)
            HostMessage(207, 0);
        if (m_running)
            stop();
    }
    CloseDevices();
}

void DriverInstance::StopDeviceEventThread()
{
    // Only the first caller sends the releases and closes the event; the
    // thread's handle goes to whoever can wait for it (not the thread itself).
    EnterCriticalSection(&m_streamLock);
    const bool onThread = m_deviceEventThread != nullptr && GetCurrentThreadId() == m_deviceEventThreadId;
    m_deviceEventQuit = 1;
    HANDLE event = m_deviceChangeEvent;
    HANDLE thread = onThread ? nullptr : m_deviceEventThread;
    if (!onThread)
        m_deviceEventThread = nullptr;
    m_deviceChangeEvent = nullptr;
    LeaveCriticalSection(&m_streamLock);

    if (event != nullptr) {
        for (ULONG k = 0; k < m_deviceCount; ++k)
            SendNotifyRelease(k);
    }
    if (event != nullptr && thread != nullptr)
        SetEvent(event);
    // No time limit: the thread's work is bounded, and neither the driver
    // lock nor the object may go while it runs.
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    if (event != nullptr)
        CloseHandle(event);
}
