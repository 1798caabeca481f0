/*
 * Implements a scrolling text box that keeps its caret, anchor and selection span as character
 * indices. Every edit builds a new string and passes it to SetEditText, which clamps those
 * indices, resizes the client extent, clears the selection and distributes
 * NID_TEXTBOX_TEXT_CHANGE. Geometry comes from TextMeasure, which measures prefixes of the text
 * with the application's measurement renderer; caret and cell positions are content coordinates,
 * so the client offset is subtracted to draw and added to hit test. UpdateLooks weights and clips
 * looks for the disabled, labelled-empty, focused and selected states, while keys, clicks and
 * drags move the caret and selection. Validate runs on Return, on a focus change and when focus
 * would be released, and edit menu requests are reposted to the application notification center.
 */
#include "Controls/TextBox.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "Renderer/Renderer.h"
#include "System/ClipBoard.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace HV {
namespace {

// Bits of the conditions words that Changed and IsOn test, and that UpdateLooks reads for hover.
constexpr std::uint32_t kHasFocus = 0x0001;
constexpr std::uint32_t kLeftDragging = 0x0080;
constexpr std::uint32_t kEnabled = 0x0400;
constexpr std::uint32_t kHoverLook = 0x1000;

// Mouse modifier bits.
constexpr std::int32_t kMouseCtrl = 0x01;
// Shift on a press extends the selection; Ctrl on a click selects a word, as a double click does.
constexpr std::int32_t kMouseShift = 0x08;

// Cell sizes are kept within what a float position still resolves.
constexpr double kCoordinateLimit = 8388608.0;  // 2^23

// The looks.
constexpr std::int32_t kNormalLook = 0;
constexpr std::int32_t kHoverLookIndex = 1;
constexpr std::int32_t kEmptyWithLabelLook = 2;
constexpr std::int32_t kFocusedLook = 3;
constexpr std::int32_t kFocusedHoverLook = 4;
constexpr std::int32_t kDisabledLook = 6;
constexpr std::int32_t kSelectionLook = 10;
constexpr std::int32_t kSelectionHoverLook = 11;

// Key words: key-down bit, virtual key in bits 16 to 23, modifiers above.
constexpr std::uint32_t kDown = KeyCode::kKeyDown;
constexpr std::uint32_t kCtrl = KeyCode::kCtrl;
constexpr std::uint32_t kShift = KeyCode::kShift;
// HandleKey compares whole key words, so Key(kVkLeft, kShift) matches only Shift+Left with the key
// down. Ctrl+Shift+Left is a different value and has its own case.
constexpr std::uint32_t Key(std::uint32_t virtualKey, std::uint32_t modifiers = 0)
{
    return kDown | (virtualKey << 16) | modifiers;
}
constexpr std::uint32_t kVkBack = 0x08;
constexpr std::uint32_t kVkReturn = 0x0D;
constexpr std::uint32_t kVkSpace = 0x20;
constexpr std::uint32_t kVkEnd = 0x23;
constexpr std::uint32_t kVkHome = 0x24;
constexpr std::uint32_t kVkLeft = 0x25;
constexpr std::uint32_t kVkUp = 0x26;
constexpr std::uint32_t kVkRight = 0x27;
constexpr std::uint32_t kVkDown = 0x28;
constexpr std::uint32_t kVkDelete = 0x2E;

// The edit menu: framework string, its English text, the request it posts
// and the clipboard's edit code for that request.
struct EditMenuEntry
{
    const char16_t* stringId;
    const char16_t* english;
    const char16_t* request;
    int editCode;
};
// This order is the item order of the menu built in BuildEditMenu and the order in which
// Initialize registers the request handlers.
constexpr EditMenuEntry kEditMenu[] = {
    {u"EDIT_CUT", u"Cut", u"NID_EDIT_CUT_REQ", LClipboard::EditCut},
    {u"EDIT_COPY", u"Copy", u"NID_EDIT_COPY_REQ", LClipboard::EditCopy},
    {u"EDIT_PASTE", u"Paste", u"NID_EDIT_PASTE_REQ", LClipboard::EditPaste},
    {u"EDIT_DELETE", u"Delete", u"NID_EDIT_DELETE_REQ", LClipboard::EditDelete},
};

// White space as the wide-character classification counts it: the C0
// separators, the space, and Unicode's space characters.
bool IsSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Typed characters: everything but the control characters.
bool IsPrintable(char16_t c)
{
    // Control characters here are those below 0x20 and those from 0x7F to 0x9F, so 0x7F is
    // rejected and 0xA0 is accepted.
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0);
}

bool Changed(const LConditionsParam& record, std::uint32_t bit)
{
    // XOR leaves only the bits that differ. For example, previous 0x0001 and current 0x0401 give
    // 0x0400, so kEnabled changed and kHasFocus did not.
    return ((static_cast<std::uint32_t>(record.GetCurrent()) ^ static_cast<std::uint32_t>(record.GetPrevious())) &
            bit) != 0;
}

bool IsOn(const LConditionsParam& record, std::uint32_t bit)
{
    return (static_cast<std::uint32_t>(record.GetCurrent()) & bit) != 0;
}

double ClampCoordinate(double value)
{
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// Gives look `index` the rectangle, rounded to whole pixels, as its region.
void SetLookRect(LControl& control, std::int32_t index, RectT<double> r)
{
    r.Round();
    LRectRegion region;
    region.AddRect(r);
    control.SetLookRegion(index, region);
}

LClipboard* ApplicationClipboard()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetClipboard().Get() : nullptr;
}

