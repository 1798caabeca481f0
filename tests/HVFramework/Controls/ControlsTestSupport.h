// The standard controls under test: a fixture that opens a small inline
// layout in a headless window with every standard class registered, finds
// controls by path, drives the pointer and keys, and advances the virtual
// clock across idle passes; plus the notification recorder of the control
// tests.
//
// A layout is the SubControl elements inside the root control "main" (a
// plain "Test.Control" of 200 x 100 unless told otherwise). Look lists:
// "Plain" (one look with a text box the width of the control), "Fourteen"
// (fourteen such looks, for buttons and list rows) and "Red". String
// tables of the controls directly in "main" have the ID
// "Test.Control|<name>".
#pragma once

#include "ControlBase/Control.h"
#include "ControlBase/ControlCreator.h"
#include "ControlBase/ControlFactory.h"
#include "ControlPaths.h"
#include "ControlTestSupport.h"
#include "Controls/StandardControls.h"
#include "SyntheticInput.h"
#include "WindowFixture.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::test {

// The skin document around `mainChildren`: one skin "Default" whose "main"
// holds them, and, after "main", the further top-level controls `others`.
inline std::string ControlsSkinDocument(std::string_view mainChildren, std::string_view others = {},
                                        int width = 200, int height = 100)
{
    std::string lookList = R"(<LookList Name="Fourteen" NumLooks="14">)";
    for (int i = 0; i < 14; ++i)
        lookList += "<Look Name=\"Text\" Index=\"" + std::to_string(i) + "\"/>";
    lookList += "</LookList>";
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_Skin_Definitions>
  <Application Name="Tandrel"/>
  <Colorizers>
    <Colorizer Name="Red" ColorType="SolidFill" Color="0xFFFF0000"/>
    <Colorizer Name="Black" ColorType="SolidFill" Color="0xFF000000"/>
  </Colorizers>
  <Parts>
    <Part Name="Red" Width="8" Height="8" ResizeType="Tile" ColorizerName="Red"/>
    <Part Name="Black" Width="8" Height="8" ResizeType="Tile" ColorizerName="Black"/>
  </Parts>
  <Looks>
    <Look Name="Red"><ClientPart Name="Red" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look>
    <Look Name="Text">
      <ClientPart Name="Red" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextForegroundPart="Black" TextHAlign="0" TextVAlign="0" TextLeftRel="0" TextLeftAbs="0"
                      TextRightRel="1" TextRightAbs="0" TextTopRel="0" TextTopAbs="0" TextBottomRel="1" TextBottomAbs="0"/>
    </Look>
  </Looks>
  <LookLists>
    <LookList Name="Red" NumLooks="1"><Look Name="Red" Index="0"/></LookList>
    <LookList Name="Plain" NumLooks="1"><Look Name="Text" Index="0"/></LookList>
    )") + lookList + R"(
  </LookLists>
  <Skins>
    <Skin Name="Default" FontName="Segoe UI" FontSize="9">
      <SubControl Class="Test.Control" Name="main" XSizeAbs=")" +
           std::to_string(width) + R"(" YSizeAbs=")" + std::to_string(height) + R"(">
        <Skin Name="C" LookList="Red">)" +
           std::string(mainChildren) + R"(
        </Skin>
      </SubControl>)" +
           std::string(others) + R"(
    </Skin>
  </Skins>
</Halvard_Skin_Definitions>
)";
}

// A string-table document of the given StringTable elements.
inline std::string ControlsStringDocument(std::string_view tables)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>)") +
           std::string(tables) + R"(
</Halvard_StringTable_Definitions>
)";
}

// One StringTable element with one entry per (id, text) pair.
inline std::string StringTable(std::string_view tableId,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> entries)
{
    std::string table = "<StringTable ID=\"" + std::string(tableId) + "\">";
    for (const auto& [id, text] : entries)
        table += "<String ID=\"" + std::string(id) + "\"><Locale LCID=\"0x0009\">" + std::string(text) +
                 "</Locale></String>";
    return table + "</StringTable>";
}

// Keeps the payload of the last notification of one kind a control sent.
class PayloadCatcher : public HV::LNotificationClient
{
public:
    static HV::RCPtr<PayloadCatcher> Create(const HV::RCPtr<HV::LControl>& control, const char16_t* id)
    {
        HV::RCPtr<PayloadCatcher> catcher(new PayloadCatcher);
        catcher->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(control), id, 0);
        return catcher;
    }

    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const HV::RCPtr<HV::LNotification>& notification) override
    {
        last = notification->GetPayload();
        ++count;
        return 0;
    }

    // The last payload as a T; null when there was none or of another type.
    template <class T>
    const T* LastAs() const
    {
        return dynamic_cast<const T*>(last.Get());
    }

    HV::ConstRCPtr<HV::LRefCountedObject> last;
    int count = 0;

private:
    PayloadCatcher() = default;
};

class StandardControlsFixture : public WindowFixture
{
protected:
    static constexpr LONG kWidth = 200;
    static constexpr LONG kHeight = 100;

    // Opens "main" with `mainChildren` in a window of its size. The
    // standard classes and the logging test classes are registered.
    // Returns LoadRootControl's result (the factory's exception goes
    // through).
    HRESULT OpenLayout(std::string_view mainChildren, std::string_view strings = {}, std::string_view others = {})
    {
        const std::string skins = ControlsSkinDocument(mainChildren, others, kWidth, kHeight);
        const std::string tables = strings.empty() ? std::string() : ControlsStringDocument(strings);
        app.LoadDocuments(skins, tables);
        HV::LControlFactory& factory = *app.GetControlFactory();
        HV::RegisterStandardControls(factory);
        RegisterTestControls(factory);
        MakeWindow(kWidth, kHeight);
        input.emplace(app, *window, *root);
        return root->LoadRootControl(u"main");
    }

    // The control at a path below "main" ("panel/button").
    HV::RCPtr<HV::LControl> Find(const std::u16string& path) const { return FindByPath(RootControl(), path); }

    // The control at the path as a T; null when missing or of another class.
    template <class T>
    HV::RCPtr<T> FindAs(const std::u16string& path) const
    {
        return HV::RCPtr<T>(dynamic_cast<T*>(Find(path).Get()));
    }

    // The look the control shows (-1 for none).
    static std::int32_t LookOf(const HV::RCPtr<HV::LControl>& control) { return control->GetFirstWeightedLook(); }

    // The application clock, seconds.
    double Now() const { return app.GetTime(); }

    // One idle pass `seconds` from now.
    void IdleAfter(double seconds) { Idle(1, seconds); }

    // Idle passes every `step` seconds until `total` seconds have passed
    // (the last pass lands exactly on it).
    void IdleFor(double total, double step = 0.01)
    {
        const auto target = velmora::platform::Now() +
                            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(total));
        const auto stride = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step));
        while (velmora::platform::Now() < target) {
            velmora::platform::RunFor(std::min<std::chrono::nanoseconds>(stride, target - velmora::platform::Now()));
            app.OnIdle(true);
        }
    }

    std::optional<SyntheticInput> input;
};

} // namespace velmora::test
