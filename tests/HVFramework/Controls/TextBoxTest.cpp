// The text box: typing and its filter, caret and selection keys, deletion,
// the mouse, validation and the focus, the cue label, the caret's blink and
// paint, the maximum length, the edit commands through the clipboard object
// and the edit menu.
#include "Controls/TextBox.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "ControlsTestSupport.h"
#include "Notification/NotificationCenter.h"
#include "System/ClipBoard.h"
#include "System/Keys/GlobalHotKeyManager.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

using HV::KeyCode;
using HV::LTextBox;
using HV::LTextValidationParams;
using HV::RCPtr;
using HV::String;

// Virtual-key codes fed to KeyCode::FromVirtualKey by Key and KeyUp. The two flags are OR-ed into
// Key's modifiers argument, as in kCtrl | kShift.
constexpr int kBack = 0x08;
constexpr int kReturn = 0x0D;
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDelete = 0x2E;
constexpr int kCtrl = KeyCode::kFlagCtrl;
constexpr int kShift = KeyCode::kFlagShift;

// "text" is 100 x 20 at (10, 10); its text box is the whole control, and
// the recording renderer makes every character 7 pixels wide, so character
// i covers x 7i to 7i + 6 of the box. "other" is a button below it.
constexpr char kTextLayout[] = R"(
  <SubControl Class="Framework.TextBox" Name="text" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20">
    <Skin Name="C" LookList="Fourteen"/>
  </SubControl>
  <SubControl Class="Framework.Button" Name="other" XPositionAbs="10" YPositionAbs="50" XSizeAbs="40" YSizeAbs="20">
    <Skin Name="C" LookList="Fourteen"/>
  </SubControl>)";

// Screen position of the box's top-left corner, taken from kTextLayout. kMiddleY is half-way down
// the 20-pixel height, so a click at (kBoxX + x, kMiddleY) hits box x, and the character boundary
// nearest to x decides the caret.
constexpr LONG kBoxX = 10;
constexpr LONG kBoxY = 10;
constexpr LONG kMiddleY = kBoxY + 10;

// Answers "NID_TEXTBOX_VALIDATING" with a function of the payload.
class Validator : public HV::LNotificationClient
{
public:
    // Builds the validator, stores the action, and registers it with the box for
    // "NID_TEXTBOX_VALIDATING" with tag 0. Each test keeps the returned pointer in a local for its
    // whole length, so the registration's owner outlives every Enter, Validate or focus change
    // that triggers it.
    static RCPtr<Validator> Create(const RCPtr<HV::LControl>& box, std::function<void(LTextValidationParams&)> act)
    {
        RCPtr<Validator> validator(new Validator);
        validator->m_act = std::move(act);
        validator->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(box), u"NID_TEXTBOX_VALIDATING", 0);
        return validator;
    }

    // Counts every delivery, even one whose payload is not an LTextValidationParams. The
    // const_cast is needed because the payload comes back const, while the action must call
    // SetValid or SetResultText on it. Returns 0 whatever the action did.
    HRESULT OnNotification(const HV::ConstRCPtr<HV::LNotificationDistributor>&,
                           const RCPtr<HV::LNotification>& notification) override
    {
        ++calls;
        auto* params = dynamic_cast<LTextValidationParams*>(
            const_cast<HV::LRefCountedObject*>(notification->GetPayload().Get()));
        if (params != nullptr)
            m_act(*params);
        return 0;
    }

    // Lets a test check how often validation ran; two presses of Enter give 2, whichever way each
    // one went.
    int calls = 0;

private:
    std::function<void(LTextValidationParams&)> m_act;
};

// Whether the region covers the pixel at (x, y).
bool Covers(const HV::LRectRegion& region, LONG x, LONG y)
{
    // Tests a 1 x 1 rectangle from (x, y) to (x + 1, y + 1), so only that single pixel is asked
    // about. For example, "Name" spans 4 × 7 = 28 pixels, so x 27 is covered and x 28 is not.
    return region.IntersectsRect(HV::RegionRect{x, y, x + 1, y + 1});
}

// The app, input and root members used below come from StandardControlsFixture. Each test calls
// Open first, which fills box.
class TextBoxTest : public StandardControlsFixture
{
protected:
    // Loads the two-control layout, with an optional string table, finds the text box and gives it
    // its starting text. The clipboard is initialized only when it is not yet initialized, so the
    // edit tests can use it after any Open call.
    void Open(const char16_t* text = u"", std::string_view strings = {})
    {
        ASSERT_EQ(OpenLayout(kTextLayout, strings), 0);
        box = FindAs<LTextBox>(u"text");
        ASSERT_TRUE(box);
        box->SetControlText(text);
        if (!app.GetClipboard()->IsInitialized()) {
            ASSERT_EQ(app.GetClipboard()->Initialize(), 0);
        }
    }

    // The key as the box's own handler answers it: 0 consumed, 1 passed on.
    int Key(int virtualKey, int modifiers = 0)
    {
        // Sends a pressed key with the given modifier flags straight to the box's own key handler,
        // bypassing focus and hot keys. The 0 or 1 it returns is what the tests compare.
        return box->HandleKey(HV::LKeyParam::Create(
            KeyCode::FromVirtualKey(static_cast<std::uint32_t>(virtualKey), true, 0,
                                    static_cast<std::uint32_t>(modifiers)),
            true));
    }
    // The same for a released key with no modifiers. Every key-up tried here is consumed.
    int KeyUp(int virtualKey)
    {
        return box->HandleKey(
            HV::LKeyParam::Create(KeyCode::FromVirtualKey(static_cast<std::uint32_t>(virtualKey), false, 1, 0), true));
    }
    // A character event, the only path that inserts text. Key-downs of letters are consumed but
    // insert nothing.
    int Char(char16_t character)
    {
        return box->HandleKey(HV::LKeyParam::Create(KeyCode::FromCharacter(character, 0), true));
    }
    // Sends each UTF-16 unit as a separate Char, so each one passes the filter and the maximum
    // length on its own.
    void Type(std::u16string_view text)
    {
        for (char16_t c : text)
            Char(c);
    }

