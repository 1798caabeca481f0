#pragma once

#include "Application/WindowOSServices.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/RCPtr.h"
#include "Renderer/Renderer.h"

#include "afxwin.h"

#include <cstdint>

namespace HV {

// The operating-system window that carries one root window: it turns the
// window's messages into root-window calls (pointer, wheel, keys, painting,
// sizing, focus, capture, the system close) and offers the root window the
// services it needs of the window. The application makes one for the main
// window and one for every further root window; all of it runs on the
// user-interface thread. Made with new: closing the window, ending it as a
// dialog or the end of its modal loop delete the object; a window still open
// when the program's loop has ended is ended by the host
// (MFCFrameworkHost::EndWindowsLeftOpen), since destroying the window alone
// leaves its object.
class OSWindow : public CWnd, public IWindowOSServices
{
public:
    // The modifier flags of pointer and key messages (pointer messages
    // carry Ctrl, Shift and Alt only).
    static constexpr std::int32_t kCtrl = 0x0001;
    static constexpr std::int32_t kLeftCtrl = 0x0002;
    static constexpr std::int32_t kRightCtrl = 0x0004;
    static constexpr std::int32_t kShift = 0x0008;
    static constexpr std::int32_t kLeftShift = 0x0010;
    static constexpr std::int32_t kRightShift = 0x0020;
    static constexpr std::int32_t kAlt = 0x0040;
    static constexpr std::int32_t kLeftAlt = 0x0080;
    static constexpr std::int32_t kRightAlt = 0x0100;
    static constexpr std::int32_t kWindows = 0x0200;
    static constexpr std::int32_t kLeftWindows = 0x0400;
    static constexpr std::int32_t kRightWindows = 0x0800;

    // The code of the WM_COPYDATA a second instance sends its command line
    // with (UTF-8, zero-terminated).
    static constexpr ULONG_PTR kCommandLineCopyData = 1125;

    OSWindow();
    ~OSWindow() override;

    // The class of the application's main window, stored at start; the
    // window of that class is registered here, and its placement is saved
    // under that name. Empty until set.
    static void SetMainWindowClassName(const String& name);
    static const String& GetMainWindowClassName();
    // The main window of a start that failed closes without saving its
    // placement: the one saved by the last run stays.
    void DiscardPlacement() { m_savesPlacement = false; }

    // CWnd
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL DestroyWindow() override;
    BOOL PreCreateWindow(CREATESTRUCT& create) override;
    void DoDataExchange(CDataExchange* exchange) override;
    void BeginModalState() override;
    void EndModalState() override;

    // The window's device context, and giving it back.
    virtual int ReleaseDC(HDC dc);
    virtual HDC GetDC();
    // Shows (SW_SHOW) or hides the window.
    virtual BOOL Show(bool show);
    // Takes the renderer, makes its render context for the client area and
    // a new root window on both, listed with the application. Returns 0.
    virtual HRESULT AttachRootWindow(const RCPtr<LRenderer>& renderer);
    // Makes the renderer of that type (0 OpenGL, 1 GDI+, 2 Direct3D 9; any
    // other throws) for the window, starts the 33 ms wake-up timer and
    // attaches a root window.
    virtual HRESULT CreateRenderer(int rendererType);

    // Fits a proposed window rectangle to the root control's size limits
    // (at least 1 x 1 client pixels): the right and bottom edges move,
    // the left and top stay. Nothing without a root window.
    void ConstrainWindowRect(RECT& proposed);

    const RCPtr<LRootWindow>& GetRootWindow() const { return m_rootWindow; }
    const RCPtr<LRenderer>& GetRenderer() const { return m_renderer; }
    const RCPtr<LRenderContextInfo>& GetRenderContext() const { return m_renderContext; }
    bool HasCapture() const { return m_hasCapture; }
    std::int32_t GetPressCount() const { return m_pressCount; }
    // The wheel delta not yet turned into a step: 0 vertical, 1 horizontal.
    std::int32_t GetWheelRemainder(int axis) const { return m_wheelRemainder[axis & 1]; }
    bool IsOutsideWorkArea() const { return m_outsideWorkArea; }

