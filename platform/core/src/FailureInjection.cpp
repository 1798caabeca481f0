/*
 * Lets tests make named operations fail. Each name maps to a number of calls that still succeed,
 * then a number that fail. ShouldFail uses up those counts under a mutex and drops the entry once
 * its failures are spent.
 */
#include "platform/FailureInjection.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace velmora::platform {

namespace {

struct Injection {
    unsigned after = 0; // calls that still succeed first
    unsigned count = 0; // calls that fail after them
};

struct Injections {
    std::mutex lock;
    std::map<std::string, Injection, std::less<>> byOperation;
    // Lets ShouldFail skip the lock and the lookup while nothing is injected.
    std::atomic<bool> any{false};
};

Injections& State()
{
    static auto* state = new Injections;
    return *state;
}

} // namespace

void InjectFailure(std::string_view operation, unsigned count, unsigned after)
{
    Injections& state = State();
    std::lock_guard guard(state.lock);
    // A repeated injection for a name replaces its earlier counts. Example: after 2, count 1, the
    // first two calls pass, the third fails, and later calls pass.
    state.byOperation[std::string(operation)] = {after, count};
    state.any.store(true, std::memory_order_release);
}

void ClearInjectedFailures()
{
    Injections& state = State();
    std::lock_guard guard(state.lock);
    state.byOperation.clear();
    state.any.store(false, std::memory_order_release);
}

bool ShouldFail(std::string_view operation)
{
    Injections& state = State();
    if (!state.any.load(std::memory_order_acquire))
        return false;
    std::lock_guard guard(state.lock);
    const auto found = state.byOperation.find(operation);
    if (found == state.byOperation.end())
        return false;
    Injection& injection = found->second;
    if (injection.after > 0) {
        --injection.after;
        return false;
    }
    if (injection.count == 0)
        return false;
    if (--injection.count == 0)
        state.byOperation.erase(found);
    return true;
}

} // namespace velmora::platform
