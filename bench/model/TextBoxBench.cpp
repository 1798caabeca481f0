// The text box in a headless window with the recording renderer: typing
// one character at the end of a 1,000-character text (the insert, the
// caret, the text's layout and the paint pass of what changed), against the
// same in a 10-character box (goal: at most 10x). Each iteration types the
// character and takes it back with Backspace, so the text keeps its length.
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/StandardControls.h"
#include "Controls/TextBox.h"
#include "System/Keys/KeyParam.h"

#include "BenchRatio.h"
#include "ControlsBenchScene.h"
#include "HeadlessWindow.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using velmora::test::HeadlessWindow;
using velmora::test::TestApplication;

// Two boxes of 200 x 20 pixels, one above the other, each a label look
// whose text box is the whole control.
std::string TextSkin()
{
    auto box = [](const char* name, int y) {
        return std::string(R"(<SubControl Class="Framework.TextBox" Name=")") + name + R"(" YPositionAbs=")" +
               std::to_string(y) + R"(" XSizeAbs="200" YSizeAbs="20"><Skin Name="T" LookList="Label"/></SubControl>)";
    };
    return velmora::test::OneSkin(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="40"><Skin Name="M" LookList="Red">)" +
        box("short", 0) + box("long", 20) + "</Skin></SubControl>");
}

struct Scene : velmora::bench::ControlsBenchScene
{
    Scene()
    {
        Open(TextSkin(), 200, 40);
        shortBox = Box(u"short", 10);
        longBox = Box(u"long", 1000);
        window->PaintNow();
    }
    void ReleaseTree()
    {
        shortBox = longBox = nullptr;
        Close();
    }

    // The box with a text of `length` characters, following its caret.
    HV::LTextBox* Box(const char16_t* name, int length) const
    {
        auto* box = dynamic_cast<HV::LTextBox*>(root->GetRootControl()->FindChildControl(name).Get());
        std::u16string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char16_t>(u'a' + i % 26);
        box->SetControlText(text.c_str());
        box->SetFollowCaretHorizontally(true);
        box->SetFollowCaretVertically(true);
        return box;
    }

    HV::LTextBox* shortBox = nullptr;
    HV::LTextBox* longBox = nullptr;
};

Scene& TheScene()
{
    return velmora::bench::TheBenchScene<Scene>();
}

void TypeAtTheEnd(benchmark::State& state, HV::LTextBox& box)
{
    Scene& scene = TheScene();
    box.SetFocus(true);
    box.SetCaret(box.GetText().GetLength(), false);
    scene.window->PaintNow();
    const HV::ConstRCPtr<HV::LKeyParam> typed = HV::LKeyParam::Create(HV::KeyCode::FromCharacter(u'x', 0), true);
    const HV::ConstRCPtr<HV::LKeyParam> backspace =
        HV::LKeyParam::Create(HV::KeyCode::FromVirtualKey(0x08, true, 0, 0), true);
    velmora::test::RecordingRenderer& renderer = scene.app.Renderer();
    renderer.ClearRecords();
    const int measuresBefore = renderer.measureCalls;
    for (auto _ : state) {
        box.HandleKey(typed);
        scene.window->PaintNow();
        box.HandleKey(backspace);
        scene.window->PaintNow();
    }
    // Where the time goes: text measurements and drawing calls per
    // iteration (one character typed and taken back, each painted).
    state.counters["measures"] =
        benchmark::Counter(renderer.measureCalls - measuresBefore, benchmark::Counter::kAvgIterations);
    state.counters["draws"] =
        benchmark::Counter(static_cast<double>(renderer.records.size()), benchmark::Counter::kAvgIterations);
    renderer.ClearRecords();
}

void BM_TypeInto10(benchmark::State& state)
{
    TypeAtTheEnd(state, *TheScene().shortBox);
}
BENCHMARK(BM_TypeInto10)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_TypeInto1000(benchmark::State& state)
{
    TypeAtTheEnd(state, *TheScene().longBox);
}
BENCHMARK(BM_TypeInto1000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

[[maybe_unused]] const bool kTypingGoal = velmora::bench::RegisterRatio(
    "BM_TypeInto1000", "BM_TypeInto10", "typing at the end of 1,000 characters against 10", 10);

} // namespace
