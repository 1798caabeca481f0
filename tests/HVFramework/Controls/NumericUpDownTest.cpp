// The numeric up-down: the typing filter follows the range, validation
// corrects whatever text the box holds instead of refusing it, the buttons
// step the value while held, Up and Down click them, and a skin without
// some of the parts leaves only their features out.
#include "Controls/NumericUpDown.h"

#include "Controls/Button.h"
#include "Controls/TextBox.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace velmora::test {
namespace {

using HV::LNumericUpDown;
using HV::LTextBox;
using HV::RCPtr;


// "updown" at (0, 0), 100 x 20: the text box over x 0-79, "buttonUp" at
// x 80-99, y 0-9 and "buttonDown" below it. `omit` leaves a part out;
// `name` names the up-down.
std::string UpDownLayout(const std::string& omit = {}, const std::string& name = "updown")
{
    std::string parts;
    if (omit != "textBox")
        parts += R"(<SubControl Class="Framework.TextBox" Name="textBox" XSizeAbs="80" YSizeAbs="20" TabStop="1"><Skin Name="T" LookList="Fourteen"/></SubControl>)";
    if (omit != "buttonUp")
        parts += R"(<SubControl Class="Framework.Button" Name="buttonUp" XPositionAbs="80" XSizeAbs="20" YSizeAbs="10"><Skin Name="B" LookList="Fourteen"/></SubControl>)";
    if (omit != "buttonDown")
        parts += R"(<SubControl Class="Framework.Button" Name="buttonDown" XPositionAbs="80" YPositionAbs="10" XSizeAbs="20" YSizeAbs="10"><Skin Name="B" LookList="Fourteen"/></SubControl>)";
    return R"(<SubControl Class="Framework.NumericUpDown" Name=")" + name +
           R"(" XSizeAbs="100" YSizeAbs="20" TabStop="1"><Skin Name="N" LookList="Red">)" + parts + "</Skin></SubControl>";
}

class NumericUpDownTest : public StandardControlsFixture
{
protected:
    void Open(double minimum, double maximum, double value, int decimals = 0)
    {
        ASSERT_EQ(OpenLayout(UpDownLayout()), 0);
        updown = FindAs<LNumericUpDown>(u"updown");
        ASSERT_TRUE(updown);
        box = updown->GetTextBox();
        ASSERT_TRUE(box);
        updown->decimals = decimals;
        ASSERT_EQ(updown->SetValueRange(minimum, maximum, 0), 0);
        SetShownValue(value);
    }

    // Sets the value and shows it.
    void SetShownValue(double value)
    {
        updown->SetValue(updown->ValueToNormalized(value));
        box->SetControlText(updown->FormatValue());
    }

    double Value() const { return updown->NormalizedToValue(updown->GetValue()); }
    std::string Text() const { return Narrow(box->GetText()); }

    // The box holds `text` as if pasted into it, and Enter is pressed in it.
    void EnterText(const char16_t* text)
    {
        box->SetFocus(true);
        box->SetControlText(text);
        input->Stroke(VK_RETURN);
    }

    RCPtr<LNumericUpDown> updown;
    RCPtr<LTextBox> box;
};

TEST_F(NumericUpDownTest, TheFilterHoldsTheCharactersANumberOfTheRangeCanHave)
{
    struct Case
    {
        double minimum;
        double maximum;
        int decimals;
        const char* filter;
    };
    const Case cases[] = {
        {-10, 10, 0, "0123456789-"},
        {0, 100, 0, "0123456789"},
        {-1, 1, 2, "0123456789.-"},
        {0.5, 8, 1, "0123456789."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " decimals " << c.decimals);
        Close();
        Open(c.minimum, c.maximum, c.minimum, c.decimals);
        EXPECT_EQ(Narrow(box->GetFilterCharacters()), c.filter);
        EXPECT_TRUE(box->GetFilterAllows());
    }

    // Typed characters outside the filter do not arrive.
    Close();
    Open(0, 100, 0);
    box->SetFocus(true);
    box->SetControlText(u"");
    for (char16_t c : std::u16string(u"4-a.2"))
        input->Char(c);
    EXPECT_EQ(Text(), "42");
}

