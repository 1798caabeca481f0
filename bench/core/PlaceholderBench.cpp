/*
 * Times a 64-byte memcpy against a byte-by-byte copy loop and pairs the two in one ratio.
 */
#include "BenchRatio.h"
#include <benchmark/benchmark.h>
#include <cstring>
static void BM_A(benchmark::State& s) { char a[64]={}, b[64]; for (auto _ : s) { std::memcpy(b,a,64); benchmark::DoNotOptimize(b);} }
static void BM_B(benchmark::State& s) { char a[64]={}, b[64]; for (auto _ : s) { for(int i=0;i<64;++i) b[i]=a[i]; benchmark::DoNotOptimize(b);} }
BENCHMARK(BM_A); BENCHMARK(BM_B);
VELMORA_BENCH_RATIO(BM_B, BM_A);
