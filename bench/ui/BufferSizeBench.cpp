// The buffer size panel in a headless window with the recording renderer:
// applying the widest range a device can report, (1, 2147483647, 1), and
// showing a size in its middle (1073741824), against the same with the
// usual range (64, 4096, 32) and 2048 (goal: at most 2x: the positions are
// computed in closed form, so the width of the range costs nothing).
#include "Common/BufferSizePanel.h"
#include "ControlBase/ControlCreator.h"

#include "BenchRatio.h"
#include "PanelSkins.h"
#include "SkinDocuments.h"
#include "ViewBenchScene.h"

#include <benchmark/benchmark.h>

#include <climits>

namespace {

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

struct Scene : velmora::bench::ViewScene
{
    Scene()
        : ViewScene(velmora::test::ListSkinDocument(
                        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="60"><Skin Name="M" LookList="Plain">)" +
                        velmora::test::ControlXml("ControlPanel.Panel.BufferSize", "panelBufferSize", 0, 0, 200, 60,
                                                  "Plain", velmora::test::BufferSizeChildren()) +
                        "</Skin></SubControl>"),
                    {}, 0x0409,
                    [](HV::LControlFactory& factory) {
                        velmora::test::RegisterPlainControls(factory);
                        factory.RegisterControlCreateFunction(u"ControlPanel.Panel.BufferSize",
                                                              &HV::CreateControlOfClass<HV::LBufferSizePanel>);
                    },
                    u"main", 200, 60)
    {
        panel = Find<HV::LBufferSizePanel>(u"panelBufferSize");
        window->PaintNow();
    }
    void ReleaseTree() override
    {
        panel = nullptr;
        ViewScene::ReleaseTree();
    }

    HV::LBufferSizePanel* panel = nullptr;
};

// Each pass applies the range anew (after a small range, so that it is a
// change) and shows the size from the device.
void ApplyRangeAndSize(benchmark::State& state, const HV::Variant& range, std::int32_t size)
{
    HV::LBufferSizePanel* panel = velmora::bench::TheBenchScene<Scene>().panel;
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