// The clipboard's text; nothing when it holds no text.
std::optional<String> ClipboardText()
{
    LClipboard* clipboard = ApplicationClipboard();
    if (clipboard == nullptr)
        return std::nullopt;
    const ConstRCPtr<LRefCountedObject> contents = clipboard->GetContents();
    // Only a string wrapper counts as text; any other clipboard object gives nothing, which also
    // makes CanPerformEdit refuse Paste.
    const auto* text = dynamic_cast<const LStringWrapper*>(contents.Get());
    if (text == nullptr)
        return std::nullopt;
    return text->GetValue();
}

} // namespace

// ---------------------------------------------------------------------------

RCPtr<LTextValidationParams> LTextValidationParams::Create(const String& text)
{
    return RCPtr<LTextValidationParams>(new LTextValidationParams(text));
}

// ---------------------------------------------------------------------------

LTextBox::LTextBox(const RCPtr<LControl>& parent, const String& name, bool) : LScrollView(parent, name, false)
{
    // The label text is drawn at the scrolled position, under the caret
    // that is drawn at its position minus the scroll offset.
    SetLooksFollowClientOffset(true);
}

LTextBox::~LTextBox() = default;

// -- Text ------------------------------------------------------------------------

int LTextBox::SetEditText(const String& text, bool moveCaretToStart)
{
    const RCPtr<LControl> self(this);
    // When SetText declines the text, nothing below runs: the caret, the selection and the
    // listeners are left untouched, and 1 is returned.
    if (!SetText(text, true))
        return 1;
    // A shorter text must not leave the caret or the anchor past its end.
    const std::int32_t length = text.GetLength();
    // With the caret at 10 and a new text of 4 characters, the caret ends at 4; the anchor is
    // clamped the same way.
    m_caret = std::min(m_caret, length);
    m_anchor = std::min(m_anchor, length);
    if (const RCPtr<LLook> look = GetLook(kNormalLook); look && look->GetText()) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        look->GetText()->GetExtent(width, height);
        // The client extent follows the measured text, and it bounds how far the view can scroll.
        SetClientExtent(width, height);
    }
    // This also resets the anchor to 0; a later SetCaret with no selection puts the anchor back
    // onto the caret.
    ClearSelection();
    if (moveCaretToStart)
        SetCaret(0, true);
    else
        UpdateCaretGeometry();
    ScrollCaretIntoView();
    if (!m_label.IsEmpty()) {
        if (const RCPtr<LLook> label = GetLook(kLabelLook))
            label->SetText(m_label);
        UpdateLooks();
    }
    // Sent after the caret, scroll position and looks are settled, so listeners see the final
    // state.
    Distribute(LNotification::Create(u"NID_TEXTBOX_TEXT_CHANGE", ConstRCPtr<LRefCountedObject>(this)));
    return 0;
}

int LTextBox::SetControlText(const String& text)
{
    return SetEditText(text, true);
}

RCPtr<LTextValidationParams> LTextBox::Validate()
{
    const RCPtr<LControl> self(this);
    // Handlers of NID_TEXTBOX_VALIDATING receive these params as payload, and the validity and
    // result text are read back from them afterwards.
    const RCPtr<LTextValidationParams> params = LTextValidationParams::Create(GetText());
    const ConstRCPtr<LRefCountedObject> payload(params.Get());
    Distribute(LNotification::Create(u"NID_TEXTBOX_VALIDATING", payload));
    // A valid result text that differs replaces the text, keeping the caret in place but clamped
    // to the new length. NID_TEXTBOX_VALIDATED follows only for a valid result.
    if (params->IsValid() && params->GetResultText() != GetText())
        SetEditText(params->GetResultText(), false);
    if (params->IsValid())
        Distribute(LNotification::Create(u"NID_TEXTBOX_VALIDATED", payload));
    return params;
}

// -- Selection --------------------------------------------------------------------

void LTextBox::ClearSelection()
{
    // Looks are redrawn only when a span was shown, but the anchor goes to 0 either way.
    const bool had = m_selectionLength > 0;
    m_selectionStart = 0;
    m_selectionLength = 0;
    m_anchor = 0;
    if (had)
        UpdateLooks();
}

void LTextBox::SelectSpan(std::int32_t start, std::int32_t length)
{
    // An unchanged span causes no redraw; the anchor is never touched here.
    if (start == m_selectionStart && length == m_selectionLength)
        return;
    m_selectionStart = start;
    m_selectionLength = length;
    UpdateLooks();
}

void LTextBox::SetSelectionRange(std::int32_t first, std::int32_t last)
{
    const std::int32_t length = GetText().GetLength();
    // (0, -1) selects everything and anchors at 0, and a first of -1 clears the selection.
    // Otherwise both ends must lie inside the text or nothing changes. The range is inclusive:
    // first 5 and last 2 give start 2 and length 4.
    if (first == 0 && last == -1) {
        SelectSpan(0, length);
        m_anchor = 0;
        return;
    }
    if (first == -1) {
        ClearSelection();
        return;
    }
    if (first < 0 || first >= length || last < 0 || last >= length)
        return;
    const std::int32_t start = std::min(first, last);
    SelectSpan(start, std::max(first, last) - start + 1);
    m_anchor = start;
}

void LTextBox::SetSelection(std::int32_t start, std::int32_t length, std::int32_t anchor)
{
    // A positive length goes through SetSelectionRange's bound checks: start 2 with length 3
    // becomes the range 2 to 4. A span reaching past the end leaves the selection as it was, but
    // the anchor below is still stored.
    if (length > 0)
        SetSelectionRange(start, start + length - 1);
    else
        SelectSpan(start, 0);
    m_anchor = anchor;
}

void LTextBox::ExtendSelectionTo(std::int32_t index)
{
    // The span runs from the anchor to index on either side. With anchor 3, index 7 selects 3 to
    // 6, index 1 selects 1 and 2, and index 3 leaves an empty span at 3. The caret then lands on
    // index.
    SetSelection(std::min(m_anchor, index), std::abs(index - m_anchor), m_anchor);
    SetCaret(index, false);
}

