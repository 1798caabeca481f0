/*
 * Runs a framework application whose behaviour beyond the defaults comes from a process-wide
 * script reached through Script(). Each override records an event, calls the script's hook when
 * one is set, and defers to the base class. The host object is made by a static initialiser before
 * the entry runs, and it takes its splash path from the same script.
 */
#include "ProbeProgram.h"

#include "ControlBase/ControlCreator.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenter.h"


namespace velmora::test {

ProbeScript& Script()
{
    // A function-local static, so it already exists when static initialisers such as g_hostMade
    // first use it.
    static ProbeScript script;
    return script;
}

namespace {

void Note(const std::string& event)
{
    // The event is stored before the listener hears it, so the listener finds it already in
    // events.
    Script().events.push_back(event);
    if (Script().onEvent)
        Script().onEvent(event);
}

// The host, with a splash image when the script names one.
class ProbeHostObject : public HV::MFCFrameworkApp<ProbeApplication>
{
public:
    HV::String GetSplashImagePath() override
    {
        if (Script().splashImage.empty())
            return MFCFrameworkApp::GetSplashImagePath();
        return HV::String(Script().splashImage.c_str());
    }
};

} // namespace

HV::MFCFrameworkApp<ProbeApplication>& ProbeHost()
{
    // The process's one host object, made before the entry runs.
    static ProbeHostObject host;
    return host;
}

namespace {

// Made by a static initialiser, as a program's host object is.
[[maybe_unused]] const bool g_hostMade = (ProbeHost(), true);

} // namespace

ProbeApplication::ProbeApplication(const HV::RCPtr<HV::LControlFactory>& factory, const HV::String& commandLine,
                                   HMODULE module)
    : LApplicationBase(factory, commandLine, module)
{
}

ProbeApplication::~ProbeApplication()
{
    // A handle of 0 means the ini was never opened, so only an opened file is closed.
    if (m_userSettings != 0)
        GetSettingsStoreImpl()->CloseIniFile(m_userSettings, 0);
    // This skips Note on purpose: "destroyed" reaches the listener only and never enters events.
    if (Script().onEvent)
        Script().onEvent("destroyed");
}

bool ProbeApplication::CanExit()
{
    Note("can exit");
    return Script().canExit;
}

HRESULT ProbeApplication::RunApplicationStartup()
{
    Note("startup");
    if (Script().duringStartup)
        Script().duringStartup(*this);
    // The user's settings keep the skin from run to run.
    GetSettingsStoreImpl()->OpenIniFile(GetFolder(HV::FolderLocalData) + HV::String(u"\\UserSettings.ini"),
                                        u"1_0_0", GetProductName(), m_userSettings);
    const HRESULT framework = LApplicationBase::RunApplicationStartup();
    // A negative framework result is returned unchanged, which skips the control registration and
    // the scripted result.
    if (framework < 0)
        return framework;
    GetControlFactory()->RegisterControlCreateFunction(u"Probe.Main", &HV::CreateControlOfClass<HV::LControl>);
    const HRESULT scripted = Script().startupResult;
    if (HV::IsQuietStartupResult(scripted))
        PostQuitMessage(0);
    return scripted;
}

HRESULT ProbeApplication::CreateMainWindow(int rendererType)
{
    // Failing here skips the base call and records no "main window" event.
    if (Script().createMainWindowFails)
        return E_FAIL;
    const HRESULT created = LApplicationBase::CreateMainWindow(rendererType);
    // The event is noted after the base call, whatever that call returned.
    Note("main window");
    return created;
}

void ProbeApplication::BeforeMessageLoop()
{
    Note("loop");
    if (Script().beforeLoop)
        Script().beforeLoop(*this);
}

bool ProbeApplication::OnIdle(bool firstPass)
{
    const bool more = LApplicationBase::OnIdle(firstPass);
    // Without an afterIdle hook the base's answer stands; with one, the hook receives that answer
    // and decides.
    return Script().afterIdle ? Script().afterIdle(*this, firstPass, more) : more;
}

HRESULT ProbeApplication::OnCopyData(const HV::String& text)
{
    // The text is narrowed once, so the event reads, for example, "copy data --open x".
    const std::string narrow(text.ToNarrow().GetData());
    Note("copy data " + narrow);
    if (Script().onCopyData)
        Script().onCopyData(*this, narrow);
    return LApplicationBase::OnCopyData(text);
}

HRESULT ProbeApplication::Shutdown()
{
    Note("shutdown");
    return LApplicationBase::Shutdown();
}

} // namespace velmora::test

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand)
{
    return HV::FrameworkWinMain(instance, previous, commandLine, showCommand, -1);
}
