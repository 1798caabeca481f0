// Lifetime of a control: the creation sequence, applying a descriptor (also
// again when the skin changes), creating the children, initialisation, the
// create parameters, notification plumbing and release.
//
// The constructor and destructor live in ControlRootWindow.cpp with the
// other code that needs the root window's class.

#include "ControlBase/Control.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "Notification/NotificationCenter.h"

#include <charconv>
#include <string>
#include <system_error>

namespace HV {

namespace {

// A create parameter's truth: its text, lower-cased and trimmed, is "true".
bool IsTrueText(const String& text)
{
    // Case and surrounding white space are ignored, so " TRUE " counts; any other text, "1" or
    // "yes" included, is false.
    return text.ToLower().Trim() == u"true";
}

// The C runtime's reading of a number: the leading number of the text
// after white space, 0 when there is none. Read in the "C" form whatever
// the process's locale, so that "0.5" never reads as 0.
double LeadingNumber(const String& text)
{
    // The copy ends at the first character above 0x7F, so only the leading ASCII part of the text
    // is read.
    std::string narrow;
    for (const char16_t* c = text.GetData(); *c != 0 && *c <= 0x7F; ++c)
        narrow.push_back(static_cast<char>(*c));
    const char* first = narrow.c_str();
    const char* last = first + narrow.size();
    // Skips the same characters as isspace does in the C locale: the space, and tab through
    // carriage return.
    while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r')))
        ++first;
    // from_chars takes no leading '+', so one is skipped here; a sign after it, as in "+-5", gives
    // 0.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return 0;
    }
    double value = 0;
    // A text with no number, such as "abc", gives 0, and so does an out-of-range one; "12px" gives
    // 12, because parsing stops at the first character it cannot use.
    if (std::from_chars(first, last, value).ec != std::errc())
        return 0;
    return value;
}

} // namespace

// -- Creation sequence -------------------------------------------------------

