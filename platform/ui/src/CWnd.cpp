// The framework window class over the window table.
#include "afxwin.h"
#include "win32/Errors.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    static std::mutex lock;
    static auto* names = new std::set<std::u16string>; // the names handed out stay put
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    char text[128];
    std::snprintf(text, sizeof text, "Afx:%llx:%x:%llx:%llx:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(instance)), classStyle,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(cursor)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(background)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(icon)));
    const std::u16string name(text, text + std::char_traits<char>::length(text));
    std::lock_guard guard(lock);
    WNDCLASSW existing{};
    const auto [kept, added] = names->insert(name);
    if (GetClassInfoW(instance, kept->c_str(), &existing))
        return kept->c_str();
    WNDCLASSW windowClass{};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = kept->c_str();
    if (RegisterClassW(&windowClass) == 0) {
        if (added)
            names->erase(kept);
        return nullptr;
    }
    return kept->c_str();
}

CWnd::~CWnd()
{
    if (m_hWnd != nullptr)
        ::DestroyWindow(m_hWnd);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID param)
{
    if (m_hWnd != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_hWnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu, nullptr, param);
    return m_hWnd != nullptr ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param)
{
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const BOOL destroyed = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return destroyed;
}
