// Real-time scheduling for the threads that stand for time-critical parts of
// Windows under real time: the due-item service thread (the hardware, the bus
// and the DPCs, which on Windows preempt every thread) and the threads
// registered with the multimedia class scheduler ("Pro Audio").
//
// Linux gives SCHED_FIFO to a process that may have it: root, CAP_SYS_NICE,
// or an RLIMIT_RTPRIO granted as audio users get it (the "audio" group's
// limits file). Where it is refused, threads stay as they are and the first
// refusal is written once to the debug output; nothing fails. Under virtual
// time nothing is raised: the scheduler runs one thread at a time anyway.
#pragma once

#include "PlatformExport.h"

#include <optional>

namespace velmora::platform {

// The SCHED_FIFO priorities, all in this one place (1 lowest, 99 highest).
namespace realtime {
// Above every thread the system raises: the kernel's interrupt threads (50)
// and the audio servers' data threads (JACK 70 and its clients below it,
// PipeWire up to 88); below the kernel's own watchdog and migration threads
// (99). On Windows interrupts and DPCs preempt every thread; an emulated bus
// held back behind an audio thread falls behind its frames and the driver
// restarts its streams.
inline constexpr int kServicePriority = 90;
// Any thread while it runs at DISPATCH_LEVEL or above (holding a spin lock,
// running a DPC): on Windows nothing preempts it there but interrupts, and a
// DPC spinning on a lock whose holder a busy machine preempted would wait for
// that holder's next time slice.
inline constexpr int kDispatchLevelPriority = kServicePriority;
// "Pro Audio" threads: where JACK puts its process thread, above the
// interrupt threads, below the service thread whose frames they wait for.
inline constexpr int kProAudioPriority = 70;
// The multimedia class scheduler's relative priorities (very low -2 to
// critical +2) move a "Pro Audio" thread within this band around its base,
// so that they order the registered threads without ever reaching the
// service thread or falling to the interrupt threads.
inline constexpr int kProAudioBand = 2;
} // namespace realtime

// A thread's scheduling before it was raised, to give it back.
struct SchedulingPolicy {
    int policy = 0;
    int priority = 0;
    friend bool operator==(const SchedulingPolicy&, const SchedulingPolicy&) = default;
};

enum class RealTimeGrant {
    NotAsked, // nothing asked for real-time priority yet
    Granted,  // every request so far was granted
    Refused,  // a request was refused (and reported on the debug output)
};

// Puts the calling thread on SCHED_FIFO at `priority` and returns what it had
// before; under virtual time, or where the process may not, leaves it as it is
// and returns nothing.
VELMORA_CORE_API std::optional<SchedulingPolicy> RaiseCallingThread(int priority);
// Gives the calling thread `policy` back.
VELMORA_CORE_API void RestoreCallingThread(const SchedulingPolicy& policy);
// How requests for real-time priority fared in this process.
VELMORA_CORE_API RealTimeGrant RealTimeStatus() noexcept;
// One line on how to grant real-time priority to a user who lacks it.
VELMORA_CORE_API const char* RealTimeAdvice() noexcept;

} // namespace velmora::platform
