// Skins and strings of the list box tests, and a fixture that opens them in
// a 200 x 200 window with the framework's standard classes registered.
//
// "main" holds "list" at (0, 0), 100 x 70 (five 14-pixel rows, no bars),
// whose string table gives three items; "barred" at (100, 42), 100 x 56
// (four rows) with a partless vertical bar "vBar"; "bad", whose "ITEM." table mixes
// valid entries with a negative and a huge index; "fixed", whose rows come
// from the skin's own "item1" and "item2"; "bare", a list with no row
// template at all; and "wrong", whose template is of another class. Rows have fourteen looks, one per state index.
#pragma once

#include "ControlBase/Control.h"
#include "ControlTestSupport.h"
#include "Controls/ListBox.h"
#include "Controls/StandardControls.h"
#include "SyntheticInput.h"
#include "Utilities/Storage/LWrapperStringable.h"
#include "ListSkins.h"
#include "WindowFixture.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Builds the skin document around "main". The six lists tile without overlap: "list" covers (0, 0)
// to (100, 70), "bad" (100, 0) to (200, 42) sits directly above "barred" (100, 42) to (200, 98),
// "fixed" and "bare" share the row from y 100 to 128, and "wrong" starts at y 140.
inline std::string ListSkins()
{
    // Starting from a std::string lets kRowTemplate be appended with + whatever its character
    // type; unlike the other lists, "list" uses the "Bar" look list.
    const std::string rowList = std::string(R"(<SubControl Class="Framework.ListBox" Name="list" XSizeAbs="100" YSizeAbs="70" TabStop="1"><Skin Name="L" LookList="Bar">)") +
                                kRowTemplate + "</Skin></SubControl>";
    return ListSkinDocument(R"(
      <SubControl Class="Test.Control" Name="main" XSizeAbs="200" YSizeAbs="200">
        <Skin Name="C" LookList="Plain">)" + rowList + R"(
          <SubControl Class="Framework.ListBox" Name="barred" XPositionAbs="100" YPositionAbs="42" XSizeAbs="100" YSizeAbs="56">
            <Skin Name="L" LookList="Plain">
              <SubControl Class="Framework.ScrollBar" Name="vBar" XIsDocked="True" YIsDocked="True" XPositionToControl="Parent" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="10" YPositionToControl="Parent" YSizeToControl="Parent" YSizeRel="1" YSizeAbs="0"><Skin Name="B" LookList="Plain"/></SubControl>)" + kRowTemplate + R"(
            </Skin>
          </SubControl>
          <SubControl Class="Framework.ListBox" Name="bad" XPositionAbs="100" XSizeAbs="100" YSizeAbs="42">
            <Skin Name="L" LookList="Plain">)" + kRowTemplate + R"(</Skin>
          </SubControl>
          <SubControl Class="Framework.ListBox" Name="fixed" YPositionAbs="100" XSizeAbs="100" YSizeAbs="28">
            <Skin Name="L" LookList="Plain">
              <SubControl Class="Framework.ListBoxItem" Name="item1" XSizeAbs="100" YSizeAbs="14">
                <Skin Name="R" LookList="Row"/>
              </SubControl>
              <SubControl Class="Framework.ListBoxItem" Name="item2" YPositionAbs="14" XSizeAbs="100" YSizeAbs="14">
                <Skin Name="R" LookList="Row"/>
              </SubControl>
            </Skin>
          </SubControl>
          <SubControl Class="Framework.ListBox" Name="bare" XPositionAbs="100" YPositionAbs="100" XSizeAbs="100" YSizeAbs="28">
            <Skin Name="L" LookList="Plain"/>
          </SubControl>
          <SubControl Class="Framework.listboxNoScroll" Name="wrong" YPositionAbs="140" XSizeAbs="100" YSizeAbs="28">
            <Skin Name="L" LookList="Plain">
              <SubControl Class="Test.Control" Name="templateItem" XSizeAbs="100" YSizeAbs="14">
                <Skin Name="R" LookList="Plain"/>
              </SubControl>
            </Skin>
          </SubControl>
        </Skin>
      </SubControl>)");
}

