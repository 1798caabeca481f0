// The format kernels on the audio path, each against a memcpy of the bytes it
// writes (the floor any conversion pays) and, for conversions, against a naive
// converter that decides the formats per sample.
#include "BenchRatio.h"
#include "FormatKernels.h"
#include "FormatRunners.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A whole client block: 2048 frames of 4 interleaved channels.
constexpr ULONG kFrames = 2048;
constexpr ULONG kChannels = 4;
constexpr ULONG kSamples = kFrames * kChannels;

std::vector<BYTE> RandomBuffer(size_t bytes)
{
    std::mt19937 random(1);
    std::vector<BYTE> buffer(bytes);
    for (BYTE& b : buffer)
        b = static_cast<BYTE>(random());
    return buffer;
}

void BM_Memcpy(benchmark::State& state, ULONG bytesPerSample)
{
    const std::vector<BYTE> source = RandomBuffer(kSamples * bytesPerSample);
    std::vector<BYTE> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK_CAPTURE(BM_Memcpy, bytes2, 2);
BENCHMARK_CAPTURE(BM_Memcpy, bytes3, 3);
BENCHMARK_CAPTURE(BM_Memcpy, bytes4, 4);

// A whole interleaved buffer through TransferRun: every channel, unity gain.
void BM_TransferRun(benchmark::State& state, ULONG destinationCode, ULONG sourceCode)
{
    const ChannelRun sourceRun{sourceCode, kChannels, 0, kChannels};
    const ChannelRun destinationRun{destinationCode, kChannels, 0, kChannels};
    const std::vector<BYTE> source = RandomBuffer(kSamples * SampleBytes(sourceCode));
    std::vector<BYTE> destination(kSamples * SampleBytes(destinationCode));
    for (auto _ : state) {
        TransferRun(kFrames, false, sourceRun, source.data(), destinationRun, destination.data(), nullptr);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(destination.size()));
}
BENCHMARK_CAPTURE(BM_TransferRun, le32_same_format, SAMPLE_LE32, SAMPLE_LE32);
BENCHMARK_CAPTURE(BM_TransferRun, le16_to_le24, SAMPLE_LE24, SAMPLE_LE16);
BENCHMARK_CAPTURE(BM_TransferRun, le16_to_le32, SAMPLE_LE32, SAMPLE_LE16);
BENCHMARK_CAPTURE(BM_TransferRun, le24_to_le16, SAMPLE_LE16, SAMPLE_LE24);
BENCHMARK_CAPTURE(BM_TransferRun, le24_to_le32, SAMPLE_LE32, SAMPLE_LE24);
BENCHMARK_CAPTURE(BM_TransferRun, le32_to_le16, SAMPLE_LE16, SAMPLE_LE32);
BENCHMARK_CAPTURE(BM_TransferRun, le32_to_le24, SAMPLE_LE24, SAMPLE_LE32);

VELMORA_BENCH_RATIO(BM_TransferRun/le32_same_format, BM_Memcpy/bytes4);
VELMORA_BENCH_RATIO(BM_TransferRun/le16_to_le24, BM_Memcpy/bytes3);
VELMORA_BENCH_RATIO(BM_TransferRun/le16_to_le32, BM_Memcpy/bytes4);
VELMORA_BENCH_RATIO(BM_TransferRun/le24_to_le16, BM_Memcpy/bytes2);
VELMORA_BENCH_RATIO(BM_TransferRun/le24_to_le32, BM_Memcpy/bytes4);
VELMORA_BENCH_RATIO(BM_TransferRun/le32_to_le16, BM_Memcpy/bytes2);
VELMORA_BENCH_RATIO(BM_TransferRun/le32_to_le24, BM_Memcpy/bytes3);

// The converter one would write without kernels: the formats are read from
// memory the compiler must assume changes, and switched on for every sample.
struct NaiveFormats {
    volatile ULONG source;
    volatile ULONG destination;
};

void NaiveConvert(const NaiveFormats& formats, const BYTE* source, BYTE* destination, ULONG samples)
{
    for (ULONG i = 0; i < samples; ++i) {
        ULONG value = 0;
        switch (formats.source) {
        case SAMPLE_LE16:
            value = ULONG{source[1]} << 24 | ULONG{source[0]} << 16;
            source += 2;
            break;
        case SAMPLE_LE24:
            value = ULONG{source[2]} << 24 | ULONG{source[1]} << 16 | ULONG{source[0]} << 8;
            source += 3;
            break;
        default:
            value = ULONG{source[3]} << 24 | ULONG{source[2]} << 16 | ULONG{source[1]} << 8 | source[0];
            source += 4;
            break;
        }
        switch (formats.destination) {
        case SAMPLE_LE16:
            destination[0] = static_cast<BYTE>(value >> 16);
            destination[1] = static_cast<BYTE>(value >> 24);
            destination += 2;
            break;
        case SAMPLE_LE24:
            destination[0] = static_cast<BYTE>(value >> 8);
            destination[1] = static_cast<BYTE>(value >> 16);
            destination[2] = static_cast<BYTE>(value >> 24);
            destination += 3;
            break;
        default:
            std::memcpy(destination, &value, 4);
            destination += 4;
            break;
        }
    }
}

void BM_Naive(benchmark::State& state, ULONG destinationCode, ULONG sourceCode)
{
    NaiveFormats formats{sourceCode, destinationCode};
    const std::vector<BYTE> source = RandomBuffer(kSamples * SampleBytes(sourceCode));
    std::vector<BYTE> destination(kSamples * SampleBytes(destinationCode));
    for (auto _ : state) {
        NaiveConvert(formats, source.data(), destination.data(), kSamples);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(destination.size()));
}
BENCHMARK_CAPTURE(BM_Naive, le16_to_le24, SAMPLE_LE24, SAMPLE_LE16);
BENCHMARK_CAPTURE(BM_Naive, le16_to_le32, SAMPLE_LE32, SAMPLE_LE16);
BENCHMARK_CAPTURE(BM_Naive, le24_to_le16, SAMPLE_LE16, SAMPLE_LE24);
BENCHMARK_CAPTURE(BM_Naive, le24_to_le32, SAMPLE_LE32, SAMPLE_LE24);
BENCHMARK_CAPTURE(BM_Naive, le32_to_le16, SAMPLE_LE16, SAMPLE_LE32);
BENCHMARK_CAPTURE(BM_Naive, le32_to_le24, SAMPLE_LE24, SAMPLE_LE32);

VELMORA_BENCH_RATIO(BM_TransferRun/le16_to_le24, BM_Naive/le16_to_le24);
VELMORA_BENCH_RATIO(BM_TransferRun/le16_to_le32, BM_Naive/le16_to_le32);
VELMORA_BENCH_RATIO(BM_TransferRun/le24_to_le16, BM_Naive/le24_to_le16);
VELMORA_BENCH_RATIO(BM_TransferRun/le24_to_le32, BM_Naive/le24_to_le32);
VELMORA_BENCH_RATIO(BM_TransferRun/le32_to_le16, BM_Naive/le32_to_le16);
VELMORA_BENCH_RATIO(BM_TransferRun/le32_to_le24, BM_Naive/le32_to_le24);

// Gains: one gain for the whole buffer (a volume), one per channel (each
// channel its own pass), and accumulated (a mixer adding a source in).
void BM_Gain(benchmark::State& state, ULONG code, bool perChannel, bool accumulate)
{
    const ChannelRun run{code, kChannels, 0, kChannels};
    const std::vector<BYTE> source = RandomBuffer(kSamples * SampleBytes(code));
    std::vector<BYTE> destination(source.size());
    LONGLONG gains[kChannels] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
    if (perChannel) {
        gains[1] = 0x40000000;
        gains[2] = -0x123456789LL;
        gains[3] = 0x1C0000000LL;
    }
    for (auto _ : state) {
        TransferRun(kFrames, accumulate, run, source.data(), run, destination.data(), gains);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(destination.size()));
}
BENCHMARK_CAPTURE(BM_Gain, le16_volume, SAMPLE_LE16, false, false);
BENCHMARK_CAPTURE(BM_Gain, le32_volume, SAMPLE_LE32, false, false);
BENCHMARK_CAPTURE(BM_Gain, le32_per_channel, SAMPLE_LE32, true, false);
BENCHMARK_CAPTURE(BM_Gain, le32_mix, SAMPLE_LE32, false, true);

VELMORA_BENCH_RATIO(BM_Gain/le16_volume, BM_Memcpy/bytes2);
VELMORA_BENCH_RATIO(BM_Gain/le32_volume, BM_Memcpy/bytes4);
VELMORA_BENCH_RATIO(BM_Gain/le32_per_channel, BM_Memcpy/bytes4);
VELMORA_BENCH_RATIO(BM_Gain/le32_mix, BM_Memcpy/bytes4);

// Peak meters over every channel of a buffer.
void BM_Peaks(benchmark::State& state, ULONG code)
{
    const ChannelRun run{code, kChannels, 0, kChannels};
    const std::vector<BYTE> source = RandomBuffer(kSamples * SampleBytes(code));
    ULONG peaks[kChannels] = {};
    for (auto _ : state) {
        MeasureRunPeaks(kFrames, run, source.data(), peaks);
        benchmark::DoNotOptimize(peaks);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK_CAPTURE(BM_Peaks, le16, SAMPLE_LE16);
BENCHMARK_CAPTURE(BM_Peaks, le32, SAMPLE_LE32);

VELMORA_BENCH_RATIO(BM_Peaks/le16, BM_Memcpy/bytes2);
VELMORA_BENCH_RATIO(BM_Peaks/le32, BM_Memcpy/bytes4);

} // namespace
