// The main menu: a bar of combo menus, fixed ones from the layout and
// dynamic ones made from a template and the bar's string table; commands
// posted to the window's queue; the focus owner it remembers.
#include "ComboMenuDocuments.h"
#include "ControlsTestSupport.h"
#include "Controls/ComboMenu.h"
#include "Controls/MainMenu.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/PopupMenu.h"
#include "Controls/TextBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LComboMenu;
using HV::LMainMenu;
using HV::LMenuDescriptor;
using HV::RCPtr;

// A 200 x 14 bar at y holding `entries`.
std::string BarElement(const std::string& name, int y, const std::string& entries)
{
    return "<SubControl Class=\"Framework.MainMenu\" Name=\"" + name + "\" YPositionAbs=\"" + std::to_string(y) +
           "\" XSizeAbs=\"200\" YSizeAbs=\"14\"><Skin Name=\"B\" LookList=\"Red\">" + entries + "</Skin></SubControl>";
}

// The bar "bar" holding `entries`, and a text box below it.
std::string BarLayout(const std::string& entries)
{
    // The text box sits at y 70, well below the 14-high bar, so clicks in the bar's row, such as
    // (20, 7), reach the bar's entries and not the text box.
    return BarElement("bar", 0, entries) + R"(
      <SubControl Class="Framework.TextBox" Name="text" YPositionAbs="70" XSizeAbs="100" YSizeAbs="20">
        <Skin Name="T" LookList="Plain"/>
      </SubControl>)";
}

// The table of the bar `name`: labels and named menus as given.
std::string BarStrings(std::initializer_list<std::pair<std::string_view, std::string_view>> entries,
                       const std::string& name = "bar")
{
    // The table key "Test.Control|<name>" ties the strings to the bar of that name. The default
    // "bar" matches the bar that BarLayout builds.
    return StringTable("Test.Control|" + name, entries);
}

// Builds a menu with one enabled, unchecked entry. InsertItem takes the index, label, command,
// enabled flag and check mark, in that order.
RCPtr<LMenuDescriptor> OneEntryMenu(const char16_t* label, const char16_t* command)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, label, command, true, false);
    return menu;
}

class MainMenuTest : public StandardControlsFixture
{
protected:
    // Open closes any open window first, so one test can reopen the bar with other entries. A
    // failing ASSERT here returns only from Open, not from the calling test.
    void Open(const std::string& entries, std::string_view strings)
    {
        if (window)
            Close();
        ASSERT_EQ(OpenLayout(BarLayout(entries), strings), 0);
        bar = FindAs<LMainMenu>(u"bar");
        ASSERT_TRUE(bar);
    }

    // The texts of the dynamic entries.
    std::vector<std::string> DynamicTexts() { return DynamicTexts(*bar); }
    // Dynamic entries follow the fixed ones, so the loop starts at the fixed count. Example: with
    // two fixed and two dynamic entries it reads indexes 2 and 3.
    static std::vector<std::string> DynamicTexts(LMainMenu& bar)
    {
        std::vector<std::string> texts;
        for (std::uint32_t i = bar.GetFixedEntryCount(); i < bar.GetEntryCount(); ++i)
            texts.push_back(Narrow(bar.GetEntry(i)->GetText()));
        return texts;
    }

    // Answers "" both when the entry has no menu and when its menu is empty.
    std::string FirstLabelOf(std::uint32_t entry)
    {
        const RCPtr<LMenuDescriptor> menu = bar->GetEntryMenu(entry);
        return menu && menu->GetCount() > 0 ? Narrow(menu->GetEntry(0)->GetLabel()) : "";
    }

    // The absolute x of the entry's combo menu, used to check how the entries line up one after
    // another.
    double XOf(std::uint32_t entry) { return bar->GetEntry(entry)->GetAbsolutePosition().x; }

    // Set by Open. Tests that build several bars look each one up by name instead.
    RCPtr<LMainMenu> bar;
};

// File, Edit and View as named menus A, B and C.
constexpr std::pair<std::string_view, std::string_view> kMenuA{"CONTEXT_MENU_A.0.NID_OPEN", "Open"};
// The key after CONTEXT_MENU_ names the menu (A, B or C), and the rest gives entry 0 of that menu
// with its command.
constexpr std::pair<std::string_view, std::string_view> kMenuB{"CONTEXT_MENU_B.0.NID_CUT", "Cut"};
constexpr std::pair<std::string_view, std::string_view> kMenuC{"CONTEXT_MENU_C.0.NID_ZOOM", "Zoom"};

