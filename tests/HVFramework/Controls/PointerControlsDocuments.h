// The skin and strings of the tool tip and popup menu tests, and a fixture
// that opens them in a 200 x 100 window.
//
// "main" holds "owner" (a tip text; "inner" uses the parent's tip,
// "innerAlone" does not) and "inset", a menu owner whose look's client part
// is inset by (4, 2), at (100, 50). The skin's top-level "toolTip" is
// 60 x 16 and "contextMenu" 50 x 30; the second skin, "Wide", has a
// 1000-pixel tip, no "contextMenu", and a menu owner as "main".
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "Controls/PopupMenu.h"
#include "Controls/ToolTip.h"
#include "ControlTestSupport.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include "platform/Clock.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

inline constexpr std::string_view kPointerControlSkins = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers><Colorizer Name="White" ColorType="SolidFill" Color="0xFFFFFFFF"/></Colorizers>
  <Parts><Part Name="White" Width="8" Height="8" ResizeType="Tile" ColorizerName="White"/></Parts>
  <Looks>
    <Look Name="Plain"><ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Inset"><ClientPart Name="White" OffsetLeft="4" OffsetTop="2" OffsetRight="0" OffsetBottom="0"/></Look>
  </Looks>
  <LookLists>
    <LookList Name="Plain" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>
    <LookList Name="Inset" NumLooks="1"><Look Name="Inset" Index="0"/></LookList>
  </LookLists>
  <Skins>
    <Skin Name="Default" FontName="Segoe UI" FontSize="9">
      <SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="100">
        <Skin Name="C" LookList="Plain">
          <SubControl Class="Test.Control" Name="owner" XPositionAbs="10" YPositionAbs="10" XSizeAbs="40" YSizeAbs="20">
            <Skin Name="C" LookList="Plain">
              <SubControl Class="Test.Control" Name="inner" XSizeAbs="10" YSizeAbs="10">
                <Skin Name="C" LookList="Plain"/>
                <CreateParamList><CreateParam ID="USE_PARENT_TOOLTIP">True</CreateParam></CreateParamList>
              </SubControl>
              <SubControl Class="Test.Control" Name="innerAlone" XPositionAbs="20" XSizeAbs="10" YSizeAbs="10">
                <Skin Name="C" LookList="Plain"/>
              </SubControl>
            </Skin>
          </SubControl>
          <SubControl Class="Test.MenuOwner" Name="inset" XPositionAbs="100" YPositionAbs="50" XSizeAbs="80" YSizeAbs="40">
            <Skin Name="C" LookList="Inset"/>
          </SubControl>
        </Skin>
      </SubControl>
      <SubControl Class="Framework.ToolTip" Name="toolTip" XSizeAbs="60" YSizeAbs="16">
        <Skin Name="C" LookList="Plain"/>
      </SubControl>
      <SubControl Class="Framework.PopupMenu" Name="contextMenu" XSizeAbs="50" YSizeAbs="30">
        <Skin Name="C" LookList="Plain"/>
      </SubControl>
    </Skin>
    <Skin Name="Wide" FontName="Segoe UI" FontSize="9">
      <SubControl Class="Test.MenuOwner" Name="main" XSizeAbs="200" YSizeAbs="100">
        <Skin Name="C" LookList="Plain"/>
      </SubControl>
      <SubControl Class="Framework.ToolTip" Name="toolTip" XSizeAbs="1000" YSizeAbs="16">
        <Skin Name="C" LookList="Plain"/>
      </SubControl>
    </Skin>
  </Skins>
</Halvard_Skin_Definitions>
)";

inline constexpr std::string_view kPointerControlStrings = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="Test.Control|owner">
    <String ID="TOOLTIP"><Locale LCID="0x0009">Owner help</Locale></String>
  </StringTable>
  <StringTable ID="Test.Control|inset">
    <String ID="TOOLTIP"><Locale LCID="0x0009">Inset help</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

// Where a control placed at the pointer under `parent` (a path below
// "main") ends up, in window coordinates.
struct PlacementCase
{
    const char* what;
    std::initializer_list<const char16_t*> parent;
    HV::PointT<LONG> pointer;
    HV::PointT<double> expected;
};

// A control that writes down what its context menu looked like when it was
// handed over to be prepared.
class MenuOwnerControl : public HV::LControl
{
public:
    MenuOwnerControl(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LControl(parent, name, false)
    {
    }

    void PrepareContextMenu(const HV::RCPtr<HV::LPopupMenu>& popup) override
    {
        prepared.push_back(std::string(popup->IsVisible(0) ? "visible" : "hidden") + " with " +
                           std::to_string(popup->GetMenu() ? popup->GetMenu()->GetCount() : 0) + " entries");
    }

    std::vector<std::string> prepared;
};

class PointerControlsFixture : public WindowFixture
{
protected:
    static constexpr LONG kWidth = 200;
    static constexpr LONG kHeight = 100;

    void SetUp() override
    {
        // Tips of earlier tests were hidden moments ago on the shared clock;
        // a second later none of them chains.
        velmora::platform::RunFor(std::chrono::seconds(1));
        app.LoadDocuments(kPointerControlSkins, kPointerControlStrings);
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        factory.RegisterControlCreateFunction(u"Framework.ToolTip", &HV::CreateControlOfClass<HV::LToolTip>);
        factory.RegisterControlCreateFunction(u"Framework.PopupMenu", &HV::CreateControlOfClass<HV::LPopupMenu>);
        factory.RegisterControlCreateFunction(u"Test.MenuOwner", &HV::CreateControlOfClass<MenuOwnerControl>);
    }

    void OpenSkin(std::int32_t skin)
    {
        app.GetControlFactory()->SetCurrentSkinIndex(skin);
        MakeWindow(kWidth, kHeight);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input.emplace(app, *window, *root);
    }

    // The named control anywhere under the root control.
    HV::RCPtr<HV::LControl> Find(std::initializer_list<const char16_t*> path) const
    {
        HV::RCPtr<HV::LControl> control = RootControl();
        for (const char16_t* name : path)
            control = control ? control->FindChildControl(name) : nullptr;
        return control;
    }

    static HV::LToolTip* TipOf(const HV::RCPtr<HV::LControl>& owner)
    {
        return dynamic_cast<HV::LToolTip*>(owner->FindChildControl(u"toolTip").Get());
    }

    // Puts the pointer there without telling the root window.
    void Pointer(LONG x, LONG y) { window->SetCursorPosition(x, y); }

    // One idle pass `ms` milliseconds from now.
    void IdleAfter(int ms)
    {
        velmora::platform::RunFor(std::chrono::milliseconds(ms));
        app.OnIdle(true);
    }

    std::optional<SyntheticInput> input;
};

} // namespace velmora::test
