/*
 * Implements a combo box on top of a drop-down control, built around a "listBox" part that
 * Initialize requires and an optional "textBox" part. The list is a popup kept hidden until
 * OpenDropDown places it above or below the box, preselects the item matching the text and may
 * take over a held mouse button. The selected index lives in m_selectedIndex, and SelectIndex
 * copies the item's text into the control and the text box, sending NID_SELECTION_CHANGE when the
 * index changed. Text-box notifications are relayed or turned into selections, and keys open and
 * close the list.
 */
#include "Controls/ComboBox.h"

#include "ControlBase/RootWindow.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <WideCrt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace HV {
namespace {

// The focus bit of a conditions mask, compared between the previous and current mask to spot the
// focus arriving.
constexpr std::uint32_t kHasFocusBit = 0x0001;

// GetItem must return a reference even without a list, so a static null tag serves.
const ConstRCPtr<LTaggableObject>& NullTag()
{
    static const ConstRCPtr<LTaggableObject> none;
    return none;
}

String TagText(const ConstRCPtr<LTaggableObject>& tag)
{
    // A null tag reads as empty text.
    return tag ? tag->ToString() : String();
}

} // namespace

LComboBox::LComboBox(const RCPtr<LControl>& parent, const String& name, bool)
    : LDropDownControl(parent, name, false)
{
}

LComboBox::~LComboBox()
{
    m_listBox = nullptr;
    m_textBox = nullptr;
    m_comboHandlers.Release();
}

// -- The drop-down ---------------------------------------------------------------

bool LComboBox::IsDropDownOpen()
{
    // Open means the list exists, its layout says visible and it has width and height; a visible
    // list of zero size counts as closed.
    if (!m_listBox)
        return false;
    const RCPtr<LLayoutDescriptor>& layout = m_listBox->GetLayoutDescriptor();
    const RectT<double>& placement = m_listBox->GetPlacementRectangle();
    return layout && layout->GetIsVisible() && placement.width > 0 && placement.height > 0;
}

HRESULT LComboBox::ShowDropDown(bool show)
{
    return OpenDropDown(show);
}

HRESULT LComboBox::OpenDropDown(bool show)
{
    if (!m_listBox)
        return E_FAIL;
    // Holds the box and the list by reference so both outlive any handler the notifications below
    // run.
    const RCPtr<LControl> self(this);
    const RCPtr<LListBox> list = m_listBox;
    if (show && GetParent()) {
        // Listeners hear of the opening before placement, so items they add are counted in the
        // list's height.
        Distribute(LNotification::Create(u"NID_DROPDOWN_OPENING", nullptr));
        PlaceList();
    }
    // A list closed while the button is still held (Escape, the focus
    // moving on) gives the button up: the release belongs to whatever lies
    // under the pointer, and a cancelled list chooses nothing.
    if (!show && list->HasCapture())
        list->OnCaptureLost();
    list->SetVisible(show);
    if (show) {
        if (list->GetPopupMode() && (GetConditions() & kLeftPressed) != 0) {
            // The list takes over the held button, so that a drag from the
            // press onto a row and the release there choose it.
            const RectT<double>& placement = list->GetPlacementRectangle();
            // The press point is in combo-box coordinates; subtracting the list's placement puts
            // it in the list's. A press at (40, 10) with the list at (0, 24) gives (40, -14).
            const PointT<double> point{std::round(m_comboPressPoint.x - placement.x),
                                       std::round(m_comboPressPoint.y - placement.y)};
            static_cast<UITarget&>(*list).OnCaptureStart(1, point);
        }
        // The open list takes the focus, so the keys go to it.
        list->SetFocus(true);
    }
    return 0;
}

