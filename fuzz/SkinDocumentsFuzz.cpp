// The skin and string-table documents as the control panel meets them at
// start-up. The input is the skin document, a line "<!-- string tables -->",
// then the application's string-table document; both become the program's
// resources ("APP_SKINS", "APP_STRINGS"), beside its images.
//
// The target starts the panel as its entry does: the string tables and skins
// read (a string document that does not read whole ends the start, as it
// ends the program's), the application's start-up (its hot keys read from
// the strings), the main window made from the skin's main control with a
// GDI+ renderer (headless, on virtual time), shown and painted, and the
// first idle passes. Then it paints the last skin too, builds the context
// menus of every control from their string tables as a right click would,
// and ends the program as its exit request does. A failure the program
// raises ends the run as the program's entry ends it. Sanitizer reports,
// hangs and what the input leaves alive are the findings.
#include "FuzzSupport.h"
#include "ProgramResources.h"

#include "Application.h"

#include "Application/OSWindow.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationCenter.h"

#include "RegistryControl.h"
#include "platform/Clock.h"
#include "ui/Windows.h"

#include <exception>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSeparator = "\n<!-- string tables -->\n";

void Pump()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Every control of the tree, parents first.
std::vector<HV::RCPtr<HV::LControl>> AllControls(const HV::RCPtr<HV::LControl>& root)
{
    std::vector<HV::RCPtr<HV::LControl>> all;
    if (root)
        all.push_back(root);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::uint32_t c = 0; c < all[i]->GetChildren().GetCount(); ++c)
            all.push_back(all[i]->GetChildren().GetAt(c, 0));
    return all;
}

// What the program does with its windows once started: the first idle
// passes paint them; the last skin is applied and painted; every control's
// context menus are read.
void RunStarted(LApplication& app)
{
    app.Run();
    Pump();
    const std::int32_t skins = static_cast<std::int32_t>(app.GetControlFactory()->GetSkins().GetCount());
    if (skins > 1) {
        app.SetSkin(skins - 1);
        app.OnIdle(true);
        Pump();
        // Back to the first, which the next input's start finds stored.
        app.SetSkin(0);
    }
    for (const HV::RCPtr<HV::LRootWindow>& window : app.GetRootWindows())
        for (const HV::RCPtr<HV::LControl>& control : AllControls(window->GetRootControl())) {
            HV::RCPtrArray<HV::LMenuDescriptor, 1, 0> menus;
            control->BuildContextMenus(menus);
        }
}

// The program's exit: the exit request closes the windows; a window its
// main control keeps open goes as the program's end takes it down.
void End(std::unique_ptr<LApplication>& app)
{
    app->OnExitRequest();
    Pump();
    std::vector<HWND> windows;
    for (const HV::RCPtr<HV::LRootWindow>& window : app->GetRootWindows())
        windows.push_back(HV::GetRootWindowHandle(*window));
    for (HWND window : windows)
        if (IsWindow(window))
            SendMessageW(window, WM_CLOSE, 0, 0);
    Pump();
    for (HWND window : windows)
        if (auto* object = dynamic_cast<HV::OSWindow*>(CWnd::FromHandlePermanent(window))) {
            object->DestroyWindow();
            delete object;
        }
    app->Shutdown();
    app.reset();
}

void Start(const HV::RCPtr<HV::LControlFactory>& factory)
{
    auto app = std::make_unique<LApplication>(factory, HV::String(u"\"Velmora.exe\""));
    app->HoldSettingsUntilStarted();
    app->ProcessCommandLine(HV::String(u"\"Velmora.exe\""));
    try {
        if (app->RunApplicationStartup() >= 0) {
            app->OnStartupComplete(HV::String());
            const HRESULT created = app->CreateMainWindow(1);
            const bool loaded = created >= 0 && !app->GetRootWindows().empty() &&
                                app->GetRootWindows().front()->LoadRootControl(app->GetMainControlName()) >= 0;
            app->CommitStartupSettings();
            if (loaded) {
                if (const HWND main = app->GetMainWindowHandle()) {
                    ShowWindow(main, SW_SHOW);
                    UpdateWindow(main);
                }
                RunStarted(*app);
            }
        } else {
            app->CommitStartupSettings();
        }
    } catch (const std::exception&) {
        // The program's entry closes the main window and lets the
        // application go.
    }
    End(app);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    velmora::fuzz::PrepareProcess();
    // The program interns every notification name it meets and caches fonts
    // and images, so nearly every input ends with more blocks than it
    // started with, and libFuzzer would scan the heap for leaks after each:
    // a third of the speed. Leaks still end the run, reported at exit.
    velmora::fuzz::AddDefaultFlag(argc, argv, "-detect_leaks=0");
    using namespace std::chrono_literals;
    velmora::platform::UseVirtualTime(10s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find(kSeparator);
    const std::size_t skinsSize = cut == std::string_view::npos ? size : cut;
    const std::size_t stringsAt = cut == std::string_view::npos ? size : cut + kSeparator.size();

    velmora::platform::ResetRegistryForTests();
    const velmora::fuzz::LeakScope leaks;
    {
        const velmora::fuzz::ProgramResource skins(u"HVXML", u"APP_SKINS", data, skinsSize);
        const velmora::fuzz::ProgramResource strings(u"HVXML", u"APP_STRINGS", data + stringsAt, size - stringsAt);
        HV::RCPtr<HV::LControlFactory> factory(new HV::LControlFactory(u"Velmora"));
        const HRESULT loaded = factory->Initialize(u"::", 0x0409);
        if (loaded >= 0 && factory->IsApplicationStringDocumentWhole())
            Start(factory);
    }
    HV::LNotificationCenterManager::ReleaseInstance();
    velmora::platform::RunUntilIdle();
    leaks.Check("skin_documents");
    return 0;
}
