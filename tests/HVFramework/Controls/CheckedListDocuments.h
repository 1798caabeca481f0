// Skin pieces of the checked list tests: the icons image, the checked row
// template and the "Icons" look list of an icon list; and the image a
// check box shows.
#pragma once

#include "ControlBase/Control.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::test {

// 18 x 6 pixels: red, green and blue squares of 6 x 6.
inline constexpr char kIconsPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x12\x00\x00\x00\x06\x08\x06\x00"
    "\x00\x00\xce\x89\xce\xda\x00\x00\x00\x1a\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\xf0\x1f\x1b\xc6\x09\xb1\x2b"
    "\xc7\x2d\x33\x6a\x10\xf5\x0d\x02\x00\xb0\x13\xd7\x29\xb2\x04\x52\x72\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
    "\x60\x82";

// A row 14 pixels high across the list, its check box the 14 x 14 square
// at its left.
inline constexpr const char* kCheckedRowTemplate =
    R"(<SubControl Class="Framework.CheckedListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Row">
         <SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="14" YSizeAbs="14"><Skin Name="B" LookList="Button"/></SubControl>
       </Skin></SubControl>)";

// Adds to a list skin document (ListSkinDocument) the parts "Icon0" to
// "Icon2", the three squares of "icons.png", and the look list "Icons":
// three plain looks and a look 3 that carries the squares, with a white
// part between the first two, as non-client parts.
inline void AddIconLooks(std::string& document)
{
    auto insertAfter = [&](const std::string& mark, const std::string& text) {
        document.insert(document.find(mark) + mark.size(), text);
    };
    insertAfter("<Parts>", R"(
      <Part Name="Icon0" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="0" ImageLocY="0"/>
      <Part Name="Icon1" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="6" ImageLocY="0"/>
      <Part Name="Icon2" Width="6" Height="6" ResizeType="Stretch" ImageFile="icons.png" ImageLocX="12" ImageLocY="0"/>)");
    insertAfter("<Looks>", R"(
      <Look Name="Icons">
        <ClientPart Name="White" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
        <NonClientParts>
          <NonClientPart Name="Icon0" OffsetLeft="0" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="White" OffsetLeft="1" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="Icon1" OffsetLeft="2" OffsetTop="0" Width="1" Height="1"/>
          <NonClientPart Name="Icon2" OffsetLeft="3" OffsetTop="0" Width="1" Height="1"/>
        </NonClientParts>
      </Look>)");
    insertAfter("<LookLists>", R"(
      <LookList Name="Icons" NumLooks="4"><Look Name="Plain" Index="0"/><Look Name="Plain" Index="1"/><Look Name="Plain" Index="2"/><Look Name="Icons" Index="3"/></LookList>)");
}

// The image every look of the control shows (null for none); nothing when
// the looks disagree.
inline std::optional<const HV::LBitmap*> ImageOfEveryLook(HV::LControl& control)
{
    std::optional<const HV::LBitmap*> image;
    for (std::uint32_t look = 0; look < control.GetLookCount(); ++look) {
        const HV::RCPtr<HV::LVisualPart>& part = control.GetLook(static_cast<std::int32_t>(look))->GetImagePart();
        const HV::LBitmap* shown = part ? part->GetImage().Get() : nullptr;
        if (image && *image != shown)
            return std::nullopt;
        image = shown;
    }
    return image;
}

} // namespace velmora::test
