// Helpers of the control factory's tests: documents parsed straight into a
// factory, and descriptor trees written out as text for comparison.
#pragma once

#include "ControlBase/ControlFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::test {

inline std::string Utf8(const HV::String& text)
{
    return HV::NarrowString(text).GetData();
}

// Parses `body` inside a root element as a skin document.
inline HRESULT ParseSkin(HV::LControlFactory& factory, std::string_view body)
{
    const std::string document = "<Root>" + std::string(body) + "</Root>";
    // The built document must stay alive through the ParseXML call below, because only its data
    // pointer and size are passed, not a copy.
    factory.PrepareSkinParse();
    // The size is narrowed to 32 bits for ParseXML. The HRESULT is returned unchanged so a test
    // can assert on success or failure itself.
    return factory.ParseXML(document.data(), static_cast<std::uint32_t>(document.size()));
}

// A skin holding the given controls at top level.
inline std::string InSkin(std::string_view controls)
{
    // InSkin("<X/>") gives "<Skins><Skin Name=\"Default\"><X/></Skin></Skins>", which ParseSkin
    // then wraps in Root.
    return "<Skins><Skin Name=\"Default\">" + std::string(controls) + "</Skin></Skins>";
}

// Hands back a reference to the element the children array holds, rather than a copy. The index is
// not checked here, so it must be below GetChildren().GetCount().
inline const HV::RCPtr<HV::LControlDescriptor>& Child(const HV::LControlDescriptor& parent, std::uint32_t index)
{
    return *parent.GetChildren().GetAt(index);
}

// Unlike Child, this returns its own RCPtr by value.
inline HV::RCPtr<HV::LControlDescriptor> SkinRoot(const HV::LControlFactory& factory, std::uint32_t index)
{
    return *factory.GetSkins().GetAt(index);
}

inline std::string Describe(const HV::LVisualPartDescriptor* part)
{
    // A missing part prints "-", so a hole still takes a slot and the parts around it stay in
    // their places.
    if (part == nullptr)
        return "-";
    // The format is name[path x,y WxH rN aN], e.g. "bg[img.png 0,4 16x8 r1 a255]".
    std::string text = Utf8(part->GetName()) + "[" + Utf8(part->GetImage().path) + " " +
                       std::to_string(part->GetImage().x) + "," + std::to_string(part->GetImage().y) + " " +
                       std::to_string(part->GetWidth()) + "x" + std::to_string(part->GetHeight()) + " r" +
                       std::to_string(part->GetResizeType()) + " a" + std::to_string(part->GetAlphaModifier());
    // Only a part that has a colorizer gets " c<name>:<ARGB>" before the closing bracket.
    if (part->GetColorizer())
        text += " c" + Utf8(part->GetColorizer()->GetName()) + ":" +
                std::to_string(part->GetColorizer()->GetColor().ToARGB());
    return text + "]";
}

inline std::string Describe(const HV::LDockedPart* docked)
{
    if (docked == nullptr)
        return "-";
    const HV::DockedPartPlacement& p = docked->GetPlacement();
    // The placement prints as {edgeMask left top right bottom width height}. Width and height
    // print "-" when their flag is unset, so an unset size reads differently from a size of 0.
    return Describe(docked->GetPart().Get()) + "{" + std::to_string(p.edgeMask) + " " + std::to_string(p.left) +
           " " + std::to_string(p.top) + " " + std::to_string(p.right) + " " + std::to_string(p.bottom) + " " +
           (p.hasWidth ? std::to_string(p.width) : "-") + " " + (p.hasHeight ? std::to_string(p.height) : "-") +
           "}";
}

inline std::string Describe(const HV::LLookDescriptor* look)
{
    if (look == nullptr)
        return "-";
    // The client part comes first, then each non-client part in list order, all space separated.
    std::string text = Utf8(look->GetName()) + "(" + Describe(look->GetClientPart().Get());
    for (std::uint32_t i = 0; i < look->GetNonClientParts().GetCount(); ++i)
        text += " " + Describe(look->GetNonClientParts().GetAt(i)->Get());
    if (look->HasText()) {
        const HV::LookTextProperties& t = look->GetTextProperties();
        // Each text edge prints as rel:abs in the order left, right, top, bottom, followed by
        // hAlign/vAlign.
        text += " text " + Describe(look->GetTextForegroundPart().Get()) + " " + std::to_string(t.leftRel) + ":" +
                std::to_string(t.leftAbs) + " " + std::to_string(t.rightRel) + ":" + std::to_string(t.rightAbs) +
                " " + std::to_string(t.topRel) + ":" + std::to_string(t.topAbs) + " " +
                std::to_string(t.bottomRel) + ":" + std::to_string(t.bottomAbs) + " " + std::to_string(t.hAlign) +
                "/" + std::to_string(t.vAlign);
    }
    return text + ")";
}

