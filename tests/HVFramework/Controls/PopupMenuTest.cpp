/*
 * Tests for the popup menu, driving it through a pointer-and-window fixture and checking what it
 * shows. The first group uses a skin whose context menu has no row template, and checks copying,
 * placement at the pointer and focus. The second group loads a skin whose menu has 14-pixel rows.
 * It checks row content, sizing, hot-key texts, hover-timed submenus and their placement, keyboard
 * and pointer navigation, command delivery to a target or queue, dismissal, and filling a menu
 * from a string table. Each case follows the same order: open a window, have a control show a menu
 * descriptor, then inspect the resulting popup chain.
 */
#include "PointerControlsDocuments.h"

#include "ControlsTestSupport.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/MenuListBoxItem.h"
#include "Controls/PopupMenu.h"
#include "Notification/NotificationQueue.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using HV::LMenuDescriptor;
using HV::LPopupMenu;
using HV::PointT;
using HV::RCPtr;

// Builds two enabled entries, Open at index 0 and Close at index 1; Close is the only checked one,
// as SetMenuKeepsItsOwnDeepCopy confirms through GetCheckMark.
RCPtr<LMenuDescriptor> OpenCloseMenu()
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, u"Open", u"NID_OPEN", true, false);
    menu->InsertItem(1, u"Close", u"NID_CLOSE", true, true);
    return menu;
}

class PopupMenuTest : public PointerControlsFixture
{
protected:
    // Every test in this group starts on skin 0, which has a "contextMenu" descriptor and the
    // "inset" control used by the placement cases.
    void SetUp() override
    {
        PointerControlsFixture::SetUp();
        OpenSkin(0);
    }

    // A popup menu of the skin under `parent`, as a context menu starts.
    RCPtr<LPopupMenu> MakePopup(const RCPtr<HV::LControl>& parent)
    {
        // Creates the popup straight from the skin's "contextMenu" descriptor under `parent` and
        // hides it, so a test can call ShowAtPointer itself. A control of another class yields a
        // null pointer from the dynamic_cast.
        HV::LControlFactory& factory = *app.GetControlFactory();
        const RCPtr<HV::LControl> control =
            factory.CreateControl(factory.FindControlDescriptor(u"contextMenu"), parent.Get());
        control->SetVisible(false);
        return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(control.Get()));
    }

    static MenuOwnerControl& Owner(const RCPtr<HV::LControl>& control)
    {
        // The reference dynamic_cast throws std::bad_cast if the control is not a
        // MenuOwnerControl, so only owner controls from the fixture's skin may be passed.
        return dynamic_cast<MenuOwnerControl&>(*control);
    }
};

TEST_F(PopupMenuTest, SetMenuKeepsItsOwnDeepCopy)
{
    const RCPtr<LPopupMenu> popup = MakePopup(RootControl());
    ASSERT_TRUE(popup);
    // A null menu is refused with E_INVALIDARG and leaves the popup without any menu.
    EXPECT_EQ(popup->SetMenu(nullptr), E_INVALIDARG);
    EXPECT_FALSE(popup->GetMenu());

    const RCPtr<LMenuDescriptor> menu = OpenCloseMenu();
    // This skin's menu has no row template: no rows to fill.
    EXPECT_EQ(popup->SetMenu(menu), 1);
    const RCPtr<LMenuDescriptor> copy = popup->GetMenu();
    ASSERT_TRUE(copy);
    // The popup's menu and its entries are new objects. The edits to `menu` below (a new label, an
    // added separator) must therefore leave the copy at two entries with its original texts and
    // check mark.
    EXPECT_NE(copy.Get(), menu.Get());
    EXPECT_NE(copy->GetEntry(0).Get(), menu->GetEntry(0).Get());
    menu->GetEntry(0)->SetLabel(u"Changed");
    menu->InsertSeparator(2);
    ASSERT_EQ(copy->GetCount(), 2u);
    EXPECT_EQ(Narrow(copy->GetEntry(0)->GetLabel()), "Open");
    EXPECT_EQ(Narrow(copy->GetEntry(1)->GetCommand()), "NID_CLOSE");
    EXPECT_EQ(copy->GetEntry(1)->GetCheckMark(), 1);
    // A refused menu leaves the copy in place.
    EXPECT_EQ(popup->SetMenu(nullptr), E_INVALIDARG);
    EXPECT_EQ(popup->GetMenu(), copy);
}

