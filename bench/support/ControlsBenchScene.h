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

#include <memory>
#include <string_view>

namespace velmora::bench {

struct ControlsBenchScene
{
    void Open(std::string_view documents, int width, int height)
    {
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(documents);
        app.Renderer().logText = false;
        HV::RegisterStandardControls(*app.GetControlFactory());
        velmora::test::RegisterPlainControls(*app.GetControlFactory());
        window = std::make_unique<velmora::test::HeadlessWindow>(width, height);
        window->recordCalls = false;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
        root->LoadRootControl(u"main");
    }

    // Takes the control tree down; the benchmark drops its own pointers into
    // it first.
    void Close()
    {
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
    }

    velmora::test::TestApplication app;
    std::unique_ptr<velmora::test::HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

} // namespace velmora::bench
