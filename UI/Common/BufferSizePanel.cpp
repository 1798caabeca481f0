#include "Common/BufferSizePanel.h"

#include "Common/FlagScope.h"
#include "Common/RequiredChild.h"
#include "ControlBase/RootWindow.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/StringFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace HV {
namespace {

constexpr ViewErrorSite kErrorSite{"LBufferSizePanel", "HV::LBufferSizePanel::Initialize",
                                   "UI\\Common\\BufferSizePanel"};
constexpr UINT kTypeList = 16;
constexpr int kLinearMapping = 0;
// Condition bits.
constexpr std::uint32_t kCapture = 0x0008;
constexpr std::uint32_t kLeftDragging = 0x0080;
// The granularity of sizes that double.
constexpr std::int64_t kDoubling = -1;

// ceil(a / b) for a >= 0 and b > 0.
constexpr std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

String WholeNumber(std::int64_t value)
{
    return FormatDouble(static_cast<double>(value), 0);
}

// Element `index` of a range: a 32-bit integer, signed or unsigned, by its
// value; nothing for any other type (a text would read as its length).
std::optional<std::int64_t> RangeElement(const Variant& range, unsigned index)
{
    Variant element;
    range.GetArrayElement(index, element);
    switch (element.GetType()) {
    case VariantType::Int32: return element.ToInt32();
    case VariantType::UInt32: return element.ToUInt32();
    default: return std::nullopt;
    }
}

// The range a device value names: a packed list of three 32-bit integers
// that BufferSizeRange::FromDevice takes.
std::optional<BufferSizeRange> ReadRange(const Variant& value)
{
    if (value.GetType() != kTypeList || value.GetSize() <= 4 || value.GetArrayCount() != 3)
        return std::nullopt;
    const std::optional<std::int64_t> minimum = RangeElement(value, 0);
    const std::optional<std::int64_t> maximum = RangeElement(value, 1);
    const std::optional<std::int64_t> granularity = RangeElement(value, 2);
    if (!minimum || !maximum || !granularity)
        return std::nullopt;
    return BufferSizeRange::FromDevice(*minimum, *maximum, *granularity);
}

} // namespace

// -- Range arithmetic ----------------------------------------------------------------

std::optional<BufferSizeRange> BufferSizeRange::FromDevice(std::int64_t minimum, std::int64_t maximum,
                                                           std::int64_t granularity)
{
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (minimum < 1 || maximum < minimum || maximum > kLargest || granularity < kDoubling || granularity > kLargest)
        return std::nullopt;
    BufferSizeRange range;
    range.minimum = static_cast<std::int32_t>(minimum);
    range.maximum = static_cast<std::int32_t>(maximum);
    if (minimum == maximum || granularity == kDoubling)
        return range;
    // A step of 0 never reaches the maximum. A step past the maximum would
    // leave two positions, the minimum and the maximum the step never
    // reaches, and a device size between them would show as that maximum.
    if (granularity == 0 || granularity > maximum - minimum)
        return std::nullopt;
    range.granularityMode = true;
    range.granularity = static_cast<std::int32_t>(granularity);
    return range;
}

std::int64_t BufferSizeRange::PositionCount() const
{
    if (minimum >= maximum)
        return 1;
    if (granularityMode)
        return 1 + CeilDiv(std::int64_t{maximum} - minimum, granularity);
    std::int64_t size = minimum;
    std::int64_t count = 1;
    for (int step = 0; step < kMaxDoublings && size < maximum; ++step) {
        size *= 2;
        ++count;
    }
    return count;
}

std::int32_t BufferSizeRange::SizeAtPosition(std::int64_t position) const
{
    if (minimum >= maximum || position <= 0)
        return minimum;
    if (granularityMode) {
        const std::int64_t steps = CeilDiv(std::int64_t{maximum} - minimum, granularity);
        return position >= steps ? maximum : static_cast<std::int32_t>(minimum + position * granularity);
    }
    std::int64_t size = minimum;
    const std::int64_t doublings = std::min<std::int64_t>(position, kMaxDoublings);
    for (std::int64_t step = 0; step < doublings; ++step) {
        size *= 2;
        if (size >= maximum)
            return maximum;
    }
    return static_cast<std::int32_t>(size);
}

std::int32_t BufferSizeRange::PositionOfSize(std::int64_t size) const
{
    if (minimum >= maximum || size <= minimum)
        return 0;
    if (granularityMode)
        return static_cast<std::int32_t>(
            CeilDiv(std::min<std::int64_t>(size, maximum) - minimum, granularity));
    std::int64_t grown = minimum;
    std::int32_t position = 0;
    while (grown < size && position < kMaxDoublings) {
        grown *= 2;
        ++position;
        if (grown >= maximum)
            break;
    }
    return position;
}

