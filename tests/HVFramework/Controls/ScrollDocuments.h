// The skins of the scroll view, panel and scroll bar tests and a fixture
// that opens them: the standard classes registered as start-up registers
// them, plain controls for the test classes and for any standard name that
// has no class yet.
//
// A size rule with a reference names where the far edge goes, not the
// size, and its absolute part is 16 (X) or 40 (Y) unless given. Every scroll bar is built the same way: a "dec" and an "inc" step button
// 10 pixels long at its two ends, and between them a "channel" (three
// looks) holding a "thumb" as thick as the channel and 10 pixels long.
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlPaths.h"
#include "ControlTestSupport.h"
#include "Controls/Panel.h"
#include "Controls/ScrollView.h"
#include "Controls/Scrollbar.h"
#include "Controls/StandardControls.h"
#include "SkinDocuments.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora::test {

// The parts of a scroll bar; `vertical` picks the axis they line up on.
inline std::string ScrollBarParts(bool vertical, std::string_view channelClass = "Framework.ScrollChannel",
                                  std::string_view thumbClass = "Framework.Button")
{
    const char* along = vertical ? "Y" : "X";
    const char* across = vertical ? "X" : "Y";
    const std::string a(along);
    const std::string c(across);
    const std::string fill = c + "SizeToControl=\"Parent\" " + c + "SizeRel=\"1\" " + c + "SizeAbs=\"0\"";
    return "<SubControl Class=\"Framework.Button\" Name=\"dec\" " + fill + " " + a +
           "SizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Red\"/></SubControl>"
           "<SubControl Class=\"Framework.Button\" Name=\"inc\" " + fill + " " + a + "PositionToControl=\"Parent\" " +
           a + "PositionRel=\"1\" " + a + "PlacementAnchor=\"1\" " + a +
           "SizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Red\"/></SubControl>"
           "<SubControl Class=\"" + std::string(channelClass) + "\" Name=\"channel\" " + fill + " " + a +
           "PositionAbs=\"10\" " + a + "SizeToControl=\"Parent\" " + a + "SizeRel=\"1\" " + a +
           "SizeAbs=\"-10\"><Skin Name=\"C\" LookList=\"Channel\">"
           "<SubControl Class=\"" + std::string(thumbClass) + "\" Name=\"thumb\" " + fill + " " + a +
           "SizeAbs=\"10\"><Skin Name=\"C\" LookList=\"Blue\"/></SubControl>"
           "</Skin></SubControl>";
}

// A scroll bar of the given class, name and placement attributes, with the
// standard parts.
inline std::string ScrollBar(std::string_view name, bool vertical, std::string_view placement)
{
    return "<SubControl Class=\"Framework.ScrollBar\" Name=\"" + std::string(name) + "\" " + std::string(placement) +
           "><Skin Name=\"C\" LookList=\"White\">" + ScrollBarParts(vertical) + "</Skin></SubControl>";
}

// The bars of a scroll view of `thickness` pixels: "vBar" along the right
// edge, "hBar" along the bottom, both docked and as long as the view.
inline std::string ScrollViewBars(int thickness = 10)
{
    const std::string t = std::to_string(thickness);
    return ScrollBar("vBar", true,
                     "XIsDocked=\"True\" YIsDocked=\"True\" XPositionToControl=\"Parent\" XPositionRel=\"1\" "
                     "XPlacementAnchor=\"1\" XSizeAbs=\"" + t +
                         "\" YPositionToControl=\"Parent\" YSizeToControl=\"Parent\" YSizeRel=\"1\" YSizeAbs=\"0\"") +
           ScrollBar("hBar", false,
                     "XIsDocked=\"True\" YIsDocked=\"True\" YPositionToControl=\"Parent\" YPositionRel=\"1\" "
                     "YPlacementAnchor=\"1\" YSizeAbs=\"" + t +
                         "\" XPositionToControl=\"Parent\" XSizeToControl=\"Parent\" XSizeRel=\"1\" XSizeAbs=\"0\"");
}

// A document of one skin whose controls sit in "main", a 300 x 300
// control of `mainClass`; the looks of SkinDocument plus "White" and the three-look
// "Channel" (white, blue, red).
inline std::string ScrollSkin(std::string_view controls, std::string_view mainClass = "Test.Control")
{
    std::string document = OneSkin("<SubControl Class=\"" + std::string(mainClass) +
                                   "\" Name=\"main\" XSizeAbs=\"300\" YSizeAbs=\"300\">"
                                   "<Skin Name=\"C\" LookList=\"White\">" +
                                   std::string(controls) + "</Skin></SubControl>");
    const std::string looks = "<Look Name=\"White\"><ClientPart Name=\"White\" OffsetLeft=\"0\" OffsetTop=\"0\" "
                              "OffsetRight=\"0\" OffsetBottom=\"0\"/></Look>";
    const std::string lists = "<LookList Name=\"White\" NumLooks=\"1\"><Look Name=\"White\" Index=\"0\"/></LookList>"
                              "<LookList Name=\"Channel\" NumLooks=\"3\"><Look Name=\"White\" Index=\"0\"/>"
                              "<Look Name=\"Blue\" Index=\"1\"/><Look Name=\"Red\" Index=\"2\"/></LookList>";
    document.insert(document.find("</Looks>"), looks);
    document.insert(document.find("</LookLists>"), lists);
    return document;
}

// A panel counting the scroll offsets set on it, under "Test.CountingPanel".
class CountingPanel : public HV::LPanel
{
public:
    CountingPanel(const HV::RCPtr<HV::LControl>& parent, const HV::String& name, bool)
        : HV::LPanel(parent, name, false)
    {
    }

    HV::PointT<double> SetScrollOffset(const HV::PointT<double>& offset) override
    {
        ++offsetsSet;
        return HV::LPanel::SetScrollOffset(offset);
    }

    int offsetsSet = 0;
};

class ScrollFixture : public WindowFixture
{
protected:
    // The controls in "main" (a control of `mainClass`) in a 300 x 300
    // window.
    void OpenControls(std::string_view controls, std::string_view mainClass = "Test.Control")
    {
        app.LoadDocuments(ScrollSkin(controls, mainClass));
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        factory.RegisterControlCreateFunction(u"Test.CountingPanel", &HV::CreateControlOfClass<CountingPanel>);
        // Test classes, and a plain control for a standard name still
        // without its class (the first registration of a name wins).
        RegisterPlainControls(factory);
        MakeWindow(300, 300);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        input = std::make_unique<SyntheticInput>(app, *window, *root);
    }

    // The control at a path of names below "main" ("view/vBar"), as T.
    template <class T = HV::LControl>
    T* Find(const char16_t* path)
    {
        return dynamic_cast<T*>(FindByPath(RootControl(), path).Get());
    }

    // The control's top-left corner in window coordinates.
    HV::PointT<LONG> WindowPosition(const HV::LControl& control)
    {
        return const_cast<HV::LControl&>(control).GetAbsolutePosition().ToLong();
    }

    std::unique_ptr<SyntheticInput> input;
};

} // namespace velmora::test
