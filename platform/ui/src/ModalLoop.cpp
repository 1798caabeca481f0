// Pumping messages, idle detection and the modal loop of window objects.
#include "AfxState.h"

using namespace velmora::platform::afx;

namespace velmora::platform::afx {

// Returns the thread object's current message when a CWinThread exists, and otherwise the slot in
// the per-thread state; AfxPumpMessage makes the same choice, so after a pump this is the message
// just taken.
MSG& PumpedMessage()
{
    CWinThread* thread = AfxGetThread();
    return thread != nullptr ? thread->m_msgCur : State().pumped;
}

// Takes, translates and dispatches one message into `message`.
BOOL PumpInto(MSG& message)
{
    // GetMessageW gives 0 for WM_QUIT and -1 on failure, and both end pumping with FALSE; on
    // WM_QUIT, `message` holds the exit code in wParam, which RunModalLoop passes on.
    if (::GetMessageW(&message, nullptr, 0, 0) <= 0)
        return FALSE;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
    return TRUE;
}

} // namespace velmora::platform::afx

// Uses the same thread-or-state choice as PumpedMessage, so a caller can read the message just
// pumped through that function.
BOOL AfxPumpMessage()
{
    CWinThread* thread = AfxGetThread();
    return thread != nullptr ? thread->PumpMessage() : PumpInto(State().pumped);
}

// TRUE when a message should restart idle processing; paint and system-timer messages never do.
// Example: two WM_MOUSEMOVE messages at (10,20) give TRUE for the first, which is recorded, and
// FALSE for the second.
BOOL AfxIsIdleMessage(MSG* message)
{
    if (message->message == WM_MOUSEMOVE || message->message == WM_NCMOUSEMOVE) {
        ThreadState& state = State();
        // Moves to where the pointer already was (windows sending them while
        // nothing moves) must not keep the program from going idle.
        if (message->message == state.lastMouseMessage && message->pt.x == state.lastMousePoint.x &&
            message->pt.y == state.lastMousePoint.y)
            return FALSE;
        state.lastMouseMessage = message->message;
        state.lastMousePoint = message->pt;
        return TRUE;
    }
    return message->message != WM_PAINT && message->message != WM_SYSTIMER;
}

BOOL CWnd::ContinueModal()
{
    return (m_nFlags & WF_CONTINUEMODAL) != 0 ? TRUE : FALSE;
}

void CWnd::EndModalLoop(int result)
{
    // The result is stored before the flag is cleared, so RunModalLoop returns it as soon as it
    // sees ContinueModal fail.
    m_nModalResult = result;
    if ((m_nFlags & WF_CONTINUEMODAL) != 0) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wakes the loop should it be waiting for a message.
        PostMessage(WM_NULL);
    }
}

void CWnd::BeginModalState() {}

void CWnd::EndModalState() {}

int CWnd::RunModalLoop(DWORD flags)
{
    bool idle = true;
    LONG idleCount = 0;
    // Showing on idle applies only when the caller asked for it and the window is not already
    // visible.
    bool showOnIdle = (flags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
    const HWND parent = ::GetParent(m_hWnd);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    const auto show = [&] {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
    };
    for (;;) {
        MSG waiting{};
        // While idle and the queue is empty, the loop does idle work. WM_ENTERIDLE goes to the
        // parent only on the first pass, when idleCount is 0. WM_KICKIDLE gets an increasing
        // count, and a 0 reply ends idling. MLF_NOKICKIDLE ends idling after one pass.
        while (idle && !::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle)
                show();
            if ((flags & MLF_NOIDLEMSG) == 0 && parent != nullptr && idleCount == 0)
                ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
            if ((flags & MLF_NOKICKIDLE) != 0 ||
                SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, static_cast<LPARAM>(idleCount++)) == 0)
                idle = false;
        }
        // Pumps every waiting message and checks ContinueModal after each one, so an EndModalLoop
        // call made from a handler ends the loop at once.
        do {
            if (!AfxPumpMessage()) {
                // The program is quitting: the loop outside must see the quit
                // too.
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                ::PostQuitMessage(static_cast<int>(PumpedMessage().wParam));
                return -1;
            }
            const MSG& pumped = PumpedMessage();
            // A hidden window also appears on a system timer or a system key, so it shows even if
            // the queue never empties.
            if (showOnIdle && (pumped.message == WM_SYSTIMER || pumped.message == WM_SYSKEYDOWN))
                show();
            if (!ContinueModal()) {
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return m_nModalResult;
            }
            // An idle message resets the counter, so the next empty queue sends WM_ENTERIDLE
            // again.
            if (AfxIsIdleMessage(&PumpedMessage())) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE));
    }
}
