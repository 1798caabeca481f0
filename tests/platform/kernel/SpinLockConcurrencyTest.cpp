#include <wdm.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Threads that truly race add to a plain counter under the lock; every
// increment must survive, and the sanitizer must see the lock order the
// accesses.
template <class LockedIncrement>
long RunRacingIncrements(LockedIncrement increment)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i)
                increment(counter);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, long{kThreads} * kIncrements);
    return counter;
}

TEST(SpinLockConcurrency, PlainLockSerialisesItsHolders)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    RunRacingIncrements([&lock](long& counter) {
        KIRQL old;
        KeAcquireSpinLock(&lock, &old);
        ++counter;
        KeReleaseSpinLock(&lock, old);
    });
}

TEST(SpinLockConcurrency, InStackQueuedLockSerialisesItsHolders)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    RunRacingIncrements([&lock](long& counter) {
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        ++counter;
        KeReleaseInStackQueuedSpinLock(&handle);
    });
}

} // namespace
