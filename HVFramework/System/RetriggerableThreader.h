// A thread that runs one job per trigger and refuses a trigger while a job
// still runs.
#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/IStringable.h"
#include "ObjectBase/RCPtr.h"
#include "System/Event.h"
#include "System/Thread.h"
#include "System/ThreadWorker.h"
#include "Utilities/Storage/StringT.h"

#include <windows.h>

#include <atomic>
#include <memory>

namespace HV {

// Owns one thread for its whole life; held as a member by its owner, not
// reference counted. Trigger, IsBusy and the destructor are called by the
// owner, never two at once; the job runs on the threader's thread.
class RetriggerableThreader : public IStringable
{
public:
    // Starts the thread with the system's priority boost off; each trigger
    // sets the priority.
    explicit RetriggerableThreader(const StringT<char16_t, char>& name);
    // Stops the thread: a running job finishes first, a triggered job that
    // has not started does not run. Waits for the thread up to 60 seconds; a
    // thread still running after that keeps its job, parameter and wake
    // event until it ends. On the threader's own thread (a job dropping the
    // last hold on its owner) it does not wait.
    virtual ~RetriggerableThreader();

    RetriggerableThreader(const RetriggerableThreader&) = delete;
    RetriggerableThreader& operator=(const RetriggerableThreader&) = delete;

    // A copy of the name.
    StringT<char16_t, char> ToString() const override;

    // Runs `job` once on the thread with `parameter` (may be null) at
    // `priority`. 0 when the job will run; E_FAIL while stopping, while a job
    // is busy (the trigger is neither queued nor restarts the job), or when
    // the thread could not be woken.
    HRESULT Trigger(const RCPtr<LThreadWorker>& job, const ConstRCPtr<LRefCountedObject>& parameter, int priority);
    // Whether a triggered job has not ended yet. A busy flag left by a
    // thread that has ended is cleared here.
    bool IsBusy();

private:
    // What the thread uses, shared by the threader and its thread, so that a
    // thread that outlives the threader never touches freed memory.
    struct LoopState
    {
        ~LoopState();

        Event wake{true};
        // Set by a successful trigger, cleared by the thread after the job
        // and parameter have been released.
        std::atomic<bool> busy{false};
        std::atomic<bool> stop{false};
        // Written by the owner only while not busy, read by the thread only
        // after the wake.
        RCPtr<LThreadWorker> job;
        ConstRCPtr<LRefCountedObject> parameter;
        std::atomic<HRESULT> lastResult{0};
    };

    static DWORD WINAPI ThreadProc(LPVOID parameter);
    static void ThreadLoop(LoopState& state);

    std::shared_ptr<LoopState> m_state;
    // The thread's own share of the state until the thread has started.
    std::shared_ptr<LoopState>* m_threadShare;
    Thread m_thread;
    StringT<char16_t, char> m_name;
};

} // namespace HV
