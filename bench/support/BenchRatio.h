// Every benchmark is measured against a baseline run in the same process, and
// the figure we report is the ratio of the two: it holds across machines, where
// absolute times do not.
#pragma once

#include <string>

namespace velmora::bench {

// Declares that `subject` is compared with `baseline` (both benchmark names).
// The ratio subject / baseline of the time per iteration is printed after the
// run: processor time, or real time for benchmarks registered with
// UseRealTime; the median of a repeated benchmark.
bool RegisterRatio(const char* subject, const char* baseline);

// The same, with a goal: the ratio should be at most `limit`. Each ratio is
// printed against its limit, and each goal (by its text) gets a summary line:
// met when every one of its ratios that ran is within its limit.
bool RegisterRatio(const std::string& subject, const std::string& baseline, const std::string& goal, double limit);

} // namespace velmora::bench

#define VELMORA_BENCH_CONCAT2(a, b) a##b
#define VELMORA_BENCH_CONCAT(a, b) VELMORA_BENCH_CONCAT2(a, b)
#define VELMORA_BENCH_RATIO(subject, baseline)                                                     \
    [[maybe_unused]] static const bool VELMORA_BENCH_CONCAT(velmoraRatio_, __LINE__) =             \
        ::velmora::bench::RegisterRatio(#subject, #baseline)
