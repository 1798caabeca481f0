// The tab control: the page of the selected tab alone is visible, the
// selection is a button's name, and every selection is reported with
// "NID_TAB_SELECTED" and the page.
#include "Controls/Button.h"
#include "Controls/TabControl.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LTabControl;
using HV::RCPtr;

// Hears its own "NID_TAB_SELECTED" from before its Initialize on, which no
// owner can: they register once the control exists.
class RecordingTabControl : public LTabControl
{
public:
    using LTabControl::LTabControl;

    // The catcher subscribes before the base Initialize runs, so it catches the selection made
    // during initialization. The fixture's own catcher is only created after LoadRootControl
    // returns and never sees it.
    HRESULT Initialize() override
    {
        fromStart = PayloadCatcher::Create(RCPtr<HV::LControl>(this), u"NID_TAB_SELECTED");
        // The result is kept so the first test can assert that initialization returned 0.
        initializeResult = LTabControl::Initialize();
        return initializeResult;
    }

    // The state is recorded before the base handling runs. GetPageAt is tested for null first
    // because an unknown name gives index -1 and a tab without a page gives a null page.
    void OnTabSelected(std::int32_t index) override
    {
        // The name is stored, the new page not shown yet.
        hookCalls.push_back({index, Narrow(GetSelectedTabName()),
                             GetPageAt(index) && GetPageAt(index)->IsVisible(0)});
        LTabControl::OnTabSelected(index);
    }

    struct HookCall {
        std::int32_t index;
        std::string name;
        bool pageVisible;
        // Defaulted equality lets the tests compare whole vectors of calls and single calls.
        bool operator==(const HookCall&) const = default;
    };

    RCPtr<PayloadCatcher> fromStart;
    // Starts at 1, so an Initialize that never ran cannot pass as success (0).
    HRESULT initializeResult = 1;
    std::vector<HookCall> hookCalls;
};

// Each button is 40 x 20 at x. tabStop sets the tab order, which is how "audio", placed second,
// becomes the first selected tab.
std::string Button(const char* name, int x, int tabStop)
{
    return "<SubControl Class=\"Framework.Button\" Name=\"" + std::string(name) + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" XSizeAbs=\"40\" YSizeAbs=\"20\" TabStop=\"" + std::to_string(tabStop) +
           "\"><Skin Name=\"B\" LookList=\"Fourteen\"/></SubControl>";
}

// The pages are named page0 up to page(count - 1), all 200 x 30. They pair with the buttons by
// position, so fewer pages than buttons leaves the last buttons without a page.
std::string Pages(int count)
{
    std::string pages;
    for (int i = 0; i < count; ++i)
        pages += "<SubControl Class=\"Framework.Panel\" Name=\"page" + std::to_string(i) +
                 "\" XSizeAbs=\"200\" YSizeAbs=\"30\"><Skin Name=\"P\" LookList=\"Red\"/></SubControl>";
    return pages;
}

// The buttons go into a "buttonHolder" panel at the top. A "pageHolder" at y 20 is added only when
// pages is non-empty, which is how "pageless" gets no page holder.
std::string TabControl(const char* cls, const char* name, int y, const std::string& buttons, const std::string& pages)
{
    std::string xml = "<SubControl Class=\"" + std::string(cls) + "\" Name=\"" + name + "\" YPositionAbs=\"" +
                      std::to_string(y) + "\" XSizeAbs=\"200\" YSizeAbs=\"50\"><Skin Name=\"T\" LookList=\"Red\">" +
                      R"(<SubControl Class="Framework.Panel" Name="buttonHolder" XSizeAbs="200" YSizeAbs="20"><Skin Name="H" LookList="Red">)" +
                      buttons + "</Skin></SubControl>";
    if (!pages.empty())
        xml += R"(<SubControl Class="Framework.Panel" Name="pageHolder" YPositionAbs="20" XSizeAbs="200" YSizeAbs="30"><Skin Name="H" LookList="Red">)" +
               pages + "</Skin></SubControl>";
    return xml + "</Skin></SubControl>";
}

