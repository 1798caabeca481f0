/*
 * Answers ExIsProcessorFeaturePresent from the host CPU, reporting any feature a test has hidden
 * as absent. Only three SSE features are probed, and only on x86; every other feature number, and
 * every feature on other architectures, reads as absent.
 */
#include "kernel/Processor.h"

#include "KernelTestControl.h"

#include <atomic>

namespace {

// Features a test has hidden, one bit per feature number below 64.
std::atomic<ULONGLONG> g_hiddenFeatures{0};

bool Hidden(ULONG feature)
{
    // Feature numbers of 64 and above can never be hidden, because the mask has 64 bits.
    return feature < 64 && (g_hiddenFeatures.load(std::memory_order_relaxed) >> feature & 1) != 0;
}

bool Supported(ULONG feature)
{
#if defined(__x86_64__) || defined(__i386__)
    // Must run before __builtin_cpu_supports can give reliable answers.
    __builtin_cpu_init();
    switch (feature) {
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE:
        return __builtin_cpu_supports("sse2");
    case PF_SSSE3_INSTRUCTIONS_AVAILABLE:
        return __builtin_cpu_supports("ssse3");
    case PF_SSE4_1_INSTRUCTIONS_AVAILABLE:
        return __builtin_cpu_supports("sse4.1");
    default:
        return false;
    }
#else
    return false;
#endif
}

} // namespace

BOOLEAN ExIsProcessorFeaturePresent(ULONG ProcessorFeature)
{
    return !Hidden(ProcessorFeature) && Supported(ProcessorFeature) ? TRUE : FALSE;
}

namespace velmora::kernel {

void HideProcessorFeature(ULONG feature, bool hidden)
{
    // Matches Hidden: numbers of 64 and above are ignored rather than shifted out of range.
    if (feature >= 64)
        return;
    const ULONGLONG bit = ULONGLONG{1} << feature;
    if (hidden)
        g_hiddenFeatures.fetch_or(bit, std::memory_order_relaxed);
    else
        g_hiddenFeatures.fetch_and(~bit, std::memory_order_relaxed);
}

} // namespace velmora::kernel
