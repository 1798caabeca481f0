// Processor features, for code that picks its routines by what the processor
// offers.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

constexpr ULONG PF_XMMI64_INSTRUCTIONS_AVAILABLE = 10; // SSE2
constexpr ULONG PF_SSSE3_INSTRUCTIONS_AVAILABLE = 36;
constexpr ULONG PF_SSE4_1_INSTRUCTIONS_AVAILABLE = 37;

// TRUE when the processor has the feature.
NTKERNELAPI BOOLEAN ExIsProcessorFeaturePresent(ULONG ProcessorFeature);
