// The application and thread objects: the message loop with its idle rule,
// the framework's start and end on a thread, and the registry profile.
#include "AfxState.h"
#include "platform/FailureInjection.h"
#include "win32/Threads.h"
#include "winreg.h"

#include <atomic>
#include <memory>
#include <vector>

using namespace velmora::platform::afx;

namespace {

// Holds the application object and drives a thread's message loop: Run alternates between calling
// OnIdle while the queue is empty and pumping messages through PumpInto into m_msgCur, and goes
// back to idle work only after a message that IsIdleMessage accepts. AfxWinInit fills the
// instance, show command, command line and names of whichever application this pointer holds, so a
// CWinApp must be constructed first. AfxWinTerm destroys the thread's remaining windows and
// temporary objects. Profile calls build a path under HKEY_CURRENT_USER from SetRegistryKey's
// company and the application name, and fail until that key is set.
std::atomic<CWinApp*> g_application{nullptr};

} // namespace

namespace velmora::platform::afx {

// Both slots are checked because one window can be main window of the thread object, of the
// application, or of both. Unbind calls this so that neither keeps pointing at an object whose
// window is gone.
void ForgetMainWindow(CWnd* window)
{
    if (CWinThread* thread = AfxGetThread(); thread != nullptr && thread->m_pMainWnd == window)
        thread->m_pMainWnd = nullptr;
    if (CWinApp* application = AfxGetApp(); application != nullptr && application->m_pMainWnd == window)
        application->m_pMainWnd = nullptr;
}

BOOL PumpInto(MSG& message);

} // namespace velmora::platform::afx

struct AfxAppAccess {
    // The module's name without its folder and extension.
    static std::u16string ModuleName()
    {
        // Zeroed so that the name comes out empty if GetModuleFileNameW fails and writes nothing.
        WCHAR path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::u16string name(path);
        // The folder ends at the last slash of either kind, then only the last dot's suffix goes.
        // For example, C:\Apps\Tool.v2.exe becomes Tool.v2.
        if (const auto slash = name.find_last_of(u"\\/"); slash != std::u16string::npos)
            name.erase(0, slash + 1);
        // dot > 0 keeps a name that is only a leading-dot word, such as .profile, whole.
        if (const auto dot = name.rfind(u'.'); dot != std::u16string::npos && dot > 0)
            name.erase(dot);
        return name;
    }

    static void TakeNames(CWinApp& application)
    {
        // Names are filled only when empty, so a name given to the constructor wins. The raw
        // pointers are reset each time because they point into the strings just assigned.
        if (application.m_exeName.empty()) {
            application.m_exeName = ModuleName();
            application.m_pszExeName = application.m_exeName.c_str();
        }
        if (application.m_appName.empty()) {
            application.m_appName = application.m_exeName;
            application.m_pszAppName = application.m_appName.c_str();
        }
    }

    // "Software\<company>\<application>\<section>" under HKEY_CURRENT_USER;
    // empty without a registry key.
    static std::u16string SectionKey(CWinApp& application, LPCWSTR section)
    {
        // Without SetRegistryKey no path is built, so the profile calls return FALSE instead of
        // writing straight under Software.
        if (application.m_registryKey.empty() || section == nullptr)
            return {};
        // Names are taken here too, so that profile calls work even before AfxWinInit.
        TakeNames(application);
        return u"Software\\" + application.m_registryKey + u"\\" + application.m_appName + u"\\" + section;
    }

    static void SetCommandLine(CWinApp& application, LPWSTR commandLine)
    {
        // m_lpCmdLine points into m_commandLine and stays valid only until the next
        // SetCommandLine. A null command line gives an empty string.
        application.m_commandLine = commandLine != nullptr ? commandLine : u"";
        application.m_lpCmdLine = application.m_commandLine.data();
    }
};

namespace {

// Closes a registry key when it goes.
struct Key {
    // Closed on every return path, including the failure returns after a successful open or
    // create.
    HKEY handle = nullptr;
    ~Key()
    {
        if (handle != nullptr)
            RegCloseKey(handle);
    }
};

} // namespace

// --- Threads ---------------------------------------------------------------------------