void LComboBox::PlaceList()
{
    // Callers have checked m_listBox.
    LListBox& list = *m_listBox;
    const RCPtr<LLayoutDescriptor> current = list.GetLayoutDescriptor();
    if (!current)
        return;
    const double height = GetPlacementRectangle().height;
    const double top = GetAbsolutePosition().y;
    const RCPtr<LRootWindow> window = GetRootWindow();
    const RectT<LONG> client = window ? window->GetClientRectOnScreen() : RectT<LONG>{};
    // A list cannot be taller than nothing, however far off the window the
    // combo box lies.
    const double below = std::max(0.0, client.height - (top + height) - kWindowMargin);
    const double above = std::max(0.0, top - kWindowMargin);

    // The full list height: 10 items of 20 pixels give 200.
    const double content = static_cast<double>(list.GetItemCount() * static_cast<std::uint32_t>(list.GetRowHeight()));
    const RCPtr<LControlDescriptor>& descriptor = list.GetControlDescriptor();
    const double skinMaximum =
        descriptor && descriptor->GetLayout() ? descriptor->GetLayout()->Axis(1).maximum.abs : 0;
    const double currentMaximum = current->Axis(1).maximum.abs;

    bool downward;
    // With both a current and a skin maximum that fits on some side, the list opens down exactly
    // when that maximum fits below; otherwise down when the content fits below or below is at
    // least as large as above. With below 68, above 492 and content 200 and no skin maximum, it
    // opens upward.
    if (currentMaximum != 0 && skinMaximum > 0 && (below >= skinMaximum || above >= skinMaximum))
        downward = below >= skinMaximum;
    else
        downward = below >= content || below >= above;
    const double room = downward ? below : above;

    double limit;
    // With a skin maximum the limit is the smaller of room and that maximum; without one, 0 when
    // the content fits the room, else the room.
    if (skinMaximum > 0)
        limit = std::min(room, skinMaximum);
    else
        limit = content <= room ? 0 : room;
    SizeLimitRule minimum;
    SizeLimitRule maximum;
    current->GetSizeLimits(1, minimum, maximum);
    maximum.abs = limit;
    list.SetSizeLimits(1, minimum, maximum);

    PositionRule position;
    PlacementRule size;
    current->GetPlacement(1, position, size);
    position.kind = PositionReferenceParent;
    position.name = String();
    position.anchor = downward ? 0.0f : 1.0f;
    position.rel = downward ? 1.0f : 0.0f;
    position.abs = 0;
    position.docked = false;
    // Content clipped to the room: 200 against 492 gives 200.
    size.abs = std::min(content, room);
    list.SetAxisPlacement(1, position, size);
    list.SnapHeightToRows();

    // The item showing the combo box's text, exactly as written, is
    // preselected; the lowest such item wins.
    const String& text = GetText();
    bool found = false;
    // Walking from the last item down to 0, each match overrides the one before, which is why the
    // lowest index ends selected.
    for (std::uint32_t i = list.GetItemCount(); i-- > 0;) {
        if (list.GetItemText(i) == text) {
            list.SelectItems(static_cast<std::int32_t>(i), -1, true);
            list.EnsureItemVisible(i);
            found = true;
        }
    }
    // With no exact match, the first item is preselected.
    if (!found && list.GetItemCount() > 0) {
        list.SelectItems(0, -1, true);
        list.EnsureItemVisible(0);
    }
}

// -- Items and selection -----------------------------------------------------------

HRESULT LComboBox::SetItemCount(std::int32_t count)
{
    if (!m_listBox)
        return E_FAIL;
    // A negative count would read as billions of items.
    if (count < 0)
        return E_INVALIDARG;
    const RCPtr<LControl> self(this);
    const HRESULT result = m_listBox->SetItemCount(static_cast<std::uint32_t>(count));
    // A selection past the new end is cleared: selected 5 with 3 items gives -1.
    if (m_selectedIndex >= count)
        SelectIndex(-1);
    // An open list is placed again for the new item count.
    if (IsDropDownOpen())
        OpenDropDown(true);
    return result;
}

HRESULT LComboBox::SetItem(std::uint32_t index, const ConstRCPtr<LTaggableObject>& tag)
{
    if (!m_listBox || index >= m_listBox->GetItemCount() || !tag)
        return E_INVALIDARG;
    const RCPtr<LControl> self(this);
    const HRESULT result = m_listBox->SetItem(index, tag);
    // For the selected item the new text goes through SetControlText, which may reselect by that
    // text.
    if (static_cast<std::int32_t>(index) == m_selectedIndex)
        SetControlText(TagText(tag));
    return result;
}

HRESULT LComboBox::SetItemText(std::uint32_t index, const String& text)
{
    return SetItem(index, MakeStringTag(text));
}