TEST_F(PopupMenuTest, ShowAtPointerShowsTheMenuAtThePointerInsideTheWindow)
{
    // Each case gives a parent path, a pointer and the expected absolute position. A pointer near
    // the bottom-right corner moves the popup back to kWidth - 50, kHeight - 30, and a negative
    // pointer is clamped to 0, whether or not the parent is inset.
    const PlacementCase cases[] = {
        {"at the pointer", {}, {30, 40}, {30, 40}},
        {"moved in from the corner", {}, {kWidth - 2, kHeight - 3}, {kWidth - 50, kHeight - 30}},
        {"under an inset parent", {u"inset"}, {120, 60}, {120, 60}},
        {"under an inset parent at the corner", {u"inset"}, {kWidth, kHeight}, {kWidth - 50, kHeight - 30}},
        {"never negative", {}, {-3, -1}, {0, 0}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const RCPtr<LPopupMenu> popup = MakePopup(Find(c.parent));
        ASSERT_TRUE(popup);
        Pointer(c.pointer.x, c.pointer.y);
        EXPECT_EQ(popup->ShowAtPointer(), 0);
        EXPECT_TRUE(popup->IsVisible(1));
        const PointT<double> position = popup->GetAbsolutePosition();
        EXPECT_EQ(position.x, c.expected.x);
        EXPECT_EQ(position.y, c.expected.y);
        // The popup is removed with deferred removal, and the idle step lets that removal run, so
        // the next case starts without the previous popup under the same parent.
        popup->GetParent()->RemoveChildDeferred(RCPtr<HV::LControl>(popup.Get()));
        IdleAfter(1);
    }
}

TEST_F(PopupMenuTest, AContextMenuIsMadeHiddenFilledPreparedThenShownAtThePointer)
{
    const RCPtr<HV::LControl> inset = Find({u"inset"});
    // GetMenuDescriptor returns a reference, so this assignment gives "inset" its menu directly.
    inset->GetMenuDescriptor() = OpenCloseMenu();
    Pointer(150, 70);
    EXPECT_EQ(inset->ShowContextMenu(inset->GetMenuDescriptor()), 0);
    auto* popup = dynamic_cast<LPopupMenu*>(inset->FindChildControl(u"contextMenu").Get());
    ASSERT_NE(popup, nullptr);
    // The owner's preparation hook ran exactly once, while the popup was still hidden and already
    // held both entries, before ShowContextMenu made it visible.
    EXPECT_EQ(Owner(inset).prepared, std::vector<std::string>{"hidden with 2 entries"});
    EXPECT_TRUE(popup->IsVisible(1));
    EXPECT_EQ(popup->GetAbsolutePosition().x, 150);
    EXPECT_EQ(popup->GetAbsolutePosition().y, 70);
    // The popup shows its own copy, not the descriptor the control owns.
    EXPECT_NE(popup->GetMenu(), inset->GetMenuDescriptor());
}

TEST_F(PopupMenuTest, ShowAtPointerGivesTheMenuTheFocus)
{
    const RCPtr<LPopupMenu> popup = MakePopup(Find({u"inset"}));
    Pointer(120, 60);
    popup->ShowAtPointer();
    EXPECT_TRUE(popup->HasFocus());
    EXPECT_EQ(root->GetFocusControl(), popup);
    // Shown again while it has the focus, it keeps it.
    const std::size_t calls = window->calls.size();
    popup->ShowAtPointer();
    EXPECT_TRUE(popup->HasFocus());
    EXPECT_EQ(window->calls.size(), calls);
}

TEST_F(PopupMenuTest, ARightClickOpensTheControlsMenuAtThePointer)
{
    const RCPtr<HV::LControl> inset = Find({u"inset"});
    // A click with button code 4 on a control that has no menu descriptor opens nothing.
    input->Click(150, 70, 4);
    EXPECT_EQ(inset->FindChildControl(u"contextMenu"), nullptr);

    inset->SetMenuDescriptor(OpenCloseMenu());
    input->Click(150, 70, 4);
    auto* popup = dynamic_cast<LPopupMenu*>(inset->FindChildControl(u"contextMenu").Get());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Owner(inset).prepared, std::vector<std::string>{"hidden with 2 entries"});
    EXPECT_TRUE(popup->IsVisible(1));
    EXPECT_TRUE(popup->HasFocus());
    EXPECT_EQ(popup->GetAbsolutePosition().x, 150);
    EXPECT_EQ(popup->GetAbsolutePosition().y, 70);
}

TEST_F(PopupMenuTest, WithoutTheSkinsContextMenuNothingOpens)
{
    // Skin 1 has no "contextMenu" descriptor. ShowContextMenu still returns 0, but it creates no
    // child and never calls the owner's preparation hook.
    Close();
    OpenSkin(1);
    const RCPtr<HV::LControl> main = RootControl();
    EXPECT_EQ(main->ShowContextMenu(OpenCloseMenu()), 0);
    EXPECT_EQ(main->GetChildren().GetCount(), 0u);
    EXPECT_TRUE(Owner(main).prepared.empty());
}

} // namespace
} // namespace velmora::test

// -- Menus with rows -----------------------------------------------------------------------

namespace velmora::test {
namespace {

// The control a menu works for: it writes down every command handed to it
// (with whether each menu of its chain was visible then) and answers the
// menu-item update from `enable`.
class MenuTargetControl : public HV::LControl
{
public:
    // One recorded command: its notification name, the activated index (or -2 when the
    // notification carries no activation payload), the descriptor it came from, and, for each
    // popup in the chain, whether it was visible at that moment.
    struct Command
    {
        std::string name;
        std::int32_t index;
        const HV::LMenuDescriptor* menu;
        std::vector<bool> menusVisible;
    };

    // The trailing bool is ignored; the signature matches what CreateControlOfClass expects for
    // registration under "Test.MenuTarget".
    MenuTargetControl(const RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>& source,
                           const RCPtr<HV::LNotification>& notification) override
    {
        // Only notifications handed in without a source distributor are recorded, which is how a
        // menu delivers a chosen command to its target. Everything is then passed on to the base
        // class.
        if (!source) {
            const auto* payload = dynamic_cast<const HV::LMenuActivationParam*>(notification->GetPayload().Get());
            std::vector<bool> visible;
            // Walks the chain from the "contextMenu" child through each open submenu and stores
            // IsVisible(0) for each one. This is how the tests see that a submenu was hidden
            // before its command arrived.
            for (auto* menu = dynamic_cast<LPopupMenu*>(FindChildControl(u"contextMenu").Get()); menu != nullptr;
                 menu = menu->GetOpenSubmenu().Get())
                visible.push_back(menu->IsVisible(0));
            commands.push_back({Narrow(HV::LNotification::GetNotificationName(notification->GetID())),
                                payload != nullptr ? payload->GetIndex() : -2,
                                payload != nullptr ? payload->GetMenu().Get() : nullptr, visible});
        }
        return HV::LControl::OnNotification(source, notification);
    }

