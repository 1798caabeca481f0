// Documents shaped like the control panel's own: a skin document with both
// skins (solid colorizer parts where the panel has images) and string
// tables in UTF-16, English only for the application and nine languages
// for the framework.
#pragma once

#include "Utilities/Storage/StringT.h"

#include <string>
#include <string_view>

namespace velmora::test {

// The raw string starts straight at the XML declaration, with no newline, because a declaration
// must be the first thing in a document. Names link the layers: each Part takes a colorizer by
// ColorizerName, each Look places parts, each LookList puts looks into numbered slots, sparsely
// where NumLooks is 14 and only slots such as 1 and 7 are filled, and each SubControl picks a
// LookList. Every name used is declared in its layer, and only Transparent.Panel goes unused.
// PopupMenu.Ostrel insets its client part 10 pixels, and 12 at the bottom, the height of its b
// part.
inline constexpr std::string_view kPanelSkins = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers>
    <Colorizer Name="ActiveBorder" ColorType="SolidFill" Color="0xFFB4B4B4"/>
    <Colorizer Name="DefaultTextColor" ColorType="SolidFill" Color="0xFF767779"/>
    <Colorizer Name="Blue" ColorType="SolidFill" Color="0xFF0000FF"/>
    <Colorizer Name="CorvaneRed" ColorType="SolidFill" Color="0xFFCC1F3E"/>
    <Colorizer Name="White" ColorType="SolidFill" Color="0xFFFFFFFF"/>
  </Colorizers>
  <Parts>
    <Part Name="Transparent" Width="64" Height="64" ResizeType="Tile" ColorizerName="ActiveBorder" ColorizerAlphaMod="0"/>
    <Part Name="Tandrel.DeviceView" Width="324" Height="219" ResizeType="Center" ColorizerName="White"/>
    <Part Name="PopupMenu.Ostrel.c" Width="10" Height="10" ResizeType="Tile" ColorizerName="White"/>
    <Part Name="PopupMenu.Ostrel.tl" Width="10" Height="10" ResizeType="Tile" ColorizerName="ActiveBorder"/>
    <Part Name="PopupMenu.Ostrel.b" Width="10" Height="12" ResizeType="Tile" ColorizerName="ActiveBorder"/>
    <Part Name="DefaultTextForeground" Width="64" Height="64" ResizeType="Stretch" ColorizerName="DefaultTextColor" ColorizerAlphaMod="1"/>
    <Part Name="SolidColor.Blue" Width="64" Height="64" ResizeType="Tile" ColorizerName="Blue" ColorizerAlphaMod="1"/>
    <Part Name="Slider.Ostrel.Track" Width="75" Height="12" ResizeType="Stretch" ColorizerName="ActiveBorder"/>
    <Part Name="Slider.Ostrel.Track.l" Width="1" Height="12" ResizeType="Stretch" ColorizerName="ActiveBorder"/>
    <Part Name="Slider.Ostrel.Track.r" Width="1" Height="12" ResizeType="Stretch" ColorizerName="ActiveBorder"/>
    <Part Name="Slider.Ostrel.Thumb" Width="10" Height="10" ResizeType="Tile" ColorizerName="CorvaneRed" ColorizerAlphaMod="1"/>
    <Part Name="Button.Hyperlink" Width="10" Height="10" ResizeType="Tile" ColorizerName="White" ColorizerAlphaMod="0.04"/>
    <Part Name="DefaultLinkText" Width="64" Height="64" ResizeType="Tile" ColorizerName="Blue" ColorizerAlphaMod="1"/>
  </Parts>
  <Looks>
    <Look Name="Transparent"><ClientPart Name="Transparent" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Tandrel.DeviceView"><ClientPart Name="Tandrel.DeviceView" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="PopupMenu.Ostrel">
      <ClientPart Name="PopupMenu.Ostrel.c" OffsetLeft="10" OffsetTop="10" OffsetRight="-10" OffsetBottom="-12"/>
      <NonClientParts>
        <NonClientPart Name="PopupMenu.Ostrel.tl" OffsetLeft="0" OffsetTop="0"/>
        <NonClientPart Name="PopupMenu.Ostrel.b" OffsetLeft="10" OffsetRight="-10" OffsetBottom="0"/>
      </NonClientParts>
    </Look>
    <Look Name="ListItem.Ostrel.Hovered">
      <ClientPart Name="SolidColor.Blue" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="DefaultTextForeground" TextHAlign="0" TextVAlign="0.5" TextLeftRel="0" TextLeftAbs="4"
                      TextRightRel="1" TextRightAbs="-4" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
    <Look Name="DefaultTextForeground">
      <ClientPart Name="Transparent" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="DefaultTextForeground" TextHAlign="0.5" TextVAlign="0.5" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
    <Look Name="Slider.Ostrel.Track.Large">
      <ClientPart Name="Slider.Ostrel.Track" OffsetLeft="2" OffsetTop="0" OffsetRight="-2" OffsetBottom="0"/>
      <NonClientParts>
        <NonClientPart Name="Slider.Ostrel.Track.l" OffsetLeft="0" OffsetTop="0" OffsetBottom="0" Width="2"/>
        <NonClientPart Name="Slider.Ostrel.Track.r" OffsetTop="0" OffsetRight="0" OffsetBottom="0" Width="2"/>
      </NonClientParts>
    </Look>
    <Look Name="Slider.Ostrel.Thumb"><ClientPart Name="Slider.Ostrel.Thumb" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Button.Hyperlink">
      <ClientPart Name="Button.Hyperlink" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="DefaultLinkText" TextHAlign="0.5" TextVAlign="0.5" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
  </Looks>
  <LookLists>
    <LookList Name="Transparent" NumLooks="1"><Look Name="Transparent" Index="0"/></LookList>
    <LookList Name="Tandrel.DeviceView" NumLooks="1"><Look Name="Tandrel.DeviceView" Index="0"/></LookList>
    <LookList Name="Transparent.Panel" NumLooks="1"><Look Name="Transparent" Index="0"/></LookList>
    <LookList Name="DefaultTextForeground" NumLooks="1"><Look Name="DefaultTextForeground" Index="0"/></LookList>
    <LookList Name="ContextMenu.Ostrel" NumLooks="1"><Look Name="PopupMenu.Ostrel" Index="0"/></LookList>
    <LookList Name="MenuItem.Ostrel" NumLooks="14">
      <Look Name="ListItem.Ostrel.Hovered" Index="1"/><Look Name="ListItem.Ostrel.Hovered" Index="7"/>
    </LookList>
    <LookList Name="Slider.Ostrel.Track.Large" NumLooks="3">
      <Look Name="Slider.Ostrel.Track.Large" Index="0"/><Look Name="Slider.Ostrel.Track.Large" Index="1"/><Look Name="Slider.Ostrel.Track.Large" Index="2"/>
    </LookList>
    <LookList Name="Slider.Ostrel.Thumb" NumLooks="14"><Look Name="Slider.Ostrel.Thumb" Index="0"/><Look Name="Slider.Ostrel.Thumb" Index="13"/></LookList>
    <LookList Name="Button.Hyperlink" NumLooks="14"><Look Name="Button.Hyperlink" Index="0"/></LookList>
  </LookLists>
  <Skins>
    <Skin Name="Default" FontName="Segoe UI" FontSize="9">
      <FontLocale LCID="0x0011"/>
      <FontXLat Name="Segoe UI" XLat="Meiryo UI"/>
      <SubControl Class="ControlPanel.MainControl" Name="mainControl" XSizeAbs="324" YSizeAbs="219" IsVisible="False">
        <Skin Name="Main" LookList="Transparent">
          <SubControl Class="ControlPanel.View.Device" Name="deviceView" XSizeToControl="Parent" XSizeRel="1" XSizeAbs="0"
                      YSizeToControl="Parent" YSizeRel="1" YSizeAbs="0">
            <Skin Name="DeviceView" LookList="Tandrel.DeviceView">
              <SubControl Class="Framework.Label" Name="labelVersion" XPositionAbs="16" YPositionToControl="Parent" YPositionRel="1"
                          YPositionAbs="-20" XSizeToControl="Self" YSizeAbs="14" FontName="Segoe UI" FontSize="8" LayoutOrder="1">
                <Skin Name="Label" LookList="DefaultTextForeground"/>
              </SubControl>
              <SubControl Class="Framework.Label" Name="labelVersionNumber" XPositionToControl="labelVersion" XPositionRel="1"
                          XPositionAbs="4" YPositionToControl="labelVersion" XMinSizeToControl="Self" XMinSizeAbs="20"
                          FontSizeIsRelative="True" FontSize="1" LayoutOrder="2" TextOverflowXType="Expand">
                <Skin Name="Label" LookList="DefaultTextForeground"/>
              </SubControl>
              <SubControl Class="Framework.Button" Name="buttonSupport" IsVisible="False" TabStop="1" LayoutOrder="0">
                <Skin Name="Hyperlink" LookList="Button.Hyperlink"/>
              </SubControl>
              <SubControl Class="Framework.Slider" Name="sliderBufferSize" XIsDocked="True" XMaxSizeToControl="Children" FontInheritsFromParent="True">
                <Skin Name="Slider" LookList="Slider.Ostrel.Track.Large">
                  <SubControl Class="Framework.Slider.Thumb" Name="thumb" XSizeAbs="10" YSizeAbs="10">
                    <Skin Name="Thumb" LookList="Slider.Ostrel.Thumb"/>
                  </SubControl>
                </Skin>
                <CreateParamList>
                  <CreateParam ID="Orientation">Horizontal</CreateParam>
                  <CreateParam ID="Steps">8</CreateParam>
                </CreateParamList>
              </SubControl>
            </Skin>
          </SubControl>
        </Skin>
      </SubControl>
      <SubControl Class="Framework.PopupMenu" Name="contextMenu" IsVisible="False">
        <Skin Name="Menu" LookList="ContextMenu.Ostrel">
          <SubControl Class="Framework.MenuItem" Name="templateItem" YSizeAbs="20" IsVisible="False">
            <Skin Name="Item" LookList="MenuItem.Ostrel"/>
          </SubControl>
        </Skin>
      </SubControl>
    </Skin>
    <Skin Name="Large" FontName="Segoe UI" FontSize="18" FontStyle="0">
      <SubControl Class="ControlPanel.MainControl" Name="mainControl" XSizeAbs="648" YSizeAbs="437">
        <Skin Name="Main" LookList="Transparent">
          <SubControl Class="ControlPanel.View.Device" Name="deviceView" XSizeToControl="Parent" XSizeRel="1" YSizeToControl="Parent" YSizeRel="1">
            <Skin Name="DeviceView" LookList="Tandrel.DeviceView">
              <SubControl Class="Framework.Label" Name="labelVersion" XPositionAbs="32" YSizeAbs="28" FontSize="16">
                <Skin Name="Label" LookList="DefaultTextForeground"/>
              </SubControl>
            </Skin>
          </SubControl>
        </Skin>
      </SubControl>
    </Skin>
  </Skins>
</Halvard_Skin_Definitions>
)";