// -- The panel -----------------------------------------------------------------------

LBufferSizePanel::LBufferSizePanel(const RCPtr<LControl>& parent, const String& name, bool)
    : LPanel(parent, name, false)
{
}

LBufferSizePanel::~LBufferSizePanel() = default;

void LBufferSizePanel::FindChildren()
{
    m_sizeCombo = FindRequiredChild<LComboBox>(*this, u"comboBoxBuffer", kErrorSite, 41);
    m_valueLabel = FindRequiredChild<LLabel>(*this, u"labelValue", kErrorSite, 44);
    m_doublingCaption = FindRequiredChild<LLabel>(*this, u"labelBufferSize", kErrorSite, 47);
    m_granularityCaption = FindRequiredChild<LLabel>(*this, u"labelBufferSizePow2", kErrorSite, 50);
    m_incrementButton = FindRequiredChild<LButton>(*this, u"buttonInc", kErrorSite, 53);
    m_decrementButton = FindRequiredChild<LButton>(*this, u"buttonDec", kErrorSite, 58);
    for (LButton* button : {m_incrementButton.Get(), m_decrementButton.Get()}) {
        button->SetAutoRepeat(true);
        button->SetFirstRepeatDelay(kFirstRepeatDelay);
        button->SetRepeatInterval(kRepeatInterval);
    }
    m_slider = FindRequiredChild<LSlider>(*this, u"slider", kErrorSite, 63);
    m_slider->SetApplyPendingOnRelease(true);
    m_slider->SetNotifyOnRelease(true);
    m_slider->SetSquareLaw(true);
}

HRESULT LBufferSizePanel::Initialize()
{
    HRESULT result = LPanel::Initialize();
    if (result >= 0) {
        auto& handlers = m_handler.Create(*this);
        if (FindsRequiredChildren([this] { FindChildren(); })) {
            using Handler = HRESULT (LBufferSizePanel::*)(const ConstRCPtr<LNotificationDistributor>&,
                                                          const RCPtr<LNotification>&);
            struct Subscription {
                Handler handler;
                LControl* source;
                const char16_t* id;
                int line;
            };
            const Subscription subscriptions[] = {
                {&LBufferSizePanel::OnBufferSelectionChange, m_sizeCombo.Get(), u"NID_SELECTION_CHANGE", 67},
                {&LBufferSizePanel::OnStepButton, m_incrementButton.Get(), u"NID_BUTTON_AUTOREPEAT", 68},
                {&LBufferSizePanel::OnStepButton, m_decrementButton.Get(), u"NID_BUTTON_AUTOREPEAT", 69},
                {&LBufferSizePanel::OnSliderValueChange, m_slider.Get(), u"NID_VALUE_CHANGE", 70},
                {&LBufferSizePanel::OnSliderCapture, m_slider.Get(), u"NID_VALUE_CHANGE_CAPTURE", 71},
                // The ends of the held gestures.
                {&LBufferSizePanel::OnSliderKeyUp, m_slider.Get(), u"NID_VALUE_CHANGE_KEY_UP", 72},
                {&LBufferSizePanel::OnSliderTrackPress, m_slider.Get(), u"NID_LEFT_DRAG_CONDITION_CHANGE", 73},
                {&LBufferSizePanel::OnSliderRelease, m_slider.Get(), u"NID_MOUSE_UP", 74},
                {&LBufferSizePanel::OnSliderClick, m_slider.Get(), u"NID_LEFT_CLICK", 75},
                {&LBufferSizePanel::OnStepButtonCapture, m_incrementButton.Get(), u"NID_CAPTURE_CONDITION_CHANGE", 76},
                {&LBufferSizePanel::OnStepButtonCapture, m_decrementButton.Get(), u"NID_CAPTURE_CONDITION_CHANGE", 77},
            };
            for (const Subscription& subscription : subscriptions)
                ThrowIfRegistrationFailed(
                    handlers.Register(subscription.handler, ConstRCPtr<LNotificationDistributor>(subscription.source),
                                      subscription.id, 0),
                    kErrorSite.function, kErrorSite.file, subscription.line);
            result = 0;
        }
    }
    m_range = BufferSizeRange{};
    // The empty range's one size, 0, is no size to write.
    EnableChoice(false);
    Rebuild(1);
    m_position = PositionOfSize(SizeAtPosition(0));
    ShowPosition(0);
    m_sendEnabled = true;
    return result;
}