    // Called once for each command entry when a menu is shown. An entry named in `enable` gets
    // that enabled state; any other entry keeps its own. `updates` counts the calls.
    int OnCommand(const RCPtr<LMenuDescriptor>&, std::int32_t, HV::NotificationID command,
                  HV::LMenuItemInfo& state) override
    {
        const auto found = enable.find(Narrow(HV::LNotification::GetNotificationName(command)));
        if (found != enable.end())
            state.enabled = found->second;
        ++updates;
        return 0;
    }

    std::map<std::string, bool> enable;
    std::vector<Command> commands;
    int updates = 0;
};

// "owner" fills the 200 x 100 window; its context menu "contextMenu" has
// 14-pixel "Framework.MenuItem" rows with a 10-pixel check box at the left
// and a 20-pixel hot-key label at the right, so its column margin is
// 10 + 20 = 30. Texts measure 7 pixels a character.
constexpr char kMenuLayout[] = R"(
  <SubControl Class="Test.MenuTarget" Name="owner" XSizeAbs="200" YSizeAbs="100"><Skin Name="C" LookList="Red"/></SubControl>)";

// The template row spans the menu's client width. Its hot-key label is anchored to the row's right
// edge by relative position 1 and anchor 1, and the check box sits at the row's left.
constexpr char kContextMenu[] = R"(
  <SubControl Class="Framework.PopupMenu" Name="contextMenu" XSizeAbs="60" YSizeAbs="30">
    <Skin Name="M" LookList="Red">
      <SubControl Class="Framework.MenuItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14">
        <Skin Name="R" LookList="Fourteen">
          <SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="10" YSizeAbs="10"><Skin Name="B" LookList="Fourteen"/></SubControl>
          <SubControl Class="Framework.Label" Name="hotKeyLabel" XPositionToControl="Parent" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="20" YSizeAbs="14"><Skin Name="K" LookList="Plain"/></SubControl>
        </Skin>
      </SubControl>
    </Skin>
  </SubControl>)";

class PopupMenuRowsTest : public StandardControlsFixture
{
protected:
    void SetUp() override { Open({}); }

    // Closing an existing window first lets a test reopen the fixture with string tables after
    // SetUp has already opened it without any.
    void Open(std::string_view strings)
    {
        if (window)
            Close();
        ASSERT_EQ(OpenLayoutWith(strings), 0);
        owner = FindAs<MenuTargetControl>(u"owner");
        ASSERT_TRUE(owner);
    }

    // Registration must come before LoadRootControl, because the "main" layout names the
    // "Test.MenuTarget" class. The input driver is rebuilt for each new window and root.
    HRESULT OpenLayoutWith(std::string_view strings)
    {
        const std::string skins = ControlsSkinDocument(kMenuLayout, kContextMenu, kWidth, kHeight);
        const std::string tables = strings.empty() ? std::string() : ControlsStringDocument(strings);
        app.LoadDocuments(skins, tables);
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterTestControls(factory);
        factory.RegisterControlCreateFunction(u"Test.MenuTarget", &HV::CreateControlOfClass<MenuTargetControl>);
        MakeWindow(kWidth, kHeight);
        input.emplace(app, *window, *root);
        return root->LoadRootControl(u"main");
    }

    // Opens `menu` as the owner's context menu with the pointer at (x, y).
    RCPtr<LPopupMenu> OpenMenu(const RCPtr<LMenuDescriptor>& menu, LONG x = 10, LONG y = 10)
    {
        // The pointer is moved first because ShowContextMenu places the popup at the pointer; the
        // popup is then found as the owner's "contextMenu" child.
        input->Move(x, y);
        owner->ShowContextMenu(menu);
        return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(owner->FindChildControl(u"contextMenu").Get()));
    }

    // The row showing item `index`, as the list places it.
    static HV::RectT<double> RowRect(LPopupMenu& menu, std::uint32_t index)
    {
        // GetItemRect is relative to the menu, so the menu's absolute position is added to get
        // window coordinates that the input driver can use.
        const HV::RectT<double> rect = menu.GetItemRect(index);
        const PointT<double> origin = menu.GetAbsolutePosition();
        return {origin.x + rect.x, origin.y + rect.y, rect.width, rect.height};
    }

    // Rests the pointer on the middle of row `index`.
    void Hover(LPopupMenu& menu, std::uint32_t index)
    {
        const HV::RectT<double> row = RowRect(menu, index);
        input->Move(static_cast<LONG>(row.x + row.width / 2), static_cast<LONG>(row.y + row.height / 2));
    }

    void Key(int virtualKey) { input->Key(virtualKey, true); }

    static std::string HotKeyText(LPopupMenu& menu, std::uint32_t position)
    {
        const RCPtr<HV::LControl>& row = menu.GetRowControl(position);
        // Returns an empty string when the position has no row control.
        return row ? Narrow(row->FindChildControl(u"hotKeyLabel")->GetText()) : "";
    }

    RCPtr<MenuTargetControl> owner;
};

