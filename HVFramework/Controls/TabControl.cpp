/*
 * Runs a tab control over two named child panels, "buttonHolder" and "pageHolder". Initialize
 * finds both, makes the first button in tab order the selection, and then registers a left-click
 * handler on each button child attached at that moment. Lookups turn a name into an index with
 * FindTab and read the holder's child at that index in attach order through ChildAt, so buttons
 * and pages pair by position. SelectTab hides the other pages, stores the name, runs the
 * OnTabSelected hook, shows the page and distributes the result. ApplyDescriptor repeats the
 * selection by the stored name.
 */
#include "Controls/TabControl.h"

#include "Controls/Button.h"

namespace HV {

namespace {

// The child list views: attach order and tab order.
constexpr int kAttachOrder = 0;
// SelectTabAt is the only lookup that reads buttons in this order; every other lookup uses attach
// order, so the tab chosen by SelectTabAt(0) need not sit at FindTab's index 0.
constexpr int kTabOrder = 2;

// The getters return const references, so they need a lasting null to hand out; a temporary null
// would dangle once they returned.
const RCPtr<LControl>& NullControl()
{
    static const RCPtr<LControl> none;
    return none;
}

} // namespace

LTabControl::LTabControl(const RCPtr<LControl>& parent, const String& name, bool) : LPanel(parent, name, false) {}

LTabControl::~LTabControl() = default;

HRESULT LTabControl::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                    const RCPtr<LNotification>& notification)
{
    return m_tabHandlers.Offer(*this, source, notification,
                               [&] { return LPanel::OnNotification(source, notification); });
}

HRESULT LTabControl::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    m_tabHandlers.Remove(source, name);
    return LPanel::Unregister(source, name);
}

HRESULT LTabControl::Initialize()
{
    if (LPanel::Initialize() < 0)
        return E_FAIL;
    // A null holder makes SelectTabAt fail, and Initialize then returns before registering any
    // click handler.
    m_buttonHolder = FindChildControl(u"buttonHolder");
    m_pageHolder = FindChildControl(u"pageHolder");
    // The selection is reported here already, before any client can have
    // registered: owners read it from the control.
    const HRESULT selected = SelectTabAt(0);
    if (selected < 0)
        return selected;
    LNotificationHandler<LTabControl>& table = m_tabHandlers.Create(*this);
    // Buttons attached later name tabs too, but a click on them selects
    // nothing.
    LControl::ChildControlList& buttons = m_buttonHolder->GetChildren();
    // Children that are not LButton get no click handler here, but they still count as tabs in
    // GetTabCount and FindTab.
    for (std::uint32_t i = 0; i < buttons.GetCount(); ++i) {
        const RCPtr<LControl>& child = buttons.GetAt(i, kAttachOrder);
        if (dynamic_cast<LButton*>(child.Get()) != nullptr)
            table.Register(&LTabControl::OnTabButtonClick, ConstRCPtr<LNotificationDistributor>(child),
                           u"NID_LEFT_CLICK", 0);
    }
    return selected;
}

HRESULT LTabControl::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const HRESULT result = LPanel::ApplyDescriptor(descriptor);
    // The new skin's pages come back with their own visibility.
    if (IsCreated())
        SelectTab(m_selectedTabName);
    return result;
}

// -- Tabs and pages -------------------------------------------------------------

const RCPtr<LControl>& LTabControl::ChildAt(const RCPtr<LControl>& holder, std::int32_t index, std::uint32_t limit)
{
    const auto i = static_cast<std::uint32_t>(index);
    // GetPageAt and GetTabButtonAt pass the tab count as the limit, so with 3 buttons and 5 pages
    // GetPageAt(3) is null. Name lookups pass UINT32_MAX, which leaves only the holder's own count
    // as a bound.
    if (!holder || i >= limit || i >= holder->GetChildren().GetCount())
        return NullControl();
    return holder->GetChildren().GetAt(i, kAttachOrder);
}

std::uint32_t LTabControl::GetTabCount()
{
    return m_buttonHolder ? m_buttonHolder->GetChildren().GetCount() : 0;
}

std::int32_t LTabControl::FindTab(const String& name)
{
    if (!m_buttonHolder)
        return -1;
    const LControl::ChildControlList& buttons = m_buttonHolder->GetChildren();
    // Scans backward so the last of several equal names wins: buttons named "a" at 1 and 3 give 3.
    for (std::uint32_t i = buttons.GetCount(); i-- > 0;) {
        const RCPtr<LControl>& child = buttons.GetAt(i, kAttachOrder);
        if (child && child->GetName() == name)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t LTabControl::GetSelectedIndex()
{
    return FindTab(m_selectedTabName);
}

const RCPtr<LControl>& LTabControl::GetSelectedPage()
{
    return ChildAt(m_pageHolder, GetSelectedIndex(), UINT32_MAX);
}

const String& LTabControl::GetSelectedTabName()
{
    return m_selectedTabName;
}

const RCPtr<LControl>& LTabControl::GetPage(const String& name)
{
    return ChildAt(m_pageHolder, FindTab(name), UINT32_MAX);
}

const RCPtr<LControl>& LTabControl::GetPageAt(std::int32_t index)
{
    return ChildAt(m_pageHolder, index, GetTabCount());
}

const RCPtr<LControl>& LTabControl::GetTabButton(const String& name)
{
    return ChildAt(m_buttonHolder, FindTab(name), UINT32_MAX);
}

const RCPtr<LControl>& LTabControl::GetTabButtonAt(std::int32_t index)
{
    return ChildAt(m_buttonHolder, index, GetTabCount());
}

// -- Selection --------------------------------------------------------------------

HRESULT LTabControl::SelectTab(const String& name)
{
    if (!m_buttonHolder || !m_pageHolder)
        return E_FAIL;
    const RCPtr<LControl> self(this);
    const std::int32_t selected = FindTab(name);
    for (auto i = static_cast<std::int32_t>(GetTabCount()); i-- > 0;) {
        const RCPtr<LControl> page = GetPageAt(i);
        // The selected page is left alone here and shown after the hook; for index -1 every page
        // within the tab count is hidden.
        if (page && i != selected)
            page->SetVisible(false);
    }
    // A copy: the name may be the stored one itself.
    const String stored = name;
    m_selectedTabName = stored;
    OnTabSelected(selected);
    if (const RCPtr<LControl> page = GetPageAt(selected))
        page->SetVisible(true);
    // The payload is null when no button has the name or the page holder has no child at that
    // index.
    Distribute(LNotification::Create(u"NID_TAB_SELECTED", ConstRCPtr<LRefCountedObject>(GetSelectedPage())));
    return 0;
}

HRESULT LTabControl::SelectTabAt(std::int32_t index)
{
    const auto i = static_cast<std::uint32_t>(index);
    if (!m_buttonHolder || i >= m_buttonHolder->GetChildren().GetCount())
        return E_FAIL;
    const RCPtr<LControl> child = m_buttonHolder->GetChildren().GetAt(i, kTabOrder);
    if (dynamic_cast<LButton*>(child.Get()) == nullptr)
        return E_FAIL;
    // Selection goes by the button's name, so with duplicate names FindTab's last match is
    // selected, which need not be this button.
    return SelectTab(child->GetName());
}

void LTabControl::OnTabSelected(std::int32_t) {}

HRESULT LTabControl::OnTabButtonClick(const ConstRCPtr<LNotificationDistributor>& source,
                                      const RCPtr<LNotification>&)
{
    if (const auto* button = dynamic_cast<const LControl*>(source.Get()))
        SelectTab(button->GetName());
    return 1;
}

} // namespace HV
