// The label: never focused, and its tool tip (shared with the button): the
// whole text when the look cuts it off, else the "TOOLTIP" entry.
#include "Controls/Button.h"
#include "Controls/Label.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace velmora::test {
namespace {

using HV::LLabel;
using HV::RCPtr;


// The label sits between the two buttons in both position and tab order, so Tab and Shift+Tab from
// either button must step over it.
TEST_F(StandardControlsFixture, ALabelIsSkippedByTabAndNotFocusedByAClick)
{
    // The label covers x 30 to 50 and y 0 to 20, with TabStop 2 between the buttons' 1 and 3.
    ASSERT_EQ(OpenLayout(R"(
      <SubControl Class="Framework.Button" Name="first" XSizeAbs="20" YSizeAbs="20" TabStop="1"><Skin Name="C" LookList="Fourteen"/></SubControl>
      <SubControl Class="Framework.Label" Name="label" XPositionAbs="30" XSizeAbs="20" YSizeAbs="20" TabStop="2"><Skin Name="C" LookList="Plain"/></SubControl>
      <SubControl Class="Framework.Button" Name="last" XPositionAbs="60" XSizeAbs="20" YSizeAbs="20" TabStop="3"><Skin Name="C" LookList="Fourteen"/></SubControl>)"),
              0);
    const RCPtr<LLabel> label = FindAs<LLabel>(u"label");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->IsNotFocusable(false));

    Find(u"first")->SetFocus(true);
    ASSERT_TRUE(Find(u"first")->HasFocus());
    // Tab from "first" lands on "last" and passes over the label's tab stop.
    input->Stroke(VK_TAB);
    EXPECT_TRUE(Find(u"last")->HasFocus());
    // Shift+Tab from "last" goes back past the label to "first".
    input->Stroke(VK_TAB, HV::LRootWindow::kModifierShift);
    EXPECT_TRUE(Find(u"first")->HasFocus());

    // The point 40, 10 lies inside the label's box, so the click is aimed at the label itself.
    input->Click(40, 10);
    EXPECT_FALSE(label->HasFocus());
    // ContainsFocus is false too, so no child of the label holds the focus either.
    EXPECT_FALSE(label->ContainsFocus());
}

// Labels and buttons are checked together, each a 40 x 10 control with its own strings under
// "Test.Control|" followed by its name.
TEST_F(StandardControlsFixture, TheToolTipOfALabelOrButtonIsItsWholeTextWhenCutOffElseItsEntry)
{
    // 40 pixels hold five characters of the test renderer's seven.
    std::string layout;
    // Collects the string tables of every case so that one OpenLayout call loads them all together
    // with the layout.
    std::string strings;
    struct Case
    {
        const char* name;
        const char* className;
        const char* lookList;
        const char* text;
        const char* entry;  // null: no "TOOLTIP" entry
        const char* tip;
    };
    // Five-character texts fit and show the entry as the tip; "Hello, world" has twelve characters
    // and is cut, so its tip is the whole text even though an entry exists, and a fitting text
    // without an entry gives an empty tip.
    const Case cases[] = {
        {"labelFits", "Framework.Label", "Plain", "Hello", "Label help", "Label help"},
        {"labelCut", "Framework.Label", "Plain", "Hello, world", "Label help", "Hello, world"},
        {"labelBare", "Framework.Label", "Plain", "Hi", nullptr, ""},
        {"labelCutBare", "Framework.Label", "Plain", "Good morning", nullptr, "Good morning"},
        {"buttonFits", "Framework.Button", "Fourteen", "OK", "Button help", "Button help"},
        {"buttonCut", "Framework.Button", "Fourteen", "Apply the change", "Button help", "Apply the change"},
        {"buttonBare", "Framework.Button", "Fourteen", "OK", nullptr, ""},
    };
    // Stacks the controls 10 pixels apart, at y 0, 10 and so on up to 60, so none overlaps
    // another.
    int y = 0;
    for (const Case& c : cases) {
        layout += std::string("<SubControl Class=\"") + c.className + "\" Name=\"" + c.name + "\" YPositionAbs=\"" +
                  std::to_string(y) + "\" XSizeAbs=\"40\" YSizeAbs=\"10\"><Skin Name=\"C\" LookList=\"" + c.lookList +
                  "\"/></SubControl>";
        y += 10;
        std::initializer_list<std::pair<std::string_view, std::string_view>> withEntry = {{"LABEL", c.text},
                                                                                          {"TOOLTIP", c.entry ? c.entry : ""}};
        std::initializer_list<std::pair<std::string_view, std::string_view>> withoutEntry = {{"LABEL", c.text}};
        // A case without an entry gets only LABEL, so the path with no TOOLTIP entry at all is
        // covered rather than an empty entry.
        strings += StringTable(std::string("Test.Control|") + c.name, c.entry ? withEntry : withoutEntry);
    }
    ASSERT_EQ(OpenLayout(layout, strings), 0);
    PaintNow();
    for (const Case& c : cases) {
        // Widens the name char by char, which is enough for these ASCII names.
        const RCPtr<HV::LControl> control = Find(std::u16string(c.name, c.name + std::char_traits<char>::length(c.name)));
        ASSERT_TRUE(control) << c.name;
        // Checking the text first shows the LABEL entry was applied before the tip is judged.
        EXPECT_EQ(Narrow(control->GetText()), c.text) << c.name;
        EXPECT_EQ(Narrow(control->GetToolTipText()), c.tip) << c.name;
    }
}

// With no Skin the label has no look, so a text far wider than its 20 pixels still yields no tip,
// and the label stays unfocusable.
TEST_F(StandardControlsFixture, ALabelWithoutALookHasNoToolTipAndStillNoFocus)
{
    ASSERT_EQ(OpenLayout(R"(<SubControl Class="Framework.Label" Name="label" XSizeAbs="20" YSizeAbs="20"/>)",
                         StringTable("Test.Control|label", {{"LABEL", "A text much wider than the label"}})),
              0);
    const RCPtr<LLabel> label = FindAs<LLabel>(u"label");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->IsNotFocusable(false));
    EXPECT_EQ(Narrow(label->GetToolTipText()), "");
}

} // namespace
} // namespace velmora::test
