// Skin documents and a fixture for the control tests: controls of the test
// classes created through the application's factory.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlTestSupport.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::test {

// Two skins. In the first a panel holds three children (one created later
// by its owner); the second keeps "first", drops "second" and brings
// "third", and gives the panel one look where the first had two.
inline constexpr std::string_view kControlSkins = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers><Colorizer Name="White" ColorType="SolidFill" Color="0xFFFFFFFF"/></Colorizers>
  <Parts><Part Name="White" Width="8" Height="8" ResizeType="Tile" ColorizerName="White"/></Parts>
  <Looks>
    <Look Name="Plain">
      <ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="White" TextHAlign="0" TextVAlign="0" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
  </Looks>
  <LookLists>
    <LookList Name="Plain" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>
    <LookList Name="Two" NumLooks="2"><Look Name="Plain" Index="0"/><Look Name="Plain" Index="1"/></LookList>
  </LookLists>
  <Skins>
    <Skin Name="Default" FontName="Segoe UI" FontSize="10">
      <SubControl Class="Test.Panel" Name="panel" XSizeAbs="100" YSizeAbs="50" FontSize="10">
        <Skin Name="Panel" LookList="Two">
          <SubControl Class="Test.Control" Name="first" XSizeAbs="10" YSizeAbs="10" TabStop="1">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList><CreateParam ID="INITIAL_VALUE">0.25</CreateParam></CreateParamList>
          </SubControl>
          <SubControl Class="Test.Control" Name="second" XSizeAbs="10" YSizeAbs="10" FontInheritsFromParent="True"
                      FontSizeIsRelative="True" FontSize="1.5">
            <Skin Name="C" LookList="Plain"/>
          </SubControl>
          <SubControl Class="Test.Control" Name="later" XSizeAbs="10" YSizeAbs="10">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList><CreateParam ID="DEFER_CREATE"> True </CreateParam></CreateParamList>
          </SubControl>
        </Skin>
      </SubControl>
      <SubControl Class="Test.Panel" Name="broken">
        <Skin Name="Panel" LookList="Plain">
          <SubControl Class="Test.Control" Name="fine"><Skin Name="C" LookList="Plain"/></SubControl>
          <SubControl Class="Test.Missing" Name="missing"><Skin Name="C" LookList="Plain"/></SubControl>
        </Skin>
      </SubControl>
      <SubControl Class="Test.Control" Name="plain"><Skin Name="C" LookList="Plain"/></SubControl>
      <SubControl Class="Test.Panel" Name="params">
        <Skin Name="Panel" LookList="Plain">
          <SubControl Class="Test.Control" Name="plain"><Skin Name="C" LookList="Plain"/></SubControl>
          <SubControl Class="Test.Control" Name="tabMinus" TabStop="-1"><Skin Name="C" LookList="Plain"/></SubControl>
          <SubControl Class="Test.Control" Name="notFocusableTrue" TabStop="1">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE"> TRUE </CreateParam></CreateParamList>
          </SubControl>
          <SubControl Class="Test.Control" Name="notFocusableYes" TabStop="-1">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList><CreateParam ID="NOT_FOCUSABLE">yes</CreateParam></CreateParamList>
          </SubControl>
          <SubControl Class="Test.Control" Name="valueTooLarge">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList>
              <CreateParam ID="INITIAL_VALUE">1.5</CreateParam>
              <CreateParam ID="WANTS_TAB">true</CreateParam>
              <CreateParam ID="USE_PARENT_TOOLTIP">True</CreateParam>
            </CreateParamList>
          </SubControl>
          <SubControl Class="Test.Control" Name="valueText">
            <Skin Name="C" LookList="Plain"/>
            <CreateParamList><CreateParam ID="INITIAL_VALUE">abc</CreateParam></CreateParamList>
          </SubControl>
        </Skin>
      </SubControl>
    </Skin>
    <Skin Name="Large" FontName="Segoe UI" FontSize="20">
      <SubControl Class="Test.Panel" Name="panel" XSizeAbs="200" YSizeAbs="100" FontSize="20">
        <Skin Name="Panel" LookList="Plain">
          <SubControl Class="Test.Control" Name="third" XSizeAbs="20" YSizeAbs="20">
            <Skin Name="C" LookList="Plain"/>
          </SubControl>
          <SubControl Class="Test.Control" Name="first" XSizeAbs="20" YSizeAbs="20" IsVisible="False">
            <Skin Name="C" LookList="Plain"/>
          </SubControl>
        </Skin>
      </SubControl>
    </Skin>
  </Skins>
