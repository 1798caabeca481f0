// The OpenGL renderer's set-up over the pixel formats a driver describes,
// the failures it reports, and its frames: presenting, scissor, nesting and
// the periodic purge of its caches.
#include "GLRendererFixture.h"

#include "ObjectBase/Exception.h"

#include <string>

namespace velmora::test {
namespace {

using platform::DescribedFormat;
using platform::MessageBoxCall;
using platform::SwapCall;

// Drives the OpenGL renderer's construction against configured driver formats and checks the
// format it settles on, the boxes and exceptions its failing set-up steps produce, how extension
// names match, how clips become scissor boxes, how frames nest and refuse out-of-order finishes,
// and when caches are purged. Driver builds a configuration from format flags and the ARB choice's
// answer. ErrorBox builds the expected box: the text plus the update hint, with an exclamation
// icon. Looping cases each get a fresh configuration and window and drop the renderer at the end.
constexpr DWORD kSwapCopy = 0x425;          // window, OpenGL, double buffered, swap copy
constexpr DWORD kComposition = 0x8425;      // the same with the composition bit
// kComposition with one more bit set, the bit the format cases call generic.
constexpr DWORD kGenericComposition = 0x8465;

std::u16string Box(const char16_t* text)
{
    // Every error box text ends with the update hint, so the expected text does too.
    return std::u16string(text) + kUpdateHint;
}

MessageBoxCall ErrorBox(const char16_t* text)
{
    // The expected box has no owner window, the OpenGL Error caption, an OK button and an
    // exclamation icon.
    return {nullptr, Box(text), u"OpenGL Error", MB_OK | MB_ICONEXCLAMATION};
}

// A driver describing formats with these flags, whose ARB choice answers
// `arbFormats`.
platform::WglConfiguration Driver(const std::vector<DWORD>& formats, const std::vector<int>& arbFormats)
{
    // Starts from the defaults so only the format table and the ARB answer differ; formats are
    // numbered from 1 in list order, as expectedIndex shows.
    platform::WglConfiguration configuration = platform::DefaultWglConfiguration();
    configuration.formats.clear();
    for (DWORD flags : formats)
        configuration.formats.push_back(DescribedFormat(flags));
    configuration.arbFormats = arbFormats;
    return configuration;
}

struct FormatCase {
    const char* name;
    std::vector<DWORD> formats;
    std::vector<int> arbFormats;
    int expectedIndex;
    DWORD expectedFlags;
    bool doubleBuffered;
    bool swapCopy;
    bool newContext;  // the ARB format's context replaced the first
    bool swaps;       // frames end with a buffer swap
};

TEST_F(GLRendererTest, PixelFormatChoice)
{
    // Formats of the table with flags; format 14 exists only where named.
    const std::vector<FormatCase> cases{
        {"swap copy without composition: no extension query", {kSwapCopy}, {2}, 1, kSwapCopy, true, true, false, true},
        {"composition: a non-generic swap-copy ARB format wins", {kComposition, kSwapCopy}, {2}, 2, kSwapCopy, true,
         true, true, true},
        {"candidate 14 described as generic is taken without that bit",
         {kComposition, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, kGenericComposition},
         {14, 2},
         14,
         0x8425,
         true,
         true,
         true,
         true},
        {"another generic candidate is refused", {kComposition, 0x25, kGenericComposition}, {3}, 1, kComposition, true,
         false, false, false},
        {"only the first candidate is looked at", {kComposition, kSwapCopy, 0x8465}, {3, 2}, 1, kComposition, true,
         false, false, false},
        {"single buffered: only a flush", {0x24}, {}, 1, 0x24, false, false, false, false},
        {"double buffered without swap copy: copied to the front", {0x25}, {}, 1, 0x25, true, false, false, false},
    };
    // With composition, the ARB choice is consulted and only its first candidate counts. A generic
    // candidate is refused, except candidate 14, which is taken with its generic bit dropped. When
    // the candidate is refused, the renderer stays on format 1, does not count it as swap copy,
    // and ends frames without a buffer swap.
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::WglConfiguration configuration = Driver(c.formats, c.arbFormats);
        if (c.formats == std::vector<DWORD>{kSwapCopy})
            configuration.extensions.reset();  // a query would show a box
        platform::ConfigureWgl(configuration);
        // A fresh window per case, since a window's pixel format can be set only once.
        window_ = NewWindow(kWidth, kHeight);
        // Cleared after reconfiguring so each case's expectations see only its own renderer's
        // calls.
        platform::ClearSwapCalls();
        platform::ClearMessageBoxCalls();

        HV::LGLRenderer& renderer = MakeRenderer();
        EXPECT_EQ(renderer.GetPixelFormatIndex(), c.expectedIndex);
        EXPECT_EQ(renderer.GetPixelFormat().dwFlags, c.expectedFlags);
        EXPECT_EQ(renderer.IsDoubleBuffered(), c.doubleBuffered);
        EXPECT_EQ(renderer.IsSwapCopy(), c.swapCopy);
        // Before any render context exists, the window carries a format only when the ARB path set
        // one on it; otherwise it reads 0.
        EXPECT_EQ(GetPixelFormat(GetDC(window_)), c.newContext ? c.expectedIndex : 0)
            << "the window gets its format only from the ARB path here";
        // Exactly one GL context is alive on every path, so a first context that was replaced has
        // been deleted.
        EXPECT_EQ(platform::LiveGlContextCount(), 1u);
        EXPECT_EQ(wglGetCurrentContext(), nullptr) << "released after construction";
        EXPECT_EQ(platform::MessageBoxCalls(), std::vector<MessageBoxCall>{});

        // Making the window's render context sets the chosen format on the window in every case.
        const auto context = NewContext({0, 0, kWidth, kHeight}, false);
        EXPECT_EQ(GetPixelFormat(GetDC(window_)), c.expectedIndex);
        renderer.RenderStart(context);
        renderer.FillRect({0, 0, 10, 10}, HV::ColorT(0, 0, 1, 1), true);
        renderer.RenderFinish(context);
        EXPECT_EQ(wglGetCurrentContext(), nullptr) << "a window frame releases the context";
        // Only the swap-copy set-ups record a swap of the main plane; the others finish their
        // frame without one.
        EXPECT_EQ(platform::SwapCalls(),
                  (c.swaps ? std::vector<SwapCall>{{GetDC(window_), WGL_SWAP_MAIN_PLANE}} : std::vector<SwapCall>{}));
        // Contexts are dropped before the renderer, as in TearDown, so the next case starts with
        // no live GL context.
        contexts_.clear();
        renderer_ = nullptr;
    }
}

// The last case passes `after` as 1 so that, as its name says, the failure lands on the ARB
// format's SetPixelFormat rather than the first one.
struct FailureCase {
    const char* name;
    const char* operation;
    unsigned after;
    std::vector<DWORD> formats;
    std::vector<int> arbFormats;
    std::vector<MessageBoxCall> boxes;
};

TEST_F(GLRendererTest, RefusedSetUpStepsAreShownAndRaised)
{
    const std::vector<FailureCase> cases{
        {"ChoosePixelFormat", "ChoosePixelFormat", 0, {kSwapCopy}, {}, {ErrorBox(u"ChoosePixelFormat failed.")}},
        {"the temporary window", "CreateWindowEx", 0, {kSwapCopy}, {}, {}},
        {"SetPixelFormat", "SetPixelFormat", 0, {kSwapCopy}, {}, {ErrorBox(u"SetPixelFormat failed.")}},
        {"wglCreateContext", "wglCreateContext", 0, {kSwapCopy}, {}, {ErrorBox(u"wglCreateContext failed.")}},
        {"the ARB format's SetPixelFormat", "SetPixelFormat", 1, {kComposition, kSwapCopy}, {2},
         {ErrorBox(u"SetPixelFormat failed.")}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ConfigureWgl(Driver(c.formats, c.arbFormats));
        window_ = NewWindow(kWidth, kHeight);
        platform::ClearMessageBoxCalls();
        platform::InjectFailure(c.operation, 1, c.after);
        try {
            MakeRenderer();
            ADD_FAILURE() << "no exception";
        } catch (const HV::Exception<std::runtime_error>& e) {
            // Every refused step surfaces as the same runtime error from the constructor; rfind at
            // 0 checks only the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Runtime Error : HV::LGLRenderer::LGLRenderer : ", 0), 0u)
                << e.what();
        }
        platform::ClearInjectedFailures();
        // Each refused step shows its own box, except the temporary window, whose failure is
        // raised without one.
        EXPECT_EQ(platform::MessageBoxCalls(), c.boxes);
        // A failed construction leaves no GL context alive and none current.
        EXPECT_EQ(platform::LiveGlContextCount(), 0u);
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
    }
}

TEST_F(GLRendererTest, ARefusedRenderContextIsShownAndRaisedButHandedOut)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    // SetPixelFormat fails while the context is being made; the call throws, yet `context` is
    // already set, so the object is handed out anyway.
    platform::InjectFailure("SetPixelFormat");
    HV::ConstRCPtr<HV::LRenderContextInfo> context;
    EXPECT_THROW(renderer.InitRenderContextInfo({0, 0, 10, 10}, window_, false, context),
                 HV::Exception<std::runtime_error>);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(platform::MessageBoxCalls(), std::vector<MessageBoxCall>{ErrorBox(u"SetPixelFormat failed.")});

    // A context that cannot be made current is shown once, with the code.
    platform::ClearMessageBoxCalls();
    // Two attempts with a failing wglMakeCurrent both throw, but only one box appears, and its
    // text carries the error code after the message.
    for (int i = 0; i < 2; ++i) {
        platform::InjectFailure("wglMakeCurrent");
        EXPECT_THROW(renderer.InitRenderContextInfo({0, 0, 10, 10}, window_, false, context),
                     HV::Exception<std::runtime_error>);
    }
    const auto boxes = platform::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(u"wglMakeCurrent failed with error 6: ", 0), 0u);
    EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
    // Unlike the set-up boxes, this one has no exclamation icon.
    EXPECT_EQ(boxes[0].type, MB_OK);
}

