// A bank of peak meter cells: each cell only grows while the peak kernels
// measure into it, until its reader takes the values and clears them. The
// bank has no lock of its own; its owner holds the bank's lock around
// measuring and reading.
#pragma once

#include <wdm.h>

class PeakBank {
public:
    PeakBank() = default;
    ~PeakBank();
    PeakBank(const PeakBank&) = delete;
    PeakBank& operator=(const PeakBank&) = delete;

    // Replaces the cells by `count` zero cells; false (and no cells) when
    // memory runs out.
    bool Resize(ULONG count);
    // Frees the cells.
    void Release();

    // Copies min(bank size, *count) cells to `cells`, clears the whole bank
    // and writes back the number copied.
    void TakeAll(ULONG* cells, ULONG* count);

    ULONG* Cells() { return cells_; }
    ULONG Count() const { return count_; }

private:
    ULONG* cells_ = nullptr;
    ULONG count_ = 0;
};
