/*
 * Windows-side support for the application base: cursor lookup by name, the icon title font,
 * application folders, main window styles derived from layout size limits, saved window placement
 * restored onto the current desktop, exit requests bound to a notification and Alt+F4, creation of
 * the main and secondary root windows, modal runs and an elapsed-time clock. CreateMainWindowFor
 * sets the class name if needed, finds the main control's layout, creates the window, hooks it to
 * MFC, creates the renderer and then restores the placement saved in the profile.
 * CreateRootWindowFor places a new window relative to an existing root window, fits it into the
 * work area and attaches it to that window's renderer. ListenForExitRequests and StopExitRequests
 * pair up around a listener the caller holds.
 */
#include "Application/ApplicationBaseWin.h"

#include "Application/OSWindow.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Descriptors.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/Exception.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "System/Keys/KeyCode.h"
#include "Utilities/Storage/HVFile.h"

#include "ui/SystemParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace HV {

// Names by which a control asks for a cursor; GetCursorForName maps them to system cursors.
const String kCursorAppStarting(u"UI_CURSOR_APP_STARTING");
const String kCursorArrow(u"UI_CURSOR_ARROW");
const String kCursorIBeam(u"UI_CURSOR_IBEAM");
const String kCursorWait(u"UI_CURSOR_WAIT");
const String kCursorCross(u"UI_CURSOR_CROSS");
const String kCursorUpArrow(u"UI_CURSOR_UP_ARROW");
const String kCursorSizeAll(u"UI_CURSOR_SIZE_ALL");
const String kCursorSizeNWSE(u"UI_CURSOR_SIZE_NWSE");
const String kCursorSizeNESW(u"UI_CURSOR_SIZE_NESW");
const String kCursorSizeWE(u"UI_CURSOR_SIZE_WE");
const String kCursorSizeNS(u"UI_CURSOR_SIZE_NS");
const String kCursorHand(u"UI_CURSOR_HAND");
const String kCursorHelp(u"UI_CURSOR_HELP");
const String kCursorNoDrop(u"UI_CURSOR_NO_DROP");
const String kCursorDropMove(u"UI_CURSOR_DROP_MOVE");
const String kCursorDropCopy(u"UI_CURSOR_DROP_COPY");
const String kCursorSplitV(u"UI_CURSOR_SPLIT_V");
const String kCursorSplitH(u"UI_CURSOR_SPLIT_H");
const String kCursorRotate(u"UI_CURSOR_ROTATE");
const String kCursorMag(u"UI_CURSOR_MAG");
const String kCursorMagPlus(u"UI_CURSOR_MAG_PLUS");
const String kCursorMagMinus(u"UI_CURSOR_MAG_MINUS");
// Same text as kCursorArrow, so the default resolves to the arrow.
const String kCursorDefault(u"UI_CURSOR_ARROW");

HCURSOR GetCursorForName(const String& name)
{
    // Entries refer to the global names, so the table copies no strings.
    struct Entry {
        const String& name;
        LPCWSTR cursor;
    };
    // The order in which names are tried; the drop, split, rotate and
    // magnifier cursors have no system cursor and fall to the arrow.
    const Entry table[] = {
        {kCursorArrow, IDC_ARROW},       {kCursorIBeam, IDC_IBEAM},       {kCursorWait, IDC_WAIT},
        {kCursorCross, IDC_CROSS},       {kCursorUpArrow, IDC_UPARROW},   {kCursorSizeAll, IDC_SIZEALL},
        {kCursorSizeNWSE, IDC_SIZENWSE}, {kCursorSizeNESW, IDC_SIZENESW}, {kCursorSizeWE, IDC_SIZEWE},
        {kCursorSizeNS, IDC_SIZENS},     {kCursorNoDrop, IDC_NO},         {kCursorHand, IDC_HAND},
        {kCursorAppStarting, IDC_APPSTARTING}, {kCursorHelp, IDC_HELP},
    };
    // Same buffer is checked first, then equal text; the first matching entry in table order wins,
    // and an unknown name gets the arrow.
    for (const Entry& entry : table)
        if (name.GetBuffer().Get() == entry.name.GetBuffer().Get() || name == entry.name)
            return LoadCursorW(nullptr, entry.cursor);
    return LoadCursorW(nullptr, IDC_ARROW);
}

