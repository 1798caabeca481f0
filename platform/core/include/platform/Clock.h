// The one clock of the process, and the scheduler that runs emulated threads
// against it.
//
// The clock is chosen by an explicit call before its first use:
// - Virtual time (unit and scenario tests): emulated threads are real threads,
//   but only one runs at a time. A thread runs until it blocks in a platform
//   wait, yields (Sleep(0), a zero time-out wait) or ends. Waking a thread
//   makes it runnable at once, so time never moves between a wake-up and the
//   run it causes. Time moves only when the driving thread (the test's own,
//   which is never scheduled) lets it: RunFor, RunUntil, or a blocking wait
//   or Sleep on the driving thread.
// - Real time (programs, demos, the ThreadSanitizer tests): threads run
//   freely and time is the machine's monotonic clock.
#pragma once

#include "PlatformExport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::platform {

using Duration = std::chrono::nanoseconds;

// The clock behind QueryPerformanceCounter, timeGetTime, the time-outs of
// waits and, later, kernel timers and the USB frame number.
struct VELMORA_CORE_API PlatformClock {
    using rep = Duration::rep;
    using period = Duration::period;
    using duration = Duration;
    using time_point = std::chrono::time_point<PlatformClock>;
    static constexpr bool is_steady = true;
    // The current instant; the process ends with a message when no clock was chosen.
    static time_point now();
};
using Instant = PlatformClock::time_point;

enum class TimeMode { Unchosen, Virtual, Real };

// Chooses virtual time, starting at `start`. May be called again (to start
// over) only while no emulated thread is alive and nothing is due.
VELMORA_CORE_API void UseVirtualTime(Duration start = Duration::zero());
// Chooses real time, under the same conditions.
VELMORA_CORE_API void UseRealTime();
// The chosen clock, or Unchosen.
VELMORA_CORE_API TimeMode CurrentTimeMode() noexcept;
// The current instant (PlatformClock::now()).
VELMORA_CORE_API Instant Now();
// Windows system time (100 ns units since 1601-01-01, UTC) at an instant of
// the clock. Under virtual time the clock's zero is 2026-01-01 00:00 UTC;
// under real time the wall clock, as it stood at the first call, runs on
// with the clock.
VELMORA_CORE_API std::int64_t SystemTimeAt(Instant instant);

// --- Due items: callbacks at an instant of the clock -------------------------
// The time-outs of waits are due items; kernel timers, DPCs and USB frames
// are meant to be too. Under virtual time the driving thread fires them as it
// advances time (RunFor moves from one due item to the next); under real time
// a platform thread fires them. An action runs without any platform lock
// held; it may signal objects and schedule or cancel due items, but must not
// block. Items due at the same instant fire in the order they were scheduled.
using DueId = std::uint64_t;
VELMORA_CORE_API DueId ScheduleAt(Instant when, std::function<void()> action);
// Removes an item that has not fired yet; false when it has fired or is unknown.
VELMORA_CORE_API bool CancelDue(DueId id);
// Items scheduled and not yet fired.
VELMORA_CORE_API std::size_t PendingDueCount();

// --- Driving virtual time (the test's own thread) ---------------------------
// Runs every runnable emulated thread, and fires the items already due, until
// neither is left. Never advances time. Under real time it only yields.
VELMORA_CORE_API void RunUntilIdle();
// Advances time by `duration`: runs until idle, fires what is due next, and
// repeats until the duration has passed (items due at its very end fire).
// Under real time it sleeps.
VELMORA_CORE_API void RunFor(Duration duration);
// Like RunFor, but stops as soon as `done` holds after an idle point; true
// when it does, false when `limit` passed first. When `done` does not hold
// and nothing is runnable or due, the process ends with a dump of every
// thread's wait. Under real time it polls `done` every millisecond.
VELMORA_CORE_API bool RunUntil(const std::function<bool()>& done, Duration limit);
// Sleep(0): an emulated thread goes behind the other runnable threads; the
// driving thread runs them until idle. Under real time, a plain yield.
VELMORA_CORE_API void YieldThread();
// What every emulated thread is doing, one line each (the deadlock dump).
VELMORA_CORE_API std::string DescribeThreads();

} // namespace velmora::platform