HRESULT LBufferSizePanel::PostInitialize()
{
    LPanel::PostInitialize();
    ApplyVisibility();
    return 0;
}

void LBufferSizePanel::ApplyVisibility()
{
    const bool granularity = m_range.granularityMode;
    if (m_sizeCombo)
        m_sizeCombo->SetVisible(!granularity);
    for (LControl* child : {static_cast<LControl*>(m_slider.Get()), static_cast<LControl*>(m_incrementButton.Get()),
                            static_cast<LControl*>(m_decrementButton.Get()),
                            static_cast<LControl*>(m_valueLabel.Get()),
                            static_cast<LControl*>(m_granularityCaption.Get())})
        if (child != nullptr)
            child->SetVisible(granularity);
    if (m_doublingCaption)
        m_doublingCaption->SetVisible(!granularity);
}

HRESULT LBufferSizePanel::SetRange(const Variant& value)
{
    const std::optional<BufferSizeRange> next = ReadRange(value);
    if (!next) {
        // The sizes offered until now may be none the device allows any
        // more: nothing is offered until it names a valid range, and a drag
        // or a held gesture under way ends without a choice.
        CancelDrag();
        EnableChoice(false);
        DropHeldGesture();
        return E_INVALIDARG;
    }
    EnableChoice(true);
    if (next->minimum == m_range.minimum && next->maximum == m_range.maximum &&
        next->granularityMode == m_range.granularityMode && next->granularity == m_range.granularity)
        return 1;

    CancelDrag();
    DropHeldGesture();
    const std::int32_t shownSize = SizeAtPosition(m_position);
    m_range = *next;
    // The rewritten combo box and the respanned slider report changes of
    // their own: the device's range, not the user's choice.
    FlagScope quiet(m_sendEnabled, false);
    Rebuild(m_range.PositionCount());
    m_position = PositionOfSize(shownSize);
    ShowPosition(m_position);
    return 0;
}

void LBufferSizePanel::SetAttached(bool attached)
{
    m_attached = attached;
    // A drag or a held gesture under way ends without a choice: the device
    // that would take it is gone.
    if (!attached) {
        CancelDrag();
        DropHeldGesture();
    }
    EnableChoice(m_rangeAccepted);
}

void LBufferSizePanel::EnableChoice(bool rangeAccepted)
{
    m_rangeAccepted = rangeAccepted;
    const bool enabled = rangeAccepted && m_attached;
    m_choiceEnabled = enabled;
    for (LControl* child : {static_cast<LControl*>(m_sizeCombo.Get()), static_cast<LControl*>(m_slider.Get()),
                            static_cast<LControl*>(m_incrementButton.Get()),
                            static_cast<LControl*>(m_decrementButton.Get())})
        if (child != nullptr)
            child->SetEnabled(enabled);
}

void LBufferSizePanel::Rebuild(std::int64_t count)
{
    const RCPtr<LControl> self(this);
    ApplyVisibility();
    // The slider spans the positions in both modes: ShowPosition moves the
    // hidden slider too, and its value change must name the same position.
    if (m_slider) {
        m_slider->SetStep(1.0 / static_cast<double>(count));
        m_slider->SetValueRange(0, static_cast<double>(count - 1), kLinearMapping);
    }
    if (m_range.granularityMode || !m_sizeCombo)
        return;
    // A doubling range has at most 33 positions.
    const std::int32_t items = static_cast<std::int32_t>(std::min<std::int64_t>(count, BufferSizeRange::kMaxDoublings + 1));
    // Renaming the selected item would select the last item of its new
    // name: the items are renamed without a selection, and the caller
    // shows the position again.
    m_sizeCombo->SelectIndex(-1);
    m_sizeCombo->SetItemCount(items);
    // The items name the doubled sizes as they are; only the sizes behind
    // them stop at the maximum.
    std::int64_t size = m_range.minimum;
    for (std::int32_t i = 0; i < items; ++i, size *= 2)
        m_sizeCombo->SetItemText(static_cast<std::uint32_t>(i), WholeNumber(size));
}

void LBufferSizePanel::ShowPosition(std::int32_t position)
{
    const RCPtr<LControl> self(this);
    // What the children report of this move is the panel's own doing: the
    // handler of the user's action that led here writes, once, itself.
    FlagScope quiet(m_sendEnabled, false);
    if (m_slider)
        m_slider->SetValue(m_slider->ValueToNormalized(position));
    if (m_valueLabel)
        m_valueLabel->SetControlText(WholeNumber(SizeAtPosition(position)));
    if (m_sizeCombo && !(m_slider && m_slider->IsDragging()))
        m_sizeCombo->SelectIndex(position);
}

