// A pointer move from the window layer to a control three levels deep:
// - WM_MOUSEMOVE posted to the window's queue, taken and dispatched through
//   the OS window to the root window, against calling the root window's
//   OnMouseMove directly (goal: within 2x);
// - heap calls per routed message once warm (counter; goal 0).
#include "Application/OSWindow.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"

#include "BenchRatio.h"
#include "BenchWindow.h"
#include "CountingAllocator.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

namespace {

// main > panel > box > leaf, the leaf under the points the benchmarks move
// between.
constexpr const char* kTree = R"(
  <SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red">
    <SubControl Class="Test.Control" Name="panel" XPositionAbs="20" YPositionAbs="20" XSizeAbs="400" YSizeAbs="300"><Skin Name="P" LookList="Blue">
      <SubControl Class="Test.Control" Name="box" XPositionAbs="20" YPositionAbs="20" XSizeAbs="300" YSizeAbs="200"><Skin Name="B" LookList="Red">
        <SubControl Class="Test.Control" Name="leaf" XPositionAbs="20" YPositionAbs="20" XSizeAbs="200" YSizeAbs="100"><Skin Name="L" LookList="Blue"/></SubControl>
      </Skin></SubControl>
    </Skin></SubControl>
  </Skin></SubControl>)";

// Inside the leaf: (60..260, 60..160) in the window.
constexpr LONG kX[2] = {100, 101};
constexpr LONG kY = 100;

struct Scene
{
    Scene()
    {
        window = velmora::bench::OpenBenchWindow(app, kTree, u"OSWindowBench");
        root = window->GetRootWindow();
    }
    ~Scene()
    {
        root = nullptr;
        delete window;
    }

    // One move through the queue, the OS window and the root window.
    void Routed(int i)
    {
        PostMessageW(window->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(kX[i & 1], kY));
        MSG msg{};
        PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
        DispatchMessageW(&msg);
    }
    void Direct(int i) { root->OnMouseMove({kX[i & 1], kY}, 0, 0); }

    velmora::test::TestApplication app;
    HV::OSWindow* window = nullptr;
    HV::RCPtr<HV::LRootWindow> root;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_MouseMoveRouted(benchmark::State& state)
{
    Scene& scene = TheScene();
    int i = 0;
    for (auto _ : state)
        scene.Routed(i++);
}
BENCHMARK(BM_MouseMoveRouted);

void BM_MouseMoveDirect(benchmark::State& state)
{
    Scene& scene = TheScene();
    int i = 0;
    for (auto _ : state)
        scene.Direct(i++);
}
BENCHMARK(BM_MouseMoveDirect);

void BM_MouseMoveAllocations(benchmark::State& state)
{
    if (!VELMORA_COUNTS_ALLOCATIONS) {
        state.SkipWithError("heap calls are counted only without sanitizers");
        return;
    }
    Scene& scene = TheScene();
    for (int i = 0; i < 64; ++i)
        scene.Routed(i);
    long calls = 0;
    int i = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        scene.Routed(i++);
        calls += g_allocations.load() - before;
    }
    state.counters["per_message"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MouseMoveAllocations);

[[maybe_unused]] const bool routedRatio = velmora::bench::RegisterRatio(
    "BM_MouseMoveRouted", "BM_MouseMoveDirect", "a routed pointer move within 2x the root window's own", 2.0);

} // namespace
