// The kernel table for processors with SSE4.1. This file is compiled with
// SSE4.1 enabled (see CMakeLists.txt); its code runs only where
// ExIsProcessorFeaturePresent reports the feature.
#include "KernelTemplates.h"

namespace {

constexpr KernelTables kSse41Tables = kernel_templates::MakeKernelTables();

} // namespace

const KernelTables& Sse41KernelTables()
{
    return kSse41Tables;
}
