// The buffer size panel in a headless window with the recording renderer:
// applying the widest range a device can report, (1, 2147483647, 1), and
// showing a size in its middle (1073741824), against the same with the
// usual range (64, 4096, 32) and 2048 (goal: at most 2x: the positions are
// computed in closed form, so the width of the range costs nothing).
#include "Common/BufferSizePanel.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/StandardControls.h"

#include "BenchRatio.h"
#include "HeadlessWindow.h"
#include "PanelSkins.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace {

using velmora::test::HeadlessWindow;
using velmora::test::TestApplication;

HV::Variant IntList(std::int32_t a, std::int32_t b, std::int32_t c)
{
    HV::Variant elements[3];
    elements[0] = a;
    elements[1] = b;
    elements[2] = c;
    HV::Variant list;
    list.SetArray(elements, 3);
    return list;
}

struct Scene
{
    Scene()
    {
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(velmora::test::ListSkinDocument(
            R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="60"><Skin Name="M" LookList="Plain">)" +
            velmora::test::ControlXml("ControlPanel.Panel.BufferSize", "panelBufferSize", 0, 0, 200, 60, "Plain",
                                      velmora::test::BufferSizeChildren()) +
            "</Skin></SubControl>"));
        app.Renderer().logText = false;
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        velmora::test::RegisterPlainControls(factory);
        factory.RegisterControlCreateFunction(u"ControlPanel.Panel.BufferSize",
                                              &HV::CreateControlOfClass<HV::LBufferSizePanel>);
        window = std::make_unique<HeadlessWindow>(200, 60);
        window->recordCalls = false;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
        root->LoadRootControl(u"main");
        panel = dynamic_cast<HV::LBufferSizePanel*>(
            root->GetRootControl()->FindChildControl(u"panelBufferSize").Get());
        window->PaintNow();
    }
    void ReleaseTree()
    {
        panel = nullptr;
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
    }

    TestApplication app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
    HV::LBufferSizePanel* panel = nullptr;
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

// Each pass applies the range anew (after a small range, so that it is a
// change) and shows the size from the device.
void ApplyRangeAndSize(benchmark::State& state, const HV::Variant& range, std::int32_t size)
{
    HV::LBufferSizePanel* panel = TheScene().panel;
    if (panel == nullptr) {
        state.SkipWithError("no panel");
        return;
    }
    const HV::Variant small = IntList(1, 2, 1);
    for (auto _ : state) {
        panel->SetRange(small);
        benchmark::DoNotOptimize(panel->SetRange(range));
        benchmark::DoNotOptimize(panel->SetBufferSize(size));
    }
}

void BM_WidestRange(benchmark::State& state)
{
    ApplyRangeAndSize(state, IntList(1, INT_MAX, 1), 1073741824);
}
BENCHMARK(BM_WidestRange)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_UsualRange(benchmark::State& state)
{
    ApplyRangeAndSize(state, IntList(64, 4096, 32), 2048);
}
BENCHMARK(BM_UsualRange)->Unit(benchmark::kMicrosecond)->Repetitions(5);

[[maybe_unused]] const bool kRangeGoal = velmora::bench::RegisterRatio(
    "BM_WidestRange", "BM_UsualRange", "closed-form positions: the widest range as fast as the usual one", 2.0);

} // namespace
