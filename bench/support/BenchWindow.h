// The window the model benchmarks measure in: the test application's "main"
// control from a one-skin tree of plain test controls, in a shown 800 x 600
// OS window over the recording renderer (text not logged), with notifications
// pooled as the application's start-up leaves them and whatever showing the
// window queued already dispatched.
#pragma once

#include "Application/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "Notification/Notification.h"

#include "SkinDocuments.h"
#include "TestApplication.h"

namespace velmora::bench {

inline HV::OSWindow* OpenBenchWindow(velmora::test::TestApplication& app, const char* tree, const char16_t* className)
{
    HV::LNotification::SetPooling(true);
    app.LoadDocuments(velmora::test::OneSkin(tree));
    app.Renderer().logText = false;
    velmora::test::RegisterPlainControls(*app.GetControlFactory());
    auto* window = new HV::OSWindow;
    window->CreateEx(0, className, u"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr);
    window->AttachRootWindow(HV::RCPtr<HV::LRenderer>(&app.Renderer()));
    window->GetRootWindow()->LoadRootControl(u"main");
    window->ShowWindow(SW_SHOW);
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    return window;
}

} // namespace velmora::bench
