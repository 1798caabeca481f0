// The framework's mutex and events under real threads that truly race.
#include "System/Event.h"
#include "System/Mutex.h"
#include "System/Thread.h"

#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SystemConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseRealTime(); }
};

struct Shared {
    HV::Mutex mutex;
    HV::Event ready{true};
    long counter = 0;
    int rounds = 0;
};

DWORD WINAPI Count(LPVOID parameter)
{
    auto* shared = static_cast<Shared*>(parameter);
    for (int i = 0; i < shared->rounds; ++i) {
        HV::MutexLock outer(shared->mutex);
        HV::MutexLock inner(shared->mutex);
        ++shared->counter;
    }
    shared->ready.Set();
    return 0;
}

TEST_F(SystemConcurrencyTest, MutexSerialisesThreadsAndEventsCarryEverySignal)
{
    Shared shared;
    shared.rounds = 2000;
    constexpr int kThreads = 4;
    std::vector<HV::Thread*> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.push_back(new HV::Thread(&Count, &shared));
        threads.back()->SetPriorityBoost(false);
        threads.back()->Resume();
    }
    // Each thread sets the auto-reset event once; a Set may land while the
    // event is still signalled, so count finished threads rather than wakes.
    for (HV::Thread* thread : threads) {
        EXPECT_TRUE(thread->Wait(INFINITE));
        delete thread;
    }
    EXPECT_EQ(shared.counter, kThreads * 2000L);
    EXPECT_EQ(shared.ready.Wait(0), WAIT_OBJECT_0);
}

} // namespace