HRESULT LBufferSizePanel::SetPosition(std::int32_t position)
{
    m_position = PositionOfSize(SizeAtPosition(position));
    ShowPosition(m_position);
    return 0;
}

HRESULT LBufferSizePanel::SetBufferSize(std::int32_t size)
{
    const std::int32_t position = PositionOfSize(size);
    if (position == m_position)
        return 1;
    m_position = PositionOfSize(SizeAtPosition(position));
    // The thumb held by the user stays under the pointer, and the steps of
    // a held gesture stay shown: the device's size shows when the drag ends
    // without a choice.
    if ((m_slider && m_slider->IsDragging()) || m_heldPosition)
        return 0;
    ShowPosition(position);
    return 0;
}

void LBufferSizePanel::CancelDrag()
{
    // The slider's end of the capture shows the panel's position again.
    if (m_slider)
        m_slider->CancelDrag();
}

void LBufferSizePanel::Choose(std::int32_t position)
{
    // With the choice off there is nothing to choose: what a child reports
    // then moves neither the position nor what shows, which stays the
    // device's.
    if (!m_choiceEnabled) {
        ShowPosition(m_position);
        return;
    }
    // A step of a held gesture shows; the gesture's end chooses. A gesture
    // a new range or an unplug dropped chooses nothing until it ends. What
    // the children report of a step the panel shows is that step coming
    // back, no move of the position: the device's size stays the one to go
    // back to should the gesture be dropped.
    if (IsGestureHeld()) {
        if (!m_sendEnabled)
            return;
        if (m_heldGestureDropped) {
            ShowPosition(m_position);
            return;
        }
        m_heldPosition = PositionOfSize(SizeAtPosition(position));
        ShowPosition(position);
        return;
    }
    m_position = PositionOfSize(SizeAtPosition(position));
    ShowPosition(position);
    if (m_sendEnabled)
        SendBufferSize(SizeAtPosition(position));
}

HRESULT LBufferSizePanel::SendBufferSize(std::int32_t size)
{
    // Nothing is written while the choice is off, whoever asks.
    if (!m_choiceEnabled)
        return S_FALSE;
    const RCPtr<LControl> self(this);
    return Distribute(LNotification::Create(u"NID_BUFFER_SIZE_CHANGE", RCPtr<LHolder<int>>(new LHolder<int>(size))));
}

std::int32_t LBufferSizePanel::LastPosition() const
{
    return static_cast<std::int32_t>(m_range.PositionCount() - 1);
}

std::int32_t LBufferSizePanel::PositionOfSliderValue(double value) const
{
    // Half away from zero; a value outside the slider's range (none should
    // come) stays within the positions.
    const double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    return static_cast<std::int32_t>(std::min<double>(rounded, LastPosition()));
}

HRESULT LBufferSizePanel::OnBufferSelectionChange(const ConstRCPtr<LNotificationDistributor>& source,
                                                  const RCPtr<LNotification>&)
{
    if (!m_sizeCombo || source.Get() != m_sizeCombo.Get())
        return 1;
    const std::int32_t position = m_sizeCombo->GetSelectedIndex();
    // A cleared selection names no size.
    if (position < 0)
        return 1;
    Choose(position);
    return 1;
}

HRESULT LBufferSizePanel::OnStepButton(const ConstRCPtr<LNotificationDistributor>& source,
                                       const RCPtr<LNotification>&)
{
    if (!m_range.granularityMode || source.Get() == nullptr)
        return 1;
    // A step goes from the position shown; one past either end chooses
    // nothing.
    const std::int32_t shown = m_heldPosition.value_or(m_position);
    if (m_incrementButton && source.Get() == m_incrementButton.Get()) {
        if (shown < LastPosition())
            Choose(shown + 1);
    } else if (m_decrementButton && source.Get() == m_decrementButton.Get()) {
        if (shown > 0)
            Choose(shown - 1);
    }
    return 1;
}

// -- Held gestures -------------------------------------------------------------------

bool LBufferSizePanel::IsGestureHeld() const
{
    return (m_slider && m_slider->IsKeyHeld()) || m_trackHeld ||
           (m_incrementButton && m_incrementButton->HasCapture()) ||
           (m_decrementButton && m_decrementButton->HasCapture());
}

