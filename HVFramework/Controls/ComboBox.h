#pragma once

#include "Controls/DropDownControl.h"
#include "Controls/ListBox.h"
#include "Controls/TextBox.h"
#include "ObjectBase/TypeName.h"

#include <cstdint>

namespace HV {

// The framework's combo box ("Framework.ComboBox", "Framework.ComboTextBox").
// Its "listBox" part is the drop-down list, kept in popup mode; its
// optional "textBox" part is where the user types. The combo box shows the
// selected item's text as its own, opens the list on a press or on Down and
// Return, places it below or above itself by the room in the window, and
// reports a new selection with "NID_SELECTION_CHANGE". The items are the
// list's; the combo box keeps only the selected index.
//
// Without a "listBox" part Initialize fails, the control stays, and every
// operation that needs the list answers without touching anything.
class LComboBox : public LDropDownControl
{
public:
    // Key words compared whole, without modifiers.
    static constexpr std::uint32_t kKeyDown = 0x20280000;
    static constexpr std::uint32_t kKeyReturn = 0x200D0000;
    static constexpr std::uint32_t kKeyEscape = 0x201B0000;
    // Kept free between the open list and the window's edge, pixels.
    static constexpr double kWindowMargin = 5;

    LComboBox(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LComboBox() override;

    // -- Drop-down control -------------------------------------------------------
    bool IsDropDownOpen() override;
    HRESULT ShowDropDown(bool show) override;

    // -- Operations the combo box adds -------------------------------------------
    // The list box's result; E_FAIL without a list, E_INVALIDARG for a
    // negative count.
    virtual HRESULT SetItemCount(std::int32_t count);
    // The new selected index (-1 for none).
    virtual std::int32_t SelectIndex(std::int32_t index);
    // Shows the look of the current state; 0.
    virtual int UpdateLook();

    // 0; E_INVALIDARG without a list, past the end or for a null tag.
    HRESULT SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag);
    HRESULT SetItemText(std::uint32_t index, const String& text);
    // The new item's index, or the list's negative code; E_INVALIDARG for a
    // null tag, E_FAIL without a list.
    HRESULT InsertItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& tag);
    HRESULT AddItem(const String& text);
    // The item's tag; a null tag without a list or past the end.
    const ConstRCPtr<LTaggableObject>& GetItem(std::uint32_t index);
    std::int32_t GetSelectedIndex() const { return m_selectedIndex; }
    std::int32_t GetInitialSelectedIndex() const { return m_initialSelectedIndex; }
    const RCPtr<LListBox>& GetListBox() const { return m_listBox; }
    // The "textBox" part; null when missing.
    const RCPtr<LTextBox>& GetTextBox() const { return m_textBox; }
    // Places, preselects, shows and focuses the list (show), or hides it.
    HRESULT OpenDropDown(bool show);

    // Looks by state.
    enum Look : std::int32_t {
        LookNormal = 0,
        LookFocused = 1,
        LookHovered = 2,
        LookHoveredFocused = 3,
        LookOpen = 4,
        LookOpenHovered = 5,
        LookDisabled = 6,
    };

    // -- Control operations ------------------------------------------------------
    int SetControlText(const String& text) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& record) override;
    int HandleKey(const ConstRCPtr<LKeyParam>& key) override;
    void BubbleKey(const ConstRCPtr<LKeyParam>& key) override;
    HRESULT Initialize() override;
    HRESULT ReadCreateParameters() override;
    HRESULT PostInitialize() override;
    String GetToolTipText() override;

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    // The look the state asks for; UpdateLook selects it.
    std::int32_t LookForState();

private:
    HRESULT OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification);
    HRESULT OnListItemActivated(const ConstRCPtr<LNotificationDistributor>& source,
                                const RCPtr<LNotification>& notification);
    // Sends the text box's notification again, from the combo box.
    HRESULT OnTextBoxRelay(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification);
    HRESULT OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>& source,
                               const RCPtr<LNotification>& notification);
    HRESULT OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification);
    // Registers the text relay with the "textBox" part when there is one.
    void RegisterTextBox(LNotificationHandler<LComboBox>& handlers);
    // Hands the text to the "textBox" part when there is one.
    void SetTextBoxText(const String& text);
    // The list's height limit, placement above or below and preselection.
    void PlaceList();

    ControlHandlerLevel<LComboBox> m_comboHandlers;
    RCPtr<LListBox> m_listBox;
    RCPtr<LTextBox> m_textBox;
    std::int32_t m_selectedIndex = -1;
    std::int32_t m_initialSelectedIndex = 0;
    // Where the left button last went down, in the combo box's coordinates.
    PointT<double> m_comboPressPoint{0, 0};
};

HV_TYPE_NAME("class HV::LComboBox", LComboBox);

} // namespace HV
