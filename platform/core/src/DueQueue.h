// The due items of the clock: actions at instants, in time order.
#pragma once

#include "platform/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace velmora::platform {

class DueQueue {
public:
    static DueQueue& Instance();

    DueId Schedule(Instant when, std::function<void()> action);
    bool Cancel(DueId id);
    std::size_t Size();
    // The earliest instant something is due, if anything is.
    std::optional<Instant> Next();
    // Fires, in order, every item due at or before `now`, including items the
    // actions schedule at or before it. True when it fired any.
    bool FireDue(Instant now);
    // Stops and joins the thread that fires items under real time.
    void StopService();

private:
    DueQueue() = default;
    void EnsureServiceLocked();
    void Serve();

    using Key = std::pair<Duration::rep, DueId>;
    std::mutex lock_;
    std::map<Key, std::function<void()>> items_;
    std::unordered_map<DueId, Duration::rep> whenById_;
    DueId nextId_ = 1;
    // Real time.
    std::thread service_;
    bool stopping_ = false;
    std::condition_variable changed_;
};

} // namespace velmora::platform
