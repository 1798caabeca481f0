// The notification system against plain observers, as ratios measured in the
// same run:
// - one notification created (pooled), distributed to 1, 10 and 100 clients
//   and recycled, against a vector of std::function observers called with an
//   event on the stack; and the distribution alone;
// - worker threads posting to the application center, then one pass
//   delivering, against workers pushing shared pointers into a
//   std::mutex-guarded deque that the consumer drains to an observer.
// A counting allocator reports the heap allocations of each step of a warm
// create, post, deliver, recycle cycle (counters "create", "post",
// "deliver", "recycle" of BM_NotificationAllocations).
#include "Notification/NotificationCenter.h"
#include "System/Event.h"
#include "System/Thread.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The counting allocator: g_allocations, and VELMORA_COUNTS_ALLOCATIONS.
#include "CountingAllocator.h"

namespace {

using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::RCPtr;

// Counts every notification it receives and returns 0 from each.
class CountingClient : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) override
    {
        ++count;
        return 0;
    }
    // Read through DoNotOptimize after the loops, so the deliveries are not optimised away.
    long count = 0;
};

// The clients of one distributor, registered for one ID.
struct Audience
{
    // The distributor member is built by its initializer before this body runs, so each new client
    // can register with it under name with a zero argument.
    explicit Audience(int clients, const char16_t* name)
    {
        for (int i = 0; i < clients; ++i) {
            members.push_back(RCPtr<CountingClient>(new CountingClient));
            members.back()->Register(distributor, name, 0);
        }
    }
    // Unregisters each client while the distributor and members are still alive; members is then
    // destroyed before distributor, in reverse declaration order.
    ~Audience()
    {
        for (auto& member : members)
            member->UnregisterAll();
    }
    RCPtr<LNotificationDistributor> distributor{new LNotificationDistributor};
    std::vector<RCPtr<CountingClient>> members;
};

void BM_NotificationDispatch(benchmark::State& state)
{
    // Pooling stays on for the whole run, and the braces end the Audience before it is switched
    // off, so every notification is released while pooling is still on.
    LNotification::SetPooling(true);
    {
        Audience audience(static_cast<int>(state.range(0)), u"NID_VALUE_CHANGE");
        // Looked up once, so the loop times creation by ID and distribution but no lookup by name.
        const HV::NotificationID id = LNotification::GetNotificationID(u"NID_VALUE_CHANGE");
        // Each notification is a temporary that is released at the end of the statement, so every
        // iteration creates, distributes and releases one.
        for (auto _ : state)
            audience.distributor->Distribute(LNotification::Create(id, nullptr));
        benchmark::DoNotOptimize(audience.members[0]->count);
    }
    LNotification::SetPooling(false);
}
BENCHMARK(BM_NotificationDispatch)->Arg(1)->Arg(10)->Arg(100);

// Pooling is left as it is; the single notification is created before the loop and distributed
// again on each iteration, so only delivery is timed.
void BM_NotificationDistributeOnly(benchmark::State& state)
{
    Audience audience(static_cast<int>(state.range(0)), u"NID_VALUE_CHANGE");
    const RCPtr<LNotification> notification = LNotification::Create(u"NID_VALUE_CHANGE", nullptr);
    for (auto _ : state)
        audience.distributor->Distribute(notification);
    benchmark::DoNotOptimize(audience.members[0]->count);
}
BENCHMARK(BM_NotificationDistributeOnly)->Arg(1)->Arg(10)->Arg(100);

struct PlainEvent
{
    const void* id;
    const void* payload;
};

void BM_PlainObserver(benchmark::State& state)
{
    // counts is sized before the lambdas take references to its elements and is never resized, so
    // those references stay valid.
    std::vector<long> counts(static_cast<std::size_t>(state.range(0)));
    std::vector<std::function<void(const PlainEvent&)>> observers;
    for (long& count : counts)
        observers.emplace_back([&count](const PlainEvent&) { ++count; });
    const char16_t* const id = u"NID_VALUE_CHANGE";
    for (auto _ : state) {
        // The event is built on the stack each iteration; ClobberMemory makes the compiler treat
        // the counter increments as observed.
        const PlainEvent event{id, nullptr};
        for (const auto& observer : observers)
            observer(event);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counts[0]);
}
BENCHMARK(BM_PlainObserver)->Arg(1)->Arg(10)->Arg(100);

