// A long list filled and then replaced by a short one, in a headless window
// with the recording renderer, as a panel shows a list it is given:
// - through a combo box, whose hidden drop-down list (popup mode) is as high
//   as its items and so has a row for each: the choice dropped, every item
//   removed, the new count set, each item named, an item chosen; then the
//   same with three items;
// - through a list box of twenty visible rows: every item removed, the new
//   count set, each item named, an item selected; then the same with three
//   items.
// 10,000 items against 1,000 (goal: at most 15x, the cost linear in the
// items). Each pass starts from controls fresh from the skin (made untimed),
// as the first long list a panel is given finds them.
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include "BenchRatio.h"
#include "ControlsBenchScene.h"
#include "ListSkins.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// A combo box whose drop-down list has no height limit of its own (as the
// shipped skins' lists have none), and a list box of twenty 14-pixel rows.
std::string Skin()
{
    using velmora::test::kRowTemplate;
    return velmora::test::ListSkinDocument(
        std::string(R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="600" YSizeAbs="400"><Skin Name="M" LookList="Plain">)") +
        R"(<SubControl Class="Framework.ComboBox" Name="combo" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20">)"
        R"(<Skin Name="C" LookList="Button"><SubControl Class="Framework.ListBox" Name="listBox" IsVisible="False" ClipToParent="False" )"
        R"(XPositionToControl="Parent" XPositionRel="0" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0" YPositionToControl="Parent" )"
        R"(YPositionRel="1" YSizeAbs="80"><Skin Name="L" LookList="Plain">)" +
        kRowTemplate +
        R"(</Skin></SubControl></Skin></SubControl>)"
        R"(<SubControl Class="Framework.ListBox" Name="list" XPositionAbs="300" XSizeAbs="200" YSizeAbs="280"><Skin Name="L" LookList="Plain">)" +
        kRowTemplate + "</Skin></SubControl></Skin></SubControl>");
}

struct Scene : velmora::bench::ControlsBenchScene
{
    Scene()
    {
        Open(Skin(), 600, 400);
        Find();
    }
    void ReleaseTree()
    {
        combo = nullptr;
        list = nullptr;
        Close();
    }

    // Makes the controls anew from the skin: a popup list keeps the rows it
    // once made.
    void Renew()
    {
        combo = nullptr;
        list = nullptr;
        if (root->LoadRootControl(u"main") < 0)
            std::abort();
        Find();
    }

    HV::LComboBox* combo = nullptr;
    HV::LListBox* list = nullptr;

private:
    void Find()
    {
        const HV::RCPtr<HV::LControl>& main = root->GetRootControl();
        combo = dynamic_cast<HV::LComboBox*>(main->FindChildControl(u"combo").Get());
        list = dynamic_cast<HV::LListBox*>(main->FindChildControl(u"list").Get());
        if (combo == nullptr || list == nullptr || !combo->GetListBox())
            std::abort();
    }
};

Scene& TheScene()
{
    return velmora::bench::TheBenchScene<Scene>();
}

HV::String ItemText(std::uint32_t i)
{
    return HV::String::Format(u"%u", 1000u + i);
}

void ShowInCombo(HV::LComboBox& combo, std::uint32_t count)
{
    combo.SelectIndex(-1);
    combo.GetListBox()->RemoveAllItems();
    combo.SetItemCount(static_cast<std::int32_t>(count));
    for (std::uint32_t i = 0; i < count; ++i)
        combo.SetItemText(i, ItemText(i));
    combo.SelectIndex(static_cast<std::int32_t>(count / 2));
}

void ShowInList(HV::LListBox& list, std::uint32_t count)
{
    list.RemoveAllItems();
    list.SetItemCount(count);
    for (std::uint32_t i = 0; i < count; ++i)
        list.SetItem(i, HV::MakeStringTag(ItemText(i)));
    list.SelectItems(static_cast<std::int32_t>(count / 2), -1, true);
}

// Fills the control with `count` items and replaces them by 3, on a control
// made afresh (untimed) for every pass.
void FillAndReplace(benchmark::State& state, void (*show)(Scene&, std::uint32_t))
{
    Scene& scene = TheScene();
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        scene.Renew();
        state.ResumeTiming();
        show(scene, count);
        show(scene, 3);
    }
}

void BM_ComboFillAndReplace(benchmark::State& state)
{
    FillAndReplace(state, [](Scene& scene, std::uint32_t count) { ShowInCombo(*scene.combo, count); });
}
BENCHMARK(BM_ComboFillAndReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_ListFillAndReplace(benchmark::State& state)
{
    FillAndReplace(state, [](Scene& scene, std::uint32_t count) { ShowInList(*scene.list, count); });
}
BENCHMARK(BM_ListFillAndReplace)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3);

constexpr const char* kLinearGoal = "filling and replacing a list costs time linear in its items";

[[maybe_unused]] const bool kComboGoal = velmora::bench::RegisterRatio(
    "BM_ComboFillAndReplace/10000", "BM_ComboFillAndReplace/1000", kLinearGoal, 15);
[[maybe_unused]] const bool kListGoal = velmora::bench::RegisterRatio(
    "BM_ListFillAndReplace/10000", "BM_ListFillAndReplace/1000", kLinearGoal, 15);

} // namespace
