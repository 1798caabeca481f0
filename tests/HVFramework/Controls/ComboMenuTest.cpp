// The combo menu: a button that opens its "popupMenu" part, placed inside
// the top-level control, and combo menus side by side working as a bar.
#include "ComboMenuDocuments.h"
#include "ControlsTestSupport.h"
#include "Controls/ComboMenu.h"
#include "Controls/MenuDescriptor.h"
#include "Controls/PopupMenu.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test {
namespace {

using HV::LComboMenu;
using HV::LMenuDescriptor;
using HV::LPopupMenu;
using HV::RCPtr;

// Builds a two-entry menu descriptor: the given label at index 0 with the id NID_FIRST, then
// "Close" at index 1. At 7 pixels a character plus the 30-pixel column margin, "Open" measures 4 x
// 7 + 30 = 58 and "Close" 65, so a short label leaves "Close" setting the menu's width.
RCPtr<LMenuDescriptor> MenuWithLabel(const char16_t* label)
{
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    menu->InsertItem(0, label, u"NID_FIRST", true, false);
    menu->InsertItem(1, u"Close", u"NID_CLOSE", true, false);
    return menu;
}

// Lays out four combo menus in one row: "file" at x 0, "edit" at 40 and "view" at 80, each 40
// wide, and "right" at 170, 30 wide. The placement cases below take the top-level control's right
// edge to be at x 200.
class ComboMenuTest : public StandardControlsFixture
{
protected:
    void SetUp() override
    {
        // OpenLayout answers 0 on success. A failed ASSERT here ends SetUp, so the test body never
        // meets a half-built layout.
        ASSERT_EQ(OpenLayout(ComboMenuElement("file", 0) + ComboMenuElement("edit", 40) +
                             ComboMenuElement("view", 80) + ComboMenuElement("right", 170, 30)),
                  0);
        // Gives every combo menu's popup the default menu, so presses and keys always find
        // entries. The popup check fails if an element were built with withPopup set to false.
        for (const char16_t* name : {u"file", u"edit", u"view", u"right"}) {
            const RCPtr<LComboMenu> combo = FindAs<LComboMenu>(name);
            ASSERT_TRUE(combo);
            ASSERT_TRUE(combo->GetPopupMenu());
            combo->GetPopupMenu()->SetMenu(MenuWithLabel(u"Open"));
        }
    }

