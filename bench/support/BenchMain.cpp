#include "BenchRatio.h"

#include "PlatformControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace velmora::bench {
namespace {

struct Ratio {
    std::string subject;
    std::string baseline;
    std::string goal; // empty: no goal
    double limit;
};

std::vector<Ratio>& Ratios()
{
    static std::vector<Ratio> ratios;
    return ratios;
}

// A run's name without the "/min_time:..." and "/repeats:..." a benchmark
// with its own settings carries: ratios name benchmarks as they were
// registered.
std::string BaseName(std::string name)
{
    for (const char* setting : {"/min_time:", "/repeats:"}) {
        const size_t at = name.find(setting);
        if (at != std::string::npos)
            name.erase(at, name.find('/', at + 1) - at);
    }
    return name;
}

// Prints as the console reporter does and keeps each run's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A repeated benchmark counts with its median. The time is the
        // thread's processor time, which holds on a machine busy with other
        // work, unless the benchmark asked for real time (those whose work
        // runs on threads of their own).
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                const bool realTime = !run.run_name.time_type.empty();
                times_[BaseName(run.run_name.str())] = realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            }
        }
    }

    void PrintRatios() const
    {
        struct Tally {
            int met = 0;
            int measured = 0;
            double worst = 0.0;
            std::string worstSubject;
        };
        std::vector<std::pair<std::string, Tally>> goals; // in the order of their first ratio
        for (const Ratio& ratio : Ratios()) {
            const auto s = times_.find(ratio.subject);
            const auto b = times_.find(ratio.baseline);
            if (s == times_.end() || b == times_.end() || b->second <= 0.0)
                continue;
            const double value = s->second / b->second;
            std::printf("ratio %-44s / %-36s = %8.3f", ratio.subject.c_str(), ratio.baseline.c_str(), value);
            if (ratio.goal.empty()) {
                std::printf("\n");
                continue;
            }
            const bool met = value <= ratio.limit;
            std::printf("  goal <= %.2f %s\n", ratio.limit, met ? "met" : "MISSED");
            auto goal = std::find_if(goals.begin(), goals.end(), [&](const auto& g) { return g.first == ratio.goal; });
            if (goal == goals.end())
                goal = goals.insert(goals.end(), {ratio.goal, Tally{}});
            Tally& tally = goal->second;
            tally.met += met ? 1 : 0;
            ++tally.measured;
            if (value / ratio.limit > tally.worst) {
                tally.worst = value / ratio.limit;
                tally.worstSubject = ratio.subject;
            }
        }
        for (const auto& [goal, tally] : goals) {
            std::printf("goal %-6s (%2d of %2d met): %s (worst: %s at %.2f of its limit)\n",
                        tally.met == tally.measured ? "met" : "MISSED", tally.met, tally.measured, goal.c_str(),
                        tally.worstSubject.c_str(), tally.worst);
        }
    }

private:
    std::map<std::string, double> times_;
};

// The console reporter colours its lines whatever it is told, so the choice
// is made here as the library makes it for its own reporter: colour only on a
// terminal, and only where --benchmark_color (read before the library takes
// its flags out of the arguments) does not turn it off. Piped into a log, the
// output stays plain text.
benchmark::ConsoleReporter::OutputOptions ConsoleOptions(int argc, char** argv)
{
    std::string color = "auto";
    const std::string flag = "--benchmark_color=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0)
            color = argv[i] + flag.size();
    }
    const bool off = color == "false" || color == "no" || color == "0";
    const bool colour = !off && isatty(STDOUT_FILENO) != 0;
    return colour ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

} // namespace

bool RegisterRatio(const char* subject, const char* baseline)
{
    Ratios().push_back({subject, baseline, {}, 0.0});
    return true;
}

bool RegisterRatio(const std::string& subject, const std::string& baseline, const std::string& goal, double limit)
{
    Ratios().push_back({subject, baseline, goal, limit});
    return true;
}

} // namespace velmora::bench

int main(int argc, char** argv)
{
    // Benchmarks are programs: their threads run freely on real time.
    velmora::platform::UseRealTime();
    const auto options = velmora::bench::ConsoleOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    velmora::bench::RatioReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
