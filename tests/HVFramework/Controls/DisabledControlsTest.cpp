// The standard controls that take input, each in a panel "box" filling a
// 200 x 100 window: enabled, a click, wheel steps and keys change each of
// them; disabled, itself or through its panel, none of that changes
// anything, nor does time, and the control sends nothing.
#include "ControlsTestSupport.h"

#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Controls/NumericUpDown.h"
#include "Controls/Scrollbar.h"
#include "Controls/TextBox.h"
#include "System/Keys/KeyCode.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::RCPtr;

// A 14-pixel row of a list.
const std::string kRow =
    R"(<SubControl Class="Framework.ListBoxItem" Name="templateItem" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="14"><Skin Name="R" LookList="Fourteen"/></SubControl>)";

std::string Button(const char* name, int x, int y, int width, int height)
{
    return std::string("<SubControl Class=\"Framework.Button\" Name=\"") + name + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" + std::to_string(width) +
           "\" YSizeAbs=\"" + std::to_string(height) + "\"><Skin Name=\"C\" LookList=\"Fourteen\"/></SubControl>";
}

// Each control at (20, 20) in the panel.
std::string ControlLayout(const std::string& kind)
{
    const std::string at = R"(XPositionAbs="20" YPositionAbs="20" TabStop="1")";
    if (kind == "slider")
        return R"(<SubControl Class="Framework.Slider" Name="control" )" + at +
               R"( XSizeAbs="120" YSizeAbs="20"><Skin Name="C" LookList="Fourteen">)" +
               Button("thumbStart", 0, 5, 10, 10) + Button("thumbEnd", 100, 5, 10, 10) + "</Skin></SubControl>";
    if (kind == "scroll bar")
        return R"(<SubControl Class="Framework.ScrollBar" Name="control" )" + at +
               R"( XSizeAbs="120" YSizeAbs="10"><Skin Name="C" LookList="Red">)" + Button("dec", 0, 0, 10, 10) +
               Button("inc", 110, 0, 10, 10) +
               R"(<SubControl Class="Framework.ScrollChannel" Name="channel" XPositionAbs="10" XSizeAbs="100" YSizeAbs="10"><Skin Name="C" LookList="Red">)" +
               Button("thumb", 0, 0, 10, 10) + "</Skin></SubControl></Skin></SubControl>";
    if (kind == "combo box")
        return R"(<SubControl Class="Framework.ComboBox" Name="control" )" + at +
               R"( XSizeAbs="100" YSizeAbs="20"><Skin Name="C" LookList="Fourteen">)"
               R"(<SubControl Class="Framework.ListBox" Name="listBox" XSizeAbs="100" YSizeAbs="42" IsVisible="False" ClipToParent="False" TabStop="1"><Skin Name="L" LookList="Plain">)" +
               kRow + "</Skin></SubControl></Skin></SubControl>";
    if (kind == "list box")
        return R"(<SubControl Class="Framework.ListBox" Name="control" )" + at +
               R"( XSizeAbs="100" YSizeAbs="42"><Skin Name="L" LookList="Plain">)" + kRow + "</Skin></SubControl>";
    if (kind == "numeric up-down")
        return R"(<SubControl Class="Framework.NumericUpDown" Name="control" )" + at +
               R"( XSizeAbs="100" YSizeAbs="20"><Skin Name="N" LookList="Red">)"
               R"(<SubControl Class="Framework.TextBox" Name="textBox" XSizeAbs="80" YSizeAbs="20" TabStop="1"><Skin Name="T" LookList="Fourteen"/></SubControl>)" +
               Button("buttonUp", 80, 0, 20, 10) + Button("buttonDown", 80, 10, 20, 10) + "</Skin></SubControl>";
    if (kind == "knob")
        return R"(<SubControl Class="Framework.Knob" Name="control" )" + at +
               R"( XSizeAbs="20" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/></SubControl>)";
    if (kind == "button")
        return R"(<SubControl Class="Framework.Button" Name="control" )" + at +
               R"( XSizeAbs="40" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/></SubControl>)";
    return R"(<SubControl Class="Framework.TextBox" Name="control" )" + at +
           R"( XSizeAbs="100" YSizeAbs="20"><Skin Name="C" LookList="Fourteen"/></SubControl>)";
}

enum class Mode { Enabled, DisabledItself, DisabledPanel };

struct Case
{
    const char* kind;
    // Where the click lands, in the window.
    LONG x, y;
    Mode mode;
};

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.kind;
    for (char& c : name)
        if (c == ' ' || c == '-')
            c = '_';
    const char* modes[] = {"enabled", "disabled", "in_disabled_panel"};
    return name + "_" + modes[static_cast<int>(info.param.mode)];
}

