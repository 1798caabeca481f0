/*
 * Keeps each live emulated thread by serial together with its system thread. Finished, called by
 * the thread itself, moves that system thread to a list that JoinFinished joins later; Start calls
 * JoinFinished first, so every new thread reaps those that ended before it.
 */
#include "ThreadRegistry.h"

#include <system_error>

namespace velmora::platform {

ThreadRegistry& ThreadRegistry::Instance()
{
    // Never deleted, so it stays usable during static destruction.
    static auto* registry = new ThreadRegistry;
    return *registry;
}

bool ThreadRegistry::Start(const Ref<ThreadObject>& thread)
{
    JoinFinished();
    // The system thread starts under the lock, so that it cannot report
    // itself finished before it is entered here.
    std::lock_guard guard(lock_);
    Entry& entry = live_[thread->Serial()];
    entry.thread = thread;
    try {
        // The lambda holds its own Ref, so the object lives as long as Run runs.
        entry.system = std::thread([self = thread] { self->Run(); });
    } catch (const std::system_error&) {
        // Creation failed: the entry is removed, so Live never reports a thread without a system
        // thread.
        live_.erase(thread->Serial());
        return false;
    }
    return true;
}

void ThreadRegistry::Finished(ThreadObject& thread)
{
    Ref<ThreadObject> kept; // the thread itself still holds one; released after the lock
    std::lock_guard guard(lock_);
    const auto entry = live_.find(thread.Serial());
    finished_.push_back(std::move(entry->second.system));
    kept = std::move(entry->second.thread);
    live_.erase(entry);
}

std::vector<Ref<ThreadObject>> ThreadRegistry::Live()
{
    std::lock_guard guard(lock_);
    std::vector<Ref<ThreadObject>> threads;
    threads.reserve(live_.size());
    for (const auto& [serial, entry] : live_)
        threads.push_back(entry.thread);
    return threads;
}

std::size_t ThreadRegistry::LiveCount()
{
    std::lock_guard guard(lock_);
    return live_.size();
}

void ThreadRegistry::JoinFinished()
{
    std::vector<std::thread> joining;
    {
        std::lock_guard guard(lock_);
        joining.swap(finished_);
    }
    for (std::thread& system : joining) {
        // A system thread cannot join itself; it is put back for a later call from another thread.
        if (system.get_id() == std::this_thread::get_id()) {
            std::lock_guard guard(lock_);
            finished_.push_back(std::move(system));
        } else {
            system.join();
        }
    }
}

} // namespace velmora::platform
