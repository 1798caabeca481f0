// The demo's ASIO host: it loads a driver the way hosts do (the driver's
// library by the path its class names, DllGetClassObject, the class factory,
// IASIO), creates output buffers and plays a signal, recording when each
// buffer switch reached it. ASIO callbacks carry no context, so there is one
// host per process.
#pragma once

#include "DriverList.h"
#include "Signal.h"

#include "asiosdk/IAsio.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace asiodemo {

// A step of the host sequence the driver refused.
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AsioHost
{
public:
    // Loads the driver's library and creates the driver; throws HostError.
    explicit AsioHost(const InstalledDriver& driver);
    // Stops, disposes of the buffers, releases the driver and frees its library.
    ~AsioHost();
    AsioHost(const AsioHost&) = delete;
    AsioHost& operator=(const AsioHost&) = delete;

    IASIO& Driver() { return *m_driver; }
    // The driver's own text for its last error.
    std::string ErrorMessage();

    // Creates one buffer pair per output channel (the first `channels`).
    void CreateOutputs(LONG channels, LONG frames);

    // What came of playing.
    struct Played {
        bool completed = false;       // every switch asked for arrived
        bool resetRequested = false;  // the driver asked the host to reset
        std::vector<std::int64_t> arrivalsNs; // when each switch reached the host
        std::vector<std::int64_t> filledNs;   // when the host had filled that half and said so
        std::size_t positionJumps = 0; // switches whose sample position did not follow the last's
        std::size_t overloads = 0;
        std::string stall;             // what `describeStall` said when switches stopped coming
    };
    // Starts the driver and fills each half it hands over with the signal's
    // next frames until `switches` switches arrived, then stops it. Waits at
    // most `limitMs` for them; when they do not come, asks `describeStall`
    // how things stand before stopping.
    Played Play(const Signal& signal, std::size_t switches, DWORD limitMs,
                const std::function<std::string()>& describeStall);

private:
    static void BufferSwitch(LONG half, ASIOBool direct);
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool direct);
    static void SampleRateDidChange(ASIOSampleRate rate);
    static LONG AsioMessage(LONG selector, LONG value, void* message, double* opt);
    void Serve(LONG half, const ASIOTime* time);

    static inline AsioHost* s_host = nullptr;

    HMODULE m_library = nullptr;
    IASIO* m_driver = nullptr;
    ASIOCallbacks m_callbacks{};
    std::vector<ASIOBufferInfo> m_buffers;
    LONG m_frames = 0;
    bool m_buffersCreated = false;
    bool m_useOutputReady = false;

    // Shared with the driver's buffer-switch thread while playing.
    const Signal* m_signal = nullptr;
    std::uint64_t m_nextFrame = 0;
    std::int64_t m_expectedPosition = -1;
    std::size_t m_wanted = 0;
    std::vector<std::int64_t> m_arrivals;
    std::vector<std::int64_t> m_filled;
    std::atomic<std::size_t> m_arrived{0};
    std::atomic<std::size_t> m_positionJumps{0};
    std::atomic<std::size_t> m_overloads{0};
    std::atomic<bool> m_resetRequested{false};
    HANDLE m_done = nullptr;
};

} // namespace asiodemo
