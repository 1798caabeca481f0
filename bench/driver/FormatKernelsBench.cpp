// The format kernels on the audio path, each against a baseline measured in
// the same run: conversions against a memcpy of the bytes they write (the floor
// any conversion pays), in every kernel table, for a whole client block
// (2048 frames x 4 channels) and a mono one (2048 x 1); gains against a plain
// loop with one 64-bit multiply per sample, and 16-bit gains and mixing
// against the 32-bit ones; peak meters, in every kernel table, against a
// memcpy of the bytes they read. Every ratio with a goal is printed against it, and each goal gets a
// summary line.
#include "BenchRatio.h"
#include "FormatKernels.h"
#include "FormatRunners.h"
#include "KernelTestControl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using velmora::bench::RegisterRatio;

constexpr ULONG kFrames = 2048;

struct Shape {
    const char* name;
    ULONG channels;
};
constexpr Shape kShapes[] = {{"2048x4", 4}, {"2048x1", 1}};

struct Format {
    const char* name;
    ULONG code;
};
constexpr Format kFormats[] = {{"le16", SAMPLE_LE16}, {"le24", SAMPLE_LE24}, {"le32", SAMPLE_LE32},
                               {"be16", SAMPLE_BE16}, {"be24", SAMPLE_BE24}, {"am824", SAMPLE_AM824}};

// The kernel tables: the one chosen on processors with SSE4.1, the one for
// SSSE3 and the baseline every processor runs. Each is reached by hiding the
// features of the ones above it.
struct Table {
    const char* name;
    ULONG feature; // the feature this table needs
    ULONG hidden[2]; // the features hidden while it runs (0: none)
};
constexpr Table kTables[] = {
    {"sse4.1", PF_SSE4_1_INSTRUCTIONS_AVAILABLE, {0, 0}},
    {"ssse3", PF_SSSE3_INSTRUCTIONS_AVAILABLE, {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, 0}},
    {"sse2", PF_XMMI64_INSTRUCTIONS_AVAILABLE, {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, PF_SSSE3_INSTRUCTIONS_AVAILABLE}}};

// While alive, the kernels are selected from the given table.
class TableChoice {
public:
    explicit TableChoice(const Table& table) : table_(table) { Hide(true); }
    ~TableChoice() { Hide(false); }
    TableChoice(const TableChoice&) = delete;
    TableChoice& operator=(const TableChoice&) = delete;

    // False (and the benchmark skipped) where this processor lacks the table.
    static bool Runs(benchmark::State& state, const Table& table)
    {
        if (ExIsProcessorFeaturePresent(table.feature))
            return true;
        state.SkipWithError("this processor cannot run this table");
        return false;
    }

private:
    void Hide(bool hidden) const
    {
        for (ULONG feature : table_.hidden) {
            if (feature != 0)
                velmora::kernel::HideProcessorFeature(feature, hidden);
        }
    }

    const Table& table_;
};

std::vector<BYTE> RandomBuffer(size_t bytes)
{
    std::mt19937 random(1);
    std::vector<BYTE> buffer(bytes);
    for (BYTE& b : buffer)
        b = static_cast<BYTE>(random());
    return buffer;
}

template <class Body>
void Measure(benchmark::State& state, size_t bytesPerIteration, Body body)
{
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesPerIteration));
}

std::string MemcpyName(const Shape& shape, ULONG bytes)
{
    return "BM_Memcpy/" + std::string(shape.name) + "/bytes" + std::to_string(bytes);
}

// Benchmarks are registered at start-up, in this order, with their ratios.
template <class Function>
std::string Add(const std::string& name, Function function)
{
    // Each one three times, its median in the ratios: the machine may be busy.
    benchmark::RegisterBenchmark(name.c_str(), function)->MinTime(0.05)->Repetitions(3)->ReportAggregatesOnly(true);
    return name;
}

// ---- conversions ------------------------------------------------------------

