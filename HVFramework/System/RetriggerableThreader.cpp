#include "System/RetriggerableThreader.h"

namespace HV {

namespace {
// How long the destructor waits for its thread to end.
constexpr DWORD kStopWaitMilliseconds = 60000;
} // namespace

RetriggerableThreader::LoopState::~LoopState()
{
    // Released in this order: the parameter, the job; the wake event closes
    // after them.
    parameter = nullptr;
    job = nullptr;
}

RetriggerableThreader::RetriggerableThreader(const StringT<char16_t, char>& name)
    : m_state(std::make_shared<LoopState>()),
      m_threadShare(new std::shared_ptr<LoopState>(m_state)),
      m_thread(&ThreadProc, m_threadShare),
      m_name(name)
{
    m_thread.SetPriorityBoost(false);
    if (m_thread.Resume() == 0xFFFFFFFFu) {
        // The thread could not be made: it will never take its share.
        delete m_threadShare;
    }
    m_threadShare = nullptr;
}

RetriggerableThreader::~RetriggerableThreader()
{
    m_state->stop.store(true, std::memory_order_release);
    m_state->wake.Set();
    // A job that drops the last hold on the threader's owner destroys the
    // threader on its own thread, which must not wait for itself: the loop
    // sees the stop once the job has returned.
    if (!m_thread.IsCurrent())
        m_thread.Wait(kStopWaitMilliseconds);
    m_name = StringT<char16_t, char>();
    // When the thread has ended this is the last share, and the parameter,
    // the job and the wake event go with it; otherwise the thread lets them
    // go when it ends.
    m_state.reset();
}

StringT<char16_t, char> RetriggerableThreader::ToString() const
{
    return m_name;
}

HRESULT RetriggerableThreader::Trigger(const RCPtr<LThreadWorker>& job, const ConstRCPtr<LRefCountedObject>& parameter,
                                       int priority)
{
    if (m_state->stop.load(std::memory_order_acquire))
        return E_FAIL;
    if (IsBusy())
        return E_FAIL;
    // A priority the thread does not take is passed over: the job still runs.
    m_thread.SetPriority(priority);
    m_state->job = job;
    m_state->parameter = parameter;
    m_state->busy.store(true, std::memory_order_release);
    return m_state->wake.Set() ? S_OK : E_FAIL;
}

bool RetriggerableThreader::IsBusy()
{
    if (!m_state->busy.load(std::memory_order_acquire))
        return false;
    if (m_thread.IsFinished()) {
        m_state->busy.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

DWORD WINAPI RetriggerableThreader::ThreadProc(LPVOID parameter)
{
    const std::unique_ptr<std::shared_ptr<LoopState>> share(static_cast<std::shared_ptr<LoopState>*>(parameter));
    ThreadLoop(**share);
    return 0;
}

void RetriggerableThreader::ThreadLoop(LoopState& state)
{
    while (!state.stop.load(std::memory_order_acquire)) {
        // A wake event that cannot be waited on (it was never made) would
        // otherwise spin this loop without pause.
        if (state.wake.Wait(INFINITE) == WAIT_FAILED)
            break;
        if (!state.stop.load(std::memory_order_acquire) && state.job)
            state.lastResult.store(state.job->Run(state.parameter), std::memory_order_relaxed);
        state.parameter = nullptr;
        state.job = nullptr;
        state.busy.store(false, std::memory_order_release);
    }
}

} // namespace HV
