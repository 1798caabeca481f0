// The ASIO streaming demo: on real time, the emulated kernel runs the Velmora
// driver over the simulated device, the client library lists the device, and
// this host loads the Velmora ASIO driver the way ASIO hosts do, plays a
// signal through it and reports when the buffer switches came.
#include "AsioHost.h"
#include "DemoOptions.h"
#include "DeviceXruns.h"
#include "DriverList.h"
#include "EmulatedDevice.h"
#include "Signal.h"
#include "SwitchTiming.h"
#include "WavFile.h"

#include "PlatformControl.h"
#include "paramlib/ParamBridgeControl.h"
#include "platform/RealTime.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

using namespace asiodemo;
namespace pl = velmora::paramlib;

constexpr int kFailed = 1;
constexpr int kBadOption = 2;
constexpr long kDefaultSeconds = 3;
// The host's last halves are still on their way to the device when it stops:
// the two it was filling and the one being played.
constexpr std::size_t kHalvesInFlightAtStop = 3;

// A bad option found only once the driver answers (a buffer size or rate it
// does not take).
struct BadOption {
    std::string reason;
};

// The simulated device as the client library knows it: its control filter's
// path becomes "LastPath" under the device's instance key.
pl::SimulatedDeviceConfig LibraryDevice(const std::string& controlPath)
{
    pl::SimulatedDeviceConfig device;
    device.key = "Velmora";
    for (std::uint8_t i = 0; i < 16; ++i) {
        device.deviceId[i] = static_cast<std::uint8_t>(0x10 + i);
        device.instanceId[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    device.controlPath = controlPath;
    return device;
}

// Busy threads at normal priority for as long as the run lasts: a loaded
// machine on demand.
class BusyLoad
{
public:
    explicit BusyLoad(long threads)
    {
        for (long i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                // Normal priority even when the demo itself runs at real-time
                // priority (under chrt), as the load of other programs would.
                const sched_param normal{};
                pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoad()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// The buffer size the options ask for, checked against the driver's range.
LONG ChooseBufferSize(IASIO& driver, long asked)
{
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (driver.getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK)
        throw HostError("getBufferSize failed");
    if (asked == 0)
        return preferred;
    if (asked == DemoOptions::kSmallestBuffer)
        return minimum;
    const bool inSteps = granularity > 0 ? (asked - minimum) % granularity == 0
                                         : granularity == -1 ? (asked & (asked - 1)) == 0 : asked == preferred;
    if (asked < minimum || asked > maximum || !inSteps) {
        throw BadOption{"buffer size " + std::to_string(asked) + " is not one the driver takes: " +
                        std::to_string(minimum) + " to " + std::to_string(maximum) + " frames in steps of " +
                        std::to_string(granularity) + " (preferred " + std::to_string(preferred) + ")"};
    }
    return static_cast<LONG>(asked);
}

// Sets the rate the options or the input file ask for; the driver's current one otherwise.
double ChooseRate(IASIO& driver, double asked)
{
    if (asked == 0) {
        double current = 0;
        if (driver.getSampleRate(&current) != ASE_OK)
            throw HostError("getSampleRate failed");
        return current;
    }
    if (driver.canSampleRate(asked) != ASE_OK)
        throw BadOption{"sample rate " + std::to_string(static_cast<long>(asked)) + " Hz is not one the device takes"};
    if (driver.setSampleRate(asked) != ASE_OK)
        throw HostError("setSampleRate(" + std::to_string(static_cast<long>(asked)) + ") failed");
    return asked;
}

// The 16-bit samples the device received, whole frames only.
std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes, unsigned channels)
{
    const std::size_t frameBytes = 2u * channels;
    std::vector<std::int16_t> samples(bytes.size() / frameBytes * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return samples;
}

// The host's first `frames` frames as the device carries them: the top 16
// bits of each 32-bit sample, interleaved.
std::vector<std::int16_t> HostFrames(const Signal& signal, unsigned channels, std::uint64_t frames)
{
    std::vector<std::int16_t> samples(frames * channels);
    std::vector<std::int32_t> channel(frames);
    for (unsigned c = 0; c < channels; ++c) {
        signal.Fill(c, 0, channel.data(), static_cast<long>(frames));
        for (std::uint64_t f = 0; f < frames; ++f)
            samples[f * channels + c] = static_cast<std::int16_t>(channel[f] >> 16);
    }
    return samples;
}

// Whether the emulated hardware and the audio threads ran at real-time
// priority, and how to grant it when they did not.
void ReportPriority()
{
    namespace vp = velmora::platform;
    switch (vp::RealTimeStatus()) {
    case vp::RealTimeGrant::Granted:
        std::printf("  real-time       granted: SCHED_FIFO %d for the bus, %d+-%d for \"Pro Audio\"\n",
                    vp::realtime::kServicePriority, vp::realtime::kProAudioPriority, vp::realtime::kProAudioBand);
        break;
    case vp::RealTimeGrant::Refused:
        std::printf("  real-time       refused: the bus and the audio threads ran at normal priority.\n"
                    "                  %s\n",
                    vp::RealTimeAdvice());
        break;
    case vp::RealTimeGrant::NotAsked:
        std::printf("  real-time       not asked for\n");
        break;
    }
}

int Run(const DemoOptions& options)
{
    std::optional<WavContent> input;
    if (!options.input.empty()) {
        try {
            input = ReadSoundFile(options.input);
        } catch (const std::exception& error) {
            throw BadOption{error.what()};
        }
    }

    const BusyLoad load(options.load);
    velmora::platform::UseRealTime();
    auto device = std::make_unique<EmulatedDevice>();
    InstallVelmoraDriver();
    pl::PlugDevice(LibraryDevice(device->ControlPath()));

    InstalledDriver chosen;
    for (const InstalledDriver& driver : InstalledDrivers())
        if (driver.name == "Velmora ASIO")
            chosen = driver;
    if (chosen.library.empty())
        throw HostError("no \"Velmora ASIO\" driver under HKEY_LOCAL_MACHINE\\Software\\ASIO");

    int status = 0;
    std::vector<std::uint8_t> received;
    unsigned outputs = 0;
    double rate = 0;
    std::vector<std::int16_t> hostFrames;
    std::uint64_t checkedFrames = 0;
    std::vector<double> latenessNs;
    std::vector<std::int64_t> handedBackNs;
    LONG halfFrames = 0;
    {
        AsioHost host(chosen);
        IASIO& driver = host.Driver();
        if (driver.init(nullptr) != ASIOTrue)
            throw HostError("init failed: " + host.ErrorMessage());
        char name[32] = {};
        driver.getDriverName(name);
        name[sizeof name - 1] = '\0';

        LONG inputs = 0, outputChannels = 0;
        if (driver.getChannels(&inputs, &outputChannels) != ASE_OK || outputChannels <= 0)
            throw HostError("the driver has no outputs: " + host.ErrorMessage());
        outputs = static_cast<unsigned>(outputChannels);
        for (LONG c = 0; c < outputChannels; ++c) {
            ASIOChannelInfo info{};
            info.channel = c;
            info.isInput = ASIOFalse;
            if (driver.getChannelInfo(&info) != ASE_OK || info.type != ASIOSTInt32LSB)
                throw HostError("output " + std::to_string(c) + " is not a 32-bit little-endian channel");
        }

        const LONG frames = ChooseBufferSize(driver, options.bufferSize);
        halfFrames = frames;
        rate = ChooseRate(driver, options.sampleRate != 0 ? options.sampleRate : input ? input->rate : 0);
        const Signal signal = input ? Signal(std::move(input->samples), input->channels, rate) : Signal(rate);
        if (input && input->rate != static_cast<unsigned>(rate))
            std::printf("note: %s is at %u Hz and plays at %.0f Hz\n", options.input.c_str(), input->rate, rate);

        // A file plays to its end, and two switches more carry its last half
        // out before the stop.
        const std::size_t switches =
            options.switches != 0 ? static_cast<std::size_t>(options.switches)
            : signal.FromFile()   ? static_cast<std::size_t>((signal.Frames() + frames - 1) / frames + 2)
                                  : static_cast<std::size_t>(std::ceil(
                                        static_cast<double>(options.seconds != 0 ? options.seconds : kDefaultSeconds) *
                                        rate / frames));

        host.CreateOutputs(outputChannels, frames);
        LONG inputLatency = 0, outputLatency = 0;
        driver.getLatencies(&inputLatency, &outputLatency);
        const double periodNs = 1e9 * frames / rate;

        std::printf("driver: %s (%s), %ld outputs, %.0f Hz, %ld frames per half, output latency %ld frames\n",
                    name, chosen.library.c_str(), static_cast<long>(outputChannels), rate,
                    static_cast<long>(frames), static_cast<long>(outputLatency));
        std::printf("playing: %s, %zu buffer switches (%.2f s)", signal.Describe(outputs).c_str(), switches,
                    static_cast<double>(switches) * periodNs / 1e9);
        if (options.load != 0)
            std::printf(", %ld busy threads beside it", options.load);
        std::printf("\n");
        std::fflush(stdout);

        // Generous: twice the nominal time and two seconds more.
        const auto limitMs = static_cast<DWORD>(2 * static_cast<double>(switches) * periodNs / 1e6 + 2000);
        const AsioHost::Played played =
            host.Play(signal, switches, limitMs, [&] { return device->DescribeBus(); });
        std::printf("buffer-switch timing:\n%s",
                    FormatTiming(SummariseSwitches(played.arrivalsNs, played.filledNs, periodNs)).c_str());
        latenessNs = HalfLatenessNs(played.arrivalsNs, played.filledNs, periodNs);
        handedBackNs = played.filledNs;
        ReportPriority();
        if (played.positionJumps != 0 || played.overloads != 0)
            std::printf("  sample position jumped %zu times; %zu overloads\n", played.positionJumps,
                        played.overloads);
        const std::size_t arrived = played.arrivalsNs.size();
        hostFrames = HostFrames(signal, outputs, static_cast<std::uint64_t>(arrived) * frames);
        checkedFrames = arrived > kHalvesInFlightAtStop
                            ? static_cast<std::uint64_t>(arrived - kHalvesInFlightAtStop) * frames
                            : 0;
        if (played.resetRequested) {
            std::fprintf(stderr, "the driver asked for a reset after %zu switches\n", played.arrivalsNs.size());
            status = kFailed;
        } else if (!played.completed) {
            std::fprintf(stderr, "only %zu of %zu buffer switches arrived within %lu ms; then:\n%s",
                         played.arrivalsNs.size(), switches, static_cast<unsigned long>(limitMs),
                         played.stall.c_str());
            status = kFailed;
        }
    }
    // The driver is stopped: what the device received is all it gets from the host.
    received = device->Received();
    const BusTimeline bus = device->Timeline();
    device.reset();

    const auto samples = Samples(received, outputs);
    const DeviceXruns xruns = CountXruns(samples, hostFrames, outputs, checkedFrames);
    const BusWindow window =
        BusWindowAround(static_cast<std::uint64_t>(halfFrames), rate, WorstHoldUpNs(latenessNs));
    std::printf("at the device (the host's frames from the end of start-up silence to the stop):\n%s%s",
                FormatXruns(xruns).c_str(),
                FormatBreakCauses(
                    ExplainBreaks(xruns, bus, window, handedBackNs, static_cast<std::uint64_t>(halfFrames),
                                  WriteAheadNs(rate)))
                    .c_str());
    WriteWav16(options.output, outputs, static_cast<unsigned>(rate), samples);
    std::printf("wrote %s: %u channels, %.0f Hz, %zu frames of 16-bit samples\n", options.output.c_str(), outputs,
                rate, samples.size() / outputs);
    return status;
}

// Every emulated thread must have ended once the driver and the device are gone.
int ShutDownPlatform(int status)
{
    if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
        return status;
    const std::string threads = velmora::platform::DescribeThreads();
    if (const std::size_t left = velmora::platform::Shutdown(); left != 0) {
        std::fprintf(stderr, "%zu emulated threads did not end:\n%s", left, threads.c_str());
        return kFailed;
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "velmora_asio_demo";
    DemoOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), error.c_str());
        return kBadOption;
    }
    if (options.help) {
        std::fputs(Usage(program).c_str(), stdout);
        return 0;
    }
    int status = kFailed;
    try {
        status = Run(options);
    } catch (const BadOption& bad) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), bad.reason.c_str());
        status = kBadOption;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
    }
    return ShutDownPlatform(status);
}