TEST_F(GLRendererTest, AMissingExtensionListIsShownAndCountsAsAbsent)
{
    platform::WglConfiguration configuration = Driver({kComposition, kSwapCopy}, {2});
    // Without an extension list, the query fails; the renderer shows a box and goes on with format
    // 1, as if the extension were absent.
    configuration.extensions.reset();
    platform::ConfigureWgl(configuration);
    HV::LGLRenderer& renderer = MakeRenderer();
    EXPECT_EQ(renderer.GetPixelFormatIndex(), 1) << "construction went on with the first context";

    LPWSTR system = nullptr;
    // Builds the expected text from the system message for ERROR_PROC_NOT_FOUND, filling the %d
    // and %s of the stored message the way the renderer does.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_PROC_NOT_FOUND,
                   LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&system), 0, nullptr);
    const std::u16string full = u"wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error 127: " +
                                std::u16string(system) + u"." + kUpdateHint;
    LocalFree(system);
    // The box shows only the first 179 characters, so the built text must be longer than that for
    // the cut to be tested.
    ASSERT_GT(full.size(), 179u);
    EXPECT_EQ(platform::MessageBoxCalls(),
              (std::vector<MessageBoxCall>{{nullptr, full.substr(0, 179), u"OpenGL Error", MB_OK}}));
}

