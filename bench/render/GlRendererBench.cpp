// The OpenGL renderer, headless on EGL (llvmpipe, no GPU), against the GDI+
// renderer and against itself:
//   - DrawString of 20 characters whose glyphs are already in the atlas,
//     against the GDI+ renderer's DrawString of the same text and font
//     (goal: at most 1 times);
//   - the same draw against its first draw, which stores every glyph and
//     uploads the atlas, with a fresh renderer and atlas each time (goal: at
//     most 0.2 times);
//   - the test scene (fills, images, colour rectangles, outlines, text),
//     a whole frame through each renderer (goal: at most 2 times).
// llvmpipe draws on threads of its own, so every benchmark here counts real
// time, and each OpenGL draw is waited for: text by glFinish, a frame by the
// read-back that presents it.
#include "BenchRatio.h"
#include "RenderScene.h"
#include "Renderer/Renderer.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/ResourceModule.h"
#include "platform/WindowBackend.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace velmora::test;

constexpr int kOpenGL = 0;
constexpr int kGdiplus = 1;
constexpr int Width = 200;
constexpr int Height = 60;
constexpr const char16_t* Text = u"Velmora 24/96 kHz, 8"; // 20 characters
const HV::PointT<LONG> TextAt{10, 20};

HV::ConstRCPtr<HV::LFont> TextFont() { return HV::LFont::GetOrCreate(u"Arial", 9, 0); }

HWND NewWindow(int width, int height)
{
    // Windows live in memory and OpenGL draws through EGL, whatever
    // DISPLAY says.
    velmora::platform::ForceWindowBackend(velmora::platform::WindowBackend::Headless);
    const HWND window =
        CreateWindowExW(0, u"Panel", u"", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        std::abort();
    return window;
}

// A renderer of `type` on a window, with one window context of its size.
struct Target {
    HV::ConstRCPtr<HV::LRenderer> made;
    HV::LRenderer* renderer = nullptr;
    HV::ConstRCPtr<HV::LRenderContextInfo> context;

    Target(int type, HWND window, int width, int height)
        : made(HV::LRenderer::Create(type, window)), renderer(const_cast<HV::LRenderer*>(made.Get()))
    {
        if (renderer == nullptr ||
            renderer->InitRenderContextInfo({0, 0, width, height}, window, false, context) != 0)
            std::abort();
    }
    ~Target()
    {
        context = nullptr;
        made = nullptr;
    }
    void Start() const { renderer->RenderStart(context); }
    void Finish() const { renderer->RenderFinish(context); }
};

// The string in an open frame; OpenGL's work is waited for.
void DrawText(const Target& target, int type)
{
    target.renderer->DrawString(Text, TextFont(), TextAt, SceneColour(0xFFFFFFFF));
    if (type == kOpenGL)
        glFinish();
}

void BM_DrawStringCached(benchmark::State& state, int type)
{
    const HWND window = NewWindow(Width, Height);
    {
        const Target target(type, window, Width, Height);
        target.Start();
        DrawText(target, type); // every glyph into the atlas
        for (auto _ : state)
            DrawText(target, type);
        target.Finish();
    }
    DestroyWindow(window);
}

// Each iteration a new renderer, and so a new, empty atlas; only the draw is
// timed. A new context compiles its drawing states on their first use
// (llvmpipe builds code for each), so another font's text is drawn first:
// what remains is storing the glyphs and uploading the atlas.
void BM_GLDrawStringFirst(benchmark::State& state)
{
    const HWND window = NewWindow(Width, Height);
    const HV::ConstRCPtr<HV::LFont> warmUp = HV::LFont::GetOrCreate(u"Arial", 8, 0);
    for (auto _ : state) {
        state.PauseTiming();
        {
            const Target target(kOpenGL, window, Width, Height);
            target.Start();
            target.renderer->DrawString(u"0", warmUp, TextAt, SceneColour(0xFFFFFFFF));
            glFinish();
            state.ResumeTiming();
            DrawText(target, kOpenGL);
            state.PauseTiming();
            target.Finish();
        }
        state.ResumeTiming();
    }
    DestroyWindow(window);
}

// Whole frames of the scene. The OpenGL frame ends with the swap, which
// reads the finished picture back into the window: the frame waits for
// OpenGL's work by itself.
void BM_Scene(benchmark::State& state, int type)
{
    HV::SetResourceModule(GetModuleHandleW(nullptr));
    const HWND window = NewWindow(kSceneWidth, kSceneHeight);
    {
        const Target target(type, window, kSceneWidth, kSceneHeight);
        DrawRenderScene(*target.renderer, target.context); // the caches filled
        for (auto _ : state)
            DrawRenderScene(*target.renderer, target.context);
    }
    DestroyWindow(window);
    HV::SetResourceModule(nullptr);
}

} // namespace

BENCHMARK_CAPTURE(BM_DrawStringCached, GL, kOpenGL)->Name("BM_GLDrawStringCached")->UseRealTime();
BENCHMARK_CAPTURE(BM_DrawStringCached, GDI, kGdiplus)->Name("BM_GDIDrawString")->UseRealTime();
BENCHMARK(BM_GLDrawStringFirst)->UseRealTime();
BENCHMARK_CAPTURE(BM_Scene, GL, kOpenGL)->Name("BM_GLScene")->UseRealTime();
BENCHMARK_CAPTURE(BM_Scene, GDI, kGdiplus)->Name("BM_GDIScene")->UseRealTime();
[[maybe_unused]] const bool textRatio = velmora::bench::RegisterRatio(
    "BM_GLDrawStringCached/real_time", "BM_GDIDrawString/real_time", "OpenGL DrawString from the atlas within 1x of GDI+", 1.0);
[[maybe_unused]] const bool firstRatio = velmora::bench::RegisterRatio(
    "BM_GLDrawStringCached/real_time", "BM_GLDrawStringFirst/real_time", "OpenGL DrawString from the atlas within 0.2x of its first draw",
    0.2);
[[maybe_unused]] const bool sceneRatio = velmora::bench::RegisterRatio(
    "BM_GLScene/real_time", "BM_GDIScene/real_time", "the scene through OpenGL within 2x of GDI+", 2.0);
