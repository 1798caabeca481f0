/*
 * Tests GainMatrix, a table of LONGLONG gains of at most 32 rows whose rows carry identity and
 * muted marks. Resize builds an identity, SetGain, SetRowGains and FillBlock change entries, and
 * the tests check that RowsIdentity, RowsMuted and the two masks follow each change. Out-of-range
 * or wrapping arguments must be refused without changing anything, and a failed resize or
 * allocation must leave the matrix empty.
 */
#include "GainMatrix.h"
#include "KernelTestControl.h"
#include "PoolTags.h"
#include "SampleFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads a whole row; a failed read is reported through EXPECT_EQ, but the vector is still
// returned.
std::vector<LONGLONG> Row(const GainMatrix& matrix, ULONG row)
{
    std::vector<LONGLONG> gains(matrix.ColumnCount());
    EXPECT_EQ(matrix.GetRowGains(row, gains.data(), 0, matrix.ColumnCount()), 0);
    return gains;
}

constexpr LONGLONG U = UNITY_GAIN;

TEST(GainMatrix, ResizeBuildsAnIdentityWithMutedExtraRows)
{
    GainMatrix matrix;
    ASSERT_TRUE(matrix.Resize(4, 4));
    EXPECT_TRUE(matrix.RowsIdentity(0, 4));
    EXPECT_FALSE(matrix.RowsMuted(0, 4));
    EXPECT_EQ(Row(matrix, 2), (std::vector<LONGLONG>{0, 0, U, 0}));

    // Growing to six rows keeps the four identity rows and adds rows 4 and 5 muted: bits 0 to 3 in
    // the identity mask, bits 4 and 5 (0x30) in the muted mask.
    ASSERT_TRUE(matrix.Resize(6, 4));
    EXPECT_TRUE(matrix.RowsIdentity(0, 4));
    EXPECT_TRUE(matrix.RowsMuted(4, 2));
    EXPECT_FALSE(matrix.RowsIdentity(4, 1));
    EXPECT_EQ(matrix.IdentityMask(), 0x0Fu);
    EXPECT_EQ(matrix.MutedMask(), 0x30u);
    // Rows at 32 and above count as marked; rows inside 32 but past the
    // matrix do not.
    EXPECT_TRUE(matrix.RowsIdentity(32, 5));
    // Row 4 is muted, not identity, so a range through it fails.
    EXPECT_FALSE(matrix.RowsIdentity(3, 2));
    // An empty range counts as marked.
    EXPECT_TRUE(matrix.RowsMuted(4, 0));
    // Rows 4 and 5 are muted, but row 6 lies past the six-row matrix.
    EXPECT_FALSE(matrix.RowsMuted(4, 3));

    ASSERT_TRUE(matrix.Resize(0, 4));
    EXPECT_EQ(matrix.RowCount(), 0u);
    EXPECT_EQ(matrix.Rows(), nullptr);
}

TEST(GainMatrix, MoreThan32RowsFailAndLeaveTheMatrixEmpty)
{
    GainMatrix matrix;
    ASSERT_TRUE(matrix.Resize(4, 4));
    // The refused resize also drops the earlier 4 x 4 contents; 32 rows is the largest size
    // accepted.
    EXPECT_FALSE(matrix.Resize(33, 4));
    EXPECT_EQ(matrix.RowCount(), 0u);
    EXPECT_EQ(matrix.ColumnCount(), 0u);
    EXPECT_TRUE(matrix.Resize(32, 1));
}

TEST(GainMatrix, OutOfMemoryLeavesTheMatrixEmpty)
{
    GainMatrix matrix;
    for (ULONGLONG n : {1u, 2u}) {
        // Failing the first and then the second pool allocation; the test expects Resize to make
        // at least two, and a block already taken must be freed when a later one fails.
        velmora::kernel::PoolFailNthAllocation(n);
        EXPECT_FALSE(matrix.Resize(4, 4));
        EXPECT_EQ(matrix.RowCount(), 0u);
        EXPECT_EQ(velmora::kernel::PoolLiveBlocks(), 0u);
    }
}

TEST(GainMatrix, RowMarksFollowEveryChange)
{
    GainMatrix matrix;
    ASSERT_TRUE(matrix.Resize(4, 4));
    ASSERT_TRUE(matrix.SetGain(0, 1, U));
    EXPECT_FALSE(matrix.RowsIdentity(0, 1));
    EXPECT_TRUE(matrix.RowsIdentity(1, 3));
    // Setting the entry back to 0 restores the identity mark, so marks follow the contents rather
    // than only being cleared.
    ASSERT_TRUE(matrix.SetGain(0, 1, 0));
    EXPECT_TRUE(matrix.RowsIdentity(0, 1));

    const LONGLONG zeros[4] = {};
    ASSERT_EQ(matrix.SetRowGains(2, zeros, 0, 4), 0);
    EXPECT_TRUE(matrix.RowsMuted(2, 1));
    EXPECT_FALSE(matrix.RowsIdentity(2, 1));
    const LONGLONG half = U / 2;
    // Writing a single column from first 3 touches only that entry, and one nonzero gain is enough
    // to lift the mute.
    ASSERT_EQ(matrix.SetRowGains(2, &half, 3, 1), 0);
    EXPECT_FALSE(matrix.RowsMuted(2, 1));
    EXPECT_EQ(Row(matrix, 2), (std::vector<LONGLONG>{0, 0, 0, half}));
}

