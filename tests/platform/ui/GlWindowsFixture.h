// A fixture for tests of windows and their OpenGL contexts: the windows and
// contexts a test makes through it are gone at its end, and the pixel-format
// table is the default one at its start and again after it.
#pragma once

#include "UiControl.h"
#include "WglControl.h"
#include "ui/Wgl.h"
#include "ui/Windows.h"

#include <gtest/gtest.h>

#include <vector>

class GlWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::ConfigureWgl(velmora::platform::DefaultWglConfiguration());
        velmora::platform::ClearSwapCalls();
    }

    void TearDown() override
    {
        wglMakeCurrent(nullptr, nullptr);
        for (HGLRC context : contexts_)
            wglDeleteContext(context);
        for (HWND window : windows_)
            DestroyWindow(window);
        velmora::platform::ConfigureWgl(velmora::platform::DefaultWglConfiguration());
        EXPECT_EQ(velmora::platform::LiveGlContextCount(), 0u);
    }

    HWND MakeWindow(int x, int y, int width, int height, DWORD style, HWND parent = nullptr)
    {
        HWND window =
            CreateWindowExW(0, u"Panel", u"", style, x, y, width, height, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        return window;
    }

    // A context on `dc` with format 1, current.
    HGLRC CurrentContext(HDC dc)
    {
        EXPECT_TRUE(SetPixelFormat(dc, 1, nullptr));
        HGLRC context = wglCreateContext(dc);
        EXPECT_NE(context, nullptr);
        contexts_.push_back(context);
        EXPECT_TRUE(wglMakeCurrent(dc, context));
        return context;
    }

    // The pixel-format table holds `formats`, the rest as by default.
    static void UseFormats(std::vector<PIXELFORMATDESCRIPTOR> formats)
    {
        velmora::platform::WglConfiguration configuration = velmora::platform::DefaultWglConfiguration();
        configuration.formats = std::move(formats);
        velmora::platform::ConfigureWgl(configuration);
    }

    std::vector<HGLRC> contexts_;
    std::vector<HWND> windows_;
};
