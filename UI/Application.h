// The control panel's application: its settings files and their version,
// its main control, its data folders, the command-line switch that chooses
// the GDI+ renderer, its own cursors, and the start-up that registers the
// views and creates the device parameter engine.
#pragma once

#include "Application/ApplicationBaseWin.h"
#include "Controls/StandardControls.h"
#include "RootModuleEngine.h"

#include <cstdint>
#include <span>

class LApplication : public HV::LApplicationBase<LApplication>
{
public:
    LApplication(const HV::RCPtr<HV::LControlFactory>& factory, const HV::String& commandLine,
                 HMODULE module = nullptr);
    // The engine goes first: its end stops its thread and unloads the
    // client library while the application still stands.
    ~LApplication() override;

    // "renderer_gdi" after '-' or '/', in any letter case, stores the GDI+
    // renderer in the machine's settings. 0.
    HRESULT ProcessCommandLine(const HV::String& commandLine) override;
    HV::String GetSettingsVersion() const;
    HV::String GetMainControlName() const override;
    // The program's own drop cursors; none for the splitter, rotation and
    // magnifier names; the system's for the others.
    HV::CursorHandle GetCursorByName(const HV::String& name) const override;
    // The data folders lie in "<company>\{device GUID}"; the other kinds are
    // the framework's.
    HV::String GetFolder(int kind) const override;
    // Scope 1 "UserSettings.ini", 0 "AppSettings.ini", each opened at the
    // first call that finds it closed; 0 for another scope or while the
    // file cannot be opened.
    std::uint32_t GetSettingsHandle(int scope) const override;
    // 0 OpenGL, 1 GDI+ (without a setting), 2 Direct3D 9: read from the
    // machine's settings once per process.
    int GetRendererType() const;
    // Stores the renderer type in the machine's settings; true unless the
    // store refuses.
    bool SetRendererType(int type);
    // The framework's start-up, then the views and the engine; with two
    // skins the screen's resolution picks one. The framework's result.
    HRESULT RunApplicationStartup() override;
    // Asks the main window's main control; yes without one.
    bool CanExit() override;

private:
    std::uint32_t OpenSettings(int folderKind, const char16_t* fileName) const;

    HV::RCPtr<LRootModuleEngine> m_engine;
    mutable std::uint32_t m_machineSettings = 0;
    mutable std::uint32_t m_userSettings = 0;
};

// The control panel's view classes by their layout names, in the order the
// start-up registers them (after the framework's standard classes).
std::span<const HV::StandardControlClass> GetControlPanelViewClasses();
// Registers every view class that has a creator, in that order.
void RegisterControlPanelViews(HV::LControlFactory& factory);