HRESULT LTextBox::SetCaret(std::int32_t position, bool forced)
{
    // Valid positions run from 0 to the length inclusive; the length itself means after the last
    // character.
    if (position < 0 || position > GetText().GetLength())
        return E_INVALIDARG;
    // At the same position and not forced, nothing is redrawn and 1 is returned; with no selection
    // the anchor is pulled back onto the caret.
    if (position == m_caret && !forced) {
        if (m_selectionLength == 0)
            m_anchor = m_caret;
        return 1;
    }
    const bool moved = position != m_caret;
    m_caret = position;
    if (m_selectionLength == 0)
        m_anchor = m_caret;
    UpdateCaretGeometry();
    ScrollCaretIntoView();
    m_caretShown = true;
    // Restarts the blink in its shown phase, so a caret that has just moved is visible at once.
    m_nextBlink = ApplicationTime() + kCaretShownTime;
    Invalidate({0, 0, m_placement.width, m_placement.height}, true);
    // Returns 0 for a real move and 1 for a forced refresh at the same place.
    return moved ? 0 : 1;
}

// -- Editing ----------------------------------------------------------------------

void LTextBox::ApplyEdit(const String& text, std::int32_t caret)
{
    // The caret is placed only if SetEditText accepted the text.
    if (SetEditText(text, false) == 0)
        SetCaret(caret, true);
}

void LTextBox::InsertChar(char16_t character)
{
    String text = GetText();
    std::int32_t caret = m_caret;
    const bool hadSelection = m_selectionLength > 0;
    // Typing over a selection removes the selection first, and the character goes in at its start.
    if (hadSelection) {
        text = text.Left(static_cast<std::uint32_t>(m_selectionStart)) +
               text.MidToEnd(m_selectionStart + m_selectionLength);
        caret = m_selectionStart;
    }
    // The limit is checked after the selection is gone, and a limit of 0 or less means no limit.
    // With limit 5 and "abcde" with "bc" selected, the text becomes "ade" and the character goes
    // in; with no selection nothing changes.
    if (m_maximumLength > 0 && text.GetLength() >= m_maximumLength) {
        if (hadSelection)
            ApplyEdit(text, caret);
        return;
    }
    text.Insert(caret, &character, 1);
    ApplyEdit(text, caret + 1);
}

void LTextBox::DeleteRange(std::int32_t start, std::int32_t count)
{
    const String& text = GetText();
    // The caret ends at start, where the removed span began.
    ApplyEdit(text.Left(static_cast<std::uint32_t>(start)) + text.MidToEnd(start + count), start);
}

void LTextBox::DeleteSelection()
{
    if (m_selectionLength > 0)
        DeleteRange(m_selectionStart, m_selectionLength);
}

HRESULT LTextBox::ReplaceSelection(const String& replacement)
{
    if (m_selectionLength <= 0)
        return E_FAIL;
    const String& text = GetText();
    // Fails when the result would exceed the limit: length 10, selection 3 and replacement 4 give
    // 11 against a limit of 10.
    if (m_maximumLength > 0 &&
        text.GetLength() - m_selectionLength + replacement.GetLength() > m_maximumLength)
        return E_FAIL;
    const std::int32_t start = m_selectionStart;
    const String edited =
        text.Left(static_cast<std::uint32_t>(start)) + replacement + text.MidToEnd(start + m_selectionLength);
    ApplyEdit(edited, start + replacement.GetLength());
    ClearSelection();
    return 0;
}

// -- Edit targets -------------------------------------------------------------------

bool LTextBox::IsEditTarget() const
{
    return true;
}

bool LTextBox::CanPerformEdit(int editCode)
{
    switch (editCode) {
    case LClipboard::EditDelete:
    case LClipboard::EditCut:
    case LClipboard::EditCopy:
        // Cut, Copy and Delete need a non-empty selection.
        return m_selectionLength > 0;
    case LClipboard::EditPaste: {
        const std::optional<String> pasted = ClipboardText();
        if (!pasted)
            return false;
        // Paste needs clipboard text that still fits within the limit once the selection is
        // replaced, using the same sum as PerformEdit and ReplaceSelection.
        return m_maximumLength <= 0 ||
               GetText().GetLength() - m_selectionLength + pasted->GetLength() <= m_maximumLength;
    }
    default:
        return false;
    }
}

int LTextBox::PerformEdit(int editCode)
{
    const RCPtr<LControl> self(this);
    switch (editCode) {
    case LClipboard::EditCopy:
    case LClipboard::EditCut: {
        LClipboard* clipboard = ApplicationClipboard();
        if (m_selectionLength <= 0 || clipboard == nullptr)
            return E_FAIL;
        const String selected = GetText().Mid(m_selectionStart, static_cast<std::uint32_t>(m_selectionLength));
        // The selected characters go to the clipboard as a new string wrapper before Cut removes
        // them.
        clipboard->SetContents(ConstRCPtr<LRefCountedObject>(new LStringWrapper(selected)));
        if (editCode == LClipboard::EditCut)
            DeleteSelection();
        return 0;
    }
    case LClipboard::EditDelete:
        if (m_selectionLength <= 0)
            return E_FAIL;
        DeleteSelection();
        return 0;
    case LClipboard::EditPaste: {
        const std::optional<String> pasted = ClipboardText();
        if (!pasted)
            return E_FAIL;
        if (m_selectionLength > 0)
            return ReplaceSelection(*pasted);
        String text = GetText();
        // Without a selection the pasted text goes in at the caret, and the caret ends just after
        // it.
        if (m_maximumLength > 0 && text.GetLength() + pasted->GetLength() > m_maximumLength)
            return E_FAIL;
        const std::int32_t caret = m_caret;
        text.Insert(caret, *pasted);
        ApplyEdit(text, caret + pasted->GetLength());
        return 0;
    }
    default:
        return E_FAIL;
    }
}