HRESULT LComboBox::InsertItem(std::int32_t index, const ConstRCPtr<LTaggableObject>& tag)
{
    if (!tag)
        return E_INVALIDARG;
    if (!m_listBox)
        return E_FAIL;
    const RCPtr<LControl> self(this);
    // A negative index is past any end and refused by the list.
    const HRESULT inserted = m_listBox->InsertItem(static_cast<std::uint32_t>(index), tag);
    if (inserted < 0)
        return inserted;
    // The list answers the index it used; a selection at or after it shifts down one (selected 2,
    // insert at 1 gives 3). With nothing selected, an item whose text equals the shown text
    // becomes selected.
    if (m_selectedIndex >= inserted)
        ++m_selectedIndex;
    else if (m_selectedIndex < 0 && TagText(tag) == GetText())
        SelectIndex(inserted);
    return inserted;
}

HRESULT LComboBox::AddItem(const String& text)
{
    // Appends at the current count; with no list, InsertItem answers E_FAIL.
    const auto count = m_listBox ? static_cast<std::int32_t>(m_listBox->GetItemCount()) : 0;
    return InsertItem(count, MakeStringTag(text));
}

const ConstRCPtr<LTaggableObject>& LComboBox::GetItem(std::uint32_t index)
{
    return m_listBox ? m_listBox->GetItemData(index) : NullTag();
}

std::int32_t LComboBox::SelectIndex(std::int32_t index)
{
    if (!m_listBox) {
        m_selectedIndex = -1;
        return -1;
    }
    const RCPtr<LControl> self(this);
    // A negative index clears the selection without sending NID_SELECTION_CHANGE or changing the
    // text.
    if (index < 0) {
        m_selectedIndex = -1;
        m_listBox->ClearSelection();
        return -1;
    }
    const HRESULT selected = m_listBox->SelectItems(index, index, true);
    // Compared before m_selectedIndex is overwritten; a failed select leaves -1.
    const bool changed = selected != m_selectedIndex;
    m_selectedIndex = selected < 0 ? -1 : selected;
    if (selected < 0)
        return -1;
    // Text and text box are set on every selection, even an unchanged one; only the notification
    // waits on a change.
    const String text = TagText(m_listBox->GetItemData(static_cast<std::uint32_t>(selected)));
    SetText(text, true);
    SetTextBoxText(text);
    if (changed)
        Distribute(LNotification::Create(u"NID_SELECTION_CHANGE", nullptr));
    return m_selectedIndex;
}

int LComboBox::SetControlText(const String& text)
{
    // When SetText reports false, nothing is reselected and 1 is returned.
    if (!SetText(text, true))
        return 1;
    const RCPtr<LControl> self(this);
    // The highest item with the text, whatever its case.
    SelectIndex(m_listBox ? m_listBox->FindItemByText(text, false) : -1);
    return 0;
}

// -- Looks --------------------------------------------------------------------------

int LComboBox::UpdateLook()
{
    SelectLook(LookForDropDownState(), true);
    return 0;
}

void LComboBox::OnConditionsChanged(const RCPtr<LConditionsParam>& record)
{
    const RCPtr<LControl> self(this);
    if (record && LeftButtonRose(*record)) {
        // The record carries the press where the parent sees it.
        const RectT<double>& placement = GetPlacementRectangle();
        // Stored in combo-box coordinates: a point (140, 60) with the box at (100, 50) gives (40,
        // 10), used by OpenDropDown.
        m_comboPressPoint = {record->GetPoint().x - placement.x, record->GetPoint().y - placement.y};
    }
    LDropDownControl::OnConditionsChanged(record);
    // Redone after the base has updated the conditions, so the look follows the new state.
    UpdateLook();
}

// -- Keys ---------------------------------------------------------------------------

int LComboBox::HandleKey(const ConstRCPtr<LKeyParam>& key)
{
    if (!key)
        return 1;
    const auto code = static_cast<std::uint32_t>(key->GetCode());
    const RCPtr<LControl> self(this);
    // While closed only Down and Return are used, to open the list; other keys return 1.
    if (!IsDropDownOpen()) {
        if (code != kKeyDown && code != kKeyReturn)
            return 1;
        OpenDropDown(true);
        return 0;
    }
    // While open only Escape is used, to close the list.
    if (code != kKeyEscape || !m_listBox)
        return 1;
    OpenDropDown(false);
    return 0;
}

void LComboBox::BubbleKey(const ConstRCPtr<LKeyParam>& key)
{
    // What the list or the text box left goes no further than here.
    if (key && static_cast<std::uint32_t>(key->GetCode()) == kKeyEscape && m_listBox)
        OpenDropDown(false);
}

// -- Parts' notifications --------------------------------------------------------------

