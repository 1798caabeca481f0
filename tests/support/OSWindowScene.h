// An OS window made as the application makes it (CreateEx, CreateRenderer,
// LoadRootControl, ShowWindow) around the test application's "main" control,
// with the message pump and the idle pass that scenarios drive it through.
#pragma once

#include "Application/OSWindow.h"

#include "TestApplication.h"
#include "UiControl.h"

#include <gtest/gtest.h>

namespace velmora::test {

class OSWindowScene
{
protected:
    OSWindowScene() = default;
    ~OSWindowScene()
    {
        root = nullptr;
        if (IsWindow(handle))
            delete window;
    }

    // `rendererType` as CreateRenderer takes it: 1 GDI+, 0 OpenGL. The
    // application's documents and creators are in place before.
    void OpenWindow(const char16_t* className, const char16_t* title, const RECT& frame, int rendererType)
    {
        window = new HV::OSWindow;
        EXPECT_TRUE(window->CreateEx(0, className, title, WS_POPUP, frame.left, frame.top, frame.right - frame.left,
                                     frame.bottom - frame.top, nullptr, nullptr));
        handle = window->m_hWnd;
        EXPECT_EQ(window->CreateRenderer(rendererType), 0);
        root = window->GetRootWindow();
        EXPECT_EQ(root->LoadRootControl(u"main"), 0);
        window->ShowWindow(SW_SHOW);
        Pump();
    }

    static void Pump()
    {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    // The message loop until the wake-up timer's next message, then the
    // idle pass and what it leaves to paint.
    void RunToNextTick()
    {
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (msg.message == WM_TIMER)
                break;
        }
        app.OnIdle(true);
        Pump();
    }

    POINT Screen(LONG x, LONG y) const
    {
        POINT p{x, y};
        ClientToScreen(handle, &p);
        return p;
    }

    TestApplication app;
    HV::OSWindow* window = nullptr;
    HWND handle = nullptr;
    HV::RCPtr<HV::LRootWindow> root;
};

} // namespace velmora::test
