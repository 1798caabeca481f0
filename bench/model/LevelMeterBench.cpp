// A level-meter update at the 33 ms refresh: SetLevel and SetPeak on a
// 100 x 10 meter, then the OS window's paint pass of what they invalidated
// with the GDI+ renderer into a headless window, against painting the same
// rectangle with one filled rectangle through the same renderer (goal:
// within 5x).
#include "Application/OSWindow.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/LevelMeter.h"
#include "Controls/StandardControls.h"
#include "platform/Clock.h"

#include "BenchRatio.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// The meter at (10, 10) in a 120 x 30 window: its bar, the two peak parts
// and its clip light.
constexpr const char* kMeterSkin = R"(
  <SubControl Class="Test.Control" Name="main" XSizeAbs="120" YSizeAbs="30"><Skin Name="M" LookList="Blue">
    <SubControl Class="Framework.LevelMeter" Name="meter" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="10"><Skin Name="L" LookList="Framed">
      <SubControl Class="Test.Control" Name="activeOverlay" XSizeAbs="100" YSizeAbs="10"><Skin Name="B" LookList="Green"/></SubControl>
      <SubControl Class="Test.Control" Name="peakLo" XSizeAbs="2" YSizeAbs="10"><Skin Name="P" LookList="Red"/></SubControl>
      <SubControl Class="Test.Control" Name="peakHi" XPositionAbs="88" XSizeAbs="2" YSizeAbs="10"><Skin Name="P" LookList="Red"/></SubControl>
      <SubControl Class="Framework.Button" Name="clipButton" XPositionAbs="90" XSizeAbs="10" YSizeAbs="10"><Skin Name="C" LookList="RedBlue"/></SubControl>
    </Skin></SubControl>
  </Skin></SubControl>)";

constexpr RECT kMeterRect{10, 10, 110, 20};

struct Scene
{
    Scene()
    {
        // The clock stands still: no timer or cache purge runs while
        // measuring.
        velmora::platform::UseVirtualTime();
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(velmora::test::OneSkin(kMeterSkin));
        app.Renderer().logText = false;
        HV::RegisterStandardControls(*app.GetControlFactory());
        velmora::test::RegisterPlainControls(*app.GetControlFactory());
        window = new HV::OSWindow;
        window->CreateEx(0, u"LevelMeterBench", u"", WS_POPUP, 0, 0, 120, 30, nullptr, nullptr);
        if (window->CreateRenderer(1) != 0)
            std::abort();
        root = window->GetRootWindow();
        root->LoadRootControl(u"main");
        meter = dynamic_cast<HV::LLevelMeter*>(root->GetRootControl()->FindChildControl(u"meter").Get());
        if (meter == nullptr)
            std::abort();
        window->ShowWindow(SW_SHOW);
        ::UpdateWindow(window->m_hWnd);
    }
    void ReleaseTree()
    {
        meter = nullptr;
        root = nullptr;
        delete window;
        window = nullptr;
    }

    // The paint pass of whatever is invalid now.
    void Paint() const { ::UpdateWindow(window->m_hWnd); }

    velmora::test::TestApplication app;
    HV::OSWindow* window = nullptr;
    HV::RCPtr<HV::LRootWindow> root;
    HV::LLevelMeter* meter = nullptr;
};

Scene& TheScene()
{
    static Scene* scene = [] {
        auto* made = new Scene;
        std::atexit([] { TheScene().ReleaseTree(); });
        return made;
    }();
    return *scene;
}

// Levels and peaks of successive refreshes: every one moves the bar and
// the marker.
constexpr double kLevels[4] = {0.31, 0.62, 0.47, 0.85};
constexpr double kPeaks[4] = {0.66, 0.71, 0.93, 0.88};

void BM_LevelMeterUpdate(benchmark::State& state)
{
    Scene& scene = TheScene();
    unsigned i = 0;
    for (auto _ : state) {
        scene.meter->SetLevelAndPeak(kLevels[i & 3], kPeaks[i & 3]);
        scene.Paint();
        ++i;
    }
}
BENCHMARK(BM_LevelMeterUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_FilledRectangle(benchmark::State& state)
{
    Scene& scene = TheScene();
    HV::LRenderer& renderer = *scene.window->GetRenderer();
    const HV::ConstRCPtr<HV::LRenderContextInfo> context(scene.window->GetRenderContext().Get());
    HV::ColorT colour;
    colour.FromARGB(0xFF20C040);
    for (auto _ : state) {
        HV::LRectRegion& region = scene.window->GetRenderContext()->GetPaintRegion();
        region.Clear();
        region.AddRect(HV::RegionRect{kMeterRect.left, kMeterRect.top, kMeterRect.right, kMeterRect.bottom});
        renderer.RenderStart(context);
        renderer.FillRect(HV::RectT<LONG>{kMeterRect.left, kMeterRect.top, 100, 10}, colour, false);
        renderer.RenderFinish(context);
    }
}
BENCHMARK(BM_FilledRectangle)->Unit(benchmark::kMicrosecond)->Repetitions(5);

[[maybe_unused]] const bool kUpdateGoal = velmora::bench::RegisterRatio(
    "BM_LevelMeterUpdate", "BM_FilledRectangle", "a level-meter refresh within 5x of one filled rectangle", 5.0);

} // namespace