CWinThread::~CWinThread()
{
    // The slot is cleared only while it still names this object, so destroying a replaced thread
    // object leaves the newer one in place.
    if (State().thread == this)
        State().thread = nullptr;
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::Run()
{
    // idle starts true, so idle work runs before the first message. OnIdle is passed 0, 1, 2 and
    // so on until it returns FALSE, and the count restarts only after a message that IsIdleMessage
    // accepts.
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        MSG waiting{};
        // PM_NOREMOVE only looks, and the message stays queued for PumpMessage.
        while (idle && !::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++))
                idle = false;
        // Everything already queued is drained before idle work is considered again. When
        // PumpMessage returns FALSE, the loop ends with ExitInstance's value.
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage()
{
    return PumpInto(m_msgCur);
}

BOOL CWinThread::OnIdle(LONG)
{
    // Temporary objects from FromHandle are dropped on each idle pass. Returning FALSE stops idle
    // calls until the next idle message.
    DeleteTemporaryWindows();
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* message)
{
    return AfxIsIdleMessage(message);
}

int CWinThread::ExitInstance()
{
    // Run calls this right after PumpMessage returned FALSE, so this is the wParam of the message
    // that ended the loop.
    return static_cast<int>(m_msgCur.wParam);
}

CWnd* CWinThread::GetMainWnd()
{
    return m_pMainWnd;
}

// --- The application -----------------------------------------------------------------------

CWinApp::CWinApp(LPCWSTR appName)
{
    if (appName != nullptr) {
        m_appName = appName;
        m_pszAppName = m_appName.c_str();
    }
    // Each construction replaces the global application and claims the calling thread, so the last
    // one built wins.
    g_application.store(this);
    State().thread = this;
}

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    // The global is cleared only if it still points here, so a later application is not forgotten.
    // The thread slot is cleared by ~CWinThread, which runs after this.
    g_application.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitApplication()
{
    return TRUE;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG count)
{
    return CWinThread::OnIdle(count);
}

int CWinApp::ExitInstance()
{
    return CWinThread::ExitInstance();
}

void CWinApp::SetRegistryKey(LPCWSTR company)
{
    m_registryKey = company != nullptr ? company : u"";
    // An empty company name counts as no key, which keeps the profile calls off.
    m_pszRegistryKey = m_registryKey.empty() ? nullptr : m_registryKey.c_str();
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes)
{
    const std::u16string path = AfxAppAccess::SectionKey(*this, section);
    // A null buffer with zero bytes is allowed and writes an empty value.
    if (path.empty() || entry == nullptr || (data == nullptr && bytes != 0))
        return FALSE;
    Key key;
    // RegCreateKeyExW also creates any keys missing along the path.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key.handle, nullptr) !=
        ERROR_SUCCESS)
        return FALSE;
    return RegSetValueExW(key.handle, entry, 0, REG_BINARY, data, bytes) == ERROR_SUCCESS ? TRUE : FALSE;
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes)
{
    if (data == nullptr || bytes == nullptr)
        return FALSE;
    *data = nullptr;
    *bytes = 0;
    // Both outputs are already reset, so every failure below leaves them null and 0.
    const std::u16string path = AfxAppAccess::SectionKey(*this, section);
    if (path.empty() || entry == nullptr)
        return FALSE;
    Key key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.handle) != ERROR_SUCCESS)
        return FALSE;
    DWORD type = 0;
    DWORD size = 0;
    // The first query only asks for the size, and a value of any other type is refused.
    if (RegQueryValueExW(key.handle, entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return FALSE;
    // The caller owns the returned buffer and frees it with delete[]. A zero-size value still
    // gives a non-null allocation.
    auto copy = std::make_unique<BYTE[]>(size);
    // If the value grew between the two queries, this call fails and nothing is handed out.
    if (RegQueryValueExW(key.handle, entry, nullptr, &type, copy.get(), &size) != ERROR_SUCCESS)
        return FALSE;
    *data = copy.release();
    *bytes = size;
    return TRUE;
}

// --- The framework on a thread ------------------------------------------------------------------

CWinApp* AfxGetApp()
{
    return g_application.load();
}

CWinThread* AfxGetThread()
{
    return State().thread;
}

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* application = AfxGetApp();
    // Falls back to the executable's module when there is no application or it has no instance
    // yet.
    return application != nullptr && application->m_hInstance != nullptr ? application->m_hInstance
                                                                          : GetModuleHandleW(nullptr);
}

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    // ShouldFail can make initialization fail before any state is touched.
    if (velmora::platform::ShouldFail("AfxWinInit"))
        return FALSE;
    CWinApp* application = AfxGetApp();
    // With no application object there is nothing to fill, and that counts as success.
    if (application == nullptr)
        return TRUE;
    // Points this thread's slot at the application again, so that AfxGetThread and AfxGetMainWnd
    // find it on the calling thread.
    State().thread = application;
    application->m_hInstance = instance != nullptr ? instance : GetModuleHandleW(nullptr);
    application->m_nCmdShow = showCommand;
    AfxAppAccess::SetCommandLine(*application, commandLine);
    AfxAppAccess::TakeNames(*application);
    return TRUE;
}

void AfxWinTerm()
{
    // Handles are collected first, because destroying windows during EnumThreadWindows would
    // change the set it walks.
    std::vector<HWND> windows;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Destroying one window may destroy others (those it owns).
    for (HWND window : windows)
        if (IsWindow(window))
            DestroyWindow(window);
    // Runs last, so objects that FromHandle made during the destruction are dropped too.
    DeleteTemporaryWindows();
}

BOOL AfxOleInit()
{
    // Does no work other than the failure point.
    return velmora::platform::ShouldFail("AfxOleInit") ? FALSE : TRUE;
}
