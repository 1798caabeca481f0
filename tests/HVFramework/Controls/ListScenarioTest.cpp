// A list of 500 items from its string table in a panel with both scroll
// bars, in an OS window on the headless backend, driven by the platform's
// input as window messages and the message loop on virtual time: the wheel,
// the thumb and the Page keys move through the items while only a screenful
// of row controls exists; double and right clicks name their items; a row
// too narrow for its text shows it as a tool tip after the delay.
#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "ListSkins.h"
#include "OSWindowScene.h"
#include "ScrollDocuments.h"
#include "Controls/ListBox.h"
#include "Controls/StandardControls.h"
#include "Controls/ToolTip.h"
#include "Utilities/Storage/LHolder.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

constexpr int kItems = 500;
constexpr int kLongItem = 3;
constexpr const char* kLongText = "Item 3 has a text far too long for its row";

// "main" (300 x 300) holds "panel", a panel of 240 x 180 with both bars;
// in it "list" (200 x 140, ten rows) with its own bars and "wide", which
// makes the panel's content wider and taller than the panel. The top-level
// "toolTip" is 300 pixels wide.
std::string ScenarioSkins()
{
    std::string document = ScrollSkin(R"(
      <SubControl Class="Framework.Panel" Name="panel" XSizeAbs="240" YSizeAbs="180">
        <Skin Name="P" LookList="White">
          <SubControl Class="Framework.ListBox" Name="list" XSizeAbs="200" YSizeAbs="140" TabStop="1">
            <Skin Name="L" LookList="White">)" + ScrollViewBars() +
                                      R"(<SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Row"/></SubControl>
            </Skin>
          </SubControl>
          <SubControl Class="Test.Control" Name="wide" YPositionAbs="150" XSizeAbs="300" YSizeAbs="40">
            <Skin Name="W" LookList="White"/>
          </SubControl>)" + ScrollViewBars() + R"(
        </Skin>
        <CreateParamList>
          <CreateParam ID="AUTO_CLIENT_EXTENT_X">True</CreateParam>
          <CreateParam ID="AUTO_CLIENT_EXTENT_Y">True</CreateParam>
        </CreateParamList>
      </SubControl>)");
    document.insert(document.find("</Looks>"), kRowLook);
    document.insert(document.find("</LookLists>"), FourteenLooks("Row", "Row"));
    const std::string tip = R"(<SubControl Class="Framework.ToolTip" Name="toolTip" XSizeAbs="300" YSizeAbs="16"><Skin Name="T" LookList="White"/></SubControl>)";
    document.insert(document.rfind("</Skin>"), tip);
    return document;
}

std::string ScenarioStrings()
{
    std::string table = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="Framework.Panel|list">)";
    for (int i = 0; i < kItems; ++i) {
        const std::string text = i == kLongItem ? kLongText : "Item " + std::to_string(i);
        table += R"(<String ID="ITEM.)" + std::to_string(i) + R"("><Locale LCID="0x0009">)" + text + "</Locale></String>";
    }
    return table + "</StringTable></Halvard_StringTable_Definitions>";
}

class ListScenarioTest : public ::testing::Test, protected OSWindowScene
{
protected:
    ListScenarioTest()
    {
        app.LoadDocuments(ScenarioSkins(), ScenarioStrings());
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterPlainControls(factory);
        OpenWindow(u"ListScenario", u"List", RECT{100, 50, 400, 350}, 1);
        panel = root->GetRootControl()->FindChildControl(u"panel");
        list = dynamic_cast<HV::LListBox*>(panel->FindChildControl(u"list").Get());
    }
    ~ListScenarioTest() override { panel = nullptr; }

    std::uint32_t RowControls() const
    {
        std::uint32_t rows = 0;
        for (std::uint32_t i = 0; i < list->GetChildren().GetCount(); ++i)
            rows += dynamic_cast<HV::LListBoxItem*>(list->GetChildren().GetAt(i, 0).Get()) != nullptr ? 1 : 0;
        return rows;
    }

    std::string RowText(std::uint32_t position) const
    {
        return Narrow(list->GetRowControl(position)->GetText());
    }

    HV::RCPtr<HV::LControl> panel;
    HV::LListBox* list = nullptr;
};

