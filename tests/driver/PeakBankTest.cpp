/*
 * Tests PeakBank, an array of ULONG cells zeroed by Resize. TakeAll copies at most *room cells
 * out, stores in *room how many it copied, and zeroes every cell, copied or not.
 */
#include "KernelTestControl.h"
#include "PeakBank.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PeakBank, TakeAllCopiesWhatFitsAndClearsEverything)
{
    PeakBank bank;
    ASSERT_TRUE(bank.Resize(4));
    for (ULONG i = 0; i < 4; ++i)
        EXPECT_EQ(bank.Cells()[i], 0u);
    for (ULONG i = 0; i < 4; ++i)
        bank.Cells()[i] = 0x100 * (i + 1);

    std::vector<ULONG> out(64, 0xEEEEEEEE);
    ULONG room = 64;
    // Room for 64 yields 4 copied; the fifth slot keeps its marker.
    bank.TakeAll(out.data(), &room);
    EXPECT_EQ(room, 4u);
    EXPECT_EQ(std::vector<ULONG>(out.begin(), out.begin() + 5),
              (std::vector<ULONG>{0x100, 0x200, 0x300, 0x400, 0xEEEEEEEE}));

    room = 64;
    bank.TakeAll(out.data(), &room);
    EXPECT_EQ(std::vector<ULONG>(out.begin(), out.begin() + 4), std::vector<ULONG>(4, 0));

    bank.Cells()[3] = 7;
    room = 2;
    bank.TakeAll(out.data(), &room);
    EXPECT_EQ(room, 2u);
    EXPECT_EQ(bank.Cells()[3], 0u); // cleared although not copied out
}

TEST(PeakBank, ResizeReplacesTheCells)
{
    PeakBank bank;
    ASSERT_TRUE(bank.Resize(2));
    bank.Cells()[0] = 9;
    ASSERT_TRUE(bank.Resize(3));
    EXPECT_EQ(bank.Count(), 3u);
    EXPECT_EQ(bank.Cells()[0], 0u);
    // Size 0 leaves no cell array, and TakeAll then reports 0 copied.
    ASSERT_TRUE(bank.Resize(0));
    EXPECT_EQ(bank.Cells(), nullptr);
    ULONG room = 5;
    ULONG out[5];
    bank.TakeAll(out, &room);
    EXPECT_EQ(room, 0u);

    // When the allocation fails, Resize returns false and the bank has 0 cells.
    velmora::kernel::PoolFailNthAllocation(1);
    EXPECT_FALSE(bank.Resize(8));
    EXPECT_EQ(bank.Count(), 0u);
}

} // namespace
