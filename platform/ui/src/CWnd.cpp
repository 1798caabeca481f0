// Window objects and their windows: the handle map, creation through the
// thread's creation hook, destruction, and the calls on the window.
#include "AfxState.h"
#include "win32/Errors.h"
#include "win32/Threads.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace velmora::platform::afx {

// Keeps one ThreadState per thread, so every window map, creation hook and current message here
// belongs to the calling thread only, and a window object is found from its handle only on the
// thread that bound it. CreateEx installs a CBT hook once per thread and marks its object in
// creating. At HCBT_CREATEWND, before the window's own procedure runs, the hook binds that object:
// it records it in the permanent map and puts WindowProcedure in as the window's procedure.
// Unbind, run at WM_NCDESTROY, restores the old procedure, clears the handle and calls
// PostNcDestroy. Handles without a bound object get temporary objects from FromHandle, which are
// dropped on idle.
ThreadState& State()
{
    thread_local ThreadState state;
    return state;
}

void DeleteTemporaryWindows()
{
    // Moved out first: a destructor must not find a half-cleared map.
    auto temporary = std::move(State().temporary);
    // A moved-from map is valid but unspecified, so it is cleared to be surely empty.
    State().temporary.clear();
    // Each object gets a null handle before its unique_ptr deletes it, so ~CWnd returns early.
    for (auto& [window, object] : temporary)
        object->m_hWnd = nullptr; // never destroys a window it does not own
}

namespace {

// The creation hook binds the object CreateEx is making a window for to that
// window, before the window's procedure sees a message, and puts the
// framework's procedure in the window's place.
LRESULT CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    ThreadState& state = State();
    // std::exchange clears creating before binding, so any other window created on this thread
    // before CreateEx sets it again is left unbound.
    if (code == HCBT_CREATEWND && state.creating != nullptr)
        AfxWindowAccess::Bind(*std::exchange(state.creating, nullptr), reinterpret_cast<HWND>(wParam));
    // Every hook code, including the one just handled, goes on to the rest of the chain.
    return CallNextHookEx(state.creationHook, code, wParam, lParam);
}

} // namespace

} // namespace velmora::platform::afx

using namespace velmora::platform::afx;

void AfxWindowAccess::Bind(CWnd& object, HWND window)
{
    // The map entry is made before subclassing, so WindowProcedure finds the object from the first
    // message on.
    object.m_hWnd = window;
    State().permanent[window] = &object;
    // SetWindowLongPtrW returns the procedure it replaces, which is kept for DefWindowProc to
    // call.
    object.m_pfnSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure)));
}

void AfxWindowAccess::Unbind(CWnd& object, HWND window)
{
    ThreadState& state = State();
    const auto bound = state.permanent.find(window);
    // Skips handles that were rebound and objects that were never bound, so PostNcDestroy runs at
    // most once per binding.
    if (bound == state.permanent.end() || bound->second != &object)
        return;
    state.permanent.erase(bound);
    // The old procedure is restored only while WindowProcedure is still installed, so a subclass
    // added on top afterwards is not cut out.
    if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WindowProcedure) &&
        object.m_pfnSuper != nullptr)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(object.m_pfnSuper));
    object.m_hWnd = nullptr;
    ForgetMainWindow(&object);
    // Last, because PostNcDestroy may delete the object, and nothing touches the object after it.
    object.PostNcDestroy();
}

void AfxWindowAccess::MakeTemporary(CWnd& object, HWND window)
{
    object.m_hWnd = window;
    // m_temporary makes ~CWnd leave the window alone.
    object.m_temporary = true;
}

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    static std::mutex lock;
    static auto* names = new std::set<std::u16string>; // the names handed out stay put
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    char text[128];
    // Instance, style, cursor, brush and icon are written in hex, so equal arguments always give
    // the same name and different ones different names. For example, style 3 with null handles
    // gives Afx:<instance>:3:0:0:0.
    std::snprintf(text, sizeof text, "Afx:%llx:%x:%llx:%llx:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(instance)), classStyle,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(cursor)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(background)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(icon)));
    // snprintf writes only ASCII here, so widening char by char is exact.
    const std::u16string name(text, text + std::char_traits<char>::length(text));
    std::lock_guard guard(lock);
    WNDCLASSW existing{};
    // For a name seen before, insert returns the existing node, so the same pointer comes back on
    // every call.
    const auto [kept, added] = names->insert(name);
    // A class already registered under this name is reused, not registered again.
    if (GetClassInfoW(instance, kept->c_str(), &existing))
        return kept->c_str();
    WNDCLASSW windowClass{};
    windowClass.style = classStyle;
    // For windows made through CreateEx, the hook swaps this procedure for WindowProcedure and
    // keeps DefWindowProcW as m_pfnSuper.
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = cursor;
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = kept->c_str();
    if (RegisterClassW(&windowClass) == 0) {
        // Only a name that this call added is removed; one from an earlier call stays, because
        // callers may still hold its pointer.
        if (added)
            names->erase(kept);
        return nullptr;
    }
    return kept->c_str();
}

CException::~CException() = default;

void AfxThrowResourceException()
{
    throw CResourceException();
}

// --- The handle map ---------------------------------------------------------------

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    // Looks only in the calling thread's map.
    const ThreadState& state = State();
    const auto bound = state.permanent.find(window);
    return bound != state.permanent.end() ? bound->second : nullptr;
}

