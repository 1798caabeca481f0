// Windows on an X server (run under Xvfb): top-level windows are X windows,
// GDI+ frames go out with XPutImage, OpenGL draws through GLX, and what the
// server shows is what screenshots hold. The test reads the server through a
// connection of its own where it matters that the pixels are really there.
#include "GlWindowsFixture.h"
#include "PlatformControl.h"
#include "UiControl.h"
#include "WglControl.h"
#include "gdiplus.h"
#include "ui/Wgl.h"
#include "ui/Windows.h"
#include "win32/Errors.h"
// After the platform's headers: Xlib defines Status and Bool as macros.
#include "X11Server.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <optional>
#include <ostream>
#include <vector>

namespace {

using velmora::platform::PixelImage;
using velmora::platform::WindowBackend;

constexpr DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

class X11Windows : public GlWindowsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(velmora::platform::ForceWindowBackend(WindowBackend::X11));
        ASSERT_NE(server_.get(), nullptr) << "no X display: run under xvfb-run";
        GlWindowsTest::SetUp();
    }

    HWND NewWindow(int x, int y, int width, int height, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr)
    {
        return MakeWindow(x, y, width, height, style, parent);
    }

    static PixelImage Screenshot(HWND window)
    {
        const std::vector<std::uint8_t> png = velmora::platform::WindowScreenshotPng(window);
        return velmora::platform::DecodePng(png).value_or(PixelImage{});
    }

    // A current context on `window` in the one format `flags` describes.
    HGLRC GlOn(HWND window, DWORD flags)
    {
        UseFormats({velmora::platform::DescribedFormat(flags)});
        return CurrentContext(GetDC(window));
    }

    velmora::test::Server server_;
};

TEST_F(X11Windows, TopLevelWindowsAreXWindowsOfTheirClientSize)
{
    const HWND window = NewWindow(30, 20, 64, 48);
    const HWND hidden = NewWindow(0, 0, 10, 10, WS_POPUP);
    const HWND child = NewWindow(0, 0, 8, 8, WS_CHILD | WS_VISIBLE, window);
    // The first window fixed the backend.
    EXPECT_FALSE(velmora::platform::ForceWindowBackend(WindowBackend::Headless));
    EXPECT_TRUE(velmora::platform::ForceWindowBackend(WindowBackend::X11));

    const unsigned long id = velmora::platform::X11WindowOf(window);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(velmora::platform::X11WindowOf(child), 0u);
    EXPECT_EQ(server_.GeometryOf(id), (velmora::test::Server::Geometry{30, 20, 64, 48, true}));
    const unsigned long hiddenId = velmora::platform::X11WindowOf(hidden);
    EXPECT_FALSE(server_.GeometryOf(hiddenId).viewable);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_TRUE(server_.GeometryOf(hiddenId).viewable);

    // Moving and sizing follow the window table; the image keeps its corner.
    ASSERT_TRUE(velmora::platform::SetWindowImage(window, PixelImage{1, 1, {kBlue}}));
    ASSERT_TRUE(MoveWindow(window, 5, 6, 80, 30, TRUE));
    EXPECT_EQ(server_.GeometryOf(id), (velmora::test::Server::Geometry{5, 6, 80, 30, true}));
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 40, 50, SWP_NOMOVE | SWP_NOZORDER));
    EXPECT_EQ(server_.GeometryOf(id), (velmora::test::Server::Geometry{5, 6, 40, 50, true}));
    EXPECT_EQ(server_.PixelAt(id, 0, 0), kBlue);
    EXPECT_EQ(server_.PixelAt(id, 39, 49), kBlack);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
    EXPECT_FALSE(server_.GeometryOf(id).viewable);
}

TEST_F(X11Windows, GdiplusFramesReachTheServerAndItsScreenshot)
{
    const HWND window = NewWindow(10, 10, 40, 30);
    Gdiplus::GpGraphics* graphics = nullptr;
    ASSERT_EQ(GdipCreateFromHWND(window, &graphics), Gdiplus::Ok);
    Gdiplus::GpSolidFill* brush = nullptr;
    ASSERT_EQ(GdipCreateSolidFill(kGreen, &brush), Gdiplus::Ok);
    ASSERT_EQ(GdipFillRectangleI(graphics, brush, 4, 3, 10, 5), Gdiplus::Ok);
    GdipDeleteBrush(brush);
    GdipDeleteGraphics(graphics);

    const unsigned long id = velmora::platform::X11WindowOf(window);
    EXPECT_EQ(server_.PixelAt(id, 4, 3), kGreen);
    EXPECT_EQ(server_.PixelAt(id, 13, 7), kGreen);
    EXPECT_EQ(server_.PixelAt(id, 14, 7), kBlack);
    EXPECT_EQ(server_.PixelAt(id, 13, 8), kBlack);
    EXPECT_EQ(Screenshot(window), velmora::platform::WindowImage(window));
}

// How a frame becomes visible in each kind of pixel format.
struct Presentation {
    const char* name;
    DWORD flags;
    enum { Swap, CopyBackToFront, Flush } how;

    friend void PrintTo(const Presentation& presentation, std::ostream* out) { *out << presentation.name; }
};

class X11GlPresentation : public X11Windows, public ::testing::WithParamInterface<Presentation> {};

