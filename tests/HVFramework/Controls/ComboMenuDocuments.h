// Combo menus for layouts of the standard controls' tests.
#pragma once

#include <string>

namespace velmora::test {

// A combo menu of 40 x 14 at x; its "popupMenu" opens below it with
// 14-pixel rows (a 10-pixel check box, a 20-pixel hot-key label: column
// margin 30; texts measure 7 pixels a character).
inline std::string ComboMenuElement(const std::string& name, int x, int width = 40, bool withPopup = true)
{
    std::string element = "<SubControl Class=\"Framework.ComboMenu\" Name=\"" + name + "\" XPositionAbs=\"" +
                          std::to_string(x) + "\" XSizeAbs=\"" + std::to_string(width) +
                          "\" YSizeAbs=\"14\"><Skin Name=\"C\" LookList=\"Fourteen\">";
    if (withPopup)
        element += R"(
      <SubControl Class="Framework.PopupMenu" Name="popupMenu" YPositionToControl="Parent" YPositionRel="1" XSizeAbs="60" YSizeAbs="30">
        <Skin Name="M" LookList="Red">
          <SubControl Class="Framework.MenuItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14">
            <Skin Name="R" LookList="Fourteen">
              <SubControl Class="Framework.Button" Name="checkBox" XSizeAbs="10" YSizeAbs="10"><Skin Name="B" LookList="Fourteen"/></SubControl>
              <SubControl Class="Framework.Label" Name="hotKeyLabel" XPositionToControl="Parent" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="20" YSizeAbs="14"><Skin Name="K" LookList="Plain"/></SubControl>
            </Skin>
          </SubControl>
        </Skin>
      </SubControl>)";
    return element + "</Skin></SubControl>";
}

} // namespace velmora::test
