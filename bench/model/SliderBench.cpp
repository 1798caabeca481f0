// The slider in a headless window with the recording renderer: one pointer
// move while its thumb is dragged (the value, the thumb's new place and the
// paint pass of what that invalidated), against one pointer move over a
// plain button of the same size (goal: at most 3x); and, for scale, against
// a move in or out of that button, which repaints it.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Slider.h"
#include "Controls/StandardControls.h"

#include "BenchRatio.h"
#include "ControlsBenchScene.h"
#include "HeadlessWindow.h"
#include "ListSkins.h"
#include "SkinDocuments.h"
#include "SyntheticInput.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using velmora::test::HeadlessWindow;
using velmora::test::SyntheticInput;
using velmora::test::TestApplication;

// A slider 200 x 20 at (10, 10) whose 20 x 20 thumb runs over 180 pixels,
// and a button of the slider's size at (10, 50).
std::string SliderSkin()
{
    const std::string reference = R"(XSizeAbs="20" YSizeAbs="20"><Skin Name="T" LookList="Button"/></SubControl>)";
    return velmora::test::ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="300" YSizeAbs="100"><Skin Name="M" LookList="Plain">)"
        R"(<SubControl Class="Framework.Slider" Name="slider" XPositionAbs="10" YPositionAbs="10" XSizeAbs="200" YSizeAbs="20">)"
        R"(<Skin Name="S" LookList="Bar">)"
        R"(<SubControl Class="Framework.Button" Name="thumbStart" XPositionAbs="0" )" + reference +
        R"(<SubControl Class="Framework.Button" Name="thumbEnd" XPositionAbs="180" )" + reference +
        R"(</Skin></SubControl>)"
        R"(<SubControl Class="Framework.Button" Name="button" XPositionAbs="10" YPositionAbs="50" XSizeAbs="200" YSizeAbs="20">)"
        R"(<Skin Name="B" LookList="Button"/></SubControl>)"
        "</Skin></SubControl>");
}

struct Scene : velmora::bench::ControlsBenchScene
{
    Scene()
    {
        Open(SliderSkin(), 300, 100);
        input.emplace(app, *window, *root);
        slider = dynamic_cast<HV::LSlider*>(root->GetRootControl()->FindChildControl(u"slider").Get());
        window->PaintNow();
    }
    void ReleaseTree()
    {
        slider = nullptr;
        input.reset();
        Close();
    }

    std::optional<SyntheticInput> input;
    HV::LSlider* slider = nullptr;
};

Scene& TheScene()
{
    return velmora::bench::TheBenchScene<Scene>();
}

// Moves the pointer back and forth between two points of a row and paints
// what the move invalidated.
void MoveBackAndForth(benchmark::State& state, LONG y, LONG from, LONG to)
{
    Scene& scene = TheScene();
    LONG x = from;
    for (auto _ : state) {
        x = x == from ? to : from;
        scene.input->Move(x, y);
        scene.window->PaintNow();
        // The recording renderer keeps what it drew; kept, the list's growth
        // would be timed with the paint.
        scene.app.Renderer().ClearRecords();
    }
}

void BM_SliderThumbDragMove(benchmark::State& state)
{
    Scene& scene = TheScene();
    // The thumb's middle, at value 0 (each run starts there).
    scene.slider->SetValue(0);
    scene.window->PaintNow();
    scene.input->Press(20, 20);
    scene.input->Move(21, 20);
    scene.window->PaintNow();
    // Every move changes the value and places the thumb 60 pixels away.
    MoveBackAndForth(state, 20, 80, 140);
    if (!scene.slider->IsDragging() || scene.slider->GetValue() == 0)
        state.SkipWithError("the thumb was not dragged");
    scene.input->Release(80, 20);
    scene.window->PaintNow();
}
BENCHMARK(BM_SliderThumbDragMove)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ButtonPointerMove(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.input->Move(20, 60);
    scene.window->PaintNow();
    MoveBackAndForth(state, 60, 80, 140);
    scene.input->Move(250, 90);
    scene.window->PaintNow();
}
BENCHMARK(BM_ButtonPointerMove)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The same moves in and out of the button: each one changes its hover look
// and paints it, so this baseline pays for a paint pass as the drag does.
void BM_ButtonHoverMove(benchmark::State& state)
{
    Scene& scene = TheScene();
    scene.input->Move(250, 60);
    scene.window->PaintNow();
    MoveBackAndForth(state, 60, 140, 250);
    scene.input->Move(250, 90);
    scene.window->PaintNow();
}
BENCHMARK(BM_ButtonHoverMove)->Unit(benchmark::kMicrosecond)->Repetitions(5);

VELMORA_BENCH_RATIO(BM_SliderThumbDragMove, BM_ButtonHoverMove);

[[maybe_unused]] const bool kDragGoal = velmora::bench::RegisterRatio(
    "BM_SliderThumbDragMove", "BM_ButtonPointerMove", "a thumb drag move within 3x of a move over a button", 3);

} // namespace