    // Narrow turns the UTF-16 text into UTF-8: a typed U+00E9 reads back as the two bytes
    // "\xc3\xa9".
    std::string Text() const { return Narrow(box->GetText()); }
    // Selection as "start+length".
    std::string Selection() const
    {
        // For example "2+3" for start 2 and length 3. With nothing selected the tests always see
        // "0+0", not the caret.
        return std::to_string(box->GetSelectionStart()) + "+" + std::to_string(box->GetSelectionLength());
    }

    void SetClipboardText(const char16_t* text)
    {
        // Wraps the text in an LStringWrapper, the kind of clipboard content the box pastes.
        app.GetClipboard()->SetContents(HV::ConstRCPtr<HV::LRefCountedObject>(new HV::LStringWrapper(String(text))));
    }
    std::string ClipboardText() const
    {
        // Any content that is not an LStringWrapper, a null one included, reads as "<no text>". A
        // dynamic_cast of a null pointer yields null.
        const auto contents = app.GetClipboard()->GetContents();
        const auto* text = dynamic_cast<const HV::LStringWrapper*>(contents.Get());
        return text != nullptr ? Narrow(text->GetValue()) : std::string("<no text>");
    }

    RCPtr<LTextBox> box;
};

// -- Typing ---------------------------------------------------------------------