TEST_P(X11GlPresentation, TheFrameShowsOnTheServerOncePresented)
{
    const Presentation& presentation = GetParam();
    const HWND window = NewWindow(0, 0, 64, 48);
    const HDC dc = GetDC(window);
    GlOn(window, presentation.flags);
    GLint doubleBuffered = -1;
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    EXPECT_EQ(doubleBuffered != 0, (presentation.flags & PFD_DOUBLEBUFFER) != 0);

    // Red everywhere, blue in the bottom-left 16 x 8 corner (GL's y runs up).
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 16, 8);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    if (presentation.how != Presentation::Flush) {
        glFinish();
        EXPECT_EQ(Screenshot(window).At(40, 20), kBlack) << "shown before it was presented";
    }

    switch (presentation.how) {
    case Presentation::Swap:
        ASSERT_TRUE(SwapBuffers(dc));
        break;
    case Presentation::CopyBackToFront:
        glReadBuffer(GL_BACK);
        glDrawBuffer(GL_FRONT);
        glRasterPos2i(-1, -1);
        glCopyPixels(0, 0, 64, 48, GL_COLOR);
        glDrawBuffer(GL_BACK);
        glFlush();
        break;
    case Presentation::Flush:
        glFlush();
        break;
    }

    const PixelImage shown = Screenshot(window);
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(shown.height, 48);
    EXPECT_EQ(shown.At(0, 47), kBlue);
    EXPECT_EQ(shown.At(15, 40), kBlue);
    EXPECT_EQ(shown.At(16, 40), kRed);
    EXPECT_EQ(shown.At(15, 39), kRed);
    EXPECT_EQ(shown.At(63, 0), kRed);
    // The frame reached only the X server, so the screenshot read it there.
    EXPECT_EQ(velmora::platform::WindowImage(window)->At(63, 0), kBlack);
    const std::vector<velmora::platform::SwapCall> swaps =
        presentation.how == Presentation::Swap ? std::vector<velmora::platform::SwapCall>{{dc, WGL_SWAP_MAIN_PLANE}}
                                               : std::vector<velmora::platform::SwapCall>{};
    EXPECT_EQ(velmora::platform::SwapCalls(), swaps);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, X11GlPresentation,
    ::testing::Values(Presentation{"SwapCopy", kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY, Presentation::Swap},
                      Presentation{"DoubleBufferedWithoutSwapCopy", kWindowFlags | PFD_DOUBLEBUFFER,
                                   Presentation::CopyBackToFront},
                      Presentation{"SingleBuffered", kWindowFlags, Presentation::Flush}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11Windows, GlDrawsAtTheWindowsNewSize)
{
    const HWND window = NewWindow(0, 0, 32, 16);
    const HDC dc = GetDC(window);
    const HGLRC context = GlOn(window, kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
    const auto frameIs = [&](float red, float green, float blue, int width, int height, std::uint32_t colour) {
        glViewport(0, 0, width, height);
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(SwapBuffers(dc));
        const PixelImage shown = Screenshot(window);
        ASSERT_EQ((std::array{shown.width, shown.height}), (std::array{width, height}));
        EXPECT_EQ(shown.At(0, 0), colour);
        EXPECT_EQ(shown.At(width - 1, height - 1), colour);
    };
    // Sized while current: the very next frame covers the new size.
    ASSERT_TRUE(MoveWindow(window, 0, 0, 64, 40, TRUE));
    frameIs(0.0f, 1.0f, 0.0f, 64, 40, kGreen);
    // Sized while not current.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 80, 50, SWP_NOMOVE));
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    frameIs(0.0f, 0.0f, 1.0f, 80, 50, kBlue);
}

// The server tells a window that it lost its pixels (as it does once the
// window is mapped) in the program's own time, often after the window's
// first frame: a window GL draws into is painted again, its frame never
// covered by the window's image.
TEST_F(X11Windows, AnExposedGlWindowIsPaintedAgain)
{
    const HWND window = NewWindow(0, 0, 64, 48);
    const HDC dc = GetDC(window);
    GlOn(window, kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
    const unsigned long id = velmora::platform::X11WindowOf(window);
    int painted = 0;
    // Runs the thread's messages, each WM_PAINT of the window drawing a
    // green frame; whether the server shows it.
    const auto paintedGreen = [&] {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_PAINT || message.hwnd != window) {
                DispatchMessageW(&message);
                continue;
            }
            ValidateRect(window, nullptr);
            glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            SwapBuffers(dc);
            ++painted;
        }
        return server_.PixelAt(id, 32, 24) == kGreen;
    };
    ASSERT_TRUE(velmora::test::WaitUntil(paintedGreen)) << "the first frame";

    const int before = painted;
    XClearArea(server_.get(), id, 0, 0, 0, 0, True);
    XSync(server_.get(), False);
    EXPECT_TRUE(velmora::test::WaitUntil(paintedGreen)) << "black after the exposure";
    EXPECT_GT(painted, before);
}

TEST_F(X11Windows, EntriesComeAsHeadless)
{
    const HWND window = NewWindow(0, 0, 8, 8);
    GlOn(window, kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
    EXPECT_NE(wglGetProcAddress("glActiveTexture"), nullptr);
    const auto extensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(extensions, nullptr);
    EXPECT_STREQ(extensions(GetDC(window)), "WGL_ARB_extensions_string WGL_ARB_pixel_format");
    EXPECT_EQ(wglGetProcAddress("wglNoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

} // namespace
