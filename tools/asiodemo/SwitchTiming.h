// The buffer-switch timing a host sees: when each switch reached it and when
// it had filled the half, against the period the buffer size and rate
// promise and against each half's deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace asiodemo {

// The bus serves the driver's periods only at its 1 ms frames.
inline constexpr double kBusFrameNs = 1e6;

struct SwitchTiming {
    std::size_t switches = 0;
    double nominalMs = 0;  // buffer size / rate
    double meanMs = 0;     // mean interval between consecutive switches
    // How far the switches' whole span runs from the nominal one, in parts per million.
    double driftPpm = 0;
    // Lateness of each half against its deadline: the driver reads the half
    // it handed over at switch n from the start of period n + 1, on the
    // device's clock (the nominal period from the origin that no switch came
    // before, taken again after each restart of the stream). Negative: filled
    // ahead of the deadline.
    double worstLatenessMs = 0;
    std::size_t worstAt = 0; // the switch whose half it was (0 is the first)
    std::size_t overDeadline = 0;
    // Over by more than one bus frame: below a bus frame per half the
    // switches come in bursts, once a frame, and the driver catches a half up
    // when the host hands it back, so less than a frame over is the bus's own
    // step, not the host's lateness.
    std::size_t overByBusFrame = 0;
};

// Each half's lateness against its deadline in nanoseconds (see
// SwitchTiming::worstLatenessMs), one per switch that has both times.
std::vector<double> HalfLatenessNs(const std::vector<std::int64_t>& arrivalsNs, const std::vector<std::int64_t>& filledNs,
                                   double nominalNs);

// How long the run's threads were held up at worst, in nanoseconds: the
// spread of the halves' lateness. The half filled earliest against its
// deadline shows the path's own pace; any other half was held up by the
// difference (the switch woke late, or the host ran late). 0 for fewer than
// two halves.
double WorstHoldUpNs(const std::vector<double>& latenessNs);

// The figures of switch arrival times and the instants the host had filled
// each half (nanoseconds of one steady clock, in order, one of each per
// switch) for a period of `nominalNs`.
SwitchTiming SummariseSwitches(const std::vector<std::int64_t>& arrivalsNs, const std::vector<std::int64_t>& filledNs,
                               double nominalNs);

// The report's lines, each indented by two spaces.
std::string FormatTiming(const SwitchTiming& timing);

} // namespace asiodemo
