// Emulated threads: real threads that the platform created, and that the
// scheduler runs one at a time under virtual time.
#pragma once

#include "platform/Dispatcher.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora::platform {

struct ThreadOptions {
    // Created with a suspend count of 1: the entry runs only after Resume.
    bool suspended = false;
    // Shown in dumps and leak reports.
    std::string name;
    // Under virtual time, runnable threads of a higher class get their turn
    // first (the kernel's DISPATCH_LEVEL executors run before PASSIVE threads).
    int schedulingClass = 0;
};

// An emulated thread. Its handle is signalled when the entry returns; the
// object outlives the thread for as long as someone holds it, and dropping the
// last reference (closing the last handle) neither waits for nor stops the
// thread.
class VELMORA_CORE_API ThreadObject final : public DispatcherObject {
public:
    // Starts a thread that runs `entry`; its result is the exit code. Null
    // when the system refuses a thread.
    static Ref<ThreadObject> Create(std::function<std::uint32_t()> entry, ThreadOptions options);

    std::uint32_t Id() const noexcept;
    const std::string& Name() const noexcept { return name_; }
    // Lowers the suspend count; the entry starts when it reaches 0. Returns
    // the count before the call (0 for a thread that is not suspended).
    std::uint32_t Resume();
    bool IsFinished() const;
    // The entry's result, once finished.
    std::uint32_t ExitCode() const;
    // Increases with every thread created (leak reports compare it).
    std::uint64_t Serial() const noexcept { return serial_; }
    // The platform's bookkeeping for the thread.
    ThreadContext& Context() const noexcept;

    const char* KindName() const noexcept override { return "Thread"; }
    std::string Describe() const override;

protected:
    bool IsSignalledFor(const ThreadContext& thread) const override;
    void Satisfy(ThreadContext& thread) override;

private:
    friend class ThreadRegistry;
    ThreadObject(std::function<std::uint32_t()> entry, ThreadOptions options);
    ~ThreadObject() override;
    // The body of the system thread.
    void Run();
    void Start(StateLock& lock);

    std::function<std::uint32_t()> entry_;
    const std::string name_;
    const std::unique_ptr<ThreadContext> context_;
    const std::uint64_t serial_;
    std::uint32_t suspendCount_;
    bool started_;
    std::condition_variable startGate_;
    bool finished_ = false;
    std::uint32_t exitCode_ = 0;
};

// The platform's identifier of the calling thread (GetCurrentThreadId); every
// thread gets one, emulated or not.
VELMORA_CORE_API std::uint32_t CurrentThreadId();
// The calling thread's object, or null for a thread the platform did not create.
VELMORA_CORE_API ThreadObject* CurrentThreadObject();

} // namespace velmora::platform
