// The GDI+ renderer: DrawBitmap from its cache against composing the same
// bitmap at its target size (goal: at most 0.25 times), the copy of one
// 100 x 100 paint rectangle to the window at a frame's end against memcpy of
// those rows (goal: at most 4 times), and a full repaint of a 324 x 219
// window (bitmap parts, fills, text), reported as its processor time per frame
// and its share of a 16.7 ms frame.
#include "BenchRatio.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Utilities/Graphics/Font.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <cstring>
#include <vector>

namespace {

constexpr int Width = 324;
constexpr int Height = 219;

HV::ColorT Colour(DWORD argb)
{
    HV::ColorT colour;
    colour.FromARGB(argb);
    return colour;
}

// A bitmap of a skin part: opaque, every pixel different.
HV::ConstRCPtr<HV::LBitmap> Part(int width, int height)
{
    const HV::ConstRCPtr<HV::LBitmap> bitmap = HV::LBitmap::CreateFilledBitmap(width, height, HV::ColorT());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GdipBitmapSetPixel(bitmap->GetNativeBitmap()->GetImage(), x, y,
                               0xFF000000u | std::uint32_t(x * 4) << 16 | std::uint32_t(y * 6) << 8 | 0x80u);
    return bitmap;
}

// A GDI+ renderer on a window of the benchmark's size, with one context.
struct Window {
    HWND handle = nullptr;
    HV::ConstRCPtr<HV::LRenderer> made;
    HV::LGDIRenderer* renderer = nullptr;
    HV::ConstRCPtr<HV::LRenderContextInfo> context;

    explicit Window(bool offscreen)
    {
        // The clock never moves: no purge runs while measuring.
        velmora::platform::UseVirtualTime();
        handle = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, Width, Height, nullptr, nullptr, nullptr, nullptr);
        made = HV::LRenderer::Create(1, handle);
        renderer = const_cast<HV::LGDIRenderer*>(dynamic_cast<const HV::LGDIRenderer*>(made.Get()));
        if (handle == nullptr || renderer == nullptr ||
            renderer->InitRenderContextInfo({0, 0, Width, Height}, handle, offscreen, context) != 0)
            std::abort();
    }
    ~Window()
    {
        context = nullptr;
        made = nullptr;
        DestroyWindow(handle);
    }
    HV::LGDIRenderContextInfo& Gdi() const
    {
        return const_cast<HV::LGDIRenderContextInfo&>(dynamic_cast<const HV::LGDIRenderContextInfo&>(*context));
    }
    void Region(std::initializer_list<HV::RegionRect> rects) const
    {
        Gdi().GetPaintRegion().Clear();
        for (const HV::RegionRect& r : rects)
            Gdi().GetPaintRegion().AddRect(r);
    }
};

void BM_DrawBitmapComposed(benchmark::State& state)
{
    const Window window(true);
    const HV::ConstRCPtr<HV::LBitmap> part = Part(60, 40);
    const HV::LGDIRenderer::CashableBitmapDescriptor<8> key(part, 120, 80);
    window.renderer->RenderStart(window.context);
    for (auto _ : state) {
        window.renderer->GetBitmapCache().Invalidate(key);
        window.renderer->DrawBitmap(part, {10, 10, 120, 80}, 0);
        benchmark::ClobberMemory();
    }
    window.renderer->RenderFinish(window.context);
}

void BM_DrawBitmapCached(benchmark::State& state)
{
    const Window window(true);
    const HV::ConstRCPtr<HV::LBitmap> part = Part(60, 40);
    window.renderer->RenderStart(window.context);
    for (auto _ : state) {
        window.renderer->DrawBitmap(part, {10, 10, 120, 80}, 0);
        benchmark::ClobberMemory();
    }
    window.renderer->RenderFinish(window.context);
}

void BM_MemcpyPaintRows(benchmark::State& state)
{
    std::vector<std::uint32_t> source(Width * Height, 0xFF336699u);
    std::vector<std::uint32_t> target(Width * Height);
    for (auto _ : state) {
        for (int y = 10; y < 110; ++y)
            std::memcpy(&target[std::size_t(y) * Width + 10], &source[std::size_t(y) * Width + 10], 100 * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

void BM_FrameEndCopy(benchmark::State& state)
{
    const Window window(false);
    window.Region({{10, 10, 110, 110}});
    window.renderer->RenderStart(window.context);
    window.renderer->FillRect({0, 0, Width, Height}, Colour(0xFF336699), true);
    window.renderer->RenderFinish(window.context);
    for (auto _ : state) {
        window.Gdi().EndFrame();
        benchmark::ClobberMemory();
    }
}

// One frame of a small panel: background, bitmap parts stretched and tiled,
// fills, outlines and labels.
void Repaint(HV::LRenderer& renderer, const HV::ConstRCPtr<HV::LRenderContextInfo>& context,
             const std::vector<HV::ConstRCPtr<HV::LBitmap>>& parts, const HV::ConstRCPtr<HV::LFont>& font)
{
    renderer.RenderStart(context);
    renderer.FillRect({0, 0, Width, Height}, Colour(0), false);
    renderer.DrawBitmap(parts[0], {0, 0, Width, Height}, 0);
    renderer.DrawBitmap(parts[1], {0, 0, Width, 24}, 1);
    for (int i = 0; i < 4; ++i) {
        renderer.PushTranslation({8.0 + i * 78, 32});
        renderer.DrawBitmap(parts[2], {0, 0, 70, 140}, 0);
        renderer.FillRect({6, 20, 58, 100}, Colour(0x80102030), true);
        renderer.DrawRect({10, 110 - i * 20, 50, 8 + i * 20}, Colour(0xFF40C060), Colour(0xFFFFFFFF), 1);
        renderer.DrawString(u"Input 1/2", font, {6, 4}, Colour(0xFFFFFFFF));
        renderer.PopState();
    }
    renderer.DrawString(u"Velmora - 48 kHz - 24 bit", font, {8, 190}, Colour(0xFFE0E0E0));
    renderer.RenderFinish(context);
}

void BM_FullRepaint(benchmark::State& state)
{
    const Window window(false);
    const std::vector<HV::ConstRCPtr<HV::LBitmap>> parts{Part(64, 64), Part(16, 24), Part(35, 70)};
    const HV::ConstRCPtr<HV::LFont> font = HV::LFont::GetOrCreate(u"Segoe UI", 9, 0);
    std::int64_t frames = 0;
    // Processor time: on a busy machine the wall clock counts other
    // programs' time too.
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        window.Region({{0, 0, Width, Height}});
        Repaint(*window.renderer, window.context, parts, font);
        ++frames;
    }
    const double perFrame = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC / double(frames);
    state.counters["ms_per_frame"] = perFrame;
    state.counters["share_of_16.7ms"] = perFrame / 16.7;
}

} // namespace

BENCHMARK(BM_DrawBitmapComposed);
BENCHMARK(BM_DrawBitmapCached);
BENCHMARK(BM_MemcpyPaintRows);
BENCHMARK(BM_FrameEndCopy);
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);
[[maybe_unused]] const bool cachedRatio = velmora::bench::RegisterRatio(
    "BM_DrawBitmapCached", "BM_DrawBitmapComposed", "DrawBitmap from the cache within 0.25x of composing it", 0.25);
[[maybe_unused]] const bool copyRatio = velmora::bench::RegisterRatio(
    "BM_FrameEndCopy", "BM_MemcpyPaintRows", "frame-end copy of a 100 x 100 rectangle within 4x of memcpy", 4.0);
