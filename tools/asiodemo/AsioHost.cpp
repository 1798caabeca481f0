/*
 * Hosts one ASIO driver per process. The constructor loads the driver's library, gets its class
 * factory through DllGetClassObject and creates the IASIO object, then stores itself in s_host so
 * the static callbacks, which carry no context, can reach it. CreateOutputs must run before Play
 * because it creates the buffer halves and registers the callback table. Play starts the driver
 * and blocks on an event while Serve, on the driver's thread, timestamps and fills each half; the
 * last wanted switch or a reset request sets that event.
 */
#include "AsioHost.h"

#include <chrono>

namespace asiodemo {

namespace {

std::int64_t SteadyNowNs()
{
    // Steady clock, so arrival and fill times can be subtracted across the run; only differences
    // between them mean anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

AsioHost::AsioHost(const InstalledDriver& driver)
{
    // Callbacks reach the host only through s_host, so a second instance would take them over from
    // the first.
    if (s_host != nullptr)
        throw HostError("one ASIO host per process");
    m_library = LoadLibraryA(driver.library.c_str());
    if (m_library == nullptr)
        throw HostError("cannot load " + driver.library);
    const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_library, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    if (getClassObject == nullptr ||
        getClassObject(driver.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
        // No driver object exists yet, and a throwing constructor runs no destructor, so the
        // library is freed here.
        FreeLibrary(m_library);
        throw HostError(driver.library + " serves no class factory for the driver");
    }
    // The ASIO convention: the class ID is also the driver interface's ID.
    const HRESULT created = factory->CreateInstance(nullptr, driver.clsid, reinterpret_cast<void**>(&m_driver));
    factory->Release();
    if (created != S_OK || m_driver == nullptr) {
        FreeLibrary(m_library);
        throw HostError("the class factory did not create the driver");
    }
    // s_host is set only once the driver exists, so a failed construction leaves it null.
    s_host = this;
    m_callbacks = {&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};
}

AsioHost::~AsioHost()
{
    // Stop and disposeBuffers only follow a successful createBuffers; otherwise the driver is just
    // released.
    if (m_buffersCreated) {
        m_driver->stop();
        m_driver->disposeBuffers();
    }
    m_driver->Release();
    // FreeLibrary comes after Release because the driver's code lives in that library.
    FreeLibrary(m_library);
    if (m_done != nullptr)
        CloseHandle(m_done);
    s_host = nullptr;
}

std::string AsioHost::ErrorMessage()
{
    char text[128] = {};
    m_driver->getErrorMessage(text);
    // Forces a terminator in case the driver fills all 128 bytes, so the string stops inside text.
    text[sizeof text - 1] = '\0';
    return text;
}

void AsioHost::CreateOutputs(LONG channels, LONG frames)
{
    // Each entry is an output, and the driver fills in both buffer pointers; channels 2 asks for
    // outputs 0 and 1.
    m_buffers.assign(static_cast<std::size_t>(channels), ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}});
    for (LONG c = 0; c < channels; ++c)
        m_buffers[static_cast<std::size_t>(c)].channelNum = c;
    m_frames = frames;
    const ASIOError error = m_driver->createBuffers(m_buffers.data(), channels, frames, &m_callbacks);
    if (error != ASE_OK)
        throw HostError("createBuffers refused " + std::to_string(frames) + " frames (error " +
                        std::to_string(error) + "): " + ErrorMessage());
    m_buffersCreated = true;
    // Hosts ask once whether the driver wants to hear when a half is filled.
    m_useOutputReady = m_driver->outputReady() == ASE_OK;
}

AsioHost::Played AsioHost::Play(const Signal& signal, std::size_t switches, DWORD limitMs,
                                const std::function<std::string()>& describeStall)
{
    m_signal = &signal;
    m_nextFrame = 0;
    m_expectedPosition = -1;
    m_wanted = switches;
    // Slots are sized here, so Serve only writes existing elements on the driver's thread and
    // never reallocates.
    m_arrivals.assign(switches, 0);
    m_filled.assign(switches, 0);
    m_arrived = 0;
    // Manual-reset event, so it stays signalled even if SetEvent runs before the wait starts.
    m_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);