// A UTF-16 document (little-endian, with its byte-order mark) from ASCII
// or UTF-8 text.
inline std::string Utf16Document(std::string_view utf8)
{
    // A string_view need not end in a zero, so the text is first copied into a std::string, whose
    // c_str supplies a terminator for a constructor given only a pointer. The UTF-8 to UTF-16
    // conversion is the HV::String's own. A zero byte inside the input cuts the text short here,
    // and the loop below stops at the first zero unit in any case, so such input never reaches the
    // document past that point.
    const HV::String text(std::string(utf8).c_str());
    // The byte-order mark goes first. 0xFF then 0xFE is how U+FEFF looks when stored low byte
    // first, so a reader takes every unit that follows as little-endian, which is the order the
    // two pushes below write.
    std::string bytes = "\xFF\xFE";
    // Walks the code units up to the zero terminator, which is itself not written. Each unit
    // becomes two bytes, so the result is 2 + 2 × units long: for example, 8 bytes for "<a>". A
    // character outside the basic plane arrives as two surrogate units and is written as two byte
    // pairs in their order.
    for (const char16_t* unit = text.GetData(); *unit != 0; ++unit) {
        // Low byte first: masking with 0xFF keeps bits 0 to 7. So 'A' (0x0041) writes 0x41 here
        // and 0x00 next, and 'é' (0x00E9) writes 0xE9 then 0x00.
        bytes.push_back(static_cast<char>(*unit & 0xFF));
        // The shift takes the high byte. char16_t is unsigned, so it promotes without sign
        // extension and the value stays within 0 to 255 before the cast; for example, 0x20AC
        // writes 0x20 after the 0xAC above.
        bytes.push_back(static_cast<char>(*unit >> 8));
    }
    // The bytes travel in a std::string, which keeps zero bytes inside it by its length, so the
    // 0x00 high bytes of ASCII text do not cut it short. kPanelStrings below names UTF-16 in its
    // declaration, the encoding this output carries.
    return bytes;
}

// The application's strings: English only, as the panel ships them.
inline constexpr std::string_view kPanelStrings = R"(<?xml version="1.0" encoding="UTF-16"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="|Tandrel">
    <String ID="ATTACHED_STATE_ATTACHED"><Locale LCID="0x0009">Attached</Locale></String>
    <String ID="CLOCK_SOURCE_INTERNAL"><Locale LCID="0x0009">Internal</Locale></String>
    <String ID="LABEL"><Locale LCID="0x0009">Tandrel Control Panel</Locale></String>
  </StringTable>
  <StringTable ID="Tandrel|mainControl">
    <String ID="LABEL"><Locale LCID="0x0009">Tandrel</Locale></String>
  </StringTable>
  <StringTable ID="ControlPanel.View.Device|buttonSupport">
    <String ID="LABEL"><Locale LCID="0x0009">Support</Locale></String>
    <String ID="TOOLTIP"><Locale LCID="0x0009">Opens the support page</Locale></String>
  </StringTable>
  <StringTable ID="Framework.PopupMenu|templateItem">
    <String ID="LABEL"><Locale LCID="0x0009">Item</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

} // namespace velmora::test
