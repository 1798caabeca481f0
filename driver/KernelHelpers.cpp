/*
 * Implements the remove-lock wrappers reached through a DeviceLink and the time helpers.
 * Performance-counter readings are scaled to 100 ns or nanosecond units, and sleeping is a
 * relative kernel delay.
 */
#include "KernelHelpers.h"

#include "PoolTags.h"

namespace {

// counter × scale / frequency with counter = hi × 2^32 + lo: the high half's
// quotient lands above bit 32, its remainder is carried into the low half.
ULONGLONG ScaleTicks(ULONGLONG frequency, ULONGLONG counter, ULONGLONG scale)
{
    const ULONGLONG high = (counter >> 32) * scale;
    const ULONGLONG low = (counter & 0xFFFFFFFFull) * scale;
    // Example: with frequency 10,000,000, scale 10,000,000 and counter 2^32 + 5, high is 10^7. The
    // first term is 1 << 32 with remainder 0, and the low term gives 5·10^7 / 10^7 = 5, for a
    // total of 2^32 + 5.
    return (high / frequency << 32) + (((high % frequency) << 32) + low) / frequency;
}

} // namespace

bool RemoveLockAcquire(DeviceLink* link)
{
    return NT_SUCCESS(IoAcquireRemoveLockEx(&link->removeLock, nullptr, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK)));
}

void RemoveLockRelease(DeviceLink* link)
{
    IoReleaseRemoveLockEx(&link->removeLock, nullptr, sizeof(IO_REMOVE_LOCK));
}

ULONGLONG TicksTo100ns(ULONGLONG frequency, ULONGLONG counter)
{
    return ScaleTicks(frequency, counter, 10000000ull);
}

ULONGLONG TicksToNanoseconds(ULONGLONG frequency, ULONGLONG counter)
{
    return ScaleTicks(frequency, counter, 1000000000ull);
}

ULONGLONG CurrentTime100ns()
{
    LARGE_INTEGER frequency;
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    return TicksTo100ns(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart));
}

void SleepMilliseconds(ULONG milliseconds)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return;
    LARGE_INTEGER interval;
    // A negative value means an interval relative to now, in 100 ns units, so 1 ms is 10,000
    // units.
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
    KeDelayExecutionThread(KernelMode, TRUE, &interval);
}
