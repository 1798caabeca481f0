// The thread owners on virtual time: the test decides every interleaving and
// sees the 60-second stop limit pass without waiting for it.
#include "System/EventGatedThreader.h"
#include "System/RetriggerableThreader.h"

#include "ObjectBase/RCPtr.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HV::ConstRCPtr;
using HV::RCPtr;

struct Context : HV::LRefCountedObject {};

// Counts its runs and the contexts it was given. With a hold event, each run
// waits on it before it ends; `during` runs inside Run after that.
class RecordingWorker : public HV::LThreadWorker
{
public:
    HRESULT Run(const ConstRCPtr<HV::LRefCountedObject>& context) override
    {
        contexts.push_back(context.Get());
        if (hold != nullptr)
            hold->Wait(INFINITE);
        if (during)
            during();
        return static_cast<HRESULT>(contexts.size());
    }

    int Runs() const { return static_cast<int>(contexts.size()); }

    std::vector<const HV::LRefCountedObject*> contexts;
    HV::Event* hold = nullptr;
    std::function<void()> during;
};

class ThreadWorkersTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }

    RCPtr<HV::LEvent> gate_{new HV::LEvent};
    RCPtr<RecordingWorker> worker_{new RecordingWorker};
    RCPtr<Context> context_{new Context};
    HV::Event hold_{true};
};

TEST_F(ThreadWorkersTest, GatedWorkerRunsOncePerSetAndOnceMoreForSetsDuringARun)
{
    worker_->hold = &hold_;
    RCPtr<HV::LEventGatedThreader> threader(
        new HV::LEventGatedThreader(gate_, worker_, context_, THREAD_PRIORITY_NORMAL));
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(worker_->Runs(), 0);

    gate_->Set();
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(worker_->Runs(), 1);
    EXPECT_EQ(worker_->contexts[0], context_.Get());

    gate_->Set();
    gate_->Set();
    gate_->Set();
    hold_.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(worker_->Runs(), 2);
    hold_.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(worker_->Runs(), 2);

    EXPECT_EQ(velmora::platform::PriorityCalls().size(), 1u);
    EXPECT_EQ(velmora::platform::PriorityCalls()[0].priority, THREAD_PRIORITY_NORMAL);
    ASSERT_EQ(velmora::platform::PriorityBoostCalls().size(), 1u);
    EXPECT_TRUE(velmora::platform::PriorityBoostCalls()[0].disabled);

    // The stop wakes the waiting thread at once and runs nothing.
    const auto before = velmora::platform::Now();
    threader = nullptr;
    EXPECT_EQ(velmora::platform::Now(), before);
    EXPECT_EQ(worker_->Runs(), 2);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    EXPECT_EQ(gate_->GetReferenceCount(), 1);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);
}

TEST_F(ThreadWorkersTest, GatedThreaderThatOutwaitsItsStopLeavesTheThreadWhatItUses)
{
    worker_->hold = &hold_;
    RCPtr<HV::LEventGatedThreader> threader(
        new HV::LEventGatedThreader(gate_, worker_, context_, THREAD_PRIORITY_NORMAL));
    gate_->Set();
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(worker_->Runs(), 1);

    const auto before = velmora::platform::Now();
    threader = nullptr;
    EXPECT_EQ(velmora::platform::Now() - before, 60s);
    EXPECT_EQ(worker_->GetReferenceCount(), 2);
    EXPECT_EQ(context_->GetReferenceCount(), 2);
    EXPECT_EQ(gate_->GetReferenceCount(), 2);

    // The run ends long after its threader; the thread still finds its
    // state, sees the stop and lets everything go.
    hold_.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(worker_->Runs(), 1);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);
    EXPECT_EQ(gate_->GetReferenceCount(), 1);
}

// A threader whose thread or gate could not be made runs nothing and stops at
// once, without spinning on a gate it cannot wait on.
TEST_F(ThreadWorkersTest, GatedThreaderWithoutThreadOrGateRunsNothing)
{
    for (const char* operation : {"CreateThread", "CreateEvent"}) {
        SCOPED_TRACE(operation);
        velmora::platform::InjectFailure(operation);
        RCPtr<HV::LEvent> gate(new HV::LEvent);
        RCPtr<HV::LEventGatedThreader> threader(
            new HV::LEventGatedThreader(gate, worker_, context_, THREAD_PRIORITY_NORMAL));
        gate->Set();
        velmora::platform::RunUntilIdle();
        const auto before = velmora::platform::Now();
        threader = nullptr;
        EXPECT_EQ(velmora::platform::Now(), before);
        EXPECT_EQ(worker_->Runs(), 0);
        EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
        EXPECT_EQ(gate->GetReferenceCount(), 1);
        EXPECT_EQ(worker_->GetReferenceCount(), 1);
    }
}

