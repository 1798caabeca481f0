#pragma once

#include "Controls/ScrollView.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// The payload of "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED": the
// text the box will keep (handlers may replace it), the text it had when
// validation began, and whether it is valid (handlers may clear it).
class LTextValidationParams : public virtual LRefCountedObject
{
public:
    // Both texts start as `text`, valid as true.
    static RCPtr<LTextValidationParams> Create(const String& text);

    const String& GetResultText() const { return m_resultText; }
    void SetResultText(const String& text) { m_resultText = text; }
    const String& GetInitialText() const { return m_initialText; }
    bool IsValid() const { return m_valid; }
    void SetValid(bool valid) { m_valid = valid; }

private:
    explicit LTextValidationParams(const String& text) : m_resultText(text), m_initialText(text) {}

    String m_resultText;
    String m_initialText;
    bool m_valid = true;
};

// The single-line text entry. The text is the control base's text; the box
// keeps a caret and a selection over it (character indices, 0 to the length
// inclusive), edits by keyboard and mouse, filters typed characters, cuts,
// copies, pastes and deletes through the application's clipboard object and
// its edit menu, shows a cue label (look 9) while empty and unfocused,
// blinks its caret while focused, and lets its owner validate the text
// before the focus leaves.
//
// Looks: 0 normal, 1 hover or dragging, 2 empty with cue label, 3 focused,
// 4 focused with hover, 6 disabled, 9 cue label region, 10 selection
// region, 11 selection region with hover.
class LTextBox : public LScrollView
{
public:
    static constexpr double kCaretShownTime = 0.5;   // seconds the caret shows in one blink
    static constexpr double kCaretHiddenTime = 0.3;  // seconds it is hidden
    static constexpr std::int32_t kLabelLook = 9;

    LTextBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LTextBox() override;

    // -- Added virtual operation -------------------------------------------
    // Sets the text (with relayout). 1 when it did not change and nothing
    // else happened; otherwise the client extent follows the text, the
    // selection is cleared, the caret goes to 0 when `moveCaretToStart`,
    // the caret is scrolled into view, the cue label is kept in look 9 and
    // "NID_TEXTBOX_TEXT_CHANGE" is sent: 0.
    virtual int SetEditText(const String& text, bool moveCaretToStart);

    // -- Validation ----------------------------------------------------------
    // Asks the owner through "NID_TEXTBOX_VALIDATING", applies a replaced
    // text while valid, and confirms with "NID_TEXTBOX_VALIDATED" while
    // valid. The payload both notifications carried.
    RCPtr<LTextValidationParams> Validate();

    // -- Selection -------------------------------------------------------------
    void ClearSelection();
    // (0, -1) selects all, first -1 clears; otherwise both ends must lie in
    // [0, length - 1] or nothing happens.
    void SetSelectionRange(std::int32_t first, std::int32_t last);
    void SetSelection(std::int32_t start, std::int32_t length, std::int32_t anchor);
    // Selects between the anchor and `index` and puts the caret at `index`.
    void ExtendSelectionTo(std::int32_t index);
    // E_INVALIDARG outside [0, length]; 0 when the caret moved, 1 when it
    // was there already (and not forced).
    HRESULT SetCaret(std::int32_t position, bool forced);

    // -- Editing ---------------------------------------------------------------
    // Types one character over the selection; dropped at the maximum length.
    void InsertChar(char16_t character);
    void DeleteRange(std::int32_t start, std::int32_t count);
    void DeleteSelection();
    // E_FAIL without a selection or past the maximum length; else 0.
    HRESULT ReplaceSelection(const String& text);

    // -- Positions and geometry -------------------------------------------------
    std::int32_t NextWordPosition() const;
    std::int32_t PreviousWordPosition() const;
    // The caret position nearest a point of the control.
    std::int32_t CharIndexAtPoint(const PointT<double>& point);
    // A character's cell in unscrolled client coordinates; empty outside
    // [0, length].
    RectT<double> GetCharRect(std::int32_t index);
    RectT<double> GetRangeRect(std::int32_t first, std::int32_t last);
    // Where the text lies: look 0's text box, or the whole control.
    RectT<double> GetTextRect();
    // Shows the look of the current state and places the label and
    // selection regions.
    void UpdateLooks();