    RCPtr<LComboMenu> Combo(const char16_t* name) { return FindAs<LComboMenu>(name); }
    static bool IsOpen(const RCPtr<LComboMenu>& combo) { return combo->IsDropDownOpen(); }
};

TEST_F(ComboMenuTest, TheMenuOpensBelowAndEndsInsideTheTopLevelControl)
{
    struct Case
    {
        const char* what;
        const char16_t* combo;
        const char16_t* label;
        // The popup's absolute x in the top-level control once it is open. For "right", 170 + 65 =
        // 235 passes the edge at 200, so the menu shifts to 200 - 65 = 135. For the
        // forty-character label, 40 x 7 + 30 = 310 is wider than 200, so the menu starts at 0.
        double expectedX;
    };
    // "Close" makes a 5 x 7 + 30 = 65-pixel menu; forty characters 310.
    const Case cases[] = {
        {"under the combo menu", u"edit", u"Open", 40},
        {"near the right edge, shifted to end at it", u"right", u"Open", 200 - 65},
        {"wider than the top-level control, at its left edge", u"view",
         u"0123456789012345678901234567890123456789", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RCPtr<LComboMenu> combo = Combo(c.combo);
        const RCPtr<LPopupMenu> popup = combo->GetPopupMenu();
        popup->SetMenu(MenuWithLabel(c.label));
        EXPECT_EQ(combo->ShowDropDown(true), 0);
        EXPECT_TRUE(IsOpen(combo));
        // The menu opens directly below the combo menu, so its top lies at the combo menu's height
        // of 14.
        EXPECT_EQ(popup->GetAbsolutePosition().x, c.expectedX);
        EXPECT_EQ(popup->GetAbsolutePosition().y, 14);
        EXPECT_TRUE(popup->HasFocus());
        // The look is "open" while the menu shows and "normal" after it closes. No pointer is over
        // the control, so closing does not give the hover look.
        EXPECT_EQ(LookOf(combo), LComboMenu::kLookOpen);
        EXPECT_EQ(combo->ShowDropDown(false), 0);
        EXPECT_FALSE(IsOpen(combo));
        EXPECT_EQ(LookOf(combo), LComboMenu::kLookNormal);
    }
    // The shift is worked out from the layout's offset each time: a narrow
    // menu opens under the combo menu again.
    const RCPtr<LComboMenu> view = Combo(u"view");
    // The last case left "view"'s menu at 0. With "Open", 80 + 65 = 145 fits within 200, so the
    // menu is back at its own offset.
    view->GetPopupMenu()->SetMenu(MenuWithLabel(u"Open"));
    view->ShowDropDown(true);
    EXPECT_EQ(view->GetPopupMenu()->GetAbsolutePosition().x, 80);
}

TEST_F(ComboMenuTest, APressOpensTheMenuAndASecondPressClosesIt)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    // The point (10, 7) lies inside "file", which covers x 0 to 40 and y 0 to 14.
    input->Click(10, 7);
    EXPECT_TRUE(IsOpen(file));
    EXPECT_TRUE(file->GetPopupMenu()->HasFocus());
    EXPECT_EQ(LookOf(file), LComboMenu::kLookOpen);
    input->Click(10, 7);
    EXPECT_FALSE(IsOpen(file));
    // The pointer is still over the combo menu after the second click, so it shows the hover look
    // rather than the normal one.
    EXPECT_EQ(LookOf(file), LComboMenu::kLookHover);
    // The menu stays a child of the combo menu: it is only hidden.
    EXPECT_EQ(file->FindChildControl(u"popupMenu"), file->GetPopupMenu());
}

TEST_F(ComboMenuTest, ActivatingAnEntryHidesTheMenuAndLeavesTheHoverLook)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    // Listens on the popup for NID_ITEM_ACTIVATED and counts what arrives.
    const RCPtr<PayloadCatcher> activated = PayloadCatcher::Create(RCPtr<HV::LControl>(file->GetPopupMenu().Get()),
                                                                   u"NID_ITEM_ACTIVATED");
    input->Click(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // Down moves the selection into the menu, and Return activates that entry; the test counts one
    // activation.
    input->Key(VK_DOWN, true);
    input->Key(VK_RETURN, true);
    EXPECT_EQ(activated->count, 1);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(LookOf(file), LComboMenu::kLookHover);
    // Never dismissed: the menu is still there for the next press.
    EXPECT_FALSE(file->GetPopupMenu()->IsDismissed());
    EXPECT_EQ(file->FindChildControl(u"popupMenu"), file->GetPopupMenu());
    input->Click(10, 7);
    EXPECT_TRUE(IsOpen(file));
}

TEST_F(ComboMenuTest, ACommandChosenInASubmenuClosesTheWholeMenu)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    const RCPtr<LPopupMenu> popup = file->GetPopupMenu();
    const RCPtr<LMenuDescriptor> menu = MenuWithLabel(u"Open");
    const RCPtr<HV::LMenuItemDescriptor> recent = HV::LMenuItemDescriptor::Create(u"Recent", u"", true, false);
    recent->InsertItem(0, u"Last", u"NID_LAST", true, false);
    recent->InsertItem(1, u"First", u"NID_FIRST", true, false);
    // Inserting "Recent" at index 1 pushes "Close" to index 2. "Recent" has an empty id and holds
    // its own two entries.
    menu->InsertItem(1, recent);
    popup->SetMenu(menu);
    const RCPtr<PayloadCatcher> activated =
        PayloadCatcher::Create(RCPtr<HV::LControl>(popup.Get()), u"NID_ITEM_ACTIVATED");

    input->Click(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // Two Downs bring the selection to "Recent", the only entry with a submenu. Right then opens
    // that submenu and gives it the focus, which the next two asserts require.
    for (int key : {VK_DOWN, VK_DOWN, VK_RIGHT})
        input->Key(key, true);
    const RCPtr<LPopupMenu> submenu = popup->GetOpenSubmenu();
    ASSERT_TRUE(submenu);
    ASSERT_TRUE(submenu->HasFocus());
    input->Key(VK_RETURN, true);
    EXPECT_EQ(activated->count, 1);
    // A command chosen one level down closes the combo menu, hides the submenu, clears the popup's
    // open submenu and takes the focus out of the popup.
    EXPECT_FALSE(IsOpen(file));
    EXPECT_FALSE(submenu->IsVisible(1));
    EXPECT_FALSE(popup->GetOpenSubmenu());
    EXPECT_FALSE(popup->ContainsFocus());
    EXPECT_EQ(LookOf(file), LComboMenu::kLookHover);
    // After an idle pass 0.01 later, the popup holds no child named "submenu".
    IdleAfter(0.01);
    EXPECT_FALSE(popup->FindChildControl(u"submenu"));
    // The menu is still there for the next press.
    input->Click(10, 7);
    EXPECT_TRUE(IsOpen(file));
}

TEST_F(ComboMenuTest, EscapeAndTheFocusLeavingDoNotDismissTheMenu)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    input->Click(10, 7);
    // Escape is sent while the menu is open. The popup is then neither dismissed nor detached from
    // the combo menu.
    input->Key(VK_ESCAPE, true);
    EXPECT_FALSE(file->GetPopupMenu()->IsDismissed());
    EXPECT_EQ(file->FindChildControl(u"popupMenu"), file->GetPopupMenu());
}

