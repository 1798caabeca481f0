/*
 * Keeps the mixer's gains in one zeroed pool block of rows × columns entries, reached through an
 * array of row pointers, with one identity bit and one muted bit per row. Every method that writes
 * gains recomputes the bits of the rows it touched, so the masks the audio path reads match the
 * data. Resize and the destructor go through Clear, so a failed resize leaves an empty matrix.
 */
#include "GainMatrix.h"

#include "PoolAlloc.h"
#include "SampleFormat.h"

#include <algorithm>
#include <cstdint>

namespace {

// A range [first, first + count) inside [0, size), checked without overflow:
// the values come from user-mode requests.
bool InRange(ULONG first, ULONG count, ULONG size)
{
    // first <= size is tested first so that size - first cannot wrap. first + count could wrap:
    // first 3 with count 0xFFFFFFFF against size 8 fails here instead of wrapping to 2.
    return first <= size && count <= size - first;
}

LONGLONG PatternGain(ULONG pattern, ULONG i, ULONG j, LONGLONG gain)
{
    switch (pattern) {
    case GAIN_PATTERN_CONSTANT:
        return gain;
    case GAIN_PATTERN_DIAGONAL:
        return i == j ? gain : 0;
    case GAIN_PATTERN_EVEN:
        return (i + j) % 2 == 0 ? gain : 0;
    default:
        // Only GAIN_PATTERN_ODD reaches here, because FillBlock rejects larger patterns.
        return (i + j) % 2 == 1 ? gain : 0;
    }
}

} // namespace

GainMatrix::~GainMatrix()
{
    Clear();
}

bool GainMatrix::Resize(ULONG rows, ULONG columns)
{
    Clear();
    // Each row needs one bit of the 32-bit masks, so more rows could not be marked.
    if (rows > kMaxRows)
        return false;
    if (rows == 0 || columns == 0)
        return true;
    // Keeps rows × columns × 8 bytes within SIZE_T; rows is nonzero here, so the division is
    // defined.
    if (columns > SIZE_MAX / sizeof(LONGLONG) / rows)
        return false;
    data_ = static_cast<LONGLONG*>(PoolAllocZeroed(SIZE_T{rows} * columns * sizeof(LONGLONG)));
    rows_ = static_cast<LONGLONG**>(PoolAllocZeroed(SIZE_T{rows} * sizeof(LONGLONG*)));
    if (data_ == nullptr || rows_ == nullptr) {
        Clear();
        return false;
    }
    rowCount_ = rows;
    columnCount_ = columns;
    for (ULONG r = 0; r < rows; ++r) {
        rows_[r] = data_ + SIZE_T{r} * columns;
        // Rows at or past the column count have no diagonal entry and stay zero, so UpdateRowMasks
        // marks them muted.
        if (r < columns)
            rows_[r][r] = UNITY_GAIN;
        UpdateRowMasks(r);
    }
    return true;
}

void GainMatrix::UpdateRowMasks(ULONG row)
{
    const LONGLONG* gains = rows_[row];
    bool muted = true;
    // A row with no diagonal column is never the identity, even when all its entries are zero.
    bool identity = row < columnCount_;
    for (ULONG c = 0; c < columnCount_; ++c) {
        const LONGLONG expected = c == row ? UNITY_GAIN : 0;
        if (gains[c] != 0)
            muted = false;
        if (gains[c] != expected)
            identity = false;
    }
    // Resize caps the rows at 32, so the shift stays inside the mask. For example, row 2 of 4
    // columns holding {0, 0, UNITY_GAIN, 0} sets bit 4 in identityMask_ and clears it in
    // mutedMask_.
    const ULONG bit = 1u << row;
    identityMask_ = identity ? identityMask_ | bit : identityMask_ & ~bit;
    mutedMask_ = muted ? mutedMask_ | bit : mutedMask_ & ~bit;
}

bool GainMatrix::SetGain(ULONG row, ULONG column, LONGLONG gain)
{
    if (row >= rowCount_ || column >= columnCount_)
        return false;
    rows_[row][column] = gain;
    UpdateRowMasks(row);
    return true;
}

LONG GainMatrix::SetRowGains(ULONG row, const LONGLONG* gains, ULONG firstColumn, ULONG count)
{
    // A null gains pointer passes only with count 0, which copies nothing.
    if (row >= rowCount_ || !InRange(firstColumn, count, columnCount_) || (gains == nullptr && count != 0))
        return E_FAIL;
    std::copy(gains, gains + count, rows_[row] + firstColumn);
    UpdateRowMasks(row);
    return 0;
}

LONG GainMatrix::GetRowGains(ULONG row, LONGLONG* gains, ULONG firstColumn, ULONG count) const
{
    if (row >= rowCount_ || !InRange(firstColumn, count, columnCount_) || (gains == nullptr && count != 0))
        return E_FAIL;
    std::copy(rows_[row] + firstColumn, rows_[row] + firstColumn + count, gains);
    return 0;
}

bool GainMatrix::FillBlock(ULONG firstRow, ULONG rowCount, ULONG firstColumn, ULONG columnCount, ULONG pattern,
                           LONGLONG gain)
{
    // All checks come before any write, so a rejected block leaves the gains and masks as they
    // were.
    if (pattern > GAIN_PATTERN_ODD || !InRange(firstRow, rowCount, rowCount_) ||
        !InRange(firstColumn, columnCount, columnCount_))
        return false;
    for (ULONG i = 0; i < rowCount; ++i) {
        LONGLONG* row = rows_[firstRow + i];
        for (ULONG j = 0; j < columnCount; ++j)
            row[firstColumn + j] = PatternGain(pattern, i, j, gain);
        UpdateRowMasks(firstRow + i);
    }
    return true;
}

bool GainMatrix::MaskCovers(ULONG mask, ULONG firstRow, ULONG count)
{
    if (firstRow >= kMaxRows)
        return true;
    // The end is summed in 64 bits and clamped to 32. firstRow 30 with count 5 checks only rows 30
    // and 31; count 0 checks nothing and gives true.
    const ULONG last = static_cast<ULONG>(std::min<ULONGLONG>(ULONGLONG{firstRow} + count, kMaxRows));
    for (ULONG r = firstRow; r < last; ++r) {
        if ((mask & (1u << r)) == 0)
            return false;
    }
    return true;
}

bool GainMatrix::RowsIdentity(ULONG firstRow, ULONG count) const
{
    return MaskCovers(identityMask_, firstRow, count);
}

bool GainMatrix::RowsMuted(ULONG firstRow, ULONG count) const
{
    return MaskCovers(mutedMask_, firstRow, count);
}

void GainMatrix::Clear()
{
    PoolFree(rows_);
    PoolFree(data_);
    data_ = nullptr;
    rows_ = nullptr;
    rowCount_ = 0;
    columnCount_ = 0;
    identityMask_ = 0;
    mutedMask_ = 0;
}