TEST_F(TextBoxTest, TheFilterDecidesWhichCharactersAreTypedAndEveryPrintableOneIsConsumed)
{
    Open();
    struct Case
    {
        const char16_t* filter;
        bool allows;
        char16_t typed;
        const char* text;
        int answer;
    };
    // A non-empty filter with allows true is a list of the only characters allowed; with allows
    // false it lists the ones refused. The empty filter with allows true lets everything through.
    // A printable character the filter refuses is still consumed (0) but adds nothing. Tab, CR and
    // U+007F are passed on (1).
    const Case cases[] = {
        {u"", true, u'a', "a", 0},
        {u"0123456789", true, u'7', "7", 0},
        {u"0123456789", true, u'x', "", 0},
        {u"0123456789", false, u'7', "", 0},
        {u"0123456789", false, u'x', "x", 0},
        {u"", true, u'\t', "", 1},
        {u"", true, u'\r', "", 1},
        {u"", true, u'\x7f', "", 1},
        {u"", true, u'\x00e9', "\xc3\xa9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.filter) << " allows " << c.allows << " char " << int(c.typed));
        // Each case starts from an empty text, so the expected text is just the typed character or
        // nothing.
        box->SetControlText(u"");
        box->SetFilterCharacters(c.filter);
        box->SetFilterAllows(c.allows);
        EXPECT_EQ(Char(c.typed), c.answer);
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(TextBoxTest, TypingGoesInAtTheCaretOverTheSelectionAndStopsAtTheMaximumLength)
{
    Open(u"abcd");
    // Inserting at caret 2 of "abcd" gives "abXcd" and moves the caret past the new character, to
    // 3.
    box->SetCaret(2, false);
    Char(u'X');
    EXPECT_EQ(Text(), "abXcd");
    EXPECT_EQ(box->GetCaret(), 3);

    // The second argument is inclusive: (1, 2) selects "bX", and typing Y replaces both, leaving
    // the caret after Y.
    box->SetSelectionRange(1, 2);
    Char(u'Y');
    EXPECT_EQ(Text(), "aYcd");
    EXPECT_EQ(box->GetCaret(), 2);
    EXPECT_EQ(box->GetSelectionLength(), 0);

    // The text already has 4 characters, so an insertion is refused. Replacing the one-character
    // selection (0, 0) keeps the length at 4, so that one is allowed.
    box->SetMaximumLength(4);
    Char(u'Z');
    EXPECT_EQ(Text(), "aYcd");
    box->SetSelectionRange(0, 0);
    Char(u'Z');
    EXPECT_EQ(Text(), "ZYcd");
}

TEST_F(TextBoxTest, OtherKeysAreConsumedOnlyWhereTypingWouldTakeThem)
{
    Open(u"abc");
    struct Case
    {
        const char* what;
        int key;
        int modifiers;
        int answer;
    };
    // Plain letters, Shift+digit and Space are consumed because a character would follow. Ctrl,
    // Alt, F2, Tab and Up outside line mode are passed on, for hot keys and focus travel.
    const Case cases[] = {
        {"A", 'A', 0, 0},        {"Shift+5", '5', kShift, 0}, {"Space", ' ', 0, 0},
        {"Ctrl+A", 'A', kCtrl, 1}, {"Alt+A", 'A', KeyCode::kFlagAlt, 1}, {"F2", 0x71, 0, 1},
        {"Tab", 0x09, 0, 1},     {"Up", kUp, 0, 1},           {"Ctrl+Shift+Up", kUp, kCtrl | kShift, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key(c.key, c.modifiers), c.answer) << c.what;
    EXPECT_EQ(KeyUp('A'), 0);
    EXPECT_EQ(KeyUp(0x71), 0);

    // In line mode the vertical keys, Ctrl+Shift forms included, are consumed too. The text stays
    // "abc", confirming that no key-down above inserted anything.
    box->SetLineMode(true);
    EXPECT_EQ(Key(kUp), 0);
    EXPECT_EQ(Key(0x28, kCtrl | kShift), 0);
    EXPECT_EQ(Text(), "abc");
}

// -- Caret and selection ----------------------------------------------------------

TEST_F(TextBoxTest, ShiftArrowsGrowAndShrinkTheSelectionAroundTheAnchor)
{
    // Caret 5 becomes the anchor. Each Shift+Left moves only the caret, so after three the
    // selection runs from 2 up to the anchor: "2+3".
    Open(u"abcdefgh");
    box->SetCaret(5, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Key(kLeft, kShift), 0);
    EXPECT_EQ(Selection(), "2+3");
    EXPECT_EQ(box->GetAnchor(), 5);
    EXPECT_EQ(box->GetCaret(), 2);

    Key(kRight, kShift);
    EXPECT_EQ(Selection(), "3+2");
    EXPECT_EQ(box->GetCaret(), 3);
    EXPECT_EQ(box->GetAnchor(), 5);

    // Past the anchor the selection grows on the other side.
    Key(kRight, kShift);
    // Caret 3 goes to 4, 5 and then 6. Once it passes anchor 5, the selection is 5..6, "5+1".
    Key(kRight, kShift);
    Key(kRight, kShift);
    EXPECT_EQ(Selection(), "5+1");
    EXPECT_EQ(box->GetCaret(), 6);

    // A plain arrow drops the selection and moves on from the caret.
    EXPECT_EQ(Key(kLeft), 0);
    EXPECT_EQ(Selection(), "0+0");
    EXPECT_EQ(box->GetCaret(), 5);
}

TEST_F(TextBoxTest, CaretKeysMoveByCharacterWordAndLine)
{
    struct Case
    {
        const char* what;
        const char16_t* text;
        int caret;
        int key;
        int modifiers;
        int caretAfter;
        const char* selection;
    };
    // Word moves skip to the next word's start, past the white space. In "one  two three",
    // Ctrl+Right from 3 crosses both spaces and "two " and lands on 9. In the last word it stops
    // at the text's end. Ctrl+Left goes to the current word's start, or the previous one when
    // already at a start. Ctrl+Shift+Right from 0 selects "one " as 0+4.
    const Case cases[] = {
        {"Left at the start", u"ab", 0, kLeft, 0, 0, "0+0"},
        {"Right at the end", u"ab", 2, kRight, 0, 2, "0+0"},
        {"Home", u"abc", 2, kHome, 0, 0, "0+0"},
        {"End", u"abc", 1, kEnd, 0, 3, "0+0"},
        {"Ctrl+Right inside a word", u"one two three", 1, kRight, kCtrl, 4, "0+0"},
        {"Ctrl+Right from white space passes the word", u"one  two three", 3, kRight, kCtrl, 9, "0+0"},
        {"Ctrl+Right in the last word", u"one two", 5, kRight, kCtrl, 7, "0+0"},
        {"Ctrl+Left inside a word", u"one two", 6, kLeft, kCtrl, 4, "0+0"},
        {"Ctrl+Left at a word's start", u"one two", 4, kLeft, kCtrl, 0, "0+0"},
        {"Ctrl+Left after white space", u"one two  ", 9, kLeft, kCtrl, 4, "0+0"},
        {"Ctrl+Shift+Right", u"one two", 0, kRight, kCtrl | kShift, 4, "0+4"},
        {"Ctrl+Shift+Left", u"one two", 7, kLeft, kCtrl | kShift, 4, "4+3"},
        {"Shift+Home", u"abcdef", 4, kHome, kShift, 0, "0+4"},
        {"Shift+End", u"abcdef", 2, kEnd, kShift, 6, "2+4"},
        {"Shift+Home at the start", u"abc", 0, kHome, kShift, 0, "0+0"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->SetControlText(c.text);
        // (-1, 0) clears any selection left over from the previous case, so SetCaret starts each
        // case with the anchor on the caret.
        box->SetSelectionRange(-1, 0);
        box->SetCaret(c.caret, false);
        EXPECT_EQ(Key(c.key, c.modifiers), 0);
        EXPECT_EQ(box->GetCaret(), c.caretAfter);
        EXPECT_EQ(Selection(), c.selection);
        // Without a selection the anchor stays on the caret, where the next
        // Shift key extends from.
        if (box->GetSelectionLength() == 0) {
            EXPECT_EQ(box->GetAnchor(), box->GetCaret());
        }
    }
    // Right at the end moves nothing, so Shift+Home then selects it all.
    box->SetControlText(u"abc");
    box->SetCaret(3, false);
    Key(kRight);
    Key(kHome, kShift);
    EXPECT_EQ(Selection(), "0+3");
}

TEST_F(TextBoxTest, SelectionRangesOutsideTheTextAreIgnored)
{
    Open(u"abcd");
    // An end of -1 means the last character, so the whole of "abcd" is selected.
    box->SetSelectionRange(0, -1);
    EXPECT_EQ(Selection(), "0+4");
    // End 4 is past the last index 3, so the call is ignored and the previous selection stays.
    box->SetSelectionRange(2, 4);
    EXPECT_EQ(Selection(), "0+4");
    // A reversed pair is put in order, 1..3, and the anchor is left at 1.
    box->SetSelectionRange(3, 1);
    EXPECT_EQ(Selection(), "1+3");
    EXPECT_EQ(box->GetAnchor(), 1);
    box->SetSelectionRange(-1, 0);
    EXPECT_EQ(Selection(), "0+0");
    // Positions outside 0..4 are rejected with E_INVALIDARG, and the caret stays at 0.
    EXPECT_EQ(box->SetCaret(5, false), E_INVALIDARG);
    EXPECT_EQ(box->SetCaret(-1, false), E_INVALIDARG);
    EXPECT_EQ(box->GetCaret(), 0);
}

// -- Deleting -------------------------------------------------------------------------

TEST_F(TextBoxTest, DeletionKeysRemoveTheSelectionOrTheirPartOfTheText)
{
    struct Case
    {
        const char* what;
        int key;
        int modifiers;
        bool selected;  // "cd" selected
        const char* text;
        int caret;
    };
    // The caret is at 3 in "abcdef". Backspace removes 'c' and Delete removes 'd'. Shift+Delete
    // acts as Backspace here, and Ctrl+Delete removes everything from the caret to the end. With
    // "cd" selected, all four remove just the selection and leave the caret at 2.
    const Case cases[] = {
        {"Backspace", kBack, 0, false, "abdef", 2},
        {"Shift+Delete", kDelete, kShift, false, "abdef", 2},
        {"Delete", kDelete, 0, false, "abcef", 3},
        {"Ctrl+Delete", kDelete, kCtrl, false, "abc", 3},
        {"Backspace on a selection", kBack, 0, true, "abef", 2},
        {"Shift+Delete on a selection", kDelete, kShift, true, "abef", 2},
        {"Delete on a selection", kDelete, 0, true, "abef", 2},
        {"Ctrl+Delete on a selection", kDelete, kCtrl, true, "abef", 2},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->SetControlText(u"abcdef");
        box->SetCaret(3, false);
        if (c.selected)
            box->SetSelectionRange(2, 3);
        EXPECT_EQ(Key(c.key, c.modifiers), 0);
        EXPECT_EQ(Text(), c.text);
        EXPECT_EQ(box->GetCaret(), c.caret);
        EXPECT_EQ(Selection(), "0+0");
    }

    // Backspace at the start and Delete or Ctrl+Delete at the end have nothing to remove, so "ab"
    // survives all three.
    box->SetControlText(u"ab");
    box->SetCaret(0, false);
    Key(kBack);
    box->SetCaret(2, false);
    Key(kDelete);
    Key(kDelete, kCtrl);
    EXPECT_EQ(Text(), "ab");
}

// -- Text changes ------------------------------------------------------------------------

TEST_F(TextBoxTest, OnlyARealChangeOfTheTextIsNotified)
{
    Open(u"same");
    // Counts "NID_TEXTBOX_TEXT_CHANGE" notifications from the box and keeps the last payload.
    const RCPtr<PayloadCatcher> changes = PayloadCatcher::Create(box, u"NID_TEXTBOX_TEXT_CHANGE");
    box->SetCaret(2, false);
    // Setting the same text returns 1, sends nothing and keeps the caret. A different text returns
    // 0, sends one change with the box itself as payload, and puts the caret at 0.
    EXPECT_EQ(box->SetControlText(u"same"), 1);
    EXPECT_EQ(changes->count, 0);
    EXPECT_EQ(box->GetCaret(), 2);

    EXPECT_EQ(box->SetControlText(u"other"), 0);
    EXPECT_EQ(changes->count, 1);
    EXPECT_EQ(changes->last.Get(), static_cast<HV::LRefCountedObject*>(box.Get()));
    EXPECT_EQ(box->GetCaret(), 0);

    // A shorter text never leaves the caret past its end.
    box->SetCaret(5, false);
    // Caret 5 was valid for "other", but "ab" has only 2 characters, so the caret is clamped to 2
    // and the next character is appended.
    EXPECT_EQ(box->SetEditText(u"ab", false), 0);
    EXPECT_EQ(box->GetCaret(), 2);
    Char(u'c');
    EXPECT_EQ(Text(), "abc");
}

// -- Mouse ----------------------------------------------------------------------------------

TEST_F(TextBoxTest, APressPutsTheCaretAtTheNearestCharacterBoundary)
{
    Open(u"abcdef");
    struct Case
    {
        LONG x;  // in the box
        int caret;
    };
    // Character 2 covers 14 to 20: its left half gives 2, its right half 3.
    const Case cases[] = {{0, 0}, {3, 1}, {14, 2}, {16, 2}, {17, 3}, {20, 3}, {41, 6}, {95, 6}};
    for (const Case& c : cases) {
        input->Click(kBoxX + c.x, kMiddleY);
        EXPECT_EQ(box->GetCaret(), c.caret) << "at " << c.x;
    }
}

TEST_F(TextBoxTest, ShiftPressDragAndDoubleClickSelect)
{
    Open(u"one two three");
    input->Click(kBoxX + 7, kMiddleY);  // caret 1
    // x 35 is the first pixel of character 5, which gives caret 5, so the Shift press extends from
    // the earlier caret 1 to 1+4.
    input->Click(kBoxX + 35, kMiddleY, 1, kShift);
    EXPECT_EQ(Selection(), "1+4");
    EXPECT_EQ(box->GetCaret(), 5);

    input->Press(kBoxX + 56, kMiddleY);  // caret 8
    EXPECT_EQ(Selection(), "0+0");
    // x 30 (character 4, left half) gives 4, then x 21 gives 3. The press at 56 stays the anchor
    // (8), so the selection is 3..7.
    input->Move(kBoxX + 30, kMiddleY);
    input->Move(kBoxX + 21, kMiddleY);
    EXPECT_EQ(Selection(), "3+5");
    EXPECT_EQ(box->GetCaret(), 3);
    EXPECT_EQ(box->GetAnchor(), 8);
    // Dragged past the box's edge the pointer counts at the edge.
    input->Move(kBoxX + 500, kMiddleY);
    EXPECT_EQ(Selection(), "8+5");
    input->Release(kBoxX + 500, kMiddleY);

    // A double click, or a click with Ctrl, selects the word under the
    // caret without the white space after it: also when the caret lands on
    // the word's first character, and on the last word.
    struct Case
    {
        LONG x;
        int modifiers;
        bool doubleClick;
        const char* selection;
    };
    // x 37 and x 30 give carets 5 and 4, both in "two", so both select 4+3. x 3 gives caret 1, in
    // "one". x 60 with Ctrl and x 90 (caret 13, the end) both select "three". A plain single click
    // at 37 clears the selection.
    const Case cases[] = {
        {37, 0, true, "4+3"}, {30, 0, true, "4+3"}, {3, 0, true, "0+3"},
        {60, kCtrl, false, "8+5"}, {90, 0, true, "8+5"}, {37, 0, false, "0+0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        if (c.doubleClick) {
            // Each DoubleClick is paired with a Release, just as the Press in the drag above ends
            // with one.
            input->DoubleClick(kBoxX + c.x, kMiddleY);
            input->Release(kBoxX + c.x, kMiddleY);
        } else {
            input->Click(kBoxX + c.x, kMiddleY, 1, c.modifiers);
        }
        EXPECT_EQ(Selection(), c.selection);
    }
}

TEST_F(TextBoxTest, DraggingNearAnEdgeScrollsTheTextAndTheSelectionFollows)
{
    // Starting at x 2 puts the anchor at 0, so during the drag the selection length always equals
    // the caret.
    Open(u"0123456789012345678901234567890123456789");  // 40 characters, 280 pixels
    box->SetFollowCaretHorizontally(true);
    box->SetFollowCaretVertically(true);
    input->Press(kBoxX + 2, kMiddleY);
    input->Move(kBoxX + 50, kMiddleY);
    input->Move(kBoxX + 95, kMiddleY);
    ASSERT_EQ(box->GetClientOffset().x, 0);
    const int before = box->GetSelectionLength();
    // 95 lies 16 pixels into the last 20: (95 - 80 + 1) × 5 = 80 pixels a
    // second, whole pixels at each idle pass.
    IdleFor(0.5, 0.1);
    // 80 pixels a second for 0.5 s gives 40 pixels of scrolling. The drag selection grows with the
    // text that scrolls in under the pointer.
    EXPECT_EQ(box->GetClientOffset().x, 40);
    EXPECT_GT(box->GetSelectionLength(), before);
    EXPECT_EQ(box->GetSelectionLength(), box->GetCaret());
    // Never past the end of the text: 280 - 100 + 3.
    IdleFor(5);
    // The offset stops at 183 however long the pointer stays at the edge, and the caret reaches
    // the end of all 40 characters.
    EXPECT_EQ(box->GetClientOffset().x, 183);
    EXPECT_EQ(box->GetCaret(), 40);

    // Back in the middle the scrolling stops; released, nothing moves on.
    input->Move(kBoxX + 50, kMiddleY);
    input->Release(kBoxX + 50, kMiddleY);
    const double offset = box->GetClientOffset().x;
    IdleFor(0.5);
    EXPECT_EQ(box->GetClientOffset().x, offset);
}

TEST_F(TextBoxTest, ATextCutOffByTheBoxIsItsToolTipOutsideLineMode)
{
    Open(u"short");
    // A text that fits gives no tool tip. A cut-off one gives the whole text, but not in line
    // mode.
    EXPECT_EQ(Narrow(box->GetToolTipText()), "");
    box->SetControlText(u"a text that the box cannot show whole");
    EXPECT_EQ(Narrow(box->GetToolTipText()), "a text that the box cannot show whole");
    box->SetLineMode(true);
    EXPECT_EQ(Narrow(box->GetToolTipText()), "");
}

// -- Validation and focus ----------------------------------------------------------------------

TEST_F(TextBoxTest, EnterTravelsOnWithAValidTextAndIsConsumedWithAnInvalidOne)
{
    Open(u"12");
    // Counts "NID_TEXTBOX_VALIDATED" notifications from the box; the validator below decides valid
    // or invalid through the captured flag.
    const RCPtr<PayloadCatcher> validated = PayloadCatcher::Create(box, u"NID_TEXTBOX_VALIDATED");
    bool valid = true;
    const RCPtr<Validator> validator =
        Validator::Create(box, [&](LTextValidationParams& params) { params.SetValid(valid); });
    // A valid Enter is validated, announced and passed on (1). An invalid one is consumed (0),
    // sends no "validated" notification, and leaves the text alone. Both presses reach the
    // validator.
    EXPECT_EQ(Key(kReturn), 1);
    EXPECT_EQ(validated->count, 1);
    valid = false;
    EXPECT_EQ(Key(kReturn), 0);
    EXPECT_EQ(validated->count, 1);
    EXPECT_EQ(validator->calls, 2);
    EXPECT_EQ(Text(), "12");
}

TEST_F(TextBoxTest, AValidatorsResultTextReplacesTheTextOnlyWhileValid)
{
    Open(u"7");
    const RCPtr<PayloadCatcher> validated = PayloadCatcher::Create(box, u"NID_TEXTBOX_VALIDATED");
    bool valid = true;
    const RCPtr<Validator> validator = Validator::Create(box, [&](LTextValidationParams& params) {
        // The validator is first handed a result text equal to the initial one. Whatever it writes
        // in its place is applied only when it also sets the text valid.
        EXPECT_EQ(Narrow(params.GetInitialText()), Narrow(params.GetResultText()));
        params.SetResultText(u"007");
        params.SetValid(valid);
    });
    valid = false;
    EXPECT_FALSE(box->Validate()->IsValid());
    EXPECT_EQ(Text(), "7");
    valid = true;
    const RCPtr<LTextValidationParams> params = box->Validate();
    EXPECT_TRUE(params->IsValid());
    EXPECT_EQ(Narrow(params->GetInitialText()), "7");
    EXPECT_EQ(Text(), "007");
    ASSERT_EQ(validated->count, 1);
    // The "validated" notification carries the very params object that Validate returns.
    EXPECT_EQ(validated->last.Get(), static_cast<HV::LRefCountedObject*>(params.Get()));
}

TEST_F(TextBoxTest, AnInvalidTextKeepsTheFocusInTheBox)
{
    Open(u"bad");
    const RCPtr<HV::LControl> other = Find(u"other");
    // x 15 is inside the box, so the click focuses it. (30, 60) is inside "other", the 40 x 20
    // button at (10, 50).
    input->Click(kBoxX + 5, kMiddleY);
    ASSERT_TRUE(box->HasFocus());
    bool valid = false;
    const RCPtr<Validator> validator =
        Validator::Create(box, [&](LTextValidationParams& params) { params.SetValid(valid); });

    // With an invalid text, neither a click nor SetFocus (which returns E_FAIL) can take the focus
    // away, and the text stays "bad".
    input->Click(30, 60);
    EXPECT_TRUE(box->HasFocus());
    EXPECT_FALSE(other->HasFocus());
    EXPECT_EQ(other->SetFocus(true), E_FAIL);
    EXPECT_EQ(Text(), "bad");

    valid = true;
    input->Click(30, 60);
    EXPECT_TRUE(other->HasFocus());
    EXPECT_FALSE(box->HasFocus());
}

TEST_F(TextBoxTest, FocusAnnouncesTextEntryAndLosingItHidesTheCaretAndScrollsBack)
{
    Open(u"a text much longer than the box is wide");
    box->SetFollowCaretHorizontally(true);
    box->SetFollowCaretVertically(true);
    EXPECT_TRUE(box->GetTextInputFlag());
    box->SetFocus(true);
    // Taking focus makes the box request idle passes, which drive the caret's blink and scrolling.
    // Losing focus drops the count back to 0.
    EXPECT_GT(box->GetIdleRequestCount(), 0);
    Key(kEnd);
    // The caret at 39 × 7 - 1 = 272 stands 3 pixels inside the right edge.
    EXPECT_DOUBLE_EQ(box->GetClientOffset().x, 272 + 1 - 100 + 3);
    Key(kHome);
    EXPECT_DOUBLE_EQ(box->GetClientOffset().x, 0);
    Key(kEnd);

    // Losing focus hides the caret and scrolls back to the text's start, even though the caret was
    // left at the end.
    Find(u"other")->SetFocus(true);
    EXPECT_FALSE(box->HasFocus());
    EXPECT_FALSE(box->IsCaretShown());
    EXPECT_DOUBLE_EQ(box->GetClientOffset().x, 0);
    EXPECT_EQ(box->GetIdleRequestCount(), 0);
}

// -- Looks ------------------------------------------------------------------------------------------

TEST_F(TextBoxTest, AnEmptyUnfocusedBoxShowsItsCueLabelUntilFocusedOrFilled)
{
    // The label comes from the control's string table, "Test.Control|text", under the key LABEL.
    Open(u"", StringTable("Test.Control|text", {{"LABEL", "Name"}}));
    EXPECT_EQ(Narrow(box->GetLabel()), "Name");
    // Empty and unfocused, the box uses look 2 and fully weights the label look over it.
    EXPECT_EQ(box->GetLookWeight(2), 1.0f);
    EXPECT_EQ(box->GetLookWeight(HV::LTextBox::kLabelLook), 1.0f);
    EXPECT_EQ(box->GetLookWeight(0), 0.0f);
    EXPECT_EQ(Narrow(box->GetLook(HV::LTextBox::kLabelLook)->GetText()->GetText()), "Name");
    // The label's region is its first line, "Name" four characters wide.
    const HV::LRectRegion& label = box->GetLook(HV::LTextBox::kLabelLook)->GetOwnRegion();
    EXPECT_TRUE(Covers(label, 0, 0));
    EXPECT_TRUE(Covers(label, 27, 19));
    EXPECT_FALSE(Covers(label, 28, 0));

    // Focus hides the label and switches to look 3, even while the text is empty.
    box->SetFocus(true);
    EXPECT_EQ(LookOf(box), 3);
    EXPECT_EQ(box->GetLookWeight(HV::LTextBox::kLabelLook), 0.0f);

    Find(u"other")->SetFocus(true);
    EXPECT_EQ(LookOf(box), 2);
    // Any text shows look 0. The label's text is kept, so clearing the box brings back look 2 with
    // "Name".
    box->SetControlText(u"x");
    EXPECT_EQ(LookOf(box), 0);
    EXPECT_EQ(Narrow(box->GetLook(HV::LTextBox::kLabelLook)->GetText()->GetText()), "Name");
    box->SetControlText(u"");
    EXPECT_EQ(LookOf(box), 2);
}

TEST_F(TextBoxTest, AFocusedSelectionShowsItsLookOverTheSelectedCharacters)
{
    Open(u"abcdef");
    box->SetFocus(true);
    // Selecting 1..2 covers "bc", that is x 7 through 20. Look 10 then draws there, and look 3's
    // own region leaves those pixels out.
    box->SetSelectionRange(1, 2);
    EXPECT_EQ(LookOf(box), 3);
    EXPECT_EQ(box->GetLookWeight(10), 1.0f);
    const HV::LRectRegion& selection = box->GetLook(10)->GetOwnRegion();
    EXPECT_TRUE(Covers(selection, 7, 5));
    EXPECT_TRUE(Covers(selection, 19, 5));
    EXPECT_FALSE(Covers(selection, 6, 5));
    EXPECT_FALSE(Covers(selection, 21, 5));
    EXPECT_FALSE(Covers(box->GetLook(3)->GetOwnRegion(), 10, 5));

    // Disabled, the box shows look 6 and the selection look drops to weight 0, though the
    // selection is still set.
    box->SetEnabled(false);
    EXPECT_EQ(LookOf(box), 6);
    EXPECT_EQ(box->GetLookWeight(10), 0.0f);
}

// -- Caret blink and paint ----------------------------------------------------------------------------

TEST_F(TextBoxTest, TheCaretShowsHalfASecondAndHidesThreeTenthsWhileFocusedAndAMoveShowsItAgain)
{
    Open(u"abc");
    box->SetFocus(true);
    ASSERT_TRUE(box->IsCaretShown());
    // Idle passes come every 10 ms, so a toggle lands on the first pass at
    // or after its time; each check stays clear of that.
    IdleFor(0.45);
    EXPECT_TRUE(box->IsCaretShown());
    IdleFor(0.1);
    EXPECT_FALSE(box->IsCaretShown());
    IdleFor(0.2);
    EXPECT_FALSE(box->IsCaretShown());
    IdleFor(0.1);
    EXPECT_TRUE(box->IsCaretShown());
    IdleFor(0.4);
    EXPECT_TRUE(box->IsCaretShown());
    IdleFor(0.1);
    ASSERT_FALSE(box->IsCaretShown());

    // A caret move shows the caret and restarts the cycle: shown at 0.45 s and hidden at 0.55 s
    // after the key.
    Key(kRight);
    EXPECT_TRUE(box->IsCaretShown());
    IdleFor(0.45);
    EXPECT_TRUE(box->IsCaretShown());
    IdleFor(0.1);
    EXPECT_FALSE(box->IsCaretShown());

    // Once unfocused, the caret stays hidden through a whole second of idle passes, even after a
    // text change.
    box->SetControlText(u"abcd");
    Find(u"other")->SetFocus(true);
    IdleFor(1);
    EXPECT_FALSE(box->IsCaretShown());
}

TEST_F(TextBoxTest, TheCaretIsPaintedInTheColourThatStandsOutFromTheLookUnderIt)
{
    Open(u"abc");
    box->SetCaret(2, false);
    // Collects the arguments of each DrawLine that one paint records; the caret is the box's only
    // line.
    auto caretLines = [&] {
        std::vector<std::string> lines;
        for (const RenderRecord& record : PaintNow())
            if (record.operation == "DrawLine")
                lines.push_back(record.arguments);
        return lines;
    };
    // Unfocused, the box paints no caret at all.
    EXPECT_TRUE(caretLines().empty());
    box->SetFocus(true);
    // Red under the caret averages 85: a white line at x 2 × 7 - 1, a line high.
    const std::vector<std::string> lines = caretLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "13 0 13 14 #FFFFFFFF 1");
}

// -- Edit commands -----------------------------------------------------------------------------------

TEST_F(TextBoxTest, EditsAnswerWhetherTheyCanRunAndPerformThroughTheClipboard)
{
    Open(u"hello world");
    using HV::LClipboard;
    EXPECT_TRUE(box->IsEditTarget());
    // With no selection there is nothing to delete, cut or copy. Asking anyway returns E_FAIL, as
    // does unknown edit code 7.
    for (int code : {LClipboard::EditDelete, LClipboard::EditCut, LClipboard::EditCopy})
        EXPECT_FALSE(box->CanPerformEdit(code)) << code;
    EXPECT_EQ(box->PerformEdit(LClipboard::EditCopy), E_FAIL);
    EXPECT_EQ(box->PerformEdit(LClipboard::EditCut), E_FAIL);
    EXPECT_EQ(box->PerformEdit(LClipboard::EditDelete), E_FAIL);
    EXPECT_EQ(box->PerformEdit(7), E_FAIL);
    EXPECT_FALSE(box->CanPerformEdit(7));

    // (6, 10) covers "world", which copy puts on the clipboard while leaving the text unchanged.
    box->SetSelectionRange(6, 10);
    EXPECT_TRUE(box->CanPerformEdit(LClipboard::EditCopy));
    EXPECT_EQ(box->PerformEdit(LClipboard::EditCopy), 0);
    EXPECT_EQ(ClipboardText(), "world");
    EXPECT_EQ(Text(), "hello world");

    box->SetSelectionRange(0, 4);
    // Cut removes "hello" (0..4) and leaves the caret where the selection began.
    EXPECT_EQ(box->PerformEdit(LClipboard::EditCut), 0);
    EXPECT_EQ(ClipboardText(), "hello");
    EXPECT_EQ(Text(), " world");
    EXPECT_EQ(box->GetCaret(), 0);

    box->SetCaret(6, false);
    EXPECT_TRUE(box->CanPerformEdit(LClipboard::EditPaste));
    // Paste inserts the clipboard's "hello" at caret 6 and puts the caret after it, at 11.
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Text(), " worldhello");
    EXPECT_EQ(box->GetCaret(), 11);

    box->SetSelectionRange(1, 5);
    // Pasting over 1..5 replaces "world" and leaves the caret after the insert, at 1 + 5 = 6, with
    // no selection.
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Text(), " hellohello");
    EXPECT_EQ(box->GetCaret(), 6);
    EXPECT_EQ(Selection(), "0+0");

    box->SetSelectionRange(0, 0);
    // Delete removes only the selected leading space and puts nothing on the clipboard.
    EXPECT_EQ(box->PerformEdit(LClipboard::EditDelete), 0);
    EXPECT_EQ(Text(), "hellohello");
}

TEST_F(TextBoxTest, PastingPastTheMaximumLengthOrWithoutTextIsRefusedWhole)
{
    Open(u"abc");
    using HV::LClipboard;
    box->SetMaximumLength(5);
    box->SetCaret(3, false);
    // 3 + 3 = 6 would exceed the maximum of 5, so the paste is refused whole instead of being cut
    // to "abcxy".
    SetClipboardText(u"xyz");
    EXPECT_FALSE(box->CanPerformEdit(LClipboard::EditPaste));
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), E_FAIL);
    EXPECT_EQ(Text(), "abc");

    // Over a selection of one the three fit.
    box->SetSelectionRange(2, 2);
    EXPECT_TRUE(box->CanPerformEdit(LClipboard::EditPaste));
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Text(), "abxyz");

    box->SetControlText(u"abc");
    box->SetCaret(3, false);
    SetClipboardText(u"xy");
    EXPECT_TRUE(box->CanPerformEdit(LClipboard::EditPaste));
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Text(), "abcxy");
    EXPECT_EQ(box->GetCaret(), 5);

    // The typing filter does not apply to pasted text.
    box->SetFilterCharacters(u"0123456789");
    box->SetControlText(u"");
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), 0);
    EXPECT_EQ(Text(), "xy");
    box->SetControlText(u"abcxy");

    // Any clipboard object that is not an LStringWrapper cannot be pasted, so CanPerformEdit is
    // false and PerformEdit fails even over a selection.
    app.GetClipboard()->SetContents(HV::ConstRCPtr<HV::LRefCountedObject>(LTextValidationParams::Create(u"not text").Get()));
    EXPECT_FALSE(box->CanPerformEdit(LClipboard::EditPaste));
    box->SetSelectionRange(0, 0);
    EXPECT_EQ(box->PerformEdit(LClipboard::EditPaste), E_FAIL);
    EXPECT_EQ(Text(), "abcxy");
}

