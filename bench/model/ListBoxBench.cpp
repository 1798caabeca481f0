// The list box in a headless window with the recording renderer:
// - scrolling by one row (the offset change, re-binding the rows, the bar
//   following and the paint pass) with 100,000 items, against the same with 100 items (goal:
//   within 1.5x: the rows are virtual);
// - SetItemCount (100,000) under its bulk update, against 100,000 InsertItem
//   calls at the end (goal: at most a tenth of the time).
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/StandardControls.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include "BenchRatio.h"
#include "ControlsBenchScene.h"
#include "HeadlessWindow.h"
#include "ListSkins.h"
#include "SkinDocuments.h"
#include "TestApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using velmora::test::HeadlessWindow;
using velmora::test::TestApplication;

// A vertical bar along the right edge, as the shipped lists have one: a
// channel and its thumb.
constexpr const char* kVerticalBar =
    R"(<SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionToControl="Parent" )"
    R"(XPositionRel="1" XPlacementAnchor="1" XSizeAbs="10" YPositionToControl="Parent" YSizeToControl="Parent" YSizeRel="1" YSizeAbs="0">)"
    R"(<Skin Name="B" LookList="Plain"><SubControl Class="Framework.ScrollChannel" Name="channel" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" )"
    R"(YSizeToControl="Parent" YSizeRel="1" YSizeAbs="0"><Skin Name="C" LookList="Plain"><SubControl Class="Framework.Button" Name="thumb" )"
    R"(XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" YSizeAbs="10"><Skin Name="T" LookList="Plain"/></SubControl></Skin></SubControl></Skin></SubControl>)";

// Three lists of 300 x 280 pixels (twenty 14-pixel rows) side by side: two
// to scroll, one to fill.
std::string ListSkin()
{
    auto list = [](const char* name, int x) {
        return std::string(R"(<SubControl Class="Framework.ListBox" Name=")") + name + R"(" XPositionAbs=")" +
               std::to_string(x) + R"(" XSizeAbs="300" YSizeAbs="280"><Skin Name="L" LookList="Plain">)" +
               kVerticalBar + velmora::test::kRowTemplate + "</Skin></SubControl>";
    };
    return velmora::test::ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="900" YSizeAbs="280"><Skin Name="M" LookList="Plain">)" +
        list("short", 0) + list("long", 300) + list("fill", 600) + "</Skin></SubControl>");
}

struct Scene : velmora::bench::ControlsBenchScene
{
    Scene()
    {
        Open(ListSkin(), 900, 280);
        shortList = List(u"short");
        longList = List(u"long");
        fillList = List(u"fill");
        Fill(*shortList, 100);
        Fill(*longList, 100000);
        window->PaintNow();
    }
    void ReleaseTree()
    {
        shortList = longList = fillList = nullptr;
        Close();
    }

    HV::LListBox* List(const char16_t* name) const
    {
        return dynamic_cast<HV::LListBox*>(root->GetRootControl()->FindChildControl(name).Get());
    }

    // Texts of one length in both lists, so that a row draws the same.
    static void Fill(HV::LListBox& list, std::uint32_t count)
    {
        list.SetItemCount(count);
        for (std::uint32_t i = 0; i < count; ++i)
            list.SetItem(i, HV::MakeStringTag(HV::String::Format(u"Item number %06u", i)));
    }

    HV::LListBox* shortList = nullptr;
    HV::LListBox* longList = nullptr;
    HV::LListBox* fillList = nullptr;
};

Scene& TheScene()
{
    return velmora::bench::TheBenchScene<Scene>();
}

// Scrolls back and forth by one row around the middle of the list and
// paints what changed.
void ScrollByOneRow(benchmark::State& state, HV::LListBox& list)
{
    Scene& scene = TheScene();
    const double middle = static_cast<double>(list.GetItemCount() / 2) * list.GetRowHeight();
    list.SetScrollOffset({0, middle});
    scene.window->PaintNow();
    double step = list.GetRowHeight();
    for (auto _ : state) {
        list.SetScrollOffset({0, list.GetClientOffset().y + step});
        scene.window->PaintNow();
        step = -step;
    }
}

void BM_ScrollRow100(benchmark::State& state)
{
    ScrollByOneRow(state, *TheScene().shortList);
}
BENCHMARK(BM_ScrollRow100)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ScrollRow100000(benchmark::State& state)
{
    ScrollByOneRow(state, *TheScene().longList);
}
BENCHMARK(BM_ScrollRow100000)->Unit(benchmark::kMicrosecond)->Repetitions(5);

[[maybe_unused]] const bool kScrollGoal =
    velmora::bench::RegisterRatio("BM_ScrollRow100000", "BM_ScrollRow100", "rows are virtual: scrolling 100,000 items", 1.5);

constexpr std::uint32_t kFillCount = 100000;

void BM_FillBulk(benchmark::State& state)
{
    HV::LListBox& list = *TheScene().fillList;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetItemCount(0);
        state.ResumeTiming();
        list.SetItemCount(kFillCount);
    }
}
BENCHMARK(BM_FillBulk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FillByInsert(benchmark::State& state)
{
    HV::LListBox& list = *TheScene().fillList;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetItemCount(0);
        state.ResumeTiming();
        for (std::uint32_t i = 0; i < kFillCount; ++i)
            list.InsertItem(i, nullptr);
    }
}
BENCHMARK(BM_FillByInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

[[maybe_unused]] const bool kFillGoal =
    velmora::bench::RegisterRatio("BM_FillBulk/iterations:3", "BM_FillByInsert/iterations:3", "bulk fill at least 10x faster", 0.1);

} // namespace
