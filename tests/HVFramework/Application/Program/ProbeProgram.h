// The framework's probe program: a small framework application with its own
// skins, texts and version block, run by the tests in their own process
// through wWinMain, and as a program of its own. What it does beyond the
// framework's defaults a script decides: the tests set it directly, the
// program from its environment.
#pragma once

#include "Application/ApplicationBaseWin.h"
#include "Application/FrameworkWinMain.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

class ProbeApplication;

struct ProbeScript {
    // What the start-up answers after the framework's; a quiet result posts
    // the quit first, as an application that asked to end would.
    HRESULT startupResult = 0;
    bool createMainWindowFails = false;
    std::u16string mainControl = u"mainControl";
    int rendererType = 1;
    bool canExit = true;
    // The splash image's path; empty: the framework's choice.
    std::u16string splashImage;
    // Runs as the application's start-up begins, before any window exists.
    std::function<void(ProbeApplication&)> duringStartup;
    // Runs when a second start hands over its command line.
    std::function<void(ProbeApplication&, const std::string& text)> onCopyData;
    // Runs once the main window is shown, before the message loop.
    std::function<void(ProbeApplication&)> beforeLoop;
    // Runs after each idle pass of the application with the pass's answer,
    // which it may change.
    std::function<bool(ProbeApplication&, bool firstPass, bool more)> afterIdle;
    // What happened, in order: "startup", "main window", "loop", "can exit",
    // "copy data <text>", "shutdown".
    std::vector<std::string> events;
    // Hears each of those as it happens, and "destroyed" when the
    // application object ends.
    std::function<void(const std::string& event)> onEvent;
};
ProbeScript& Script();

class ProbeApplication : public HV::LApplicationBase<ProbeApplication>
{
public:
    ProbeApplication(const HV::RCPtr<HV::LControlFactory>& factory, const HV::String& commandLine, HMODULE module);
    ~ProbeApplication() override;

    bool CanExit() override;
    HRESULT RunApplicationStartup() override;
    void BeforeMessageLoop() override;
    bool OnIdle(bool firstPass) override;
    HRESULT OnCopyData(const HV::String& text) override;
    HRESULT Shutdown() override;
    std::uint32_t GetSettingsHandle(int scope) const override { return scope == 1 ? m_userSettings : 0; }

    int GetRendererType() const { return Script().rendererType; }
    HV::String GetMainControlName() const override { return HV::String(Script().mainControl.c_str()); }
    HRESULT CreateMainWindow(int rendererType) override;

private:
    std::uint32_t m_userSettings = 0;
};

// The program's host object.
HV::MFCFrameworkApp<ProbeApplication>& ProbeHost();

} // namespace velmora::test
