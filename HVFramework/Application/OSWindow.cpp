/*
 * Wraps a native window as the operating-system side of a root window. It registers the window
 * class, creates the renderer and the root window, and passes paint, key, pointer, focus, sizing,
 * close, clipboard and power messages to the root window through the message map. AttachRootWindow
 * adds the root window to the application, and the destructor removes it. Whichever root window is
 * first in the application's list counts as the main one: it saves its placement when destroyed,
 * and its system close becomes the application's exit request. The capture state (m_hasCapture and
 * m_pressCount) follows the system's capture across press, release, move, capture-change and
 * focus-loss messages.
 */
#include "Application/OSWindow.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenter.h"
#include "System/ClipBoard.h"
#include "System/Keys/KeyCode.h"
#include "System/Keys/KeyParam.h"
#include "Utilities/UtfConversion.h"

#include <cstring>
#include <string>

namespace HV {
namespace {

// Every OS window shares the class styles: its own device context, double
// clicks, and a full repaint whenever either extent changes.
constexpr UINT kClassStyle = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
// The wake-up timer's id and period: 33 ms gives roughly 30 wake-ups a second.
constexpr UINT_PTR kWakeUpTimer = 1;
constexpr UINT kWakeUpMilliseconds = 33;
// One wheel notch in the system's delta units; smaller deltas build up in m_wheelRemainder until
// they reach a whole notch.
constexpr int kWheelStep = 120;
// Bits of a key message's flags (the high word of lParam).
constexpr UINT kContextCode = 0x2000;
// This bit is set on a key-down whose key was already down, so it marks an auto-repeat.
constexpr UINT kPreviousKeyState = 0x4000;

// A function-local static, so the name exists on first use. The host and every window share this
// one name.
String& MainWindowClassName()
{
    static String name;
    return name;
}

// The cursor last set by any OS window; only the user-interface thread
// touches it.
std::uintptr_t s_lastCursor = 0;

bool IsDown(int virtualKey)
{
    // GetKeyState sets the high bit for a key that is down, which makes the SHORT negative.
    return GetKeyState(virtualKey) < 0;
}

POINT PointOf(LPARAM lParam)
{
    // The cast through short keeps the sign of points left of or above the client area, which can
    // arrive under capture. For example, a low word of 0xFFF6 gives x = -10.
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LFrameworkApp* App()
{
    // This may be null, and every caller checks it before use.
    return LFrameworkApp::GetInstance();
}

// The text of a second instance's command line: at most `size` bytes up to
// the first zero among them, as UTF-8. The message may come from any
// process, so a block that claims bytes it does not have or that is not
// UTF-8 gives no text at all.
bool ReadHandedOverText(const COPYDATASTRUCT& data, String& text)
{
    // An empty block gives empty text and still counts as read.
    if (data.cbData == 0) {
        text = String();
        return true;
    }
    if (data.lpData == nullptr)
        return false;
    const char* bytes = static_cast<const char*>(data.lpData);
    // The text ends at the first zero within cbData, or at cbData when there is none. For example,
    // a sender passing "ab" plus its zero with cbData 3 yields a length of 2.
    const void* zero = std::memchr(bytes, 0, data.cbData);
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                                               : static_cast<std::size_t>(data.cbData);
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    std::u16string wide(length + 1, u'\0');
    const char* source = bytes;
    char16_t* target = wide.data();
    // Anything short of a complete conversion rejects the whole text, so a partial command line is
    // never handed on.
    if (Utf8ToUtf16(&source, bytes + length, &target, wide.data() + length, false) != UtfConversionComplete)
        return false;
    *target = u'\0';
    text = String(wide.c_str());
    return true;
}

} // namespace

// Every handler takes the raw WPARAM and LPARAM. Handlers shared by several messages, such as the
// four key messages or the three button-downs, read the current message to tell them apart.
BEGIN_MESSAGE_MAP(OSWindow, CWnd)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_KEYDOWN, OnKeyMessage)
    ON_MESSAGE(WM_KEYUP, OnKeyMessage)
    ON_MESSAGE(WM_SYSKEYDOWN, OnKeyMessage)
    ON_MESSAGE(WM_SYSKEYUP, OnKeyMessage)
    ON_MESSAGE(WM_CHAR, OnChar)
    ON_MESSAGE(WM_LBUTTONDOWN, OnButtonDown)
    ON_MESSAGE(WM_MBUTTONDOWN, OnButtonDown)
    ON_MESSAGE(WM_RBUTTONDOWN, OnButtonDown)
    ON_MESSAGE(WM_LBUTTONDBLCLK, OnButtonDoubleClick)
    ON_MESSAGE(WM_MBUTTONDBLCLK, OnButtonDoubleClick)
    ON_MESSAGE(WM_RBUTTONDBLCLK, OnButtonDoubleClick)
    ON_MESSAGE(WM_LBUTTONUP, OnButtonUp)
    ON_MESSAGE(WM_MBUTTONUP, OnButtonUp)
    ON_MESSAGE(WM_RBUTTONUP, OnButtonUp)
    ON_MESSAGE(WM_NCLBUTTONDOWN, OnNcButtonDown)
    ON_MESSAGE(WM_NCMBUTTONDOWN, OnNcButtonDown)
    ON_MESSAGE(WM_NCRBUTTONDOWN, OnNcButtonDown)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
    ON_MESSAGE(WM_MOUSEHWHEEL, OnMouseHWheel)
    ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
    ON_MESSAGE(WM_SETFOCUS, OnSetFocusMessage)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
    ON_MESSAGE(WM_SIZING, OnSizing)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_MOVE, OnMove)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_SYSCOMMAND, OnSysCommand)
    ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
    ON_MESSAGE(WM_COPYDATA, OnCopyData)
    ON_MESSAGE(WM_DESTROYCLIPBOARD, OnDestroyClipboard)
    ON_MESSAGE(WM_RENDERFORMAT, OnRenderFormat)
    ON_MESSAGE(WM_RENDERALLFORMATS, OnRenderAllFormats)
    ON_MESSAGE(WM_DISPLAYCHANGE, OnDisplayChange)
    ON_MESSAGE(WM_POWERBROADCAST, OnPowerBroadcast)
