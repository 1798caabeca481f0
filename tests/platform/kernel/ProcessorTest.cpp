/*
 * Shows that a test can hide a present processor feature from the driver and restore it, and that
 * an unknown feature number reads as absent.
 */
#include "KernelTestControl.h"

#include <wdm.h>

#include <gtest/gtest.h>

namespace {

TEST(Processor, FeaturesCanBeHiddenFromTheDriver)
{
    // Every processor these builds run on has SSE2.
    EXPECT_EQ(ExIsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE), TRUE);
    // Hiding lasts until it is switched off again on the next call.
    velmora::kernel::HideProcessorFeature(PF_XMMI64_INSTRUCTIONS_AVAILABLE, true);
    EXPECT_EQ(ExIsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE), FALSE);
    velmora::kernel::HideProcessorFeature(PF_XMMI64_INSTRUCTIONS_AVAILABLE, false);
    EXPECT_EQ(ExIsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE), TRUE);
    EXPECT_EQ(ExIsProcessorFeaturePresent(1000), FALSE);
}

} // namespace