HRESULT GetIconTitleFont(String& faceName, float& size, int& style)
{
    // Outputs are reset first, so a failure leaves an empty name, size 0 and no style bits.
    faceName.Empty();
    size = 0;
    style = 0;
    LOGFONTW font{};
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0))
        return E_FAIL;
    faceName.Assign(font.lfFaceName, LF_FACESIZE);
    // lfHeight may be negative, hence abs; pixels become points at 96 per inch, so a height of -16
    // gives 12 points.
    size = static_cast<float>(std::abs(font.lfHeight)) * 72.0f / 96.0f;
    // Style bits: 1 bold (weight at least FW_BOLD), 2 italic, 4 underline, 8 strikeout.
    if (font.lfWeight >= FW_BOLD)
        style |= 1;
    if (font.lfItalic != 0)
        style |= 2;
    if (font.lfUnderline != 0)
        style |= 4;
    if (font.lfStrikeOut != 0)
        style |= 8;
    return 0;
}

namespace {

// The data folder `kind` (a CSIDL_*) with the company's and the product's
// folders under it, each made when missing.
String GetDataFolder(int csidl, const String& company, const String& product)
{
    char16_t path[MAX_PATH] = {};
    // CSIDL_FLAG_CREATE makes the base folder if missing; a failing (negative) result yields an
    // empty string.
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
        return String();
    String folder(path);
    for (const String* name : {&company, &product}) {
        // Each name passes through MakeValidFileName, giving base\company\product.
        folder = folder + String(u"\\") + MakeValidFileName(*name);
        // A folder that cannot be made shows when it is used.
        EnsureDirectory(folder);
    }
    return folder;
}

} // namespace

String GetApplicationFolder(HMODULE module, int kind, const String& company, const String& product)
{
    switch (kind) {
    case FolderProgram: {
        char16_t path[261] = {};
        // A failed call returns 0 and yields an empty string.
        if (GetModuleFileNameW(module, path, 261) == 0)
            return String();
        String file(path);
        const std::int32_t slash = file.ReverseFind('\\');
        // The module's folder is the path up to its last backslash; a path without one is returned
        // whole.
        return slash < 0 ? file : file.Left(static_cast<std::uint32_t>(slash));
    }
    case FolderResources:
        // Resources are not a file-system folder: the fixed text "::" is returned.
        return String(u"::");
    case FolderCommonData:
        return GetDataFolder(CSIDL_COMMON_APPDATA, company, product);
    case FolderLocalData:
        return GetDataFolder(CSIDL_LOCAL_APPDATA, company, product);
    case FolderDocuments: {
        // Documents get the user's folder itself, with no company or product folders below it.
        char16_t path[MAX_PATH] = {};
        if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) < 0)
            return String();
        return String(path);
    }
    default:
        // Any other kind throws out_of_range.
        ThrowError<std::out_of_range>({"Unknown Path ID."}, "HV::MFCFrameworkApp<class LApplication>::GetFolder",
                                      "Application\\ApplicationBaseWin", 570);
    }
}

namespace {

bool SameKind(const SizeLimitRule& a, const SizeLimitRule& b)
{
    return a.hasReference == b.hasReference && a.abs == b.abs && a.rel == b.rel;
}

} // namespace

bool IsResizableLayout(const LLayoutDescriptor& layout)
{
    SizeLimitRule minimum[2];
    SizeLimitRule maximum[2];
    for (int axis = 0; axis < 2; ++axis)
        layout.GetSizeLimits(axis, minimum[axis], maximum[axis]);
    // No minimum means a zero relative and absolute part on both axes.
    const bool noMinimum = minimum[0].rel == 0 && minimum[0].abs == 0 && minimum[1].rel == 0 && minimum[1].abs == 0;
    const bool minimumIsMaximum = SameKind(minimum[0], maximum[0]) && SameKind(minimum[1], maximum[1]);
    const bool allReferenced =
        minimum[0].hasReference && minimum[1].hasReference && maximum[0].hasReference && maximum[1].hasReference;
    // Not resizable when a minimum exists and matches the maximum on both axes (a fixed size, e.g.
    // both 400 pixels), or when all four limits carry a reference.
    return !((!noMinimum && minimumIsMaximum) || allReferenced);
}

