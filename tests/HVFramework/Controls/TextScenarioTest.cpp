// Copying between two text boxes through their edit menu: a right click
// opens the skin's context menu with the edit commands the clipboard
// allows, Copy takes the selection at the next idle pass, Paste puts it into
// the other box, and after each command the focus is back in the box.
#include "Controls/PopupMenu.h"
#include "Controls/TextBox.h"

#include "Application/FrameworkApp.h"
#include "ControlsTestSupport.h"
#include "System/ClipBoard.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include "ui/Clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::LPopupMenu;
using HV::LTextBox;
using HV::RCPtr;

// Two boxes 100 x 20, "first" at (10, 10) and "second" at (10, 40); the
// skin's "contextMenu" is 50 x 30.
constexpr char kBoxes[] = R"(
  <SubControl Class="Framework.TextBox" Name="first" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20">
    <Skin Name="C" LookList="Fourteen"/>
  </SubControl>
  <SubControl Class="Framework.TextBox" Name="second" XPositionAbs="10" YPositionAbs="40" XSizeAbs="100" YSizeAbs="20">
    <Skin Name="C" LookList="Fourteen"/>
  </SubControl>)";
constexpr char kTextBoxContextMenu[] = R"(
      <SubControl Class="Framework.PopupMenu" Name="contextMenu" XSizeAbs="50" YSizeAbs="30">
        <Skin Name="C" LookList="Red"/>
      </SubControl>)";

class TextScenarioTest : public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenLayout(kBoxes, {}, kTextBoxContextMenu), 0);
        first = FindAs<LTextBox>(u"first");
        second = FindAs<LTextBox>(u"second");
        ASSERT_TRUE(first && second);
        HV::LClipboard& clipboard = *app.GetClipboard();
        if (!clipboard.IsInitialized()) {
            ASSERT_EQ(clipboard.Initialize(), 0);
        }
        // The system's clipboard starts empty, whatever ran before.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        CloseClipboard();
        clipboard.SetContents(nullptr);
    }

    // Right-clicks the box at (x, y) of the window: its context menu.
    RCPtr<LPopupMenu> OpenMenu(const RCPtr<LTextBox>& box, LONG x, LONG y)
    {
        input->Click(x, y, 4);
        return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(box->FindChildControl(u"contextMenu").Get()));
    }

    // The menu's entries as "<label> on|off", enabled as its box answers.
    static std::vector<std::string> Entries(const RCPtr<LTextBox>& box, const RCPtr<LPopupMenu>& menu)
    {
        std::vector<std::string> entries;
        const RCPtr<HV::LMenuDescriptor>& items = menu->GetMenu();
        for (std::uint32_t i = 0; i < items->GetCount(); ++i) {
            HV::LMenuItemInfo info;
            items->GetItemInfo(i, info);
            box->GetMenuItemUpdater()->UpdateItem(
                items, static_cast<std::int32_t>(i),
                HV::LNotification::GetNotificationID(items->GetEntry(i)->GetCommand().GetData()), info);
            entries.push_back(HV::NarrowString(info.label).GetData() + std::string(info.enabled ? " on" : " off"));
        }
        return entries;
    }

    // What choosing an entry of an open context menu does: the menu hides,
    // its command goes to the control the menu works for, and the focus
    // goes back to that control.
    static void Choose(const RCPtr<LPopupMenu>& menu, std::uint32_t index)
    {
        const RCPtr<HV::LControl> owner = menu->GetParent();
        const HV::String command = menu->GetMenu()->GetEntry(index)->GetCommand();
        menu->SetVisible(false);
        HV::DeliverNotification(HV::ConstRCPtr<HV::LNotificationReceiver>(owner), command.GetData(), nullptr);
        owner->SetFocus(true);
    }

    std::string ClipboardText() const
    {
        const auto contents = app.GetClipboard()->GetContents();
        const auto* text = dynamic_cast<const HV::LStringWrapper*>(contents.Get());
        return text != nullptr ? Narrow(text->GetValue()) : std::string("<no text>");
    }

    RCPtr<LTextBox> first;
    RCPtr<LTextBox> second;
};

TEST_F(TextScenarioTest, CopyInOneBoxAndPasteIntoTheOtherThroughTheEditMenu)
{
    first->SetControlText(u"hello world");
    second->SetControlText(u"say ");
    // "world" selected with the pointer: a press before its "w", Shift and
    // a press after its "d".
    input->Click(10 + 6 * 7, 20);
    input->Click(10 + 11 * 7, 20, 1, HV::KeyCode::kFlagShift);
    ASSERT_EQ(first->GetSelectionStart(), 6);
    ASSERT_EQ(first->GetSelectionLength(), 5);

    const RCPtr<LPopupMenu> menu = OpenMenu(first, 60, 22);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsVisible(1));
    EXPECT_TRUE(menu->HasFocus());
    EXPECT_EQ(menu->GetAbsolutePosition().x, 60);
    EXPECT_EQ(menu->GetAbsolutePosition().y, 22);
    EXPECT_EQ(Entries(first, menu), (std::vector<std::string>{"Cut on", "Copy on", "Paste off", "Delete on"}));

    Choose(menu, 1);
    EXPECT_FALSE(menu->IsVisible(1));
    EXPECT_TRUE(first->HasFocus());
    EXPECT_EQ(ClipboardText(), "<no text>");
    Idle(1, 0.01);
    EXPECT_EQ(ClipboardText(), "world");
    EXPECT_EQ(Narrow(first->GetText()), "hello world");

    // Into the second box after its text.
    input->Click(10 + 90, 50);
    ASSERT_TRUE(second->HasFocus());
    ASSERT_EQ(second->GetCaret(), 4);
    const RCPtr<LPopupMenu> secondMenu = OpenMenu(second, 100, 50);
    ASSERT_TRUE(secondMenu);
    EXPECT_TRUE(secondMenu->HasFocus());
    EXPECT_EQ(Entries(second, secondMenu), (std::vector<std::string>{"Cut off", "Copy off", "Paste on", "Delete off"}));

    Choose(secondMenu, 2);
    EXPECT_TRUE(second->HasFocus());
    Idle(1, 0.01);
    EXPECT_EQ(Narrow(second->GetText()), "say world");
    EXPECT_EQ(second->GetCaret(), 9);
    EXPECT_EQ(Narrow(first->GetText()), "hello world");
}

} // namespace
} // namespace velmora::test