    Played played;
    const ASIOError started = m_driver->start();
    if (started != ASE_OK)
        throw HostError("start failed (error " + std::to_string(started) + "): " + ErrorMessage());
    const bool allArrived = WaitForSingleObject(m_done, limitMs) == WAIT_OBJECT_0;
    if (!allArrived)
        played.stall = describeStall();
    // A reset request also sets the event, so a signalled wait alone does not prove every switch
    // arrived.
    played.completed = allArrived && !m_resetRequested;
    m_driver->stop();

    // Switches keep arriving until stop takes effect and m_arrived can pass switches, so it is
    // clamped to the recorded slots.
    const std::size_t arrived = std::min(m_arrived.load(), switches);
    played.arrivalsNs.assign(m_arrivals.begin(), m_arrivals.begin() + static_cast<std::ptrdiff_t>(arrived));
    played.filledNs.assign(m_filled.begin(), m_filled.begin() + static_cast<std::ptrdiff_t>(arrived));
    played.resetRequested = m_resetRequested;
    played.positionJumps = m_positionJumps;
    played.overloads = m_overloads;
    return played;
}

// Runs on the driver's buffer-switch thread: the host has the half until the
// next switch, so it fills it now.
void AsioHost::Serve(LONG half, const ASIOTime* time)
{
    const std::size_t n = m_arrived.load(std::memory_order_relaxed);
    if (n < m_wanted)
        m_arrivals[n] = SteadyNowNs();

    if (time != nullptr && (time->timeInfo.flags & kSamplePositionValid) != 0) {
        const ASIOSamples& p = time->timeInfo.samplePosition;
        // The 64-bit position comes in two 32-bit halves: hi 1, lo 16 gives 4294967312.
        const auto position = static_cast<std::int64_t>((static_cast<std::uint64_t>(p.hi) << 32) | p.lo);
        // With 256 frames, position 1024 makes 1280 expected; a switch at 1536 counts one jump.
        if (m_expectedPosition >= 0 && position != m_expectedPosition)
            m_positionJumps.fetch_add(1, std::memory_order_relaxed);
        m_expectedPosition = position + m_frames;
    }

    for (ASIOBufferInfo& buffer : m_buffers)
        m_signal->Fill(static_cast<unsigned>(buffer.channelNum), m_nextFrame,
                       static_cast<std::int32_t*>(buffer.buffers[half]), m_frames);
    m_nextFrame += static_cast<std::uint64_t>(m_frames);
    if (m_useOutputReady)
        m_driver->outputReady();
    if (n < m_wanted)
        m_filled[n] = SteadyNowNs();

    // Release store publishes the times written above to Play, which reads the count after the
    // wait.
    m_arrived.store(n + 1, std::memory_order_release);
    // Only the switch that brings the count to exactly m_wanted sets the event.
    if (n + 1 == m_wanted)
        SetEvent(m_done);
}

void AsioHost::BufferSwitch(LONG half, ASIOBool)
{
    s_host->Serve(half, nullptr);
}

ASIOTime* AsioHost::BufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool)
{
    s_host->Serve(half, time);
    return nullptr;
}

void AsioHost::SampleRateDidChange(ASIOSampleRate) {}

LONG AsioHost::AsioMessage(LONG selector, LONG value, void*, double*)
{
    switch (selector) {
    case kAsioSelectorSupported:
        // Answers 1 only for the selectors handled below.
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                       value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo || value == kAsioOverload
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        // The driver needs the host to tear down and start over; the demo
        // stops here and says so.
        s_host->m_resetRequested = true;
        // Wakes Play so it stops waiting for switches after the reset.
        if (s_host->m_done != nullptr)
            SetEvent(s_host->m_done);
        return 1;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
        return 1;
    case kAsioOverload:
        s_host->m_overloads.fetch_add(1, std::memory_order_relaxed);
        return 0;
    default:
        // Buffer-size changes are not followed: answering 0 makes the
        // driver ask for a reset instead.
        return 0;
    }
}

} // namespace asiodemo
