#include "KernelTestControl.h"
#include "PlatformControl.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace platform = velmora::platform;

// The driver's deferred-work pattern on real time: a periodic timer's DPC
// takes the remove lock and queues a work item that gives it back, while the
// removal waits for every holder.
struct Device {
    IO_REMOVE_LOCK lock;
    KTIMER timer;
    KDPC dpc;
    std::atomic<int> ran{0};

    struct Work {
        PIO_WORKITEM item;
        Device* device;
    };

    static void OnWork(PDEVICE_OBJECT, PVOID context)
    {
        auto* work = static_cast<Work*>(context);
        Device* device = work->device;
        device->ran.fetch_add(1);
        IoFreeWorkItem(work->item);
        ExFreePool(work);
        IoReleaseRemoveLock(&device->lock, nullptr);
    }

    static void OnDpc(PKDPC, PVOID context, PVOID, PVOID)
    {
        auto* device = static_cast<Device*>(context);
        if (!NT_SUCCESS(IoAcquireRemoveLock(&device->lock, nullptr)))
            return;
        auto* work = static_cast<Work*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Work), 0x6B726F57));
        work->item = IoAllocateWorkItem(nullptr);
        work->device = device;
        IoQueueWorkItem(work->item, &OnWork, DelayedWorkQueue, work);
    }
};

TEST(KernelConcurrency, RemovalWaitsForWorkQueuedByTimerDpcs)
{
    platform::UseRealTime();
    Device device;
    IoInitializeRemoveLock(&device.lock, 0x6B636F4C, 0, 0);
    KeInitializeTimer(&device.timer);
    KeInitializeDpc(&device.dpc, &Device::OnDpc, &device);
    LARGE_INTEGER due;
    due.QuadPart = -10000;
    KeSetTimerEx(&device.timer, due, 1, &device.dpc);
    ASSERT_TRUE(platform::RunUntil([&] { return device.ran.load() >= 20; }, 10s));

    // As a driver stops: no more expiries, the DPCs already queued have run,
    // then the removal waits for the work they queued.
    KeCancelTimer(&device.timer);
    KeFlushQueuedDpcs();
    ASSERT_EQ(IoAcquireRemoveLock(&device.lock, nullptr), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&device.lock, nullptr);
    EXPECT_EQ(InterlockedCompareExchange(&device.lock.Common.IoCount, 0, 0), 0);
    ASSERT_TRUE(platform::RunUntil(
        [&] { return velmora::kernel::PendingWorkItems() == 0 && platform::LiveThreadCount() == 0; }, 10s));
}

} // namespace