// "tabs" at y 0: buttons "general", "audio", "midi" side by side, with
// "audio" first in tab order, and three pages; "short" at y 50: buttons
// "one", "two" and "three" and two pages; "pageless" at y 100: no page holder.
class TabControlTest : public WindowFixture
{
protected:
    // The fixture builds the application step by step instead of using OpenLayout, because the
    // recording class must be registered with the factory before LoadRootControl creates the
    // controls.
    void SetUp() override
    {
        const std::string layout =
            TabControl("Test.RecordingTabControl", "tabs", 0,
                       Button("general", 0, 2) + Button("audio", 40, 1) + Button("midi", 80, 3), Pages(3)) +
            TabControl("Framework.TabControl", "short", 50, Button("one", 0, 1) + Button("two", 40, 2) + Button("three", 80, 3),
                       Pages(2)) +
            TabControl("Framework.TabControl", "pageless", 100, Button("only", 0, 1), "");
        app.LoadDocuments(ControlsSkinDocument(layout, {}, 200, 200));
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterTestControls(factory);
        factory.RegisterControlCreateFunction(u"Test.RecordingTabControl",
                                              &HV::CreateControlOfClass<RecordingTabControl>);
        MakeWindow(200, 200);
        input.emplace(app, *window, *root);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        // A non-null cast proves the factory created the recording subclass for
        // "Test.RecordingTabControl".
        tabs = dynamic_cast<RecordingTabControl*>(RootControl()->FindChildControl(u"tabs").Get());
        ASSERT_NE(tabs, nullptr);
        // Both listeners attach after creation, so they count only selections made by the tests
        // themselves.
        recorder = NotificationRecorder::Create();
        recorder->Listen(RCPtr<HV::LControl>(tabs), {u"NID_TAB_SELECTED"});
        selected = PayloadCatcher::Create(RCPtr<HV::LControl>(tabs), u"NID_TAB_SELECTED");
    }

    LTabControl& Named(const char16_t* name) const
    {
        // Assumes the name exists and is a tab control; otherwise the null result of the cast
        // would be dereferenced.
        return *dynamic_cast<LTabControl*>(RootControl()->FindChildControl(name).Get());
    }

    // Which of the control's pages are visible, in order.
    static std::vector<bool> Visible(LTabControl& control)
    {
        std::vector<bool> visible;
        // Tabs without a page are skipped, so the vector has one entry per page. For "short",
        // three tabs with two pages yield two entries.
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(control.GetTabCount()); ++i)
            if (const RCPtr<HV::LControl>& page = control.GetPageAt(i))
                visible.push_back(page->IsVisible(0));
        return visible;
    }

    // Take empties the recorder, so each call counts only the reports since the previous call.
    int Reports() { return static_cast<int>(recorder->Take().size()); }

    RecordingTabControl* tabs = nullptr;
    std::optional<SyntheticInput> input;
    RCPtr<NotificationRecorder> recorder;
    RCPtr<PayloadCatcher> selected;
};

// "audio" has tab stop 1 and is selected, and its index is 1, its position in the layout. Its page
// is page1.
TEST_F(TabControlTest, AfterCreationTheFirstTabInTabOrderIsSelectedAndReportedOnce)
{
    EXPECT_EQ(tabs->initializeResult, 0);
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "audio");
    EXPECT_EQ(tabs->GetSelectedIndex(), 1);
    EXPECT_EQ(Visible(*tabs), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(tabs->GetSelectedPage(), tabs->GetPageAt(1));
    EXPECT_EQ(Narrow(tabs->GetSelectedPage()->GetName()), "page1");
    ASSERT_EQ(tabs->fromStart->count, 1);
    // The payload is the selected page itself, compared as a reference-counted object pointer.
    EXPECT_EQ(tabs->fromStart->last.Get(), static_cast<const HV::LRefCountedObject*>(tabs->GetPageAt(1).Get()));
    // No page was hidden yet, the selected one included.
    EXPECT_EQ(tabs->hookCalls, (std::vector<RecordingTabControl::HookCall>{{1, "audio", true}}));
}

TEST_F(TabControlTest, AClickOnATabButtonSelectsItsTabAndAgainReportsIt)
{
    // x 100 lies inside "midi" (80 to 120) and y 10 inside the 20-high button holder.
    input->Click(100, 10);  // "midi"
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "midi");
    EXPECT_EQ(Visible(*tabs), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(selected->last.Get(), static_cast<const HV::LRefCountedObject*>(tabs->GetPageAt(2).Get()));
    // When the hook fires, the new page is not yet visible. After the second click, at 711, it is
    // visible because the first click had already shown it.
    EXPECT_EQ(tabs->hookCalls.back(), (RecordingTabControl::HookCall{2, "midi", false}));
    // The selected tab's button again: reported again, nothing else moves.
    input->Click(100, 10);
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "midi");
    EXPECT_EQ(Visible(*tabs), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(selected->last.Get(), static_cast<const HV::LRefCountedObject*>(tabs->GetPageAt(2).Get()));
    EXPECT_EQ(tabs->hookCalls.back(), (RecordingTabControl::HookCall{2, "midi", true}));
}

TEST_F(TabControlTest, AnUnknownNameHidesEveryPageAndIsKept)
{
    // An unknown name still returns 0. It is stored and reported with a null page, and its index
    // is -1.
    EXPECT_EQ(tabs->SelectTab(u"mixer"), 0);
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "mixer");
    EXPECT_EQ(tabs->GetSelectedIndex(), -1);
    EXPECT_EQ(tabs->GetSelectedPage(), nullptr);
    EXPECT_EQ(Visible(*tabs), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(selected->last, nullptr);
    EXPECT_EQ(tabs->hookCalls.back(), (RecordingTabControl::HookCall{-1, "mixer", false}));
}

