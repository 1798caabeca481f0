// Small skin documents for the control tests: solid-colour looks, a label
// look whose text box is the whole control, and a helper that wraps
// controls into a document and registers the plain control class for every
// class name the tests use.
#pragma once

#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"

#include <string>
#include <string_view>

namespace velmora::test {

// Colour looks "Red", "Green" and "Blue" (one solid client part each),
// "Framed" (a 2-pixel border as four non-client parts around a white
// client part inset by 2), "Label" (a transparent client part with a text
// box that is the whole control) and look lists of the same names, plus
// "RedBlue" with look 0 red and look 1 blue.
inline std::string SkinDocument(std::string_view skins)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers>
    <Colorizer Name="Red" ColorType="SolidFill" Color="0xFFFF0000"/>
    <Colorizer Name="Green" ColorType="SolidFill" Color="0xFF00FF00"/>
    <Colorizer Name="Blue" ColorType="SolidFill" Color="0xFF0000FF"/>
    <Colorizer Name="White" ColorType="SolidFill" Color="0xFFFFFFFF"/>
    <Colorizer Name="Black" ColorType="SolidFill" Color="0xFF000000"/>
  </Colorizers>
  <Parts>
    <Part Name="Red" Width="8" Height="8" ResizeType="Tile" ColorizerName="Red"/>
    <Part Name="Green" Width="8" Height="8" ResizeType="Tile" ColorizerName="Green"/>
    <Part Name="Blue" Width="8" Height="8" ResizeType="Tile" ColorizerName="Blue"/>
    <Part Name="White" Width="8" Height="8" ResizeType="Tile" ColorizerName="White"/>
    <Part Name="Black" Width="8" Height="8" ResizeType="Tile" ColorizerName="Black"/>
    <Part Name="Clear" Width="8" Height="8" ResizeType="Tile" ColorizerName="Black" ColorizerAlphaMod="0"/>
  </Parts>
  <Looks>
    <Look Name="Red"><ClientPart Name="Red" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Green"><ClientPart Name="Green" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Blue"><ClientPart Name="Blue" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Framed">
      <ClientPart Name="White" OffsetLeft="2" OffsetTop="2" OffsetRight="-2" OffsetBottom="-2"/>
      <NonClientParts>
        <NonClientPart Name="Black" OffsetLeft="0" OffsetTop="0" OffsetRight="0" Height="2"/>
        <NonClientPart Name="Black" OffsetLeft="0" OffsetBottom="0" OffsetRight="0" Height="2"/>
      </NonClientParts>
    </Look>
    <Look Name="Label">
      <ClientPart Name="Clear" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="Black" TextHAlign="0" TextVAlign="0" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
  </Looks>
  <LookLists>
    <LookList Name="Red" NumLooks="1"><Look Name="Red" Index="0"/></LookList>
    <LookList Name="Green" NumLooks="1"><Look Name="Green" Index="0"/></LookList>
    <LookList Name="Blue" NumLooks="1"><Look Name="Blue" Index="0"/></LookList>
    <LookList Name="Framed" NumLooks="1"><Look Name="Framed" Index="0"/></LookList>
    <LookList Name="Label" NumLooks="1"><Look Name="Label" Index="0"/></LookList>
    <LookList Name="RedBlue" NumLooks="2"><Look Name="Red" Index="0"/><Look Name="Blue" Index="1"/></LookList>
  </LookLists>
  <Skins>)") + std::string(skins) + R"(
  </Skins>
</Halvard_Skin_Definitions>
)";
}

// One skin named "Default" holding the controls.
inline std::string OneSkin(std::string_view controls)
{
    return SkinDocument("<Skin Name=\"Default\" FontName=\"Segoe UI\" FontSize=\"9\">" + std::string(controls) +
                        "</Skin>");
}

// The plain control class under each name the test documents use.
inline void RegisterPlainControls(HV::LControlFactory& factory)
{
    for (const char16_t* name : {u"Test.Control", u"Test.Label", u"ControlPanel.MainControl",
                                 u"ControlPanel.View.Device", u"Framework.Label", u"Framework.Button"})
        factory.RegisterControlCreateFunction(name, &HV::CreateControlOfClass<HV::LControl>);
}

} // namespace velmora::test
