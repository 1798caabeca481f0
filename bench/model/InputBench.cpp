// Pointer input over generated control trees in a headless window:
// - hit testing random points of a tree of about 1,000 controls (a few
//   floating, a tenth with image looks), against a flat scan of the same
//   rectangles for the topmost one under each point (goal: within 3x);
// - a pointer sweep over 200 controls, each hover change with its condition
//   notifications and cursor swaps, against sending the same notifications
//   through the controls' distributors and setting the same cursors
//   directly (goal: within 3x).
#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Utilities/Graphics/Bitmap.h"

#include "BenchRatio.h"
#include "ControlPaths.h"
#include "CountingClient.h"
#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using velmora::test::CountingClient;
using velmora::test::HeadlessWindow;
using velmora::test::TestApplication;

std::string Attribute(const char* name, int value)
{
    return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

// A control with a hover cursor and a counter of the notifications it is
// sent.
class SweepControl : public HV::LControl
{
public:
    SweepControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }
    void SetHoverCursor(HV::CursorHandle cursor) { m_cursor = cursor; }
};

std::string GenerateHitTree();
std::string GenerateSweepTree();

// The one application of the process, with both trees' skins.
TestApplication& App()
{
    static TestApplication* app = [] {
        // As the application's start-up does: notifications are recycled.
        HV::LNotification::SetPooling(true);
        auto* made = new TestApplication;
        made->LoadDocuments(velmora::test::OneSkin(GenerateHitTree() + GenerateSweepTree()));
        made->Renderer().logText = false;
        velmora::test::RegisterPlainControls(*made->GetControlFactory());
        made->GetControlFactory()->RegisterControlCreateFunction(u"Test.Sweep",
                                                                 &HV::CreateControlOfClass<SweepControl>);
        return made;
    }();
    return *app;
}

// One window with the skin's control `name` as its tree.
struct Window
{
    Window(const char16_t* name, LONG width, LONG height) : app(App())
    {
        window = std::make_unique<HeadlessWindow>(width, height);
        window->recordCalls = false;
        root = HV::LRootWindow::Create(HV::RCPtr<HV::LRenderer>(&app.Renderer()), window.get());
        window->Attach(root.Get(), &app.Renderer());
        app.AddRootWindow(root);
        root->LoadRootControl(name);
        window->PaintNow();
    }
    ~Window()
    {
        window->Detach();
        app.RemoveRootWindow(root.Get());
        root = nullptr;
    }

    // Every control of the tree, parents first.
    std::vector<HV::RCPtr<HV::LControl>> Controls() const { return velmora::test::AllControls(root->GetRootControl()); }

