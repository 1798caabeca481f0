// A generated control tree of about 1,000 controls in a headless window with
// the recording renderer:
// - painting it whole, against a flat loop that sends the same draws to the
//   same renderer (goal: within 3x);
// - a frame of one small control's region, against the full frame (goal:
//   below 0.1);
// - resizing the window, with sibling chains and "Children" minima, against
//   one ComputePlacement per control (goal: within 4x);
// - heap calls per "NID_VALUE_CHANGE" and per condition notification once
//   warm (counters; goal 0).
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "ControlBase/RootWindow.h"

#include "BenchRatio.h"
#include "ControlPaths.h"
#include "CountingClient.h"
#include "CountingAllocator.h"
#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using velmora::test::CountingClient;
using velmora::test::HeadlessWindow;
using velmora::test::RecordingRenderer;
using velmora::test::TestApplication;

// 10 panels side by side (each from p / 10 to (p + 1) / 10 of the width),
// each 99 labels in a chain (each placed below the one before it), with a
// minimum height of their children.
std::string GenerateTree()
{
    std::string panels;
    for (int p = 0; p < 10; ++p) {
        const std::string n = std::to_string(p);
        // std::to_string of a double writes six decimals, so panel 3 gets XPositionRel "0.300000";
        // odd panels take the Green look and even ones Blue, and LayoutOrder follows the panel
        // number.
        panels += "<SubControl Class=\"Test.Control\" Name=\"panel" + n + "\" XPositionRel=\"" + std::to_string(p * 0.1) +
                  "\" XSizeToControl=\"Client\" XSizeRel=\"" + std::to_string((p + 1) * 0.1) + "\" XSizeAbs=\"0\" YSizeToControl=\"Client\" YSizeRel=\"0.5\""
                  " YSizeAbs=\"0\" YMinSizeToControl=\"Children\" YMinSizeRel=\"1\" LayoutOrder=\"" + n +
                  "\"><Skin Name=\"P\" LookList=\"" + (p % 2 ? "Green" : "Blue") + "\">";
        // 99 labels in each of 10 panels, plus the panels and "main", make 1,001 controls in the
        // tree.
        for (int c = 0; c < 99; ++c) {
            const std::string k = std::to_string(c);
            panels += "<SubControl Class=\"Test.Label\" Name=\"l" + k + "\" LayoutOrder=\"" + k + "\"";
            // The first label has no sibling above it and keeps the default vertical position;
            // label c sits at the bottom of label c - 1 plus 1 pixel, so the 99 labels form one
            // chain of sibling dependencies.
            if (c > 0)
                panels += " YPositionToControl=\"l" + std::to_string(c - 1) + "\" YPositionRel=\"1\" YPositionAbs=\"1\"";
            // Labels span their panel's client width and are 6 pixels high; every third label (c =
            // 0, 3, 6, …) takes the Label look, the others Red.
            panels += " XSizeToControl=\"Client\" XSizeRel=\"1\" XSizeAbs=\"0\" YSizeAbs=\"6\"><Skin Name=\"L\" LookList=\"" +
                      std::string(c % 3 ? "Red" : "Label") + "\"/></SubControl>";
        }
        // Each panel's labels sit inside its Skin element, so the Skin closes before the panel's
        // SubControl.
        panels += "</Skin></SubControl>";
    }
    return velmora::test::OneSkin("<SubControl Class=\"Test.Control\" Name=\"main\"><Skin Name=\"M\" LookList=\"Red\">" +
                                  panels + "</Skin></SubControl>");
}

// The application, the window and the tree, made once.
struct Scene
{
    // The documents are loaded and the plain control classes registered before LoadRootControl
    // builds the tree, and the window is attached to the root before the first paint.
    Scene()
    {
        // As the application's start-up does: notifications are recycled.
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(GenerateTree());
        app.Renderer().logText = false;
        velmora::test::RegisterPlainControls(*app.GetControlFactory());
        window = std::make_unique<HeadlessWindow>(1000, 700);
        window->recordCalls = false;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
        root->LoadRootControl(u"main");
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        // Only labels with c % 3 == 0, the ones given the Label look, get text, so these are the
        // controls the flat loop treats as string draws.
        for (std::uint32_t p = 0; p < main->GetChildren().GetCount(); ++p) {
            const HV::RCPtr<HV::LControl> panel = main->GetChildren().GetAt(p, 0);
            for (std::uint32_t c = 0; c < panel->GetChildren().GetCount(); ++c) {
                const HV::RCPtr<HV::LControl> label = panel->GetChildren().GetAt(c, 0);
                if (c % 3 == 0)
                    label->SetControlText(u"Label");
            }
        }
        // One full paint here, so every measured frame starts from an already painted window.
        window->PaintNow();
    }
    ~Scene()
    {
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
    }