int LTextBox::OnCommand(const RCPtr<LMenuDescriptor>&, std::int32_t, NotificationID command, LMenuItemInfo& state)
{
    // Only the four edit requests are answered, each with 0, and their enabled state comes from
    // the application clipboard's CanPerformEdit; with no clipboard they are disabled. Any other
    // command gives 1.
    const NotificationID id = LNotification::GetNotificationID(command);
    for (const EditMenuEntry& entry : kEditMenu) {
        if (id != LNotification::GetNotificationID(entry.request))
            continue;
        LClipboard* clipboard = ApplicationClipboard();
        state.enabled = clipboard != nullptr && clipboard->CanPerformEdit(entry.editCode);
        return 0;
    }
    return 1;
}

HRESULT LTextBox::OnEditRequest(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification)
{
    if (!notification)
        return 0;
    const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    // Posts the request unchanged, ID and payload, to the application notification center; 1 is
    // returned even when there is no center.
    if (center)
        center->PostNotification(notification->GetID(), notification->GetPayload());
    return 1;
}

void LTextBox::BuildEditMenu()
{
    // The application keeps an empty table when the program brought no
    // framework strings.
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // With no application or no framework string table, no menu is set.
    if (application == nullptr || !application->GetFrameworkStringTable())
        return;
    const LStringTable& table = *application->GetFrameworkStringTable();
    Array<StringTableEntry> entries;
    table.GetEntries(entries);
    if (entries.GetCount() == 0)
        return;
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    std::uint32_t index = 0;
    for (const EditMenuEntry& entry : kEditMenu) {
        String label;
        // A string missing from the table falls back to the entry's English text.
        if (!table.GetString(entry.stringId, label))
            label = entry.english;
        menu->InsertItem(index++, label, entry.request, true, false);
    }
    SetMenuDescriptor(menu);
}

void LTextBox::ReregisterIdle()
{
    BuildEditMenu();
    LScrollView::ReregisterIdle();
}

// -- Geometry -------------------------------------------------------------------------

RectT<double> LTextBox::GetTextRect()
{
    const RCPtr<LLook> look = GetLook(kNormalLook);
    // Uses the normal look's text rectangle when that look has text; otherwise it uses the whole
    // control, placed at the origin.
    if (look && look->GetText()) {
        const RectT<LONG>& r = look->GetTextRect();
        return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                static_cast<double>(r.height)};
    }
    return {0, 0, m_placement.width, m_placement.height};
}

namespace {

// What the geometry of one text box's characters is measured with.
struct TextMeasure
{
    explicit TextMeasure(LTextBox& box)
    {
        // Look 0 is the normal look. Without its text, firstLine stays empty and the box's own
        // font is used.
        const RCPtr<LLook> look = box.GetLook(0);
        if (look && look->GetText()) {
            text = look->GetText();
            font = text->GetFont();
            firstLine = text->GetLine(0);
        } else {
            font = box.GetFont();
        }
        renderer = LFrameworkApp::GetMeasurementRendererOfApp();
    }

    RectT<float> Measure(const String& s) const
    {
        // This empty rectangle makes Width return 0 for an empty string and whenever nothing can
        // measure.
        if (!renderer || !font || s.IsEmpty())
            return {};
        return renderer->MeasureString(s, font);
    }
    // The advance of a string: its right edge.
    double Width(const String& s) const
    {
        const RectT<float> r = Measure(s);
        // For example, a measured x of 1.5 and a width of 20 give 21.5.
        return static_cast<double>(r.x) + r.width;
    }
    double LineHeight() const
    {
        LONG height = 0;
        LONG ascent = 0;
        LONG descent = 0;
        if (renderer && font)
            renderer->GetFontMetrics(font, height, ascent, descent);
        // Returns 0 when there is no renderer or font; ascent and descent are not used.
        return height;
    }

    RCPtr<LFontText> text;
    ConstRCPtr<LFont> font;
    RectT<float> firstLine;
    ConstRCPtr<LMeasurementRenderer> renderer;
};

} // namespace

void LTextBox::UpdateCaretGeometry()
{
    const TextMeasure measure(*this);
    const RectT<double> textRect = GetTextRect();
    const String& text = GetText();
    // The caret's x is the advance of the text before it, less one pixel: text rect x 4, first
    // line x 0 and a prefix width of 30 give 33. These are content coordinates, so painting
    // subtracts the scroll offset.
    const double before = m_caret > 0 ? measure.Width(text.Left(static_cast<std::uint32_t>(m_caret))) : 0;
    m_caretX = static_cast<float>(textRect.x + measure.firstLine.x + before - 1);
    m_caretY = static_cast<float>(textRect.y + measure.firstLine.y);
    m_caretWidth = 1;
    m_caretHeight = static_cast<float>(measure.LineHeight());
}

RectT<double> LTextBox::GetCharRect(std::int32_t index)
{
    const String& text = GetText();
    // The end position is allowed. Its cell measures an empty string, so it comes out with width
    // -1 and height 0.
    if (index < 0 || index > text.GetLength())
        return {};
    const TextMeasure measure(*this);
    const RectT<double> textRect = GetTextRect();
    const double before = index > 0 ? measure.Width(text.Left(static_cast<std::uint32_t>(index))) : 0;
    const RectT<float> cell = measure.Measure(text.Mid(index, 1));
    return {textRect.x + measure.firstLine.x + before, textRect.y + measure.firstLine.y,
            ClampCoordinate(static_cast<double>(cell.width) - 1), ClampCoordinate(cell.height)};
}

RectT<double> LTextBox::GetRangeRect(std::int32_t first, std::int32_t last)
{
    // Includes both characters and does not depend on argument order: it runs from the lower
    // cell's left to the higher cell's right edge.
    const RectT<double> a = GetCharRect(std::min(first, last));
    const RectT<double> b = GetCharRect(std::max(first, last));
    return {a.x, a.y, b.x + b.width - a.x, std::max(a.height, b.height)};
}

