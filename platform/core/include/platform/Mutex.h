// A recursive lock that a thread owns: what a critical section is.
#pragma once

#include "platform/Dispatcher.h"

#include <cstdint>

namespace velmora::platform {

// Entered by one thread at a time; the owner may enter again and releases it
// with as many leaves. Contended entries queue in arrival order. Under virtual
// time a blocked entry gives up the thread's turn like any other wait.
class VELMORA_CORE_API MutexObject final : public DispatcherObject {
public:
    MutexObject() = default;

    // Returns once the calling thread owns the mutex.
    void Enter();
    // Releases one entry of the calling thread. Leaving a mutex the calling
    // thread does not own ends the process with a message.
    void Leave();
    bool IsOwnedByCurrentThread() const;

    const char* KindName() const noexcept override { return "Mutex"; }
    std::string Describe() const override;

protected:
    bool IsSignalledFor(const ThreadContext& thread) const override;
    void Satisfy(ThreadContext& thread) override;

private:
    const ThreadContext* owner_ = nullptr;
    std::uint32_t entries_ = 0;
};

} // namespace velmora::platform