HRESULT LComboBox::OnListVisibilityChange(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    // The look follows the list showing or hiding.
    UpdateLook();
    return 0;
}

HRESULT LComboBox::OnListItemActivated(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    if (!m_listBox)
        return 1;
    const RCPtr<LControl> self(this);
    const std::int32_t caret = m_listBox->GetCaret();
    // A caret outside the items clears the selection.
    SelectIndex(caret >= 0 && caret < static_cast<std::int32_t>(m_listBox->GetItemCount()) ? caret : -1);
    return 1;
}

HRESULT LComboBox::OnTextBoxRelay(const ConstRCPtr<LNotificationDistributor>&,
                                  const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    // Sent again under the same name and payload, so the combo box's clients see the text box's
    // events as the box's own.
    Distribute(LNotification::Create(LNotification::GetNotificationName(notification->GetID()).GetData(),
                                     notification->GetPayload()));
    return 0;
}

HRESULT LComboBox::OnTextBoxValidated(const ConstRCPtr<LNotificationDistributor>&,
                                      const RCPtr<LNotification>& notification)
{
    const RCPtr<LControl> self(this);
    const auto* validation = dynamic_cast<const LTextValidationParams*>(notification->GetPayload().Get());
    if (validation != nullptr && m_listBox) {
        // The first item that reads as the text, whatever its case.
        const HRESULT found = m_listBox->SelectItemByText(validation->GetResultText(), -1, false);
        // No matching item clears the selection.
        SelectIndex(found < 0 ? -1 : found);
    }
    // Forwarded whether or not the payload was a validation record.
    Distribute(LNotification::Create(u"NID_TEXTBOX_VALIDATED", notification->GetPayload()));
    return 0;
}

HRESULT LComboBox::OnTextBoxFocusChange(const ConstRCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>& notification)
{
    const auto* record = dynamic_cast<const LConditionsParam*>(notification->GetPayload().Get());
    if (record == nullptr || !m_listBox)
        return 0;
    const bool gained = (static_cast<std::uint32_t>(record->GetCurrent()) & kHasFocusBit) != 0 &&
                        (static_cast<std::uint32_t>(record->GetPrevious()) & kHasFocusBit) == 0;
    // The list closes when the text box gains the focus.
    if (gained)
        OpenDropDown(false);
    return 0;
}

void LComboBox::RegisterTextBox(LNotificationHandler<LComboBox>& handlers)
{
    m_textBox = FindPart<LTextBox>(*this, u"textBox");
    if (!m_textBox)
        return;
    const ConstRCPtr<LNotificationDistributor> text(m_textBox.Get());
    // Each failure is reported through ThrowIfRegistrationFailed with the line it came from.
    auto check = [](HRESULT result, int line) {
        ThrowIfRegistrationFailed(result, "HV::LComboBox::Initialize", "Controls\\ComboBox", line);
    };
    check(handlers.Register(&LComboBox::OnTextBoxRelay, text, u"NID_TEXTBOX_VALIDATING", 0), __LINE__);
    check(handlers.Register(&LComboBox::OnTextBoxValidated, text, u"NID_TEXTBOX_VALIDATED", 0), __LINE__);
    check(handlers.Register(&LComboBox::OnTextBoxRelay, text, u"NID_TEXTBOX_TEXT_CHANGE", 0), __LINE__);
    check(handlers.Register(&LComboBox::OnTextBoxFocusChange, text, u"NID_HAS_FOCUS_CONDITION_CHANGE", 0), __LINE__);
}

void LComboBox::SetTextBoxText(const String& text)
{
    if (m_textBox)
        m_textBox->SetControlText(text);
}

// -- Creation -----------------------------------------------------------------------

