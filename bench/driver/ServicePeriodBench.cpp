// One service period of the audio path: the engine advances its rings, the
// hub writes every render client's next block (4 channels of 16-bit samples,
// one period long) and the played frames are silenced, plus the output
// packet's fill and its hand-back. Measured against a memcpy of the bytes the
// clients write in that period; the counter ms_share is the period's cost as
// a share of the millisecond it serves.
#include "AudioHub.h"
#include "BenchRatio.h"
#include "StreamLayout.h"

#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// One period is 48 frames, so each client's block is 48 × 4 channels × 2 bytes = 384 bytes.
constexpr ULONG kPeriodFrames = 48;
constexpr ULONG kChannels = 4;
constexpr ULONG kBytesPerSample = 2;
constexpr ULONG kBlockBytes = kPeriodFrames * kChannels * kBytesPerSample;

const StreamEntry kOutputs[1] = {{SAMPLE_LE16, kChannels, 0, 0}};
const ULONG kRates[2] = {44100, 48000};
const ULONG kPeriods[2] = {46, 50};
const ULONG kMinimum[2] = {16, 16};

// The returned copy points at the namespace-scope arrays above, so its stream, rate and period
// pointers stay valid however long the copy is kept.
AudioConfiguration ProductLikeConfiguration()
{
    AudioConfiguration configuration{};
    configuration.configurationId = 7;
    configuration.outputDeviceChannels = kChannels;
    configuration.outputChannelCount = kChannels;
    configuration.outputStreamCount = 1;
    configuration.outputStreams = kOutputs;
    configuration.rateCount = 2;
    configuration.rates = kRates;
    configuration.periodFrames = kPeriods;
    configuration.minimumBufferFrames = kMinimum;
    configuration.maximumBufferFrames = 2048;
    configuration.maximumBlockFrames = 512;
    return configuration;
}

// A render client that hands the same block back every period.
class LoopClient final : public RenderClientCallback {
public:
    // The block is filled with a varying byte pattern, then handed to the hub before any period
    // runs, so the first measured period already has a block from each client.
    LoopClient(AudioHub& hub, const AudioConfiguration& configuration) : hub_(hub), block_(kBlockBytes)
    {
        for (std::size_t i = 0; i < block_.size(); ++i)
            block_[i] = static_cast<BYTE>(i * 13 + 1);
        client_ = hub_.AddRenderClient(this);
        client_->Configure(configuration, kPeriodFrames, kBytesPerSample, kChannels, 0);
        client_->SetBuffer(block_.data(), 0);
        hub_.SubmitRenderBlock(client_);
    }
    // Each period hands the same block back, so every period writes a full block per client
    // without any per-period filling.
    void OnPeriod(RenderHubClient* client) override
    {
        client->SetBuffer(block_.data(), 0);
        hub_.SubmitRenderBlock(client);
    }
    void OnFormatChange(RenderHubClient*, ULONG) override {}
    void OnHubFlags(RenderHubClient*, ULONG) override {}
    void OnStreamEvent(LONG) override {}

private:
    AudioHub& hub_;
    std::vector<BYTE> block_;
    RenderHubClient* client_;
};

void BM_ServicePeriod(benchmark::State& state)
{
    // The static initializer switches to the real-time clock once per process, shared by the 1-,
    // 4- and 16-client runs; DoNotOptimize keeps the flag from being dropped.
    static const bool clockChosen = [] {
        velmora::platform::UseRealTime();
        return true;
    }();
    benchmark::DoNotOptimize(clockChosen);
    const AudioConfiguration configuration = ProductLikeConfiguration();
    auto engine = std::make_unique<AudioEngine>();
    engine->ApplyConfiguration(configuration, 1);
    engine->SetSettlingTime(0);
    auto hub = std::make_unique<AudioHub>(*engine);
    std::vector<std::unique_ptr<LoopClient>> clients;
    // The argument sets the client count (1, 4 or 16), and each client submits its block in its
    // constructor.
    for (int64_t i = 0; i < state.range(0); ++i)
        clients.push_back(std::make_unique<LoopClient>(*hub, configuration));
    std::vector<BYTE> packet(kBlockBytes * 2);
    // The frame counter advances by one each iteration, so each pass of fill, period processing
    // and playback-done is given its own frame number.
    ULONG frame = 1000;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PUCHAR buffer = packet.data();
        engine->OnFill(frame + 7, kPeriodFrames, 0, &buffer, false, static_cast<LONG>(frame + 6), kPeriodFrames);
        benchmark::DoNotOptimize(engine->ProcessPeriod(frame, nullptr, kPeriodFrames, 0, kPeriodFrames, 0));
        engine->OnPlaybackDone(frame, kPeriodFrames, 0, packet.data());
        ++frame;
    }
    // Wall time per iteration in milliseconds; measured only around the loop, so the engine, hub
    // and client setup above is excluded. For example, 0.02 ms per 48-frame period reads as 2% of
    // the millisecond it serves.
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    state.counters["ms_share"] = elapsed.count() / static_cast<double>(state.iterations());
    // Clients hold a reference to the hub and the hub is built on the engine, so they are torn
    // down in that order.
    clients.clear();
    hub.reset();
    engine->Release();
}

void BM_MemcpyPeriod(benchmark::State& state)
{
    // It copies as many bytes as the clients write in one period, for example 16 clients × 384 =
    // 6144 bytes.
    const std::size_t bytes = kBlockBytes * static_cast<std::size_t>(state.range(0));
    std::vector<BYTE> source(bytes, 1);
    std::vector<BYTE> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

// Both benchmarks take the same client counts, so each ratio below compares a service period with
// a memcpy of the same number of bytes.
BENCHMARK(BM_ServicePeriod)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_MemcpyPeriod)->Arg(1)->Arg(4)->Arg(16);
VELMORA_BENCH_RATIO(BM_ServicePeriod/1, BM_MemcpyPeriod/1);
VELMORA_BENCH_RATIO(BM_ServicePeriod/4, BM_MemcpyPeriod/4);
VELMORA_BENCH_RATIO(BM_ServicePeriod/16, BM_MemcpyPeriod/16);

} // namespace
