// The kernel tables: every copy and gain kernel per (destination, source)
// format pair and every peak kernel per format, as one table per instruction
// set. The same templates (KernelTemplates.h) are compiled three times: for
// the baseline (SSE2) and, in translation units of their own, for processors
// with SSSE3 and with SSE4.1; the selection takes the best table the
// processor can run. Internal to the format kernels.
#pragma once

#include "FormatKernels.h"

#include <array>

// The formats of the tables, in index order; both AM824 codes share the
// quadlet's kernels.
constexpr SIZE_T kKernelFormatCount = 6;

struct PairKernels {
    CopyKernel store;
    CopyKernel accumulate;
    GainKernel storeGain;
    GainKernel accumulateGain;
    FrameGainKernel storeFrameGain;
    FrameGainKernel accumulateFrameGain;
};

struct KernelTables {
    // [destination index * kKernelFormatCount + source index]
    std::array<PairKernels, kKernelFormatCount * kKernelFormatCount> pairs;
    std::array<PeakKernel, kKernelFormatCount> peaks;
    std::array<FramePeakKernel, kKernelFormatCount> framePeaks;
};

const KernelTables& BaselineKernelTables();
const KernelTables& Ssse3KernelTables();
const KernelTables& Sse41KernelTables();