// Open, a separator, Recent (with Last and First), Mark (checked).
RCPtr<LMenuDescriptor> FileMenu()
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, u"Open", u"NID_OPEN", true, false);
    menu->InsertSeparator(1);
    // A submenu entry: it has an empty command and holds its own two entries. FileMenu therefore
    // has Open at 0, a separator at 1, Recent at 2 and Mark at 3; later tests refer to these
    // positions.
    const RCPtr<HV::LMenuItemDescriptor> recent = HV::LMenuItemDescriptor::Create(u"Recent", u"", true, false);
    recent->InsertItem(0, u"Last", u"NID_LAST", true, false);
    recent->InsertItem(1, u"First", u"NID_FIRST", true, false);
    menu->InsertItem(2, recent);
    menu->InsertItem(3, u"Mark", u"NID_MARK", true, true);
    return menu;
}

TEST_F(PopupMenuRowsTest, RowsShowTheEntriesAndTheMenuTakesTheirWidthAndHeight)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsVisible(1));
    EXPECT_TRUE(menu->HasFocus());
    ASSERT_EQ(menu->GetItemCount(), 4u);
    // 30 is the check box's 10 plus the hot-key label's 20, taken from the template row.
    EXPECT_EQ(menu->GetColumnMargin(), 30);
    EXPECT_EQ(Narrow(menu->GetRowControl(0)->GetText()), "Open");
    // The separator's row shows no text.
    EXPECT_EQ(Narrow(menu->GetRowControl(1)->GetText()), "");
    EXPECT_EQ(Narrow(menu->GetRowControl(2)->GetText()), "Recent");
    EXPECT_TRUE(menu->IsItemChecked(3));
    EXPECT_FALSE(menu->IsItemChecked(0));
    EXPECT_NE(dynamic_cast<HV::LMenuListBoxItem*>(menu->GetRowControl(0).Get()), nullptr);
    // The check mark: look 7 on a checked row, 8 while the pointer is on
    // it, 0 without.
    auto checkLook = [&](std::uint32_t position) {
        return LookOf(menu->GetRowControl(position)->FindChildControl(u"checkBox"));
    };
    EXPECT_EQ(checkLook(0), 0);
    EXPECT_EQ(checkLook(3), 7);
    Hover(*menu, 3);
    EXPECT_EQ(checkLook(3), 8);
    Hover(*menu, 0);
    EXPECT_EQ(checkLook(3), 7);
    // Separators and disabled entries are never current.
    EXPECT_FALSE(menu->IsItemSelectable(1));
    EXPECT_TRUE(menu->IsItemSelectable(2));
    // "Recent" is the widest: 6 x 7 + 30; the skin's 60 is the minimum.
    EXPECT_EQ(menu->GetItemWidth(2), 72);
    // An index past the last entry has width 0.
    EXPECT_EQ(menu->GetItemWidth(9), 0);
    EXPECT_EQ(menu->GetPlacementRectangle().width, 72);
    // The total is three 14-pixel rows plus the separator's own height, and the menu's placement
    // height equals it. The submenu placement cases take this to be 14 * 3 + 14 = 56.
    EXPECT_EQ(menu->GetTotalItemsHeight(), 3 * 14 + menu->GetSeparatorHeight());
    EXPECT_EQ(menu->GetPlacementRectangle().height, menu->GetTotalItemsHeight());
    // Entries keep the menu's order.
    EXPECT_EQ(menu->SwapItems(0, 2), E_NOTIMPL);
}

TEST_F(PopupMenuRowsTest, SetItemInfoChangesOnlyTheMenusOwnCopy)
{
    const RCPtr<LMenuDescriptor> given = FileMenu();
    const RCPtr<LPopupMenu> menu = OpenMenu(given);
    ASSERT_TRUE(menu);
    struct Case
    {
        const char* what;
        std::uint32_t index;
        HV::LMenuItemInfo info;
        HRESULT result;
        bool enabled;
        bool checked;
        const char* label;
    };
    // Each case lists the index, the new {enabled, checked, label}, the expected result and the
    // resulting entry state. A result of 1 marks values equal to the current ones; a separator
    // keeps enabled and unchecked; a submenu entry drops the check; index 4 is past the four
    // entries.
    const Case cases[] = {
        {"equal values", 0, {true, false, u"Open"}, 1, true, false, "Open"},
        {"disabled and checked", 0, {false, true, u"Open"}, 0, false, true, "Open"},
        {"a new label", 0, {false, true, u"Open file"}, 0, false, true, "Open file"},
        {"a separator keeps its flags", 1, {false, true, u""}, 0, true, false, ""},
        {"a submenu entry is never checked", 2, {false, true, u"Recent"}, 0, false, false, "Recent"},
        {"past the end", 4, {true, false, u"x"}, E_INVALIDARG, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(menu->SetItemInfo(c.index, c.info), c.result);
        if (c.label == nullptr)
            continue;
        const HV::LMenuItemDescriptor& entry = *menu->GetMenu()->GetEntry(c.index);
        EXPECT_EQ(entry.GetEnabled() != 0, c.enabled);
        EXPECT_EQ(entry.GetCheckMark() != 0, c.checked);
        EXPECT_EQ(menu->IsItemChecked(c.index), c.checked);
        EXPECT_EQ(Narrow(entry.GetLabel()), c.label);
        EXPECT_EQ(menu->GetRowControl(c.index)->IsEnabled(false), c.enabled);
        // Separator rows are checked for their enabled state only, because they show no label.
        if (!entry.IsSeparator()) {
            EXPECT_EQ(Narrow(menu->GetRowControl(c.index)->GetText()), c.label);
        }
    }
    // "Open file" is now the widest row.
    EXPECT_EQ(menu->GetPlacementRectangle().width, 9 * 7 + 30);
    // The caller's menu is as it was.
    EXPECT_EQ(Narrow(given->GetEntry(0)->GetLabel()), "Open");
    EXPECT_EQ(given->GetEntry(0)->GetEnabled(), 1);
    EXPECT_EQ(given->GetEntry(0)->GetCheckMark(), 0);
}

TEST_F(PopupMenuRowsTest, EqualValuesRefreshNothing)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    const RCPtr<HV::LControl> row = menu->GetRowControl(0);
    // The row text is overwritten by hand, so any refresh of the row would restore "Open".
    row->SetControlText(u"stale");
    // The values equal the current ones, so the result is 1 and the row is not touched.
    EXPECT_EQ(menu->SetItemInfo(0, {true, false, u"Open"}), 1);
    EXPECT_EQ(Narrow(row->GetText()), "stale");
}

