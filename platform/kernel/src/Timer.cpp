/*
 * Emulates kernel timers and DPCs on the platform's scheduler, keyed by the address of each KTIMER
 * and KDPC. Arm records the timer's state and schedules Expire. Expire signals the timer,
 * schedules its next expiry if it is periodic and queues its DPC. RunDpc takes the DPC off the
 * queue and calls its routine at DISPATCH_LEVEL. Each scheduled callback carries a generation from
 * one shared counter, and a callback whose generation no longer matches the table entry returns
 * without doing anything. This lets cancel, re-arm and remove leave callbacks that are already
 * scheduled to lapse on their own. KeFlushQueuedDpcs polls until no DPC is queued or running.
 */
#include "kernel/Timer.h"

#include "KernelFatal.h"
#include "KernelObjects.h"
#include "TimerTable.h"
#include "kernel/Time.h"

#include <map>
#include <mutex>

using velmora::kernel::KernelFatal;
namespace platform = velmora::platform;

namespace {

struct TimerState {
    bool armed = false;
    bool signalled = false;
    std::uint64_t generation = 0; // of the pending expiry
    platform::DueId due = 0;
    // A periodic timer adds its period to this instant, not to the time Expire ran, so late
    // expiries do not push later ones back.
    platform::Instant dueAt;
    LONG periodMs = 0;
    PKDPC dpc = nullptr;
};

struct QueuedDpc {
    std::uint64_t generation;
    platform::DueId due;
};

// Timers and the DPC queue share one lock: an expiry moves from one to the
// other. Due items never run under it.
struct TimerTable {
    std::mutex lock;
    // Shared by timers and DPCs, so no two scheduled callbacks ever carry the same generation.
    std::uint64_t generations = 0;
    // Ordered maps let ForgetTimersIn find every entry inside an address range.
    std::map<std::uintptr_t, TimerState> timers;
    std::map<std::uintptr_t, QueuedDpc> queuedDpcs;
    // Counts routines that have already left the queue but not yet returned, so that a flush also
    // waits for them.
    int runningDpcs = 0;
};

TimerTable& Table()
{
    static auto* table = new TimerTable;
    return *table;
}

std::uintptr_t Key(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address);
}

// A timer that KeInitializeTimer never registered is fatal here, not an error status.
TimerState& StateOf(TimerTable& table, PKTIMER timer, const char* caller)
{
    const auto it = table.timers.find(Key(timer));
    if (it == table.timers.end())
        KernelFatal("%s: the timer %p was never initialised", caller, static_cast<void*>(timer));
    return it->second;
}

void Expire(PKTIMER timer, std::uint64_t generation);

void ScheduleExpiry(TimerTable& table, PKTIMER timer, TimerState& state)
{
    // A new generation for every arming makes an Expire scheduled by an earlier arming see a
    // mismatch and do nothing.
    state.generation = ++table.generations;
    state.due = platform::ScheduleAt(state.dueAt, [timer, generation = state.generation] { Expire(timer, generation); });
}

void RunDpc(PKDPC dpc, std::uint64_t generation);

// Queues the DPC unless it is queued; table lock held.
bool InsertLocked(TimerTable& table, PKDPC dpc, PVOID argument1, PVOID argument2)
{
    // A DPC that is already queued keeps its earlier arguments, and the call reports false.
    if (table.queuedDpcs.count(Key(dpc)) != 0)
        return false;
    dpc->SystemArgument1 = argument1;
    dpc->SystemArgument2 = argument2;
    // DpcData points at the DPC itself while it is queued and is cleared when it runs or is
    // removed.
    dpc->DpcData = dpc;
    const std::uint64_t generation = ++table.generations;
    // The DPC queue drains at the current instant, in the order DPCs were queued.
    const platform::DueId due = platform::ScheduleAt(platform::Now(), [dpc, generation] { RunDpc(dpc, generation); });
    table.queuedDpcs.emplace(Key(dpc), QueuedDpc{generation, due});
    return true;
}

