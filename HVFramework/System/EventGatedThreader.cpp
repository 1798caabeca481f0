#include "System/EventGatedThreader.h"

namespace HV {

namespace {
// How long the destructor waits for its thread to end.
constexpr DWORD kStopWaitMilliseconds = 60000;
} // namespace

LEventGatedThreader::LoopState::LoopState(const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                                          const ConstRCPtr<LRefCountedObject>& context)
    : gate(gate), worker(worker), context(context)
{
}

LEventGatedThreader::LoopState::~LoopState()
{
    // Released in this order: the worker, the context, the gate.
    worker = nullptr;
    context = nullptr;
    gate = nullptr;
}

LEventGatedThreader::LEventGatedThreader(const RCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                                         const ConstRCPtr<LRefCountedObject>& context, int priority)
    : m_state(std::make_shared<LoopState>(gate, worker, context)),
      m_threadShare(new std::shared_ptr<LoopState>(m_state)),
      m_thread(&ThreadProc, m_threadShare)
{
    m_thread.SetPriority(priority);
    m_thread.SetPriorityBoost(false);
    if (m_thread.Resume() == 0xFFFFFFFFu) {
        // The thread could not be made: it will never take its share.
        delete m_threadShare;
    }
    m_threadShare = nullptr;
}

LEventGatedThreader::~LEventGatedThreader()
{
    m_state->stop.store(true, std::memory_order_release);
    if (m_state->gate)
        m_state->gate->Set();
    m_thread.Wait(kStopWaitMilliseconds);
    // When the thread has ended this is the last share, and the state goes
    // with it; otherwise the thread lets it go when it ends.
    m_state.reset();
}

DWORD WINAPI LEventGatedThreader::ThreadProc(LPVOID parameter)
{
    const std::unique_ptr<std::shared_ptr<LoopState>> share(static_cast<std::shared_ptr<LoopState>*>(parameter));
    ThreadLoop(**share);
    return 0;
}

void LEventGatedThreader::ThreadLoop(LoopState& state)
{
    // Without a gate nothing could ever wake the thread.
    if (!state.gate)
        return;
    while (!state.stop.load(std::memory_order_acquire)) {
        state.lastWaitResult = state.gate->Wait(state.waitTimeout);
        if (state.stop.load(std::memory_order_acquire))
            break;
        // A gate that cannot be waited on (its event was never made) would
        // otherwise run the worker over and over without pause.
        if (state.lastWaitResult == WAIT_FAILED)
            break;
        if (state.worker) {
            state.running.store(true, std::memory_order_relaxed);
            state.worker->Run(state.context);
            state.running.store(false, std::memory_order_relaxed);
        }
    }
}

} // namespace HV