TEST_F(MainMenuTest, LabelsAndMenusOfTheStringTableMakeTheDynamicEntries)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<std::string_view, std::string_view>> strings;
        std::vector<std::string> texts;
    };
    // The cases show the rule together. The label count is the highest accepted index plus one.
    // Entries appear only when that count is at least one and no larger than the number of named
    // menus. Each menu then gets an entry, and an entry without a label has empty text. Example:
    // labels "0" and "A" both read as index 0, so with menus A and B they make one label and two
    // entries, "Other" and "".
    const Case cases[] = {
        {"labels 0 and 2 are three labels, the second empty",
         {{"MENU_LABEL.0", "File"}, {"MENU_LABEL.2", "View"}, kMenuA, kMenuB, kMenuC},
         {"File", "", "View"}},
        {"three labels and two menus make no entry",
         {{"MENU_LABEL.0", "File"}, {"MENU_LABEL.2", "View"}, kMenuA, kMenuB},
         {}},
        {"a label without digits reads as 0", {{"MENU_LABEL.0", "File"}, {"MENU_LABEL.A", "Other"}, kMenuA, kMenuB},
         {"Other", ""}},
        {"negative and too large numbers are skipped",
         {{"MENU_LABEL.-1", "Negative"}, {"MENU_LABEL.0", "File"}, {"MENU_LABEL.65536", "Big"},
          {"MENU_LABEL.99999999999999999999", "Huge"}, kMenuA},
         {"File"}},
        {"the largest number is read", {{"MENU_LABEL.65535", "Last"}, kMenuA}, {}},
        {"menus without labels make no entry", {kMenuA}, {}},
        {"no string table", {}, {}},
    };
    // Every case goes into one layout, one bar per case (bar0, bar1, ...), so a single load checks
    // all of them.
    std::string layout;
    std::string strings;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "bar" + std::to_string(i);
        // y = 14 * i stacks the 14-high bars without overlap. Each bar gets the same template
        // combo menu at x 10.
        layout += BarElement(name, static_cast<int>(i) * 14, ComboMenuElement("templateMenu", 10));
        // A case with no strings adds no table at all, which covers the "no string table" case.
        if (cases[i].strings.size() > 0)
            strings += BarStrings(cases[i].strings, name);
    }
    ASSERT_EQ(OpenLayout(layout, strings), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "bar" + std::to_string(i);
        // The names are ASCII, so widening them char by char gives the UTF-16 name.
        const RCPtr<LMainMenu> menuBar = FindAs<LMainMenu>(std::u16string(name.begin(), name.end()));
        ASSERT_TRUE(menuBar);
        // The template counts as no fixed entry and is gone from the children, yet GetTemplate
        // still returns it.
        EXPECT_EQ(menuBar->GetFixedEntryCount(), 0u);
        EXPECT_FALSE(menuBar->FindChildControl(u"templateMenu"));
        EXPECT_TRUE(menuBar->GetTemplate());
        EXPECT_EQ(DynamicTexts(*menuBar), cases[i].texts);
    }
}

TEST_F(MainMenuTest, DynamicEntriesTakeTheTemplatesPlaceAndLineUpToItsRight)
{
    Open(ComboMenuElement("templateMenu", 10),
         BarStrings({{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}, {"MENU_LABEL.2", "View"}, kMenuA, kMenuB,
                     kMenuC}));
    // Dynamic entries start at the template's x of 10 and step 40 to the right, giving 10, 50 and
    // 90.
    ASSERT_EQ(bar->GetEntryCount(), 3u);
    EXPECT_EQ(XOf(0), 10);
    EXPECT_EQ(XOf(1), 50);
    EXPECT_EQ(XOf(2), 90);
    EXPECT_EQ(Narrow(bar->GetEntryName(1)), "Edit");
    // Index 3 is one past the three entries, and GetEntryName answers an empty string for it.
    EXPECT_EQ(bar->GetEntryName(3), HV::String());
    EXPECT_EQ(bar->IndexOfEntry(u"View"), 2);
    EXPECT_EQ(FirstLabelOf(0), "Open");
    EXPECT_EQ(FirstLabelOf(2), "Zoom");
    // The entries are focus roots; the bar itself takes no focus.
    EXPECT_TRUE(bar->GetEntry(0)->GetFocusScope());
    EXPECT_TRUE(bar->IsNotFocusable(false));
}

