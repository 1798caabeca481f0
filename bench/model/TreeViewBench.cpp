// The tree view in a headless window with the recording renderer:
// collapsing and expanding the root of a tree of 10,000 items through its
// expander (the visibility walk over every descendant, the rows filled again
// and laid out), against SetItemCount (10,000) of a plain list box of the
// same size (goal: at most 3x).
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/StandardControls.h"
#include "Controls/TreeView.h"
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

constexpr std::uint32_t kItems = 10000;
// The root's children; each has this many children of its own, so that
// 1 + 99 + 99 x 100 = 10,000.
constexpr std::uint32_t kBranches = 99;
constexpr std::uint32_t kLeaves = 100;

// A tree and a list of 300 x 280 pixels (twenty 14-pixel rows) side by side.
std::string Skin()
{
    const std::string treeRow =
        R"(<SubControl Class="Framework.TreeViewItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Row">)"
        R"(<SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="14" YSizeAbs="14"><Skin Name="B" LookList="Button"/></SubControl></Skin></SubControl>)";
    return velmora::test::ListSkinDocument(
        R"(<SubControl Class="Test.Control" Name="main" XSizeAbs="600" YSizeAbs="280"><Skin Name="M" LookList="Plain">)"
        R"(<SubControl Class="Framework.TreeView" Name="tree" XSizeAbs="300" YSizeAbs="280"><Skin Name="T" LookList="Plain">)" +
        treeRow +
        R"(</Skin></SubControl><SubControl Class="Framework.ListBox" Name="list" XPositionAbs="300" XSizeAbs="300" YSizeAbs="280"><Skin Name="L" LookList="Plain">)" +
        velmora::test::kRowTemplate + "</Skin></SubControl></Skin></SubControl>");
}

struct Scene : velmora::bench::ControlsBenchScene
{
    Scene()
    {
        Open(Skin(), 600, 280);
        tree = dynamic_cast<HV::LTreeView*>(root->GetRootControl()->FindChildControl(u"tree").Get());
        list = dynamic_cast<HV::LListBox*>(root->GetRootControl()->FindChildControl(u"list").Get());
        FillTree();
        window->PaintNow();
    }

    // Every item expanded, in display order: the root, then each branch
    // followed by its leaves.
    void FillTree()
    {
        tree->SetItemCount(kItems);
        std::uint32_t index = 1;
        for (std::uint32_t b = 0; b < kBranches; ++b) {
            const auto branch = static_cast<std::int32_t>(index);
            tree->GetTreeRecord(index++).parent = 0;
            for (std::uint32_t l = 0; l < kLeaves; ++l)
                tree->GetTreeRecord(index++).parent = branch;
        }
        for (std::uint32_t i = 0; i < kItems; ++i) {
            tree->SetItem(i, HV::MakeStringTag(HV::String::Format(u"Item number %06u", i)));
            tree->SetItemChecked(i, true);
        }
        tree->RefreshRows(0);
    }

    void ReleaseTree()
    {
        tree = nullptr;
        list = nullptr;
        Close();
    }

    HV::LTreeView* tree = nullptr;
    HV::LListBox* list = nullptr;
};

Scene& TheScene()
{
    return velmora::bench::TheBenchScene<Scene>();
}

void BM_TreeCollapseExpandRoot(benchmark::State& state)
{
    HV::LTreeView& tree = *TheScene().tree;
    const HV::RCPtr<HV::LCheckedListBoxItem> rootRow = tree.GetRowItem(0);
    for (auto _ : state) {
        rootRow->SetCheckBoxValue(false);
        rootRow->SetCheckBoxValue(true);
    }
    if (tree.GetItemRecord(kItems - 1).hidden || !tree.IsItemChecked(0))
        state.SkipWithError("the root's expander did not collapse and expand the tree");
}
BENCHMARK(BM_TreeCollapseExpandRoot)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ListSetItemCount(benchmark::State& state)
{
    HV::LListBox& list = *TheScene().list;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetItemCount(0);
        state.ResumeTiming();
        list.SetItemCount(kItems);
    }
}
BENCHMARK(BM_ListSetItemCount)->Unit(benchmark::kMillisecond)->Repetitions(5);

[[maybe_unused]] const bool kGoal = velmora::bench::RegisterRatio(
    "BM_TreeCollapseExpandRoot", "BM_ListSetItemCount", "collapsing and expanding a 10,000-item tree", 3.0);

} // namespace