std::int32_t LTextBox::CharIndexAtPoint(const PointT<double>& point)
{
    const RectT<double> textRect = GetTextRect();
    const PointT<double>& offset = GetClientOffset();
    // The point is clamped into the text rectangle and then shifted by the scroll offset into
    // content coordinates.
    const double x = std::clamp(point.x, textRect.x, textRect.x + textRect.width) + ClampCoordinate(offset.x);
    const double y = std::clamp(point.y, textRect.y, textRect.y + textRect.height) + ClampCoordinate(offset.y);
    const TextMeasure measure(*this);
    String lineText = GetText();
    if (measure.text) {
        const int lines = measure.text->GetLineCount();
        int line = 0;
        const double firstBottom = textRect.y + measure.firstLine.height;
        const double lineHeight = measure.LineHeight();
        if (y >= firstBottom && lineHeight > 0)
            line = static_cast<int>((y - firstBottom) / lineHeight) + 1;
        line = std::clamp(line, 0, std::max(lines - 1, 0));
        lineText = measure.text->GetLineText(line);
    }
    const std::int32_t length = lineText.GetLength();
    std::int32_t lo = 0;
    std::int32_t hi = length - 1;
    // Binary search over the cells. A point right of a cell searches higher and a point left of it
    // searches lower. Inside a cell, the left half gives that index and the right half the next
    // one: cell x 10, width 8 and point x 15 lie past the middle at 14, so the result is mid + 1.
    while (lo <= hi) {
        const std::int32_t mid = (lo + hi) / 2;
        const RectT<double> cell = GetCharRect(mid);
        if (x > cell.x + cell.width)
            lo = mid + 1;
        else if (cell.x > x)
            hi = mid - 1;
        else
            return cell.x + cell.width * 0.5 > x ? mid : mid + 1;
    }
    // When no cell contains x, a search that ends past the last cell gives the length; any other
    // end gives 0.
    return lo < length ? 0 : length;
}

void LTextBox::ScrollCaretIntoView()
{
    // Skipped unless both follow flags are set, and also during layout, during scrolling, or while
    // this box's own SetScrollOffset is still in progress.
    if (!m_followCaretX || !m_followCaretY || IsInLayoutUpdate() || IsScrolling() || m_inScrollUpdate)
        return;
    const RectT<double> textRect = GetTextRect();
    const PointT<double> offset = GetClientOffset();
    PointT<double> wanted = offset;
    // Only the horizontal offset moves, and it leaves 3 pixels between the caret and the edge.
    // With a text rect from 0 to 100, offset 0, caret x 120 and width 1, the offset becomes 24. On
    // the left the offset never goes below 0.
    if (m_caretX - offset.x < textRect.x)
        wanted.x = std::max(0.0, m_caretX - textRect.x - 3);
    else if (m_caretX + m_caretWidth - offset.x > textRect.x + textRect.width)
        wanted.x = m_caretX + m_caretWidth - (textRect.x + textRect.width) + 3;
    else
        return;
    SetScrollOffset(wanted);
    UpdateCaretGeometry();
    UpdateLooks();
}

PointT<double> LTextBox::SetScrollOffset(const PointT<double>& offset)
{
    const RCPtr<LControl> self(this);
    // The flag stays set while the base scrolls, so ScrollCaretIntoView does nothing meanwhile.
    // The old value is restored rather than cleared, so nested calls keep it.
    const bool wasInUpdate = std::exchange(m_inScrollUpdate, true);
    const PointT<double> result = LScrollView::SetScrollOffset(offset);
    m_inScrollUpdate = wasInUpdate;
    // While the left button drags, the selection follows the character now under the stored drag
    // point, so a scroll during a drag grows the selection.
    if (m_dragging[0])
        ExtendSelectionTo(CharIndexAtPoint(m_dragPoint));
    else
        UpdateLooks();
    return result;
}

// -- Looks ------------------------------------------------------------------------------

void LTextBox::UpdateLooks()
{
    // Disabled overrides everything: all regions are reset and only the disabled look is weighted.
    if (!IsEnabled(true)) {
        ResetLookRegions();
        SetLookWeight(kDisabledLook, 1, true);
        return;
    }
    // A left drag counts as hover even after the pointer has left the box.
    const bool hover = (GetConditions() & kHoverLook) != 0 || m_dragging[0];
    // When unfocused and empty with a label, the label look covers the width of the label's first
    // line and the empty look gets the rest. A missing or empty label text leaves the looks as
    // they were.
    if (!HasFocus() && GetText().IsEmpty() && !m_label.IsEmpty()) {
        const RCPtr<LLook> label = GetLook(kLabelLook);
        if (!label || !label->GetText() || label->GetText()->GetText().IsEmpty())
            return;
        const RectT<double> textRect = GetTextRect();
        const RectT<float>& line = label->GetText()->GetLine(0);
        SetLookRect(*this, kLabelLook, {textRect.x, textRect.y, line.width, textRect.height});
        SetLookRegionComplement(kEmptyWithLabelLook, kLabelLook);
        SetLookWeight(kEmptyWithLabelLook, 1, true);
        SetLookWeight(kLabelLook, 1, false);
        return;
    }
    const std::int32_t base = HasFocus() ? (hover ? kFocusedHoverLook : kFocusedLook)
                                         : (hover ? kHoverLookIndex : kNormalLook);
    if (HasFocus() && m_selectionLength > 0) {
        const std::int32_t selection = hover ? kSelectionHoverLook : kSelectionLook;
        // The selection rectangle is computed in content coordinates and moved into view
        // coordinates by the scroll offset.
        RectT<double> r = GetRangeRect(m_selectionStart, m_selectionStart + m_selectionLength - 1);
        r.x -= GetClientOffset().x;
        r.y -= GetClientOffset().y;
        ResetLookRegions();
        SetLookRect(*this, selection, r);
        SetLookRegionComplement(base, selection);
        SetLookWeight(base, 1, true);
        SetLookWeight(selection, 1, false);
        return;
    }
    ResetLookRegions();
    SetLookWeight(base, 1, true);
}