TEST_F(NumericUpDownTest, TheTextShowsTheValueWithTheDecimals)
{
    struct Case
    {
        int decimals;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, "3"}, {0, -7, "-7"}, {0, 4.6, "5"}, {2, 1.5, "1.50"}, {2, -0.126, "-0.13"}, {1, 9.96, "10.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.decimals);
        Close();
        Open(-10, 10, 0, c.decimals);
        // The program's value change shows at once.
        updown->SetValue(updown->ValueToNormalized(c.value));
        EXPECT_EQ(Narrow(updown->FormatValue()), c.text);
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(NumericUpDownTest, ValidationCorrectsTheTextAndNeverRefusesIt)
{
    struct Case
    {
        double minimum;
        double maximum;
        double value;
        const char16_t* entered;
        const char* shown;
        double newValue;
    };
    const Case cases[] = {
        // No number: the current value again, unchanged.
        {-10, 10, 3, u"5-", "3", 3},
        {-10, 10, 3, u"1.2.3", "3", 3},
        {-10, 10, 3, u"-", "3", 3},
        {-10, 10, 3, u".", "3", 3},
        {-10, 10, 3, u"", "3", 3},
        {-10, 10, 3, u"abc", "3", 3},
        {-10, 10, 3, u"12x", "3", 3},
        {-10, 10, 3, u" 4", "3", 3},
        // Numbers: taken, clamped to the range, shown formatted.
        {-10, 10, 3, u"8", "8", 8},
        {-10, 10, 3, u"-4", "-4", -4},
        {0, 100, 50, u"250", "100", 100},
        {-10, 10, 3, u"-250", "-10", -10},
        {0, 100, 50, u"-5", "0", 0},
        {0, 100, 100, u"250", "100", 100},
        // The value it already has: kept as typed, unless a bound or 0.
        {-10, 10, 7, u"007", "007", 7},
        {0, 100, 100, u"0100", "100", 100},
        {-10, 10, 0, u"-0", "0", 0},
        {-10, 10, 0, u"00", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(HV::String(c.entered)) << " in " << c.minimum << ".." << c.maximum
                                        << " at " << c.value);
        Close();
        Open(c.minimum, c.maximum, c.value);
        const RCPtr<PayloadCatcher> validating = PayloadCatcher::Create(updown, u"NID_TEXTBOX_VALIDATING");
        const RCPtr<PayloadCatcher> validated = PayloadCatcher::Create(updown, u"NID_TEXTBOX_VALIDATED");
        EnterText(c.entered);
        EXPECT_EQ(Text(), c.shown);
        EXPECT_EQ(Value(), c.newValue);
        // The box's payloads reach the up-down's listeners, the last one
        // confirming the corrected text as valid.
        EXPECT_GE(validating->count, 1);
        ASSERT_GE(validated->count, 1);
        ASSERT_NE(validated->LastAs<HV::LTextValidationParams>(), nullptr);
        EXPECT_TRUE(validated->LastAs<HV::LTextValidationParams>()->IsValid());
        EXPECT_EQ(Narrow(validated->LastAs<HV::LTextValidationParams>()->GetResultText()), c.shown);
        EXPECT_TRUE(box->CanReleaseFocus());
    }
}

TEST_F(NumericUpDownTest, HoldingAButtonStepsAtThePressThenAtTheRepeatRateUpToTheBound)
{
    Open(0, 8, 5);
    const RCPtr<PayloadCatcher> changes = PayloadCatcher::Create(updown, u"NID_VALUE_CHANGE");
    const RCPtr<HV::LButton> up = updown->GetUpButton();
    ASSERT_TRUE(up->GetAutoRepeat());
    const double firstDelay = up->GetFirstRepeatDelay();
    const double interval = up->GetRepeatInterval();

    input->Move(90, 5);
    input->Press(90, 5);
    EXPECT_EQ(Value(), 6);
    EXPECT_EQ(Text(), "6");
    IdleFor(firstDelay - 0.05);
    EXPECT_EQ(Value(), 6);
    IdleFor(0.1);
    EXPECT_EQ(Value(), 7);
    IdleFor(interval);
    EXPECT_EQ(Value(), 8);
    IdleFor(5 * interval);
    EXPECT_EQ(Value(), 8);
    EXPECT_EQ(Text(), "8");
    EXPECT_EQ(changes->count, 3);
    input->Release(90, 5);

    // The down button steps the other way.
    input->Move(90, 15);
    input->Press(90, 15);
    input->Release(90, 15);
    EXPECT_EQ(Value(), 7);
}

TEST_F(NumericUpDownTest, UpAndDownKeysClickTheButtons)
{
    Open(-10, 10, 0);
    box->SetFocus(true);
    input->Stroke(VK_UP);
    IdleFor(0.2);
    EXPECT_EQ(Value(), 1);
    input->Stroke(VK_DOWN);
    IdleFor(0.2);
    input->Stroke(VK_DOWN);
    IdleFor(0.2);
    EXPECT_EQ(Value(), -1);
    EXPECT_EQ(Text(), "-1");
    // The up-down keeps the focus; its buttons take none.
    EXPECT_TRUE(box->HasFocus());
    EXPECT_FALSE(updown->IsNotFocusable(false));
    EXPECT_TRUE(updown->GetUpButton()->IsNotFocusable(false));
    EXPECT_TRUE(updown->GetDownButton()->IsNotFocusable(false));
}

TEST_F(NumericUpDownTest, AnInvalidRangeIsRefusedAndChangesNothing)
{
    Open(-10, 10, 4);
    EXPECT_EQ(updown->SetValueRange(0, 100, 2), E_INVALIDARG);
    EXPECT_EQ(updown->SetValueRange(0, 100, 1), E_INVALIDARG);
    EXPECT_EQ(updown->SetValueRange(5, -1, 1), E_INVALIDARG);
    EXPECT_EQ(updown->GetRangeMinimum(), -10);
    EXPECT_EQ(updown->GetRangeMaximum(), 10);
    EXPECT_EQ(updown->GetMapping(), 0);
    EXPECT_EQ(Narrow(box->GetFilterCharacters()), "0123456789-");
    EXPECT_EQ(Text(), "4");

    // A valid one shows the stored value in its terms at once.
    EXPECT_EQ(updown->SetValueRange(0, 100, 0), 0);
    EXPECT_EQ(Text(), "70");
    EXPECT_EQ(Narrow(box->GetFilterCharacters()), "0123456789");
}

TEST_F(NumericUpDownTest, SetControlTextReadsANumberThatTheShownTextThenRounds)
{
    Open(-10, 10, 0);
    // The value follows the text the box shows.
    EXPECT_EQ(updown->SetControlText(u"6.4"), 0);
    EXPECT_EQ(Value(), 6);
    EXPECT_EQ(Text(), "6");
    updown->decimals = 1;
    EXPECT_EQ(updown->SetControlText(u"-2.5"), 0);
    EXPECT_EQ(Value(), -2.5);
    EXPECT_EQ(Text(), "-2.5");
    EXPECT_EQ(updown->SetControlText(u"40"), 0);
    EXPECT_EQ(Value(), 10);
    EXPECT_EQ(updown->SetControlText(u"none"), 0);
    EXPECT_EQ(Value(), 0);
    EXPECT_EQ(Text(), "0.0");
}

TEST_F(NumericUpDownTest, WithoutAPartTheFeaturesThatNeedItDoNothing)
{
    // One up-down without each part, side by side.
    struct Case
    {
        const char* omitted;
        double afterKeys;  // from 2, after Up and then Down
    };
    const Case cases[] = {{"textBox", 2}, {"buttonUp", 1}, {"buttonDown", 3}};
    std::string layout;
    for (const Case& c : cases)
        layout += UpDownLayout(c.omitted, std::string("no_") + c.omitted);
    ASSERT_EQ(OpenLayout(layout), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omitted);
        const std::string name = std::string("no_") + c.omitted;
        const RCPtr<LNumericUpDown> part = FindAs<LNumericUpDown>(std::u16string(name.begin(), name.end()));
        ASSERT_TRUE(part);
        EXPECT_TRUE(part->IsCreated());
        EXPECT_EQ(part->SetValueRange(-10, 10, 0), 0);
        EXPECT_EQ(part->SetControlText(u"2"), 0);
        EXPECT_EQ(part->NormalizedToValue(part->GetValue()), 2);
        // A missing button steps nothing; the other one still does.
        part->BubbleKey(HV::LKeyParam::Create(HV::KeyCode{LNumericUpDown::kUpKey, 0, 0}, true));
        IdleFor(0.2);
        part->BubbleKey(HV::LKeyParam::Create(HV::KeyCode{LNumericUpDown::kDownKey, 0, 0}, true));
        IdleFor(0.2);
        EXPECT_EQ(part->NormalizedToValue(part->GetValue()), c.afterKeys);
        if (const RCPtr<LTextBox> text = part->GetTextBox()) {
            EXPECT_EQ(Narrow(text->GetText()), Narrow(part->FormatValue()));
        }
    }
}

} // namespace
} // namespace velmora::test