TEST_F(PopupMenuRowsTest, ShowingTheMenuAsksTheTargetForEveryCommandEntry)
{
    // NID_OPEN is turned off during the update pass before showing. NID_MARK stays on. The copy's
    // entry and its row both reflect this, and a disabled entry cannot become current.
    owner->enable = {{"NID_OPEN", false}, {"NID_MARK", true}};
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    // Open and Mark; not the separator nor the submenu entry.
    EXPECT_EQ(owner->updates, 2);
    EXPECT_EQ(menu->GetMenu()->GetEntry(0)->GetEnabled(), 0);
    EXPECT_FALSE(menu->GetRowControl(0)->IsEnabled(false));
    EXPECT_FALSE(menu->IsItemSelectable(0));
    EXPECT_TRUE(menu->IsItemSelectable(3));
}

TEST_F(PopupMenuRowsTest, EmptyHotKeyTextsAreFilledFromTheFirstBindingFound)
{
    // The owner's string table binds NID_LOCAL and NID_BOTH. The root binds NID_WINDOW and also
    // NID_BOTH. The application binds NID_GLOBAL and NID_PRESET.
    Open(StringTable("Test.Control|owner", {{"LHK.NID_LOCAL", "Ctrl+VKEY_L"}, {"LHK.NID_BOTH", "Ctrl+VKEY_B"}}));
    root->GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Alt+VKEY_W"), u"NID_WINDOW");
    root->GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Alt+VKEY_X"), u"NID_BOTH");
    app.GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Shift+VKEY_F2"), u"NID_GLOBAL");
    app.GetHotKeys()->GetBindings().AddBinding(HV::KeyCode::FromString(u"Shift+VKEY_F3"), u"NID_PRESET");

    const RCPtr<LMenuDescriptor> given = LMenuDescriptor::Create();
    const char16_t* commands[] = {u"NID_LOCAL", u"NID_BOTH", u"NID_WINDOW", u"NID_GLOBAL", u"NID_PRESET",
                                  u"NID_NONE"};
    for (const char16_t* command : commands)
        given->InsertItem(given->GetCount(), u"x", command, true, false);
    // Entry 4 (NID_PRESET) already has a hot-key text, so its application binding is never used.
    given->GetEntry(4)->SetHotKeyText(u"Mine");
    const RCPtr<LPopupMenu> menu = OpenMenu(given);
    ASSERT_TRUE(menu);
    // NID_BOTH shows the string table's Ctrl+B rather than the root's Alt+X, so the owner's table
    // is searched before the root. NID_NONE has no binding anywhere and stays empty. Shown texts
    // drop the "VKEY_" prefix.
    const char* expected[] = {"Ctrl+L", "Ctrl+B", "Alt+W", "Shift+F2", "Mine", ""};
    for (std::uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Narrow(menu->GetMenu()->GetEntry(i)->GetHotKeyText()), expected[i]);
        EXPECT_EQ(HotKeyText(*menu, i), expected[i]);
    }
    // The caller's entries keep their texts.
    EXPECT_TRUE(given->GetEntry(0)->GetHotKeyText().IsEmpty());
}

TEST_F(PopupMenuRowsTest, ASubmenuOpensOnlyAfterThePointerRestsLongerThanAQuarterSecond)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    Hover(*menu, 2);
    // Hovering Recent makes it current and starts the hover timer, but does not open the submenu
    // yet.
    EXPECT_EQ(menu->GetCaret(), 2);
    EXPECT_TRUE(menu->IsHoverTimerActive());
    // At exactly 0.25 s nothing opens; 0.001 s more does. The delay must therefore be passed, not
    // merely reached.
    IdleAfter(0.25);
    EXPECT_FALSE(menu->GetOpenSubmenu());
    IdleAfter(0.001);
    const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_FALSE(menu->IsHoverTimerActive());
    EXPECT_TRUE(submenu->IsVisible(1));
    EXPECT_EQ(submenu->GetMenu().Get(), menu->GetMenu()->GetEntry(2).Get());
    EXPECT_EQ(submenu->GetItemCount(), 2u);
    // Beside the row, at its top.
    const HV::RectT<double> row = RowRect(*menu, 2);
    // The submenu starts at the row's right edge and at the row's top.
    EXPECT_EQ(submenu->GetAbsolutePosition().x, row.x + row.width);
    EXPECT_EQ(submenu->GetAbsolutePosition().y, row.y);

    // Resting on a plain entry closes it again.
    Hover(*menu, 0);
    // Closing waits for the same delay: after 0.2 s the submenu is still open, and after 0.3 s in
    // total it is closed. The parent stays undismissed and takes the focus back.
    IdleAfter(0.2);
    EXPECT_TRUE(menu->GetOpenSubmenu());
    IdleAfter(0.1);
    EXPECT_FALSE(menu->GetOpenSubmenu());
    EXPECT_FALSE(menu->IsDismissed());
    EXPECT_TRUE(menu->HasFocus());
    IdleAfter(0.01);
    // After the deferred removal runs, the parent's children are only its rows, so the closed
    // submenu's control is gone.
    EXPECT_EQ(menu->GetChildren().GetCount(), menu->GetRowCount());
}