    // IWindowOSServices
    HRESULT SetTitle(const String& title) override;
    HRESULT InvalidateAll() override;
    HRESULT Invalidate(const RectT<LONG>& rect) override;
    HRESULT GetClientRect(RectT<LONG>& out) override;
    HRESULT ScreenToClient(const PointT<LONG>& screen, PointT<LONG>& client) override;
    HRESULT ClientToScreen(const PointT<LONG>& client, PointT<LONG>& screen) override;
    HRESULT SetClientRect(const RectT<LONG>& rect) override;
    bool ShowWindow(int showCommand) override;
    HRESULT RedrawNow() override;
    HRESULT BringToTop() override;
    HRESULT SetTopMost(bool topMost) override;
    HRESULT EndDialog(int result) override;
    // The framework's modal loop: the window's own, showing it when idle.
    int RunModalLoop() override;
    // The window's loop with other flags stays reachable beside it.
    int RunModalLoop(DWORD flags) override { return CWnd::RunModalLoop(flags); }
    bool IsModal() override;
    bool IsActive() override;
    bool HasFocus() override;
    HRESULT SetFocus() override;
    std::uintptr_t SetCursor(std::uintptr_t cursor) override;
    HRESULT GetCursorPos(PointT<LONG>& out) override;
    int GetMouseButtons() override;
    HWND__* GetWindowHandle() override;
    HRESULT SetTextInputFocus(bool gained, std::intptr_t argument) override;

protected:
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnKeyMessage(WPARAM, LPARAM);
    LRESULT OnChar(WPARAM, LPARAM);
    LRESULT OnButtonDown(WPARAM, LPARAM);
    LRESULT OnButtonDoubleClick(WPARAM, LPARAM);
    LRESULT OnButtonUp(WPARAM, LPARAM);
    LRESULT OnNcButtonDown(WPARAM, LPARAM);
    LRESULT OnMouseMove(WPARAM, LPARAM);
    LRESULT OnMouseWheel(WPARAM, LPARAM);
    LRESULT OnMouseHWheel(WPARAM, LPARAM);
    LRESULT OnCaptureChanged(WPARAM, LPARAM);
    LRESULT OnSetFocusMessage(WPARAM, LPARAM);
    LRESULT OnKillFocus(WPARAM, LPARAM);
    LRESULT OnSizing(WPARAM, LPARAM);
    LRESULT OnSize(WPARAM, LPARAM);
    LRESULT OnMove(WPARAM, LPARAM);
    LRESULT OnClose(WPARAM, LPARAM);
    LRESULT OnSysCommand(WPARAM, LPARAM);
    LRESULT OnKickIdle(WPARAM, LPARAM);
    LRESULT OnCopyData(WPARAM, LPARAM);
    LRESULT OnDestroyClipboard(WPARAM, LPARAM);
    LRESULT OnRenderFormat(WPARAM, LPARAM);
    LRESULT OnRenderAllFormats(WPARAM, LPARAM);
    LRESULT OnDisplayChange(WPARAM, LPARAM);
    LRESULT OnPowerBroadcast(WPARAM, LPARAM);

    DECLARE_MESSAGE_MAP()

private:
    // A press (kind 0) or double-click press (kind 2), or a release (kind
    // 1), of button 1, 2 or 4.
    void Press(int kind, std::int32_t button, WPARAM keys, LPARAM point);
    void Release(std::int32_t button, WPARAM keys, LPARAM point);
    // Ctrl and Shift from the message's key bits, Alt from the keyboard.
    static std::int32_t PointerModifiers(WPARAM keys);
    // The wheel pass on one axis.
    void Wheel(int axis, WPARAM wParam, LPARAM lParam);
    // Whether a client point lies in the non-client area: outside the
    // client rectangle, inside the window rectangle.
    bool InNonClientArea(POINT client) const;
    // The application's first root window is this window's.
    bool IsMainRootWindow() const;
    // Takes the window down and deletes the object.
    void DestroyAndDelete();

    RCPtr<LRootWindow> m_rootWindow;
    RCPtr<LRenderer> m_renderer;
    RCPtr<LRenderContextInfo> m_renderContext;
    std::int32_t m_cursorX = 0;
    std::int32_t m_cursorY = 0;
    std::int32_t m_mouseButtons = 0;
    std::int32_t m_pressCount = 0;
    std::int32_t m_wheelRemainder[2] = {0, 0};
    bool m_hasCapture = false;
    bool m_modal = false;
    bool m_outsideWorkArea = false;
    bool m_savesPlacement = true;
};

} // namespace HV