// -- Focus ----------------------------------------------------------------------------------

HRESULT LTextBox::SetFocus(bool first)
{
    const RCPtr<LControl> self(this);
    // A box that already has focus validates before the call goes on, but the validation result
    // does not stop the call.
    if (HasFocus())
        Validate();
    return LScrollView::SetFocus(first);
}

bool LTextBox::CanReleaseFocus()
{
    // Focus can be released only when validation passes, and the same Validate call may also
    // replace the text.
    return Validate()->IsValid();
}

void LTextBox::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const RCPtr<LControl> self(this);
    LScrollView::OnConditionsChanged(record);
    if (!record)
        return;
    const RCPtr<LRootWindow> window = GetRootWindow();
    // On gaining focus the box takes text input, brings the caret into view and starts the idle
    // calls that drive the blink.
    if (Changed(*record, kHasFocus) && IsOn(*record, kHasFocus)) {
        if (window)
            window->SetTextInputFocus(true, this, 0);
        ScrollCaretIntoView();
        UpdateLooks();
        m_nextBlink = ApplicationTime() + kCaretShownTime;
        Invalidate({0, 0, m_placement.width, m_placement.height}, true);
        BeginIdleRequest();
    } else if (Changed(*record, kHasFocus)) {
        if (window)
            window->SetTextInputFocus(false, this, 0);
        EndIdleRequest();
        m_caretShown = false;
        SetScrollOffset({0, 0});
        UpdateLooks();
        Invalidate({0, 0, m_placement.width, m_placement.height}, true);
    } else {
        if (Changed(*record, kHoverLook) && IsOn(*record, kHoverLook))
            SetCursor(GetCursorByName(u"UI_CURSOR_IBEAM"));
        // The end of a left drag stops any kinetic scroll that OnLeftDrag started.
        if (Changed(*record, kLeftDragging) && !IsOn(*record, kLeftDragging)) {
            StopKineticScroll(0);
            StopKineticScroll(1);
        }
    }
    if (Changed(*record, kHoverLook | kHasFocus | kEnabled) ||
        (Changed(*record, kLeftDragging) && !IsOn(*record, kLeftDragging)))
        UpdateLooks();
}

// -- Pointer ------------------------------------------------------------------------------------

void LTextBox::OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& event)
{
    LScrollView::OnLeftButtonDown(event);
    if (!event)
        return;
    const PointT<LONG>& p = event->GetPoint();
    // The press point is turned into a character index; with Shift held, the selection runs from
    // the unchanged anchor to that index.
    const std::int32_t index = CharIndexAtPoint({static_cast<double>(p.x), static_cast<double>(p.y)});
    if ((event->GetModifiers() & kMouseShift) != 0) {
        ExtendSelectionTo(index);
        return;
    }
    ClearSelection();
    SetCaret(index, false);
    // The anchor is set even when SetCaret found the caret already there, so a following drag
    // extends from the pressed character.
    m_anchor = index;
}

void LTextBox::OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event)
{
    LScrollView::OnLeftDrag(event);
    // Acts only while m_dragging[0] is set.
    if (!event || !m_dragging[0])
        return;
    const RectT<double> textRect = GetTextRect();
    const double left = std::trunc(textRect.x);
    const double right = std::trunc(textRect.x + textRect.width);
    const double top = std::trunc(textRect.y);
    const double bottom = std::trunc(textRect.y + textRect.height);
    const PointT<LONG>& p = event->GetPoint();
    // The drag point is clamped into the truncated text rectangle and stored so that
    // SetScrollOffset can reuse it.
    m_dragPoint = {std::clamp(static_cast<double>(p.x), left, right), std::clamp(static_cast<double>(p.y), top, bottom)};
    ExtendSelectionTo(CharIndexAtPoint(m_dragPoint));
    if (!m_followCaretX)
        return;
    const double x = m_dragPoint.x;
    // The scroll range is the client width minus the visible width plus 3, and never below 0.
    const double maximum = std::max(0.0, GetClientExtent().x - textRect.width + 3);
    // Within 20 pixels of an edge a kinetic scroll starts, faster the deeper the pointer goes.
    // With the right edge at 100, x 95 gives (95 - 80 + 1) * 5 = 80; with the left edge at 0, x 5
    // gives -70. Elsewhere the scroll stops.
    if (x > right - 20)
        StartKineticScroll(0, (x - (right - 20) + 1) * 5, maximum, 0, nullptr);
    else if (x < left + 20)
        StartKineticScroll(0, (x - (left + 20) + 1) * 5, maximum, 0, nullptr);
    else
        StopKineticScroll(0);
}

void LTextBox::OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event)
{
    LScrollView::OnLeftClicked(event);
    // Only a double click or a Ctrl click selects a word.
    if (!event || (event->GetDoubleClick() == 0 && (event->GetModifiers() & kMouseCtrl) == 0))
        return;
    ClearSelection();
    const String& text = GetText();
    // A caret on a word's first character already stands at the word's
    // start; stepping back from there would select the word before it.
    const char16_t* c = text.GetData();
    const bool atWordStart =
        m_caret < text.GetLength() && !IsSpace(c[m_caret]) && (m_caret == 0 || IsSpace(c[m_caret - 1]));
    SetCaret(atWordStart ? m_caret : PreviousWordPosition(), false);
    // NextWordPosition includes the spaces after the word, so they are trimmed here. For "ab cd"
    // with the caret at 1, the caret goes to 0, the end comes back as 3 and is trimmed to 2,
    // selecting "ab".
    std::int32_t end = NextWordPosition();
    while (end > m_caret && IsSpace(text.GetData()[end - 1]))
        --end;
    ExtendSelectionTo(end);
}

