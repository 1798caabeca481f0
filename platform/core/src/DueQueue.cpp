#include "DueQueue.h"

#include "ClockState.h"
#include "platform/RealTime.h"

#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// The nice value of the thread that fires due items under real time, where
// the process may not have real-time priority.
constexpr int kServiceNice = -10;

} // namespace

DueQueue& DueQueue::Instance()
{
    static auto* queue = new DueQueue;
    return *queue;
}

DueId DueQueue::Schedule(Instant when, std::function<void()> action)
{
    const bool real = RequireTimeMode("scheduling a due item") == TimeMode::Real;
    std::lock_guard guard(lock_);
    const DueId id = nextId_++;
    const Duration::rep at = when.time_since_epoch().count();
    items_.emplace(Key{at, id}, std::move(action));
    whenById_.emplace(id, at);
    if (real) {
        EnsureServiceLocked();
        changed_.notify_all();
    }
    return id;
}

bool DueQueue::Cancel(DueId id)
{
    std::function<void()> cancelled; // destroyed after the lock is released
    {
        std::lock_guard guard(lock_);
        const auto found = whenById_.find(id);
        if (found == whenById_.end())
            return false;
        const auto item = items_.find(Key{found->second, id});
        cancelled = std::move(item->second);
        items_.erase(item);
        whenById_.erase(found);
    }
    return true;
}

std::size_t DueQueue::Size()
{
    std::lock_guard guard(lock_);
    return items_.size();
}

std::optional<Instant> DueQueue::Next()
{
    std::lock_guard guard(lock_);
    if (items_.empty())
        return std::nullopt;
    return Instant(Duration(items_.begin()->first.first));
}

bool DueQueue::FireDue(Instant now)
{
    bool fired = false;
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard guard(lock_);
            if (items_.empty() || items_.begin()->first.first > now.time_since_epoch().count())
                return fired;
            auto item = items_.extract(items_.begin());
            whenById_.erase(item.key().second);
            action = std::move(item.mapped());
        }
        action();
        fired = true;
    }
}

void DueQueue::EnsureServiceLocked()
{
    if (!service_.joinable())
        service_ = std::thread([this] { Serve(); });
}

// Real time: fires items as the machine's clock reaches them.
void DueQueue::Serve()
{
    // This thread stands for the hardware and the DPCs: USB frames, timers
    // and completions, which on Windows preempt every thread. At an ordinary
    // priority a busy machine holds it back by whole scheduler slices, and
    // the driver, seeing its transfers fall behind the bus, restarts its
    // streams. Without the right to real-time priority it asks for a better
    // nice value, which only root gets; otherwise it stays as it is.
    if (!RaiseCallingThread(realtime::kServicePriority))
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kServiceNice);
    using SteadyClock = std::chrono::steady_clock;
    std::unique_lock lock(lock_);
    while (!stopping_) {
        if (items_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const SteadyClock::time_point due(
            std::chrono::duration_cast<SteadyClock::duration>(Duration(items_.begin()->first.first)));
        if (SteadyClock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        auto item = items_.extract(items_.begin());
        whenById_.erase(item.key().second);
        lock.unlock();
        item.mapped()();
        item = {};
        lock.lock();
    }
}

void DueQueue::StopService()
{
    std::thread service;
    {
        std::lock_guard guard(lock_);
        if (!service_.joinable())
            return;
        stopping_ = true;
        changed_.notify_all();
        service = std::move(service_);
    }
    service.join();
    std::lock_guard guard(lock_);
    stopping_ = false;
}

} // namespace velmora::platform