DWORD GetMainWindowStyle(const LLayoutDescriptor& layout)
{
    // A fixed-size layout gets neither a sizing frame nor a maximize box.
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!IsResizableLayout(layout))
        return style;
    style |= WS_THICKFRAME;
    SizeLimitRule minimum;
    SizeLimitRule maximum[2];
    // Only the maximums are kept; minimum is overwritten on each axis.
    for (int axis = 0; axis < 2; ++axis)
        layout.GetSizeLimits(axis, minimum, maximum[axis]);
    // A maximum of the window's own size and nothing more is no maximum.
    if (!maximum[0].hasReference && maximum[0].abs == 0 && !maximum[1].hasReference && maximum[1].abs == 0)
        style |= WS_MAXIMIZEBOX;
    return style;
}

namespace {

// `rect` (from a saved record, which may be damaged) no larger than
// `desktop` and lying on it: the arithmetic in 64 bits, an inverted
// rectangle empty.
RECT CutOntoDesktop(const RECT& rect, const RECT& desktop)
{
    // Widths come from 64-bit differences, so extreme values in a damaged record cannot overflow;
    // an inverted rectangle gets width 0.
    const long long desktopWidth = static_cast<long long>(desktop.right) - desktop.left;
    const long long desktopHeight = static_cast<long long>(desktop.bottom) - desktop.top;
    const long long width = std::clamp(static_cast<long long>(rect.right) - rect.left, 0LL, desktopWidth);
    const long long height = std::clamp(static_cast<long long>(rect.bottom) - rect.top, 0LL, desktopHeight);
    // Desktop 0..1920 with a 400-wide rectangle at left 1800 gives left 1520 and right 1920.
    const long long left = std::clamp<long long>(rect.left, desktop.left, desktop.right - width);
    const long long top = std::clamp<long long>(rect.top, desktop.top, desktop.bottom - height);
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}

} // namespace

void RestoreWindowPlacement(HWND window, const void* saved, std::uint32_t savedSize,
                            const std::function<void(RECT&)>& constrain)
{
    RECT desktop{};
    GetClientRect(GetDesktopWindow(), &desktop);
    // Only a record of exactly WINDOWPLACEMENT's size is applied; otherwise the window keeps its
    // creation position.
    if (saved != nullptr && savedSize == sizeof(WINDOWPLACEMENT)) {
        WINDOWPLACEMENT placement;
        std::memcpy(&placement, saved, sizeof placement);
        // What the desktop would make of it below, before the window takes
        // it: a damaged record never asks for a window the desktop cannot
        // hold.
        placement.rcNormalPosition = CutOntoDesktop(placement.rcNormalPosition, desktop);
        SetWindowPlacement(window, &placement);
    }
    // A minimized window is restored so GetWindowRect below measures its real frame.
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);

    RECT rect{};
    GetWindowRect(window, &rect);
    const LONG desktopWidth = desktop.right - desktop.left;
    const LONG desktopHeight = desktop.bottom - desktop.top;
    // Each side is first shortened to the desktop's size, keeping the left and top edges.
    if (rect.right - rect.left > desktopWidth)
        rect.right = rect.left + desktopWidth;
    if (rect.bottom - rect.top > desktopHeight)
        rect.bottom = rect.top + desktopHeight;
    // The caller's constraint runs before the final fitting, so the rectangle it returns is what
    // gets moved onto the desktop.
    if (constrain)
        constrain(rect);

    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // The desktop's client rectangle starts at 0,0, so edges off the left or top move to 0 with
    // the size kept.
    if (rect.left < 0) {
        rect.left = 0;
        rect.right = width;
    }
    if (rect.top < 0) {
        rect.top = 0;
        rect.bottom = height;
    }
    if (rect.right > desktop.right) {
        // A window still wider than the desktop ends with its right edge at its width, so its left
        // edge lands on 0.
        rect.right = desktopWidth < width ? width : desktop.right;
        rect.left = rect.right - width;
    }
    if (rect.bottom > desktop.bottom) {
        rect.bottom = desktopHeight < height ? height : desktop.bottom;
        rect.top = rect.bottom - height;
    }
    MoveWindow(window, rect.left, rect.top, width, height, TRUE);
}