TEST_F(ThreadWorkersTest, TriggerRunsTheJobOnceWithItsParameterAndLetsThemGo)
{
    HV::RetriggerableThreader threader(u"connection");
    EXPECT_EQ(threader.ToString(), HV::String(u"connection"));
    EXPECT_FALSE(threader.IsBusy());

    EXPECT_EQ(threader.Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), S_OK);
    EXPECT_TRUE(threader.IsBusy());
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(worker_->Runs(), 1);
    EXPECT_EQ(worker_->contexts[0], context_.Get());
    EXPECT_FALSE(threader.IsBusy());
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);

    // Every trigger sets the priority, the same one too.
    EXPECT_EQ(threader.Trigger(worker_, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(worker_->Runs(), 2);
    EXPECT_EQ(worker_->contexts[1], nullptr);
    const auto priorities = velmora::platform::PriorityCalls();
    ASSERT_EQ(priorities.size(), 2u);
    EXPECT_EQ(priorities[0], priorities[1]);
    ASSERT_EQ(velmora::platform::PriorityBoostCalls().size(), 1u);
    EXPECT_TRUE(velmora::platform::PriorityBoostCalls()[0].disabled);
}

TEST_F(ThreadWorkersTest, TriggerWhileAJobRunsIsRefusedAndNeverRunsLater)
{
    HV::RetriggerableThreader threader(u"");
    RCPtr<RecordingWorker> second(new RecordingWorker);
    worker_->hold = &hold_;
    ASSERT_EQ(threader.Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();
    ASSERT_EQ(worker_->Runs(), 1);

    EXPECT_EQ(threader.Trigger(second, nullptr, THREAD_PRIORITY_NORMAL), E_FAIL);
    EXPECT_TRUE(threader.IsBusy());
    hold_.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(second->Runs(), 0);
    EXPECT_EQ(second->GetReferenceCount(), 1);
    EXPECT_FALSE(threader.IsBusy());

    EXPECT_EQ(threader.Trigger(second, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(second->Runs(), 1);
    EXPECT_EQ(worker_->Runs(), 1);
}

TEST_F(ThreadWorkersTest, StoppingRefusesTriggersAndSkipsAJobThatHasNotStarted)
{
    // Triggered, then stopped before the thread ran: the job never runs.
    auto threader = std::make_unique<HV::RetriggerableThreader>(u"");
    ASSERT_EQ(threader->Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), S_OK);
    threader.reset();
    EXPECT_EQ(worker_->Runs(), 0);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);

    // A running job that triggers once the destructor has begun is refused,
    // and the destructor waits for that job to end.
    auto* owned = new HV::RetriggerableThreader(u"");
    HRESULT lateTrigger = S_OK;
    worker_->hold = &hold_;
    worker_->during = [&] { lateTrigger = owned->Trigger(worker_, nullptr, THREAD_PRIORITY_NORMAL); };
    ASSERT_EQ(owned->Trigger(worker_, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();

    bool destroyed = false;
    std::function<void()> destroy = [&] {
        delete owned;
        destroyed = true;
    };
    HV::Thread destroyer(
        [](LPVOID body) -> DWORD {
            (*static_cast<std::function<void()>*>(body))();
            return 0;
        },
        &destroy);
    destroyer.Resume();
    velmora::platform::RunUntilIdle();
    EXPECT_FALSE(destroyed);

    hold_.Set();
    ASSERT_TRUE(destroyer.Wait(INFINITE));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(lateTrigger, E_FAIL);
    EXPECT_EQ(worker_->Runs(), 1);
}

TEST_F(ThreadWorkersTest, RetriggerableThreaderThatOutwaitsItsStopLeavesTheThreadItsJob)
{
    auto threader = std::make_unique<HV::RetriggerableThreader>(u"");
    worker_->hold = &hold_;
    ASSERT_EQ(threader->Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();

    const auto before = velmora::platform::Now();
    threader.reset();
    EXPECT_EQ(velmora::platform::Now() - before, 60s);
    EXPECT_EQ(worker_->GetReferenceCount(), 2);
    EXPECT_EQ(context_->GetReferenceCount(), 2);

    hold_.Set();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);
}

TEST_F(ThreadWorkersTest, RetriggerableThreaderWithoutThreadOrWakeEvent)
{
    // No thread: the wake is set in vain and the threader stays busy.
    velmora::platform::InjectFailure("CreateThread");
    auto threader = std::make_unique<HV::RetriggerableThreader>(u"");
    EXPECT_EQ(threader->Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), S_OK);
    velmora::platform::RunUntilIdle();
    EXPECT_TRUE(threader->IsBusy());
    EXPECT_EQ(threader->Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), E_FAIL);
    threader.reset();
    EXPECT_EQ(worker_->Runs(), 0);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);

    // No wake event: the thread ends at once instead of spinning, the
    // trigger fails, and the busy flag goes with the ended thread.
    velmora::platform::InjectFailure("CreateEvent");
    threader = std::make_unique<HV::RetriggerableThreader>(u"");
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(threader->Trigger(worker_, context_, THREAD_PRIORITY_NORMAL), E_FAIL);
    EXPECT_FALSE(threader->IsBusy());
    threader.reset();
    EXPECT_EQ(worker_->Runs(), 0);
    EXPECT_EQ(worker_->GetReferenceCount(), 1);
    EXPECT_EQ(context_->GetReferenceCount(), 1);
}

} // namespace

namespace {

// A job that owns the threader running it: when the threader's release of
// the job is the last, the threader is destroyed on its own thread.
class SelfOwningJob : public HV::LThreadWorker
{
public:
    SelfOwningJob() : threader(std::make_unique<HV::RetriggerableThreader>(u"")) {}
    HRESULT Run(const ConstRCPtr<HV::LRefCountedObject>&) override { return 0; }

    std::unique_ptr<HV::RetriggerableThreader> threader;
};

TEST_F(ThreadWorkersTest, RetriggerableThreaderDestroyedOnItsOwnThreadDoesNotWaitForItself)
{
    RCPtr<SelfOwningJob> job(new SelfOwningJob);
    ASSERT_EQ(job->threader->Trigger(job, nullptr, THREAD_PRIORITY_NORMAL), S_OK);
    job = nullptr;  // the threader's hold on the job is now the only one
    const auto before = velmora::platform::Now();
    velmora::platform::RunUntilIdle();
    EXPECT_EQ(velmora::platform::Now(), before) << "no wait for the 60-second limit";
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
}

} // namespace