void Expire(PKTIMER timer, std::uint64_t generation)
{
    const ULONGLONG interruptTime = KeQueryInterruptTime();
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.timers.find(Key(timer));
    // Returns when the timer was reinitialised, cancelled or re-armed after this expiry was
    // scheduled.
    if (it == table.timers.end() || !it->second.armed || it->second.generation != generation)
        return; // cancelled or re-armed since
    TimerState& state = it->second;
    state.signalled = true;
    if (state.periodMs > 0) {
        // With dueAt at 100 ms and a period of 50, the next expiry is due at 150 ms however late
        // this one ran.
        state.dueAt += std::chrono::milliseconds(state.periodMs);
        ScheduleExpiry(table, timer, state);
    } else {
        state.armed = false;
    }
    // Queued under the lock, so that a cancel followed by KeFlushQueuedDpcs
    // never misses the DPC of an expiry that came just before it.
    if (state.dpc != nullptr)
        InsertLocked(table, state.dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(interruptTime)),
                     reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(interruptTime >> 31 >> 1)));
}

void RunDpc(PKDPC dpc, std::uint64_t generation)
{
    auto& table = Table();
    PKDEFERRED_ROUTINE routine;
    PVOID context;
    PVOID argument1;
    PVOID argument2;
    {
        std::lock_guard guard(table.lock);
        const auto it = table.queuedDpcs.find(Key(dpc));
        // A generation mismatch means the DPC was removed and queued again, and the newer
        // scheduled run will handle it.
        if (it == table.queuedDpcs.end() || it->second.generation != generation)
            return; // removed from the queue since
        // Everything the routine needs is copied under the lock so that the routine runs without
        // it and can queue its own DPC again. The running count rises before the lock is released,
        // so a flush never sees a moment where the DPC is neither queued nor running.
        table.queuedDpcs.erase(it);
        routine = dpc->DeferredRoutine;
        context = dpc->DeferredContext;
        argument1 = dpc->SystemArgument1;
        argument2 = dpc->SystemArgument2;
        dpc->DpcData = nullptr;
        ++table.runningDpcs;
    }
    KIRQL previous;
    KeRaiseIrql(DISPATCH_LEVEL, &previous);
    routine(dpc, context, argument1, argument2);
    // The routine must return at DISPATCH_LEVEL; anything else is fatal.
    const KIRQL after = KeGetCurrentIrql();
    if (after != DISPATCH_LEVEL)
        KernelFatal("the DPC routine %p returned at IRQL %u (a lock left held or released twice)",
                    reinterpret_cast<void*>(routine), static_cast<unsigned>(after));
    KeLowerIrql(previous);
    std::lock_guard guard(table.lock);
    // The count falls only after the routine has returned and the IRQL has been lowered.
    --table.runningDpcs;
}

// Returns TRUE when the timer was already armed; its pending expiry is then cancelled and
// replaced. Re-arming clears the signalled state and replaces the DPC.
BOOLEAN Arm(PKTIMER timer, LARGE_INTEGER dueTime, LONG periodMs, PKDPC dpc, const char* caller)
{
    if (periodMs < 0)
        KernelFatal("%s: negative period %d", caller, static_cast<int>(periodMs));
    const platform::Instant dueAt = velmora::kernel::DueInstant(dueTime.QuadPart);
    auto& table = Table();
    std::lock_guard guard(table.lock);
    TimerState& state = StateOf(table, timer, caller);
    const bool wasArmed = state.armed;
    if (wasArmed)
        platform::CancelDue(state.due);
    state.armed = true;
    state.signalled = false;
    state.dueAt = dueAt;
    state.periodMs = periodMs;
    state.dpc = dpc;
    timer->Dpc = dpc;
    timer->Period = static_cast<ULONG>(periodMs);
    ScheduleExpiry(table, timer, state);
    return wasArmed ? TRUE : FALSE;
}

} // namespace

