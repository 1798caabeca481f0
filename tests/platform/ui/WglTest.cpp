// Pixel formats and OpenGL contexts of windows, headless over EGL: formats
// chosen from the table tests configure, contexts that really draw, the
// extension entries, and the failures callers must survive.
#include "GlWindowsFixture.h"
#include "PlatformControl.h"
#include "UiControl.h"
#include "WglControl.h"
#include "ui/Wgl.h"
#include "win32/Errors.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

using velmora::platform::ConfigureWgl;
using velmora::platform::DefaultWglConfiguration;
using velmora::platform::DescribedFormat;
using velmora::platform::WglConfiguration;

// These two flags are what a format needs to qualify at all, as the "no window drawing" and "no
// OpenGL" cases show.
constexpr DWORD kWindowFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
// The full request is the window flags plus double buffering and the copy swap method.
// DescribePixelFormat's byte check reads this value back as 0x25 and 0x04.
constexpr DWORD kRequested = kWindowFlags | PFD_DOUBLEBUFFER | PFD_SWAP_COPY; // 0x425

// Gives each test a 64 x 48 window and its DC. Further windows come from NewWindow.
class Wgl : public GlWindowsTest {
protected:
    void SetUp() override
    {
        GlWindowsTest::SetUp();
        window_ = NewWindow(64, 48);
        dc_ = GetDC(window_);
    }

    HWND NewWindow(int width, int height) { return MakeWindow(0, 0, width, height, 0); }