const char16_t* GetMainWindowClassName()
{
    // Static, so the pointer handed out stays valid for the rest of the program.
    static const String name(u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ControlPanel");
    return name.GetData();
}

void UseMainWindowClass()
{
    OSWindow::SetMainWindowClassName(GetMainWindowClassName());
}

namespace {

// Name of the exit notification, also the target of the Alt+F4 binding.
constexpr char16_t kExitRequest[] = u"NID_APP_EXIT_REQ";

// Hands the application the exit requests delivered to it; lets go of it
// when told.
class ExitRequestListener : public LNotificationClient
{
public:
    explicit ExitRequestListener(LFrameworkApp& app) : m_app(&app) {}

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>&,
                           const RCPtr<LNotification>& notification) override
    {
        // Acts only on the exit request name, and only while attached.
        if (m_app != nullptr && notification && LNotification::GetNotificationName(notification->GetID()) == kExitRequest)
            m_app->OnExitRequest();
        return 0;
    }
    // After Detach, later notifications are ignored, so the listener may outlive the application
    // object.
    void Detach() { m_app = nullptr; }

private:
    LFrameworkApp* m_app;
};

} // namespace

RCPtr<LNotificationClient> ListenForExitRequests(LFrameworkApp& app, const RCPtr<LNotificationClient>& listening)
{
    // A listener passed in is reused; otherwise a new one is made. The returned listener is what
    // StopExitRequests expects.
    RCPtr<LNotificationClient> listener = listening ? listening : RCPtr<LNotificationClient>(new ExitRequestListener(app));
    listener->Register(ConstRCPtr<LNotificationDistributor>(GetApplicationNotificationCenter()), kExitRequest, 0);
    // A skin's own binding of the key wins.
    KeyBindingTable& bindings = app.GetHotKeys()->GetBindings();
    const KeyCode altF4 = KeyCode::FromString(u"Alt+VKEY_F4");
    // Alt+F4 is bound only when nothing is bound to it yet.
    if (bindings.FindNotification(altF4).IsEmpty())
        bindings.AddBinding(altF4, kExitRequest);
    return listener;
}

void StopExitRequests(const RCPtr<LNotificationClient>& listening)
{
    if (!listening)
        return;
    // Only an ExitRequestListener is detached; any listener is unregistered from everything.
    if (auto* listener = dynamic_cast<ExitRequestListener*>(listening.Get()))
        listener->Detach();
    listening->UnregisterAll();
}

