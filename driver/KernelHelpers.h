// Small kernel-level helpers shared by the whole driver: objects in zeroed
// pool, scope guards for the locks and mutexes the driver takes, the remove
// lock reached through a device-context link, and time in 100 ns units.
#pragma once

#include "PoolAlloc.h"

#include <ks.h>

#include <new>
#include <utility>

// --- Objects in pool ----------------------------------------------------------

// Constructs a T in a zero-filled non-paged block; null when pool is exhausted.
template <class T, class... Args>
T* NewZeroed(Args&&... args)
{
    void* block = PoolAllocZeroed(sizeof(T));
    return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Base of driver classes whose objects live in zero-filled non-paged pool:
// `new` answers null when pool is exhausted, `delete` returns the block.
struct PoolObject {
    static void* operator new(std::size_t size) noexcept { return PoolAllocZeroed(size); }
    static void operator delete(void* block) noexcept { PoolFree(block); }
};

// Destroys an object of NewZeroed and frees its block; null is ignored.
template <class T>
void DeleteZeroed(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    PoolFree(object);
}

// --- Lock guards --------------------------------------------------------------

// Takes an in-stack queued spin lock; the holder releases it with
// KeReleaseInStackQueuedSpinLock.
inline void AcquireQueuedLock(PKLOCK_QUEUE_HANDLE guard, PKSPIN_LOCK lock)
{
    KeAcquireInStackQueuedSpinLock(lock, guard);
}

// An in-stack queued spin lock held for a scope.
class QueuedLockGuard {
public:
    explicit QueuedLockGuard(KSPIN_LOCK& lock) { AcquireQueuedLock(&handle_, &lock); }
    ~QueuedLockGuard() { KeReleaseInStackQueuedSpinLock(&handle_); }
    QueuedLockGuard(const QueuedLockGuard&) = delete;
    QueuedLockGuard& operator=(const QueuedLockGuard&) = delete;

private:
    KLOCK_QUEUE_HANDLE handle_;
};

// The streaming device mutex held for a scope.
class KsDeviceGuard {
public:
    explicit KsDeviceGuard(PKSDEVICE device) : device_(device) { KsAcquireDevice(device_); }
    ~KsDeviceGuard() { KsReleaseDevice(device_); }
    KsDeviceGuard(const KsDeviceGuard&) = delete;
    KsDeviceGuard& operator=(const KsDeviceGuard&) = delete;

private:
    PKSDEVICE device_;
};

// A filter's control mutex held for a scope.
class KsControlGuard {
public:
    explicit KsControlGuard(PVOID object) : object_(object) { KsAcquireControl(object_); }
    ~KsControlGuard() { KsReleaseControl(object_); }
    KsControlGuard(const KsControlGuard&) = delete;
    KsControlGuard& operator=(const KsControlGuard&) = delete;

private:
    PVOID object_;
};

// A kernel mutex held for a scope (an executive, kernel-mode, non-alertable
// wait without limit).
class KernelMutexGuard {
public:
    explicit KernelMutexGuard(KMUTEX& mutex) : mutex_(mutex)
    {
        KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr);
    }
    ~KernelMutexGuard() { KeReleaseMutex(&mutex_, FALSE); }
    KernelMutexGuard(const KernelMutexGuard&) = delete;
    KernelMutexGuard& operator=(const KernelMutexGuard&) = delete;

private:
    KMUTEX& mutex_;
};

// --- The device-context link ---------------------------------------------------

// What every device-level object holds to reach its device context: the
// location of the context's KSDEVICE pointer, which the context's remove lock
// immediately follows.
struct DeviceLink {
    PKSDEVICE ksDevice;
    IO_REMOVE_LOCK removeLock;
};

// One acquisition of the remove lock behind the link; false once removal began.
bool RemoveLockAcquire(DeviceLink* link);
void RemoveLockRelease(DeviceLink* link);

// --- Time -----------------------------------------------------------------------

// Performance-counter ticks to 100 ns units (or nanoseconds), in two halves so
// that no intermediate overflows 64 bits.
ULONGLONG TicksTo100ns(ULONGLONG frequency, ULONGLONG counter);
ULONGLONG TicksToNanoseconds(ULONGLONG frequency, ULONGLONG counter);

// The performance counter in 100 ns units.
ULONGLONG CurrentTime100ns();

// Sleeps at PASSIVE_LEVEL; above it returns at once.
void SleepMilliseconds(ULONG milliseconds);