// -- Words ------------------------------------------------------------------------------------------

std::int32_t LTextBox::NextWordPosition() const
{
    const String& text = GetText();
    const char16_t* c = text.GetData();
    const std::int32_t length = text.GetLength();
    // Skips spaces, then a word, then the spaces after it: in "ab cd", position 0 gives 3 and
    // position 3 gives 5.
    std::int32_t i = m_caret;
    while (i < length && IsSpace(c[i]))
        ++i;
    while (i < length && !IsSpace(c[i]))
        ++i;
    while (i < length && IsSpace(c[i]))
        ++i;
    return i;
}

std::int32_t LTextBox::PreviousWordPosition() const
{
    if (m_caret <= 0)
        return 0;
    const char16_t* c = GetText().GetData();
    // Starts on the character before the caret, skips spaces backward, then the word, and steps
    // forward off a space. In "ab cd", caret 5 gives 3 and caret 2 gives 0.
    std::int32_t i = m_caret - 1;
    while (i > 0 && IsSpace(c[i]))
        --i;
    while (i > 0 && !IsSpace(c[i]))
        --i;
    return IsSpace(c[i]) ? i + 1 : i;
}

// -- Keys ----------------------------------------------------------------------------------------------

int LTextBox::HandleCharacter(const KeyCode& key)
{
    // The character sits in the low bits of the key code.
    const char16_t character = static_cast<char16_t>(key.code & KeyCode::kCharacterMask);
    // Control characters, tab included, are not handled here and give 1.
    if (!IsPrintable(character) || character == u'\t')
        return 1;
    if (!m_filterCharacters.IsEmpty()) {
        // With m_filterAllows set, only listed characters go in; with it clear, listed characters
        // are refused. A refused character is still reported as handled, with 0.
        const bool listed = m_filterCharacters.FindOneOf(String(character).GetData(), 0) >= 0;
        if (listed != m_filterAllows)
            return 0;
    }
    InsertChar(character);
    return 0;
}

void LTextBox::ShiftLeft()
{
    if (m_caret <= 0)
        return;
    // Without a selection, the character left of the caret is selected and anchored at the caret.
    // With the anchor at or right of the caret the span grows left; otherwise it shrinks from the
    // right. Anchor 2, caret 5 and span 2 to 4 become span 2 to 3 with caret 4.
    if (m_selectionLength == 0)
        SetSelection(m_caret - 1, 1, m_caret);
    else if (m_anchor >= m_caret)
        SetSelection(m_selectionStart - 1, m_selectionLength + 1, m_anchor);
    else
        SetSelection(m_selectionStart, m_selectionLength - 1, m_anchor);
    SetCaret(m_caret - 1, false);
}

void LTextBox::ShiftRight()
{
    if (m_caret >= GetText().GetLength())
        return;
    // The mirror of ShiftLeft: the span grows right when the anchor is at or left of the caret.
    if (m_selectionLength == 0)
        SetSelection(m_caret, 1, m_caret);
    else if (m_anchor <= m_caret)
        SetSelection(m_selectionStart, m_selectionLength + 1, m_anchor);
    else
        SetSelection(m_selectionStart + 1, m_selectionLength - 1, m_anchor);
    SetCaret(m_caret + 1, false);
}

int LTextBox::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return 1;
    const RCPtr<LControl> self(this);
    const KeyCode code = key->GetKeyCode();
    if (code.IsEmpty())
        return 1;
    // Key words without a virtual key carry a typed character.
    if (code.GetVirtualKey() == 0)
        return HandleCharacter(code);
    const std::int32_t length = GetText().GetLength();
    switch (code.code) {
    // At either end the caret stays, and the anchor comes back onto it as
    // after any move without Shift.
    case Key(kVkLeft):
        ClearSelection();
        SetCaret(std::max(m_caret - 1, 0), false);
        return 0;
    case Key(kVkRight):
        ClearSelection();
        SetCaret(std::min(m_caret + 1, length), false);
        return 0;
    case Key(kVkUp): case Key(kVkUp, kShift): case Key(kVkUp, kCtrl): case Key(kVkUp, kCtrl | kShift):
    case Key(kVkDown): case Key(kVkDown, kShift): case Key(kVkDown, kCtrl): case Key(kVkDown, kCtrl | kShift):
        // Up and Down, with any of these modifiers, are taken only in line mode.
        return m_lineMode ? 0 : 1;
    case Key(kVkLeft, kShift):
        ShiftLeft();
        return 0;
    case Key(kVkRight, kShift):
        ShiftRight();
        return 0;
    case Key(kVkLeft, kCtrl):
        ClearSelection();
        SetCaret(PreviousWordPosition(), false);
        return 0;
    case Key(kVkRight, kCtrl):
        ClearSelection();
        SetCaret(NextWordPosition(), false);
        return 0;
    case Key(kVkLeft, kCtrl | kShift):
        ExtendSelectionTo(PreviousWordPosition());
        return 0;
    case Key(kVkRight, kCtrl | kShift):
        ExtendSelectionTo(NextWordPosition());
        return 0;
    case Key(kVkHome):
        ClearSelection();
        SetCaret(0, false);
        return 0;
    case Key(kVkEnd):
        ClearSelection();
        SetCaret(length, false);
        return 0;
    case Key(kVkHome, kShift):
        if (m_caret > 0) {
            // Selects from the start up to the anchor: anchor 4 selects 0 to 3, and the caret goes
            // to 0.
            SetSelection(0, m_anchor, m_anchor);
            SetCaret(0, false);
        }
        return 0;
    case Key(kVkEnd, kShift):
        if (m_caret < length) {
            // Selects from the anchor to the end and puts the caret at the end.
            SetSelection(m_anchor, length - m_anchor, m_anchor);
            SetCaret(length, false);
        }
        return 0;
    case Key(kVkBack):
    // Shift+Delete deletes backward, like Backspace.
    case Key(kVkDelete, kShift):
        if (m_selectionLength > 0)
            DeleteSelection();
        else if (m_caret > 0)
            DeleteRange(m_caret - 1, 1);
        return 0;
    case Key(kVkDelete):
        if (m_selectionLength > 0)
            DeleteSelection();
        else if (m_caret < length)
            DeleteRange(m_caret, 1);
        return 0;
    // Without a selection, Ctrl+Delete removes everything from the caret to the end.
    case Key(kVkDelete, kCtrl):
        if (m_selectionLength > 0)
            DeleteSelection();
        else if (m_caret < length)
            DeleteRange(m_caret, length - m_caret);
        return 0;
    case Key(kVkReturn):
        // Return validates and gives 1 when the text is valid, 0 when not.
        return Validate()->IsValid() ? 1 : 0;
    default:
        break;
    }
    if ((code.code & kDown) == 0)
        return 0;
    const std::uint32_t virtualKey = code.GetVirtualKey();
    // Other key-downs give 0 for space, digits and letters pressed without Ctrl, Alt or Command,
    // and 1 for everything else: Ctrl+A gives 1.
    const bool typing = virtualKey == kVkSpace || (virtualKey >= '0' && virtualKey <= '9') ||
                        (virtualKey >= 'A' && virtualKey <= 'Z');
    const bool commandHeld = (code.code & (KeyCode::kCtrl | KeyCode::kAlt | KeyCode::kCommand)) != 0;
    return typing && !commandHeld ? 0 : 1;
}