TEST_F(GLRendererTest, ExtensionNamesMatchOnlyAsWholeWords)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    const auto context = NewContext({0, 0, 10, 10}, false);
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    // A name matches only as a whole word bounded by the list's ends or spaces. Longer names or
    // prefixed names do not count, an exact word later in the list still counts after a near miss,
    // and an empty name, an empty list or a name spanning two words never matches.
    const std::vector<Case> cases{
        {"WGL_ARB_pixel_format WGL_EXT_a WGL_EXT_b", "WGL_ARB_pixel_format", true},
        {"WGL_EXT_a WGL_ARB_pixel_format WGL_EXT_b", "WGL_ARB_pixel_format", true},
        {"WGL_EXT_a WGL_EXT_b WGL_ARB_pixel_format", "WGL_ARB_pixel_format", true},
        {"WGL_ARB_pixel_format_float WGL_EXT_a", "WGL_ARB_pixel_format", false},
        {"WGL_EXT_a XWGL_ARB_pixel_format", "WGL_ARB_pixel_format", false},
        {"WGL_ARB_pixel_formatX WGL_ARB_pixel_format", "WGL_ARB_pixel_format", true},
        {"WGL_EXT_a WGL_EXT_b", "WGL_EXT_a WGL_EXT_b", false},
        {"WGL_EXT_a", "", false},
        {"", "WGL_EXT_a", false},
    };
    for (const Case& c : cases) {
        platform::WglConfiguration configuration = platform::DefaultWglConfiguration();
        // The list changes between queries on the same context, and the differing results show
        // HasWGLExtension reads it afresh each time.
        configuration.extensions = c.list;
        platform::ConfigureWgl(configuration);
        EXPECT_EQ(renderer.HasWGLExtension(context->GetDeviceContext(), c.name), c.found)
            << '"' << c.name << "\" in \"" << c.list << '"';
    }
    // Every configuration here has an extension list, so no query shows a box.
    EXPECT_EQ(platform::MessageBoxCalls(), std::vector<MessageBoxCall>{});
}