void AddConversions()
{
    for (const Shape& shape : kShapes) {
        for (ULONG bytes = 2; bytes <= 4; ++bytes) {
            const size_t size = SIZE_T{kFrames} * shape.channels * bytes;
            Add(MemcpyName(shape, bytes), [size](benchmark::State& state) {
                const std::vector<BYTE> source = RandomBuffer(size);
                std::vector<BYTE> destination(size);
                Measure(state, size, [&] {
                    std::memcpy(destination.data(), source.data(), size);
                    benchmark::DoNotOptimize(destination.data());
                });
            });
        }
    }
    for (const Table& table : kTables) {
        for (const Shape& shape : kShapes) {
            const std::string goal = std::string("conversions, ") + table.name + " table, " + shape.name +
                                     ": kernel / memcpy of the destination bytes";
            for (const Format& from : kFormats) {
                for (const Format& to : kFormats) {
                    const ULONG samples = kFrames * shape.channels;
                    const std::string name = "BM_Convert/" + std::string(table.name) + "/" + shape.name + "/" +
                                             from.name + "_to_" + to.name;
                    Add(name, [=](benchmark::State& state) {
                        if (!TableChoice::Runs(state, table))
                            return;
                        const TableChoice selected(table);
                        const std::vector<BYTE> source = RandomBuffer(SIZE_T{samples} * SampleBytes(from.code));
                        std::vector<BYTE> destination(SIZE_T{samples} * SampleBytes(to.code));
                        Measure(state, destination.size(), [&] {
                            SelectFormatKernel(to.code, from.code, false)(source.data(), SampleBytes(from.code),
                                                                          destination.data(), SampleBytes(to.code),
                                                                          samples);
                        });
                    });
                    RegisterRatio(name, MemcpyName(shape, SampleBytes(to.code)), goal, 2.0);
                }
            }
        }
    }
}

// The same frames in the same format: one block move.
void AddBlockMove()
{
    const std::string name = Add("BM_TransferRun/2048x4/le32_same_format", [](benchmark::State& state) {
        const ChannelRun run{SAMPLE_LE32, 4, 0, 4};
        const std::vector<BYTE> source = RandomBuffer(SIZE_T{kFrames} * 16);
        std::vector<BYTE> destination(source.size());
        Measure(state, destination.size(), [&] {
            TransferRun(kFrames, false, run, source.data(), run, destination.data(), nullptr);
        });
    });
    RegisterRatio(name, MemcpyName(kShapes[0], 4), "same-format block move / memcpy (speed at least 0.9)", 1.0 / 0.9);
}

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

void AddNaiveConversions()
{
    for (const Format& from : kFormats) {
        for (const Format& to : kFormats) {
            if (from.code == to.code || (from.code & 0x40000000) != 0 || (to.code & 0x40000000) != 0)
                continue;
            const ULONG samples = kFrames * 4;
            const std::string name = "BM_Naive/2048x4/" + std::string(from.name) + "_to_" + to.name;
            Add(name, [=](benchmark::State& state) {
                NaiveFormats formats{from.code, to.code};
                const std::vector<BYTE> source = RandomBuffer(SIZE_T{samples} * SampleBytes(from.code));
                std::vector<BYTE> destination(SIZE_T{samples} * SampleBytes(to.code));
                Measure(state, destination.size(),
                        [&] { NaiveConvert(formats, source.data(), destination.data(), samples); });
            });
            const std::string kernel = "BM_Convert/sse4.1/2048x4/" + std::string(from.name) + "_to_" + to.name;
            RegisterRatio(kernel, name, "conversions / a converter switching per sample (at least 3x faster)",
                          1.0 / 3.0);
        }
    }
}

// ---- gains and mixing ---------------------------------------------------------

// One gain for every channel (a volume), one per channel, each stored or
// accumulated (a mixer adding a source in); unity accumulation is plain mixing.
constexpr LONGLONG kVolume[4] = {0x80000000, 0x80000000, 0x80000000, 0x80000000};
constexpr LONGLONG kPerChannel[4] = {0x80000000, 0x40000000, -0x123456789LL, 0x1C0000000LL};
constexpr LONGLONG kUnity[4] = {UNITY_GAIN, UNITY_GAIN, UNITY_GAIN, UNITY_GAIN};

void TransferAll(ULONG code, bool accumulate, const BYTE* source, BYTE* destination, const LONGLONG* gains)
{
    const ChannelRun run{code, 4, 0, 4};
    TransferRun(kFrames, accumulate, run, source, run, destination, gains);
}

// The loop one would write for per-channel gains: one 64-bit multiply per
// sample, rounded half up at the 32-bit scale, the result's top bytes stored.
template <class Sample>
void PlainGainLoop(const BYTE* source, BYTE* destination, ULONG frames, const LONGLONG* gains)
{
    constexpr int kShift = 32 - 8 * static_cast<int>(sizeof(Sample));
    for (ULONG frame = 0; frame < frames; ++frame) {
        for (ULONG channel = 0; channel < 4; ++channel) {
            Sample sample;
            std::memcpy(&sample, source, sizeof sample);
            const ULONGLONG x = static_cast<ULONGLONG>(static_cast<LONGLONG>(sample) << kShift);
            const ULONGLONG product = x * static_cast<ULONGLONG>(gains[channel]);
            const Sample result = static_cast<Sample>((product + 0x80000000u) >> (32 + kShift));
            std::memcpy(destination, &result, sizeof result);
            source += sizeof(Sample);
            destination += sizeof(Sample);
        }
    }
}

