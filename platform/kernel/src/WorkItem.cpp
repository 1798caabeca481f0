/*
 * Runs I/O work items on two system work queues, critical and delayed, each drained by one worker
 * thread that runs its items one at a time in the order they were queued. IoAllocateWorkItem takes
 * an item from pool, IoQueueWorkItem records the routine and context, marks the item queued and
 * pushes it, and IoFreeWorkItem returns the item to pool. The worker clears the queued mark under
 * the queue's lock before it calls the routine, so the routine may queue the item again or free
 * it. OutstandingWorkItems counts items that are queued or still running.
 */
#include "KernelFatal.h"
#include "WorkQueue.h"
#include "kernel/Io.h"
#include "kernel/Pool.h"
#include "platform/Thread.h"

#include <deque>
#include <mutex>

using velmora::kernel::KernelFatal;

// The queued flag is set by IoQueueWorkItem and cleared only by the worker. Freeing or queueing an
// item while the flag is set stops the kernel.
struct IO_WORKITEM {
    PDEVICE_OBJECT device;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
    bool queued;
};

namespace {

constexpr ULONG kWorkItemTag = 0x6B576F49; // "IoWk"

// One system worker serves each queue. The worker thread exists only while
// items are queued: it is started by the first item and ends when the queue
// is empty, so no thread outlives the work that needed it.
class WorkQueue {
public:
    explicit WorkQueue(const char* name) : name_(name) {}

    // Only the push that finds no worker running starts one, and it does so outside the lock. The
    // count rises here and falls only after the routine returns, so Outstanding includes running
    // items.
    void Push(PIO_WORKITEM item)
    {
        bool start = false;
        {
            std::lock_guard guard(lock_);
            items_.push_back(item);
            ++outstanding_;
            if (!running_)
                running_ = start = true;
        }
        if (start) {
            velmora::platform::ThreadOptions options;
            options.name = name_;
            if (!velmora::platform::ThreadObject::Create([this] { return Drain(); }, options))
                KernelFatal("the system refuses a worker thread for %s", name_);
        }
    }

    std::size_t Outstanding()
    {
        std::lock_guard guard(lock_);
        return outstanding_;
    }

private:
    // This is the worker thread's body. running_ is cleared under the same lock that Push holds,
    // so an item pushed after the queue was found empty starts a new worker.
    std::uint32_t Drain()
    {
        for (;;) {
            PDEVICE_OBJECT device;
            PIO_WORKITEM_ROUTINE routine;
            PVOID context;
            {
                std::lock_guard guard(lock_);
                if (items_.empty()) {
                    running_ = false;
                    return 0;
                }
                PIO_WORKITEM item = items_.front();
                items_.pop_front();
                item->queued = false;
                device = item->device;
                routine = item->routine;
                context = item->context;
            }
            // The item is not touched after this: the routine may free it.
            routine(device, context);
            // Every routine must return at PASSIVE_LEVEL, or the kernel stops.
            const KIRQL irql = KeGetCurrentIrql();
            if (irql != PASSIVE_LEVEL)
                KernelFatal("the work item routine %p returned at IRQL %u", reinterpret_cast<void*>(routine),
                            static_cast<unsigned>(irql));
            std::lock_guard guard(lock_);
            --outstanding_;
        }
    }

    const char* const name_;
    std::mutex lock_;
    std::deque<PIO_WORKITEM> items_;
    std::size_t outstanding_ = 0;
    bool running_ = false;
};

// Both queues are created on first use and never destroyed. Any type other than DelayedWorkQueue
// selects the critical queue.
WorkQueue& Queue(WORK_QUEUE_TYPE type)
{
    static auto* critical = new WorkQueue("critical work queue");
    static auto* delayed = new WorkQueue("delayed work queue");
    return type == DelayedWorkQueue ? *delayed : *critical;
}

} // namespace

namespace velmora::kernel {

std::size_t OutstandingWorkItems()
{
    return Queue(DelayedWorkQueue).Outstanding() + Queue(CriticalWorkQueue).Outstanding();
}

} // namespace velmora::kernel

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject)
{
    // The item is allocated and freed with the same tag.
    auto* item = static_cast<PIO_WORKITEM>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), kWorkItemTag));
    if (item != nullptr)
        *item = IO_WORKITEM{DeviceObject, nullptr, nullptr, false};
    return item;
}

void IoFreeWorkItem(PIO_WORKITEM IoWorkItem)
{
    if (IoWorkItem->queued)
        KernelFatal("IoFreeWorkItem: the work item %p is queued", static_cast<void*>(IoWorkItem));
    ExFreePoolWithTag(IoWorkItem, kWorkItemTag);
}

void IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,
                     PVOID Context)
{
    // Items may be queued at any IRQL up to DISPATCH_LEVEL.
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        KernelFatal("IoQueueWorkItem called above DISPATCH_LEVEL");
    if (IoWorkItem->queued)
        KernelFatal("IoQueueWorkItem: the work item %p is queued already", static_cast<void*>(IoWorkItem));
    IoWorkItem->routine = WorkerRoutine;
    IoWorkItem->context = Context;
    IoWorkItem->queued = true;
    Queue(QueueType).Push(IoWorkItem);
}