// All a user could see change, and what a control tells its owners.
struct Snapshot
{
    double value = 0;
    std::string text;
    double offset = 0;
    std::int32_t selection = -1;
    bool open = false;

    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* out)
{
    *out << "{value " << s.value << ", text \"" << s.text << "\", offset " << s.offset << ", selection " << s.selection
         << (s.open ? ", open" : "") << "}";
}

class DisabledControlsTest : public StandardControlsFixture, public testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        const std::string layout = R"(<SubControl Class="Framework.Panel" Name="box" XSizeAbs="200" YSizeAbs="100" TabStop="1"><Skin Name="P" LookList="Red">)" +
                                   ControlLayout(c.kind) + "</Skin></SubControl>";
        ASSERT_EQ(OpenLayout(layout), 0);
        control = Find(u"box/control");
        ASSERT_TRUE(control);
        Prepare(c.kind);
        recorder = NotificationRecorder::Create();
        recorder->Listen(control, {u"NID_VALUE_CHANGE", u"NID_SELECTION_CHANGE", u"NID_LEFT_CLICK",
                                   u"NID_BUTTON_AUTOREPEAT", u"NID_TEXTBOX_TEXT_CHANGE", u"NID_SCROLL_OFFSET_CHANGE",
                                   u"NID_DROPDOWN_OPENING", u"NID_VALUE_CHANGE_KEY_DOWN", u"NID_VALUE_CHANGE_KEY_UP",
                                   u"NID_VALUE_CHANGE_CAPTURE", u"NID_ITEM_ACTIVATED"});
    }

    // Values in the middle of each control's range, so that every step
    // would show.
    void Prepare(const std::string& kind)
    {
        if (auto* combo = dynamic_cast<HV::LComboBox*>(control.Get())) {
            for (int i = 0; i < 5; ++i)
                combo->AddItem(HV::String::Format(u"item %d", i));
            combo->SelectIndex(2);
        } else if (auto* list = dynamic_cast<HV::LListBox*>(control.Get())) {
            for (int i = 0; i < 20; ++i)
                list->InsertItem(static_cast<std::uint32_t>(i), HV::MakeStringTag(HV::String::Format(u"item %d", i)));
            list->SelectItems(5, -1, true);
            list->EnsureItemVisible(5);
        } else if (auto* updown = dynamic_cast<HV::LNumericUpDown*>(control.Get())) {
            ASSERT_EQ(updown->SetValueRange(0, 100, 0), 0);
            updown->SetValue(0.5);
            updown->GetTextBox()->SetControlText(updown->FormatValue());
        } else if (kind == "text box") {
            control->SetControlText(u"abc");
        } else if (auto* bar = dynamic_cast<HV::LScrollbar*>(control.Get())) {
            bar->m_pageStep = 0.1;
            bar->SetValue(0.5);
        } else if (kind != "button") {
            control->SetValue(0.5);
        }
    }

    Snapshot Take() const
    {
        Snapshot s;
        s.value = control->GetValue();
        s.text = Narrow(control->GetText());
        s.offset = control->GetClientOffset().y;
        if (auto* combo = dynamic_cast<HV::LComboBox*>(control.Get())) {
            s.selection = combo->GetSelectedIndex();
            s.open = combo->IsDropDownOpen();
        } else if (auto* list = dynamic_cast<HV::LListBox*>(control.Get())) {
            s.selection = list->GetSelectedIndexes().empty() ? -1 : static_cast<std::int32_t>(list->GetSelectedIndexes()[0]);
        } else if (auto* updown = dynamic_cast<HV::LNumericUpDown*>(control.Get())) {
            s.text = Narrow(updown->GetTextBox()->GetText());
        }
        return s;
    }

    // A click held a while, wheel steps both ways (more forward), keys the
    // controls step, choose and type with, each followed by idle time.
    void Provoke(LONG x, LONG y)
    {
        input->Move(x, y);
        input->Press(x, y);
        IdleFor(0.5);
        input->Release(x, y);
        IdleFor(0.5);
        for (int code : {1, 1, 1, 0})
            input->Wheel(x, y, code);
        IdleFor(0.5);
        for (int key : {0x28, 0x28, 0x27, 0x0D, 0x20}) {
            input->Key(key, true);
            IdleFor(0.2);
            input->Key(key, false);
        }
        input->Char(u'x');
        IdleFor(0.5);
    }

    // Disables the control, itself or through its panel, as the case says
    // (nothing for an enabled case); what shows then, with nothing sent
    // yet.
    Snapshot DisableAsTheCaseSays()
    {
        if (GetParam().mode == Mode::DisabledItself)
            control->SetEnabled(false);
        else if (GetParam().mode == Mode::DisabledPanel)
            Find(u"box")->SetEnabled(false);
        recorder->Clear();
        return Take();
    }

    RCPtr<HV::LControl> control;
    RCPtr<NotificationRecorder> recorder;
};