    // Builds a 32-bit RGBA request that carries only the given flags. Every other descriptor field
    // stays zero.
    static PIXELFORMATDESCRIPTOR Request(DWORD flags)
    {
        PIXELFORMATDESCRIPTOR request{};
        request.nSize = sizeof(request);
        request.nVersion = 1;
        request.dwFlags = flags;
        request.iPixelType = PFD_TYPE_RGBA;
        request.cColorBits = 32;
        return request;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

TEST_F(Wgl, ContextDrawsAndPresentsIntoTheWindowImage)
{
    const PIXELFORMATDESCRIPTOR request = Request(kRequested);
    // The default table holds the single format kRequested, so the choice is index 1.
    ASSERT_EQ(ChoosePixelFormat(dc_, &request), 1);
    const HGLRC context = CurrentContext(dc_);
    EXPECT_EQ(wglGetCurrentContext(), context);
    EXPECT_EQ(wglGetCurrentDC(), dc_);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A context that has just been made current has a viewport covering the whole 64 x 48 window.
    EXPECT_EQ((std::array{viewport[2], viewport[3]}), (std::array{64, 48}));

    // Red everywhere, green in the top-left 8 x 4 corner (GL's y runs up).
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // Because GL's y runs upward, the top 4 rows of a 48-row window start at y = 48 - 4 = 44. The
    // box (0, 44, 8, 4) is therefore the top-left 8 x 4 corner.
    glScissor(0, 44, 8, 4);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    std::array<std::uint8_t, 4> pixel{};
    // GL's pixel (0, 0) is the bottom-left one. It lies outside the scissor box, so it stays red.
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

    // What the caller set for its own reads survives presenting.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);

    const auto image = velmora::platform::WindowImage(window_);
    ASSERT_TRUE(image);
    // Image rows run top-down, so (0, 0) and (7, 3) are inside the green corner and (8, 3) is one
    // column past it. Colours compare as 0xAARRGGBB, so 0xFF00FF00 is opaque green.
    EXPECT_EQ(image->At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(image->At(7, 3), 0xFF00FF00u);
    EXPECT_EQ(image->At(8, 3), 0xFFFF0000u);
    EXPECT_EQ(image->At(63, 47), 0xFFFF0000u);
    // SwapCalls records each presentation. Exactly one is expected here: the main-plane swap
    // above.
    EXPECT_EQ(velmora::platform::SwapCalls(),
              (std::vector<velmora::platform::SwapCall>{{dc_, WGL_SWAP_MAIN_PLANE}}));

    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
}

TEST_F(Wgl, FramesAfterAResizeCoverTheNewSize)
{
    const HGLRC context = CurrentContext(dc_);
    // Clears to one colour, presents, and checks the image's size and both opposite corners. The
    // size shows that the frame followed the window's new size.
    const auto frameIs = [this](float red, float green, float blue, int width, int height, std::uint32_t colour) {
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(SwapBuffers(dc_));
        const auto image = velmora::platform::WindowImage(window_);
        ASSERT_EQ((std::array{image->width, image->height}), (std::array{width, height}));
        EXPECT_EQ(image->At(0, 0), colour);
        EXPECT_EQ(image->At(width - 1, height - 1), colour);
    };
    // Sized while current: the context draws at the new size at once.
    ASSERT_TRUE(MoveWindow(window_, 0, 0, 96, 64, TRUE));
    frameIs(0.0f, 1.0f, 0.0f, 96, 64, 0xFF00FF00u);
    // Sized while not current: the next wglMakeCurrent binds the new size.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // SWP_NOMOVE keeps the position, so only the 40 x 30 size is applied.
    ASSERT_TRUE(SetWindowPos(window_, nullptr, 0, 0, 40, 30, SWP_NOMOVE));
    ASSERT_TRUE(wglMakeCurrent(dc_, context));
    frameIs(0.0f, 0.0f, 1.0f, 40, 30, 0xFF0000FFu);
}

TEST_F(Wgl, ContextsOfOneFormatMoveBetweenItsWindows)
{
    // The way a renderer starts: a context made on a temporary window, then
    // used on the real one, which has the same format.
    const HWND temporary = NewWindow(1, 1);
    const HDC temporaryDc = GetDC(temporary);
    const HGLRC context = CurrentContext(temporaryDc);
    // The default table has only format 1, so setting index 1 gives dc_ the same format as the
    // temporary window, and the context may move there.
    ASSERT_TRUE(SetPixelFormat(dc_, 1, nullptr));
    ASSERT_TRUE(wglMakeCurrent(dc_, context));
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(wglSwapLayerBuffers(dc_, WGL_SWAP_MAIN_PLANE));
    EXPECT_EQ(velmora::platform::WindowImage(window_)->At(63, 47), 0xFF0000FFu);

    // A window of another format is refused.
    UseFormats({DescribedFormat(kRequested), DescribedFormat(kWindowFlags)});
    // With two formats in the table, index 2 is the single-buffered one, which differs from the
    // context's format.
    const HDC otherDc = GetDC(NewWindow(4, 4));
    ASSERT_TRUE(SetPixelFormat(otherDc, 2, nullptr));
    EXPECT_FALSE(wglMakeCurrent(otherDc, context));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    // The refused call leaves the context current where it was before.
    EXPECT_EQ(wglGetCurrentContext(), context);
}

TEST_F(Wgl, DeletingTheCurrentContextReleasesIt)
{
    const HGLRC context = CurrentContext(dc_);
    contexts_.clear();
    // Deleting the current context also leaves no context current. After that the handle is dead
    // for both delete and make-current.
    ASSERT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(wglMakeCurrent(dc_, context));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Wgl, AContextCurrentOnAnotherThreadIsBusy)
{
    const HGLRC context = CurrentContext(dc_);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    // The two promises order the threads. The holder makes the context current and signals. The
    // main thread checks both refusals while the holder waits. Then the holder releases the
    // context. Only after join is the context free again for this thread.
    std::promise<void> taken;
    std::promise<void> checked;
    std::thread holder([&] {
        EXPECT_TRUE(wglMakeCurrent(dc_, context));
        taken.set_value();
        checked.get_future().wait();
        EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    });
    taken.get_future().wait();
    EXPECT_FALSE(wglMakeCurrent(dc_, context));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    EXPECT_FALSE(wglDeleteContext(context));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    checked.set_value();
    holder.join();
    EXPECT_TRUE(wglMakeCurrent(dc_, context));
}

TEST_F(Wgl, ContextNeedsAPixelFormat)
{
    // The fixture's window has no format yet, so no context can be made and GetPixelFormat reports
    // 0.
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(GetPixelFormat(dc_), 0);
}

// Holds one ChoosePixelFormat case: each table entry's flags in order, the request's flags, and
// the expected 1-based index, where 0 means none.
struct ChoiceCase {
    const char* name;
    std::vector<DWORD> formatFlags;
    DWORD requested;
    int expected;
};

TEST_F(Wgl, ChoosePixelFormatTakesTheBestQualifyingFormat)
{
    // A single-buffered format still qualifies, so the closest one is taken. With double buffering
    // as don't-care, order decides. 0x8465 and 0x8425 differ only by 0x40, and index 2 wins.
    // 0x8425 differs from kRequested only by 0x8000, so the first entry keeps its place.
    const std::vector<ChoiceCase> cases{
        {"the default table", {kRequested}, kRequested, 1},
        {"only single-buffered: closest still chosen", {kWindowFlags}, kRequested, 1},
        {"double buffering outranks order", {kWindowFlags, kRequested}, kRequested, 2},
        {"double buffering outranks the swap method", {kWindowFlags | PFD_SWAP_COPY, kWindowFlags | PFD_DOUBLEBUFFER},
         kRequested, 2},
        {"swap copy preferred", {kWindowFlags | PFD_DOUBLEBUFFER, kRequested}, kRequested, 2},
        {"don't-care double buffering", {kRequested, kWindowFlags}, kWindowFlags | PFD_DOUBLEBUFFER_DONTCARE, 1},
        {"an accelerated format before a generic one", {0x8465, 0x8425}, kRequested, 2},
        {"the composition bit is no criterion", {0x8425, kRequested}, kRequested, 1},
        {"no window drawing: none", {PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL}, kRequested, 0},
        {"no OpenGL: none", {PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI}, kRequested, 0},
        {"an empty table", {}, kRequested, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PIXELFORMATDESCRIPTOR> formats;
        for (DWORD flags : c.formatFlags)
            formats.push_back(DescribedFormat(flags));
        UseFormats(formats);
        const PIXELFORMATDESCRIPTOR request = Request(c.requested);
        SetLastError(0);
        EXPECT_EQ(ChoosePixelFormat(dc_, &request), c.expected);
        // A successful choice leaves the 0 set just before it. A failed choice sets
        // ERROR_INVALID_PIXEL_FORMAT.
        EXPECT_EQ(GetLastError(), c.expected == 0 ? ERROR_INVALID_PIXEL_FORMAT : 0u);
    }

    UseFormats({DescribedFormat(kRequested)});
    PIXELFORMATDESCRIPTOR colourIndex = Request(kRequested);
    colourIndex.iPixelType = PFD_TYPE_COLORINDEX;
    // A colour-index request finds no RGBA format. Only the null request is checked for
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(ChoosePixelFormat(dc_, &colourIndex), 0);
    EXPECT_EQ(ChoosePixelFormat(dc_, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Wgl, DescribePixelFormatCopiesTheFortyByteDescription)
{
    const PIXELFORMATDESCRIPTOR arb = DescribedFormat(0x8465);
    UseFormats({DescribedFormat(kRequested), arb});
    // With a null descriptor the call just returns the format count, here 2. With a buffer it also
    // returns the count.
    EXPECT_EQ(DescribePixelFormat(dc_, 0, 0, nullptr), 2);

    PIXELFORMATDESCRIPTOR described{};
    ASSERT_EQ(DescribePixelFormat(dc_, 2, sizeof(described), &described), 2);
    EXPECT_EQ(std::memcmp(&described, &arb, sizeof(arb)), 0);
    EXPECT_EQ(described.nSize, 40);
    EXPECT_EQ(described.dwFlags, 0x8465u);

    // A shorter buffer gets only its bytes.
    std::array<std::uint8_t, sizeof(PIXELFORMATDESCRIPTOR)> bytes;
    bytes.fill(0xEE);
    // Only the first 8 bytes are written. nSize and nVersion fill bytes 0 to 3 and dwFlags starts
    // at byte 4, so byte 8 keeps its 0xEE filler.
    ASSERT_EQ(DescribePixelFormat(dc_, 1, 8, reinterpret_cast<PIXELFORMATDESCRIPTOR*>(bytes.data())), 2);
    EXPECT_EQ(bytes[4], 0x25); // dwFlags 0x425, little-endian
    EXPECT_EQ(bytes[5], 0x04);
    EXPECT_EQ(bytes[8], 0xEE);

    // Indices are 1-based and there are two formats, so 0, 3 and -1 are all out of range.
    for (int index : {0, 3, -1}) {
        EXPECT_EQ(DescribePixelFormat(dc_, index, sizeof(described), &described), 0) << index;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST_F(Wgl, SetPixelFormatOnlyOncePerWindow)
{
    UseFormats({DescribedFormat(kRequested), DescribedFormat(kWindowFlags)});
    EXPECT_FALSE(SetPixelFormat(dc_, 3, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_FALSE(SetPixelFormat(dc_, 0, nullptr));
    ASSERT_TRUE(SetPixelFormat(dc_, 2, nullptr));
    // Setting the index already set succeeds again. A different index fails, and the first one
    // stays in place.
    EXPECT_TRUE(SetPixelFormat(dc_, 2, nullptr));
    EXPECT_FALSE(SetPixelFormat(dc_, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(GetPixelFormat(dc_), 2);
}

// None of these DCs belongs to a live window: a null DC, the screen's DC, and the DC of a
// destroyed window. Every call below fails on them.
TEST_F(Wgl, CallsOnWhatIsNoWindowDeviceContextFail)
{
    const PIXELFORMATDESCRIPTOR request = Request(kRequested);
    const HDC screen = GetDC(nullptr);
    const HDC gone = GetDC(NewWindow(2, 2));
    // The window is destroyed and dropped from windows_, but its DC is kept, so the DC outlives
    // its window.
    DestroyWindow(windows_.back());
    windows_.pop_back();
    for (HDC dc : {static_cast<HDC>(nullptr), screen, gone}) {
        EXPECT_EQ(ChoosePixelFormat(dc, &request), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DescribePixelFormat(dc, 1, 40, nullptr), 0);
        EXPECT_FALSE(SetPixelFormat(dc, 1, nullptr));
        EXPECT_EQ(wglCreateContext(dc), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    }
}

TEST_F(Wgl, InjectedFailures)
{
    const PIXELFORMATDESCRIPTOR request = Request(kRequested);
    PIXELFORMATDESCRIPTOR described{};

    velmora::platform::InjectFailure("ChoosePixelFormat");
    EXPECT_EQ(ChoosePixelFormat(dc_, &request), 0);
    EXPECT_EQ(ChoosePixelFormat(dc_, &request), 1);

    velmora::platform::InjectFailure("DescribePixelFormat");
    EXPECT_EQ(DescribePixelFormat(dc_, 1, sizeof(described), &described), 0);
    EXPECT_EQ(DescribePixelFormat(dc_, 1, sizeof(described), &described), 1);

    // The second call fails: a renderer's format set on its own window after
    // the temporary one took it.
    const HDC temporaryDc = GetDC(NewWindow(1, 1));
    // With these arguments the first call passes and the second fails. The failed set leaves dc_
    // without a format, so a retry can still take index 1.
    velmora::platform::InjectFailure("SetPixelFormat", 1, 1);
    EXPECT_TRUE(SetPixelFormat(temporaryDc, 1, nullptr));
    EXPECT_FALSE(SetPixelFormat(dc_, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(GetPixelFormat(dc_), 0);
    ASSERT_TRUE(SetPixelFormat(dc_, 1, nullptr));

    velmora::platform::InjectFailure("wglCreateContext");
    EXPECT_EQ(wglCreateContext(dc_), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    const HGLRC context = wglCreateContext(dc_);
    ASSERT_NE(context, nullptr);
    contexts_.push_back(context);

    velmora::platform::InjectFailure("wglMakeCurrent");
    EXPECT_FALSE(wglMakeCurrent(dc_, context));
    // A failed make-current leaves no context current.
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglMakeCurrent(dc_, context));
}

TEST_F(Wgl, ExtensionEntriesFollowTheConfiguration)
{
    // Entries need a current context.
    EXPECT_EQ(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    // Extension entries only resolve once a context is current.
    CurrentContext(dc_);

    const auto getExtensions =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(getExtensions, nullptr);
    // The default configuration advertises exactly these two extensions. A core entry such as
    // glGenFramebuffers also resolves through wglGetProcAddress.
    EXPECT_STREQ(getExtensions(dc_), "WGL_ARB_extensions_string WGL_ARB_pixel_format");
    EXPECT_NE(wglGetProcAddress("glGenFramebuffers"), nullptr);

    WglConfiguration configuration = DefaultWglConfiguration();
    // arbFormats is the list that wglChoosePixelFormatARB hands out. With room for only 2, it
    // writes 14 and 3, sets count to 2, and leaves formats[2] at 0.
    configuration.arbFormats = {14, 3, 5};
    ConfigureWgl(configuration);
    const auto choose =
        reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
    ASSERT_NE(choose, nullptr);
    const std::array<int, 9> attributes{WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                                        WGL_DOUBLE_BUFFER_ARB, 1, WGL_SWAP_METHOD_ARB, WGL_SWAP_COPY_ARB, 0};
    std::array<int, 64> formats{};
    UINT count = 99;
    ASSERT_TRUE(choose(dc_, attributes.data(), nullptr, 2, formats.data(), &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ((std::array{formats[0], formats[1], formats[2]}), (std::array{14, 3, 0}));
    // A null output array makes the call fail.
    EXPECT_FALSE(choose(dc_, attributes.data(), nullptr, 64, nullptr, &count));

    // This flag makes the entry return FALSE even for valid arguments.
    configuration.choosePixelFormatArbResult = false;
    ConfigureWgl(configuration);
    EXPECT_FALSE(choose(dc_, attributes.data(), nullptr, 64, formats.data(), &count));

    // Without extensions and without the ARB choose entry, all three names fail to resolve, each
    // with ERROR_PROC_NOT_FOUND.
    configuration.extensions.reset();
    configuration.hasChoosePixelFormatArb = false;
    ConfigureWgl(configuration);
    for (const char* name : {"wglGetExtensionsStringARB", "wglChoosePixelFormatARB", "wglSwapIntervalEXT"}) {
        SetLastError(0);
        EXPECT_EQ(wglGetProcAddress(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    }
}

} // namespace
