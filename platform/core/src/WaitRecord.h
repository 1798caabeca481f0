// One blocked wait: what a thread waits for, and how the wait ended.
#pragma once

#include "platform/Dispatcher.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

struct WaitRecord : std::enable_shared_from_this<WaitRecord> {
    static constexpr std::size_t kPending = static_cast<std::size_t>(-2);

    ThreadContext* thread = nullptr;
    std::vector<Ref<DispatcherObject>> objects; // in the caller's order
    WaitMode mode = WaitMode::Any;
    const char* what = "";
    std::optional<Instant> deadline;
    std::atomic<std::size_t> outcome{kPending};

    // Ends the wait with `result` (an index, or kWaitTimedOut). Exactly one
    // claim succeeds; whoever makes it has taken what the wait takes and wakes
    // the thread.
    bool Claim(std::size_t result)
    {
        std::size_t expected = kPending;
        return outcome.compare_exchange_strong(expected, result, std::memory_order_acq_rel);
    }
    bool IsPending() const { return outcome.load(std::memory_order_acquire) == kPending; }

    // "WaitForSingleObject for any of [Event handle 0x8 (auto-reset, not signalled)], no time-out"
    std::string Describe() const;
};

// Wakes the thread of a claimed wait.
void WakeThread(ThreadContext& thread);

} // namespace velmora::platform