TEST_F(MainMenuTest, WithoutATemplateMenuDynamicEntriesCopyTheFirstFixedOneAndFollowTheLast)
{
    Open(ComboMenuElement("help", 0) + ComboMenuElement("tools", 40, 30),
         BarStrings({{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}, kMenuA, kMenuB}));
    // Both combo menus of the layout are fixed entries. The first, help, is the template that
    // dynamic entries copy.
    EXPECT_EQ(bar->GetFixedEntryCount(), 2u);
    ASSERT_EQ(bar->GetEntryCount(), 4u);
    EXPECT_EQ(bar->GetTemplate()->GetControlName(), HV::String(u"help"));
    // The last fixed entry, tools, spans 40 to 70, so the first dynamic entry starts at 70 and the
    // next at 110. Its width of 40 comes from help, not from tools' 30.
    EXPECT_EQ(XOf(2), 70);
    EXPECT_EQ(XOf(3), 110);
    EXPECT_EQ(bar->GetEntry(3)->GetPlacementRectangle().width, 40);
    // IndexOfEntry searches only the dynamic entries and counts from the first of them. Edit,
    // entry 3 overall, is 1, and the fixed help is not found.
    EXPECT_EQ(bar->IndexOfEntry(u"help"), -1);
    EXPECT_EQ(bar->IndexOfEntry(u"Edit"), 1);
}

TEST_F(MainMenuTest, InsertingMovesMenusTextsAndNamesAndKeepsTheControlsInPlace)
{
    Open(ComboMenuElement("templateMenu", 10),
         BarStrings({{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}, kMenuA, kMenuB}));
    ASSERT_EQ(bar->GetEntryCount(), 2u);
    const RCPtr<LComboMenu> first = bar->GetEntry(0);
    const RCPtr<LComboMenu> second = bar->GetEntry(1);

    // InsertMenuAt answers the index it used. The existing controls keep their places (first and
    // second stay at 0 and 1), and only their texts, names and menus shift one place right. The
    // count grows to 3, so the control at 2 is added.
    EXPECT_EQ(bar->InsertMenuAt(0, u"tools", u"Tools", OneEntryMenu(u"Sort", u"NID_SORT")), 0);
    ASSERT_EQ(bar->GetEntryCount(), 3u);
    EXPECT_EQ(DynamicTexts(), (std::vector<std::string>{"Tools", "File", "Edit"}));
    EXPECT_EQ(Narrow(bar->GetEntryName(0)), "tools");
    EXPECT_EQ(Narrow(bar->GetEntryName(1)), "File");
    EXPECT_EQ(Narrow(bar->GetEntryName(2)), "Edit");
    EXPECT_EQ(FirstLabelOf(0), "Sort");
    EXPECT_EQ(FirstLabelOf(1), "Open");
    EXPECT_EQ(FirstLabelOf(2), "Cut");
    EXPECT_EQ(bar->GetEntry(0), first);
    EXPECT_EQ(bar->GetEntry(1), second);
    EXPECT_EQ(XOf(0), 10);
    EXPECT_EQ(XOf(1), 50);
    EXPECT_EQ(XOf(2), 90);

    // Before a named entry, and appended.
    EXPECT_EQ(bar->InsertMenuBefore(u"Edit", u"view", u"View", OneEntryMenu(u"Zoom", u"NID_ZOOM")), 2);
    // Index 4 equals the entry count and appends. XOf(4) is then 10 + 4 * 40 = 170.
    EXPECT_EQ(bar->InsertMenuAt(4, u"help", u"Help", OneEntryMenu(u"About", u"NID_ABOUT")), 4);
    EXPECT_EQ(DynamicTexts(), (std::vector<std::string>{"Tools", "File", "View", "Edit", "Help"}));
    EXPECT_EQ(FirstLabelOf(3), "Cut");
    EXPECT_EQ(XOf(4), 170);
}

TEST_F(MainMenuTest, RefusedInsertionsAndRenamesChangeNothing)
{
    Open(ComboMenuElement("templateMenu", 10),
         BarStrings({{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}, kMenuA, kMenuB}));
    const RCPtr<LMenuDescriptor> menu = OneEntryMenu(u"Sort", u"NID_SORT");
    // Index 3 is past the two entries, and only indexes up to the count are accepted.
    EXPECT_EQ(bar->InsertMenuAt(3, u"tools", u"Tools", menu), E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenuBefore(u"Nothing", u"tools", u"Tools", menu), E_INVALIDARG);
    // An entry name that is already in use is refused, whether appended or inserted.
    EXPECT_EQ(bar->AppendEntry(u"File"), E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenuAt(0, u"Edit", u"Edit again", menu), E_INVALIDARG);
    // Renaming onto another entry's name fails with E_FAIL, while an index out of range gives
    // E_INVALIDARG.
    EXPECT_EQ(bar->RenameEntry(0, u"Edit"), E_FAIL);
    EXPECT_EQ(bar->RenameEntry(5, u"x"), E_INVALIDARG);
    EXPECT_EQ(DynamicTexts(), (std::vector<std::string>{"File", "Edit"}));
    EXPECT_EQ(Narrow(bar->GetEntryName(0)), "File");
    EXPECT_EQ(FirstLabelOf(0), "Open");
    EXPECT_EQ(FirstLabelOf(1), "Cut");
    // "file" is accepted although it differs from the entry's own name only in case.
    EXPECT_EQ(bar->RenameEntry(0, u"file"), 0);
    EXPECT_EQ(bar->IndexOfEntry(u"file"), 0);
}

