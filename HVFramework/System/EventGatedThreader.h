// A thread that sleeps on an event and runs its worker each time the event is
// set.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Event.h"
#include "System/Thread.h"
#include "System/ThreadWorker.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace HV {

// Owns one thread for its whole life. Each time the gate is set, the thread
// runs the worker once with the context; sets that come while the worker runs
// leave the auto-reset gate signalled, so they give one more run between
// them, not one each.
//
// The gate and the worker are taken as changeable pointers: the threader sets
// and waits on the one and runs the other.
class LEventGatedThreader : public virtual LRefCountedObject
{
public:
    // Starts the thread at `priority` (a THREAD_PRIORITY_* value) with the
    // system's priority boost off, so that a waking thread keeps that
    // priority.
    LEventGatedThreader(const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                        const ConstRCPtr<LRefCountedObject>& context, int priority);
    // Stops the thread: a run in progress finishes first, then the thread
    // sees the stop and ends. Waits for it up to 60 seconds; a thread still
    // running after that keeps what it uses (gate, worker, context) until it
    // ends.
    ~LEventGatedThreader() override;

private:
    // What the thread uses, shared by the threader and its thread, so that
    // a thread that outlives the threader never touches freed memory.
    struct LoopState
    {
        LoopState(const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                  const ConstRCPtr<LRefCountedObject>& context);
        ~LoopState();

        RCPtr<LEvent> gate;
        std::atomic<bool> stop{false};
        RCPtr<LThreadWorker> worker;
        ConstRCPtr<LRefCountedObject> context;
        DWORD waitTimeout = INFINITE;
        DWORD lastWaitResult = 0;
        // True while the worker's Run executes.
        std::atomic<bool> running{false};
    };

    static DWORD WINAPI ThreadProc(LPVOID parameter);
    static void ThreadLoop(LoopState& state);

    std::shared_ptr<LoopState> m_state;
    // The thread's own share of the state until the thread has started.
    std::shared_ptr<LoopState>* m_threadShare;
    Thread m_thread;
};

HV_TYPE_NAME("class HV::LEventGatedThreader", LEventGatedThreader);

} // namespace HV
