// Events: the object behind a Win32 event handle and, later, a kernel KEVENT.
#pragma once

#include "platform/Dispatcher.h"

namespace velmora::platform {

// One event, whoever signals it: SetEvent through a handle, KeSetEvent
// through a pointer the kernel took from that handle, WaitForMultipleObjects
// and kernel waits all act on this one object.
class VELMORA_CORE_API EventObject final : public DispatcherObject {
public:
    enum class ResetMode { Auto, Manual };

    EventObject(ResetMode mode, bool signalled);

    // Signals the event. An auto-reset event releases the first waiter and
    // returns to non-signalled; with nobody waiting it stays signalled until
    // a wait takes it. A manual-reset event releases every waiter and stays
    // signalled. Returns the previous state.
    bool Set();
    // Returns the event to non-signalled. Returns the previous state.
    bool Reset();
    bool IsSignalled() const;
    ResetMode Mode() const noexcept { return mode_; }

    const char* KindName() const noexcept override { return "Event"; }
    std::string Describe() const override;

protected:
    bool IsSignalledFor(const ThreadContext& thread) const override;
    void Satisfy(ThreadContext& thread) override;

private:
    const ResetMode mode_;
    bool signalled_;
};

} // namespace velmora::platform