TEST_F(TextBoxTest, EditRequestsReachTheFocusedBoxThroughTheClipboardAtTheNextIdlePass)
{
    Open(u"copy me");
    box->SetFocus(true);
    box->SetSelectionRange(0, 3);
    // As the edit menu delivers its command to the box: no hot key binds it.
    HV::DeliverNotification(HV::ConstRCPtr<HV::LNotificationReceiver>(box), u"NID_EDIT_CUT_REQ", nullptr);
    EXPECT_EQ(Text(), "copy me");
    Idle(1, 0.01);
    EXPECT_EQ(Text(), " me");
    EXPECT_EQ(ClipboardText(), "copy");

    box->SetCaret(3, false);
    HV::DeliverNotification(HV::ConstRCPtr<HV::LNotificationReceiver>(box), u"NID_EDIT_PASTE_REQ", nullptr);
    Idle(1, 0.01);
    EXPECT_EQ(Text(), " mecopy");

    box->SetSelectionRange(0, 2);
    // Requests posted to the application center reach the focused box in the order posted. Copy
    // runs first and takes " me", then delete removes it, leaving "copy".
    HV::GetApplicationNotificationCenter()->PostNotification(u"NID_EDIT_COPY_REQ", nullptr);
    HV::GetApplicationNotificationCenter()->PostNotification(u"NID_EDIT_DELETE_REQ", nullptr);
    Idle(1, 0.01);
    EXPECT_EQ(ClipboardText(), " me");
    EXPECT_EQ(Text(), "copy");
}

