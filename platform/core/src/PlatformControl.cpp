/*
 * Reports what the platform still has alive: live handles from HandleTable and emulated threads
 * from ThreadRegistry, as counts or descriptions. A LeakMark records both registries' next
 * serials. LeaksSince then lists the handles HandleTable returns for the marked serial and the
 * threads whose serial is at or past the mark. Shutdown settles virtual time where it may, stops
 * the due-queue service, joins finished threads and returns how many threads are still live.
 */
#include "PlatformControl.h"

#include "DueQueue.h"
#include "Scheduler.h"
#include "ThreadRegistry.h"
#include "platform/Thread.h"

#include <cstdio>

namespace velmora::platform {

std::size_t LiveHandleCount()
{
    return HandleTable::Instance().LiveCount();
}

std::vector<HandleInfo> LiveHandles()
{
    return HandleTable::Instance().Live();
}

std::size_t LiveThreadCount()
{
    return ThreadRegistry::Instance().LiveCount();
}

std::vector<ThreadInfo> LiveThreads()
{
    std::vector<ThreadInfo> threads;
    for (const Ref<ThreadObject>& thread : ThreadRegistry::Instance().Live())
        threads.push_back({thread->Id(), thread->Name(), thread->Serial()});
    return threads;
}

LeakMark MarkLiveObjects()
{
    return {HandleTable::Instance().NextSerial(), ThreadRegistry::Instance().NextSerial()};
}

std::vector<std::string> LeaksSince(const LeakMark& mark)
{
    std::vector<std::string> leaks;
    for (const HandleInfo& handle : HandleTable::Instance().Live(mark.handleSerial)) {
        char number[32];
        // The handle pointer is printed as hexadecimal with a 0x prefix; 32 bytes hold any 64-bit
        // value in that form.
        std::snprintf(number, sizeof number, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle.handle)));
        std::string line = "handle " + std::string(number) + ": " + handle.kind;
        if (!handle.description.empty())
            line += " (" + handle.description + ")";
        leaks.push_back(std::move(line));
    }
    for (const Ref<ThreadObject>& thread : ThreadRegistry::Instance().Live()) {
        if (thread->Serial() >= mark.threadSerial)
            leaks.push_back("emulated thread " + thread->Describe());
    }
    return leaks;
}

std::size_t Shutdown()
{
    // Settles only under virtual time, from a thread the platform did not create, and when no
    // drive is under way. Calling RunUntilIdle from an emulated thread or inside a drive would end
    // the process through the scheduler's driver check.
    if (CurrentTimeMode() == TimeMode::Virtual && CurrentThreadObject() == nullptr &&
        !Scheduler::Instance().IsDriving())
        Scheduler::Instance().RunUntilIdle();
    DueQueue::Instance().StopService();
    ThreadRegistry::Instance().JoinFinished();
    // Counted after joining finished threads, so a non-zero result means threads that are still
    // running.
    return ThreadRegistry::Instance().LiveCount();
}

} // namespace velmora::platform
