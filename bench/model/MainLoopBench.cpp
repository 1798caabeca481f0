// One wake of the main loop with nothing to do: timer 1's WM_TIMER taken
// through GetMessageW and dispatched to the main window, then the idle rule's
// passes with nothing queued, against calling the application's idle pass
// (first pass) directly (goal: within 3x). The timer's message is posted as
// the timer would queue it, so that no waiting is measured.
#include "Application/FrameworkWinMain.h"

#include "BenchRatio.h"
#include "BenchWindow.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kTree = R"(
  <SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red">
    <SubControl Class="Test.Control" Name="panel" XPositionAbs="20" YPositionAbs="20" XSizeAbs="400" YSizeAbs="300"><Skin Name="P" LookList="Blue">
      <SubControl Class="Test.Control" Name="leaf" XPositionAbs="20" YPositionAbs="20" XSizeAbs="200" YSizeAbs="100"><Skin Name="L" LookList="Red"/></SubControl>
    </Skin></SubControl>
  </Skin></SubControl>)";

// The application of the loop: at each idle pass it lets the benchmark
// count one wake and queues the timer's next message, or ends the loop.
class LoopApplication : public velmora::test::TestApplication
{
public:
    benchmark::State* state = nullptr;
    HWND window = nullptr;

    bool OnIdle(bool firstPass) override
    {
        if (state != nullptr && firstPass) {
            if (!state->KeepRunning()) {
                state = nullptr;
                PostQuitMessage(0);
                return false;
            }
            PostMessageW(window, WM_TIMER, 1, 0);
        }
        return TestApplication::OnIdle(firstPass);
    }
};

class LoopHost : public HV::MFCFrameworkHost
{
public:
    HV::LFrameworkApp* application = nullptr;
    HV::LFrameworkApp* GetApplication() const override { return application; }

protected:
    void ReleaseApplication() override {}
};

struct Scene
{
    Scene()
    {
        window = velmora::bench::OpenBenchWindow(app, kTree, u"MainLoopBench");
        app.window = window->m_hWnd;
        host.application = &app;
        while (app.OnIdle(true)) {
        }
    }
    ~Scene() { delete window; }

    LoopHost host;
    LoopApplication app;
    HV::OSWindow* window = nullptr;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_MainLoopWake(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.app.state = &state;
    // The first idle pass of the loop starts the first wake.
    scene.host.CWinApp::Run();
}
BENCHMARK(BM_MainLoopWake);

void BM_IdlePassDirect(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.app.OnIdle(true));
}
BENCHMARK(BM_IdlePassDirect);

[[maybe_unused]] const bool wakeRatio = velmora::bench::RegisterRatio(
    "BM_MainLoopWake", "BM_IdlePassDirect", "one wake of the main loop within 3x the idle pass itself", 3.0);

} // namespace
