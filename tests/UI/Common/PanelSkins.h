// The pieces of the panels' test skins: combo boxes with their drop-down
// list, plain controls, and the buffer size panel's children (combo box,
// value and caption labels, step buttons and a slider with its thumb
// references). The benchmarks build their scene from the same pieces.
#pragma once

#include "ListSkins.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

inline std::string ComboXml(const char* name, int x, int y)
{
    return std::string(R"(<SubControl Class="Framework.ComboBox" Name=")") + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) +
           R"(" XSizeAbs="80" YSizeAbs="14"><Skin Name="B" LookList="Button">
             <SubControl Class="Framework.ListBox" Name="listBox" XSizeAbs="80" YSizeAbs="70"><Skin Name="L" LookList="Plain">)" +
           kRowTemplate + "</Skin></SubControl></Skin></SubControl>";
}

inline std::string ControlXml(const char* type, const char* name, int x, int y, int width = 40, int height = 14,
                              const char* lookList = "Plain", const std::string& inner = {})
{
    return std::string(R"(<SubControl Class=")") + type + R"(" Name=")" + name + R"(" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs=")" + std::to_string(width) +
           R"(" YSizeAbs=")" + std::to_string(height) + R"("><Skin Name="S" LookList=")" + lookList + R"(">)" + inner +
           "</Skin></SubControl>";
}

// The buffer size panel's children, leaving out the one named `missing`.
inline std::string BufferSizeChildren(const std::string& missing = {})
{
    const std::string thumbs = ControlXml("Framework.Button", "thumbStart", 0, 0, 10, 14, "Button") +
                               ControlXml("Framework.Button", "thumbEnd", 120, 0, 10, 14, "Button");
    const std::vector<std::pair<std::string, std::string>> children{
        {"comboBoxBuffer", ComboXml("comboBoxBuffer", 0, 0)},
        {"labelValue", ControlXml("Framework.Label", "labelValue", 90, 0)},
        {"labelBufferSize", ControlXml("Framework.Label", "labelBufferSize", 0, 20)},
        {"labelBufferSizePow2", ControlXml("Framework.Label", "labelBufferSizePow2", 50, 20)},
        {"buttonInc", ControlXml("Framework.Button", "buttonInc", 140, 40, 14, 14, "Button")},
        {"buttonDec", ControlXml("Framework.Button", "buttonDec", 0, 40, 14, 14, "Button")},
        {"slider", ControlXml("Framework.Slider", "slider", 14, 40, 130, 14, "Plain", thumbs)},
    };
    std::string xml;
    for (const auto& [name, child] : children)
        if (name != missing)
            xml += child;
    return xml;
}

} // namespace velmora::test
