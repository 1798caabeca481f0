/*
 * Tests the instrumented pool allocator. Blocks arrive filled with poison, page-sized requests
 * start on a page, and live blocks are tracked per tag with a leak report. Allocation failures can
 * be injected by ordinal or by tag. Bad frees and paged allocations at dispatch level bug-check
 * with STOP 0xC2.
 */
#include "KernelTestControl.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace velmora::kernel;

constexpr ULONG kTag = 0x74736554;   // "Test"
constexpr ULONG kOther = 0x72687445; // "Ethr"

TEST(Pool, BlocksArriveFilledWithPoison)
{
    // An odd size of 37 checks that every requested byte is poisoned, not just whole words.
    auto* block = static_cast<BYTE*>(ExAllocatePoolWithTag(NonPagedPool, 37, kTag));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 37; ++i)
        ASSERT_EQ(block[i], kPoolPoisonByte) << "byte " << i;
    ExFreePoolWithTag(block, kTag);
}

TEST(Pool, LiveBlocksAreCountedPerTag)
{
    // Allocation ordinals run on from earlier tests, so the report below is checked against n+1 to
    // n+3.
    const ULONGLONG n = PoolAllocationCount();
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 10, kTag);
    PVOID b = ExAllocatePoolWithTag(PagedPool, 20, kTag);
    PVOID c = ExAllocatePoolWithTag(NonPagedPoolNx, 30, kOther);
    EXPECT_EQ(PoolLiveBlocks(), 3u);
    EXPECT_EQ(PoolLiveBlocks(kTag), 2u);
    // Both Test-tagged blocks count together, across pool types: 10 + 20 = 30 bytes.
    EXPECT_EQ(PoolLiveBytes(kTag), 30u);
    EXPECT_EQ(PoolLiveBytes(kOther), 30u);
    EXPECT_EQ(PoolLeakReport(), "pool block 'Test' of 10 bytes (allocation " + std::to_string(n + 1) + ")\n" +
                                    "pool block 'Test' of 20 bytes (allocation " + std::to_string(n + 2) + ")\n" +
                                    "pool block 'Ethr' of 30 bytes (allocation " + std::to_string(n + 3) + ")\n");
    ExFreePoolWithTag(a, kTag);
    // A free without a tag still removes the block from its tag's count.
    ExFreePool(c);
    EXPECT_EQ(PoolLiveBlocks(), 1u);
    EXPECT_EQ(PoolLiveBlocks(kOther), 0u);
    ExFreePoolWithTag(b, kTag);
    EXPECT_EQ(PoolLiveBlocks(), 0u);
    EXPECT_EQ(PoolLeakReport(), "");
}

TEST(Pool, PageSizedBlocksStartOnAPage)
{
    // One exactly page-sized block and one that spills 100 bytes past three pages.
    for (SIZE_T size : {SIZE_T{PAGE_SIZE}, SIZE_T{3 * PAGE_SIZE + 100}}) {
        PVOID block = ExAllocatePoolWithTag(NonPagedPool, size, kTag);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % PAGE_SIZE, 0u) << size;
        ExFreePoolWithTag(block, kTag);
    }
}

TEST(Pool, NonPagedPoolMayBeAllocatedAtDispatchLevel)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(block, nullptr);
    ExFreePoolWithTag(block, kTag);
    KeLowerIrql(old);
}

TEST(Pool, TheNthAllocationFromNowFailsOnce)
{
    const ULONGLONG before = PoolAllocationCount();
    // The failed allocation still takes an ordinal, hence before + 3, but it never becomes a live
    // block, hence 2.
    PoolFailNthAllocation(2);
    PVOID first = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    PVOID second = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(PoolAllocationCount(), before + 3);
    EXPECT_EQ(PoolLiveBlocks(), 2u);
    ExFreePoolWithTag(first, kTag);
    ExFreePoolWithTag(third, kTag);

    PoolFailNthAllocation(1);
    // Zero cancels the pending failure, so the next allocation succeeds.
    PoolFailNthAllocation(0); // cancelled
    PVOID fourth = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(fourth, nullptr);
    ExFreePoolWithTag(fourth, kTag);
}

TEST(Pool, AFailingTagFailsEveryAllocationOfThatTagOnly)
{
    // A failing tag stays failing until it is switched off, unlike the one-shot ordinal failure.
    PoolFailTag(kTag, true);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTag), nullptr);
    PVOID other = ExAllocatePoolWithTag(NonPagedPool, 8, kOther);
    EXPECT_NE(other, nullptr);
    ExFreePoolWithTag(other, kOther);
    PoolFailTag(kTag, false);
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
    EXPECT_NE(block, nullptr);
    ExFreePoolWithTag(block, kTag);

    PoolFailTag(kOther, true);
    // Clears the tag failure set just above.
    PoolClearFaults();
    other = ExAllocatePoolWithTag(NonPagedPool, 8, kOther);
    EXPECT_NE(other, nullptr);
    ExFreePoolWithTag(other, kOther);
}

TEST(PoolDeathTest, BadFreesAreBugChecks)
{
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
    // Each death runs in a child process, and the regex escapes the parenthesis that follows the
    // stop code.
    EXPECT_DEATH(ExFreePoolWithTag(block, kOther), "STOP: 0x000000C2 \\(0xA, ");
    EXPECT_DEATH(ExFreePool(nullptr), "STOP: 0x000000C2 \\(0x46, 0x0, ");
    int notPool = 0;
    EXPECT_DEATH(ExFreePool(&notPool), "STOP: 0x000000C2 \\(0x46, ");
    EXPECT_DEATH(
        {
            ExFreePool(block);
            ExFreePool(block);
        },
        "STOP: 0x000000C2 \\(0x46, ");
    // The frees above happened only in child processes, so the block is still live here.
    ExFreePoolWithTag(block, kTag);
}

TEST(PoolDeathTest, PagedPoolAtDispatchLevelIsABugCheck)
{
    // The IRQL is raised inside the death block, so the parent's IRQL is never changed.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            ExAllocatePoolWithTag(PagedPool, 8, kTag);
        },
        "STOP: 0x000000C2 \\(0x8, 0x2, 0x1, 0x8\\)");
}

} // namespace