namespace {

// The window rectangle of the main window as it was saved when it last
// closed, restored onto today's desktop.
void RestoreMainWindowPlacement(OSWindow& window)
{
    LPBYTE saved = nullptr;
    UINT size = 0;
    if (CWinApp* host = AfxGetApp())
        host->GetProfileBinary(OSWindow::GetMainWindowClassName().GetData(), u"WP", &saved, &size);
    // GetProfileBinary allocates the buffer with new[]; the unique_ptr releases it on return, null
    // included.
    const std::unique_ptr<BYTE[]> owned(saved);
    RestoreWindowPlacement(window.m_hWnd, saved, size, [&window](RECT& rect) { window.ConstrainWindowRect(rect); });
}

// Each edge outside the area moves in, keeping the size: the left and top
// first, so that a window larger than the area shows its top left corner.
void FitIntoArea(RECT& rect, int x, int y, int width, int height)
{
    const LONG rectWidth = rect.right - rect.left;
    const LONG rectHeight = rect.bottom - rect.top;
    // With an area 0,0,1000,800, a 400-wide rectangle from 900 to 1300 moves to 600..1000.
    if (rect.left < x) {
        rect.left = x;
        rect.right = x + rectWidth;
    }
    if (rect.top < y) {
        rect.top = y;
        rect.bottom = y + rectHeight;
    }
    if (rect.right > x + width) {
        rect.right = x + width;
        rect.left = rect.right - rectWidth;
    }
    if (rect.bottom > y + height) {
        rect.bottom = y + height;
        rect.top = rect.bottom - rectHeight;
    }
}

void SetIcons(HWND window, HICON icon)
{
    // The same icon serves as both the small and the large window icon.
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

LONG Round(double value)
{
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<LONG>(std::lround(value));
}

} // namespace

HRESULT CreateMainWindowFor(LFrameworkApp& app, const String& mainControl, const String& title, HICON icon,
                            int rendererType, HWND& mainWindow)
{
    // The class name is set here when UseMainWindowClass was not called first.
    if (OSWindow::GetMainWindowClassName().IsEmpty())
        OSWindow::SetMainWindowClassName(GetMainWindowClassName());
    const RCPtr<LControlFactory>& factory = app.GetControlFactory();
    const RCPtr<LControlDescriptor> descriptor = factory ? factory->FindControlDescriptor(mainControl) : nullptr;
    // A missing factory and an unknown control name both throw runtime_error.
    if (!descriptor)
        ThrowError<std::runtime_error>({"Null Pointer", "Invalid Control Name"},
                                       "HV::LApplicationBase<class LApplication>::CreateMainWindow",
                                       "Application\\ApplicationBaseWin", 1234);
    const RCPtr<LLayoutDescriptor> layout =
        descriptor->GetLayout() ? descriptor->GetLayout() : RCPtr<LLayoutDescriptor>(new LLayoutDescriptor);
    PositionRule position[2];
    PlacementRule size[2];
    // Only the absolute parts are used: position as x and y, size as width and height.
    for (int axis = 0; axis < 2; ++axis)
        layout->GetPlacement(axis, position[axis], size[axis]);

    // The window owns its object once it exists: closing it deletes both.
    auto made = std::make_unique<OSWindow>();
    // On failure the unique_ptr deletes the object and E_FAIL is returned.
    if (!made->CreateEx(0, OSWindow::GetMainWindowClassName().GetData(), title.GetData(), GetMainWindowStyle(*layout),
                        static_cast<int>(position[0].abs), static_cast<int>(position[1].abs),
                        static_cast<int>(size[0].abs), static_cast<int>(size[1].abs), nullptr, nullptr))
        return E_FAIL;
    OSWindow& window = *made.release();
    SetIcons(window.m_hWnd, icon);
    mainWindow = window.m_hWnd;
    if (CWinThread* thread = AfxGetThread())
        thread->m_pMainWnd = &window;
    // The renderer's result is returned, but the saved placement is restored either way.
    const HRESULT renderer = window.CreateRenderer(rendererType);
    RestoreMainWindowPlacement(window);
    return renderer;
}

std::int32_t CreateRootWindowFor(LFrameworkApp& app, const RCPtr<LControl>& control, bool modal, bool systemMenu,
                                 bool minimizeBox, bool maximizeBox, HICON icon)
{
    if (!control)
        return E_FAIL;
    // The count lets the attach step below prove it added exactly one root window.
    const std::size_t before = app.GetRootWindows().size();
    RCPtr<LRootWindow> anchor = app.GetActiveRootWindow();
    // Anchors to the active root window, else the first one; with no anchor OS window nothing is
    // created.
    if (!anchor && before > 0)
        anchor = app.GetRootWindows().front();
    IWindowOSServices* anchorWindow = anchor ? anchor->GetOSWindow() : nullptr;
    if (anchorWindow == nullptr)
        return E_FAIL;

    bool resizable = false;
    // Modal windows are never resizable; the descriptor's layout wins over the control's own, and
    // neither gives a default layout.
    if (!modal) {
        const RCPtr<LControlDescriptor>& descriptor = control->GetControlDescriptor();
        const RCPtr<LLayoutDescriptor>& layout =
            descriptor && descriptor->GetLayout() ? descriptor->GetLayout() : control->GetLayoutDescriptor();
        resizable = layout ? IsResizableLayout(*layout) : IsResizableLayout(LLayoutDescriptor());
    }
    DWORD style = WS_POPUP | WS_CAPTION;
    // Any of the three flags brings the system menu, e.g. maximizeBox alone gives the menu and
    // maximize box without minimize.
    if (systemMenu || minimizeBox || maximizeBox) {
        style |= WS_SYSMENU;
        if (maximizeBox)
            style |= WS_MAXIMIZEBOX;
        if (minimizeBox)
            style |= WS_MINIMIZEBOX;
    }
    if (resizable)
        style |= WS_THICKFRAME;

    const RectT<double>& placement = control->GetPlacementRectangle();
    PointT<LONG> origin{0, 0};
    // The placement is relative to the anchor's client area and becomes screen coordinates.
    anchorWindow->ClientToScreen({Round(placement.x), Round(placement.y)}, origin);
    const LONG width = Round(placement.width);
    const LONG height = Round(placement.height);
    // Only a modal window is owned by the anchor.
    const HWND owner = modal ? anchorWindow->GetWindowHandle() : nullptr;

    auto made = std::make_unique<OSWindow>();
    if (!made->CreateEx(modal ? WS_EX_DLGMODALFRAME : 0, u"HVFrameworkWindow", control->GetText().GetData(), style,
                        origin.x, origin.y, width, height, owner, nullptr))
        return E_FAIL;
    OSWindow& window = *made.release();

    // The placement gives the client area; the frame goes around it.
    RECT rect{origin.x, origin.y, origin.x + width, origin.y + height};
    // The placement sizes the client area; CalcWindowRect grows the rectangle to include the
    // frame.
    window.CalcWindowRect(&rect, CWnd::adjustBorder);
    int areaX = 0;
    int areaY = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    app.GetScreenWorkArea(areaX, areaY, areaWidth, areaHeight);
    FitIntoArea(rect, areaX, areaY, areaWidth, areaHeight);
    window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    SetIcons(window.m_hWnd, icon);

    // The new window shares the anchor's renderer; unless exactly one root window was added, it is
    // destroyed and deleted and E_FAIL returned.
    window.AttachRootWindow(anchor->GetRenderer());
    if (app.GetRootWindows().size() != before + 1) {
        window.DestroyWindow();
        delete &window;
        return E_FAIL;
    }
    const RCPtr<LRootWindow> root = window.GetRootWindow();
    root->SetRootControl(control);
    // The application's answer when adding the root window is returned.
    return app.AddRootWindow(root);
}

HRESULT RunRootWindowModal(LFrameworkApp& app, std::int32_t index)
{
    const std::vector<RCPtr<LRootWindow>>& windows = app.GetRootWindows();
    // Negative or past-the-end indexes give E_FAIL.
    if (index < 0 || static_cast<std::size_t>(index) >= windows.size())
        return E_FAIL;
    IWindowOSServices* window = windows[static_cast<std::size_t>(index)]->GetOSWindow();
    return window != nullptr ? window->RunModalLoop() : E_FAIL;
}

// The first Read counts from construction.
ApplicationClock::ApplicationClock() : m_mark(timeGetTime()) {}

double ApplicationClock::Read()
{
    const DWORD now = timeGetTime();
    // Unsigned subtraction wraps, and the 32-bit signed cast keeps a tick-counter wrap small: mark
    // 0xFFFFFF00 and now 0x100 give 0.512 seconds added.
    m_seconds += static_cast<double>(static_cast<std::int32_t>(now - m_mark)) / 1000.0;
    m_mark = now;
    return m_seconds;
}

HWND GetRootWindowHandle(const LRootWindow& window)
{
    IWindowOSServices* services = window.GetOSWindow();
    // A window without OS services has no handle.
    return services != nullptr ? services->GetWindowHandle() : nullptr;
}

} // namespace HV
