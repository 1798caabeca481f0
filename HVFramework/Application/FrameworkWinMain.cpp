#include "Application/FrameworkWinMain.h"

#include "Application/ApplicationBaseWin.h"
#include "Application/OSWindow.h"
#include "Application/Splash.h"
#include "Application/Version.h"
#include "Utilities/DebugOutput.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/ResourceModule.h"
#include "Utilities/Storage/HVFile.h"

#include "ui/CommCtrl.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <vector>

namespace HV {
namespace {

constexpr char16_t kStartupErrorText[] = u"The application encountered problems during startup and will now close.";
constexpr char16_t kStartupErrorCaption[] = u"Error";

// The command line as UTF-8, upper-cased byte by byte.
std::string UpperCaseCommandLine()
{
    std::string text(String(GetCommandLineW()).ToNarrow().GetData());
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

DebugConsoleSwitch ParseDebugConsoleSwitch(const std::string& text)
{
    DebugConsoleSwitch parsed;
    constexpr std::string_view kSwitch = "-DEBUG_CONSOLE";
    const std::size_t at = text.find(kSwitch);
    if (at == std::string::npos)
        return parsed;
    const std::size_t withPort = text.find("-DEBUG_CONSOLE:");
    if (withPort == std::string::npos) {
        parsed.attachConsole = true;
        return parsed;
    }
    const std::size_t p = withPort + kSwitch.size() + 1;
    std::size_t end = text.find(' ', p);
    if (end == std::string::npos)
        end = text.size();
    // The first ':' behind the port, wherever it lies: one past the end of
    // this switch leaves the port running to the end of the switch.
    const std::size_t colon = text.find(':', p);
    const std::size_t portEnd = colon != std::string::npos ? colon : end;
    if (portEnd < p + 2)
        return parsed;
    parsed.udp = true;
    parsed.port = std::atoi(text.substr(p, portEnd - p).c_str());
    if (colon != std::string::npos && colon + 1 < end)
        parsed.host = text.substr(colon + 1, end - colon - 1);
    return parsed;
}

bool IsQuietStartupResult(HRESULT result)
{
    switch (static_cast<std::uint32_t>(result)) {
    case 0x8000A000:
    case 0x8000A001:
    case 0x8000A002:
    case 0x8000A003:
    case 0x8000A010:
    case 0x8000A020:
        return true;
    default:
        return false;
    }
}

MFCFrameworkHost::MFCFrameworkHost() = default;

MFCFrameworkHost::~MFCFrameworkHost() = default;

BOOL MFCFrameworkHost::InitApplication()
{
    CWinApp::InitApplication();
    try {
        m_hosted = false;
        GdiplusStartup(&m_gdiplusToken, &m_gdiplusInput, nullptr);
        StartSplash();

        m_controlFactory = new LControlFactory(Version(m_hInstance).GetProductName());
        SetResourceModule(m_hInstance);
        HRESULT loaded = m_controlFactory->Initialize(u"::", m_locale);
        // The program's texts are part of it: without its string document,
        // or with one damaged, it does not start.
        if (loaded >= 0 && !m_controlFactory->IsApplicationStringDocumentWhole())
            loaded = E_FAIL;
        if (loaded < 0)
            ThrowError<FailedResultException>({FormatResultCode(loaded)},
                                              "HV::MFCFrameworkApp<class LApplication>::InitApplication",
                                              "Application/ApplicationBaseWin", 161);
        if (const ConstRCPtr<LStringTable> framework = m_controlFactory->GetFrameworkStringTable())
            m_frameworkStrings = new LStringTable(*framework);

        // The mutex is never closed: it marks this instance for as long as
        // the process lives.
        // The main window's class names the mutex too.
        if (OSWindow::GetMainWindowClassName().IsEmpty())
            OSWindow::SetMainWindowClassName(GetMainWindowClassName());
        const String& className = OSWindow::GetMainWindowClassName();
        const HANDLE mutex = CreateMutexW(nullptr, TRUE, (className + String(u"Prevent")).GetData());
        m_firstInstance = GetLastError() != ERROR_ALREADY_EXISTS;
        if (mutex != nullptr)
            ReleaseMutex(mutex);
        if (m_firstInstance)
            return TRUE;
        // An instance still starting has no window yet: this one starts as
        // if it were the first.
        return HandOverToRunningInstance() ? FALSE : TRUE;
    } catch (...) {
        EndSplash();
        ShowStartupError();
        return FALSE;
    }
}

BOOL MFCFrameworkHost::HandOverToRunningInstance()
{
    const HWND running = FindWindowW(OSWindow::GetMainWindowClassName().GetData(), nullptr);
    if (running == nullptr)
        return FALSE;
    const HWND popup = GetLastActivePopup(running);
    BringWindowToTop(running);
    if (IsIconic(running))
        ShowWindow(running, SW_RESTORE);
    if (popup != nullptr && popup != running)
        BringWindowToTop(popup);

    const StringT<char, char16_t> commandLine = String(GetCommandLineW()).ToNarrow();
    if (commandLine.GetLength() != 0) {
        COPYDATASTRUCT data{};
        data.dwData = OSWindow::kCommandLineCopyData;
        data.cbData = static_cast<DWORD>(commandLine.GetLength()) + 1; // with its zero
        data.lpData = const_cast<char*>(commandLine.GetData());
        SendMessageW(running, WM_COPYDATA, OSWindow::kCommandLineCopyData, reinterpret_cast<LPARAM>(&data));
    }
    return TRUE;
}

BOOL MFCFrameworkHost::InitInstance()
{
    InitCommonControls();
    const DebugConsoleSwitch debug = ParseDebugConsoleSwitch(UpperCaseCommandLine());
    if (debug.attachConsole)
        DebugOutput::AttachConsole();
    else if (debug.udp)
        DebugOutput::SetUdpTarget(debug.host.empty() ? nullptr : debug.host.c_str(), debug.port);

    if (!AfxOleInit()) {
        ShowStartupError();
        return FALSE;
    }
    // The version block's company roots the registry profile (the window's
    // placement). The program has one by now: InitApplication read it.
    try {
        SetRegistryKey(Version(m_hInstance).GetCompanyName().GetData());
    } catch (const std::exception&) {
        SetRegistryKey(nullptr);
    }
    return TRUE;
}

BOOL MFCFrameworkHost::OnIdle(LONG count)
{
    LFrameworkApp* application = GetApplication();
    if (application == nullptr || application->IsExiting())
        return FALSE;
    return application->OnIdle(count == 0) && count < 2 ? TRUE : FALSE;
}

int MFCFrameworkHost::ExitInstance()
{
    return 1;
}

String MFCFrameworkHost::GetSplashImagePath()
{
    const String path = String(u"::") + String(u"/Splash.png");
    return FileExists(path) ? path : String();
}

void MFCFrameworkHost::StartSplash()
{
    const String path = GetSplashImagePath();
    if (path.IsEmpty())
        return;
    const ConstRCPtr<LBitmap> image = LBitmap::GetCachedBitmap(path);
    if (m_splash || !image)
        return;
    m_splash = std::make_unique<SplashWnd>();
    m_splash->SetImage(*image);
    m_splash->Start();
    m_splash->Animate(0, 100, 8);
}

void MFCFrameworkHost::EndSplash()
{
    if (!m_splash)
        return;
    m_splash->SetProgress(100);
    StopSplash();
}

void MFCFrameworkHost::StopSplash()
{
    if (!m_splash)
        return;
    m_splash->Stop();
    m_splash.reset();
}

void MFCFrameworkHost::OnRunFailed()
{
    // The main window closes (and its object ends) while the application it
    // reports to still exists.
    if (m_pMainWnd != nullptr && ::IsWindow(m_pMainWnd->m_hWnd)) {
        if (auto* window = dynamic_cast<OSWindow*>(m_pMainWnd); window != nullptr && !m_started)
            window->DiscardPlacement();
        ::SendMessageW(m_pMainWnd->m_hWnd, WM_CLOSE, 0, 0);
    }
    ReleaseApplication();
    EndSplash();
    ShowStartupError();
}

void MFCFrameworkHost::EndWindowsLeftOpen(LFrameworkApp& application)
{
    // A window object ends only with its own close, its dialog's end or its
    // modal loop's. The clean-up's AfxWinTerm would take the window down but
    // not its object: the object holds its root window, which points back
    // at the object, and with nothing else holding either, the renderer and
    // the whole control tree would be left behind.
    // From a copy: each window leaves the list as its object ends. The last
    // made go first, so that a window goes before the window that owns it.
    const std::vector<RCPtr<LRootWindow>> windows = application.GetRootWindows();
    for (std::size_t i = windows.size(); i-- > 0;) {
        // Null once the object has ended.
        auto* window = dynamic_cast<OSWindow*>(windows[i]->GetOSWindow());
        if (window == nullptr)
            continue;
        window->DiscardPlacement();
        // A window its owner took down has none left to destroy.
        if (window->m_hWnd != nullptr)
            window->DestroyWindow();
        delete window;
    }
}

void MFCFrameworkHost::ShowStartupError() const
{
    String text(kStartupErrorText);
    String caption(kStartupErrorCaption);
    if (m_frameworkStrings) {
        m_frameworkStrings->GetString(u"STARTUP_ERROR", text);
        m_frameworkStrings->GetString(u"STARTUP_ERROR_CAPTION", caption);
    }
    MessageBoxW(nullptr, text.GetData(), caption.GetData(), MB_ICONERROR);
}

void MFCFrameworkHost::CleanUp()
{
    // Only a start that got as far as GDI+ has it to end.
    if (!m_hosted && m_gdiplusToken != 0) {
        GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
    const RCPtr<LControlFactory> factory = m_controlFactory;
    m_controlFactory = nullptr;
    const RCPtr<LStringTable> strings = m_frameworkStrings;
    m_frameworkStrings = nullptr;
    AfxWinTerm();
}

int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand, std::int32_t locale)
{
    auto* host = dynamic_cast<MFCFrameworkHost*>(AfxGetApp());
    if (!AfxWinInit(instance, previous, commandLine, showCommand)) {
        if (host != nullptr)
            host->CleanUp();
        else
            AfxWinTerm();
        return 0;
    }
    CWinThread* thread = AfxGetThread();
    if (host != nullptr) {
        host->SetLocale(locale == -1 ? (GetUserDefaultLCID() & 0xFFFF) : static_cast<std::uint32_t>(locale));
        if (!host->InitApplication()) {
            host->CleanUp();
            return 0;
        }
    }
    if (thread != nullptr) {
        if (thread->InitInstance()) {
            try {
                thread->Run();
            } catch (const std::exception&) {
                if (host != nullptr)
                    host->OnRunFailed();
            } catch (const CException&) {
                if (host != nullptr)
                    host->OnRunFailed();
            }
        } else {
            if (thread->m_pMainWnd != nullptr)
                thread->m_pMainWnd->DestroyWindow();
            thread->ExitInstance();
        }
    }
    if (host != nullptr)
        host->CleanUp();
    else
        AfxWinTerm();
    return 0;
}

} // namespace HV