TEST_F(GLRendererTest, ScissorBoxes)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    const auto context = StartWindowFrame();
    struct Case {
        const char* name;
        HV::RectT<double> clip;
        std::array<GLint, 4> box;
    };
    // Boxes are bottom-up: clip (10, 10, 40, 20) under origin (5, 0) gives x 15 and y 200 - 10 -
    // 20 = 170. Wholly left or below becomes a 1 × 1 box at x 100, off the window, while wholly
    // right or above stays uncut. Across the left edge, x -5 is cut to 0 and the width to 35.
    // Halves round away from zero: 14.5 gives 15, 40.5 gives 41 and 19.5 gives 20.
    const std::vector<Case> cases{
        {"inside, moved by the origin", {10, 10, 40, 20}, {15, 170, 40, 20}},
        {"wholly left", {-60, 10, 40, 20}, {kWidth, 0, 1, 1}},
        {"wholly below", {10, 250, 40, 20}, {kWidth, 0, 1, 1}},
        {"wholly right: uncut", {150, 10, 40, 20}, {155, 170, 40, 20}},
        {"wholly above: uncut", {10, -50, 40, 20}, {15, 230, 40, 20}},
        {"across the left edge", {-10, 10, 40, 20}, {0, 170, 35, 20}},
        {"halves round away from zero", {9.5, 10.5, 40.5, 19.5}, {15, 170, 41, 20}},
        {"the clip of a fresh state covers everything",
         {HV::RenderState::kUnclippedOrigin, HV::RenderState::kUnclippedOrigin, HV::RenderState::kUnclippedExtent,
          HV::RenderState::kUnclippedExtent},
         {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}},
    };
    // Set once before the loop, so every case's box is shifted by 5 in x.
    renderer.SetOrigin({5, 0});
    for (const Case& c : cases) {
        renderer.SetClipRect(c.clip);
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        EXPECT_EQ(box, c.box) << c.name;
    }
    renderer.RenderFinish(context);
}

TEST_F(GLRendererTest, RestoringTheInitialStateClipsNothing)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    const auto context = StartWindowFrame();
    // Popping back to the frame's initial state must restore an unclipped scissor, so the fill
    // reaches (60, 60).
    renderer.PushClip({0, 0, 10, 10}, {0, 0, 10, 10}, nullptr, false);
    renderer.PopState();
    renderer.FillRect({20, 20, 50, 50}, HV::ColorT(0, 1, 0, 1), true);
    EXPECT_EQ(Pixel(60, 60), (Rgba{0, 255, 0, 255}));
    renderer.RenderFinish(context);
}

TEST_F(GLRendererTest, FramesNestAcrossContexts)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    const auto outer = StartWindowFrame();
    // A small window clip, to check that the offscreen frame neither inherits it nor loses it on
    // return.
    renderer.SetClipRect({0, 0, 10, 10});
    const auto offscreen = NewContext({0, 0, 30, 40}, true);
    renderer.RenderStart(offscreen);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The nested offscreen frame sets its own viewport to the surface's 30 × 40.
    EXPECT_EQ((std::array{viewport[2], viewport[3]}), (std::array{30, 40}));
    renderer.FillRect({0, 0, 30, 40}, HV::ColorT(1, 0, 0, 1), true);
    // Read with the surface height 40 while the offscreen frame is open.
    EXPECT_EQ(ReadPixel(25, 35, 40), (Rgba{255, 0, 0, 255})) << "not cut by the window's clip";
    // A clip set inside the offscreen frame must not leak back into the window frame.
    renderer.SetClipRect({0, 0, 5, 5});
    renderer.RenderFinish(offscreen);
    std::array<GLint, 4> box{};
    glGetIntegerv(GL_SCISSOR_BOX, box.data());
    // The window clip (0, 0, 10, 10) again, as a bottom-up box: y 200 - 10 = 190.
    EXPECT_EQ(box, (std::array<GLint, 4>{0, kHeight - 10, 10, 10})) << "the window's clip is back";
    renderer.SetClipRect({0, 0, kWidth, kHeight});
    EXPECT_EQ(wglGetCurrentContext(), renderer.GetGLContext()) << "an offscreen frame keeps the context";

    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array{viewport[2], viewport[3]}), (std::array{kWidth, kHeight}));
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // The window's projection is back: its y scale of -2 / 200 puts window row 0 at the top.
    EXPECT_FLOAT_EQ(projection[5], -2.0f / kHeight);
    // The offscreen red reached the surface only.
    EXPECT_NE(Pixel(5, 5), (Rgba{255, 0, 0, 255})) << "the window got nothing of the offscreen frame";
    renderer.FillRect({0, 0, 10, 10}, HV::ColorT(0, 0, 1, 1), true);
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 255, 255}));
    renderer.RenderFinish(outer);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);

    // An offscreen frame of its own also keeps the context.
    renderer.RenderStart(offscreen);
    renderer.RenderFinish(offscreen);
    EXPECT_EQ(wglGetCurrentContext(), renderer.GetGLContext());
}

