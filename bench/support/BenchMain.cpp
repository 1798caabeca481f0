#include "BenchRatio.h"

#include "PlatformControl.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmora::bench {
namespace {

std::vector<std::pair<std::string, std::string>>& Ratios()
{
    static std::vector<std::pair<std::string, std::string>> ratios;
    return ratios;
}

// Prints as the console reporter does and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void PrintRatios() const
    {
        for (const auto& [subject, baseline] : Ratios()) {
            const auto s = times_.find(subject);
            const auto b = times_.find(baseline);
            if (s == times_.end() || b == times_.end() || b->second <= 0.0)
                continue;
            std::printf("ratio %-40s / %-40s = %8.3f\n", subject.c_str(), baseline.c_str(),
                        s->second / b->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

bool RegisterRatio(const char* subject, const char* baseline)
{
    Ratios().emplace_back(subject, baseline);
    return true;
}

} // namespace velmora::bench

int main(int argc, char** argv)
{
    // Benchmarks are programs: their threads run freely on real time.
    velmora::platform::UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    velmora::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