TEST_P(DisabledControlsTest, TakesNoClickWheelOrKeyWhileDisabled)
{
    const Case& c = GetParam();
    // The keys go where the focus is: on the control until it is disabled
    // itself, which gives the focus to its panel.
    control->SetFocus(true);
    const Snapshot before = DisableAsTheCaseSays();
    Provoke(c.x, c.y);
    if (c.mode == Mode::Enabled) {
        // What the input does when the control takes it (a button holds
        // no value: it tells).
        if (std::string(c.kind) != "button")
            EXPECT_NE(Take(), before);
        EXPECT_FALSE(recorder->Records().empty());
        return;
    }
    EXPECT_EQ(Take(), before);
    std::vector<std::string> sent;
    for (const RecordedNotification& record : recorder->Records())
        sent.push_back(record.id);
    EXPECT_EQ(sent, std::vector<std::string>{});
}

// A press held on the control when it is disabled: the capture stays for
// the release, but neither time nor the pointer's moves change anything
// from then on. Left enabled, the same hold changes the control.
class HeldWhenDisabledTest : public DisabledControlsTest
{
};

TEST_P(HeldWhenDisabledTest, ChangesNothingFromTheMomentItIsDisabled)
{
    const Case& c = GetParam();
    input->Move(c.x, c.y);
    input->Press(c.x, c.y);
    IdleFor(0.05);
    const Snapshot before = DisableAsTheCaseSays();
    // Repeats would come every tenth of a second or so while the pointer
    // stays; then it wanders along the control and past it.
    for (LONG dx : {0, 0, -15, 15, 60}) {
        input->Move(c.x + dx, c.y - dx / 4);
        IdleFor(0.25);
    }
    input->Release(c.x + 60, c.y - 15);
    IdleFor(0.5);
    if (c.mode == Mode::Enabled) {
        EXPECT_NE(Take(), before);
        return;
    }
    EXPECT_EQ(Take(), before);
    std::vector<std::string> sent;
    for (const RecordedNotification& record : recorder->Records())
        if (record.id != "NID_VALUE_CHANGE_CAPTURE" && record.id != "NID_VALUE_CHANGE_KEY_UP")
            sent.push_back(record.id);
    EXPECT_EQ(sent, std::vector<std::string>{});
}

std::vector<Case> HeldCases()
{
    // The slider's track (stepping) and its thumb (at 0.5: x 70-79,
    // dragged), the scroll bar's channel (paging) and its step button
    // (repeating), the knob (dragged), the up-down's step button
    // (repeating).
    const Case controls[] = {
        {"slider", 120, 30, {}},     {"slider", 75, 30, {}}, {"scroll bar", 115, 25, {}},
        {"scroll bar", 135, 25, {}}, {"knob", 30, 30, {}},   {"numeric up-down", 110, 25, {}},
    };
    std::vector<Case> cases;
    for (const Case& c : controls)
        for (Mode mode : {Mode::Enabled, Mode::DisabledItself, Mode::DisabledPanel})
            cases.push_back({c.kind, c.x, c.y, mode});
    return cases;
}

std::string HeldCaseName(const testing::TestParamInfo<Case>& info)
{
    return CaseName(info) + "_at_" + std::to_string(info.param.x);
}

INSTANTIATE_TEST_SUITE_P(StandardControls, HeldWhenDisabledTest, testing::ValuesIn(HeldCases()), HeldCaseName);

std::vector<Case> AllCases()
{
    const Case controls[] = {
        {"slider", 120, 30, {}},          {"scroll bar", 115, 25, {}}, {"combo box", 60, 30, {}},
        {"list box", 60, 34, {}},         {"numeric up-down", 110, 25, {}}, {"knob", 30, 30, {}},
        {"button", 40, 30, {}},           {"text box", 60, 30, {}},
    };
    std::vector<Case> cases;
    for (const Case& c : controls)
        for (Mode mode : {Mode::Enabled, Mode::DisabledItself, Mode::DisabledPanel})
            cases.push_back({c.kind, c.x, c.y, mode});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StandardControls, DisabledControlsTest, testing::ValuesIn(AllCases()), CaseName);

} // namespace
} // namespace velmora::test