HRESULT LComboBox::Initialize()
{
    // Any failure of the base becomes E_FAIL.
    if (LDropDownControl::Initialize() < 0)
        return E_FAIL;
    m_listBox = FindPart<LListBox>(*this, u"listBox");
    // Without a "listBox" part that is a list box, creation fails.
    if (!m_listBox)
        return E_FAIL;
    LNotificationHandler<LComboBox>& handlers = m_comboHandlers.Create(*this);
    const ConstRCPtr<LNotificationDistributor> list(m_listBox.Get());
    ThrowIfRegistrationFailed(
        handlers.Register(&LComboBox::OnListVisibilityChange, list, u"NID_VISIBLITY_CONDITION_CHANGE", 0),
        "HV::LComboBox::Initialize", "Controls\\ComboBox", __LINE__);
    ThrowIfRegistrationFailed(handlers.Register(&LComboBox::OnListItemActivated, list, u"NID_ITEM_ACTIVATED", 0),
                              "HV::LComboBox::Initialize", "Controls\\ComboBox", __LINE__);
    RegisterTextBox(handlers);

    // The list stays a hidden popup until OpenDropDown shows it.
    m_listBox->SetPopupMode(true);
    m_listBox->SetVisible(false);

    const ConstRCPtr<LStringTable> table = GetStringTable();
    // Without a string table no items are loaded and the initial index is not applied.
    if (!table)
        return 0;
    m_listBox->LoadItemsFromStringTable(table);
    const std::int32_t initial = m_initialSelectedIndex;
    // An initial index out of range, or one the list refuses, leaves the box with no selection.
    if (initial >= 0 && initial < static_cast<std::int32_t>(m_listBox->GetItemCount()) &&
        m_listBox->SelectItems(initial, -1, true) >= 0) {
        // Quietly: nobody listens yet, and the skin's choice is no change.
        LControl::SetControlText(TagText(m_listBox->GetItemData(static_cast<std::uint32_t>(initial))));
        m_selectedIndex = initial;
    }
    return 0;
}

HRESULT LComboBox::ReadCreateParameters()
{
    const HRESULT base = LDropDownControl::ReadCreateParameters();
    // 0 by default, so the first item is chosen unless the skin says otherwise.
    m_initialSelectedIndex = 0;
    const RCPtr<LControlDescriptor>& descriptor = GetControlDescriptor();
    const RCPtr<LStringTable> parameters = descriptor ? descriptor->GetCreateParams() : RCPtr<LStringTable>();
    String text;
    if (parameters && parameters->GetString(u"INITIAL_SELECTED_INDEX", text))
        m_initialSelectedIndex = _wtoi(text.GetData());
    return base;
}

HRESULT LComboBox::PostInitialize()
{
    if (!m_listBox)
        return E_FAIL;
    LListBox& list = *m_listBox;
    list.SetVisible(false);
    const RCPtr<LLayoutDescriptor> current = list.GetLayoutDescriptor();
    const RCPtr<LControlDescriptor>& descriptor = list.GetControlDescriptor();
    const RCPtr<LLayoutDescriptor> skin = descriptor ? descriptor->GetLayout() : RCPtr<LLayoutDescriptor>();
    if (!current || !skin)
        return 0;
    // Limits the skin leaves open: at least as wide as the combo box, and
    // at least one row high.
    SizeLimitRule minimum;
    SizeLimitRule maximum;
    // Limits are written only when the skin leaves one open; the minimum width is the box's width
    // truncated, 120.7 giving 120.
    if (skin->Axis(0).minimum.abs == 0 || skin->Axis(0).maximum.abs == 0) {
        current->GetSizeLimits(0, minimum, maximum);
        if (skin->Axis(0).minimum.abs == 0)
            minimum.abs = std::trunc(GetPlacementRectangle().width);
        list.SetSizeLimits(0, minimum, maximum);
    }
    if (skin->Axis(1).minimum.abs == 0 || skin->Axis(1).maximum.abs == 0) {
        current->GetSizeLimits(1, minimum, maximum);
        // At least one row high: no relative part, the row height as absolute.
        if (skin->Axis(1).minimum.abs == 0) {
            minimum.rel = 0;
            minimum.abs = list.GetRowHeight();
        }
        list.SetSizeLimits(1, minimum, maximum);
    }
    // Snapping to whole rows applies only when a maximum height is set.
    if (current->Axis(1).maximum.abs > 0)
        list.SnapHeightToRows();
    return 0;
}

String LComboBox::GetToolTipText()
{
    return TruncatedTextToolTip(*this, LDropDownControl::GetToolTipText());
}

HRESULT LComboBox::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                  const RCPtr<LNotification>& notification)
{
    // The box's own part handlers are offered the notification first, with the drop-down control's
    // handling as the fallback.
    return m_comboHandlers.Offer(*this, source, notification,
                                 [&] { return LDropDownControl::OnNotification(source, notification); });
}

HRESULT LComboBox::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_comboHandlers.Remove(source, name);
    return LDropDownControl::Unregister(source, name);
}

} // namespace HV