TEST_F(TextBoxTest, AnEditCommandThatAHotKeyBindsIsStillPassedOnOnce)
{
    Open(u"bound");
    // Binding Ctrl+C to "NID_EDIT_COPY_REQ" on the root's hot keys is followed by ReregisterIdle
    // before the box takes focus.
    root->GetHotKeys()->GetBindings().AddBinding(KeyCode::FromString(u"Ctrl+C"), u"NID_EDIT_COPY_REQ");
    box->ReregisterIdle();
    box->SetFocus(true);
    box->SetSelectionRange(0, -1);
    const RCPtr<NotificationRecorder> requests = NotificationRecorder::Create();
    // Records "NID_EDIT_COPY_REQ" arriving at both the application center and the root, so any
    // copy the box passes on shows up here.
    requests->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(HV::GetApplicationNotificationCenter()),
                       u"NID_EDIT_COPY_REQ", 0);
    requests->Register(HV::ConstRCPtr<HV::LNotificationDistributor>(root), u"NID_EDIT_COPY_REQ", 0);

    HV::DeliverNotification(HV::ConstRCPtr<HV::LNotificationReceiver>(box), u"NID_EDIT_COPY_REQ", nullptr);
    Idle(1, 0.01);
    // Across both places exactly one request arrives, and the box still copies its whole text,
    // selected by (0, -1).
    ASSERT_EQ(requests->Records().size(), 1u);
    EXPECT_EQ(requests->Records()[0].source, "-");
    EXPECT_EQ(ClipboardText(), "bound");
}