    // -- State -------------------------------------------------------------------
    std::int32_t GetCaret() const { return m_caret; }
    std::int32_t GetSelectionStart() const { return m_selectionStart; }
    std::int32_t GetSelectionLength() const { return m_selectionLength; }
    std::int32_t GetAnchor() const { return m_anchor; }
    const String& GetLabel() const { return m_label; }
    bool IsCaretShown() const { return m_caretShown; }
    double GetNextBlink() const { return m_nextBlink; }
    PointT<double> GetCaretPosition() const { return {m_caretX, m_caretY}; }
    float GetCaretHeight() const { return m_caretHeight; }

    // -- Set by owners ---------------------------------------------------------
    const String& GetFilterCharacters() const { return m_filterCharacters; }
    void SetFilterCharacters(const String& characters) { m_filterCharacters = characters; }
    bool GetFilterAllows() const { return m_filterAllows; }
    void SetFilterAllows(bool allows) { m_filterAllows = allows; }
    // 0 is unlimited.
    std::int32_t GetMaximumLength() const { return m_maximumLength; }
    void SetMaximumLength(std::int32_t length) { m_maximumLength = length; }
    bool GetFollowCaretHorizontally() const { return m_followCaretX; }
    void SetFollowCaretHorizontally(bool follow) { m_followCaretX = follow; }
    bool GetFollowCaretVertically() const { return m_followCaretY; }
    void SetFollowCaretVertically(bool follow) { m_followCaretY = follow; }
    bool GetLineMode() const { return m_lineMode; }
    void SetLineMode(bool lineMode) { m_lineMode = lineMode; }

    // -- Control operations --------------------------------------------------
    int SetControlText(const String& text) override;
    PointT<double> SetScrollOffset(const PointT<double>& offset) override;
    bool IsEditTarget() const override;
    bool CanPerformEdit(int editCode) override;
    int PerformEdit(int editCode) override;
    HRESULT SetFocus(bool first) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    void ReregisterIdle() override;
    int OnCommand(const RCPtr<LMenuDescriptor>& menu, std::int32_t index, NotificationID command,
                  LMenuItemInfo& state) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& event) override;
    void OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    void OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    void OnIdle() override;
    int PaintBetweenLookPasses(const RCPtr<LRenderer>& renderer) override;
    HRESULT Initialize() override;
    String GetToolTipText() override;
    // Focus leaves only a valid text.
    bool CanReleaseFocus() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

private:
    // The four edit requests of the edit menu: posted to the application
    // notification center, where the clipboard object performs them on the
    // focused edit target at the next idle pass.
    HRESULT OnEditRequest(const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification);
    // Builds the edit menu from the framework string table and makes it the
    // context menu; nothing without that table.
    void BuildEditMenu();
    void UpdateCaretGeometry();
    void ScrollCaretIntoView();
    // Applies an edited text and, when it changed, puts the caret at
    // `caret`.
    void ApplyEdit(const String& text, std::int32_t caret);
    // The selected range as a selection of [start, start + length).
    void SelectSpan(std::int32_t start, std::int32_t length);
    int HandleCharacter(const KeyCode& key);
    void ShiftLeft();
    void ShiftRight();

    ControlHandlerLevel<LTextBox> m_handlers;
    String m_filterCharacters;
    bool m_filterAllows = true;
    String m_label;
    std::int32_t m_caret = 0;
    std::int32_t m_selectionStart = 0;
    std::int32_t m_selectionLength = 0;
    std::int32_t m_anchor = 0;
    std::int32_t m_maximumLength = 0;
    bool m_followCaretX = false;
    bool m_followCaretY = false;
    bool m_lineMode = false;
    float m_caretX = 0;
    float m_caretY = 0;
    std::int32_t m_caretWidth = 0;
    float m_caretHeight = 0;
    bool m_inScrollUpdate = false;
    bool m_caretShown = true;
    double m_nextBlink = 0;
    PointT<double> m_dragPoint{0, 0};  // the clamped pointer of the running drag
};

HV_TYPE_NAME("class HV::LTextValidationParams", LTextValidationParams);
HV_TYPE_NAME("class HV::LTextBox", LTextBox);

} // namespace HV