// One line per control, indented by depth: class, name, layout, skin with
// its font and looks, create parameters.
inline void DescribeTree(const HV::LControlDescriptor& control, int depth, std::string& out)
{
    // The indent is two spaces per level, so depth 2 gives four spaces before the class name.
    out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + Utf8(control.GetClassName()) + " " +
           Utf8(control.GetControlName());
    if (const HV::LLayoutDescriptor* layout = control.GetLayout().Get()) {
        out += " layout " + std::to_string(layout->GetLayoutOrder()) + " v" + std::to_string(layout->GetIsVisible()) +
               " t" + std::to_string(layout->GetTabStop()) + " z" + std::to_string(layout->GetZOrder()) + " c" +
               std::to_string(layout->GetClipToParent()) + " " + Utf8(layout->GetTextDecoration());
        // Axes 0 and 1 each add one bracket group: position, size, minimum and maximum separated
        // by " | ", then the overflow after "o".
        for (int axis = 0; axis < 2; ++axis) {
            const HV::LayoutAxis& a = layout->Axis(axis);
            out += " [" + std::to_string(a.position.kind) + Utf8(a.position.name) + " " +
                   std::to_string(a.position.anchor) + " " + std::to_string(a.position.rel) + " " +
                   std::to_string(a.position.abs) + " d" + std::to_string(a.position.docked) + " | " +
                   std::to_string(a.size.kind) + Utf8(a.size.name) + " " + std::to_string(a.size.rel) + " " +
                   std::to_string(a.size.abs) + " | " + std::to_string(a.minimum.hasReference) +
                   Utf8(a.minimum.name) + " " + std::to_string(a.minimum.abs) + " | " +
                   std::to_string(a.maximum.hasReference) + Utf8(a.maximum.name) + " " +
                   std::to_string(a.maximum.abs) + " o" + std::to_string(a.overflow) + "]";
        }
    }
    if (const HV::LSkinDescriptor* skin = control.GetSkin().Get()) {
        out += " skin " + Utf8(skin->GetName()) + " font " + Utf8(skin->GetFontFace()) + " " +
               std::to_string(skin->GetFontSize()) + " " + std::to_string(skin->GetFontStyle()) + " " +
               std::to_string(skin->GetFontInheritsFromParent()) + std::to_string(skin->GetFontSizeIsRelative());
        // Looks are listed only when the skin has a look list; each one goes through Describe, and
        // a null look prints "-".
        if (const HV::LookList* looks = skin->GetLookList().Get())
            for (std::uint32_t i = 0; i < looks->GetCount(); ++i)
                out += " " + Describe(looks->GetAt(i)->Get());
    }
    if (const HV::LStringTable* params = control.GetCreateParams().Get()) {
        HV::Array<HV::StringTableEntry> entries;
        // GetEntries fills the local array. The pairs print as key=value in whatever order it
        // yields them.
        params->GetEntries(entries);
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            out += " " + Utf8(entries.GetAt(i)->first) + "=" + Utf8(entries.GetAt(i)->second);
    }
    // The control's line ends before its children are visited, so the output is preorder: each
    // parent line comes directly above its subtree.
    out += "\n";
    for (std::uint32_t i = 0; i < control.GetChildren().GetCount(); ++i)
        DescribeTree(*Child(control, i), depth + 1, out);
}

inline std::string DescribeSkins(const HV::LControlFactory& factory)
{
    std::string out;
    // Every skin root starts at depth 0, and the trees are concatenated in the factory's skin
    // order into one string.
    for (std::uint32_t i = 0; i < factory.GetSkins().GetCount(); ++i)
        DescribeTree(*SkinRoot(factory, i), 0, out);
    return out;
}

} // namespace velmora::test