TEST_F(TextBoxTest, TheEditMenuComesFromTheFrameworkTableAndIsEnabledAsTheClipboardAllows)
{
    // Entries in the "Framework" string table give the menu labels, here in French.
    Open(u"abc", StringTable("Framework", {{"EDIT_CUT", "Couper"},
                                           {"EDIT_COPY", "Copier"},
                                           {"EDIT_PASTE", "Coller"},
                                           {"EDIT_DELETE", "Supprimer"}}));
    const RCPtr<HV::LMenuDescriptor>& menu = box->GetMenuDescriptor();
    ASSERT_TRUE(menu);
    // Four entries in a fixed order, each sending the same request notification that the edit
    // tests deliver.
    ASSERT_EQ(menu->GetCount(), 4u);
    const char* labels[] = {"Couper", "Copier", "Coller", "Supprimer"};
    const char* commands[] = {"NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ", "NID_EDIT_DELETE_REQ"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Narrow(menu->GetEntry(i)->GetLabel()), labels[i]);
        EXPECT_EQ(Narrow(menu->GetEntry(i)->GetCommand()), commands[i]);
    }

    box->SetFocus(true);
    SetClipboardText(u"x");
    auto enabled = [&](const char16_t* command) {
        HV::LMenuItemInfo info;
        // UpdateItem returns 0 for each edit command and sets whether it is enabled. An unrelated
        // command, NID_OPEN, gets 1 and stays off.
        const int answer = box->GetMenuItemUpdater()->UpdateItem(
            menu, 0, HV::LNotification::GetNotificationID(command), info);
        return std::to_string(answer) + (info.enabled ? " on" : " off");
    };
    EXPECT_EQ(enabled(u"NID_EDIT_CUT_REQ"), "0 off");
    EXPECT_EQ(enabled(u"NID_EDIT_COPY_REQ"), "0 off");
    // Paste is on because the clipboard holds text. Cut, copy and delete stay off until there is a
    // selection.
    EXPECT_EQ(enabled(u"NID_EDIT_PASTE_REQ"), "0 on");
    EXPECT_EQ(enabled(u"NID_EDIT_DELETE_REQ"), "0 off");
    EXPECT_EQ(enabled(u"NID_OPEN"), "1 off");
    box->SetSelectionRange(0, 0);
    EXPECT_EQ(enabled(u"NID_EDIT_CUT_REQ"), "0 on");
    EXPECT_EQ(enabled(u"NID_EDIT_DELETE_REQ"), "0 on");
}

TEST_F(TextBoxTest, TheProgramsOwnFrameworkTableGivesTheEditMenuItsEnglishTexts)
{
    // Without a string table the labels come from the program's own Framework table.
    Open(u"abc");
    const RCPtr<HV::LMenuDescriptor>& menu = box->GetMenuDescriptor();
    ASSERT_TRUE(menu);
    std::vector<std::string> labels;
    for (std::uint32_t i = 0; i < menu->GetCount(); ++i)
        labels.push_back(Narrow(menu->GetEntry(i)->GetLabel()));
    EXPECT_EQ(labels, (std::vector<std::string>{"Cut", "Copy", "Paste", "Delete"}));
}

} // namespace
} // namespace velmora::test
