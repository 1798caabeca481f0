/*
 * Holds the process-wide choice of time mode and the virtual clock's current value. UseVirtualTime
 * or UseRealTime must run before anything reads the clock, or RequireTimeMode ends the process. In
 * virtual mode the time is whatever SetVirtualNow stored last; in real mode it is the steady
 * clock. SystemTimeAt turns instants into 100 ns system-time values, and ScheduleAt, CancelDue and
 * PendingDueCount pass straight to the due queue.
 */
#include "ClockState.h"

#include "DueQueue.h"
#include "Scheduler.h"
#include "ThreadRegistry.h"
#include "platform/Fatal.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace velmora::platform {

namespace {

struct ClockState {
    std::atomic<TimeMode> mode{TimeMode::Unchosen};
    std::atomic<Duration::rep> virtualNow{0};
    std::mutex choosing;
};

ClockState& State()
{
    // Allocated and never deleted, so the state stays usable for code that runs during static
    // destruction.
    static auto* state = new ClockState;
    return *state;
}

void Choose(TimeMode mode, Duration start)
{
    ClockState& state = State();
    std::lock_guard guard(state.choosing);
    // Switching modes under a live emulated thread, a pending due item or a driving scheduler
    // would mix instants from two different clocks.
    if (ThreadRegistry::Instance().LiveCount() != 0 || DueQueue::Instance().Size() != 0 ||
        Scheduler::Instance().IsDriving()) {
        Fatal("the clock can be chosen only while no emulated thread is alive and nothing is due");
    }
    DueQueue::Instance().StopService();
    // The value is stored before the mode, so a reader that acquires the new mode also sees its
    // start value.
    state.virtualNow.store(start.count(), std::memory_order_release);
    state.mode.store(mode, std::memory_order_release);
}

} // namespace

TimeMode RequireTimeMode(const char* user)
{
    const TimeMode mode = State().mode.load(std::memory_order_acquire);
    if (mode == TimeMode::Unchosen)
        Fatal(std::string(user) + " uses the clock before UseVirtualTime() or UseRealTime() chose it");
    return mode;
}

void SetVirtualNow(Instant now)
{
    State().virtualNow.store(now.time_since_epoch().count(), std::memory_order_release);
}

std::string FormatInstant(Instant instant)
{
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch());
    char text[48];
    // The microseconds are split into whole and fractional milliseconds: 1234567 µs prints as
    // "1234.567 ms".
    std::snprintf(text, sizeof text, "%lld.%03lld ms", static_cast<long long>(microseconds.count() / 1000),
                  static_cast<long long>(microseconds.count() % 1000));
    return text;
}

void UseVirtualTime(Duration start)
{
    Choose(TimeMode::Virtual, start);
}

void UseRealTime()
{
    Choose(TimeMode::Real, Duration::zero());
}

TimeMode CurrentTimeMode() noexcept
{
    return State().mode.load(std::memory_order_acquire);
}

PlatformClock::time_point PlatformClock::now()
{
    if (RequireTimeMode("reading the time") == TimeMode::Virtual)
        return time_point(Duration(State().virtualNow.load(std::memory_order_acquire)));
    return time_point(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

Instant Now()
{
    return PlatformClock::now();
}

std::int64_t SystemTimeAt(Instant instant)
{
    // 1601-01-01 to 2026-01-01 in 100 ns units: where the virtual clock's
    // zero lies on the system-time axis.
    constexpr std::int64_t kVirtualEpoch = 134116992000000000LL;
    // Computed once, on the first call, so the mode at that moment decides the base for the rest
    // of the process.
    static const std::int64_t base = [] {
        if (CurrentTimeMode() != TimeMode::Real)
            return kVirtualEpoch;
        constexpr std::int64_t kUnixEpoch = 116444736000000000LL;
        const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
        const std::int64_t wall =
            kUnixEpoch + std::chrono::duration_cast<std::chrono::nanoseconds>(sinceUnix).count() / 100;
        // Wall time minus the current instant, so that base plus an instant gives that instant's
        // wall time.
        return wall - Now().time_since_epoch().count() / 100;
    }();
    return base + instant.time_since_epoch().count() / 100;
}

DueId ScheduleAt(Instant when, std::function<void()> action)
{
    return DueQueue::Instance().Schedule(when, std::move(action));
}

bool CancelDue(DueId id)
{
    return DueQueue::Instance().Cancel(id);
}

std::size_t PendingDueCount()
{
    return DueQueue::Instance().Size();
}

} // namespace velmora::platform
