// The application-framework window class: a CWnd owns one window of the
// window table, made by CreateEx and removed by DestroyWindow or when the
// object goes.
#pragma once

#include "ui/Shell.h"
#include "ui/UiExport.h"
#include "ui/Windows.h"

// The name of a window class with these styles, cursor, background and
// icon, registered (with DefWindowProcW as its procedure) the first time it
// is asked for: "Afx:<instance>:<style>:<cursor>:<brush>:<icon>" in hex. The
// name stays valid for the process. Null when the class cannot be
// registered.
VELMORA_UI_API LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                           HICON icon = nullptr);

class VELMORA_UI_API CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    // Destroys the window if it is still there.
    virtual ~CWnd();

    // Makes the window (CreateWindowExW); FALSE when that fails, or with
    // ERROR_INVALID_PARAMETER when this object already has a window. The
    // rectangle form takes the parent's window and the id as menu.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, LPVOID param = nullptr);
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, LPVOID param = nullptr);
    // Removes the window; FALSE when there is none.
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }

    HWND m_hWnd = nullptr;
};