// -- Idle and painting ----------------------------------------------------------------------------------

void LTextBox::OnIdle()
{
    LScrollView::OnIdle();
    if (!HasFocus())
        return;
    const double now = ApplicationTime();
    // The caret toggles once the blink time is reached, and the shown and hidden phases have
    // separate durations.
    if (now < m_nextBlink)
        return;
    m_caretShown = !m_caretShown;
    m_nextBlink = now + (m_caretShown ? kCaretShownTime : kCaretHiddenTime);
    Invalidate({0, 0, m_placement.width, m_placement.height}, true);
}

int LTextBox::PaintBetweenLookPasses(const RCPtr<LRenderer>& renderer)
{
    LScrollView::PaintBetweenLookPasses(renderer);
    if (!renderer || !HasFocus() || !m_caretShown)
        return 0;
    const PointT<double>& offset = GetClientOffset();
    // The stored caret coordinates are content coordinates, so the scroll offset is removed before
    // drawing.
    const float x = static_cast<float>(m_caretX - offset.x);
    const float y = static_cast<float>(m_caretY - offset.y);
    DWORD under = 0;
    GetColorAtPoint(under, {static_cast<LONG>(x), static_cast<LONG>(y)}, GetFirstWeightedLook());
    // Takes the mean of the red, green and blue bytes under the caret: 0xFF202020 gives 32, which
    // is below 129, so the caret is drawn white; lighter backgrounds get a black caret.
    const DWORD average = (((under >> 16) & 0xFF) + ((under >> 8) & 0xFF) + (under & 0xFF)) / 3;
    ColorT color;
    color.FromARGB(average < 129 ? 0xFFFFFFFF : 0xFF000000);
    renderer->DrawLine({x, y}, {x, y + m_caretHeight}, color, 1.0f);
    return 0;
}

// -- Creation ------------------------------------------------------------------------------------------

HRESULT LTextBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const HRESULT result = LScrollView::ApplyDescriptor(descriptor);
    const ConstRCPtr<LStringTable> table = GetStringTable();
    String label;
    // A label is read only when the string table has LABEL. The current text is then set again,
    // which moves the caret to the start and notifies listeners.
    if (table && table->GetString(u"LABEL", label)) {
        SetControlText(GetText());
        m_label = label;
        if (!m_label.IsEmpty()) {
            if (const RCPtr<LLook> look = GetLook(kLabelLook))
                look->SetText(m_label);
            UpdateLooks();
        }
    }
    return result;
}

HRESULT LTextBox::Initialize()
{
    if (LScrollView::Initialize() < 0)
        return 0;
    SetTextInputFlag(true);
    UpdateCaretGeometry();
    // The edit menu's requests reach the clipboard object whether or not a
    // hot key binds them: the menu delivers them here, and they go on to
    // the application notification center.
    auto& table = m_handlers.Create(*this);
    int line = 40;
    for (const EditMenuEntry& entry : kEditMenu)
        ThrowIfRegistrationFailed(table.RegisterDirect(&LTextBox::OnEditRequest, entry.request),
                                  "HV::LTextBox::Initialize", "Controls\\TextBox", line++);
    return 0;
}

String LTextBox::GetToolTipText()
{
    // In line mode the base tooltip is used unchanged.
    if (m_lineMode)
        return LScrollView::GetToolTipText();
    return TruncatedTextToolTip(*this, LScrollView::GetToolTipText());
}

// -- Notifications ----------------------------------------------------------------------------------------

HRESULT LTextBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification)
{
    // This box's handler table is offered the notification, with a fallback that defers to
    // LScrollView.
    return m_handlers.Offer(*this, source, notification,
                            [&] { return LScrollView::OnNotification(source, notification); });
}

HRESULT LTextBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The source and name pair is removed both from this box's table and from the base.
    m_handlers.Remove(source, name);
    return LScrollView::Unregister(source, name);
}

} // namespace HV