HRESULT LControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    // Runs in two modes. The first call, before m_created is set, stores the descriptor and sets
    // up looks, font, text and placement. A later call is a skin change: it re-matches the
    // existing children by name and keeps the run-time visibility and enabled state.
    if (!descriptor)
        return E_INVALIDARG;
    // The mode and the old visible and enabled flags are read before anything changes, because the
    // clone below replaces the old layout.
    const bool reapplying = m_created;
    bool oldVisible = true;
    bool oldEnabled = true;
    if (reapplying) {
        if (m_layoutDescriptor) {
            oldVisible = m_layoutDescriptor->GetIsVisible();
            oldEnabled = m_layoutDescriptor->GetEnabled();
        }
        // Clipping is set back while the old layout is still in place; the new layout's choice is
        // counted at the parent further down.
        SetClipToParent(true);
    }

    m_controlDescriptor = descriptor;
    const RCPtr<LLayoutDescriptor>& source = descriptor->GetLayout();
    // The control works on its own clone, so its later visibility, enabled and placement changes
    // never touch the descriptor's layout; with no layout a default one is made.
    m_layoutDescriptor = source ? source->Clone() : RCPtr<LLayoutDescriptor>(new LLayoutDescriptor);
    LLayoutDescriptor& layout = *m_layoutDescriptor;

    // A control with a root window is always visible in its layout.
    if (m_rootWindow) {
        layout.SetIsVisible(true);
        if (reapplying) {
            // A top-level control keeps its place on the screen and its size
            // through the new rules; a subclass may adjust the window first.
            RectT<LONG> screen;
            GetRootClientRectOnScreen(screen);
            // Keeps the on-screen client position and the last placed size; AdjustTopLevelRect
            // returning 1 means the subclass changed the rectangle, and the window is moved to it.
            RectT<double> rect{static_cast<double>(screen.x), static_cast<double>(screen.y), m_placement.width,
                               m_placement.height};
            if (AdjustTopLevelRect(rect) == 1)
                SetRootClientRect(rect.ToLong());
            PositionRule position[2];
            PlacementRule size[2];
            const double origin[2] = {rect.x, rect.y};
            const double extent[2] = {rect.width, rect.height};
            // Each axis keeps its rules' other fields but becomes purely absolute: a window at
            // (100, 50) sized 800 by 600 gets abs 100 and 800 on X, 50 and 600 on Y, with rel 0.
            for (int axis = 0; axis < 2; ++axis) {
                layout.GetPlacement(axis, position[axis], size[axis]);
                position[axis].rel = 0;
                position[axis].abs = origin[axis];
                size[axis].rel = 0;
                size[axis].abs = extent[axis];
            }
            SetPlacement(position[0], size[0], position[1], size[1]);
        }
    }

    if (reapplying) {
        // The new flag is set back to the old value so that SetVisible sees a real change and runs
        // its effects; equal flags need nothing.
        if (layout.GetIsVisible() != oldVisible) {
            // The switch runs from the old visibility to the new one, with
            // its repaint, focus and condition effects.
            const bool visible = layout.GetIsVisible();
            layout.SetIsVisible(oldVisible);
            SetVisible(visible);
        }
        // The run-time enabled state outlives a skin change.
        if (layout.GetEnabled() != oldEnabled)
            layout.SetEnabled(oldEnabled);
        // The new descriptor may carry a different NOT_FOCUSABLE entry or TabStop.
        SetNotFocusable(NotFocusableFromParameters());
    }

    // Looks: rebuilt whole; the weights stay with their indexes.
    m_looks.Clear();
    const RCPtr<LSkinDescriptor>& skin = descriptor->GetSkin();
    if (skin && skin->GetLookList()) {
        const LookList& looks = *skin->GetLookList();
        // Text wrapping in the new looks follows the layout's X-axis overflow setting.
        const bool wrap = layout.Axis(0).overflow == TextOverflowWrap;
        for (std::uint32_t i = 0; i < looks.GetCount(); ++i) {
            const RCPtr<LLookDescriptor>& lookDescriptor = *const_cast<LookList&>(looks).GetAt(i);
            // A null look descriptor still adds an empty slot, so look indexes keep matching the
            // skin's list.
            AddLook(lookDescriptor ? LLook::Create(lookDescriptor, wrap) : RCPtr<LLook>());
        }
    }

    if (skin) {
        m_fontInheritsFromParent = skin->GetFontInheritsFromParent();
        m_sizeIsRelative = skin->GetFontSizeIsRelative();
        ApplyFontSettings(skin->GetFontFace(), skin->GetFontSize(), skin->GetFontStyle(),
                          skin->GetFontSizeIsRelative());
    } else {
        // Without a skin the font settings go back to an empty face, size 0, style -1 and an
        // absolute size.
        ApplyFontSettings(String(), 0, -1, false);
    }

    if (!reapplying) {
        if (m_stringTable) {
            String label;
            // A missing LABEL leaves `label` empty, and the empty text is set.
            m_stringTable->GetString(u"LABEL", label);
            SetText(label, false);
        }
    } else {
        // The text did not change, but the new looks have not seen it: make
        // the stored copy differ so that SetText passes it on.
        const String text = m_text;
        m_text.Append(u'~');
        SetText(text, false);
    }

    // Counts this control as unclipped at its parent; a control without a parent is counted
    // nowhere.
    if (!layout.GetClipToParent() && m_parent)
        m_parent->IncrementUnclippedCount();

    // A snapshot of the children in attach order (view 0), taken before the list is emptied, so
    // that a skin change can match them by name.
    ControlList previousChildren;
    for (std::uint32_t i = 0; i < m_children.GetCount(); ++i)
        previousChildren.Append(m_children.GetAt(i, 0));
    // Children the new skin keeps come back below with their focus and
    // capture; the others give them up when they are known.
    if (reapplying)
        m_children.RemoveAllForReattach();
    else
        m_children.RemoveAll();
    // The old placement is cleared and worked out again under the new rules.
    m_placement = {};
    RecalcPlacement();

    // The first application ends here: look 0 is selected and the conditions record gets the
    // current word, with its old current word as previous.
    if (!reapplying) {
        SelectLook(0);
        m_conditions->SetPrevious(m_conditions->GetCurrent());
        m_conditions->SetCurrent(static_cast<std::int32_t>(GetConditions()));
        m_conditions->SetPoint(m_pressPoint);
        return 0;
    }

    // Set while the children are attached again; other code reads it through IsReapplying.
    m_reapplying = true;
    const LControlDescriptor::Children& childDescriptors = descriptor->GetChildren();
    for (std::uint32_t i = 0; i < childDescriptors.GetCount(); ++i) {
        const RCPtr<LControlDescriptor>& childDescriptor =
            *const_cast<LControlDescriptor::Children&>(childDescriptors).GetAt(i);
        RCPtr<LControl> match;
        if (childDescriptor) {
            // The first earlier child with the descriptor's control name is taken out of the
            // snapshot, so each old control is reused at most once; without a match AddChild gets
            // a null control and the descriptor.
            for (std::uint32_t k = 0; k < previousChildren.GetCount(); ++k) {
                if ((*previousChildren.GetAt(k))->GetName() == childDescriptor->GetControlName()) {
                    previousChildren.RemoveItem(k, match);
                    break;
                }
            }
        }
        AddChild(match, childDescriptor);
    }
    // Children the new skin does not name are still attached, with no descriptor, and the window's
    // focus and capture leave their branches.
    for (std::uint32_t k = 0; k < previousChildren.GetCount(); ++k) {
        AddChild(*previousChildren.GetAt(k), nullptr);
        ReclaimInput(*previousChildren.GetAt(k));
    }
    m_reapplying = false;
    // Placement is worked out again only when children came back.
    if (m_children.GetCount() > 0)
        RecalcPlacement();
    UpdateConditions();

    // Runs once every child is back in, so a subclass sees the whole tree; MarkChanged makes the
    // paint and tab orders sort again at their next read.
    PostInitialize();
    m_children.MarkChanged();

    // The top-level control is then made to fill the window's client area (position 0 from the
    // client, size 1.0 of it), placed, and repainted whole.
    if (m_rootWindow) {
        PositionRule position[2];
        PlacementRule size[2];
        for (int axis = 0; axis < 2; ++axis) {
            layout.GetPlacement(axis, position[axis], size[axis]);
            position[axis].anchor = 0;
            position[axis].kind = PositionReferenceClient;
            position[axis].rel = 0;
            position[axis].abs = 0;
            size[axis].kind = SizeReferenceClient;
            size[axis].rel = 1.0f;
            size[axis].abs = 0;
        }
        SetPlacement(position[0], size[0], position[1], size[1]);
        RecalcPlacement();
        Invalidate({0, 0, m_placement.width, m_placement.height}, layout.GetClipToParent());
    }
    return 0;
}

