#include "PointerControlsDocuments.h"

#include "Controls/MenuDescriptor.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using HV::LMenuDescriptor;
using HV::LPopupMenu;
using HV::PointT;
using HV::RCPtr;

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
    void SetUp() override
    {
        PointerControlsFixture::SetUp();
        OpenSkin(0);
    }

    // A popup menu of the skin under `parent`, as a context menu starts.
    RCPtr<LPopupMenu> MakePopup(const RCPtr<HV::LControl>& parent)
    {
        HV::LControlFactory& factory = *app.GetControlFactory();
        const RCPtr<HV::LControl> control =
            factory.CreateControl(factory.FindControlDescriptor(u"contextMenu"), parent.Get());
        control->SetVisible(false);
        return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(control.Get()));
    }

    static MenuOwnerControl& Owner(const RCPtr<HV::LControl>& control)
    {
        return dynamic_cast<MenuOwnerControl&>(*control);
    }
};

TEST_F(PopupMenuTest, SetMenuKeepsItsOwnDeepCopy)
{
    const RCPtr<LPopupMenu> popup = MakePopup(RootControl());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->SetMenu(nullptr), E_INVALIDARG);
    EXPECT_FALSE(popup->GetMenu());

    const RCPtr<LMenuDescriptor> menu = OpenCloseMenu();
    // This skin's menu has no row template: no rows to fill.
    EXPECT_EQ(popup->SetMenu(menu), 1);
    const RCPtr<LMenuDescriptor> copy = popup->GetMenu();
    ASSERT_TRUE(copy);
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
        popup->GetParent()->RemoveChildDeferred(RCPtr<HV::LControl>(popup.Get()));
        IdleAfter(1);
    }
}

TEST_F(PopupMenuTest, AContextMenuIsMadeHiddenFilledPreparedThenShownAtThePointer)
{
    const RCPtr<HV::LControl> inset = Find({u"inset"});
    inset->GetMenuDescriptor() = OpenCloseMenu();
    Pointer(150, 70);
    EXPECT_EQ(inset->ShowContextMenu(inset->GetMenuDescriptor()), 0);
    auto* popup = dynamic_cast<LPopupMenu*>(inset->FindChildControl(u"contextMenu").Get());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Owner(inset).prepared, std::vector<std::string>{"hidden with 2 entries"});
    EXPECT_TRUE(popup->IsVisible(1));
    EXPECT_EQ(popup->GetAbsolutePosition().x, 150);
    EXPECT_EQ(popup->GetAbsolutePosition().y, 70);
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
    Close();
    OpenSkin(1);
    const RCPtr<HV::LControl> main = RootControl();
    EXPECT_EQ(main->ShowContextMenu(OpenCloseMenu()), 0);
    EXPECT_EQ(main->GetChildren().GetCount(), 0u);
    EXPECT_TRUE(Owner(main).prepared.empty());
}

} // namespace
} // namespace velmora::test
