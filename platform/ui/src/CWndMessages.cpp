// Messages of window objects: the framework's window procedure, message
// maps, default handling, and the default handlers.
#include "AfxState.h"

using namespace velmora::platform::afx;

namespace velmora::platform::afx {

// WindowProcedure is installed on each window bound by the creation hook. It finds the object from
// the handle, records the message as the thread's current one for Default and
// AfxGetCurrentMessage, and passes it to the virtual WindowProc, unbinding the object after
// WM_NCDESTROY. WindowProc tries OnWndMsg, which looks the message up in the message maps from the
// object's class to its bases and calls the first matching handler. Otherwise it falls back to
// DefWindowProc, which calls the window's previous procedure. WM_COMMAND goes through OnCommand to
// OnCmdMsg, where it is also matched by notification code and id. The default handlers call
// Default, which passes the current message to that previous procedure.
LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* const object = CWnd::FromHandlePermanent(window);
    // Messages that arrive after Unbind, or on a thread that did not bind the window, go straight
    // to DefWindowProcW.
    if (object == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    ThreadState& state = State();
    // Nested messages (a handler sending another) each have their own
    // current message; the outer one comes back even when a handler throws.
    struct Current {
        ThreadState& state;
        MSG outer;
        ~Current()
        {
            state.handling = outer;
            --state.depth;
        }
    } current{state, state.handling};
    // Time and point stay zero, since a window procedure is not given them.
    state.handling = MSG{window, message, wParam, lParam, 0, {0, 0}};
    ++state.depth;
    const LRESULT result = object->WindowProc(message, wParam, lParam);
    // Unbind comes after the handler so that OnNcDestroy still sees the object bound. It may
    // delete the object, so only the saved result is used afterward.
    if (message == WM_NCDESTROY)
        AfxWindowAccess::Unbind(*object, window);
    return result;
}

} // namespace velmora::platform::afx

const MSG* AfxGetCurrentMessage()
{
    const ThreadState& state = State();
    // nullptr outside every window procedure on this thread.
    return state.depth > 0 ? &state.handling : nullptr;
}

// --- Message maps --------------------------------------------------------------------

CCmdTarget::~CCmdTarget() = default;

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // An entry with a null handler ends each entry list, and the null base ends the chain of maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map{nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const
{
    const bool command = message == WM_COMMAND;
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->baseMap != nullptr ? map->baseMap() : nullptr) {
        // For WM_COMMAND, code and id must match too; for other messages they are ignored. The
        // first match wins, with derived maps searched before base maps.
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler != nullptr; ++entry)
            if (entry->message == message && (!command || (entry->code == code && entry->id == id)))
                return entry;
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void*, AFX_CMDHANDLERINFO* handlerInfo)
{
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, static_cast<UINT>(code), id);
    if (entry == nullptr)
        return FALSE;
    // With handlerInfo, the caller only learns which entry would handle the command, and nothing
    // runs.
    if (handlerInfo != nullptr) {
        handlerInfo->pTarget = this;
        handlerInfo->entry = entry;
        return TRUE;
    }
    // Id and code are packed back into a WPARAM as WM_COMMAND had them, and lParam is not passed
    // on.
    entry->handler(this, MAKEWPARAM(static_cast<int>(id), code), 0);
    return TRUE;
}

// --- Window procedure ----------------------------------------------------------------

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT answer = 0;
    // An unhandled command returns FALSE, so WindowProc falls back to DefWindowProc.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
    } else {
        const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
        if (entry == nullptr)
            return FALSE;
        answer = entry->handler(this, wParam, lParam);
    }
    if (result != nullptr)
        *result = answer;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_hWnd == nullptr)
        return 0;
    const WNDPROC super = AfxWindowAccess::Super(*this);
    // With no previous procedure, or one that is WindowProcedure itself and would loop back here,
    // DefWindowProcW handles the message.
    if (super == nullptr || super == &WindowProcedure)
        return DefWindowProcW(m_hWnd, message, wParam, lParam);
    return CallWindowProcW(super, m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // LOWORD is the id and HIWORD the notification code. For example, wParam 0x00010064 is id 100,
    // code 1.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

LRESULT CWnd::Default()
{
    const ThreadState& state = State();
    // Outside a window procedure there is no current message, so 0 is returned. Otherwise the
    // thread's innermost message is passed on, whatever window it was sent to.
    if (state.depth == 0 || m_hWnd == nullptr)
        return 0;
    return DefWindowProc(state.handling.message, state.handling.wParam, state.handling.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

// --- Default handlers --------------------------------------------------------------------

int CWnd::OnCreate(LPCREATESTRUCT)
{
    // The previous procedure's LRESULT becomes the handler's result, cut to int.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy()
{
    Default();
}
void CWnd::OnNcDestroy()
{
    Default();
}
void CWnd::OnSize(UINT, int, int)
{
    Default();
}
void CWnd::OnSizing(UINT, LPRECT)
{
    Default();
}
void CWnd::OnMove(int, int)
{
    Default();
}
void CWnd::OnPaint()
{
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*)
{
    // BOOL results come from the LRESULT of whatever message is current.
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR)
{
    Default();
}
void CWnd::OnSetFocus(CWnd*)
{
    Default();
}
void CWnd::OnKillFocus(CWnd*)
{
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL)
{
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnMButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint)
{
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcMButtonDown(UINT, CPoint)
{
    Default();
}
void CWnd::OnNcRButtonDown(UINT, CPoint)
{
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnMouseHWheel(UINT, short, CPoint)
{
    Default();
}
void CWnd::OnMouseLeave()
{
    Default();
}
void CWnd::OnCaptureChanged(CWnd*)
{
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysChar(UINT, UINT, UINT)
{
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}
void CWnd::OnClose()
{
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*)
{
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT)
{
    return static_cast<BOOL>(Default());
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*)
{
    Default();
}
void CWnd::OnDestroyClipboard()
{
    Default();
}
void CWnd::OnRenderFormat(UINT)
{
    Default();
}
void CWnd::OnRenderAllFormats()
{
    // Like the other handlers here, passes the current message on unchanged and ignores its
    // arguments.
    Default();
}