</Halvard_Skin_Definitions>
)";

// Two tables, each with one locale (0x0009). "<application>|panel" gives the panel's LABEL.
// "Test.Panel|first" gives the child's label, tooltip and one "LHK." hot-key entry.
inline constexpr std::string_view kControlStrings = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="Tandrel|panel">
    <String ID="LABEL"><Locale LCID="0x0009">Panel</Locale></String>
  </StringTable>
  <StringTable ID="Test.Panel|first">
    <String ID="LABEL"><Locale LCID="0x0009">First</Locale></String>
    <String ID="TOOLTIP"><Locale LCID="0x0009">The first one</Locale></String>
    <String ID="LHK.NID_TEST_KEY"><Locale LCID="0x0009">Ctrl+F</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

// A bare control with its own layout, attached to `parent` when one is
// given.
inline HV::RCPtr<HV::LControl> Bare(const HV::RCPtr<HV::LControl>& parent, const char16_t* name, std::int32_t zOrder = 0,
                     std::int32_t tabStop = 0, bool clip = true, bool xDocked = false)
{
    // The descriptor has class "Test.Base" and no parent descriptor. Each call builds its own
    // descriptor and layout, so changes made in one test do not reach another.
    const HV::RCPtr<HV::LControlDescriptor> descriptor(new HV::LControlDescriptor(u"Test.Base", name, nullptr));
    const HV::RCPtr<HV::LLayoutDescriptor> layout(new HV::LLayoutDescriptor);
    layout->SetZOrder(zOrder);
    layout->SetTabStop(tabStop);
    layout->SetClipToParent(clip);
    // Only the x axis (index 0) gets the docked flag.
    layout->Axis(0).position.docked = xDocked;
    descriptor->SetLayout(layout);
    const HV::RCPtr<HV::LControl> control(new HV::LControl(parent, name));
    // ApplyDescriptor must come before SetCreated, the same order the listener test uses. Handlers
    // stay silent until SetCreated.
    control->ApplyDescriptor(descriptor);
    control->SetCreated();
    return control;
}

// An application whose factory holds the control documents and knows the
// test classes.
class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both documents must load for any test to run. The test classes are then registered so
        // the factory can create "Test.Panel" and "Test.Control".
        ASSERT_EQ(0, m_application.LoadDocuments(kControlSkins, kControlStrings));
        RegisterTestControls(Factory());
        HookLog().clear();
        // The hooks are statics and survive from one test to the next, so each test starts with
        // all four set to null.
        TestControl::adjustTopLevel = nullptr;
        TestControl::beforeInitialize = nullptr;
        TestPanel::adjustTopLevel = nullptr;
        TestPanel::beforeInitialize = nullptr;
    }

    void TearDown() override
    {
        // The beforeInitialize lambdas capture test locals by reference, so they are cleared
        // before those locals go out of scope.
        TestControl::beforeInitialize = nullptr;
        TestPanel::beforeInitialize = nullptr;
    }

    HV::LControlFactory& Factory() { return *m_application.GetControlFactory(); }

    // The top-level control of that name in the current skin, created with
    // no parent and no window.
    HV::RCPtr<HV::LControl> Create(const char* name)
    {
        // Only the top-level controls of the current skin are searched.
        const HV::RCPtr<HV::LControlDescriptor> descriptor = Factory().FindControlDescriptor(name);
        // EXPECT is used here rather than ASSERT because gtest's ASSERT needs a function that
        // returns void. A missing name therefore gives null plus a failure.
        EXPECT_TRUE(descriptor) << name;
        return descriptor ? Factory().CreateControl(descriptor, nullptr) : nullptr;
    }

    // Lists the children's names in the order of the given view index.
    static std::vector<std::string> ChildNames(HV::LControl& control, int view = 0)
    {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < control.GetChildren().GetCount(); ++i)
            names.push_back(Narrow(control.GetChildren().GetAt(i, view)->GetName()));
        return names;
    }

    // The fixture is rebuilt for each test, so every test gets a fresh application and factory.
    TestApplication m_application;
};

} // namespace velmora::test
