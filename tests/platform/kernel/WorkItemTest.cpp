/*
 * Checks that I/O work items queued at DISPATCH_LEVEL run later, one at a time in queue order, at
 * PASSIVE_LEVEL, each freeing itself. Each Step is one item's context: RunStep appends its name to
 * a shared trace, adds '!' if it ran above PASSIVE_LEVEL, then may block on an event before
 * freeing the item.
 */
#include "KernelTestControl.h"
#include "PlatformControl.h"
#include "support/KernelThreads.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace platform = velmora::platform;

struct Step {
    PIO_WORKITEM item;
    std::string* trace;
    char name;
    PKEVENT waitFor; // null: none
};

void RunStep(PDEVICE_OBJECT, PVOID context)
{
    auto* step = static_cast<Step*>(context);
    *step->trace += step->name;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        *step->trace += '!';
    if (step->waitFor != nullptr)
        KeWaitForSingleObject(step->waitFor, Executive, KernelMode, FALSE, nullptr);
    // Work items free themselves; the queue must not touch the item after this.
    IoFreeWorkItem(step->item);
}

TEST(WorkItem, RunInQueueOrderAtPassiveLevelEvenWhenOneBlocks)
{
    platform::UseVirtualTime();
    std::string trace;
    KEVENT gate;
    KeInitializeEvent(&gate, NotificationEvent, FALSE);
    Step steps[] = {{nullptr, &trace, 'a', &gate}, {nullptr, &trace, 'b', nullptr}, {nullptr, &trace, 'c', nullptr}};

    // Queued from a DPC at DISPATCH_LEVEL, as timer and completion paths do.
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (Step& step : steps) {
        step.item = IoAllocateWorkItem(nullptr);
        ASSERT_NE(step.item, nullptr);
        IoQueueWorkItem(step.item, &RunStep, DelayedWorkQueue, &step);
    }
    KeLowerIrql(old);
    EXPECT_EQ(velmora::kernel::PendingWorkItems(), 3u);

    // Item a blocks on the gate and b and c wait behind it, so 10 ms leave only "a"; no '!' means
    // it ran at passive level.
    platform::RunFor(10ms);
    EXPECT_EQ(trace, "a") << "the blocked item holds up the ones behind it";
    // Opening the gate lets a return, then b and c run in order.
    KeSetEvent(&gate, IO_NO_INCREMENT, FALSE);
    platform::RunUntilIdle();
    EXPECT_EQ(trace, "abc");
    EXPECT_EQ(velmora::kernel::PendingWorkItems(), 0u);
}

TEST(WorkItem, AllocationFailureIsReported)
{
    platform::UseVirtualTime();
    // The first pool allocation fails, which is the work item's; the pool leak listener clears the
    // fault when the test ends.
    velmora::kernel::PoolFailNthAllocation(1);
    EXPECT_EQ(IoAllocateWorkItem(nullptr), nullptr);
}

TEST(WorkItemDeathTest, QueuingAQueuedItemEndsTheProcess)
{
    platform::UseVirtualTime();
    PIO_WORKITEM item = IoAllocateWorkItem(nullptr);
    std::string trace;
    Step step{item, &trace, 'a', nullptr};
    IoQueueWorkItem(item, &RunStep, DelayedWorkQueue, &step);
    // Only the child dies; this process still has the item queued and runs the queue so the item
    // is run and freed.
    EXPECT_DEATH(IoQueueWorkItem(item, &RunStep, DelayedWorkQueue, &step), "queued already");
    platform::RunUntilIdle();
}

} // namespace