// A frame draws at its own context's origin: a frame nested in a translated
// one does not inherit the translation, a context made during a frame leaves
// the frame's origin and clip as they were, and a frame on a context whose
// last frame ended translated goes on at that origin.
TEST_F(GLRendererTest, AFrameDrawsAtItsOwnContextsOrigin)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    // Made before the window frame opens; the later NewContext call checks making one during a
    // frame.
    const auto offscreen = NewContext({0, 0, 30, 40}, true);
    const auto window = StartWindowFrame();
    renderer.FillRect({0, 0, kWidth, kHeight}, HV::ColorT(), false);
    // The window frame is translated by (5, 6) before the offscreen frame starts, and the
    // offscreen fill must still land at (0, 0).
    renderer.PushTranslation({5, 6});
    renderer.RenderStart(offscreen);
    renderer.FillRect({0, 0, 2, 2}, HV::ColorT(1, 0, 0, 1), true);
    EXPECT_EQ(ReadPixel(0, 0, 40), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(5, 6, 40), (Rgba{0, 0, 0, 0}));
    renderer.RenderFinish(offscreen);

    // The 3 × 3 clip sits at the translated origin, so window pixel (5, 6) is inside it and (8, 9)
    // is not.
    renderer.PushClip({0, 0, 3, 3}, {0, 0, 3, 3}, nullptr, true);
    // Made mid-frame, with the translation and clip still in force for the fill that follows.
    NewContext({0, 0, 10, 10}, true);
    renderer.FillRect({0, 0, 10, 10}, HV::ColorT(0, 0, 1, 1), true);
    EXPECT_EQ(Pixel(5, 6), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(8, 9), (Rgba{0, 0, 0, 0})) << "outside the clip";
    // Pops only the clip; the (5, 6) translation is still pushed when the frame ends.
    renderer.PopState();

    renderer.RenderFinish(window);
    // Restarting the same context goes on at the origin it ended with, so (0, 0, 2, 2) lands at
    // (5, 6).
    renderer.RenderStart(window);
    renderer.FillRect({0, 0, 2, 2}, HV::ColorT(0, 1, 0, 1), true);
    EXPECT_EQ(Pixel(5, 6), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(0, 0), (Rgba{0, 0, 0, 0}));
    renderer.RenderFinish(window);
}

// Finishing the window's frame while an offscreen frame is open is refused
// before anything reaches the device: the open frame keeps the GL context,
// its matrix and its target, nothing is presented, and it goes on drawing.
TEST_F(GLRendererTest, AFinishOutOfOrderIsRefusedBeforeAnyDeviceWork)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    const auto window = StartWindowFrame();
    const auto offscreen = NewContext({0, 0, 30, 40}, true);
    renderer.RenderStart(offscreen);
    renderer.PushTranslation({5, 5});
    renderer.FillRect({0, 0, 10, 10}, HV::ColorT(1, 0, 0, 1), true);
    platform::ClearSwapCalls();

    // Captures the modelview matrix and its stack depth, to show that the refused finish touched
    // neither.
    auto deviceState = [] {
        std::array<GLfloat, 17> state{};
        glGetFloatv(GL_MODELVIEW_MATRIX, state.data());
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        state[16] = static_cast<GLfloat>(depth);
        return state;
    };
    const auto before = deviceState();
    // The window frame cannot finish while the offscreen frame nested in it is open.
    EXPECT_THROW(renderer.RenderFinish(window), std::runtime_error);
    EXPECT_EQ(wglGetCurrentContext(), renderer.GetGLContext());
    EXPECT_EQ(deviceState(), before);
    EXPECT_TRUE(platform::SwapCalls().empty());
    EXPECT_EQ(renderer.GetCurrentContext(), offscreen.Get());
    EXPECT_EQ(ReadPixel(10, 10, 40), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(2, 2, 40), (Rgba{0, 0, 0, 0}));

    renderer.FillRect({10, 10, 5, 5}, HV::ColorT(0, 1, 0, 1), true);
    EXPECT_EQ(ReadPixel(17, 17, 40), (Rgba{0, 255, 0, 255})) << "the open frame still draws";
    // Pops the (5, 5) translation, then finishes in order, offscreen first and then the window,
    // which presents once.
    renderer.PopState();
    EXPECT_EQ(renderer.RenderFinish(offscreen), 0);
    EXPECT_EQ(renderer.RenderFinish(window), 0);
    EXPECT_EQ(platform::SwapCalls().size(), 1u);
}