HRESULT LControl::CreateChildren(const RCPtr<LControlDescriptor>& descriptor)
{
    // The list starts empty; children are made only when both a descriptor and the application's
    // control factory exist, and placement is worked out in every case.
    m_children.RemoveAll();
    LFrameworkApp* application = LFrameworkApp::GetInstance();
    const RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
    if (descriptor && factory) {
        const LControlDescriptor::Children& children = descriptor->GetChildren();
        for (std::uint32_t i = 0; i < children.GetCount(); ++i) {
            const RCPtr<LControlDescriptor>& child = *const_cast<LControlDescriptor::Children&>(children).GetAt(i);
            // The child list keeps the new control; the factory's reference
            // goes at once.
            if (child && !IsDeferCreate(child))
                factory->CreateControl(child, this);
        }
    }
    RecalcPlacement();
    return 0;
}

bool LControl::IsDeferCreate(const RCPtr<LControlDescriptor>& childDescriptor)
{
    // A child is deferred only when its create parameters hold DEFER_CREATE with a true text; a
    // missing table or entry means it is created now.
    if (!childDescriptor || !childDescriptor->GetCreateParams())
        return false;
    String text;
    return childDescriptor->GetCreateParams()->GetString(u"DEFER_CREATE", text) && IsTrueText(text);
}

HRESULT LControl::Initialize()
{
    // The handler must exist before the hot-key registrations below use it, and
    // ReadCreateParameters runs before the string table is read.
    m_notificationCenter = GetApplicationNotificationCenter();
    m_handler = new Handler(this);
    ReadCreateParameters();
    // Without a string table the tool tip and the local hot keys stay as they are.
    if (!m_stringTable)
        return 0;
    // Emptied first because GetString leaves the text untouched when TOOLTIP is missing.
    m_toolTipText.Empty();
    m_stringTable->GetString(u"TOOLTIP", m_toolTipText);
    m_localHotKeys.Load(m_stringTable.Get(), u"LHK");
    // The sibling-key handler is registered both with the parent and directly, and only when the
    // control has a parent and local hot keys.
    if (m_parent && !m_localHotKeys.IsEmpty()) {
        m_handler->Register(&LControl::OnSiblingKey, ConstRCPtr<LNotificationDistributor>(m_parent),
                            u"NID_SIBLING_KEY", 0);
        m_handler->RegisterDirect(&LControl::OnSiblingKey, u"NID_SIBLING_KEY");
    }
    return 0;
}

bool LControl::NotFocusableFromParameters() const
{
    // An explicit NOT_FOCUSABLE overrides the TabStop: TabStop -1 with NOT_FOCUSABLE "false"
    // leaves the control focusable, and without the entry any negative TabStop makes it not
    // focusable.
    const bool byTabStop = m_layoutDescriptor && m_layoutDescriptor->GetTabStop() < 0;
    const RCPtr<LStringTable> parameters =
        m_controlDescriptor ? m_controlDescriptor->GetCreateParams() : RCPtr<LStringTable>();
    String text;
    if (parameters && parameters->GetString(u"NOT_FOCUSABLE", text))
        return IsTrueText(text);
    return byTabStop;
}

HRESULT LControl::ReadCreateParameters()
{
    const RCPtr<LStringTable> parameters =
        m_controlDescriptor ? m_controlDescriptor->GetCreateParams() : RCPtr<LStringTable>();
    // Without create parameters, focusability still follows the TabStop.
    if (!parameters) {
        SetNotFocusable(NotFocusableFromParameters());
        return 0;
    }
    String text;
    if (parameters->GetString(u"INITIAL_VALUE", text))
        SetValue(LeadingNumber(text));
    SetNotFocusable(NotFocusableFromParameters());
    // Each flag keeps its current value when its entry is absent.
    if (parameters->GetString(u"USE_PARENT_TOOLTIP", text))
        m_useParentToolTip = IsTrueText(text);
    if (parameters->GetString(u"WANTS_TAB", text))
        m_wantsTab = IsTrueText(text);
    return 0;
}

