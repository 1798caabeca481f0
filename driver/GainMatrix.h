// The mixer's matrix of gains: one row per source channel (render channels,
// then physical inputs), one column per usable device output channel, each a
// Q32.32 gain. Two row masks let the audio path skip the matrix in the
// common cases: rows that are the identity and rows that are all zero.
#pragma once

#include <wdm.h>

// Fill patterns of GainMatrix::FillBlock, with i and j counted from the
// block's first row and column.
enum GainPattern : ULONG {
    GAIN_PATTERN_CONSTANT = 0, // gain everywhere
    GAIN_PATTERN_DIAGONAL = 1, // gain where i = j, else 0
    GAIN_PATTERN_EVEN = 2,     // gain where i + j is even, else 0
    GAIN_PATTERN_ODD = 3,      // gain where i + j is odd, else 0
};

class GainMatrix {
public:
    static constexpr ULONG kMaxRows = 32;

    GainMatrix() = default;
    ~GainMatrix();
    GainMatrix(const GainMatrix&) = delete;
    GainMatrix& operator=(const GainMatrix&) = delete;

    // Replaces the matrix by a rows x columns identity (row i < columns has
    // UNITY_GAIN at column i, other rows are muted). 0 rows or columns leave
    // an empty matrix (true). False, with an empty matrix, for more than 32
    // rows or when memory runs out.
    bool Resize(ULONG rows, ULONG columns);

    // False when the entry lies outside the matrix.
    bool SetGain(ULONG row, ULONG column, LONGLONG gain);

    // Sets `count` gains of a row from firstColumn. 0, or E_FAIL when the row
    // or the columns lie outside the matrix.
    LONG SetRowGains(ULONG row, const LONGLONG* gains, ULONG firstColumn, ULONG count);
    // Reads `count` gains of a row from firstColumn; the same checks.
    LONG GetRowGains(ULONG row, LONGLONG* gains, ULONG firstColumn, ULONG count) const;

    // Sets a block of gains after a pattern. False, with nothing changed,
    // when the block leaves the matrix or the pattern is not one of the four.
    bool FillBlock(ULONG firstRow, ULONG rowCount, ULONG firstColumn, ULONG columnCount, ULONG pattern,
                   LONGLONG gain);

    // Whether none of `count` rows from firstRow lacks the identity (muted)
    // mark; rows at 32 or above count as marked.
    bool RowsIdentity(ULONG firstRow, ULONG count) const;
    bool RowsMuted(ULONG firstRow, ULONG count) const;

    // Frees everything: an empty matrix.
    void Clear();

    ULONG RowCount() const { return rowCount_; }
    ULONG ColumnCount() const { return columnCount_; }
    // One pointer per row, into the gains; null for an empty matrix.
    const LONGLONG* const* Rows() const { return rows_; }
    ULONG IdentityMask() const { return identityMask_; }
    ULONG MutedMask() const { return mutedMask_; }

private:
    void UpdateRowMasks(ULONG row);
    static bool MaskCovers(ULONG mask, ULONG firstRow, ULONG count);

    LONGLONG* data_ = nullptr;
    LONGLONG** rows_ = nullptr;
    ULONG rowCount_ = 0;
    ULONG columnCount_ = 0;
    ULONG identityMask_ = 0;
    ULONG mutedMask_ = 0;
};
