// The kernel table for processors with SSSE3. This file is compiled with
// SSSE3 enabled (see CMakeLists.txt); its code runs only where
// ExIsProcessorFeaturePresent reports the feature.
#include "KernelTemplates.h"

namespace {

constexpr KernelTables kSsse3Tables = kernel_templates::MakeKernelTables();

} // namespace

const KernelTables& Ssse3KernelTables()
{
    return kSsse3Tables;
}