TEST_F(MainMenuTest, CommandsArriveThroughTheWindowsQueueAtTheNextIdlePass)
{
    Open(ComboMenuElement("templateMenu", 10), BarStrings({{"MENU_LABEL.0", "File"}, kMenuA}));
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    // The recorder listens at the root's distributor for NID_OPEN only.
    recorder->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(root.Get()), u"NID_OPEN", 0);
    // (20, 7) lies inside entry 0, which spans x 10 to 50 of the 14-high bar, so this click opens
    // its drop-down.
    input->Click(20, 7);
    ASSERT_TRUE(bar->GetEntry(0)->IsDropDownOpen());
    // Down moves to the menu's first item and Return chooses it, which closes the drop-down.
    input->Key(VK_DOWN, true);
    input->Key(VK_RETURN, true);
    EXPECT_FALSE(bar->GetEntry(0)->IsDropDownOpen());
    // Choosing the item only queues the command, so nothing has arrived before the idle pass.
    EXPECT_TRUE(recorder->Records().empty());
    IdleAfter(0.01);
    ASSERT_EQ(recorder->Records().size(), 1u);
    EXPECT_EQ(recorder->Records()[0].id, "NID_OPEN");
}

TEST_F(MainMenuTest, TheBarRemembersTheFocusedControlForEditsAndGivesTheFocusBack)
{
    Open(ComboMenuElement("templateMenu", 10), BarStrings({{"MENU_LABEL.0", "File"}, kMenuA}));
    const RCPtr<HV::LTextBox> text = FindAs<HV::LTextBox>(u"text");
    ASSERT_TRUE(text);
    // With no focus taken yet, the bar passes edits to the same target as the root control.
    EXPECT_EQ(bar->GetEditTarget(), RootControl()->GetEditTarget());
    text->SetFocus(true);
    ASSERT_TRUE(text->HasFocus());
    input->Click(20, 7);
    ASSERT_TRUE(bar->GetEntry(0)->IsDropDownOpen());
    // Opening the drop-down takes the focus from the text box, but the bar remembers it as focus
    // owner and sends edits to it.
    EXPECT_FALSE(text->HasFocus());
    EXPECT_EQ(bar->GetFocusOwner(), text);
    EXPECT_EQ(bar->GetEditTarget(), text);
    input->Key(VK_DOWN, true);
    input->Key(VK_RETURN, true);
    // On failure, the message names the control that has the focus, or "none".
    EXPECT_TRUE(text->HasFocus()) << (root->GetFocusControl() ? Narrow(root->GetFocusControl()->GetName()) : "none");
}

TEST_F(MainMenuTest, ANewSkinBuildsTheDynamicEntriesAgain)
{
    Open(ComboMenuElement("templateMenu", 10),
         BarStrings({{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}, kMenuA, kMenuB}));
    bar->InsertMenuAt(1, u"tools", u"Tools", OneEntryMenu(u"Sort", u"NID_SORT"));
    // Applying its own descriptor again rebuilds the dynamic entries. The inserted Tools entry
    // survives in its place, the positions are unchanged, and the template stays out of the
    // children.
    EXPECT_EQ(bar->ApplyDescriptor(bar->GetControlDescriptor()), 0);
    ASSERT_EQ(bar->GetEntryCount(), 3u);
    EXPECT_EQ(DynamicTexts(), (std::vector<std::string>{"File", "Tools", "Edit"}));
    EXPECT_EQ(Narrow(bar->GetEntryName(1)), "tools");
    EXPECT_EQ(FirstLabelOf(1), "Sort");
    EXPECT_EQ(XOf(0), 10);
    EXPECT_EQ(XOf(2), 90);
    EXPECT_FALSE(bar->FindChildControl(u"templateMenu"));
}

} // namespace
} // namespace velmora::test