CWnd* CWnd::FromHandle(HWND window)
{
    if (window == nullptr)
        return nullptr;
    // A bound object always wins over a temporary one.
    if (CWnd* bound = FromHandlePermanent(window))
        return bound;
    auto& temporary = State().temporary;
    // operator[] makes an empty slot that is filled below. Repeated calls for the same handle
    // return the same object until DeleteTemporaryWindows runs, so the pointer must not be kept
    // past the next idle pass.
    std::unique_ptr<CWnd>& object = temporary[window];
    if (object == nullptr) {
        object = std::make_unique<CWnd>();
        AfxWindowAccess::MakeTemporary(*object, window);
    }
    return object.get();
}

// --- Creation and destruction -----------------------------------------------------------

CWnd::~CWnd()
{
    ThreadState& state = State();
    // An object destroyed while its CreateEx still waits for the hook is forgotten here, so the
    // hook cannot bind freed memory.
    if (state.creating == this)
        state.creating = nullptr;
    // Temporary or unattached objects have no window of their own to destroy.
    if (m_hWnd == nullptr || m_temporary)
        return;
    const HWND window = m_hWnd;
    // Bound: WM_NCDESTROY lets go of the window (PostNcDestroy being CWnd's
    // by now, the object is not deleted twice).
    if (FromHandlePermanent(window) == this)
        ::DestroyWindow(window);
    if (FromHandlePermanent(window) == this) // another thread's window: keep no dangling entry
        state.permanent.erase(window);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID param)
{
    // An object holds at most one window.
    if (m_hWnd != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The fields follow CREATESTRUCT's order, which puts cy before cx and y before x.
    CREATESTRUCT create{param,
                        AfxGetInstanceHandle(),
                        menu,
                        parent,
                        height,
                        width,
                        y,
                        x,
                        static_cast<LONG>(style),
                        windowName,
                        className,
                        exStyle};
    // A refusal still runs PostNcDestroy, so an object that deletes itself there is gone when
    // FALSE comes back.
    if (!PreCreateWindow(create)) {
        PostNcDestroy();
        return FALSE;
    }
    ThreadState& state = State();
    // The hook is installed once per thread and stays, and later calls reuse it.
    if (state.creationHook == nullptr)
        state.creationHook = SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, GetCurrentThreadId());
    // Whatever object was pending is saved and put back afterwards, so nested calls do not lose
    // it.
    CWnd* const outer = std::exchange(state.creating, this);
    const HWND window = ::CreateWindowExW(create.dwExStyle, create.lpszClass, create.lpszName,
                                          static_cast<DWORD>(create.style), create.x, create.y, create.cx, create.cy,
                                          create.hwndParent, create.hMenu, create.hInstance, create.lpCreateParams);
    // The hook clears creating when it binds, so a changed value means this object got the window
    // even if creation then failed.
    const bool bound = state.creating != this;
    state.creating = outer;
    if (window != nullptr)
        return TRUE;
    // A window that was bound went with WM_NCDESTROY, which ran PostNcDestroy
    // (the object may be gone); one that never was still owes it.
    if (!bound)
        PostNcDestroy();
    return FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param)
{
    // For example, rect {10, 20, 110, 70} gives x 10, y 20, width 100 and height 50. The id
    // travels as the menu handle, as child windows take it.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), param);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&)
{
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const HWND window = m_hWnd;
    // This is read before destruction, because WM_NCDESTROY unbinds the object and may delete it.
    const bool bound = FromHandlePermanent(window) == this;
    const BOOL destroyed = ::DestroyWindow(window);
    // A bound object let go of the window at WM_NCDESTROY and may be gone.
    if (!bound && destroyed)
        m_hWnd = nullptr;
    return destroyed;
}

void CWnd::PostNcDestroy() {}

void CWnd::CalcWindowRect(LPRECT clientRect, UINT)
{
    ::AdjustWindowRectEx(clientRect, GetStyle(), FALSE, GetExStyle());
}

void CWnd::DoDataExchange(CDataExchange*) {}

// --- The window, through its handle -----------------------------------------------------

BOOL CWnd::ShowWindow(int showCommand)
{
    return ::ShowWindow(m_hWnd, showCommand);
}

CWnd* CWnd::SetFocus()
{
    // The objects returned from these calls may be temporary, and a null handle gives nullptr.
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus()
{
    return FromHandle(::GetFocus());
}

CWnd* CWnd::GetActiveWindow()
{
    return FromHandle(::GetActiveWindow());
}

CWnd* CWnd::GetForegroundWindow()
{
    return FromHandle(::GetForegroundWindow());
}

CWnd* CWnd::GetDesktopWindow()
{
    return FromHandle(::GetDesktopWindow());
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(::GetParent(m_hWnd));
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::ClientToScreen(POINT* point) const
{
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::ScreenToClient(POINT* point) const
{
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::Invalidate(BOOL erase)
{
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase)
{
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::ValidateRect(LPCRECT rect)
{
    ::ValidateRect(m_hWnd, rect);
}

BOOL CWnd::GetUpdateRect(LPRECT rect, BOOL erase)
{
    return ::GetUpdateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, HRGN region, UINT flags)
{
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::SetWindowText(LPCWSTR text)
{
    ::SetWindowTextW(m_hWnd, text);
}

void CWnd::BringWindowToTop()
{
    ::BringWindowToTop(m_hWnd);
}

CWnd* CWnd::GetLastActivePopup() const
{
    return FromHandle(::GetLastActivePopup(m_hWnd));
}

CWnd* CWnd::SetCapture()
{
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture()
{
    return FromHandle(::GetCapture());
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    return ::SetTimer(m_hWnd, id, elapse, procedure);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    return ::GetWindowPlacement(m_hWnd, placement);
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement)
{
    return ::SetWindowPlacement(m_hWnd, placement);
}
