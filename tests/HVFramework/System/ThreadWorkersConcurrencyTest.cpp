// The thread owners under real threads that truly race: many setters on one
// gate, and an owner that triggers as fast as it can while jobs end.
#include "System/EventGatedThreader.h"
#include "System/RetriggerableThreader.h"

#include "ObjectBase/RCPtr.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HV::ConstRCPtr;
using HV::RCPtr;

// Fails the test when two runs overlap; remembers the generation of sets it
// saw at the start of its latest run.
class ExclusiveWorker : public HV::LThreadWorker
{
public:
    // generation is optional; when it is null, Run never records seen.
    explicit ExclusiveWorker(const std::atomic<int>* generation = nullptr) : generation_(generation) {}

    // exchange sets inRun and returns its old value, so true means another run had not finished
    // yet and counts as an overlap. The generation is read at the start of the run, before runs is
    // counted.
    HRESULT Run(const ConstRCPtr<HV::LRefCountedObject>&) override
    {
        if (inRun.exchange(true))
            overlaps.fetch_add(1);
        if (generation_ != nullptr)
            seen.store(generation_->load());
        runs.fetch_add(1);
        inRun.store(false);
        return S_OK;
    }

    std::atomic<bool> inRun{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    // Stays at -1 until a run records a generation; values of 0 and above are counts of sets.
    std::atomic<int> seen{-1};

private:
    const std::atomic<int>* generation_;
};

// State that every setter thread shares: the gate they set, the counter they bump and how many
// sets each one makes.
struct Storm {
    RCPtr<HV::LEvent> gate;
    std::atomic<int>* generation;
    int sets;
};

DWORD WINAPI SetGate(LPVOID parameter)
{
    auto* storm = static_cast<Storm*>(parameter);
    for (int i = 0; i < storm->sets; ++i) {
        // The count rises before the set, so any run this set starts reads at least this count.
        storm->generation->fetch_add(1);
        storm->gate->Set();
    }
    return 0;
}

class ThreadWorkersConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseRealTime(); }
};

TEST_F(ThreadWorkersConcurrencyTest, GatedWorkerNeverOverlapsAndSeesTheLastSet)
{
    std::atomic<int> generation{0};
    RCPtr<ExclusiveWorker> worker(new ExclusiveWorker(&generation));
    Storm storm{RCPtr<HV::LEvent>(new HV::LEvent), &generation, 3000};
    RCPtr<HV::LEventGatedThreader> threader(
        new HV::LEventGatedThreader(storm.gate, worker, nullptr, THREAD_PRIORITY_NORMAL));

    constexpr int kSetters = 4;
    std::vector<std::unique_ptr<HV::Thread>> setters;
    for (int i = 0; i < kSetters; ++i) {
        setters.push_back(std::make_unique<HV::Thread>(&SetGate, &storm));
        setters.back()->Resume();
    }
    for (auto& setter : setters)
        ASSERT_TRUE(setter->Wait(INFINITE));

    // Whatever the interleaving, a run starts after the last set.
    EXPECT_TRUE(velmora::platform::RunUntil([&] { return worker->seen.load() == kSetters * 3000; }, 10s));
    EXPECT_EQ(worker->overlaps.load(), 0);
    // Sets made while a run is going coalesce, so there can be fewer runs than sets, never more.
    EXPECT_LE(worker->runs.load(), kSetters * 3000);

    // Stopping in the middle of a second storm.
    setters.clear();
    for (int i = 0; i < kSetters; ++i) {
        setters.push_back(std::make_unique<HV::Thread>(&SetGate, &storm));
        setters.back()->Resume();
    }
    // Dropping the last reference stops the threader while the setters are still setting the gate.
    threader = nullptr;
    const int runsAtStop = worker->runs.load();
    for (auto& setter : setters)
        ASSERT_TRUE(setter->Wait(INFINITE));
    // Sets made after the stop start no run.
    EXPECT_EQ(worker->runs.load(), runsAtStop);
    EXPECT_EQ(worker->overlaps.load(), 0);
    // Only the test still holds the worker, so the stopped threader has let it go.
    EXPECT_EQ(worker->GetReferenceCount(), 1);
}

TEST_F(ThreadWorkersConcurrencyTest, TriggersRaceJobEndsWithoutLosingOrDoublingAJob)
{
    RCPtr<ExclusiveWorker> job(new ExclusiveWorker);
    RCPtr<HV::LEvent> parameter(new HV::LEvent);
    int accepted = 0;
    int refused = 0;
    {
        HV::RetriggerableThreader threader(u"race");
        // Triggers as fast as possible until 2000 are accepted or 20000 tries are made; a trigger
        // made while a job runs is refused.
        for (int i = 0; i < 20000 && accepted < 2000; ++i) {
            const HRESULT result = threader.Trigger(job, parameter, THREAD_PRIORITY_NORMAL);
            ASSERT_TRUE(result == S_OK || result == E_FAIL);
            (result == S_OK ? accepted : refused) += 1;
        }
        // Waits for the last accepted job to end before the threader is destroyed.
        EXPECT_TRUE(velmora::platform::RunUntil([&] { return !threader.IsBusy(); }, 10s));
    }
    // Every accepted trigger ran exactly once: none was lost and none was doubled.
    EXPECT_EQ(job->runs.load(), accepted);
    EXPECT_EQ(job->overlaps.load(), 0);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(job->GetReferenceCount(), 1);
    // Once the threader is gone, only the test holds the job and the parameter.
    EXPECT_EQ(parameter->GetReferenceCount(), 1);
}

} // namespace
