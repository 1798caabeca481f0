// The application object's services that need the operating system: texts of
// the program's version block, the standard folders, cursors by name, the
// system font and work area, clocks, key state and message boxes, the main
// window's style and the restoring of its saved place, and the settings
// store the application owns.
#pragma once

#include "Application/FrameworkApp.h"
#include "Application/SettingsStore.h"
#include "Application/Version.h"
#include "ControlBase/ControlFactory.h"
#include "Notification/NotificationDistributor.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

#include <windows.h>

#include "afxwin.h"
#include "ui/Icons.h"
#include "ui/Shell.h"

#include <cstdint>
#include <functional>

namespace HV {

class LControl;
class LLayoutDescriptor;

// The names controls ask cursors by. kCursorDefault has the text of
// kCursorArrow but a buffer of its own: the root window and the controls use
// it as their default cursor.
extern const String kCursorAppStarting;
extern const String kCursorArrow;
extern const String kCursorIBeam;
extern const String kCursorWait;
extern const String kCursorCross;
extern const String kCursorUpArrow;
extern const String kCursorSizeAll;
extern const String kCursorSizeNWSE;
extern const String kCursorSizeNESW;
extern const String kCursorSizeWE;
extern const String kCursorSizeNS;
extern const String kCursorHand;
extern const String kCursorHelp;
extern const String kCursorNoDrop;
extern const String kCursorDropMove;
extern const String kCursorDropCopy;
extern const String kCursorSplitV;
extern const String kCursorSplitH;
extern const String kCursorRotate;
extern const String kCursorMag;
extern const String kCursorMagPlus;
extern const String kCursorMagMinus;
extern const String kCursorDefault;

// The folders GetFolder knows.
enum FolderKind : int {
    FolderProgram = 0,       // the program file's folder, no trailing "\"
    FolderResources = 1,     // "::", the program's own resources
    FolderCommonData = 2,    // common application data \ company \ product
    FolderLocalData = 3,     // the user's local application data \ company \ product
    FolderDocuments = 4,     // the user's documents
};

// The system cursor for a cursor name: the arrow for any name it does not
// know. A name sharing a constant's buffer is known without comparing texts.
HCURSOR GetCursorForName(const String& name);

// The icon-title font: face, size in points (at 96 dots per inch) and style
// bits (1 bold, 2 italic, 4 underline, 8 strike-out). E_FAIL, the outputs
// cleared, when the system does not say.
HRESULT GetIconTitleFont(String& faceName, float& size, int& style);

// The folder of `kind` for a program in `module` made by `company` as
// `product`; empty when the system has none. The data folders are made when
// missing. Another kind raises "Out of Range".
String GetApplicationFolder(HMODULE module, int kind, const String& company, const String& product);

// The main window's style for the layout of its control: a sizing border
// unless the minimum size exists and equals the maximum or every size limit
// refers to another control, and a maximise box when it can grow unlimited.
DWORD GetMainWindowStyle(const LLayoutDescriptor& layout);
// Whether a window for that layout may be resized.
bool IsResizableLayout(const LLayoutDescriptor& layout);

// Puts the main window where it was left: `saved` (a WINDOWPLACEMENT as the
// window stored it; another size is ignored), restored from a minimised
// state, cut to the desktop, passed through `constrain` (the window's sizing
// rule; may be empty) and moved fully onto the desktop.
void RestoreWindowPlacement(HWND window, const void* saved, std::uint32_t savedSize,
                            const std::function<void(RECT&)>& constrain);

// The class of the application's main window: the device's GUID text
// followed by "_ControlPanel", built at the first call and kept until exit.
// It also names the single-instance mutex and the profile section of the
// saved placement.
const char16_t* GetMainWindowClassName();

// Makes the main window of `app` for the current skin's `mainControl`: its
// style from the control's size limits, placed and sized by its absolute
// position and size, titled `title`, with `icon`. `mainWindow` and the
// thread's main window are set as soon as it exists; then its renderer of
// `rendererType` and root window are made and the saved placement is
// restored. Returns the renderer's result; E_FAIL, no window, when the window
// cannot be made. A control the skin lacks raises "Runtime Error".
HRESULT CreateMainWindowFor(LFrameworkApp& app, const String& mainControl, const String& title, HICON icon,
                            int rendererType, HWND& mainWindow);

// Opens `control` in a popup window of its own on the renderer of the
// active root window (else the first), its placement rectangle taken in that
// window's client area and its client area fitted into the work area. A
// modal window is owned by that window, has a dialog frame and never a
// sizing border; another gets one when its size limits allow. The control
// becomes the new root window's root control. Returns the new root window's
// index; E_FAIL when there is no root window yet or the window cannot be
// made.
std::int32_t CreateRootWindowFor(LFrameworkApp& app, const RCPtr<LControl>& control, bool modal, bool systemMenu,
                                 bool minimizeBox, bool maximizeBox, HICON icon);
// The modal loop of the root window at `index` (from CreateRootWindowFor):
// its dialog's result, -1 when the program quit meanwhile.
HRESULT RunRootWindowModal(LFrameworkApp& app, std::int32_t index);

// Names the main window's class for the OS windows, which register it and
// save the main window's placement under it.
void UseMainWindowClass();

// Registers `app` for "NID_APP_EXIT_REQ" at the application notification
// center, so that its OnExitRequest runs when a request is delivered, and
// binds Alt+F4 to that request unless the application's hot keys bind the
// key already. The registration lives in the returned client until
// StopExitRequests; a `listening` client given is registered again.
RCPtr<LNotificationClient> ListenForExitRequests(LFrameworkApp& app, const RCPtr<LNotificationClient>& listening);
// Takes the registration back; nothing reaches the application after it.
void StopExitRequests(const RCPtr<LNotificationClient>& listening);

// The application's clock in seconds: advances by the millisecond counter's
// signed difference at each reading, so the counter's wrap goes unnoticed.
class ApplicationClock
{
public:
    ApplicationClock();
    double Read();

private:
    DWORD m_mark;
    double m_seconds = 0.0;
};

// The services of the framework application on this system, for the
// concrete application class T.
template <class T>
class LApplicationBase : public LFrameworkApp
{
public:
    // The settings library is loaded at once (from the program's search
    // path). `module` holds the program's version block and icons; null is
    // the program itself.
    LApplicationBase(const RCPtr<LControlFactory>& factory, const String& commandLine, HMODULE module = nullptr)
        : m_module(module != nullptr ? module : GetModuleHandleW(nullptr)), m_commandLine(commandLine.ToNarrow()),
          m_settingsStore(LSettingsStore::Create())
    {
        SetControlFactory(factory);
        m_settingsStore->Load(String());
        String face;
        float size = 0;
        int style = 0;
        if (GetIconTitleFont(face, size, style) >= 0)
            SetDefaultFont(face, size, style);
    }

