/*
 * Keeps a pool-allocated array of zeroed peak cells. A Resize drops the old cells first, so a
 * failed Resize leaves an empty bank. TakeAll copies cells out and then zeroes them.
 */
#include "PeakBank.h"

#include "PoolAlloc.h"

#include <algorithm>
#include <cstring>

PeakBank::~PeakBank()
{
    Release();
}

bool PeakBank::Resize(ULONG count)
{
    Release();
    if (count == 0)
        return true;
    cells_ = static_cast<ULONG*>(PoolAllocZeroed(SIZE_T{count} * sizeof(ULONG)));
    if (cells_ == nullptr)
        return false;
    count_ = count;
    return true;
}

void PeakBank::Release()
{
    PoolFree(cells_);
    cells_ = nullptr;
    count_ = 0;
}

void PeakBank::TakeAll(ULONG* cells, ULONG* count)
{
    // A null destination copies nothing but still clears the bank; for example, 8 cells with
    // *count 5 copy 5, clear 8 and report 5.
    const ULONG taken = cells == nullptr ? 0 : std::min(count_, *count);
    if (taken != 0)
        std::memcpy(cells, cells_, SIZE_T{taken} * sizeof(ULONG));
    if (count_ != 0)
        std::memset(cells_, 0, SIZE_T{count_} * sizeof(ULONG));
    *count = taken;
}
