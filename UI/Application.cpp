/*
 * Implements the control panel's application on top of the framework base class. Start-up
 * registers the panel's view classes with the control factory, creates the root module engine and
 * hands it to the base, and, when there are two skins, picks one by screen DPI. The two settings
 * files are opened at first use and their handles are cached. The renderer type is read from the
 * machine settings once and kept in a process-wide atomic; the command-line switch writes only the
 * setting, so the change takes effect when the setting is next read.
 */
#include "Application.h"

#include "Common/BufferSizePanel.h"
#include "Common/DriverStandardPropertiesPanel.h"
#include "Common/MainControl.h"
#include "Common/SampleRatePanel.h"
#include "DeviceView.h"

#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"

#include <atomic>

namespace {

// Passed with every settings file that is opened.
constexpr char16_t kSettingsVersion[] = u"1_0_0";
constexpr char16_t kRendererTypeKey[] = u"RendererType";
// The last part of both data folder paths built in GetFolder.
constexpr char16_t kDataFolder[] = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
constexpr int kGdiPlusRenderer = 1;
// Screens above this many dots per inch get the second (large) skin.
constexpr int kLargeSkinAboveDpi = 159;

// The renderer type as read from the settings; -1 until read.
std::atomic<int> g_rendererType{-1};

// The view classes enter here as they join the control panel.
const HV::StandardControlClass kViewClasses[] = {
    {u"ControlPanel.MainControl", &HV::CreateControlOfClass<HV::LMainControl>},
    {u"ControlPanel.Panel.DriverStandardProperties", &HV::CreateControlOfClass<HV::LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Device", &HV::CreateControlOfClass<HV::LDeviceView>},
    {u"ControlPanel.Panel.SampleRate", &HV::CreateControlOfClass<HV::LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", &HV::CreateControlOfClass<HV::LBufferSizePanel>},
};

} // namespace

std::span<const HV::StandardControlClass> GetControlPanelViewClasses()
{
    return kViewClasses;
}

void RegisterControlPanelViews(HV::LControlFactory& factory)
{
    // Entries without a creator are skipped, and the array's order is kept.
    for (const HV::StandardControlClass& entry : kViewClasses)
        if (entry.creator != nullptr)
            factory.RegisterControlCreateFunction(entry.name, entry.creator);
}

LApplication::LApplication(const HV::RCPtr<HV::LControlFactory>& factory, const HV::String& commandLine,
                           HMODULE module)
    : LApplicationBase(factory, commandLine, module)
{
}

LApplication::~LApplication()
{
    // The engine is detached from the base before this object's own reference is released.
    SetRootModuleEngine(nullptr);
    m_engine = nullptr;
}

HRESULT LApplication::ProcessCommandLine(const HV::String& commandLine)
{
    // Lowering the text first lets the switch match in any letter case.
    const HV::String lowered = commandLine.ToLower();
    const std::u16string_view text(lowered.GetData(), lowered.GetLength());
    const auto isSwitchStart = [](char16_t c) { return c == u'-' || c == u'/'; };
    std::size_t position = 0;
    while (true) {
        // A switch runs from '-' or '/' to the next space or switch start. Example: "/renderer_gdi
        // -x" gives the name "renderer_gdi" (positions 1 to 12), then "x".
        const std::size_t start = text.find_first_of(u"-/", position);
        if (start == std::u16string_view::npos)
            return 0;
        std::size_t end = start + 1;
        while (end < text.size() && !isSwitchStart(text[end]) && text[end] != u' ')
            ++end;
        if (text.substr(start + 1, end - start - 1) == u"renderer_gdi")
            SetRendererType(kGdiPlusRenderer);
        position = end;
    }
}

HV::String LApplication::GetSettingsVersion() const
{
    return HV::String(kSettingsVersion);
}

HV::String LApplication::GetMainControlName() const
{
    return HV::String(u"mainControl");
}

HV::CursorHandle LApplication::GetCursorByName(const HV::String& name) const
{
    // Loads the cursor from this program's own module by resource ID.
    const auto programCursor = [this](WORD id) {
        return reinterpret_cast<HV::CursorHandle>(LoadCursorW(GetModule(), MAKEINTRESOURCEW(id)));
    };
    if (name == HV::kCursorDropMove)
        return programCursor(102);
    if (name == HV::kCursorDropCopy)
        return programCursor(103);
    // These names give a null handle.
    for (const HV::String* none : {&HV::kCursorSplitV, &HV::kCursorSplitH, &HV::kCursorRotate, &HV::kCursorMag,
                                   &HV::kCursorMagPlus, &HV::kCursorMagMinus})
        if (name == *none)
            return 0;
    return LApplicationBase::GetCursorByName(name);
}

HV::String LApplication::GetFolder(int kind) const
{
    if (kind == HV::FolderCommonData || kind == HV::FolderLocalData)
        return HV::GetApplicationFolder(GetModule(), kind, GetCompanyName(), HV::String(kDataFolder));
    return LApplicationBase::GetFolder(kind);
}

std::uint32_t LApplication::OpenSettings(int folderKind, const char16_t* fileName) const
{
    std::uint32_t handle = 0;
    // The handle stays 0 unless OpenIniFile fills one in.
    GetSettingsStoreImpl()->OpenIniFile(GetFolder(folderKind) + HV::String(u"\\") + HV::String(fileName),
                                        kSettingsVersion, GetProductName(), handle);
    return handle;
}

std::uint32_t LApplication::GetSettingsHandle(int scope) const
{
    switch (scope) {
    case 1:
        // 0 means not open, so a failed open is retried on the next call.
        if (m_userSettings == 0)
            m_userSettings = OpenSettings(HV::FolderLocalData, u"UserSettings.ini");
        return m_userSettings;
    case 0:
        if (m_machineSettings == 0)
            m_machineSettings = OpenSettings(HV::FolderCommonData, u"AppSettings.ini");
        return m_machineSettings;
    default:
        return 0;
    }
}

int LApplication::GetRendererType() const
{
    // -1 means not yet read. Threads that all find -1 each read the setting, and the last store
    // wins.
    const int cached = g_rendererType.load();
    if (cached >= 0)
        return cached;
    // GDI+ is both the store's default and the value used if the store fills in nothing.
    std::int32_t type = kGdiPlusRenderer;
    GetSettingsStoreImpl()->GetIniValueInt(GetSettingsHandle(0), kRendererTypeKey, kGdiPlusRenderer, type);
    g_rendererType.store(type);
    return type;
}

bool LApplication::SetRendererType(int type)
{
    return GetSettingsStoreImpl()->SetIniValueInt(GetSettingsHandle(0), kRendererTypeKey, type) >= 0;
}

HRESULT LApplication::RunApplicationStartup()
{
    const HRESULT result = LApplicationBase::RunApplicationStartup();
    // Views and the engine are set up only after a successful base start-up; the skin choice below
    // runs either way.
    if (result >= 0) {
        if (GetControlFactory())
            RegisterControlPanelViews(*GetControlFactory());
        m_engine = LRootModuleEngine::Create();
        SetRootModuleEngine(m_engine);
        m_engine->Initialize(0);
    }
    // Example: 120 dpi gives skin 0, 192 gives skin 1, and exactly 159 still gives skin 0.
    if (GetControlFactory() && GetControlFactory()->GetSkins().GetCount() == 2) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        SetSkin(dpi > kLargeSkinAboveDpi ? 1 : 0);
    }
    return result;
}

bool LApplication::CanExit()
{
    if (GetRootWindows().empty())
        return true;
    const HV::RCPtr<HV::LControl> root = GetRootWindows().front()->GetRootControl();
    // Only the first root window's main control is asked; any other root control allows the exit.
    if (const auto* mainControl = dynamic_cast<const HV::LMainControl*>(root.Get()))
        return mainControl->CanExit();
    return true;
}