VELMORA_BENCH_RATIO(BM_NotificationDispatch/1, BM_PlainObserver/1);
VELMORA_BENCH_RATIO(BM_NotificationDispatch/10, BM_PlainObserver/10);
VELMORA_BENCH_RATIO(BM_NotificationDispatch/100, BM_PlainObserver/100);
VELMORA_BENCH_RATIO(BM_NotificationDistributeOnly/1, BM_PlainObserver/1);
VELMORA_BENCH_RATIO(BM_NotificationDistributeOnly/10, BM_PlainObserver/10);
VELMORA_BENCH_RATIO(BM_NotificationDistributeOnly/100, BM_PlainObserver/100);

// --- Posting from workers -----------------------------------------------------

constexpr int kWorkers = 2;
// One round posts kWorkers * kPostsPerWorker = 2 * 128 = 256 items, the count given to
// SetItemsProcessed.
constexpr int kPostsPerWorker = 128;

// Worker threads that run `post` once per round, between two events.
class PostingWorkers
{
public:
    // Each Slot lives on the heap, so the pointer its thread receives stays valid while slots_
    // grows; owner is set before the thread is created.
    explicit PostingWorkers(std::function<void()> post) : post_(std::move(post))
    {
        for (int i = 0; i < kWorkers; ++i) {
            slots_.push_back(std::make_unique<Slot>());
            slots_.back()->owner = this;
            slots_.back()->thread = std::make_unique<HV::Thread>(&Run, slots_.back().get());
            slots_.back()->thread->Resume();
        }
    }
    // stop_ is set before each start event, so a woken worker returns instead of posting, and
    // every thread is waited for before the slots are freed.
    ~PostingWorkers()
    {
        stop_ = true;
        for (auto& slot : slots_) {
            slot->start.Set();
            slot->thread->Wait(INFINITE);
        }
    }
    // One round: every worker posts, and the call returns when all did.
    void Round()
    {
        // All workers are released before any is waited for, so they post concurrently.
        for (auto& slot : slots_)
            slot->start.Set();
        for (auto& slot : slots_)
            slot->done.Wait(INFINITE);
    }

private:
    struct Slot
    {
        PostingWorkers* owner = nullptr;
        HV::Event start{true};
        HV::Event done{true};
        std::unique_ptr<HV::Thread> thread;
    };
    static DWORD WINAPI Run(LPVOID parameter)
    {
        auto* slot = static_cast<Slot*>(parameter);
        for (;;) {
            // stop_ is checked after every wake-up, so the destructor's Set ends the loop; done is
            // signalled only after a full post_.
            slot->start.Wait(INFINITE);
            if (slot->owner->stop_)
                return 0;
            slot->owner->post_();
            slot->done.Set();
        }
    }

    std::function<void()> post_;
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Slot>> slots_;
};

void BM_CenterPostThenDeliver(benchmark::State& state)
{
    LNotification::SetPooling(true);
    {
        const RCPtr<HV::LNotificationCenterManager> manager = HV::LNotificationCenterManager::GetInstance();
        const RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
        const RCPtr<CountingClient> client(new CountingClient);
        client->Register(center, u"NID_PARAM_MODULE_STATE_CHANGE", 0);
        const HV::NotificationID id = LNotification::GetNotificationID(u"NID_PARAM_MODULE_STATE_CHANGE");
        {
            // The workers live in their own scope, so their threads are joined before the item
            // count is set and the client unregisters.
            PostingWorkers workers([&] {
                for (int i = 0; i < kPostsPerWorker; ++i)
                    center->PostNotification(id, nullptr);
            });
            for (auto _ : state) {
                workers.Round();
                manager->ProcessAll(false);
            }
        }
        state.SetItemsProcessed(state.iterations() * kWorkers * kPostsPerWorker);
        client->UnregisterAll();
    }
    // Called after the closing brace has released the RCPtrs to the manager and center.
    HV::LNotificationCenterManager::ReleaseInstance();
    LNotification::SetPooling(false);
}
// Real time, because the posting runs on worker threads that the main thread's CPU time does not
// include.
BENCHMARK(BM_CenterPostThenDeliver)->UseRealTime();

