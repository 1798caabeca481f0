// A control tree in a window, for tests: the test application with its
// recording renderer, a headless OS window, and a root window on both,
// listed with the application. Open loads the skin document and the root
// control; Idle runs the application's idle passes on virtual time.
#pragma once

#include "Application/FrameworkApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string_view>

namespace velmora::test {

class WindowFixture : public ::testing::Test
{
protected:
    ~WindowFixture() override { Close(); }

    // A window of that client size whose root window is listed with the
    // application; no root control yet.
    void MakeWindow(LONG width, LONG height)
    {
        window = std::make_unique<HeadlessWindow>(width, height);
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
    }

    // The skin document as the application's (the plain control class
    // registered for the test class names), a window of that size, and the
    // skin's control `rootName` as its root control. Returns
    // LoadRootControl's result.
    HRESULT Open(std::string_view skins, const char16_t* rootName, LONG width, LONG height)
    {
        if (!skins.empty()) {
            app.LoadDocuments(skins);
            RegisterPlainControls(*app.GetControlFactory());
        }
        MakeWindow(width, height);
        return root->LoadRootControl(rootName);
    }

    // Paints what is pending and returns what was drawn.
    const std::vector<RenderRecord>& PaintNow()
    {
        app.Renderer().ClearRecords();
        window->PaintNow();
        return app.Renderer().records;
    }

    // n idle passes, each after `seconds` of virtual time.
    void Idle(int n, double seconds)
    {
        for (int i = 0; i < n; ++i) {
            velmora::platform::RunFor(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double>(seconds)));
            app.OnIdle(true);
        }
    }

    // Takes the window down: the root window leaves the application's list
    // and lets its tree go.
    void Close()
    {
        if (!root)
            return;
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
        window.reset();
    }

    HV::RCPtr<HV::LControl> RootControl() const { return root ? root->GetRootControl() : nullptr; }

    TestApplication app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

} // namespace velmora::test