TEST_F(ListScenarioTest, WheelThumbAndPageKeysMoveThroughTheItemsWithAScreenfulOfRows)
{
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetItemCount(), static_cast<std::uint32_t>(kItems));
    // Ten 14-pixel rows fill the 140-pixel list.
    EXPECT_EQ(RowControls(), 10u);
    EXPECT_EQ(RowText(0), "Item 0");

    using velmora::platform::InjectMouseButton;
    using velmora::platform::MouseButton;
    velmora::platform::InjectMouseMove(Screen(50, 50));
    velmora::platform::InjectWheel(-120);
    Pump();
    EXPECT_EQ(list->GetFirstVisible(), 1);
    EXPECT_EQ(RowText(0), "Item 1");

    ASSERT_GE(list->SetFocus(true), 0);
    velmora::platform::InjectKeyStroke(VK_NEXT);
    Pump();
    const std::int32_t afterPage = list->GetFirstVisible();
    EXPECT_EQ(afterPage, 11);

    // The thumb, 20 pixels long at the top of a 120-pixel track, dragged
    // to the end of the track shows the last page.
    const HV::RCPtr<HV::LControl> thumb =
        list->FindChildControl(u"vBar")->FindChildControl(u"channel")->FindChildControl(u"thumb");
    ASSERT_TRUE(thumb);
    const HV::PointT<double> at = thumb->GetAbsolutePosition();
    const LONG x = static_cast<LONG>(at.x) + 5;
    const LONG y = static_cast<LONG>(at.y) + 5;
    InjectMouseButton(MouseButton::Left, true, Screen(x, y));
    Pump();
    for (LONG step = 10; step <= 140; step += 10) {
        velmora::platform::InjectMouseMove(Screen(x, y + step));
        Pump();
    }
    InjectMouseButton(MouseButton::Left, false, Screen(x, y + 140));
    Pump();
    EXPECT_EQ(list->GetFirstVisible(), kItems - 10);
    EXPECT_EQ(RowText(9), "Item 499");

    velmora::platform::InjectKeyStroke(VK_PRIOR);
    Pump();
    EXPECT_EQ(list->GetFirstVisible(), kItems - 20);
    // However far it went, the rows are the same ten controls.
    EXPECT_EQ(RowControls(), 10u);
}

TEST_F(ListScenarioTest, DoubleAndRightClicksNameTheirItems)
{
    ASSERT_NE(list, nullptr);
    list->EnsureItemVisible(40);
    const std::int32_t first = list->GetFirstVisible();
    struct Catcher : HV::LNotificationClient
    {
        HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                               const HV::RCPtr<HV::LNotification>& notification) override
        {
            std::string entry = Narrow(HV::LNotification::GetNotificationName(notification->GetID()));
            if (const auto* holder = dynamic_cast<const HV::LHolder<int>*>(notification->GetPayload().Get()))
                entry += " " + std::to_string(holder->Get());
            seen.push_back(entry);
            return 0;
        }
        std::vector<std::string> seen;
    };
    const HV::RCPtr<Catcher> catcher(new Catcher);
    const HV::ConstRCPtr<HV::LNotificationDistributor> source{HV::RCPtr<HV::LControl>(list)};
    catcher->Register(source, u"NID_ITEM_DOUBLE_CLICKED", 0);
    catcher->Register(source, u"NID_ITEM_RIGHT_CLICK", 0);

    using velmora::platform::InjectMouseButton;
    using velmora::platform::MouseButton;
    const POINT second = Screen(40, 14 + 7);
    InjectMouseButton(MouseButton::Left, true, second);
    InjectMouseButton(MouseButton::Left, false, second);
    InjectMouseButton(MouseButton::Left, true, second);
    InjectMouseButton(MouseButton::Left, false, second);
    Pump();
    InjectMouseButton(MouseButton::Right, true, Screen(40, 3 * 14 + 7));
    InjectMouseButton(MouseButton::Right, false, Screen(40, 3 * 14 + 7));
    Pump();
    EXPECT_EQ(catcher->seen, (std::vector<std::string>{"NID_ITEM_DOUBLE_CLICKED",
                                                       "NID_ITEM_RIGHT_CLICK " + std::to_string(first + 3)}));
    EXPECT_EQ(list->GetSelectedIndexes(), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(first + 1)}));
}

TEST_F(ListScenarioTest, ATruncatedRowShowsItsTextAsATipAfterTheDelay)
{
    ASSERT_NE(list, nullptr);
    const HV::RCPtr<HV::LControl> row = list->GetRowControl(kLongItem);
    ASSERT_EQ(Narrow(row->GetText()), kLongText);
    velmora::platform::InjectMouseMove(Screen(40, kLongItem * 14 + 7));
    Pump();
    auto tip = [&] { return dynamic_cast<HV::LToolTip*>(row->FindChildControl(u"toolTip").Get()); };
    ASSERT_NE(tip(), nullptr);
    EXPECT_FALSE(tip()->IsVisible(0));
    const auto start = velmora::platform::Now();
    while (velmora::platform::Now() - start < std::chrono::milliseconds(600))
        RunToNextTick();
    ASSERT_NE(tip(), nullptr);
    EXPECT_TRUE(tip()->IsVisible(0));
    EXPECT_EQ(Narrow(tip()->GetText()), kLongText);
}

} // namespace
} // namespace velmora::test