    TestApplication& app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

// 20 panels of 200 by 175 (5 across, 4 down), each holding 7 by 7 cells of
// 28 by 25; in every tenth cell's control an image look, and in five panels
// one cell floats, larger than its place, above its neighbours.
std::string GenerateHitTree()
{
    std::string panels;
    for (int p = 0; p < 20; ++p) {
        panels += "<SubControl Class=\"Test.Control\" Name=\"panel" + std::to_string(p) + "\"" +
                  Attribute("XPositionAbs", p % 5 * 200) + Attribute("YPositionAbs", p / 5 * 175) +
                  Attribute("XSizeAbs", 200) + Attribute("YSizeAbs", 175) + "><Skin Name=\"P\" LookList=\"Green\">";
        for (int c = 0; c < 49; ++c) {
            const bool floats = c == 24 && p % 4 == 0;
            panels += "<SubControl Class=\"Test.Control\" Name=\"c" + std::to_string(c) + "\"" +
                      Attribute("XPositionAbs", c % 7 * 28) + Attribute("YPositionAbs", c / 7 * 25) +
                      Attribute("XSizeAbs", floats ? 60 : 26) + Attribute("YSizeAbs", floats ? 50 : 23) +
                      (floats ? " ClipToParent=\"False\"" + Attribute("Z_Order", p + 1) : std::string()) +
                      "><Skin Name=\"C\" LookList=\"" + (c % 10 == 0 ? "Label" : "Red") + "\"/></SubControl>";
        }
        panels += "</Skin></SubControl>";
    }
    return "<SubControl Class=\"Test.Control\" Name=\"hits\"><Skin Name=\"M\" LookList=\"Blue\">" + panels +
           "</Skin></SubControl>";
}

struct HitScene
{
    HitScene() : window(u"hits", 1000, 700)
    {
        // Every tenth cell shows an opaque image over its clear client part:
        // hit testing reads that image's pixels.
        const HV::ConstRCPtr<HV::LBitmap> image = HV::LBitmap::CreateFilledBitmap(8, 8, HV::ColorT(1, 1, 0, 1));
        const HV::RCPtr<HV::LControl> main = window.root->GetRootControl();
        for (std::uint32_t p = 0; p < main->GetChildren().GetCount(); ++p) {
            const HV::RCPtr<HV::LControl> panel = main->GetChildren().GetAt(p, 0);
            for (std::uint32_t c = 0; c < panel->GetChildren().GetCount(); c += 10)
                panel->GetChildren().GetAt(c, 0)->SetLookImage(image, HV::ResizeTypeStretch, 0, false);
        }
        // The same rectangles, in window coordinates, for the flat scan, with
        // their effective Z order.
        for (const HV::RCPtr<HV::LControl>& control : window.Controls()) {
            const HV::PointT<LONG> at = control->GetAbsolutePosition().ToLong();
            const HV::RectT<double>& r = control->GetPlacementRectangle();
            rects.push_back({at.x, at.y, at.x + static_cast<LONG>(r.width), at.y + static_cast<LONG>(r.height),
                             control->GetEffectiveZOrder(), control.Get()});
        }
        std::mt19937 random(7);
        std::uniform_int_distribution<LONG> x(0, 999);
        std::uniform_int_distribution<LONG> y(0, 699);
        for (int i = 0; i < 1024; ++i)
            points.push_back({x(random), y(random)});
    }

    struct Rect
    {
        LONG left, top, right, bottom;
        std::int32_t zOrder;
        HV::LControl* control;
    };

