// The emulated threads that are alive, and the system threads to join.
#pragma once

#include "platform/Thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::platform {

class ThreadRegistry {
public:
    static ThreadRegistry& Instance();

    std::uint64_t NewSerial() { return nextSerial_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t NextSerial() const { return nextSerial_.load(std::memory_order_relaxed); }

    // Starts the system thread of `thread`; false when the system refuses.
    bool Start(const Ref<ThreadObject>& thread);
    // Called by the thread itself once its entry has returned: it is no longer
    // alive, and its system thread is joined later.
    void Finished(ThreadObject& thread);

    std::vector<Ref<ThreadObject>> Live();
    std::size_t LiveCount();
    // Joins the system threads of finished emulated threads.
    void JoinFinished();

private:
    ThreadRegistry() = default;

    struct Entry {
        Ref<ThreadObject> thread;
        std::thread system;
    };
    std::mutex lock_;
    std::map<std::uint64_t, Entry> live_; // by serial
    std::vector<std::thread> finished_;
    std::atomic<std::uint64_t> nextSerial_{1};
};

} // namespace velmora::platform