    // Every control of the tree, parents first.
    std::vector<HV::RCPtr<HV::LControl>> Controls() const { return velmora::test::AllControls(root->GetRootControl()); }

    // Invalidating the whole 1000 x 700 client area makes each PaintNow repaint every control, not
    // just what changed since the last frame.
    void PaintAll()
    {
        root->InvalidateRect({0, 0, 1000, 700});
        window->PaintNow();
    }

    TestApplication app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

// Made on first use and shared by every benchmark in this file, so each benchmark sees whatever
// state the ones before it left.
Scene& TheScene()
{
    static Scene* scene = new Scene;
    return *scene;
}

void BM_PaintTree(benchmark::State& state)
{
    Scene& scene = TheScene();
    RecordingRenderer& renderer = scene.app.Renderer();
    for (auto _ : state) {
        // Clearing the records each iteration leaves only the last frame's draws for the counter
        // below.
        renderer.ClearRecords();
        scene.PaintAll();
    }
    // The last frame's draw count, to set beside BM_PaintFlatLoop's and check that both send the
    // same number of draws.
    state.counters["draws"] = static_cast<double>(renderer.records.size());
}
BENCHMARK(BM_PaintTree)->Unit(benchmark::kMicrosecond);

// The same draws, straight to the renderer in one frame: each under a clip
// of its control as the tree paint sets it.
void BM_PaintFlatLoop(benchmark::State& state)
{
    Scene& scene = TheScene();
    RecordingRenderer& renderer = scene.app.Renderer();
    // One control's draw: its clip in window coordinates, its origin, whether it draws text, and
    // the fill rectangle in its own coordinates.
    struct Draw
    {
        HV::RectT<double> clip;
        HV::PointT<double> origin;
        bool text;
        HV::RectT<LONG> rect;
    };
    std::vector<Draw> draws;
    // Controls come parents first, which is the order a parent paints before its children.
    for (const HV::RCPtr<HV::LControl>& control : scene.Controls()) {
        const HV::PointT<double> at = control->GetAbsolutePosition();
        const HV::RectT<double>& r = control->GetPlacementRectangle();
        // A control counts as a label when its look carries text, matching the labels given text
        // in the scene.
        const bool label = control->GetLook(-1) && control->GetLook(-1)->GetText();
        draws.push_back({{at.x, at.y, r.width, r.height}, at, label, HV::RectT<double>{0, 0, r.width, r.height}.ToLong()});
    }
    const HV::ColorT red(1, 0, 0, 1);
    for (auto _ : state) {
        renderer.ClearRecords();
        renderer.RenderStart(scene.window->GetContext());
        for (const Draw& d : draws) {
            // One clip push and pop per control, so the loop pays the same state changes as the
            // tree paint but none of its traversal.
            renderer.PushClip({d.origin.x, d.origin.y, 0, 0}, d.clip, nullptr, false);
            if (d.text)
                renderer.DrawString(u"Label", nullptr, {0, 0}, red);
            else
                renderer.FillRect(d.rect, red, true);
            renderer.PopState();
        }
        renderer.RenderFinish(scene.window->GetContext());
    }
    state.counters["draws"] = static_cast<double>(renderer.records.size());
}
BENCHMARK(BM_PaintFlatLoop)->Unit(benchmark::kMicrosecond);

void BM_PaintSmallRegion(benchmark::State& state)
{
    Scene& scene = TheScene();
    RecordingRenderer& renderer = scene.app.Renderer();
    // Label l40 of panel4, a 6-pixel-high control inside the tree.
    const HV::RCPtr<HV::LControl> label =
        scene.root->GetRootControl()->FindChildControl(u"panel4")->FindChildControl(u"l40");
    const HV::RectT<double>& r = label->GetPlacementRectangle();
    for (auto _ : state) {
        renderer.ClearRecords();
        // Only l40's own rectangle is invalidated, so the frame's region is that one small
        // control.
        label->Invalidate({0, 0, r.width, r.height}, true);
        scene.window->PaintNow();
    }
    state.counters["draws"] = static_cast<double>(renderer.records.size());
}
BENCHMARK(BM_PaintSmallRegion)->Unit(benchmark::kMicrosecond);

void BM_ResizeTree(benchmark::State& state)
{
    Scene& scene = TheScene();
    bool wide = false;
    for (auto _ : state) {
        // Toggling between 1200 and 1000 wide gives each call a client rectangle different from
        // the one before.
        wide = !wide;
        scene.root->SetClientRect({100, 50, wide ? 1200 : 1000, 700});
    }
    // The 1000 x 700 size is restored, so later benchmarks on the shared scene find their first
    // layout.
    scene.root->SetClientRect({100, 50, 1000, 700});
}
BENCHMARK(BM_ResizeTree)->Unit(benchmark::kMicrosecond);

void BM_ComputePlacementPerControl(benchmark::State& state)
{
    Scene& scene = TheScene();
    const std::vector<HV::RCPtr<HV::LControl>> controls = scene.Controls();
    HV::RectT<double> out;
    for (auto _ : state) {
        for (const HV::RCPtr<HV::LControl>& control : controls) {
            // One placement per control with fixed screen and window sizes and no sibling or
            // "Children" resolution: the baseline that resizing is measured against.
            HV::ComputePlacement(HV::ConstRCPtr<HV::LLayoutDescriptor>(control->GetLayoutDescriptor().Get()),
                                 control->GetParent(), {0, 0, 1920, 1040}, {1000, 700}, {}, out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_ComputePlacementPerControl)->Unit(benchmark::kMicrosecond);

// Heap calls of a value change and of a condition change once warm, each
// with a client listening.
void BM_NotificationAllocations(benchmark::State& state)
{
    // The counting allocator is compiled in only without sanitizers; without it every count would
    // read zero.
    if (!VELMORA_COUNTS_ALLOCATIONS) {
        state.SkipWithError("heap calls are counted only without sanitizers");
        return;
    }
    Scene& scene = TheScene();
    const HV::RCPtr<HV::LControl> label =
        scene.root->GetRootControl()->FindChildControl(u"panel2")->FindChildControl(u"l7");
    const HV::RCPtr<CountingClient> client(new CountingClient);
    client->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(label.Get()), u"NID_VALUE_CHANGE", 0);
    client->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(label.Get()), u"NID_CONDITION_CHANGE", 0);
    long values = 0;
    long conditions = 0;
    bool on = false;
    const auto cycle = [&](long& valueCalls, long& conditionCalls) {
        on = !on;
        // g_allocations is read around each call separately, so heap calls of the value change and
        // of the condition change are counted apart.
        long before = g_allocations.load();
        // Alternating 0.75 and 0.25, and hover on and off, makes every call a real change rather
        // than a repeat of the held value.
        label->SetValue(on ? 0.75 : 0.25);
        valueCalls += g_allocations.load() - before;
        before = g_allocations.load();
        label->SetHoverHighlight(on);
        conditionCalls += g_allocations.load() - before;
        // The repaints they asked for, outside the count.
        HV::LRectRegion drained;
        // The invalid region is drained after the counts, so its growth and clearing stay outside
        // both counters.
        scene.root->MergeInvalidRegion(drained);
    };
    long warmValues = 0;
    long warmConditions = 0;
    // Sixteen cycles into counters that are thrown away, so calls made only the first time (pools
    // filling up) are not counted as warm.
    for (int i = 0; i < 16; ++i)
        cycle(warmValues, warmConditions);
    for (auto _ : state)
        cycle(values, conditions);
    client->UnregisterAll();
    using benchmark::Counter;
    // kAvgIterations divides the totals by the number of iterations: 20 heap calls over 10
    // iterations reads 2 per change.
    state.counters["per_value_change"] = Counter(static_cast<double>(values), Counter::kAvgIterations);
    state.counters["per_condition_change"] = Counter(static_cast<double>(conditions), Counter::kAvgIterations);
}
BENCHMARK(BM_NotificationAllocations);

// Each ratio divides the first benchmark's time by the second's and compares it with the goal;
// here tree painting may take up to 3 times the flat loop.
[[maybe_unused]] const bool paintRatio = velmora::bench::RegisterRatio(
    "BM_PaintTree", "BM_PaintFlatLoop", "painting a tree within 3x the same draws in a flat loop", 3.0);
[[maybe_unused]] const bool regionRatio = velmora::bench::RegisterRatio(
    "BM_PaintSmallRegion", "BM_PaintTree", "a small control's frame below 0.1 of the full frame", 0.1);
[[maybe_unused]] const bool resizeRatio = velmora::bench::RegisterRatio(
    "BM_ResizeTree", "BM_ComputePlacementPerControl", "resizing within 4x one placement per control", 4.0);

} // namespace
