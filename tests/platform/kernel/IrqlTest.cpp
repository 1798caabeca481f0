/*
 * Tests the per-thread IRQL emulation. KeRaiseIrql reports the old level and may not go lower, and
 * KeLowerIrql may not go higher. Each violation is a bug check whose first two parameters are, in
 * these cases, the current level and then the requested one.
 */
#include <wdm.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Irql, RaiseAndLowerTrackTheCurrentLevel)
{
    ASSERT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    KIRQL first;
    KeRaiseIrql(APC_LEVEL, &first);
    EXPECT_EQ(first, PASSIVE_LEVEL);
    KIRQL second;
    KeRaiseIrql(DISPATCH_LEVEL, &second);
    EXPECT_EQ(second, APC_LEVEL);
    KIRQL same;
    KeRaiseIrql(DISPATCH_LEVEL, &same); // raising to the current level is allowed
    EXPECT_EQ(same, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(second);
    EXPECT_EQ(KeGetCurrentIrql(), APC_LEVEL);
    KeLowerIrql(first);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(Irql, EachThreadHasItsOwnLevel)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KIRQL seen = DISPATCH_LEVEL;
    // A new thread starts at PASSIVE_LEVEL whatever level the thread that created it is at.
    std::thread([&seen] { seen = KeGetCurrentIrql(); }).join();
    EXPECT_EQ(seen, PASSIVE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeLowerIrql(old);
}

TEST(IrqlDeathTest, RaisingBelowTheCurrentLevelIsABugCheck)
{
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeRaiseIrql(PASSIVE_LEVEL, &old);
        },
        "STOP: 0x00000009 \\(0x2, 0x0, 0x0, 0x0\\)");
}

TEST(IrqlDeathTest, LoweringAboveTheCurrentLevelIsABugCheck)
{
    // Lowering from PASSIVE_LEVEL (0) to DISPATCH_LEVEL (2) gives the parameters 0x0 and 0x2.
    EXPECT_DEATH(KeLowerIrql(DISPATCH_LEVEL), "STOP: 0x0000000A \\(0x0, 0x2, 0x0, 0x0\\)");
}

} // namespace
