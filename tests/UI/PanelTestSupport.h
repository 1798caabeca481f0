// The control panel under test: its application object made from small test
// documents that use the shipped control names, started over the engine and
// the stand-in client library (installed or not), with the main window's
// tree in a headless window, on virtual time. The driver standard properties
// panel is stood in for by a panel that records what reaches it.
#pragma once

#include "Application.h"
#include "Common/MainControl.h"
#include "Common/ViewModules.h"
#include "DeviceView.h"

#include "ControlBase/ControlCreator.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Panel.h"
#include "Notification/NotificationCenter.h"

#include "ControlsTestSupport.h"
#include "EngineTestSupport.h"
#include "HeadlessWindow.h"
#include "RecordingRenderer.h"
#include "TestResources.h"

#include "ShellControl.h"
#include "UiControl.h"
#include "platform/Clock.h"
#include "platform/ModuleTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::test {

namespace pl = velmora::paramlib;

// Records the values and attached states the device view hands on; a test
// may react to a value as a real panel would.
class TestPropertiesPanel : public HV::LPanel, public HV::IDriverStandardPropertiesView
{
public:
    TestPropertiesPanel(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : LPanel(parent, name, false)
    {
    }
    using LPanel::GetParent;

    void SetAttached(bool attached) override { attached_.push_back(attached); }
    int SetParamValueLocal(const HV::ParamDescriptor& descriptor, const HV::Variant& value, bool) override
    {
        received_.emplace_back(descriptor.ID, value);
        if (onValue)
            onValue(*this, descriptor, value);
        return 0;
    }

    // The root of the views' modules: the main control.
    IRootModule& Root() { return dynamic_cast<IRootModule&>(*GetTopModule()); }

    std::vector<bool> attached_;
    std::vector<std::pair<std::int32_t, HV::Variant>> received_;
    std::function<void(TestPropertiesPanel&, const HV::ParamDescriptor&, const HV::Variant&)> onValue;
};

// A part of a view: a control of `className` with fourteen looks.
inline std::string Part(std::string_view className, std::string_view name)
{
    return "<SubControl Class=\"" + std::string(className) + "\" Name=\"" + std::string(name) +
           "\" XSizeAbs=\"20\" YSizeAbs=\"20\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";
}

// The device view's parts as the shipped skin has them.
inline std::string DeviceParts()
{
    return Part("ControlPanel.Panel.DriverStandardProperties", "panelDriverStandardProperties") +
           Part("Framework.Label", "labelProductName") + Part("Framework.Button", "buttonStreamingStatus") +
           Part("Framework.Button", "buttonHardwareAttachedState") + Part("Framework.Label", "labelVersionNumber") +
           Part("Framework.Button", "buttonSupport");
}

// The skins document: "mainControl" holding `mainChildren` (by default the
// device view with `deviceParts`).
inline std::string PanelSkins(const std::string& deviceParts = DeviceParts(), std::string mainChildren = {})
{
    if (mainChildren.empty())
        mainChildren = "<SubControl Class=\"ControlPanel.View.Device\" Name=\"viewDevice\" XSizeAbs=\"200\" "
                       "YSizeAbs=\"100\"><Skin Name=\"C\" LookList=\"Red\">" +
                       deviceParts + "</Skin></SubControl>";
    return ControlsSkinDocument(
        "", "<SubControl Class=\"ControlPanel.MainControl\" Name=\"mainControl\" XSizeAbs=\"200\" YSizeAbs=\"100\">"
            "<Skin Name=\"C\" LookList=\"Red\">" + mainChildren + "</Skin></SubControl>");
}

// The application-wide texts the views show, and the version label's
// layout text.
inline std::string PanelStrings()
{
    return ControlsStringDocument(
        StringTable("|Tandrel", {{"ATTACHED_STATE_ATTACHED", "Hardware is Attached"},
                                 {"ATTACHED_STATE_NOT_ATTACHED", "Hardware is not Attached"},
                                 {"STREAMING_STATUS_STREAMING", "The Device Is Streaming"},
                                 {"STREAMING_STATUS_NOT_STREAMING", "The Device Is Not Streaming"},
                                 {"URL_SUPPORT", "https://support.example/velmora"},
                                 {"HARDWARE_CONFIG_ERROR_TITLE", "Error"},
                                 {"HARDWARE_CONFIG_ERROR_MESSAGE", "The Driver Interface process was not found."}}) +
        StringTable("ControlPanel.View.Device|labelVersionNumber", {{"LABEL", "N/A"}}));
}

class PanelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        if (velmora::platform::CurrentTimeMode() == velmora::platform::TimeMode::Unchosen)
            velmora::platform::UseVirtualTime(10s);
        velmora::platform::ResetRegistryForTests();
    }

    void TearDown() override
    {
        Close();
        RestoreLibrary();
        pl::ResetLibrary();
        HV::LNotificationCenterManager::ReleaseInstance();
        velmora::platform::RunUntilIdle();
    }

    // The client library installed where the registry says, with the
    // simulated device plugged in when `plugged`.
    void InstallLibrary(bool plugged = true)
    {
        engine_test::LoadRegistry(engine_test::kDriverKeyFixture);
        ASSERT_TRUE(velmora::platform::InstallModuleFile(engine_test::kInstalledLibrary, u"ParamBridge.dll"));
        if (plugged)
            pl::PlugDevice(engine_test::Device(engine_test::kDeviceKey));
    }

    // No client library at all: the engine cannot reach the process that
    // serves the devices.
    void RemoveLibrary()
    {
        m_library = velmora::platform::FindModule(u"ParamBridge.dll");
        ASSERT_TRUE(m_library);
        velmora::platform::UnregisterModule(u"ParamBridge.dll");
    }
    void RestoreLibrary()
    {
        if (m_library)
            velmora::platform::RegisterModule(u"ParamBridge.dll", *m_library);
        m_library.reset();
    }

    // The application of the documents with that command line; nothing
    // started yet.
    LApplication& Make(std::string_view skins, std::string_view strings = PanelStrings(),
                       const char16_t* commandLine = u"\"Velmora.exe\"")
    {
        m_documents = std::make_unique<TestResources>();
        if (!skins.empty())
            m_documents->AddDocument(u"APP_SKINS", skins);
        if (!strings.empty())
            m_documents->AddDocument(u"APP_STRINGS", strings);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Tandrel"));
        factory->Initialize(u"::", localeId);
        if (!realPropertiesPanel)
            factory->RegisterControlCreateFunction(u"ControlPanel.Panel.DriverStandardProperties",
                                                   &HV::CreateControlOfClass<TestPropertiesPanel>);
        app = std::make_unique<LApplication>(factory, HV::String(commandLine));
        return *app;
    }

    // Made and started, then the main window with "mainControl" opened:
    // LoadRootControl's result.
    HRESULT Open(std::string_view skins = PanelSkins(), std::string_view strings = PanelStrings())
    {
        Make(skins, strings);
        EXPECT_GE(app->RunApplicationStartup(), 0);
        return OpenMainWindow(200, 100);
    }

    // The main window of that size with "mainControl" opened:
    // LoadRootControl's result.
    HRESULT OpenMainWindow(int width, int height)
    {
        window = std::make_unique<HeadlessWindow>(width, height);
        renderer = new RecordingRenderer;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(renderer.Get()), window.get());
        window->Attach(root.Get(), renderer.Get());
        app->AddRootWindow(root);
        return root->LoadRootControl(u"mainControl");
    }

    // What the library holds is delivered, the engine's threads run, then
    // one idle pass of the user-interface thread.
    void IdlePass()
    {
        pl::WaitUntilDelivered(1000);
        velmora::platform::RunUntilIdle();
        app->OnIdle(true);
    }

    // Posts a value as the engine does, and lets the next idle pass
    // deliver it.
    void PostFromEngine(std::int32_t id, const HV::Variant& value)
    {
        HV::GetApplicationNotificationCenter()->PostNotification(
            u"NID_PARAM_MODULE_STATE_CHANGE",
            HV::ConstRCPtr<HV::LRefCountedObject>(new HV::ParamValuePair(HV::ParamDescriptor(id, HV::Variant()), value)));
        app->OnIdle(true);
    }

    template <class T>
    HV::RCPtr<T> Find(const std::u16string& path) const
    {
        return HV::RCPtr<T>(dynamic_cast<T*>(FindByPath(root->GetRootControl(), path).Get()));
    }
    HV::RCPtr<HV::LMainControl> MainControl() const { return Find<HV::LMainControl>(u""); }
    HV::RCPtr<HV::LDeviceView> DeviceView() const { return Find<HV::LDeviceView>(u"viewDevice"); }
    HV::RCPtr<TestPropertiesPanel> Panel() const
    {
        return Find<TestPropertiesPanel>(u"viewDevice/panelDriverStandardProperties");
    }

    // The window goes, then the application with its engine.
    void Close()
    {
        if (root) {
            window->Detach();
            app->RemoveRootWindow(root.Get());
            root = nullptr;
            window.reset();
        }
        if (app) {
            app->Shutdown();
            app.reset();
        }
        velmora::platform::RunUntilIdle();
        m_documents.reset();
    }

    // How Make builds the application: the strings' locale, and the real
    // driver standard properties panel in place of the recording one.
    std::uint32_t localeId = 0x0409;
    bool realPropertiesPanel = false;

    std::unique_ptr<LApplication> app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<RecordingRenderer> renderer;
    HV::RCPtr<HV::LRootWindow> root;

private:
    std::unique_ptr<TestResources> m_documents;
    std::optional<std::filesystem::path> m_library;
};

} // namespace velmora::test
