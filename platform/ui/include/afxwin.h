// The application framework over the window table: window objects (CWnd)
// bound to their windows, message maps that route a window's messages to
// member functions, the modal loop, and the application and thread objects
// (CWinApp, CWinThread) with their message loop and registry profile.
//
// A window object made by CreateEx is bound to its window before the window
// sees its first message (a creation hook of the thread), so WM_NCCREATE and
// WM_CREATE already reach its message map. The binding ends at WM_NCDESTROY:
// the object forgets the handle, stops being the main window of its thread,
// and then PostNcDestroy runs, once; a class that deletes its objects there
// has them deleted exactly once, whichever way the window went.
//
// Everything here belongs to the thread that made the window: the handle map
// is per thread, as windows are.
#pragma once

#include "ui/Shell.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

#include <string>

// Marks message handlers; they are plain member functions, reached through
// the message map.
#define afx_msg

class CCmdTarget;
class CDataExchange;
class CFrameWnd;
class CWinApp;
class CWinThread;
class CWnd;

using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

// --- Small value types -----------------------------------------------------------
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT point) : POINT(point) {} // NOLINT(google-explicit-constructor): MFC converts freely
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rect) : RECT(rect) {} // NOLINT(google-explicit-constructor)
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// A device context as a message handler receives it (WM_ERASEBKGND).
class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
};

// --- Exceptions --------------------------------------------------------------------
// Thrown by value (catch by reference): nothing is left for the catcher to
// free.
class VELMORA_UI_API CException {
public:
    virtual ~CException();
};
// A resource (a window class, a window) could not be had.
class VELMORA_UI_API CResourceException : public CException {};
[[noreturn]] VELMORA_UI_API void AfxThrowResourceException();

// --- Message maps ------------------------------------------------------------------
// One entry routes a message (or, for WM_COMMAND, a command id and
// notification code) to a handler that unpacks the parameters and calls the
// member function. A class's table ends with an entry of message 0 and names
// the table of its base, which is searched after it.
struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code; // WM_COMMAND: the notification code
    UINT id;   // WM_COMMAND: the command id
    LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*baseMap)(); // null for the root
    const AFX_MSGMAP_ENTRY* entries;
};
// Filled by OnCmdMsg when a caller only asks whether a command has a handler.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    const AFX_MSGMAP_ENTRY* entry;
};
constexpr int CN_COMMAND = 0;

#define DECLARE_MESSAGE_MAP()                                                                                        \
protected:                                                                                                           \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                   \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                       \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                 \
    {                                                                                                                \
        using ThisClass [[maybe_unused]] = theClass;                                                                \
        using TheBaseClass = baseClass;                                                                             \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                            \
    {0, 0, 0, nullptr}                                                                                               \
    }                                                                                                                \
    ;                                                                                                                \
    static const AFX_MSGMAP messageMap{&TheBaseClass::GetThisMessageMap, messageEntries};                            \
    return &messageMap;                                                                                              \
    }

// An entry whose handler runs `body` with `self` (the object as ThisClass),
// `wParam` and `lParam` in scope; `body` returns the message's result.
#define AFX_MSG_ENTRY(message, code, id, ...)                                                                        \
    {message, code, id,                                                                                              \
     [](CCmdTarget* afxTarget, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT {          \
         [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(afxTarget);                                     \
         __VA_ARGS__                                                                                                 \
     }},

#define AFX_POINT_OF(lParam) CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))
#define AFX_WND_OF(value) CWnd::FromHandle(reinterpret_cast<HWND>(value))

// LRESULT OnMessage(WPARAM, LPARAM): any message, WM_KICKIDLE among them.
#define ON_MESSAGE(message, memberFunction)                                                                          \
    AFX_MSG_ENTRY(message, 0, 0, return self->memberFunction(wParam, lParam);)
// void OnCommand(): WM_COMMAND of that id (menus, accelerators, buttons).
#define ON_COMMAND(id, memberFunction)                                                                               \
    AFX_MSG_ENTRY(WM_COMMAND, CN_COMMAND, id, self->memberFunction(); return 0;)

#define ON_WM_CREATE()                                                                                               \
    AFX_MSG_ENTRY(WM_CREATE, 0, 0, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, 0, 0, self->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, 0, 0, self->OnNcDestroy(); return 0;)
#define ON_WM_SIZE()                                                                                                 \
    AFX_MSG_ENTRY(WM_SIZE, 0, 0, self->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_SIZING()                                                                                               \
    AFX_MSG_ENTRY(WM_SIZING, 0, 0, self->OnSizing(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam));      \
                  return TRUE;)
#define ON_WM_MOVE()                                                                                                 \
    AFX_MSG_ENTRY(WM_MOVE, 0, 0, self->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, 0, 0, self->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND()                                                                                           \
    AFX_MSG_ENTRY(WM_ERASEBKGND, 0, 0, CDC dc; dc.m_hDC = reinterpret_cast<HDC>(wParam);                             \
                  return self->OnEraseBkgnd(&dc);)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, 0, 0, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, 0, 0, self->OnSetFocus(AFX_WND_OF(wParam)); return 0;)
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, 0, 0, self->OnKillFocus(AFX_WND_OF(wParam)); return 0;)
#define ON_WM_ACTIVATE()                                                                                             \
    AFX_MSG_ENTRY(WM_ACTIVATE, 0, 0,                                                                                 \
                  self->OnActivate(LOWORD(wParam), AFX_WND_OF(lParam), HIWORD(wParam) != 0 ? TRUE : FALSE);          \
                  return 0;)
#define AFX_MOUSE_ENTRY(message, memberFunction)                                                                     \
    AFX_MSG_ENTRY(message, 0, 0, self->memberFunction(static_cast<UINT>(wParam), AFX_POINT_OF(lParam)); return 0;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_MBUTTONDBLCLK, OnMButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
// Non-client presses: the hit-test code and the point in screen coordinates.
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCMBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCMBUTTONDOWN, OnNcMButtonDown)
#define ON_WM_NCRBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCRBUTTONDOWN, OnNcRButtonDown)
// Wheels: key flags, the signed delta and the point in screen coordinates.
#define ON_WM_MOUSEWHEEL()                                                                                           \
    AFX_MSG_ENTRY(WM_MOUSEWHEEL, 0, 0,                                                                               \
                  return self->OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),             \
                                            AFX_POINT_OF(lParam));)