TEST(GainMatrix, RangeChecksHoldForUserValues)
{
    GainMatrix matrix;
    ASSERT_TRUE(matrix.Resize(4, 6));
    LONGLONG gains[6] = {};
    struct RangeCase {
        ULONG row, first, count;
        LONG expected;
    };
    // Fields are row, first, count and the result expected on the four-row, six-column matrix.
    // first + count may reach 6 but not pass it; 0xFFFFFFFF + 2 and 2 + 0xFFFFFFFF wrap to 1 in 32
    // bits and must still be refused. The accepted cases write zeros only into rows 0 and 3.
    const RangeCase cases[] = {
        {0, 0, 6, 0},           {3, 5, 1, 0},          {3, 6, 0, 0},           {4, 0, 1, E_FAIL},
        {0, 6, 1, E_FAIL},      {0, 7, 0, E_FAIL},     {0, 1, 6, E_FAIL},      {0, 0xFFFFFFFF, 2, E_FAIL},
        {0, 2, 0xFFFFFFFF, E_FAIL}, {0xFFFFFFFF, 0, 1, E_FAIL},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(matrix.SetRowGains(c.row, gains, c.first, c.count), c.expected)
            << c.row << " " << c.first << " " << c.count;
        EXPECT_EQ(matrix.GetRowGains(c.row, gains, c.first, c.count), c.expected);
    }
    EXPECT_FALSE(matrix.SetGain(4, 0, U));
    EXPECT_FALSE(matrix.SetGain(0, 6, U));
    // Both wrap in 32 bits: rows from 0xFFFFFFFF plus 2, columns from 3 plus 0xFFFFFFFE.
    EXPECT_FALSE(matrix.FillBlock(0xFFFFFFFF, 2, 0, 1, GAIN_PATTERN_CONSTANT, U));
    EXPECT_FALSE(matrix.FillBlock(0, 1, 3, 0xFFFFFFFE, GAIN_PATTERN_CONSTANT, U));
    EXPECT_TRUE(matrix.RowsIdentity(1, 2)); // the refusals changed nothing
}

TEST(GainMatrix, FillBlockPatterns)
{
    const LONGLONG g = 3 * U;
    struct PatternCase {
        ULONG pattern;
        std::vector<LONGLONG> row1, row2;
    };
    // A 2 x 2 block from row 1, column 1 of a 3 x 4 identity.
    const PatternCase cases[] = {
        {GAIN_PATTERN_CONSTANT, {0, g, g, 0}, {0, g, g, 0}},
        {GAIN_PATTERN_DIAGONAL, {0, g, 0, 0}, {0, 0, g, 0}},
        {GAIN_PATTERN_EVEN, {0, g, 0, 0}, {0, 0, g, 0}},
        {GAIN_PATTERN_ODD, {0, 0, g, 0}, {0, g, 0, 0}},
    };
    for (const PatternCase& c : cases) {
        GainMatrix matrix;
        ASSERT_TRUE(matrix.Resize(3, 4));
        // Every cell of the block is written, and cells the pattern does not select become 0: ODD
        // clears [1][1] and [2][2] and sets [1][2] and [2][1].
        ASSERT_TRUE(matrix.FillBlock(1, 2, 1, 2, c.pattern, g));
        EXPECT_EQ(Row(matrix, 0), (std::vector<LONGLONG>{U, 0, 0, 0}));
        EXPECT_EQ(Row(matrix, 1), c.row1) << c.pattern;
        EXPECT_EQ(Row(matrix, 2), c.row2) << c.pattern;
    }
    GainMatrix matrix;
    ASSERT_TRUE(matrix.Resize(3, 4));
    // 4 is not one of the patterns and is refused.
    EXPECT_FALSE(matrix.FillBlock(0, 1, 0, 1, 4, g));
    EXPECT_TRUE(matrix.FillBlock(1, 2, 0, 4, GAIN_PATTERN_DIAGONAL, U)); // rows 1, 2 get [1][0], [2][1]
    EXPECT_FALSE(matrix.RowsIdentity(1, 1));
    // Rewrites columns 1 and 2 of rows 1 and 2, restoring [1][1] and [2][2] and clearing [2][1];
    // the next call zeroes column 0 of both rows, clearing [1][0], so all three rows are identity
    // again.
    EXPECT_TRUE(matrix.FillBlock(1, 2, 1, 2, GAIN_PATTERN_DIAGONAL, U));
    ASSERT_TRUE(matrix.FillBlock(1, 2, 0, 1, GAIN_PATTERN_CONSTANT, 0));
    EXPECT_TRUE(matrix.RowsIdentity(0, 3));
}

} // namespace