END_MESSAGE_MAP()

OSWindow::OSWindow() = default;

// The root window leaves the application's list first, so no other code finds it as a live window.
// The context and the renderer are released next. Finally the root window is cut off from this
// object before the reference is dropped.
OSWindow::~OSWindow()
{
    if (m_rootWindow) {
        if (LFrameworkApp* app = App())
            app->RemoveRootWindow(m_rootWindow.Get());
    }
    m_renderContext = nullptr;
    m_renderer = nullptr;
    // Whoever still holds the root window must not reach this window
    // through it any more.
    if (m_rootWindow)
        m_rootWindow->ReleaseInternalReferences();
    m_rootWindow = nullptr;
}

// The host sets this before the first window is created, and PreCreateWindow matches class names
// against it.
void OSWindow::SetMainWindowClassName(const String& name)
{
    MainWindowClassName() = name;
}

const String& OSWindow::GetMainWindowClassName()
{
    return MainWindowClassName();
}

// -- CWnd ------------------------------------------------------------------

BOOL OSWindow::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // Commands are looked up only in this object's own command map.
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL OSWindow::DestroyWindow()
{
    // Placement is saved only by the main root window, only when it is outside any frame and
    // m_savesPlacement is set. It is written as binary entry "WP" in the section named after the
    // main class, before the native window goes.
    if (m_hWnd != nullptr && m_savesPlacement && IsMainRootWindow() && GetParentFrame() == nullptr) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (::GetWindowPlacement(m_hWnd, &placement) != FALSE) {
            if (CWinApp* app = AfxGetApp())
                app->WriteProfileBinary(MainWindowClassName().GetData(), u"WP", reinterpret_cast<LPBYTE>(&placement),
                                        sizeof(placement));
        }
    }
    return CWnd::DestroyWindow();
}

// The clipping styles are added to every window. Windows created under the main class name are
// registered under that exact name, so FindWindowW in another instance can find them by class.
// Every other window gets a framework-generated class with the same styles and the arrow cursor.
BOOL OSWindow::PreCreateWindow(CREATESTRUCT& create)
{
    if (!CWnd::PreCreateWindow(create))
        return FALSE;
    create.style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    const String& mainClass = MainWindowClassName();
    if (create.lpszClass != nullptr && !mainClass.IsEmpty() && String(create.lpszClass) == mainClass) {
        WNDCLASSW existing{};
        // The class is registered only once, so later windows reuse it. A failed registration
        // throws the framework's resource exception, which stops the creation.
        if (GetClassInfoW(create.hInstance, mainClass.GetData(), &existing) == FALSE) {
            WNDCLASSW windowClass{};
            windowClass.style = kClassStyle;
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = create.hInstance;
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = mainClass.GetData();
            if (RegisterClassW(&windowClass) == 0)
                AfxThrowResourceException();
        }
    } else {
        create.lpszClass = AfxRegisterWndClass(kClassStyle, LoadCursorW(nullptr, IDC_ARROW));
    }
    return TRUE;
}

void OSWindow::DoDataExchange(CDataExchange*) {}

// Only this window's input is disabled here; its owner and its children are left as they are.
void OSWindow::BeginModalState()
{
    ::EnableWindow(m_hWnd, FALSE);
}

void OSWindow::EndModalState()
{
    ::EnableWindow(m_hWnd, TRUE);
}

// -- Own operations --------------------------------------------------------

int OSWindow::ReleaseDC(HDC dc)
{
    return ::ReleaseDC(m_hWnd, dc);
}

HDC OSWindow::GetDC()
{
    return ::GetDC(m_hWnd);
}