TEST_F(PopupMenuRowsTest, ASubmenuIsPlacedInsideTheWindow)
{
    // A parent at the pointer, and a submenu of `entries` rows opened from
    // entry 2 of FileMenu (row top 28, bottom of the parent 14 * 3 + 14).
    struct Case
    {
        const char* what;
        PointT<LONG> pointer;
        std::uint32_t entries;
        double x;  // relative to the parent's left edge
        double y;  // relative to the parent's top
    };
    // The submenu is 65 wide ("First" is 5 x 7 + 30) and the parent is 72. At pointer x 100 the
    // right side would end at 100 + 72 + 65 = 237 > 200, so the submenu goes left at -65. At x 65
    // the left side starts exactly at 0. At x 64 it would start at -1, so it returns to the right
    // side. For y 40 and 3 entries, 40 + 28 + 42 = 110 > 100, so the submenu is shifted up to 100
    // - 42 - 40 = 18. Eight entries (112 high) cannot fit at all, so it goes to the parent's top.
    const Case cases[] = {
        {"right of the row", {10, 10}, 2, 72, 28},
        {"left when the right side leaves the window", {100, 10}, 2, -65, 28},
        {"left when that ends exactly at the window's edge", {65, 10}, 2, -65, 28},
        {"back at the row's edge when the left side leaves the window too", {64, 10}, 2, 72, 28},
        {"moved up to meet the bottom", {10, 40}, 3, 72, 100 - 42 - 40},
        {"at the parent's top when moving up would leave the window", {10, 40}, 8, 72, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RCPtr<LMenuDescriptor> file = FileMenu();
        // Inserts plain entries after Last and First until the submenu has `entries` rows.
        for (std::uint32_t i = 2; i < c.entries; ++i)
            file->GetEntry(2)->InsertItem(i, u"More", u"NID_MORE", true, false);
        const RCPtr<LPopupMenu> menu = OpenMenu(file, c.pointer.x, c.pointer.y);
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->GetAbsolutePosition().x, c.pointer.x);
        // The parent is itself pulled up so its 56-pixel height stays in the 100-pixel window.
        ASSERT_EQ(menu->GetAbsolutePosition().y, std::min<double>(c.pointer.y, kHeight - 56));
        ASSERT_EQ(menu->OpenSubmenu(2), 0);
        const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
        ASSERT_TRUE(submenu);
        EXPECT_EQ(submenu->GetPlacementRectangle().height, 14.0 * c.entries);
        EXPECT_EQ(submenu->GetAbsolutePosition().x - menu->GetAbsolutePosition().x, c.x);
        EXPECT_EQ(submenu->GetAbsolutePosition().y - menu->GetAbsolutePosition().y, c.y);
        // Entry 0 has no submenu, so OpenSubmenu refuses it.
        EXPECT_EQ(menu->OpenSubmenu(0), E_INVALIDARG);
        menu->Dismiss();
        IdleAfter(0.01);
    }
}

TEST_F(PopupMenuRowsTest, ArrowKeysWalkIntoAndOutOfSubmenus)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    const RCPtr<HV::LControl> self = menu;
    // Left in a top menu and Right on a plain entry do nothing, and the
    // keys go no further.
    menu->SelectItems(0, -1, true);
    // Both keys are consumed (result 0) without opening, closing or dismissing anything.
    EXPECT_EQ(menu->HandleKey(HV::LKeyParam::Create(HV::KeyCode{0x20250000, 0, 0}, true)), 0);
    EXPECT_EQ(menu->HandleKey(HV::LKeyParam::Create(HV::KeyCode{0x20270000, 0, 0}, true)), 0);
    EXPECT_FALSE(menu->GetOpenSubmenu());
    EXPECT_FALSE(menu->IsDismissed());

    // Down skips the separator; Right opens the submenu on its first entry.
    Key(0x28);
    EXPECT_EQ(menu->GetCaret(), 2);
    Key(0x27);
    const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(submenu->GetCaret(), 0);
    EXPECT_TRUE(submenu->HasFocus());
    Key(0x28);
    EXPECT_EQ(submenu->GetCaret(), 1);
    // Keys go to the focused submenu while the parent's caret stays on the entry that opened it.
    EXPECT_EQ(menu->GetCaret(), 2);
    // Left closes it and the parent goes on with the keys.
    Key(0x25);
    EXPECT_FALSE(menu->GetOpenSubmenu());
    EXPECT_FALSE(menu->IsDismissed());
    EXPECT_TRUE(menu->HasFocus());
    Key(0x28);
    EXPECT_EQ(menu->GetCaret(), 3);
    // Escape dismisses.
    Key(0x1B);
    EXPECT_TRUE(menu->IsDismissed());
    IdleAfter(0.01);
    EXPECT_FALSE(owner->FindChildControl(u"contextMenu"));
    // Leaving by Escape delivers no command to the owner.
    EXPECT_TRUE(owner->commands.empty());
}