HRESULT LControl::PostInitialize()
{
    // The base does nothing; ApplyDescriptor calls it after the children of a skin change are
    // attached again.
    return 0;
}

int LControl::AdjustTopLevelRect(RectT<double>&)
{
    // 0 tells ApplyDescriptor that the rectangle was not changed and the window need not move.
    return 0;
}

// -- Strings and commands ----------------------------------------------------

ConstRCPtr<LStringTable> LControl::GetStringTable() const
{
    return m_stringTable;
}

String LControl::GetString(const String& id) const
{
    // Gives empty text when there is no table or the ID is missing.
    String text;
    const ConstRCPtr<LStringTable> table = GetStringTable();
    if (table)
        table->GetString(id, text);
    return text;
}

int LControl::OnCommand(const RCPtr<LMenuDescriptor>&, std::int32_t, NotificationID, LMenuItemInfo&)
{
    // 1 is the same answer LMenuItemUpdater gives once its control is gone.
    return 1;
}

bool LControl::CanPerformEdit(int)
{
    // The base can perform no edit, and its PerformEdit throws, so callers ask here first.
    return false;
}

int LControl::PerformEdit(int)
{
    HV_THROW(std::logic_error, "HV::LControl::PerformEdit", "LControl::PerformEdit must be overridden");
}

// -- Notifications -----------------------------------------------------------

HRESULT LControl::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                 const RCPtr<LNotification>& notification)
{
    // Until the creator has finished, the control's handlers stay silent.
    if (!m_handler || !m_created)
        return 0;
    return m_handler->Dispatch(source, notification);
}

HRESULT LControl::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // Drops the handler table's entry as well as the client's own registration.
    if (m_handler)
        m_handler->RemoveHandler(source, name);
    return LNotificationClient::Unregister(source, name);
}

void LControl::SendNotificationTo(const ConstRCPtr<LNotificationReceiver>& receiver, const char16_t* notificationId,
                                  const ConstRCPtr<LRefCountedObject>& payload)
{
    // A null receiver drops the notification; otherwise the receiver gets a fresh notification
    // with no source.
    if (!receiver)
        return;
    Writable(receiver)->OnNotification(nullptr, LNotification::Create(notificationId, payload));
}

// -- Release -----------------------------------------------------------------

HRESULT LControl::ReleaseInternalReferences()
{
    // Client registrations go first, then the updater's cycle, then the children and the
    // distributor's clients, before the base releases its own references.
    UnregisterAllClients();
    if (m_menuItemUpdater) {
        // The updater's reference back to this control was counted as
        // internal; dropping it breaks the cycle.
        m_menuItemUpdater->ClearControl();
        AddInternalReferences(-1);
        m_menuItemUpdater = nullptr;
    }
    m_children.RemoveAll();
    LNotificationClient::UnregisterAll();
    return LRefCountedObject::ReleaseInternalReferences();
}

// -- Menu item updater -------------------------------------------------------

LMenuItemUpdater::LMenuItemUpdater(const RCPtr<LControl>& control) : m_control(control) {}

LMenuItemUpdater::~LMenuItemUpdater() = default;

RCPtr<LMenuItemUpdater> LMenuItemUpdater::Create(const RCPtr<LControl>& control)
{
    return RCPtr<LMenuItemUpdater>(new LMenuItemUpdater(control));
}

void LMenuItemUpdater::ClearControl()
{
    // Called when the control releases its internal references; from then on UpdateItem answers 1.
    m_control = nullptr;
}

int LMenuItemUpdater::UpdateItem(const RCPtr<LMenuDescriptor>& menu, std::int32_t index, NotificationID command,
                                 LMenuItemInfo& state)
{
    return m_control ? m_control->OnCommand(menu, index, command, state) : 1;
}

// -- Sibling key payload -----------------------------------------------------

LSiblingKeyParam::LSiblingKeyParam(const KeyCode& key, const RCPtr<LControl>& source) : m_key(key), m_source(source)
{
}

LSiblingKeyParam::~LSiblingKeyParam() = default;

RCPtr<LSiblingKeyParam> LSiblingKeyParam::Create(const KeyCode& key, const RCPtr<LControl>& source)
{
    // The constructor is private, so this is the only way to make the payload; it starts with
    // m_unhandled at -1.
    return RCPtr<LSiblingKeyParam>(new LSiblingKeyParam(key, source));
}

} // namespace HV