BOOL OSWindow::Show(bool show)
{
    return ::ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}

HRESULT OSWindow::CreateRenderer(int rendererType)
{
    RectT<LONG> client{0, 0, 0, 0};
    GetClientRect(client);
    // The factory hands renderers out as const; the window is the one that
    // draws with its own.
    const ConstRCPtr<LRenderer> made = LRenderer::Create(rendererType, m_hWnd);
    const RCPtr<LRenderer> renderer(const_cast<LRenderer*>(made.Get()));
    // No WM_TIMER handler: the timer only wakes the message loop, whose idle
    // pass then runs about 30 times a second.
    ::SetTimer(m_hWnd, kWakeUpTimer, kWakeUpMilliseconds, nullptr);
    // The root window is built around the new renderer, which also starts the render context.
    return AttachRootWindow(renderer);
}

// The render context is made for the current client size. The new root window is created before
// the old one leaves the application and is cut loose, and it is added to the application last.
// IsMainRootWindow compares against the front of the application's list.
HRESULT OSWindow::AttachRootWindow(const RCPtr<LRenderer>& renderer)
{
    m_renderer = renderer;
    RectT<LONG> client{0, 0, 0, 0};
    GetClientRect(client);
    ConstRCPtr<LRenderContextInfo> context;
    if (m_renderer)
        m_renderer->InitRenderContextInfo(client, m_hWnd, false, context);
    // With no renderer the context stays null, and OnPaint then draws nothing.
    m_renderContext = RCPtr<LRenderContextInfo>(const_cast<LRenderContextInfo*>(context.Get()));

    const RCPtr<LRootWindow> previous = m_rootWindow;
    m_rootWindow = LRootWindow::Create(m_renderer, this);
    if (previous) {
        if (LFrameworkApp* app = App())
            app->RemoveRootWindow(previous.Get());
        previous->ReleaseInternalReferences();
    }
    if (LFrameworkApp* app = App())
        app->AddRootWindow(m_rootWindow);
    return 0;
}

// -- IWindowOSServices -----------------------------------------------------

HRESULT OSWindow::SetTitle(const String& title)
{
    // Without a native window this fails instead of calling the system with a null handle.
    if (m_hWnd == nullptr)
        return E_FAIL;
    SetWindowTextW(m_hWnd, title.GetData());
    return 0;
}

