#include "SwitchTiming.h"

#include <algorithm>
#include <cstdio>

namespace asiodemo {

SwitchTiming SummariseSwitches(const std::vector<std::int64_t>& arrivalsNs, double nominalNs)
{
    SwitchTiming timing;
    timing.switches = arrivalsNs.size();
    timing.nominalMs = nominalNs / 1e6;
    if (arrivalsNs.size() < 2)
        return timing;
    double shortest = 1e300, worst = 0;
    for (std::size_t n = 1; n < arrivalsNs.size(); ++n) {
        const double interval = static_cast<double>(arrivalsNs[n] - arrivalsNs[n - 1]);
        shortest = std::min(shortest, interval);
        if (interval > worst) {
            worst = interval;
            timing.worstAt = n;
            timing.worstAtMs = static_cast<double>(arrivalsNs[n] - arrivalsNs.front()) / 1e6;
        }
        if (interval > 1.5 * nominalNs)
            ++timing.late;
    }
    const double intervals = static_cast<double>(arrivalsNs.size() - 1);
    const double span = static_cast<double>(arrivalsNs.back() - arrivalsNs.front());
    timing.meanMs = span / intervals / 1e6;
    timing.shortestMs = shortest / 1e6;
    timing.worstMs = worst / 1e6;
    timing.driftPpm = (span / (intervals * nominalNs) - 1.0) * 1e6;
    return timing;
}

std::string FormatTiming(const SwitchTiming& t)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "  switches        %zu (nominal period %.3f ms)\n"
                  "  mean interval   %.3f ms (%+.3f ms against nominal; drift %+.0f ppm)\n"
                  "  worst interval  %.3f ms (%+.3f ms, switch %zu at %.0f ms; shortest %.3f ms)\n"
                  "  late switches   %zu (interval over 1.5 periods)\n",
                  t.switches, t.nominalMs, t.meanMs, t.meanMs - t.nominalMs, t.driftPpm, t.worstMs,
                  t.worstMs - t.nominalMs, t.worstAt, t.worstAtMs, t.shortestMs, t.late);
    return text;
}

} // namespace asiodemo