#define ON_WM_MOUSEHWHEEL()                                                                                          \
    AFX_MSG_ENTRY(WM_MOUSEHWHEEL, 0, 0,                                                                              \
                  self->OnMouseHWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam),                   \
                                      AFX_POINT_OF(lParam));                                                         \
                  return 0;)
#define ON_WM_MOUSELEAVE() AFX_MSG_ENTRY(WM_MOUSELEAVE, 0, 0, self->OnMouseLeave(); return 0;)
#define ON_WM_CAPTURECHANGED()                                                                                       \
    AFX_MSG_ENTRY(WM_CAPTURECHANGED, 0, 0, self->OnCaptureChanged(AFX_WND_OF(lParam)); return 0;)
// Keys: the virtual key (or character), the repeat count and the high word of
// lParam (scan code, extended, context code, previous state, transition).
#define AFX_KEY_ENTRY(message, memberFunction)                                                                       \
    AFX_MSG_ENTRY(message, 0, 0,                                                                                     \
                  self->memberFunction(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_SYSCHAR() AFX_KEY_ENTRY(WM_SYSCHAR, OnSysChar)
#define ON_WM_SYSCOMMAND()                                                                                           \
    AFX_MSG_ENTRY(WM_SYSCOMMAND, 0, 0, self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, 0, 0, self->OnClose(); return 0;)
#define ON_WM_COPYDATA()                                                                                             \
    AFX_MSG_ENTRY(WM_COPYDATA, 0, 0,                                                                                 \
                  return self->OnCopyData(AFX_WND_OF(wParam), reinterpret_cast<COPYDATASTRUCT*>(lParam));)
#define ON_WM_SETCURSOR()                                                                                            \
    AFX_MSG_ENTRY(WM_SETCURSOR, 0, 0, return self->OnSetCursor(AFX_WND_OF(wParam), LOWORD(lParam), HIWORD(lParam));)
#define ON_WM_GETMINMAXINFO()                                                                                        \
    AFX_MSG_ENTRY(WM_GETMINMAXINFO, 0, 0, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)
#define ON_WM_DESTROYCLIPBOARD() AFX_MSG_ENTRY(WM_DESTROYCLIPBOARD, 0, 0, self->OnDestroyClipboard(); return 0;)
#define ON_WM_RENDERFORMAT()                                                                                         \
    AFX_MSG_ENTRY(WM_RENDERFORMAT, 0, 0, self->OnRenderFormat(static_cast<UINT>(wParam)); return 0;)
#define ON_WM_RENDERALLFORMATS() AFX_MSG_ENTRY(WM_RENDERALLFORMATS, 0, 0, self->OnRenderAllFormats(); return 0;)

// --- Command targets -----------------------------------------------------------------
class VELMORA_UI_API CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget();

    // Runs the message map's handler of the command `id` with notification
    // `code`; with `handlerInfo` it only tells whether there is one and
    // fills it in. FALSE when the map has none.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

protected:
    // The root of every message map: no entries.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The first entry for the message (and, for WM_COMMAND, id and code) in
    // the class's map or its bases'; null when there is none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

// --- Windows -------------------------------------------------------------------------
// CWnd's m_nFlags.
constexpr UINT WF_MODALLOOP = 0x0008;     // inside RunModalLoop
constexpr UINT WF_CONTINUEMODAL = 0x0010; // RunModalLoop goes on until EndModalLoop clears it
// RunModalLoop's flags.
constexpr DWORD MLF_NOIDLEMSG = 0x0001;   // no WM_ENTERIDLE to the parent
constexpr DWORD MLF_NOKICKIDLE = 0x0002;  // no WM_KICKIDLE to the window
constexpr DWORD MLF_SHOWONIDLE = 0x0004;  // a hidden window is shown when the loop first idles

class VELMORA_UI_API CWnd : public CCmdTarget {
public:
    CWnd() = default;
    // Destroys the window if it is still there (PostNcDestroy then runs as
    // CWnd's: a destroyed object is not deleted again).
    ~CWnd() override;

    // --- The handle map ---
    // The object bound to the window; for a window without one a temporary
    // object of the thread, valid until the thread next idles (OnIdle) or
    // ends the framework (AfxWinTerm). Null for null.
    static CWnd* FromHandle(HWND window);
    // The object bound to the window, or null.
    static CWnd* FromHandlePermanent(HWND window);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    // --- Creation and destruction ---
    // PreCreateWindow may change the CREATESTRUCT (class, styles, place)
    // before CreateWindowExW makes the window; FALSE from it fails the
    // creation. FALSE when the window could not be made (PostNcDestroy has
    // run), or with ERROR_INVALID_PARAMETER when this object already has a
    // window. The rectangle form takes the parent's window and the id as
    // menu.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, LPVOID param = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL PreCreateWindow(CREATESTRUCT& create);
    // Removes the window; FALSE when there is none. The object may be gone
    // when it returns (PostNcDestroy).
    virtual BOOL DestroyWindow();
    // Runs once after WM_NCDESTROY, when the object has let go of the
    // window: the place for a class to delete its objects. Does nothing.
    virtual void PostNcDestroy();

    // --- Messages ---
    // Routes the message through the message map (OnWndMsg), else to
    // DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // TRUE when the message map has a handler for the message; its result
    // then is in `result`.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // What the window's class does with the message; 0 once the object has
    // no window.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND: OnCmdMsg of its id and code.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The class's default handling of the message being handled; nothing
    // (0) when a handler already destroyed the window.
    LRESULT Default();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // --- Modal loop ---
    // Runs the thread's messages until EndModalLoop: while nothing waits it
    // idles, sending the parent WM_ENTERIDLE (MSGF_DIALOGBOX, this window) at
    // the start of each idle time and itself WM_KICKIDLE (MSGF_DIALOGBOX,
    // idle count) until that answers 0; a message that starts idling
    // (AfxIsIdleMessage) starts the count again. Returns EndModalLoop's
    // result, or -1 when WM_QUIT came (the quit is posted again, so the loop
    // outside ends too).
    virtual int RunModalLoop(DWORD flags = 0);
    virtual BOOL ContinueModal();
    // Ends RunModalLoop with `result` (and wakes it).
    virtual void EndModalLoop(int result);
    virtual void BeginModalState();
    virtual void EndModalState();

    // --- Frames and layout ---
    // No frame windows in this framework: always null.
    CFrameWnd* GetParentFrame() const { return nullptr; }
    enum AdjustType { adjustBorder = 0, adjustOutside = 1 };
    // The window rectangle that gives `clientRect` as client area, for the
    // window's styles.
    virtual void CalcWindowRect(LPRECT clientRect, UINT adjustType = adjustBorder);
    virtual void DoDataExchange(CDataExchange* exchange);

    // --- The window, through its handle ---
    BOOL ShowWindow(int showCommand);
    // The window that had the focus before.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();
    static CWnd* GetForegroundWindow();
    static CWnd* GetDesktopWindow();
    CWnd* GetParent() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void ClientToScreen(POINT* point) const;
    void ScreenToClient(POINT* point) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ValidateRect(LPCRECT rect);
    BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsIconic() const;
    void SetWindowText(LPCWSTR text);
    void BringWindowToTop();
    CWnd* GetLastActivePopup() const;
    CWnd* SetCapture();
    static CWnd* GetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure);
    BOOL KillTimer(UINT_PTR id);
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);

    HWND m_hWnd = nullptr;

protected:
    // --- Default handlers: each gives the message its default handling ---
    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnSize(UINT type, int width, int height);
    afx_msg void OnSizing(UINT side, LPRECT rect);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSetFocus(CWnd* oldWindow);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnActivate(UINT state, CWnd* otherWindow, BOOL minimized);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonUp(UINT flags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
    afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnKeyDown(UINT key, UINT repeatCount, UINT flags);
    afx_msg void OnKeyUp(UINT key, UINT repeatCount, UINT flags);
    afx_msg void OnSysKeyDown(UINT key, UINT repeatCount, UINT flags);
    afx_msg void OnSysKeyUp(UINT key, UINT repeatCount, UINT flags);
    afx_msg void OnChar(UINT character, UINT repeatCount, UINT flags);
    afx_msg void OnSysChar(UINT character, UINT repeatCount, UINT flags);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnClose();
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnDestroyClipboard();
    afx_msg void OnRenderFormat(UINT format);
    afx_msg void OnRenderAllFormats();

public:
    UINT m_nFlags = 0;
    int m_nModalResult = -1;

private:
    friend struct AfxWindowAccess;
    WNDPROC m_pfnSuper = nullptr; // the window's procedure before the object took it
    bool m_temporary = false;      // made by FromHandle for a window without object
};

// The message being handled on this thread (what Default passes on); null
// outside a window procedure.
VELMORA_UI_API const MSG* AfxGetCurrentMessage();

// --- Message loops ---------------------------------------------------------------------
// Takes one message (waiting for it), translates and dispatches it; FALSE
// when it was WM_QUIT. The message stays the thread's current one
// (CWinThread::m_msgCur of the thread's object, when there is one).
VELMORA_UI_API BOOL AfxPumpMessage();
// Whether the message starts a new idle time: every message but WM_PAINT,
// WM_SYSTIMER and a mouse move to the point of the thread's last one.
VELMORA_UI_API BOOL AfxIsIdleMessage(MSG* message);

// --- Threads and the application ---------------------------------------------------------
class VELMORA_UI_API CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    ~CWinThread() override;

    virtual BOOL InitInstance();
    // The message loop: while nothing waits, OnIdle (0), OnIdle (1), ...
    // until it answers FALSE; then messages until the queue is empty, a
    // message that starts idling (IsIdleMessage) setting the count back to
    // 0. WM_QUIT ends it with ExitInstance's result.
    virtual int Run();
    // AfxPumpMessage into m_msgCur.
    virtual BOOL PumpMessage();
    // Lets go of the thread's temporary window objects; FALSE (no more idle
    // work).
    virtual BOOL OnIdle(LONG count);
    virtual BOOL IsIdleMessage(MSG* message);
    // The quit message's exit code.
    virtual int ExitInstance();
    virtual CWnd* GetMainWnd();

    // The thread's main window; cleared when that window is destroyed.
    CWnd* m_pMainWnd = nullptr;
    MSG m_msgCur{};
};

