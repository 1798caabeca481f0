/*
 * Raises the calling thread to SCHED_FIFO under real time and records, process-wide, whether such
 * a request was granted or refused. RaiseCallingThread returns the thread's former policy and
 * priority so that RestoreCallingThread can put them back. It returns nothing under virtual time,
 * when the current parameters cannot be read, or when the system refuses. A refusal is reported
 * once through debug output, together with advice on granting it.
 */
#include "platform/RealTime.h"

#include "platform/Clock.h"
#include "platform/DebugOutput.h"

#include <atomic>
#include <cstring>
#include <string>

#include <pthread.h>
#include <sched.h>

namespace velmora::platform {

namespace {

// NotAsked until the first answer. Granted is set only from NotAsked, while a refusal overwrites
// any state, so a refusal after a grant shows as Refused.
std::atomic<RealTimeGrant> g_grant{RealTimeGrant::NotAsked};

void NoteRefusal(int error, int priority)
{
    // One line for the whole process: a refused audio thread is asked again
    // at every start, and the answer does not change.
    if (g_grant.exchange(RealTimeGrant::Refused) == RealTimeGrant::Refused)
        return;
    WriteDebugOutput("real-time priority refused (SCHED_FIFO " + std::to_string(priority) + ": " +
                     std::strerror(error) + "); threads run at normal priority. " + RealTimeAdvice() + "\n");
}

} // namespace

std::optional<SchedulingPolicy> RaiseCallingThread(int priority)
{
    // Outside real time nothing is changed, and nullopt tells the caller there is nothing to
    // restore.
    if (CurrentTimeMode() != TimeMode::Real)
        return std::nullopt;
    SchedulingPolicy before;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &before.policy, &param) != 0)
        return std::nullopt;
    before.priority = param.sched_priority;
    param.sched_priority = priority;
    // The old priority has already been saved, so the param reused here differs only in
    // sched_priority.
    if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); error != 0) {
        NoteRefusal(error, priority);
        return std::nullopt;
    }
    // The compare-exchange leaves an earlier Refused in place.
    RealTimeGrant expected = RealTimeGrant::NotAsked;
    g_grant.compare_exchange_strong(expected, RealTimeGrant::Granted);
    return before;
}

void RestoreCallingThread(const SchedulingPolicy& policy)
{
    sched_param param{};
    param.sched_priority = policy.priority;
    pthread_setschedparam(pthread_self(), policy.policy, &param);
}

RealTimeGrant RealTimeStatus() noexcept
{
    return g_grant.load();
}

const char* RealTimeAdvice() noexcept
{
    return "To grant it, run as root, or give the user a real-time limit as audio users have it: "
           "\"@audio - rtprio 95\" in /etc/security/limits.d/audio.conf, the user in group audio, "
           "then log in again.";
}

} // namespace velmora::platform