void BM_MutexDequeThenObserver(benchmark::State& state)
{
    std::mutex lock;
    std::deque<std::shared_ptr<PlainEvent>> queue;
    long count = 0;
    const std::function<void(const PlainEvent&)> observer = [&count](const PlainEvent&) { ++count; };
    {
        PostingWorkers workers([&] {
            for (int i = 0; i < kPostsPerWorker; ++i) {
                // The shared pointer is allocated outside the lock; only the push is guarded.
                auto event = std::make_shared<PlainEvent>(PlainEvent{u"NID_PARAM_MODULE_STATE_CHANGE", nullptr});
                std::lock_guard<std::mutex> guard(lock);
                queue.push_back(std::move(event));
            }
        });
        for (auto _ : state) {
            workers.Round();
            std::deque<std::shared_ptr<PlainEvent>> taken;
            {
                std::lock_guard<std::mutex> guard(lock);
                // The swap takes the whole batch under the lock, and the observer runs on the
                // taken copy after the lock is released.
                taken.swap(queue);
            }
            for (const auto& event : taken)
                observer(*event);
        }
    }
    benchmark::DoNotOptimize(count);
    state.SetItemsProcessed(state.iterations() * kWorkers * kPostsPerWorker);
}
BENCHMARK(BM_MutexDequeThenObserver)->UseRealTime();

// Compared on wall-clock time, which is the name the real-time benchmarks are registered under.
VELMORA_BENCH_RATIO(BM_CenterPostThenDeliver/real_time, BM_MutexDequeThenObserver/real_time);

// --- Allocations of a warm cycle -----------------------------------------------

void BM_NotificationAllocations(benchmark::State& state)
{
    if (!VELMORA_COUNTS_ALLOCATIONS) {
        state.SkipWithError("heap calls are counted only without sanitizers");
        return;
    }
    LNotification::SetPooling(true);
    long create = 0, post = 0, deliver = 0, recycle = 0;
    {
        const RCPtr<HV::LNotificationCenterManager> manager = HV::LNotificationCenterManager::GetInstance();
        const RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
        const RCPtr<CountingClient> client(new CountingClient);
        client->Register(center, u"NID_VALUE_CHANGE", 0);
        // Adds the allocations of four steps into counts[0] to counts[3]: create, post, deliver,
        // and dropping the last reference with n = nullptr.
        const auto cycle = [&](long* counts) {
            long before = g_allocations.load();
            RCPtr<LNotification> n = LNotification::Create(u"NID_VALUE_CHANGE", nullptr);
            long after = g_allocations.load();
            counts[0] += after - before;
            before = after;
            center->Post(n);
            after = g_allocations.load();
            counts[1] += after - before;
            before = after;
            manager->ProcessAll(false);
            after = g_allocations.load();
            counts[2] += after - before;
            before = after;
            n = nullptr;
            counts[3] += g_allocations.load() - before;
        };
        long warmUp[4] = {};
        // Sixteen cycles whose counts are thrown away, so one-time allocations fall outside the
        // measured counts.
        for (int i = 0; i < 16; ++i)
            cycle(warmUp);
        long counts[4] = {};
        for (auto _ : state)
            cycle(counts);
        create = counts[0];
        post = counts[1];
        deliver = counts[2];
        recycle = counts[3];
        client->UnregisterAll();
    }
    HV::LNotificationCenterManager::ReleaseInstance();
    LNotification::SetPooling(false);
    using benchmark::Counter;
    // kAvgIterations divides each total by the iterations, so 2000 allocations over 1000
    // iterations reads as 2 per cycle.
    state.counters["create"] = Counter(static_cast<double>(create), Counter::kAvgIterations);
    state.counters["post"] = Counter(static_cast<double>(post), Counter::kAvgIterations);
    state.counters["deliver"] = Counter(static_cast<double>(deliver), Counter::kAvgIterations);
    state.counters["recycle"] = Counter(static_cast<double>(recycle), Counter::kAvgIterations);
}
BENCHMARK(BM_NotificationAllocations);

} // namespace
