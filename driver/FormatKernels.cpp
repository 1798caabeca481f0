/*
 * Picks the format kernel for a pair of sample format codes. Each code becomes a table index, and
 * the processor's features choose one of three kernel tables built from the same templates. The
 * pair's entry then gives the storing or accumulating form of the copy, gain or frame-gain
 * routine, while peak selectors index one entry per format. Every selection reads the processor
 * features again, so callers select once per run.
 */
#include "FormatKernels.h"

#include "KernelTemplates.h"

namespace {

// The table that Tables() returns when the processor lacks SSSE3; it is built at compile time like
// the other two.
constexpr KernelTables kBaselineTables = kernel_templates::MakeKernelTables();

// The table index of a format code; a code outside the seven stops the
// system.
SIZE_T FormatIndex(ULONG formatCode, ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    // The destination code, source code and accumulate flag go into the bug check's parameters, so
    // the failing selection can be told apart; peak selections pass a source of 0 and false.
    switch (formatCode) {
    case SAMPLE_LE16:
        return 0;
    case SAMPLE_LE24:
        return 1;
    case SAMPLE_LE32:
        return 2;
    case SAMPLE_BE16:
        return 3;
    case SAMPLE_BE24:
        return 4;
    // Both AM824 codes share index 5, so labelled and unlabelled quadlets get the same kernel
    // entries.
    case SAMPLE_AM824:
    case SAMPLE_AM824_LABELLED:
        return 5;
    default:
        KeBugCheckEx(BUGCHECK_BAD_SAMPLE_FORMAT, destinationCode, sourceCode, accumulate, 0);
    }
}

// Without SSSE3 the baseline, whatever else the processor reports: hiding
// SSSE3 alone selects the baseline.
const KernelTables& Tables()
{
    if (!ExIsProcessorFeaturePresent(PF_SSSE3_INSTRUCTIONS_AVAILABLE))
        return BaselineKernelTables();
    return ExIsProcessorFeaturePresent(PF_SSE4_1_INSTRUCTIONS_AVAILABLE) ? Sse41KernelTables()
                                                                         : Ssse3KernelTables();
}

const PairKernels& KernelsFor(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const SIZE_T destination = FormatIndex(destinationCode, destinationCode, sourceCode, accumulate);
    const SIZE_T source = FormatIndex(sourceCode, destinationCode, sourceCode, accumulate);
    // The table is laid out by destination, then source: a destination of LE24 (index 1) with a
    // source of BE16 (index 3) reads entry 1 × kKernelFormatCount + 3.
    return Tables().pairs[destination * kKernelFormatCount + source];
}

} // namespace

const KernelTables& BaselineKernelTables()
{
    return kBaselineTables;
}

CopyKernel SelectFormatKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const PairKernels& kernels = KernelsFor(destinationCode, sourceCode, accumulate);
    // One pair entry holds both forms, and accumulate picks the one that adds into the
    // destination.
    return accumulate ? kernels.accumulate : kernels.store;
}

GainKernel SelectGainKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const PairKernels& kernels = KernelsFor(destinationCode, sourceCode, accumulate);
    return accumulate ? kernels.accumulateGain : kernels.storeGain;
}

FrameGainKernel SelectFrameGainKernel(ULONG destinationCode, ULONG sourceCode, bool accumulate)
{
    const PairKernels& kernels = KernelsFor(destinationCode, sourceCode, accumulate);
    return accumulate ? kernels.accumulateFrameGain : kernels.storeFrameGain;
}

PeakKernel SelectPeakKernel(ULONG formatCode)
{
    return Tables().peaks[FormatIndex(formatCode, formatCode, 0, false)];
}

FramePeakKernel SelectFramePeakKernel(ULONG formatCode)
{
    return Tables().framePeaks[FormatIndex(formatCode, formatCode, 0, false)];
}

// Returns 0 so the zero fills follow the kernels' return convention.
LONG ZeroFill16(BYTE* destination, ULONG stride, ULONG count)
{
    kernel_templates::ZeroFill<2>(destination, stride, count);
    return 0;
}

LONG ZeroFill24(BYTE* destination, ULONG stride, ULONG count)
{
    kernel_templates::ZeroFill<3>(destination, stride, count);
    return 0;
}

LONG ZeroFill32(BYTE* destination, ULONG stride, ULONG count)
{
    kernel_templates::ZeroFill<4>(destination, stride, count);
    return 0;
}