TEST_F(TabControlTest, ATabWithoutAPageShowsNoPage)
{
    LTabControl& control = Named(u"short");
    ASSERT_EQ(control.GetTabCount(), 3u);
    EXPECT_EQ(control.FindTab(u"three"), 2);
    // FindTab matches names case-sensitively.
    EXPECT_EQ(control.FindTab(u"THREE"), -1);
    EXPECT_EQ(Narrow(control.GetTabButton(u"three")->GetName()), "three");
    EXPECT_EQ(control.SelectTab(u"three"), 0);
    EXPECT_EQ(control.GetSelectedIndex(), 2);
    EXPECT_EQ(control.GetSelectedPage(), nullptr);
    EXPECT_EQ(control.GetPage(u"three"), nullptr);
    EXPECT_EQ(control.GetPageAt(2), nullptr);
    EXPECT_EQ(Visible(control), (std::vector<bool>{false, false}));
    EXPECT_EQ(control.SelectTab(u"two"), 0);
    EXPECT_EQ(Visible(control), (std::vector<bool>{false, true}));
    EXPECT_EQ(control.GetPage(u"two"), control.GetPageAt(1));
    // Sibling names are unique, so no second button can share a name; a
    // control of that name attached elsewhere is no tab.
    const RCPtr<HV::LButton> stray(new HV::LButton(nullptr, u"one"));
    // SetParent returns a negative result because a sibling already has the name "one". FindTab
    // then still finds the original button at 0.
    EXPECT_LT(stray->SetParent(control.GetButtonHolder()), 0);
    EXPECT_EQ(control.FindTab(u"one"), 0);
}

TEST_F(TabControlTest, SelectingPastTheButtonsFailsAndChangesNothing)
{
    struct Case {
        std::int32_t index;
        HRESULT result;
        const char* name;
    };
    // Out-of-range indices return E_FAIL, keep "audio" and report nothing. A valid index reports
    // once. SelectTabAt(0) gives "audio", the first in tab order, while GetTabButtonAt(0) gives
    // "general", the first in the layout.
    const Case cases[] = {
        {-1, E_FAIL, "audio"},
        {3, E_FAIL, "audio"},
        {2, 0, "midi"},     // the third in tab order
        {0, 0, "audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(tabs->SelectTabAt(c.index), c.result);
        EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), c.name);
        EXPECT_EQ(Reports(), c.result == 0 ? 1 : 0);
    }
    EXPECT_EQ(tabs->GetTabButtonAt(-1), nullptr);
    EXPECT_EQ(tabs->GetTabButtonAt(3), nullptr);
    EXPECT_EQ(Narrow(tabs->GetTabButtonAt(0)->GetName()), "general");
}

TEST_F(TabControlTest, ReapplyingTheDescriptorSelectsTheStoredTabAgain)
{
    ASSERT_EQ(tabs->SelectTab(u"general"), 0);
    // Drains the report from SelectTab, so only the reapply's report is counted below.
    Reports();
    for (std::int32_t i = 0; i < 3; ++i)
        tabs->GetPageAt(i)->SetVisible(true);
    tabs->ApplyDescriptor(tabs->GetControlDescriptor());
    EXPECT_EQ(Narrow(tabs->GetSelectedTabName()), "general");
    EXPECT_EQ(Visible(*tabs), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Reports(), 1);
}

TEST_F(TabControlTest, WithoutAPageHolderNothingSelects)
{
    LTabControl& pageless = Named(u"pageless");
    EXPECT_EQ(pageless.GetPageHolder(), nullptr);
    // Without a page holder, both ways of selecting fail with E_FAIL and the name stays empty, yet
    // the button is still counted as a tab.
    EXPECT_EQ(pageless.SelectTab(u"only"), E_FAIL);
    EXPECT_EQ(pageless.SelectTabAt(0), E_FAIL);
    EXPECT_EQ(pageless.GetSelectedTabName().GetLength(), 0u);
    EXPECT_EQ(pageless.GetSelectedPage(), nullptr);
    EXPECT_EQ(pageless.GetPage(u"only"), nullptr);
    EXPECT_EQ(pageless.GetTabCount(), 1u);
    EXPECT_EQ(pageless.FindTab(u"only"), 0);
    // Its button was never subscribed: a click selects nothing.
    input->Click(10, 110);
    EXPECT_EQ(pageless.GetSelectedTabName().GetLength(), 0u);
}

} // namespace
} // namespace velmora::test