TEST_F(PopupMenuRowsTest, ACommandHidesTheMenuThenReachesTheTargetOnceThenTheChainIsDismissed)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(menu, {u"NID_ITEM_ACTIVATED"});
    // Enter on the submenu entry opens it and leaves the menu open.
    menu->SelectItems(2, -1, true);
    // Enter on an entry that has a submenu opens it and raises no activation.
    Key(0x0D);
    const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_TRUE(menu->IsVisible(1));
    EXPECT_TRUE(submenu->IsVisible(1));
    EXPECT_TRUE(recorder->Records().empty());
    recorder->Listen(submenu, {u"NID_ITEM_ACTIVATED"});

    // A click on "First" in the submenu.
    const HV::RectT<double> row = RowRect(*submenu, 1);
    input->Click(static_cast<LONG>(row.x + 5), static_cast<LONG>(row.y + 5));
    ASSERT_EQ(owner->commands.size(), 1u);
    const MenuTargetControl::Command& command = owner->commands[0];
    EXPECT_EQ(command.name, "NID_FIRST");
    EXPECT_EQ(command.index, 1);
    EXPECT_EQ(command.menu, submenu->GetMenu().Get());
    // The submenu was hidden before, the chain still there.
    EXPECT_EQ(command.menusVisible, (std::vector<bool>{true, false}));
    // The submenu announces it, then the top menu the owner knows.
    ASSERT_EQ(recorder->Records().size(), 2u);
    // The submenu notifies first, then the top menu that the owner listens to. After that the
    // whole chain is dismissed, and the top menu is removed from the owner after the idle step.
    EXPECT_EQ(recorder->Records()[0].source, "submenu");
    EXPECT_EQ(recorder->Records()[1].source, "contextMenu");
    EXPECT_TRUE(menu->IsDismissed());
    IdleAfter(0.01);
    EXPECT_FALSE(owner->FindChildControl(u"contextMenu"));
}

TEST_F(PopupMenuRowsTest, TheMenuHoldingTheEntryAndTheTopMenuEachAnnounceACommandOnce)
{
    struct Case
    {
        bool inSubmenu;
        std::uint32_t index;
        std::vector<std::string> sources;
    };
    // Each case says where the entry is chosen, its index, and the sources expected to announce
    // the activation, in order.
    const Case cases[] = {
        // Chosen in the submenu: its own clients hear it, and so do the top
        // menu's, each once.
        {true, 1, {"submenu", "contextMenu"}},
        // Chosen in the top menu beside an open submenu: the submenu holds
        // no part of it, and the top menu announces it once, not twice.
        {false, 3, {"contextMenu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inSubmenu ? "submenu" : "top menu");
        const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->OpenSubmenu(2), 0);
        const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
        ASSERT_TRUE(submenu);
        const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        recorder->Listen(menu, {u"NID_ITEM_ACTIVATED"});
        recorder->Listen(submenu, {u"NID_ITEM_ACTIVATED"});
        LPopupMenu& chosenIn = c.inSubmenu ? *submenu : *menu;
        chosenIn.SelectItems(static_cast<std::int32_t>(c.index), -1, true);
        // Exactly one command reaches the owner in either case, carrying the index within the menu
        // that holds the entry.
        chosenIn.ActivateItem(c.index);
        std::vector<std::string> sources;
        for (const RecordedNotification& record : recorder->Records())
            sources.push_back(record.source);
        EXPECT_EQ(sources, c.sources);
        ASSERT_EQ(owner->commands.size(), 1u);
        EXPECT_EQ(owner->commands[0].index, static_cast<std::int32_t>(c.index));
        EXPECT_TRUE(menu->IsDismissed());
        IdleAfter(0.01);
        owner->commands.clear();
    }
}

TEST_F(PopupMenuRowsTest, APressDraggedIntoTheSubmenuChoosesTheEntryItIsReleasedOn)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->OpenSubmenu(2), 0);
    const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
    ASSERT_TRUE(submenu);
    const HV::RectT<double> from = RowRect(*menu, 2);
    const HV::RectT<double> to = RowRect(*submenu, 1);
    // A press on Recent with a small move starts a drag; moving into the submenu hands it the
    // pointer capture, so releasing there chooses the entry under the pointer.
    input->Press(static_cast<LONG>(from.x + 5), static_cast<LONG>(from.y + 5));
    input->Move(static_cast<LONG>(from.x + 8), static_cast<LONG>(from.y + 5));
    input->Move(static_cast<LONG>(to.x + 5), static_cast<LONG>(to.y + 5));
    EXPECT_TRUE(submenu->HasCapture());
    input->Move(static_cast<LONG>(to.x + 6), static_cast<LONG>(to.y + 6));
    EXPECT_EQ(submenu->GetCaret(), 1);
    // The parent keeps showing the entry whose submenu is open.
    EXPECT_EQ(menu->GetCaret(), 2);
    input->Release(static_cast<LONG>(to.x + 6), static_cast<LONG>(to.y + 6));
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].name, "NID_FIRST");
    EXPECT_TRUE(menu->IsDismissed());
}

TEST_F(PopupMenuRowsTest, WithoutAutoDismissTheMenuStaysAfterACommandAndOnEscape)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    // Auto-dismiss is turned off before the submenu opens, and the submenu inherits the setting.
    menu->SetAutoDismiss(false);
    ASSERT_EQ(menu->OpenSubmenu(2), 0);
    const RCPtr<LPopupMenu> submenu = menu->GetOpenSubmenu();
    EXPECT_FALSE(submenu->GetAutoDismiss());
    // The opened submenu has the focus, so Down then Enter choose Last, its first entry. The
    // command is still delivered, but the submenu stays visible and Escape no longer dismisses the
    // top menu.
    Key(0x28);
    Key(0x0D);
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].name, "NID_LAST");
    EXPECT_TRUE(submenu->IsVisible(1));
    Key(0x1B);
    EXPECT_FALSE(menu->IsDismissed());
    EXPECT_TRUE(menu->IsVisible(1));
}

