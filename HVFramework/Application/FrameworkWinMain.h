// The road from the program's entry to the message loop and back out: the
// host object over the framework's CWinApp (GDI+, the program's skins and
// texts, the single instance, the diagnostics switch, the splash), the
// application's start-up and main window, the idle rule, and the WinMain body
// that every road leaves with 0.
#pragma once

#include "Application/FrameworkApp.h"
#include "Application/StringTable.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

#include "afxwin.h"
#include "gdiplus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace HV {

class SplashWnd;

// What "-DEBUG_CONSOLE" on a command line asks of the diagnostics. The
// command line is matched upper-cased, so a host name arrives upper-cased.
struct DebugConsoleSwitch {
    bool attachConsole = false; // the switch alone
    bool udp = false;           // ":<port>[:<host>]" with a port of two characters or more
    std::int32_t port = 0;
    std::string host; // empty: none
};
DebugConsoleSwitch ParseDebugConsoleSwitch(const std::string& upperCaseCommandLine);

// The results of an application's start-up that end it without a word: the
// program runs its plain message loop until the quit already posted.
bool IsQuietStartupResult(HRESULT result);

// The host object of a framework program: the process's one CWinApp. The
// concrete host (MFCFrameworkApp<T>) adds the application of its class.
class MFCFrameworkHost : public CWinApp
{
public:
    MFCFrameworkHost();
    ~MFCFrameworkHost() override;

    // GDI+ running, the program's skins and texts loaded for the locale, and
    // the single instance kept: FALSE when another instance was handed the
    // command line or a step failed (then the start-up box was shown).
    BOOL InitApplication() override;
    // Common controls, the diagnostics switch, OLE and the registry profile's
    // root; FALSE (after the start-up box) when OLE cannot start.
    BOOL InitInstance() override;
    // The idle rule: the application's idle pass at most three times an idle
    // period (only the first with its first-pass flag), while it reports work
    // left; none without an application or once it is exiting.
    BOOL OnIdle(LONG count) override;
    // 1: the stand-alone program has nothing to undo here.
    int ExitInstance() override;

    // "::/Splash.png" when such a file exists, else empty: a path beginning
    // with "::" is never a file, so the shipped program shows no splash.
    virtual String GetSplashImagePath();
    virtual void StartSplash();
    virtual void EndSplash();

    // A failure raised out of Run: the application is shut down and released
    // as Run's end would, the splash ends, and the start-up box is shown. A
    // failure before the main window was up leaves the stored placement and
    // skin index as they were.
    void OnRunFailed();
    // The start-up box: the framework table's "STARTUP_ERROR" and
    // "STARTUP_ERROR_CAPTION" when the table exists, else the built-in
    // texts; an error icon, no owner.
    void ShowStartupError() const;
    // The WinMain body's clean-up: GDI+ ends, the factory and the framework
    // table go, then the framework's windows.
    void CleanUp();

    void SetLocale(std::uint32_t locale) { m_locale = locale; }
    std::uint32_t GetLocale() const { return m_locale; }
    bool IsFirstInstance() const { return m_firstInstance; }
    const RCPtr<LControlFactory>& GetControlFactory() const { return m_controlFactory; }
    const RCPtr<LStringTable>& GetFrameworkStringTable() const { return m_frameworkStrings; }
    // The application while Run has one; null otherwise.
    virtual LFrameworkApp* GetApplication() const = 0;

protected:
    // Run's end: the windows the loop left open end, the application's
    // Shutdown, the application released, a splash still up stopped.
    virtual void ReleaseApplication() = 0;
    // The windows of `application` still open when its loop ended (the quit
    // came before their close, or was posted before the start) end while the
    // application they report to still stands: each window is destroyed and
    // its object deleted, with the window tree it carries, the last made
    // first and the main window last. None saves its placement: only a
    // close handled before the quit does.
    static void EndWindowsLeftOpen(LFrameworkApp& application);
    void StopSplash();
    // The running instance's window was found: it is raised and handed this
    // process's command line. FALSE when there was none to hand over to.
    BOOL HandOverToRunningInstance();
    // The main window is up: from here a failure closes it as any end does.
    void SetStarted() { m_started = true; }

private:
    bool m_hosted = true;
    bool m_started = false;
    RCPtr<LControlFactory> m_controlFactory;
    RCPtr<LStringTable> m_frameworkStrings;
    std::unique_ptr<SplashWnd> m_splash;
    bool m_firstInstance = true;
    Gdiplus::GdiplusStartupInput m_gdiplusInput;
    ULONG_PTR m_gdiplusToken = 0;
    std::uint32_t m_locale = 0;
};

// The host of the application class T, which is made from the control
// factory, the command line and the program's module, and answers
// GetRendererType, CreateMainWindow and GetMainControlName.
template <class T>
class MFCFrameworkApp : public MFCFrameworkHost
{
public:
    // The application made and started, its main window made from the main
    // control and shown, the splash ended, the application's loop run, then
    // its shutdown. A failed start-up raises "Failed Result" (the quiet
    // results run the plain loop instead). 1.
    int Run() override
    {
        const String commandLine(GetCommandLineW());
        m_application = std::make_unique<T>(GetControlFactory(), commandLine, m_hInstance);
        T& application = *m_application;
        application.HoldSettingsUntilStarted();
        const String ownCommandLine(application.GetCommandLine());
        application.ProcessCommandLine(ownCommandLine);

        const HRESULT started = application.RunApplicationStartup();
        if (started < 0) {
            if (!IsQuietStartupResult(started))
                Fail(started, 368);
            // A start-up that asked to end has posted its quit already.
            application.CommitStartupSettings();
            EndSplash();
            CWinApp::Run();
            ReleaseApplication();
            return 1;
        }
        application.OnStartupComplete(ownCommandLine);
        if (const HRESULT created = application.CreateMainWindow(application.GetRendererType()); created < 0)
            Fail(created, 349);
        const HRESULT loaded = application.GetRootWindows().empty()
                                   ? E_FAIL
                                   : application.GetRootWindows().front()->LoadRootControl(
                                         application.GetMainControlName());
        if (loaded < 0)
            Fail(loaded, 350);
        application.CommitStartupSettings();
        SetStarted();
        if (m_pMainWnd != nullptr) {
            ::ShowWindow(m_pMainWnd->m_hWnd, SW_SHOW);
            ::UpdateWindow(m_pMainWnd->m_hWnd);
        }
        EndSplash();
        application.Run();
        ReleaseApplication();
        return 1;
    }

    LFrameworkApp* GetApplication() const override { return m_application.get(); }

protected:
    void ReleaseApplication() override
    {
        if (m_application) {
            EndWindowsLeftOpen(*m_application);
            m_application->Shutdown();
            m_application.reset();
        }
        StopSplash();
    }

private:
    [[noreturn]] static void Fail(HRESULT result, int line)
    {
        ThrowError<FailedResultException>({FormatResultCode(result)}, "HV::MFCFrameworkApp<class LApplication>::Run",
                                          "Application/ApplicationBaseWin", line);
    }

    std::unique_ptr<T> m_application;
};

// The framework's WinMain body: the host object's start-up, instance and
// run, then the clean-up. `locale` -1 takes the user's. Always 0.
int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand,
                     std::int32_t locale);

} // namespace HV
