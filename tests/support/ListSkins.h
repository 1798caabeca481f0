// The skin document of the list box tests, scenario and benchmarks around
// the controls they place: a white "Plain" look (look lists "Plain" with one
// look and "Bar" with three), and a "Row" look with text, in the look lists
// "Row" (the fourteen row looks) and "Button" (the fourteen button looks).
#pragma once

#include <string>

namespace velmora::test {

inline std::string FourteenLooks(const char* listName, const char* lookName)
{
    std::string xml = std::string(R"(<LookList Name=")") + listName + R"(" NumLooks="14">)";
    for (int i = 0; i < 14; ++i)
        xml += std::string(R"(<Look Name=")") + lookName + R"(" Index=")" + std::to_string(i) + R"("/>)";
    return xml + "</LookList>";
}

// A white row with a text, black on the white of the documents' "White"
// part.
inline constexpr const char* kRowLook = R"(<Look Name="Row">
      <ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="White" TextHAlign="0" TextVAlign="0" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>)";

// A whole document whose default skin holds `controls`.
inline std::string ListSkinDocument(const std::string& controls)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers><Colorizer Name="White" ColorType="SolidFill" Color="0xFFFFFFFF"/></Colorizers>
  <Parts><Part Name="White" Width="8" Height="8" ResizeType="Tile" ColorizerName="White"/></Parts>
  <Looks>
    <Look Name="Plain"><ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    )" + std::string(kRowLook) + R"(
  </Looks>
  <LookLists>
    <LookList Name="Plain" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>
    <LookList Name="Bar" NumLooks="3"><Look Name="Plain" Index="0"/><Look Name="Plain" Index="1"/><Look Name="Plain" Index="2"/></LookList>
    )") + FourteenLooks("Row", "Row") + FourteenLooks("Button", "Plain") + R"(
  </LookLists>
  <Skins>
    <Skin Name="Default" FontName="Segoe UI" FontSize="9">
)" + controls + R"(
    </Skin>
  </Skins>
</Halvard_Skin_Definitions>
)";
}

// A list box's row template: full client width, 14 pixels high.
inline constexpr const char* kRowTemplate =
    R"(<SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Row"/></SubControl>)";

} // namespace velmora::test
