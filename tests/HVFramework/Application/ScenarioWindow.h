// The shell scenario's window, shared by its headless and X11 forms: a small
// control tree in an OS window made as the application makes it (CreateEx,
// CreateRenderer, LoadRootControl, ShowWindow), with the helpers the
// scenarios drive it through.
#pragma once

#include "ControlBase/ControlCreator.h"
#include "ControlTestSupport.h"
#include "CountingClient.h"
#include "OSWindowScene.h"
#include "SkinDocuments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace velmora::test {

// main (red) holds a (green) and b (blue) side by side; "float" sits in a
// and, not clipped to it, reaches over b, painted above both.
inline constexpr const char* kScenarioTree = R"(
  <SubControl Class="Test.Control" Name="main"><Skin Name="M" LookList="Red">
    <SubControl Class="Test.Control" Name="a" XPositionAbs="20" YPositionAbs="20" XSizeAbs="120" YSizeAbs="100" TabStop="0"><Skin Name="A" LookList="Green">
      <SubControl Class="Test.Control" Name="float" XPositionAbs="100" YPositionAbs="60" XSizeAbs="60" YSizeAbs="40"
                  ClipToParent="False" TabStop="-1"><Skin Name="F" LookList="Framed"/></SubControl>
    </Skin></SubControl>
    <SubControl Class="Test.Control" Name="b" XPositionAbs="150" YPositionAbs="20" XSizeAbs="120" YSizeAbs="100" TabStop="1"><Skin Name="B" LookList="Blue"/></SubControl>
  </Skin></SubControl>)";

inline constexpr std::uint32_t kRed = 0xFFFF0000;
inline constexpr std::uint32_t kGreen = 0xFF00FF00;
inline constexpr std::uint32_t kBlue = 0xFF0000FF;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;
inline constexpr std::uint32_t kBlack = 0xFF000000;

// Where the window lies on the screen, and its client size.
inline constexpr RECT kScenarioFrame{100, 50, 400, 250};

// Points of the client area and the colour the skin gives them.
struct ScenarioPoint {
    int x;
    int y;
    std::uint32_t colour;
};
inline constexpr ScenarioPoint kScenarioPoints[] = {
    {5, 5, kRed},       {60, 60, kGreen},  {220, 60, kBlue},  {290, 190, kRed},
    {130, 100, kWhite}, // float over its own parent
    {165, 100, kWhite}, // float over b, which comes later in the tree
    {145, 100, kWhite}, // float between them, outside its parent
    {230, 100, kBlue},
};

class ScenarioWindow : protected OSWindowScene
{
protected:
    // `rendererType` as CreateRenderer takes it: 1 GDI+, 0 OpenGL.
    explicit ScenarioWindow(int rendererType)
    {
        app.LoadDocuments(OneSkin(kScenarioTree));
        RegisterPlainControls(*app.GetControlFactory());
        OpenWindow(u"ScenarioWindow", u"Scenario", kScenarioFrame, rendererType);
    }

    std::uint32_t Pixel(int x, int y) const
    {
        const auto image = velmora::platform::WindowImage(handle);
        return image ? image->At(x, y) : 0;
    }

    HV::RCPtr<HV::LControl> Find(const char16_t* name) const
    {
        const HV::RCPtr<HV::LControl> main = root->GetRootControl();
        return name == std::u16string_view(u"float") ? main->FindChildControl(u"a")->FindChildControl(name)
                                                      : main->FindChildControl(name);
    }
};

} // namespace velmora::test