class VELMORA_UI_API CWinApp : public CWinThread {
public:
    // The process's one application object; AfxGetApp gives it from here on.
    // The application name, when not given, is the module's name without
    // extension, taken when AfxWinInit runs.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;

    // The registry profile: HKEY_CURRENT_USER\Software\<company>\<application
    // name>\<section>, each entry a value. Without a registry key there is
    // no profile and the calls fail.
    void SetRegistryKey(LPCWSTR company);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);
    // A copy of the entry's bytes in `*data` (new BYTE[], the caller
    // delete[]s it) and their count; FALSE (null, 0) when there is none.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);

    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 0;
    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszExeName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;

private:
    friend struct AfxAppAccess;
    std::u16string m_appName;
    std::u16string m_exeName;
    std::u16string m_registryKey;
    std::u16string m_commandLine;
};

// The application object, or null before it is made.
VELMORA_UI_API CWinApp* AfxGetApp();
// The calling thread's thread object: the application's on the thread that
// made it or ran AfxWinInit, else null.
VELMORA_UI_API CWinThread* AfxGetThread();
VELMORA_UI_API CWnd* AfxGetMainWnd();
VELMORA_UI_API HINSTANCE AfxGetInstanceHandle();
// Starts the framework on the calling thread for the application object:
// instance, command line, show command, module and application names.
// Fails on demand ("AfxWinInit", velmora::platform::InjectFailure).
VELMORA_UI_API BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
// Ends the framework on the calling thread: destroys its remaining windows
// and lets go of its temporary window objects.
VELMORA_UI_API void AfxWinTerm();
// Readies the component services; fails on demand ("AfxOleInit").
VELMORA_UI_API BOOL AfxOleInit();

// The program's entry, which a program defines and the host's main calls
// (library velmora_winmain) with the arguments part of the command line.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// The name of a window class with these styles, cursor, background and
// icon, registered (with DefWindowProcW as its procedure) the first time it
// is asked for: "Afx:<instance>:<style>:<cursor>:<brush>:<icon>" in hex. The
// name stays valid for the process. Null when the class cannot be
// registered.
VELMORA_UI_API LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                           HICON icon = nullptr);