    ~LApplicationBase() override
    {
        StopExitRequests(m_exitRequests);
        // The library goes before the store that calls into it.
        if (m_settingsStore)
            m_settingsStore->Unload();
    }

    // Whether the user may leave now.
    virtual bool CanExit() = 0;
    virtual HICON GetAppIcon() const { return LoadIconW(m_module, MAKEINTRESOURCEW(128)); }

    // The version block's texts, read anew at each call.
    virtual String GetCompanyName() const { return Version(m_module).GetCompanyName(); }
    virtual String GetProductName() const { return Version(m_module).GetProductName(); }
    virtual String GetProductVersion() const { return Version(m_module).GetProductVersion(); }
    virtual String GetApplicationName() const { return GetProductName(); }

    CursorHandle GetCursorByName(const String& name) const override
    {
        return reinterpret_cast<CursorHandle>(GetCursorForName(name));
    }
    // The system's font, as the default font is until a skin sets another.
    HRESULT GetSystemDefaultFont(String& faceName, float& size, int& style) const override
    {
        return GetIconTitleFont(faceName, size, style);
    }
    void GetScreenWorkArea(int& x, int& y, int& width, int& height) const override
    {
        RECT area{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        x = area.left;
        y = area.top;
        width = area.right - area.left;
        height = area.bottom - area.top;
    }
    virtual String GetFolder(int kind) const
    {
        // The names matter only for the data folders; the version block is
        // not read for the others.
        if (kind == FolderCommonData || kind == FolderLocalData)
            return GetApplicationFolder(m_module, kind, GetCompanyName(), GetProductName());
        return GetApplicationFolder(m_module, kind, String(), String());
    }
    double GetTime() const override { return m_clock.Read(); }
    SHORT GetKeyState(int virtualKey) const override { return ::GetKeyState(virtualKey); }
    HRESULT GetKeyState(int virtualKey, bool& down, bool& toggled) const
    {
        const SHORT state = ::GetKeyState(virtualKey);
        down = (state & 0x8000) != 0;
        toggled = (state & 1) != 0;
        return 0;
    }
    // Year, month, day of the week, day, hour, minute, second, millisecond
    // (UTC).
    virtual HRESULT GetSystemTime(int (&parts)[8]) const
    {
        SYSTEMTIME now{};
        ::GetSystemTime(&now);
        const WORD fields[8] = {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
                                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
        for (int i = 0; i < 8; ++i)
            parts[i] = fields[i];
        return 0;
    }
    // Owned by the active root window's window, else the first's, while the
    // program has a main window.
    int ShowMessageBox(const String& text, const String& caption, UINT type) const override
    {
        HWND owner = nullptr;
        if (m_mainWindow != nullptr && !GetRootWindows().empty()) {
            const RCPtr<LRootWindow>& active = GetActiveRootWindow();
            owner = WindowHandleOf(active ? active : GetRootWindows().front());
        }
        return MessageBoxW(owner, text.GetData(), caption.GetData(), type);
    }
    const RCPtr<LSettingsStore>& GetSettingsStoreImpl() const { return m_settingsStore; }
    ISettingsStore* GetSettingsStore() const override { return m_settingsStore.Get(); }

    // The exit request, when the application agrees: the other root windows
    // are asked to close, the main window is closed and the message loop
    // ends.
    void OnExitRequest() override
    {
        if (!CanExit())
            return;
        LFrameworkApp::OnExitRequest();
        // The main window may be gone already: a second exit request
        // arrives after the first closed it.
        if (m_mainWindow != nullptr && IsWindow(m_mainWindow))
            PostMessageW(m_mainWindow, WM_CLOSE, 0, 0);
        PostQuitMessage(0);
    }
    // The framework's start-up at a 1 ms timer resolution, which Shutdown
    // gives back; then the application takes exit requests, Alt+F4 among
    // them.
    HRESULT RunApplicationStartup() override
    {
        timeBeginPeriod(1);
        UseMainWindowClass();
        if (LFrameworkApp::RunApplicationStartup() < 0)
            return E_FAIL;
        m_exitRequests = ListenForExitRequests(*this, m_exitRequests);
        return 0;
    }
    // The services go, and the timer resolution start-up raised is given
    // back.
    HRESULT Shutdown() override
    {
        LFrameworkApp::Shutdown();
        timeEndPeriod(1);
        return 0;
    }
    // The host's message loop (CWinApp's own, which idles through the
    // host's idle rule) until the quit.
    void RunMessageLoop() override
    {
        if (CWinApp* host = AfxGetApp())
            host->CWinApp::Run();
    }
    // The main window for the application's main control, with a
    // renderer of that type; see CreateMainWindowFor.
    HRESULT CreateMainWindow(int rendererType) override
    {
        return CreateMainWindowFor(*this, GetMainControlName(), GetCompanyName(), GetAppIcon(), rendererType,
                                   m_mainWindow);
    }
    // The control in a modal window until its dialog ends: the dialog's
    // result, or E_FAIL when no window could be made.
    HRESULT DoModal(const RCPtr<LControl>& control, bool systemMenu) override
    {
        const std::int32_t index = CreateRootWindowFor(*this, control, true, systemMenu, false, false, GetAppIcon());
        return index < 0 ? E_FAIL : RunRootWindowModal(*this, index);
    }
    // The control in a window beside the others: its root window's index,
    // or E_FAIL.
    std::int32_t OpenWindow(const RCPtr<LControl>& control, bool systemMenu, bool minimizeBox,
                            bool maximizeBox) override
    {
        return CreateRootWindowFor(*this, control, false, systemMenu, minimizeBox, maximizeBox, GetAppIcon());
    }

    virtual int ShowCursor(bool show) const { return ::ShowCursor(show ? TRUE : FALSE); }
    virtual HRESULT SetCursorPos(int x, int y) const { return ::SetCursorPos(x, y) ? 0 : E_FAIL; }
    // Every power request is granted.
    LRESULT OnPowerBroadcast(WPARAM, LPARAM) override { return 1; }

    HMODULE GetModule() const { return m_module; }
    // The command line as the program was given it, in UTF-8.
    const StringT<char, char16_t>& GetCommandLine() const { return m_commandLine; }
    HWND GetMainWindowHandle() const { return m_mainWindow; }

protected:
    // Set once the main window exists.
    void SetMainWindowHandle(HWND window) { m_mainWindow = window; }

private:
    static HWND WindowHandleOf(const RCPtr<LRootWindow>& window);

    HMODULE m_module;
    StringT<char, char16_t> m_commandLine;
    HWND m_mainWindow = nullptr;
    mutable ApplicationClock m_clock;
    RCPtr<LSettingsStore> m_settingsStore;
    RCPtr<LNotificationClient> m_exitRequests;
};

// The handle of a root window's OS window; null without one.
HWND GetRootWindowHandle(const LRootWindow& window);

template <class T>
HWND LApplicationBase<T>::WindowHandleOf(const RCPtr<LRootWindow>& window)
{
    return window ? GetRootWindowHandle(*window) : nullptr;
}

} // namespace HV
