// The interlocked operations on a Windows LONG (32 bits), over the compiler's
// atomic built-ins: full barriers, as the Windows functions are, and visible
// to ThreadSanitizer as the atomics they are.
#pragma once

#include "WinTypes.h"

// Each returns the new value.
inline LONG InterlockedIncrement(LONG volatile* addend) noexcept
{
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* addend) noexcept
{
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

// Each returns the value before the operation.
inline LONG InterlockedExchange(LONG volatile* target, LONG value) noexcept
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) noexcept
{
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
// Stores `exchange` when the value equals `comparand`.
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) noexcept
{
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
