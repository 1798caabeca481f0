// Critical sections, interlocked operations and the interlocked list under
// real contention.
#include "PlatformControl.h"
#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using velmora::test::JoinThread;
using velmora::test::StartThread;

namespace {

constexpr int kThreads = 4;

class LockConcurrencyTest : public ::testing::Test {
protected:
    // Real time, so the threads below truly contend with one another.
    void SetUp() override { velmora::platform::UseRealTime(); }

    // Starts kThreads threads, each calling body with its index from 0 to 3, then joins them all.
    // Capturing body by reference is sound only because every join happens before the function
    // returns.
    template <class Body>
    static void RunOnThreads(Body body)
    {
        std::vector<HANDLE> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.push_back(StartThread([&body, t] { body(t); }));
        for (HANDLE thread : threads)
            EXPECT_TRUE(JoinThread(thread));
    }
};

TEST_F(LockConcurrencyTest, ACriticalSectionLetsOneThreadInAtATime)
{
    constexpr int kIterations = 5000;
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    int counter = 0; // guarded by the section only
    // Each thread enters twice, so the section must allow the owner to re-enter. The second
    // increment still runs under the lock, since one level is still held, which makes the total 2
    // × 4 × 5000 = 40000.
    RunOnThreads([&](int) {
        for (int i = 0; i < kIterations; ++i) {
            EnterCriticalSection(&section);
            EnterCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
            ++counter;
            LeaveCriticalSection(&section);
        }
    });
    EXPECT_EQ(counter, 2 * kThreads * kIterations);
    DeleteCriticalSection(&section);
}

TEST_F(LockConcurrencyTest, InterlockedOperationsLoseNoChange)
{
    // count gains a net 1 per iteration, reaching 40000. sum gets 1 + … + 10000 = 50005000 from
    // each thread, 200020000 in all, which fits in a LONG. highest ends at 3 × 10000 + 10000 =
    // 40000.
    constexpr int kIterations = 10000;
    LONG volatile count = 0;
    LONG volatile sum = 0;
    LONG volatile highest = 0;
    RunOnThreads([&](int t) {
        for (int i = 1; i <= kIterations; ++i) {
            InterlockedIncrement(&count);
            InterlockedDecrement(&count);
            InterlockedIncrement(&count);
            InterlockedExchangeAdd(&sum, i);
            const LONG mine = t * kIterations + i;
            // Raises highest to mine unless another thread has already gone past it. Adding 0
            // reads the value atomically. When the compare-exchange fails, it returns the value
            // another thread stored, and the loop tries again from there.
            for (LONG seen = InterlockedExchangeAdd(&highest, 0); seen < mine;) {
                const LONG before = InterlockedCompareExchange(&highest, mine, seen);
                if (before == seen)
                    break;
                seen = before;
            }
        }
    });
    EXPECT_EQ(count, kThreads * kIterations);
    EXPECT_EQ(sum, kThreads * (kIterations * (kIterations + 1) / 2));
    EXPECT_EQ(highest, kThreads * kIterations);
}

struct Node {
    SLIST_ENTRY entry;
    int owner;
    int payload; // written before the push, read after the pop
};

TEST_F(LockConcurrencyTest, TheInterlockedListLosesAndDuplicatesNothing)
{
    // Each thread pushes 500 nodes with distinct payloads and pops once after every odd i; a pop
    // may take another thread's node. Every payload from 0 to 1999 must come back exactly once,
    // through either a pop or the final flush.
    constexpr int kNodesEach = 500;
    SLIST_HEADER list;
    InitializeSListHead(&list);
    std::vector<std::vector<int>> popped(kThreads);
    RunOnThreads([&](int t) {
        for (int i = 0; i < kNodesEach; ++i) {
            auto* node = static_cast<Node*>(_aligned_malloc(sizeof(Node), MEMORY_ALLOCATION_ALIGNMENT));
            node->owner = t;
            node->payload = t * kNodesEach + i;
            InterlockedPushEntrySList(&list, &node->entry);
            if (i % 2 == 1) {
                // Guarded because the pop is allowed to find the list empty.
                if (SLIST_ENTRY* entry = InterlockedPopEntrySList(&list)) {
                    popped[t].push_back(reinterpret_cast<Node*>(entry)->payload);
                    _aligned_free(entry);
                }
            }
        }
    });
    std::vector<int> all;
    for (const auto& mine : popped)
        all.insert(all.end(), mine.begin(), mine.end());
    for (SLIST_ENTRY* entry = InterlockedFlushSList(&list); entry != nullptr;) {
        // Read before the entry is freed.
        SLIST_ENTRY* next = entry->Next;
        all.push_back(reinterpret_cast<Node*>(entry)->payload);
        _aligned_free(entry);
        entry = next;
    }
    std::sort(all.begin(), all.end());
    std::vector<int> expected(kThreads * kNodesEach);
    for (int i = 0; i < kThreads * kNodesEach; ++i)
        expected[i] = i;
    EXPECT_EQ(all, expected);
}

} // namespace
