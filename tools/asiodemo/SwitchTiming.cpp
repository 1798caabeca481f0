#include "SwitchTiming.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace asiodemo {

std::vector<double> HalfLatenessNs(const std::vector<std::int64_t>& arrivalsNs, const std::vector<std::int64_t>& filledNs,
                                   double nominalNs)
{
    std::vector<double> lateness;
    const std::size_t halves = std::min(filledNs.size(), arrivalsNs.size());
    if (halves == 0)
        return lateness;
    // Where the device's periods began, as seen from switch n on: a switch
    // never comes before its period ends, so no origin lies after
    // arrival[k] - k * period for any later k. A restart of the stream
    // starts the periods again later and moves that bound up for good; a late
    // switch moves it for one point only. So the origin is the least bound
    // over the rest of the run, taken anew only where it rises by more than a
    // bus frame (the bound also creeps up over the last few switches, which
    // leave fewer points to take the least of).
    std::vector<double> bound(arrivalsNs.size());
    double least = std::numeric_limits<double>::max();
    for (std::size_t n = arrivalsNs.size(); n-- > 0;) {
        least = std::min(least, static_cast<double>(arrivalsNs[n]) - static_cast<double>(n) * nominalNs);
        bound[n] = least;
    }
    double origin = bound[0];
    for (std::size_t n = 0; n < halves; ++n) {
        if (bound[n] > origin + kBusFrameNs)
            origin = bound[n];
        const double deadline = origin + static_cast<double>(n + 1) * nominalNs;
        lateness.push_back(static_cast<double>(filledNs[n]) - deadline);
    }
    return lateness;
}

double WorstHoldUpNs(const std::vector<double>& latenessNs)
{
    if (latenessNs.size() < 2)
        return 0;
    const auto [earliest, latest] = std::minmax_element(latenessNs.begin(), latenessNs.end());
    return *latest - *earliest;
}

SwitchTiming SummariseSwitches(const std::vector<std::int64_t>& arrivalsNs, const std::vector<std::int64_t>& filledNs,
                               double nominalNs)
{
    SwitchTiming timing;
    timing.switches = arrivalsNs.size();
    timing.nominalMs = nominalNs / 1e6;
    if (arrivalsNs.empty())
        return timing;
    const std::vector<double> lateness = HalfLatenessNs(arrivalsNs, filledNs, nominalNs);
    double worst = -std::numeric_limits<double>::max();
    for (std::size_t n = 0; n < lateness.size(); ++n) {
        if (lateness[n] > worst) {
            worst = lateness[n];
            timing.worstAt = n;
        }
        timing.overDeadline += lateness[n] > 0 ? 1 : 0;
        timing.overByBusFrame += lateness[n] > kBusFrameNs ? 1 : 0;
    }
    timing.worstLatenessMs = lateness.empty() ? 0 : worst / 1e6;
    if (arrivalsNs.size() < 2)
        return timing;
    const double intervals = static_cast<double>(arrivalsNs.size() - 1);
    const double span = static_cast<double>(arrivalsNs.back() - arrivalsNs.front());
    timing.meanMs = span / intervals / 1e6;
    timing.driftPpm = (span / (intervals * nominalNs) - 1.0) * 1e6;
    return timing;
}

std::string FormatTiming(const SwitchTiming& t)
{
    char text[640];
    std::snprintf(text, sizeof text,
                  "  switches        %zu (nominal period %.3f ms)\n"
                  "  mean interval   %.3f ms (%+.3f ms against nominal; drift %+.0f ppm)\n"
                  "  worst lateness  %+.3f ms against the half's deadline (switch %zu)\n"
                  "  over deadline   %zu halves; %zu by more than one bus frame (1 ms)\n",
                  t.switches, t.nominalMs, t.meanMs, t.meanMs - t.nominalMs, t.driftPpm, t.worstLatenessMs,
                  t.worstAt, t.overDeadline, t.overByBusFrame);
    return text;
}

} // namespace asiodemo
