// The copy-on-write strings against std::u16string: copying (a reference
// count against an allocation and a copy), appending (an exactly sized buffer
// per change against amortised doubling) and comparing.
#include "BenchRatio.h"
#include "Utilities/Storage/StringT.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char16_t kText[] = u"Speakers (Velmora USB Audio) - Out 1/2 - 48000 Hz - 24 bit";

void BM_StringCopy(benchmark::State& state)
{
    const HV::String source(kText);
    for (auto _ : state) {
        HV::String copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void BM_U16StringCopy(benchmark::State& state)
{
    const std::u16string source(kText);
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

// Builds a text of 64 appended pieces.
void BM_StringAppend(benchmark::State& state)
{
    const HV::String piece(u"Out 1/2, ");
    for (auto _ : state) {
        HV::String text;
        for (int i = 0; i < 64; ++i)
            text.Append(piece);
        benchmark::DoNotOptimize(text);
    }
}

void BM_U16StringAppend(benchmark::State& state)
{
    const std::u16string piece(u"Out 1/2, ");
    for (auto _ : state) {
        std::u16string text;
        for (int i = 0; i < 64; ++i)
            text.append(piece);
        benchmark::DoNotOptimize(text);
    }
}

// Two equal texts in different buffers: every unit is compared.
void BM_StringCompare(benchmark::State& state)
{
    const HV::String a(kText);
    const HV::String b(kText);
    for (auto _ : state) {
        bool equal = a == b;
        benchmark::DoNotOptimize(equal);
    }
}

void BM_U16StringCompare(benchmark::State& state)
{
    const std::u16string a(kText);
    const std::u16string b(kText);
    for (auto _ : state) {
        bool equal = a == b;
        benchmark::DoNotOptimize(equal);
    }
}

} // namespace

BENCHMARK(BM_StringCopy);
BENCHMARK(BM_U16StringCopy);
BENCHMARK(BM_StringAppend);
BENCHMARK(BM_U16StringAppend);
BENCHMARK(BM_StringCompare);
BENCHMARK(BM_U16StringCompare);
VELMORA_BENCH_RATIO(BM_StringCopy, BM_U16StringCopy);
VELMORA_BENCH_RATIO(BM_StringAppend, BM_U16StringAppend);
VELMORA_BENCH_RATIO(BM_StringCompare, BM_U16StringCompare);