void LBufferSizePanel::DropHeldGesture()
{
    m_heldGestureDropped = IsGestureHeld();
    if (std::exchange(m_heldPosition, std::nullopt))
        ShowPosition(m_position);
}

void LBufferSizePanel::EndHeldGesture()
{
    if (IsGestureHeld())
        return;
    m_heldGestureDropped = false;
    if (!m_heldPosition)
        return;
    const RCPtr<LControl> self(this);
    const std::int32_t position = *m_heldPosition;
    m_heldPosition.reset();
    Choose(position);
}

HRESULT LBufferSizePanel::OnSliderKeyUp(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    EndHeldGesture();
    return 1;
}

HRESULT LBufferSizePanel::OnSliderTrackPress(const ConstRCPtr<LNotificationDistributor>& source,
                                             const RCPtr<LNotification>& notification)
{
    const LConditionsParam* record = ConditionsOf(notification);
    if (!m_slider || source.Get() != m_slider.Get() || record == nullptr)
        return 1;
    if (CameOn(*record, kLeftDragging)) {
        m_trackHeld = true;
        m_trackReleasing = false;
    } else if (WentOff(*record, kLeftDragging) && m_trackHeld) {
        // Released over the enabled slider, the press is a click, whose
        // step toward the pointer is the gesture's last; otherwise (off the
        // slider, or the capture taken away) the gesture ends here.
        const bool clickFollows = std::exchange(m_trackReleasing, false) && m_slider->IsHovered() &&
                                  m_slider->IsEnabled(true);
        if (!clickFollows) {
            m_trackHeld = false;
            EndHeldGesture();
        }
    }
    return 1;
}

HRESULT LBufferSizePanel::OnSliderRelease(const ConstRCPtr<LNotificationDistributor>& source,
                                          const RCPtr<LNotification>& notification)
{
    const auto* release =
        notification ? dynamic_cast<const LMouseButtonParam*>(notification->GetPayload().Get()) : nullptr;
    // The left button let go last ends the capture, and with it the press.
    if (m_trackHeld && m_slider && source.Get() == m_slider.Get() && release != nullptr &&
        release->GetButton() == 1 && release->GetButtons() == 0)
        m_trackReleasing = true;
    return 1;
}

HRESULT LBufferSizePanel::OnSliderClick(const ConstRCPtr<LNotificationDistributor>& source,
                                        const RCPtr<LNotification>&)
{
    if (!m_trackHeld || !m_slider || source.Get() != m_slider.Get())
        return 1;
    m_trackHeld = false;
    EndHeldGesture();
    return 1;
}

HRESULT LBufferSizePanel::OnStepButtonCapture(const ConstRCPtr<LNotificationDistributor>&,
                                              const RCPtr<LNotification>& notification)
{
    const LConditionsParam* record = ConditionsOf(notification);
    if (record != nullptr && WentOff(*record, kCapture))
        EndHeldGesture();
    return 1;
}

HRESULT LBufferSizePanel::OnSliderValueChange(const ConstRCPtr<LNotificationDistributor>& source,
                                              const RCPtr<LNotification>& notification)
{
    if (!m_slider || source.Get() != m_slider.Get() || !notification)
        return 1;
    const auto* change = dynamic_cast<const LValueParam*>(notification->GetPayload().Get());
    if (change == nullptr)
        return 1;
    const std::int32_t position = PositionOfSliderValue(change->GetValue());
    if (m_slider->IsDragging()) {
        // The label follows the held thumb; the choice is the release's.
        ShowPosition(position);
        return 1;
    }
    Choose(position);
    return 1;
}

HRESULT LBufferSizePanel::OnSliderCapture(const ConstRCPtr<LNotificationDistributor>& source,
                                          const RCPtr<LNotification>& notification)
{
    if (!m_slider || source.Get() != m_slider.Get() || !notification)
        return 1;
    const auto* capturing = dynamic_cast<const LHolder<bool>*>(notification->GetPayload().Get());
    if (capturing == nullptr || capturing->Get())
        return 1;
    // The drag is over: its choice, if the release made one, is the
    // position now; otherwise the position is the one before the drag, or
    // the device's size reported meanwhile.
    ShowPosition(m_position);
    return 1;
}

HRESULT LBufferSizePanel::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                         const RCPtr<LNotification>& notification)
{
    return m_handler.Offer(*this, source, notification, [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LBufferSizePanel::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_handler.Remove(source, name);
    return LPanel::Unregister(source, name);
}

} // namespace HV