// Each table ID pairs the parent's class with the control's name, as "Test.Control|list" for the
// list inside "main" and "Framework.ListBox|item1" for the row inside "fixed". The three items are
// neither sorted nor of one case, and "bad" also skips index 1.
inline constexpr std::string_view kListStrings = R"(<?xml version="1.0" encoding="utf-8"?>
<Halvard_StringTable_Definitions>
  <Application Name="Tandrel"/>
  <StringTable ID="Test.Control|list">
    <String ID="ITEM.0"><Locale LCID="0x0009">Cherry</Locale></String>
    <String ID="ITEM.1"><Locale LCID="0x0009">apple</Locale></String>
    <String ID="ITEM.2"><Locale LCID="0x0009">Banana</Locale></String>
  </StringTable>
  <StringTable ID="Test.Control|bad">
    <String ID="ITEM.-1"><Locale LCID="0x0009">before</Locale></String>
    <String ID="ITEM.0"><Locale LCID="0x0009">zero</Locale></String>
    <String ID="ITEM.2"><Locale LCID="0x0009">two</Locale></String>
    <String ID="ITEM.70000"><Locale LCID="0x0009">far</Locale></String>
    <String ID="ITEM.2000000000"><Locale LCID="0x0009">runaway</Locale></String>
  </StringTable>
  <StringTable ID="Framework.ListBox|item1">
    <String ID="LABEL"><Locale LCID="0x0009">Beta</Locale></String>
  </StringTable>
  <StringTable ID="Framework.ListBox|item2">
    <String ID="LABEL"><Locale LCID="0x0009">Alpha</Locale></String>
  </StringTable>
</Halvard_StringTable_Definitions>
)";

class ListFixture : public WindowFixture
{
protected:
    // Documents are loaded and both sets of classes registered before "main" is created, since its
    // skin names Test.* and Framework.* classes. A failing ASSERT returns from SetUp, leaving
    // input empty and list null, and gtest then skips the test body.
    void SetUp() override
    {
        app.LoadDocuments(ListSkins(), kListStrings);
        HV::LControlFactory& factory = *app.GetControlFactory();
        RegisterTestControls(factory);
        HV::RegisterStandardControls(factory);
        MakeWindow(200, 200);
        ASSERT_EQ(root->LoadRootControl(u"main"), 0);
        // The synthetic input needs the window and the loaded root, so it is made only after both
        // exist.
        input.emplace(app, *window, *root);
        list = ListNamed(u"list");
        ASSERT_NE(list, nullptr);
    }

    // Yields null whenever the found child is not an LListBox, so tests can check a name with
    // ASSERT_NE.
    HV::LListBox* ListNamed(const char16_t* name) const
    {
        return dynamic_cast<HV::LListBox*>(RootControl()->FindChildControl(name).Get());
    }

    // Replaces the list's items by texts.
    static void Fill(HV::LListBox& box, const std::vector<std::u16string>& texts)
    {
        box.RemoveAllItems();
        // Each text goes in at the current count, that is at the end, so the list keeps the order
        // of texts.
        for (const std::u16string& text : texts)
            box.InsertItem(box.GetItemCount(), HV::MakeStringTag(text.c_str()));
    }

    // Narrowed copies let tests compare the items with plain string literals.
    static std::vector<std::string> Texts(HV::LListBox& box)
    {
        std::vector<std::string> texts;
        // The count is read again on every pass, so it always matches the list's size at that
        // moment.
        for (std::uint32_t i = 0; i < box.GetItemCount(); ++i)
            texts.push_back(Narrow(box.GetItemText(i)));
        return texts;
    }

    static std::vector<std::uint32_t> Selected(HV::LListBox& box) { return box.GetSelectedIndexes(); }

    // Position counts visible row slots, not item indexes; the result is null if that slot's
    // control is not an LListBoxItem.
    static HV::LListBoxItem* Row(HV::LListBox& box, std::uint32_t position)
    {
        return dynamic_cast<HV::LListBoxItem*>(box.GetRowControl(position).Get());
    }

    static void Key(HV::LListBox& box, std::int32_t code)
    {
        // Calls the list's key handler directly, without window messages, focus or timing; only
        // the key code is set and the other two KeyCode fields are zero.
        box.HandleKey(HV::LKeyParam::Create(HV::KeyCode{static_cast<std::uint32_t>(code), 0, 0}, false));
    }

    // Set only by SetUp, from the child named "list".
    HV::LListBox* list = nullptr;
    // Held in an optional because it can be built only after SetUp has made the window and loaded
    // the root.
    std::optional<SyntheticInput> input;
};

} // namespace velmora::test