struct GainCase {
    const char* name;
    const LONGLONG* gains;
    bool accumulate;
};
constexpr GainCase kGainCases[] = {
    {"volume", kVolume, false}, {"per_channel", kPerChannel, false}, {"mix", kVolume, true},
    {"mix_unity", kUnity, true}};

std::string GainName(const char* format, const GainCase& c)
{
    return "BM_Gain/2048x4/" + std::string(format) + "_" + c.name;
}

void AddGains()
{
    const Format sizes[] = {kFormats[0], kFormats[2]};
    for (const GainCase& c : kGainCases) {
        for (const Format& format : sizes) {
            const size_t bytes = SIZE_T{kFrames} * 4 * SampleBytes(format.code);
            const std::string name = Add(GainName(format.name, c), [=](benchmark::State& state) {
                const std::vector<BYTE> source = RandomBuffer(bytes);
                std::vector<BYTE> destination(bytes);
                Measure(state, bytes,
                        [&] { TransferAll(format.code, c.accumulate, source.data(), destination.data(), c.gains); });
            });
            RegisterRatio(name.c_str(), MemcpyName(kShapes[0], SampleBytes(format.code)).c_str());
        }
        RegisterRatio(GainName("le16", c), GainName("le32", c),
                      "16-bit gain and mixing / 32-bit, per sample (no slower)", 1.0);
    }

    for (const Format& format : sizes) {
        const size_t bytes = SIZE_T{kFrames} * 4 * SampleBytes(format.code);
        const std::string name =
            Add("BM_PlainGainLoop/2048x4/" + std::string(format.name) + "_per_channel", [=](benchmark::State& state) {
                const std::vector<BYTE> source = RandomBuffer(bytes);
                std::vector<BYTE> destination(bytes);
                std::vector<BYTE> kernels(bytes);
                const auto loop = format.code == SAMPLE_LE16 ? PlainGainLoop<SHORT> : PlainGainLoop<LONG>;
                // The loop is the kernels' own arithmetic: both give the same bytes.
                loop(source.data(), destination.data(), kFrames, kPerChannel);
                TransferAll(format.code, false, source.data(), kernels.data(), kPerChannel);
                if (kernels != destination) {
                    state.SkipWithError("the plain loop and the kernels disagree");
                    return;
                }
                Measure(state, bytes, [&] {
                    loop(source.data(), destination.data(), kFrames, kPerChannel);
                    benchmark::DoNotOptimize(destination.data());
                });
            });
        RegisterRatio(GainName(format.name, kGainCases[1]), name,
                      "per-channel gains / a plain loop with one 64-bit multiply per sample", 0.5);
    }
}

// ---- peaks ----------------------------------------------------------------------

void AddPeaks()
{
    for (const Table& table : kTables) {
        const std::string goal = std::string("peak meters, ") + table.name + " table: / memcpy of the bytes they read";
        for (const Format& format : kFormats) {
            const size_t bytes = SIZE_T{kFrames} * 4 * SampleBytes(format.code);
            const std::string name = Add("BM_Peaks/" + std::string(table.name) + "/2048x4/" + format.name,
                                         [=](benchmark::State& state) {
                                             if (!TableChoice::Runs(state, table))
                                                 return;
                                             const TableChoice selected(table);
                                             const ChannelRun run{format.code, 4, 0, 4};
                                             const std::vector<BYTE> source = RandomBuffer(bytes);
                                             ULONG peaks[4] = {};
                                             Measure(state, bytes, [&] {
                                                 MeasureRunPeaks(kFrames, run, source.data(), peaks);
                                                 benchmark::DoNotOptimize(peaks);
                                             });
                                         });
            RegisterRatio(name, MemcpyName(kShapes[0], SampleBytes(format.code)), goal, 2.0);
        }
    }
}

[[maybe_unused]] const bool registered = [] {
    AddConversions();
    AddBlockMove();
    AddNaiveConversions();
    AddGains();
    AddPeaks();
    return true;
}();

} // namespace