TEST_F(PopupMenuRowsTest, WithoutATargetAnActivationOnlyHidesAndDismisses)
{
    HV::LControlFactory& factory = *app.GetControlFactory();
    // Created with no parent, the menu has no target to deliver to.
    const RCPtr<HV::LControl> control = factory.CreateControl(factory.FindControlDescriptor(u"contextMenu"), nullptr);
    const RCPtr<LPopupMenu> menu(dynamic_cast<LPopupMenu*>(control.Get()));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->GetMenuTarget());
    menu->SetMenu(FileMenu());
    menu->SetVisible(true);
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(menu, {u"NID_ITEM_ACTIVATED"});
    menu->SelectItems(0, -1, true);
    menu->ActivateItem(0);
    // Activation only hides and dismisses: no notification is sent and the owner gets no command.
    EXPECT_FALSE(menu->IsVisible(0));
    EXPECT_TRUE(menu->IsDismissed());
    EXPECT_TRUE(recorder->Records().empty());
    EXPECT_TRUE(owner->commands.empty());
    menu->ReleaseInternalReferences();
}

TEST_F(PopupMenuRowsTest, CommandsForAQueueWaitForItsNextProcessing)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    const RCPtr<HV::LNotificationQueue> queue(new HV::LNotificationQueue);
    queue->SetTarget(HV::ConstRCPtr<HV::LNotificationDistributor>(owner));
    // A null target is refused, and setting the same queue a second time gives E_FAIL.
    EXPECT_EQ(menu->SetMenuTarget(nullptr), E_INVALIDARG);
    EXPECT_EQ(menu->SetMenuTarget(queue), 0);
    EXPECT_EQ(menu->SetMenuTarget(queue), E_FAIL);
    // The menu's target becomes the queue's posting receiver, not the queue itself.
    EXPECT_EQ(menu->GetMenuTarget(), queue->GetPostingReceiver());
    const RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(owner, {u"NID_OPEN"});
    menu->SelectItems(0, -1, true);
    Key(0x0D);
    // Enter only posts NID_OPEN; the owner hears it once the queue is processed, and never through
    // OnCommand.
    EXPECT_TRUE(recorder->Records().empty());
    queue->Process(false);
    ASSERT_EQ(recorder->Records().size(), 1u);
    EXPECT_EQ(recorder->Records()[0].id, "NID_OPEN");
    // Handed to the queue, not to the owner.
    EXPECT_TRUE(owner->commands.empty());
    queue->ReleaseQueueReferences();
}

TEST_F(PopupMenuRowsTest, LosingTheFocusDismissesTheMenu)
{
    const RCPtr<LPopupMenu> menu = OpenMenu(FileMenu());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->OpenSubmenu(2), 0);
    // The focus moving into the submenu keeps the chain.
    EXPECT_TRUE(menu->GetOpenSubmenu()->HasFocus());
    EXPECT_FALSE(menu->IsDismissed());
    // The owner is made focusable first, so that its SetFocus really takes the focus away from the
    // chain.
    owner->SetNotFocusable(false);
    owner->SetFocus(false);
    EXPECT_TRUE(menu->IsDismissed());
    IdleAfter(0.01);
    EXPECT_FALSE(owner->FindChildControl(u"contextMenu"));
}

TEST_F(PopupMenuRowsTest, TheMenuIsFilledFromItsStringTable)
{
    struct Case
    {
        const char16_t* name;
        std::vector<std::string> labels;
    };
    // Each case names the control and the top-level labels expected from the table named after the
    // parent's class and that name. "selfReferring" has a submenu that names itself, and only its
    // top-level entry is checked.
    const Case cases[] = {
        {u"onlyALabel", {}},
        {u"entries", {"Open", "Sub"}},
        {u"selfReferring", {"Top"}},
        {u"noTable", {}},
    };
    Open(StringTable("Test.MenuTarget|onlyALabel", {{"LABEL", "Menu"}}) +
         StringTable("Test.MenuTarget|entries",
                     {{"0.NID_OPEN", "Open"}, {"1.Sub.", "Sub"}, {"Sub.0.NID_X", "x"}, {"LABEL", "Menu"}}) +
         StringTable("Test.MenuTarget|selfReferring", {{"0.A.", "Top"}, {"A.0.A.", "Again"}, {"A.1.X", "x"}}));
    HV::LControlFactory& factory = *app.GetControlFactory();
    const RCPtr<HV::LControlDescriptor> skin = factory.FindControlDescriptor(u"contextMenu");
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(HV::String(c.name)));
        const RCPtr<HV::LControl> control =
            factory.CreateControl(factory.CloneControlDescriptor(skin, skin->GetLayout()->Clone(), c.name), owner.Get());
        const RCPtr<LPopupMenu> menu(dynamic_cast<LPopupMenu*>(control.Get()));
        ASSERT_TRUE(menu);
        EXPECT_FALSE(menu->IsVisible(0));
        // Without a table there is no menu; an empty table gives an empty one.
        EXPECT_EQ(static_cast<bool>(menu->GetMenu()), c.name != std::u16string_view(u"noTable"));
        std::vector<std::string> labels;
        // The loop also guards against a missing menu, which the "noTable" case produces.
        for (std::uint32_t i = 0; menu->GetMenu() && i < menu->GetMenu()->GetCount(); ++i)
            labels.push_back(Narrow(menu->GetMenu()->GetEntry(i)->GetLabel()));
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(menu->GetItemCount(), c.labels.size());
    }
}

} // namespace
} // namespace velmora::test
