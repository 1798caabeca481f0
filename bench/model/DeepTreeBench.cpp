// Creating a chain of controls, each the only child of the one before and
// a little smaller than it, as the root control of a headless window, giving
// it the focus as the window's activation does, and taking it down again:
// 200 deep against 20 deep (goal: within 20x, so work that grows with the
// depth, not with its square or worse).
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"

#include "BenchRatio.h"
#include "ControlsBenchScene.h"
#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using velmora::test::HeadlessWindow;
using velmora::test::TestApplication;

// "chain<depth>": the top control and `depth` - 1 levels below it, each
// inset by one pixel on every side of its parent.
std::string Chain(int depth)
{
    std::string chain;
    for (int level = depth - 1; level >= 0; --level) {
        const std::string inner = chain;
        chain = "<SubControl Class=\"Test.Control\" Name=\"" +
                (level == 0 ? "chain" + std::to_string(depth) : "c" + std::to_string(level)) + "\"";
        if (level == 0)
            chain += " XSizeAbs=\"800\" YSizeAbs=\"600\"";
        else
            chain += " XPositionAbs=\"1\" YPositionAbs=\"1\" XSizeToControl=\"Parent\" XSizeRel=\"1\" XSizeAbs=\"-2\""
                     " YSizeToControl=\"Parent\" YSizeRel=\"1\" YSizeAbs=\"-2\"";
        chain += "><Skin Name=\"C\" LookList=\"" + std::string(level % 2 ? "Red" : "Green") + "\">" + inner +
                 "</Skin></SubControl>";
    }
    return chain;
}

struct Scene
{
    Scene()
    {
        HV::LNotification::SetPooling(true);
        app.LoadDocuments(velmora::test::OneSkin(Chain(20) + Chain(200)));
        app.Renderer().logText = false;
        velmora::test::RegisterPlainControls(*app.GetControlFactory());
        velmora::bench::OpenHeadlessRoot(app, 800, 600, window, root);
    }

    TestApplication app;
    std::unique_ptr<HeadlessWindow> window;
    HV::RCPtr<HV::LRootWindow> root;
};

Scene& TheScene()
{
    static Scene* scene = new Scene;
    return *scene;
}

void BM_CreateChain(benchmark::State& state)
{
    Scene& scene = TheScene();
    const std::string depth = std::to_string(state.range(0));
    const std::u16string name = u"chain" + std::u16string(depth.begin(), depth.end());
    for (auto _ : state) {
        if (scene.root->LoadRootControl(name.c_str()) != 0)
            state.SkipWithError("the chain was not created");
        scene.root->SetRootControl(nullptr);
    }
}
BENCHMARK(BM_CreateChain)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kGoal = velmora::bench::RegisterRatio(
    "BM_CreateChain/200", "BM_CreateChain/20", "a chain 10 times deeper within 20x", 20.0);

} // namespace