HRESULT OSWindow::InvalidateAll()
{
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

HRESULT OSWindow::Invalidate(const RectT<LONG>& rect)
{
    // Converts x, y, width and height into the edges RECT wants. For example, {10, 20, 100, 50}
    // gives right 110 and bottom 70. Erasing is off here, while InvalidateAll erases.
    const RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    ::InvalidateRect(m_hWnd, &r, FALSE);
    return 0;
}

HRESULT OSWindow::GetClientRect(RectT<LONG>& out)
{
    RECT r{};
    ::GetClientRect(m_hWnd, &r);
    // An inverted rectangle leaves `out` untouched, but the result is still 0.
    if (r.right >= r.left && r.bottom >= r.top)
        out = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    return 0;
}

HRESULT OSWindow::ScreenToClient(const PointT<LONG>& screen, PointT<LONG>& client)
{
    POINT p{screen.x, screen.y};
    ::ScreenToClient(m_hWnd, &p);
    client = {p.x, p.y};
    return 0;
}

HRESULT OSWindow::ClientToScreen(const PointT<LONG>& client, PointT<LONG>& screen)
{
    POINT p{client.x, client.y};
    ::ClientToScreen(m_hWnd, &p);
    screen = {p.x, p.y};
    return 0;
}

HRESULT OSWindow::SetClientRect(const RectT<LONG>& rect)
{
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    if ((GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0) {
        // A child window's client area is reached by moving its parent.
        const HWND parent = ::GetParent(m_hWnd);
        RECT outer{};
        ::GetWindowRect(parent, &outer);
        SetWindowPos(parent, nullptr, outer.left + window.left - rect.x, outer.top + window.top - rect.y,
                     (outer.right - outer.left) + (window.right - window.left) - rect.width,
                     (outer.bottom - outer.top) + (window.bottom - window.top) - rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    POINT origin{0, 0};
    ::ClientToScreen(m_hWnd, &origin);
    // Frame extents are the window size minus the client size. For example, a 816×639 window with
    // an 800×600 client area has a 16×39 frame, so a wanted 640×480 client area becomes a 656×519
    // window.
    const LONG frameWidth = (window.right - window.left) - (client.right - client.left);
    const LONG frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // Subtracting the client origin's offset within the window puts the client area's top-left on
    // rect.x and rect.y in screen coordinates. For example, an offset of 8 and a rect.x of 100
    // give a window left edge of 92.
    SetWindowPos(m_hWnd, nullptr, rect.x - (origin.x - window.left), rect.y - (origin.y - window.top),
                 rect.width + frameWidth, rect.height + frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

bool OSWindow::ShowWindow(int showCommand)
{
    return CWnd::ShowWindow(showCommand) != FALSE;
}

HRESULT OSWindow::RedrawNow()
{
    // The repaint happens at once rather than at the next paint message; the result is 0, or
    // E_FAIL when the redraw call fails.
    return ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE) != FALSE ? 0 : E_FAIL;
}

HRESULT OSWindow::BringToTop()
{
    if (m_hWnd == nullptr)
        return E_FAIL;
    ::BringWindowToTop(m_hWnd);
    return 0;
}

HRESULT OSWindow::SetTopMost(bool topMost)
{
    if (m_hWnd == nullptr)
        return E_FAIL;
    SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return 0;
}

// In a modal loop, the loop and the dialog are ended and the flag is cleared, so RunModalLoop sees
// a normal end and does the teardown itself. Otherwise the window is destroyed and this object
// deleted at once, and the caller must not touch it again.
HRESULT OSWindow::EndDialog(int result)
{
    if (m_modal) {
        EndModalLoop(result);
        m_modal = false;
        ::EndDialog(m_hWnd, result);
        return 0;
    }
    DestroyAndDelete();
    return 0;
}

int OSWindow::RunModalLoop()
{
    m_modal = true;
    const HWND parent = ::GetParent(m_hWnd);
    // The parent is disabled only when it is a real window other than the desktop and is enabled
    // at entry, so only a parent this loop disabled is re-enabled afterwards.
    const bool disableParent = parent != nullptr && parent != ::GetDesktopWindow() && ::IsWindowEnabled(parent);
    if (disableParent)
        ::EnableWindow(parent, FALSE);
    ::EnableWindow(m_hWnd, TRUE);

    // A hidden window shows itself the first time the loop idles.
    const int result = CWnd::RunModalLoop(MLF_SHOWONIDLE);
    if (m_modal) {
        // Only EndDialog clears the flag: the loop saw the application
        // quit, and the window stays as it is for the main loop to end.
        m_modal = false;
        return -1;
    }

    // Activity is read before the parent is re-enabled, so activation goes back to the parent only
    // when this window had it.
    const bool wasActive = ::GetActiveWindow() == m_hWnd;
    if (disableParent)
        ::EnableWindow(parent, TRUE);
    if (parent != nullptr && wasActive)
        ::SetActiveWindow(parent);
    // This object is deleted here; the caller gets only the result.
    DestroyAndDelete();
    return result;
}

bool OSWindow::IsModal()
{
    return m_modal;
}

bool OSWindow::IsActive()
{
    const HWND active = ::GetActiveWindow();
    if (active != nullptr && active == m_hWnd)
        return true;
    // The main root window also counts as active while its parent window is the active one.
    return active != nullptr && IsMainRootWindow() && active == ::GetParent(m_hWnd);
}

bool OSWindow::HasFocus()
{
    return m_hWnd != nullptr && ::GetFocus() == m_hWnd;
}

HRESULT OSWindow::SetFocus()
{
    if (m_hWnd == nullptr)
        return E_FAIL;
    CWnd::SetFocus();
    return 0;
}

// The last cursor is shared by all windows. GCL_HCURSOR changes the class's cursor, which every
// window of that class shows. Setting the same cursor twice makes no system call, and the call
// still returns that cursor as the previous one.
std::uintptr_t OSWindow::SetCursor(std::uintptr_t cursor)
{
    const std::uintptr_t previous = s_lastCursor;
    if (cursor != s_lastCursor) {
        const HCURSOR handle = reinterpret_cast<HCURSOR>(cursor);
        SetClassLongPtrW(m_hWnd, GCL_HCURSOR, static_cast<LONG_PTR>(cursor));
        ::SetCursor(handle);
        s_lastCursor = cursor;
    }
    return previous;
}

HRESULT OSWindow::GetCursorPos(PointT<LONG>& out)
{
    // Under capture, the position from the last mouse message is answered instead of polling the
    // system.
    if (!m_hasCapture) {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(m_hWnd, &p);
        m_cursorX = p.x;
        m_cursorY = p.y;
    }
    out = {m_cursorX, m_cursorY};
    return 0;
}

int OSWindow::GetMouseButtons()
{
    // Under capture, the bits kept from the mouse messages are answered; otherwise the keyboard
    // state is polled. The bits are 1 for left, 2 for middle and 4 for right, as in ButtonOf.
    if (!m_hasCapture)
        m_mouseButtons = (IsDown(VK_LBUTTON) ? 1 : 0) | (IsDown(VK_MBUTTON) ? 2 : 0) | (IsDown(VK_RBUTTON) ? 4 : 0);
    return m_mouseButtons;
}

HWND__* OSWindow::GetWindowHandle()
{
    return m_hWnd;
}

HRESULT OSWindow::SetTextInputFocus(bool, std::intptr_t)
{
    return 0;
}

// -- Messages --------------------------------------------------------------

LRESULT OSWindow::OnPaint(WPARAM, LPARAM)
{
    if (!m_rootWindow)
        return 0;
    // The system's update rectangle is read and then validated, so the paint message does not
    // repeat even when nothing can be drawn.
    RECT updateRect{};
    ::GetUpdateRect(m_hWnd, &updateRect, FALSE);
    ::ValidateRect(m_hWnd, nullptr);
    if (!m_renderer || !m_renderContext)
        return 0;

    // `local` holds what the program itself invalidated. The paint region is that plus the
    // system's update rectangle, normalised.
    LRectRegion local;
    m_rootWindow->MergeInvalidRegion(local);
    LRectRegion& update = m_renderContext->GetPaintRegion();
    update.Clear();
    update.AddRegion(local);
    if (updateRect.right > updateRect.left && updateRect.bottom > updateRect.top)
        update.AddRect(RegionRect{updateRect.left, updateRect.top, updateRect.right, updateRect.bottom});
    update.Normalize();

    const ConstRCPtr<LRenderContextInfo> context(m_renderContext.Get());
    m_renderer->RenderStart(context);
    // The whole client area is repainted only when all of it is dirty;
    // otherwise what the program invalidated, while the rest of the update
    // rectangle (another window uncovering this one) is presented from the
    // renderer's image.
    const RectT<LONG>& full = m_renderContext->GetPaintRect();
    bool whole = false;
    // For example, an 800×600 paint rectangle with a single node of 0,0,800,600 counts as a whole
    // repaint.
    if (update.GetCount() == 1) {
        const LRectRegion::Node* node = update.GetHead();
        whole = node->left == full.x && node->top == full.y && node->right == full.x + full.width &&
                node->bottom == full.y + full.height;
    }
    m_rootWindow->Paint(whole ? update : local);
    m_renderer->RenderFinish(context);
    return 0;
}

LRESULT OSWindow::OnKeyMessage(WPARAM wParam, LPARAM lParam)
{
    const UINT message = AfxGetCurrentMessage()->message;
    const bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const UINT keyFlags = HIWORD(lParam);
    // The context code bit means Alt was held for this message, so Alt comes from the message
    // rather than from GetKeyState.
    const bool context = (keyFlags & kContextCode) != 0;

    std::uint32_t flags = 0;
    if (IsDown(VK_CONTROL))
        flags |= kCtrl | (IsDown(VK_LCONTROL) ? kLeftCtrl : 0) | (IsDown(VK_RCONTROL) ? kRightCtrl : 0);
    if (IsDown(VK_SHIFT))
        flags |= kShift | (IsDown(VK_LSHIFT) ? kLeftShift : 0) | (IsDown(VK_RSHIFT) ? kRightShift : 0);
    if (context)
        flags |= kAlt | (IsDown(VK_LMENU) ? kLeftAlt : 0) | (IsDown(VK_RMENU) ? kRightAlt : 0);
    if (IsDown(VK_LWIN) || IsDown(VK_RWIN))
        flags |= kWindows | (IsDown(VK_LWIN) ? kLeftWindows : 0) | (IsDown(VK_RWIN) ? kRightWindows : 0);

    if (!m_rootWindow)
        return 0;
    const std::uint32_t virtualKey = static_cast<std::uint32_t>(wParam);
    if (virtualKey != 0) {
        // A key-up always reports its key as previously down. A key-down reports it only on
        // auto-repeat, so the first press of a held key gives 0 and each repeat gives 1.
        const std::uint8_t previous = down ? ((keyFlags & kPreviousKeyState) != 0 ? 1 : 0) : 1;
        m_rootWindow->OnKey(LKeyParam::Create(KeyCode::FromVirtualKey(virtualKey, down, previous, flags), true));
    } else if (system || (flags & (kCtrl | kAlt)) == (kCtrl | kAlt)) {
        // A key without virtual key (an input method's, say) still carries
        // its modifiers; the plain key messages pass it only for Ctrl+Alt.
        m_rootWindow->OnKey(LKeyParam::Create(KeyCode::FromVirtualKey(0, false, 0, flags), true));
    }
    // Consumed: no default handling, so Alt+F4 stays a key for the hot keys
    // and never becomes the system's close.
    return 0;
}

LRESULT OSWindow::OnChar(WPARAM wParam, LPARAM)
{
    // Characters typed while a Windows key is held are dropped. Only Shift and Ctrl travel with a
    // character.
    if (m_rootWindow && !IsDown(VK_LWIN) && !IsDown(VK_RWIN)) {
        const std::uint32_t flags = (IsDown(VK_SHIFT) ? kShift : 0) | (IsDown(VK_CONTROL) ? kCtrl : 0);
        m_rootWindow->OnKey(
            LKeyParam::Create(KeyCode::FromCharacter(static_cast<std::uint32_t>(wParam), flags), true));
    }
    return Default();
}

std::int32_t OSWindow::PointerModifiers(WPARAM keys)
{
    // Alt is polled because the mouse messages' key flags do not carry it.
    return ((keys & MK_CONTROL) != 0 ? kCtrl : 0) | ((keys & MK_SHIFT) != 0 ? kShift : 0) |
           (IsDown(VK_MENU) ? kAlt : 0);
}

namespace {

// The middle button is 2, the right button is 4, and the left button, like any other message, is
// 1.
std::int32_t ButtonOf(UINT message)
{
    switch (message) {
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        return 2;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 4;
    default:
        return 1;
    }
}

} // namespace

LRESULT OSWindow::OnButtonDown(WPARAM wParam, LPARAM lParam)
{
    // The kinds sent to the root window are 0 for a press, 2 for a double click and 1 for a
    // release.
    Press(0, ButtonOf(AfxGetCurrentMessage()->message), wParam, lParam);
    return Default();
}

LRESULT OSWindow::OnButtonDoubleClick(WPARAM wParam, LPARAM lParam)
{
    Press(2, ButtonOf(AfxGetCurrentMessage()->message), wParam, lParam);
    return Default();
}

LRESULT OSWindow::OnButtonUp(WPARAM wParam, LPARAM lParam)
{
    Release(ButtonOf(AfxGetCurrentMessage()->message), wParam, lParam);
    return Default();
}

// Focus is taken only when the root window has no focused control. Capture starts with the first
// press of a series. m_pressCount is reset only by Release's outside path or by a change of
// capture.
void OSWindow::Press(int kind, std::int32_t button, WPARAM keys, LPARAM lParam)
{
    const POINT point = PointOf(lParam);
    m_cursorX = point.x;
    m_cursorY = point.y;
    if (!m_rootWindow || !m_rootWindow->GetFocusControl())
        CWnd::SetFocus();
    m_mouseButtons |= button;
    if (!m_rootWindow)
        return;
    if (m_pressCount++ == 0 && !m_hasCapture) {
        ::SetCapture(m_hWnd);
        m_hasCapture = true;
    }
    m_rootWindow->OnMouseButton(kind, button, PointerModifiers(keys), {m_cursorX, m_cursorY}, 0);
}

void OSWindow::Release(std::int32_t button, WPARAM keys, LPARAM lParam)
{
    m_mouseButtons &= ~button;
    const POINT point = PointOf(lParam);
    m_cursorX = point.x;
    m_cursorY = point.y;
    if (!m_rootWindow)
        return;
    const std::int32_t modifiers = PointerModifiers(keys);
    POINT screen = point;
    ::ClientToScreen(m_hWnd, &screen);
    const bool elsewhere = WindowFromPoint(screen) != m_hWnd;
    const bool allUp = !IsDown(VK_LBUTTON) && !IsDown(VK_MBUTTON) && !IsDown(VK_RBUTTON);
    // For example, a drag that leaves the window and releases the left button with no other button
    // held ends the capture here. The release is still delivered, so the control sees its button
    // come up.
    if (elsewhere && allUp && m_pressCount != 0) {
        m_pressCount = 0;
        m_hasCapture = false;
        m_rootWindow->OnMouseButton(1, button, modifiers, {m_cursorX, m_cursorY}, 0);
        ::ReleaseCapture();
        return;
    }
    // A release inside the window keeps the capture; OnMouseMove drops it once no button is held
    // and the pointer leaves.
    m_rootWindow->OnMouseButton(1, button, modifiers, {m_cursorX, m_cursorY}, 0);
}

LRESULT OSWindow::OnNcButtonDown(WPARAM, LPARAM)
{
    if (m_rootWindow)
        m_rootWindow->RestoreFocus();
    return Default();
}

// Points inside the client area give false, and so do points outside the window rectangle. Only
// the frame and title bar give true.
bool OSWindow::InNonClientArea(POINT client) const
{
    RECT clientRect{};
    ::GetClientRect(m_hWnd, &clientRect);
    if (client.x >= clientRect.left && client.x < clientRect.right && client.y >= clientRect.top &&
        client.y < clientRect.bottom)
        return false;
    POINT screen = client;
    ::ClientToScreen(m_hWnd, &screen);
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    return screen.x >= window.left && screen.x < window.right && screen.y >= window.top && screen.y < window.bottom;
}

LRESULT OSWindow::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    const POINT point = PointOf(lParam);
    // Capture taken while hovering lets moves outside the window still arrive. It is dropped once
    // no button is held and the pointer is over another window or over this window's frame.
    if (m_hasCapture) {
        const bool buttonDown = (wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) != 0;
        if (!buttonDown) {
            POINT screen = point;
            ::ClientToScreen(m_hWnd, &screen);
            if (WindowFromPoint(screen) != m_hWnd || InNonClientArea(point)) {
                m_hasCapture = false;
                ::ReleaseCapture();
            }
        }
    } else {
        // An OS window has no parent frame, so only its own being in the
        // foreground counts.
        if (::GetForegroundWindow() == m_hWnd && !InNonClientArea(point)) {
            ::SetCapture(m_hWnd);
            m_hasCapture = true;
        }
    }
    const std::int32_t modifiers = PointerModifiers(wParam);
    m_cursorX = point.x;
    m_cursorY = point.y;
    if (m_rootWindow)
        m_rootWindow->OnMouseMove({m_cursorX, m_cursorY}, modifiers, 0);
    return Default();
}

// Deltas build up per axis, and whole notches are taken out while the rest waits for later
// messages. For example, two messages of +60 give no event and then one up step. A remainder of 0
// plus -240 gives one down event that stands for 2 notches. The event code is axis * 2 plus 1 for
// the positive direction, which gives values from 0 to 3.
void OSWindow::Wheel(int axis, WPARAM wParam, LPARAM lParam)
{
    // Axis 0 is the vertical wheel and axis 1 the horizontal one.
    std::int32_t& remainder = m_wheelRemainder[axis];
    remainder += static_cast<short>(HIWORD(wParam));
    int steps = 0;
    bool positive = true;
    if (remainder >= kWheelStep) {
        while (remainder >= kWheelStep) {
            remainder -= kWheelStep;
            ++steps;
        }
    } else {
        positive = false;
        while (remainder <= -kWheelStep) {
            remainder += kWheelStep;
            ++steps;
        }
    }
    if (steps == 0)
        return;
    const std::int32_t modifiers = PointerModifiers(LOWORD(wParam));
    // Wheel messages carry screen coordinates, unlike the button messages.
    POINT point = PointOf(lParam);
    ::ScreenToClient(m_hWnd, &point);
    m_cursorX = point.x;
    m_cursorY = point.y;
    // One event however many steps the message held.
    if (m_rootWindow)
        m_rootWindow->OnMouseWheel({m_cursorX, m_cursorY}, modifiers, axis * 2 + (positive ? 1 : 0));
}

LRESULT OSWindow::OnMouseWheel(WPARAM wParam, LPARAM lParam)
{
    Wheel(0, wParam, lParam);
    return Default();
}

LRESULT OSWindow::OnMouseHWheel(WPARAM wParam, LPARAM lParam)
{
    Wheel(1, wParam, lParam);
    // The horizontal wheel is handled without default processing, unlike the vertical one.
    return 0;
}

LRESULT OSWindow::OnCaptureChanged(WPARAM, LPARAM lParam)
{
    // Only capture moving to another window, or to none, resets the state. The message this
    // window's own SetCapture causes carries its own handle and is ignored.
    if (reinterpret_cast<HWND>(lParam) != m_hWnd) {
        m_pressCount = 0;
        m_hasCapture = false;
        if (m_rootWindow)
            m_rootWindow->OnCaptureChanged();
    }
    return Default();
}

LRESULT OSWindow::OnSetFocusMessage(WPARAM wParam, LPARAM)
{
    if (m_rootWindow)
        m_rootWindow->RestoreFocus();
    CWnd::OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
    return 0;
}

LRESULT OSWindow::OnKillFocus(WPARAM, LPARAM)
{
    // Losing focus ends any capture this window holds, so a click elsewhere is not routed here.
    if (m_hasCapture) {
        m_hasCapture = false;
        ::ReleaseCapture();
    }
    if (m_rootWindow)
        m_rootWindow->OnWindowFocusLost();
    return Default();
}

void OSWindow::ConstrainWindowRect(RECT& proposed)
{
    if (!m_rootWindow)
        return;
    RECT window{};
    RECT client{};
    ::GetWindowRect(m_hWnd, &window);
    ::GetClientRect(m_hWnd, &client);
    const LONG frameWidth = (window.right - window.left) - (client.right - client.left);
    const LONG frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    // The proposed outer rectangle becomes a client size by taking off the current frame. For
    // example, with a 16×39 frame, a proposed 600×400 window is a 584×361 client area.
    PointT<LONG> size{proposed.right - proposed.left - frameWidth, proposed.bottom - proposed.top - frameHeight};
    // The left and top edges stay whichever edge is dragged.
    if (m_rootWindow->ConstrainClientSize(size)) {
        proposed.right = proposed.left + size.x + frameWidth;
        proposed.bottom = proposed.top + size.y + frameHeight;
    }
}

LRESULT OSWindow::OnSizing(WPARAM, LPARAM lParam)
{
    if (auto* proposed = reinterpret_cast<RECT*>(lParam))
        ConstrainWindowRect(*proposed);
    return Default();
}

LRESULT OSWindow::OnSize(WPARAM wParam, LPARAM lParam)
{
    if (m_rootWindow) {
        const LONG width = LOWORD(lParam);
        const LONG height = HIWORD(lParam);
        // Minimising reaches only the paint rectangle, which becomes 0×0; the root window keeps
        // its last size.
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) {
            m_rootWindow->OnParentResized({width, height});
            m_rootWindow->SetFullRepaint(true);
        }
        if (m_renderContext)
            m_renderContext->SetPaintRect({0, 0, width, height});
    }
    return Default();
}

LRESULT OSWindow::OnMove(WPARAM, LPARAM)
{
    if (m_rootWindow) {
        // A move that went outside the work area repaints everything at
        // the next move: the part outside may not have been kept.
        if (m_outsideWorkArea) {
            m_rootWindow->SetFullRepaint(true);
            m_outsideWorkArea = false;
        }
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // With no application, the work area stays 0×0 at 0,0, so every move counts as outside.
        if (LFrameworkApp* app = App())
            app->GetScreenWorkArea(x, y, width, height);
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        if (window.left < x || window.top < y || window.right > x + width || window.bottom > y + height)
            m_outsideWorkArea = true;
    }
    return Default();
}

void OSWindow::DestroyAndDelete()
{
    // DestroyWindow may save the placement before the object is deleted.
    DestroyWindow();
    delete this;
}

LRESULT OSWindow::OnClose(WPARAM, LPARAM)
{
    // The window is destroyed first, with the placement save, and default handling runs next. The
    // object is deleted last, so nothing of it may be used after the call.
    DestroyWindow();
    Default();
    delete this;
    return 0;
}

bool OSWindow::IsMainRootWindow() const
{
    const LFrameworkApp* app = App();
    // The main window is whichever root window sits first in the application's list.
    return m_rootWindow && app != nullptr && !app->GetRootWindows().empty() &&
           app->GetRootWindows().front() == m_rootWindow;
}

LRESULT OSWindow::OnSysCommand(WPARAM wParam, LPARAM)
{
    // The system uses the low four bits of the command, so they are masked off before the
    // comparison with SC_CLOSE.
    if ((wParam & 0xFFF0) != SC_CLOSE || !m_rootWindow)
        return Default();
    if (IsMainRootWindow()) {
        // Closing the main window is the application's exit, which it
        // decides at its next idle pass.
        if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter())
            center->PostNotification(u"NID_APP_EXIT_REQ", nullptr);
        return 0;
    }
    // The local reference keeps the root window alive while OnSystemClose may close this window
    // and drop the member's reference.
    const RCPtr<LRootWindow> root = m_rootWindow;
    root->OnSystemClose();
    return 0;
}

// The idle count arrives in lParam. Only count 0 passes the first-pass flag, and any count of 2 or
// more answers 0 even with work left, which ends the idle period. For example, counts 0, 1 and 2
// give three passes at most.
LRESULT OSWindow::OnKickIdle(WPARAM, LPARAM lParam)
{
    LFrameworkApp* app = App();
    if (app == nullptr)
        return 0;
    const bool more = app->OnIdle(lParam == 0);
    return more && lParam < 2 ? 1 : 0;
}

LRESULT OSWindow::OnCopyData(WPARAM, LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data != nullptr && data->dwData == kCommandLineCopyData) {
        String text;
        // Handed-over text is dropped while this window is disabled, as its parent is during a
        // modal loop.
        if (ReadHandedOverText(*data, text) && ::IsWindowEnabled(m_hWnd) != FALSE) {
            if (LFrameworkApp* app = App())
                app->OnCopyData(text);
        }
    }
    return Default();
}

LRESULT OSWindow::OnDestroyClipboard(WPARAM, LPARAM)
{
    // Another owner took the clipboard: what the program cached is no longer
    // on it. The program's own emptying, while it writes, finds the
    // clipboard busy and keeps the value being written.
    if (LFrameworkApp* app = App()) {
        if (const RCPtr<LClipboard> clipboard = app->GetClipboard())
            clipboard->SetContents(nullptr);
    }
    return 0;
}

LRESULT OSWindow::OnRenderFormat(WPARAM, LPARAM)
{
    // The private format is a value only this program can use: other
    // programs get no data for it.
    return 0;
}

LRESULT OSWindow::OnRenderAllFormats(WPARAM, LPARAM)
{
    // Nothing is rendered when the program stops owning the clipboard.
    return 0;
}

LRESULT OSWindow::OnDisplayChange(WPARAM, LPARAM)
{
    if (m_rootWindow) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // A display change repaints the whole client area at the next paint; the message is
        // answered with 1.
        m_rootWindow->InvalidateRect({0, 0, client.right - client.left, client.bottom - client.top});
    }
    return 1;
}

LRESULT OSWindow::OnPowerBroadcast(WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 1;
    // Only the main root window passes the broadcast to the application and answers with its
    // result. Other windows answer 1. Every window repaints fully after any power broadcast.
    if (IsMainRootWindow()) {
        if (LFrameworkApp* app = App())
            result = app->OnPowerBroadcast(wParam, lParam);
    }
    if (m_rootWindow) {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        m_rootWindow->InvalidateRect({0, 0, client.right - client.left, client.bottom - client.top});
    }
    return result;
}

} // namespace HV
