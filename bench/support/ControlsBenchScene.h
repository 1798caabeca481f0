// The scene the standard controls' benchmarks measure in: the test
// application with the standard controls and the plain test controls, its
// "main" control in a headless window over the recording renderer (neither
// text nor window calls logged), and notifications pooled as the
// application's start-up leaves them.
#pragma once

#include "ControlBase/RootWindow.h"
#include "Controls/StandardControls.h"
#include "Notification/Notification.h"

#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace velmora::bench {

// A root window over the application's recording renderer in a new headless
// window of that size (its calls not logged), known to the application.
inline void OpenHeadlessRoot(velmora::test::TestApplication& app, int width, int height,
                             std::unique_ptr<velmora::test::HeadlessWindow>& window, HV::RCPtr<HV::LRootWindow>& root)
{
    window = std::make_unique<velmora::test::HeadlessWindow>(width, height);
    window->recordCalls = false;
    root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
    window->Attach(root.Get(), &app.Renderer());
    app.AddRootWindow(root);
}

// Takes that root window and its control tree down; the window stays.
inline void CloseHeadlessRoot(velmora::test::TestApplication& app, velmora::test::HeadlessWindow& window,
                              HV::RCPtr<HV::LRootWindow>& root)
{
    window.Detach();
    app.RemoveRootWindow(root.Get());
    root = nullptr;
}

struct ControlsBenchScene
{
    void Open(std::string_view documents, int width, int height)
    {
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(documents);
        app.Renderer().logText = false;
        HV::RegisterStandardControls(*app.GetControlFactory());
        velmora::test::RegisterPlainControls(*app.GetControlFactory());
        OpenHeadlessRoot(app, width, height, window, root);
        root->LoadRootControl(u"main");
    }

    // Takes the control tree down; the benchmark drops its own pointers into
    // it first.
    void Close()
    {
        CloseHeadlessRoot(app, *window, root);
    }

    velmora::test::TestApplication app;
    std::unique_ptr<velmora::test::HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

// The one scene of a benchmark program, made at first use. Its window stays
// (the platform's thread state is gone by exit), but its control tree goes at
// exit, before the payload pools the tree draws on: a scene's `ReleaseTree`
// drops its own pointers and closes it.
template <class SceneType>
SceneType& TheBenchScene()
{
    static SceneType* scene = [] {
        auto* made = new SceneType;
        std::atexit([] { TheBenchScene<SceneType>().ReleaseTree(); });
        return made;
    }();
    return *scene;
}

} // namespace velmora::bench