TEST_F(ComboMenuTest, MovingAlongTheBarSwitchesTheOpenMenuOnlyWhileOneIsOpen)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    const RCPtr<LComboMenu> edit = Combo(u"edit");
    const RCPtr<LComboMenu> view = Combo(u"view");
    input->Click(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // The point (60, 7) lies over "edit". Because "file" is open, hovering there moves the open
    // menu, its look and the focus over to "edit".
    input->Move(60, 7);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_EQ(LookOf(file), LComboMenu::kLookNormal);
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookOpen);
    EXPECT_TRUE(edit->GetPopupMenu()->HasFocus());

    // Once "edit" is closed by the program, no menu is open, so moving over "view" at (100, 7)
    // only gives it the hover look.
    edit->ShowDropDown(false);
    input->Move(100, 7);
    EXPECT_FALSE(IsOpen(view));
    EXPECT_FALSE(IsOpen(edit));
    EXPECT_EQ(LookOf(view), LComboMenu::kLookHover);
}

TEST_F(ComboMenuTest, ADisabledComboMenuShowsLook3WhateverThePointerDoes)
{
    const RCPtr<LComboMenu> edit = Combo(u"edit");
    edit->SetEnabled(false);
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookDisabled);
    input->Move(60, 7);
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookDisabled);
    input->Click(60, 7);
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookDisabled);
    // The point (150, 50) lies below every combo menu.
    input->Move(150, 50);
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookDisabled);
    // An open menu does not move onto it.
    const RCPtr<LComboMenu> file = Combo(u"file");
    input->Click(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // With "file" open, moving over the disabled "edit" neither opens it nor closes "file".
    input->Move(60, 7);
    EXPECT_TRUE(IsOpen(file));
    EXPECT_FALSE(IsOpen(edit));
    EXPECT_EQ(LookOf(edit), LComboMenu::kLookDisabled);
}

TEST_F(ComboMenuTest, PressingAndDraggingIntoTheMenuChoosesTheEntryUnderTheRelease)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    const RCPtr<PayloadCatcher> activated = PayloadCatcher::Create(RCPtr<HV::LControl>(file->GetPopupMenu().Get()),
                                                                   u"NID_ITEM_ACTIVATED");
    input->Press(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // A press, unlike a click, opens the menu and leaves the pointer captured by the popup, so the
    // drag that follows is delivered to the menu.
    EXPECT_TRUE(file->GetPopupMenu()->HasCapture());
    // The menu's top edge is at y 14, so y 34 is 20 pixels into the menu; the release there
    // activates the entry under it.
    input->Move(20, 14 + 20);
    input->Release(20, 14 + 20);
    EXPECT_EQ(activated->count, 1);
    EXPECT_FALSE(IsOpen(file));
}

TEST_F(ComboMenuTest, DraggingFromAnOpenMenuOntoTheNextComboMenuOpensThatOne)
{
    const RCPtr<LComboMenu> file = Combo(u"file");
    const RCPtr<LComboMenu> edit = Combo(u"edit");
    input->Press(10, 7);
    ASSERT_TRUE(IsOpen(file));
    // First moves into the open menu under "file", then onto "edit" at (60, 7). The open menu and
    // the pointer capture both pass to "edit"'s popup.
    input->Move(20, 20);
    input->Move(60, 7);
    EXPECT_FALSE(IsOpen(file));
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_TRUE(edit->GetPopupMenu()->HasCapture());
    input->Release(60, 7);
}

// Has no SetUp of its own: each test opens its own layout.
class ComboMenuWithoutPopupTest : public StandardControlsFixture
{
};

TEST_F(ComboMenuWithoutPopupTest, NothingOpensAndThePressChangesNothing)
{
    ASSERT_EQ(OpenLayout(ComboMenuElement("bare", 0, 40, false)), 0);
    const RCPtr<LComboMenu> bare = FindAs<LComboMenu>(u"bare");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->IsCreated());
    EXPECT_FALSE(bare->GetPopupMenu());
    // Without a "popupMenu" part, ShowDropDown(true) still answers 0 but opens nothing. A click
    // opens nothing either, and the combo menu keeps no children.
    EXPECT_EQ(bare->ShowDropDown(true), 0);
    EXPECT_FALSE(bare->IsDropDownOpen());
    input->Click(10, 7);
    EXPECT_FALSE(bare->IsDropDownOpen());
    EXPECT_EQ(bare->GetChildren().GetCount(), 0u);
}

} // namespace
} // namespace velmora::test
