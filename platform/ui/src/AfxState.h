// Inside the application framework: what each thread keeps (its window
// objects, the message being handled, the message last pumped) and the
// binding of window objects to their windows.
#pragma once

#include "afxwin.h"

#include <memory>
#include <unordered_map>

namespace velmora::platform::afx {

struct ThreadState {
    // Window objects bound to their windows.
    std::unordered_map<HWND, CWnd*> permanent;
    // FromHandle's objects for windows without one.
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    // The object CreateEx is making a window for, until the creation hook
    // binds it.
    CWnd* creating = nullptr;
    HHOOK creationHook = nullptr;
    // The message being handled (Default passes it on); depth counts nested
    // window procedures.
    MSG handling{};
    int depth = 0;
    // The message last pumped, for threads without a thread object.
    MSG pumped{};
    // The last mouse move AfxIsIdleMessage saw.
    POINT lastMousePoint{-1, -1};
    UINT lastMouseMessage = 0;
    // The thread object of this thread.
    CWinThread* thread = nullptr;
};

ThreadState& State();

// The window procedure of every bound window.
LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Lets go of the thread's temporary window objects.
void DeleteTemporaryWindows();
// Forgets `window` as main window wherever it is one.
void ForgetMainWindow(CWnd* window);
// The message the thread pumped last.
MSG& PumpedMessage();

} // namespace velmora::platform::afx

// Binds and unbinds window objects (CWnd's private parts).
struct AfxWindowAccess {
    static void Bind(CWnd& object, HWND window);
    // Ends the binding after WM_NCDESTROY and runs PostNcDestroy; nothing
    // when `object` is no longer bound to `window`.
    static void Unbind(CWnd& object, HWND window);
    static void MakeTemporary(CWnd& object, HWND window);
    static WNDPROC Super(const CWnd& object) { return object.m_pfnSuper; }
};