    Window window;
    std::vector<Rect> rects;
    std::vector<HV::PointT<LONG>> points;
};

HitScene& TheHitScene()
{
    static HitScene* scene = new HitScene;
    return *scene;
}

void BM_HitTestTree(benchmark::State& state)
{
    HitScene& scene = TheHitScene();
    HV::LRootWindow& root = *scene.window.root;
    std::size_t i = 0;
    HV::PointT<LONG> local;
    for (auto _ : state) {
        const HV::RCPtr<HV::LControl> found = root.HitTest(scene.points[i++ & 1023], false, local);
        benchmark::DoNotOptimize(found.Get());
    }
}
BENCHMARK(BM_HitTestTree);

// The topmost rectangle under the point: the highest Z order, and of equal
// ones the last in the list (children after their parents).
void BM_HitTestFlatScan(benchmark::State& state)
{
    HitScene& scene = TheHitScene();
    std::size_t i = 0;
    for (auto _ : state) {
        const HV::PointT<LONG> p = scene.points[i++ & 1023];
        const HitScene::Rect* best = nullptr;
        for (const HitScene::Rect& r : scene.rects) {
            if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom &&
                (best == nullptr || r.zOrder >= best->zOrder))
                best = &r;
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_HitTestFlatScan);

// 200 controls of 40 by 30, 20 across and 10 down, each with a hover cursor
// and a client of its condition notifications.
std::string GenerateSweepTree()
{
    std::string cells;
    for (int c = 0; c < 200; ++c)
        cells += "<SubControl Class=\"Test.Sweep\" Name=\"s" + std::to_string(c) + "\"" +
                 Attribute("XPositionAbs", c % 20 * 40) + Attribute("YPositionAbs", c / 20 * 30) +
                 Attribute("XSizeAbs", 40) + Attribute("YSizeAbs", 30) +
                 "><Skin Name=\"S\" LookList=\"Red\"/></SubControl>";
    return "<SubControl Class=\"Test.Control\" Name=\"sweep\"><Skin Name=\"M\" LookList=\"Blue\">" + cells +
           "</Skin></SubControl>";
}

struct SweepScene
{
    SweepScene() : window(u"sweep", 800, 300), client(new CountingClient)
    {
        const HV::RCPtr<HV::LControl> main = window.root->GetRootControl();
        for (std::uint32_t c = 0; c < main->GetChildren().GetCount(); ++c) {
            const HV::RCPtr<HV::LControl> control = main->GetChildren().GetAt(c, 0);
            dynamic_cast<SweepControl&>(*control).SetHoverCursor(0x200 + c);
            const HV::ConstRCPtr<HV::LNotificationDistributor> source(control.Get());
            client->Register(source, u"NID_CONDITION_CHANGE", 0);
            client->Register(source, u"NID_HOVER_CONDITION_CHANGE", 0);
            controls.push_back(control);
            centres.push_back({static_cast<LONG>(c % 20 * 40 + 20), static_cast<LONG>(c / 20 * 30 + 15)});
        }
    }

    Window window;
    HV::RCPtr<CountingClient> client;
    std::vector<HV::RCPtr<HV::LControl>> controls;
    std::vector<HV::PointT<LONG>> centres;
};

SweepScene& TheSweepScene()
{
    static SweepScene* scene = new SweepScene;
    return *scene;
}

// One pass of the pointer over every control's centre.
void BM_PointerSweep(benchmark::State& state)
{
    SweepScene& scene = TheSweepScene();
    HV::LRootWindow& root = *scene.window.root;
    HeadlessWindow& window = *scene.window.window;
    scene.client->count = 0;
    for (auto _ : state) {
        for (const HV::PointT<LONG>& centre : scene.centres) {
            window.SetCursorPosition(centre.x, centre.y);
            root.OnMouseMove(centre, 0, 0);
        }
    }
    state.counters["notifications"] =
        benchmark::Counter(static_cast<double>(scene.client->count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PointerSweep)->Unit(benchmark::kMicrosecond);

// The same notifications and cursor swaps of a pass, made directly: the
// control left and the control entered each send both notifications with
// their conditions record, and the window's cursor is set twice.
void BM_PointerSweepDirect(benchmark::State& state)
{
    SweepScene& scene = TheSweepScene();
    HV::LRootWindow& root = *scene.window.root;
    const std::size_t count = scene.controls.size();
    scene.client->count = 0;
    const auto send = [](const HV::RCPtr<HV::LControl>& control) {
        const HV::ConstRCPtr<HV::LRefCountedObject> record(control->GetConditionsRecord().Get());
        control->Distribute(HV::LNotification::Create(u"NID_CONDITION_CHANGE", record));
        control->Distribute(HV::LNotification::Create(u"NID_HOVER_CONDITION_CHANGE", record));
    };
    for (auto _ : state) {
        for (std::size_t c = 0; c < count; ++c) {
            const HV::RCPtr<HV::LControl>& left = scene.controls[(c + count - 1) % count];
            const HV::RCPtr<HV::LControl>& entered = scene.controls[c];
            send(left);
            root.SetCursor(0);
            send(entered);
            root.SetCursor(0x200 + c);
        }
    }
    state.counters["notifications"] =
        benchmark::Counter(static_cast<double>(scene.client->count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PointerSweepDirect)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool hitRatio = velmora::bench::RegisterRatio(
    "BM_HitTestTree", "BM_HitTestFlatScan", "hit testing within 3x a flat scan of the same rectangles", 3.0);
[[maybe_unused]] const bool sweepRatio = velmora::bench::RegisterRatio(
    "BM_PointerSweep", "BM_PointerSweepDirect", "a pointer sweep within 3x the same notifications sent directly",
    3.0);

} // namespace
