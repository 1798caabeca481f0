// The buffer-switch timing a host sees: when each switch reached it, against
// the period the buffer size and rate promise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace asiodemo {

struct SwitchTiming {
    std::size_t switches = 0;
    double nominalMs = 0;  // buffer size / rate
    double meanMs = 0;     // mean interval between consecutive switches
    double shortestMs = 0;
    double worstMs = 0;    // the longest interval
    std::size_t worstAt = 0; // the switch that ended it (1 is the second switch)
    double worstAtMs = 0;    // and when it came, from the first switch
    // Intervals over one and a half periods: the host got the half so late
    // that less than half a period was left to fill it.
    std::size_t late = 0;
    // How far the switches' whole span runs from the nominal one, in parts per million.
    double driftPpm = 0;
};

// The figures of switch arrival times (nanoseconds of one steady clock, in
// order) for a period of `nominalNs`. Needs two switches for an interval.
SwitchTiming SummariseSwitches(const std::vector<std::int64_t>& arrivalsNs, double nominalNs);

// The report's lines, each indented by two spaces.
std::string FormatTiming(const SwitchTiming& timing);

} // namespace asiodemo
