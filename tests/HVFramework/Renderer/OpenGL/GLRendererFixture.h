// A renderer on a window of the tests' application, whose framework strings
// hold the OpenGL error texts and whose clock the test sets.
#pragma once

#include "Renderer/FontRenderer/FontRenderer.h"
#include "Renderer/OpenGL/GLRenderContextInfo.h"
#include "Renderer/OpenGL/GLRenderer.h"

#include "GLTestSupport.h"
#include "ShellControl.h"
#include "TestApplication.h"
#include "WglControl.h"
#include "platform/FailureInjection.h"

#include <gtest/gtest.h>

#include <memory>

namespace velmora::test {

// Supplies the application and fixture that the OpenGL renderer tests share. ClockedApplication
// fills the framework string table with the captions and messages the renderer shows on errors,
// and reports a millisecond clock that tests set through `now`. GLRendererTest restores the
// default WGL configuration and clears recorded swaps and message boxes before each test, makes
// one 100 × 200 window, and lets tests make the renderer and render contexts on demand. It
// remembers every window and context, so TearDown can release contexts, then the renderer, then
// windows, and finally check that no GL context is left alive.
class ClockedApplication : public TestApplication
{
public:
    ClockedApplication()
    {
        const auto& strings = GetFrameworkStringTable();
        strings->SetString(u"GL_ERROR_CAPTION", u"OpenGL Error");
        // Spelled exactly as the setup tests spell the expected box, backslashes and quotes
        // included.
        strings->SetString(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS",
                           u"wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error %d: %s.");
        strings->SetString(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", u"wglMakeCurrent failed with error %d: %s.");
        strings->SetString(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", u"SetPixelFormat failed.");
        strings->SetString(u"GL_ERROR_MESSAGE_CREATE_CONTEXT", u"wglCreateContext failed.");
        strings->SetString(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", u"ChoosePixelFormat failed.");
        strings->SetString(u"GL_ERROR_UPDATE_DRIVER",
                           u"Updating your video card driver, with the latest driver from the manufacturer of your "
                           u"video card, may solve this issue.");
    }
    // Replaces the application's clock with `now`, which the purge test moves forward between
    // frames.
    DWORD GetMilliseconds() const override { return now; }

    // The renderer records this 1000 as its last purge time when it is constructed.
    DWORD now = 1000;
};

// The same text as GL_ERROR_UPDATE_DRIVER; error boxes end with it, so tests append it to the
// expected message.
inline constexpr char16_t kUpdateHint[] =
    u"Updating your video card driver, with the latest driver from the manufacturer of your video card, may solve "
    u"this issue.";

class GLRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 200;

    void SetUp() override
    {
        platform::ConfigureWgl(platform::DefaultWglConfiguration());
        platform::ClearSwapCalls();
        platform::ClearMessageBoxCalls();
        window_ = NewWindow(kWidth, kHeight);
    }

    void TearDown() override
    {
        // Contexts go before the renderer and windows last, so nothing outlives what it was made
        // for. The default WGL configuration and the cleared failure injections then leave no
        // driver state for the next test.
        contexts_.clear();
        renderer_ = nullptr;
        for (HWND window : windows_)
            DestroyWindow(window);
        platform::ConfigureWgl(platform::DefaultWglConfiguration());
        platform::ClearInjectedFailures();
        // Every GL context made during the test must be gone by this point.
        EXPECT_EQ(platform::LiveGlContextCount(), 0u);
    }

    HWND NewWindow(int width, int height)
    {
        // Each window is recorded for TearDown, even one that a test later replaces in window_.
        HWND window = CreateWindowExW(0, u"Panel", u"", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        windows_.push_back(window);
        return window;
    }

    HV::LGLRenderer& MakeRenderer()
    {
        // The renderer binds to window_ when constructed, which is why the setup tests point
        // window_ at a fresh window first.
        renderer_ = new HV::LGLRenderer(nullptr, window_);
        return *renderer_;
    }

    HV::ConstRCPtr<HV::LRenderContextInfo> NewContext(const HV::RectT<LONG>& paint, bool offscreen,
                                                      HWND window = nullptr)
    {
        HV::ConstRCPtr<HV::LRenderContextInfo> context;
        // Defaults to the fixture's window; each context is kept alive in contexts_ until
        // TearDown.
        EXPECT_EQ(renderer_->InitRenderContextInfo(paint, window != nullptr ? window : window_, offscreen, context),
                  0);
        contexts_.push_back(context);
        return context;
    }

    // A window frame over the whole window, open.
    HV::ConstRCPtr<HV::LRenderContextInfo> StartWindowFrame()
    {
        const auto context = NewContext({0, 0, kWidth, kHeight}, false);
        renderer_->RenderStart(context);
        return context;
    }

    // Passes the window height; while an offscreen frame is open, tests call ReadPixel with the
    // surface's height instead.
    Rgba Pixel(int x, int y) const { return ReadPixel(x, y, kHeight); }

    ClockedApplication app_;
    HWND window_ = nullptr;
    HV::RCPtr<HV::LGLRenderer> renderer_;
    std::vector<HV::ConstRCPtr<HV::LRenderContextInfo>> contexts_;
    std::vector<HWND> windows_;
};

} // namespace velmora::test