void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    // Reinitialising a queued DPC is fatal, since its scheduled run would read the reset fields.
    if (table.queuedDpcs.count(Key(Dpc)) != 0)
        KernelFatal("KeInitializeDpc: the DPC %p is queued", static_cast<void*>(Dpc));
    *Dpc = {};
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL)
        KernelFatal("KeInsertQueueDpc called above DISPATCH_LEVEL");
    auto& table = Table();
    std::lock_guard guard(table.lock);
    return InsertLocked(table, Dpc, SystemArgument1, SystemArgument2) ? TRUE : FALSE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.queuedDpcs.find(Key(Dpc));
    if (it == table.queuedDpcs.end())
        return FALSE;
    // Cancels only the scheduled run. A DPC whose routine has already started is no longer in the
    // queue, so for it the call returns FALSE.
    platform::CancelDue(it->second.due);
    table.queuedDpcs.erase(it);
    Dpc->DpcData = nullptr;
    return TRUE;
}

void KeFlushQueuedDpcs()
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        KernelFatal("KeFlushQueuedDpcs called above PASSIVE_LEVEL");
    auto& table = Table();
    for (;;) {
        {
            std::lock_guard guard(table.lock);
            // The loop ends only when both the queue and the running count are empty, so DPCs that
            // routines queue while running are waited for too.
            if (table.queuedDpcs.empty() && table.runningDpcs == 0)
                return;
        }
        // Under virtual time the DPCs are due now and run when the test's
        // thread yields; under real time the timer thread runs them.
        if (platform::CurrentTimeMode() == platform::TimeMode::Virtual)
            platform::YieldThread();
        else
            platform::WaitForObjects({}, platform::WaitMode::Any, std::chrono::milliseconds(1), "KeFlushQueuedDpcs");
    }
}

void KeInitializeTimer(PKTIMER Timer)
{
    KeInitializeTimerEx(Timer, NotificationTimer);
}

void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.timers.find(Key(Timer));
    // Reinitialising an armed timer is fatal. An unarmed one is reset, which also clears its
    // signalled state.
    if (it != table.timers.end() && it->second.armed)
        KernelFatal("KeInitializeTimer: the timer %p is armed", static_cast<void*>(Timer));
    *Timer = {};
    table.timers[Key(Timer)] = TimerState{};
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc)
{
    return Arm(Timer, DueTime, 0, Dpc, "KeSetTimer");
}

BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc)
{
    return Arm(Timer, DueTime, Period, Dpc, "KeSetTimerEx");
}

BOOLEAN KeCancelTimer(PKTIMER Timer)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    TimerState& state = StateOf(table, Timer, "KeCancelTimer");
    if (!state.armed)
        return FALSE;
    // A DPC already queued by an earlier expiry stays queued; KeFlushQueuedDpcs waits for it.
    platform::CancelDue(state.due);
    state.armed = false;
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    return StateOf(table, Timer, "KeReadStateTimer").signalled ? TRUE : FALSE;
}

namespace velmora::kernel {

// Covers the half-open range [begin, end). Unarmed timers in it are dropped, while an armed timer
// or a queued DPC inside it is fatal.
void ForgetTimersIn(std::uintptr_t begin, std::uintptr_t end)
{
    auto& table = Table();
    std::lock_guard guard(table.lock);
    for (auto it = table.timers.lower_bound(begin); it != table.timers.end() && it->first < end;) {
        if (it->second.armed)
            KernelFatal("freeing pool at %p that holds the armed timer %p", reinterpret_cast<void*>(begin),
                        reinterpret_cast<void*>(it->first));
        it = table.timers.erase(it);
    }
    const auto dpc = table.queuedDpcs.lower_bound(begin);
    // Checking the first queued DPC at or above begin is enough, because the map is ordered by
    // address.
    if (dpc != table.queuedDpcs.end() && dpc->first < end)
        KernelFatal("freeing pool at %p that holds the queued DPC %p", reinterpret_cast<void*>(begin),
                    reinterpret_cast<void*>(dpc->first));
}

} // namespace velmora::kernel