TEST_F(GLRendererTest, CachesArePurgedEveryFiveMinutesAtTheEndOfOutermostFrames)
{
    HV::LGLRenderer& renderer = MakeRenderer();
    // Taken from the application clock when the renderer is constructed.
    EXPECT_EQ(renderer.GetLastPurgeTime(), 1000u) << "the clock at construction";
    const auto window = NewContext({0, 0, kWidth, kHeight}, false);
    const auto offscreen = NewContext({0, 0, 10, 10}, true);
    // Two sources for each cache: the entry used last at a purge always
    // survives the next one, so only the first can show the purge.
    HV::PolylineT<float> lines[2];
    HV::ColorRectListT<float> rects[2];
    HV::ConstRCPtr<HV::LBitmap> bitmaps[2];
    for (int i = 0; i < 2; ++i) {
        lines[i].Add({1, 1});
        lines[i].Add({5, 1});
        lines[i].Add({5, 5});
        rects[i].Add({0, 0, 2, 2}, 0xFF00FF00u);
        bitmaps[i] = HV::LBitmap::CreateFilledBitmap(4, 4, HV::ColorT(1, 1, 1, 1));
    }
    const HV::ColorT white(1, 1, 1, 1);
    // One outermost window frame at time `at`; with `draw`, both sources go through all six cached
    // calls.
    auto frame = [&](DWORD at, bool draw) {
        app_.now = at;
        renderer.RenderStart(window);
        for (int i = 0; draw && i < 2; ++i) {
            renderer.FillPolygon(lines[i], white, {0, 0}, {1, 1}, true);
            renderer.DrawPolygon(lines[i], white, {0, 0}, {1, 1}, true);
            renderer.DrawLineSegments(lines[i], white, {0, 0}, {1, 1}, true);
            renderer.DrawPolyline(lines[i], white, {0, 0}, {1, 1}, true);
            renderer.DrawColorRectList(rects[i], {0, 0}, true);
            renderer.DrawBitmap(bitmaps[i], {0, 0, 4, 4}, 0);
        }
        renderer.RenderFinish(window);
    };

    frame(1000, true);
    // 2 sources × 6 cached calls = 12 entries.
    EXPECT_EQ(renderer.GetCachedObjectCount(), 12);
    frame(301000, false);
    EXPECT_EQ(renderer.GetLastPurgeTime(), 1000u) << "300 000 ms are not yet more than 300 000";
    // One millisecond past 300 000 since the last purge triggers one; all 12 entries were used
    // since then, so all survive.
    frame(301001, false);
    EXPECT_EQ(renderer.GetLastPurgeTime(), 301001u);
    EXPECT_EQ(renderer.GetCachedObjectCount(), 12) << "everything was used since the previous purge";
    // 300 001 ms with no drawing: only the entry used last, the second source's, is kept in each
    // cache, so 12 drops to 6.
    frame(601002, false);
    EXPECT_EQ(renderer.GetCachedObjectCount(), 6) << "the first source's entry emptied in all six caches";

    // A frame ending inside another never purges; the outermost one does.
    app_.now = 1000000;
    // More than 300 000 ms have passed since 601 002, yet the nested offscreen frame ends without
    // purging.
    renderer.RenderStart(window);
    renderer.RenderStart(offscreen);
    renderer.RenderFinish(offscreen);
    EXPECT_EQ(renderer.GetLastPurgeTime(), 601002u);
    renderer.RenderFinish(window);
    EXPECT_EQ(renderer.GetLastPurgeTime(), 1000000u);
}

} // namespace
} // namespace velmora::test
