/*
 * Implements the root window's pooled pointer payloads, its invalidation and painting, its focus
 * and capture bookkeeping, root-control loading and the OS-window queries. InvalidateRect cuts
 * each rectangle to the client area, adds it under m_lock to m_pendingRegion and tells the OS
 * window. MergeInvalidRegion then hands that region over and empties it, and Paint clips to it and
 * walks the tree through PaintControl. SetRootControl swaps the top-level control, keeping one
 * internal reference per attached root. Create makes the window its own queue target, and
 * ReleaseInternalReferences undoes each of these in turn.
 */
#include "ControlBase/RootWindow.h"

#include "Application/FrameworkApp.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/Look.h"
#include "Renderer/Renderer.h"
#include "System/Keys/GlobalHotKeyManager.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace HV {
namespace {

// Whether one rectangle of `region` already holds all of `rect`. A region
// adds a rectangle by cutting it out of those it has and keeping both, so a
// tree repainting whole would otherwise split the window's own rectangle
// around each control's, once per control.
bool OneRectHolds(const LRectRegion& region, const RegionRect& rect)
{
    // Walks the region's node list. A rectangle that overlaps two nodes returns false even when
    // the two together cover it, so the caller still adds it then.
    for (const LRectRegion::Node* n = region.GetHead(); n != nullptr; n = n->next)
        if (n->left <= rect.left && n->top <= rect.top && rect.right <= n->right && rect.bottom <= n->bottom)
            return true;
    return false;
}

ReuseAllocator<LPointWithModifiersParam, 32>& PointPool()
{
    // Made with new and never deleted, so the pool stays usable even during static destruction;
    // the two pools below follow the same pattern.
    static auto* pool = new ReuseAllocator<LPointWithModifiersParam, 32>;
    return *pool;
}

ReuseAllocator<LMouseButtonParam, 32>& ButtonPool()
{
    static auto* pool = new ReuseAllocator<LMouseButtonParam, 32>;
    return *pool;
}

ReuseAllocator<LMouseWheelParam, 4>& WheelPool()
{
    static auto* pool = new ReuseAllocator<LMouseWheelParam, 4>;
    return *pool;
}

// The virtual keys of the modifier keys.
constexpr int kKeyShift = 0x10;
constexpr int kKeyControl = 0x11;
constexpr int kKeyMenu = 0x12;

// The controls collected for the unclipped pass; one list serves every
// level, as painting runs on the user-interface thread only.
LControl::ControlList& CollectedControls()
{
    // Built with new and never deleted, like the pools; PaintControl clears it on entry and again
    // once it has copied it.
    static auto* list = new LControl::ControlList;
    return *list;
}

} // namespace

void* LPointWithModifiersParam::operator new(std::size_t size)
{
    // The class-level new and delete route every allocation made by Create through this pool. The
    // two derived classes declare their own pair, so their objects come from their own pools.
    return PointPool().Allocate(size);
}

void LPointWithModifiersParam::operator delete(void* p, std::size_t size)
{
    PointPool().Free(p, size);
}

ConstRCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const PointT<LONG>& point,
                                                                      std::int32_t modifiers, std::int32_t pointer)
{
    return ConstRCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers, pointer));
}

void* LMouseButtonParam::operator new(std::size_t size)
{
    return ButtonPool().Allocate(size);
}

void LMouseButtonParam::operator delete(void* p, std::size_t size)
{
    ButtonPool().Free(p, size);
}

ConstRCPtr<LMouseButtonParam> LMouseButtonParam::Create(const PointT<LONG>& point, std::int32_t modifiers,
                                                        std::int32_t pointer, std::int32_t button,
                                                        std::int32_t doubleClick, std::int32_t buttons)
{
    return ConstRCPtr<LMouseButtonParam>(
        new LMouseButtonParam(point, modifiers, pointer, button, doubleClick, buttons));
}

void* LMouseWheelParam::operator new(std::size_t size)
{
    return WheelPool().Allocate(size);
}

void LMouseWheelParam::operator delete(void* p, std::size_t size)
{
    WheelPool().Free(p, size);
}

ConstRCPtr<LMouseWheelParam> LMouseWheelParam::Create(const PointT<LONG>& point, std::int32_t modifiers,
                                                      std::int32_t code)
{
    return ConstRCPtr<LMouseWheelParam>(new LMouseWheelParam(point, modifiers, code));
}

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* window)
    : m_renderer(renderer), m_osWindow(window)
{
}

LRootWindow::~LRootWindow()
{
    // Taken because InvalidateRect and MergeInvalidRegion also touch the region only while holding
    // m_lock.
    MutexLock lock(m_lock);
    m_pendingRegion.Clear();
}

RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer>& renderer, IWindowOSServices* window)
{
    // When SetTarget returns 0, the window holds a reference to itself through its queue; that
    // cycle is recorded as one internal reference, which ReleaseInternalReferences later
    // subtracts.
    RCPtr<LRootWindow> root(new LRootWindow(renderer, window));
    // The queue delivers to the window itself: a cycle, counted internal.
    if (root->SetTarget(ConstRCPtr<LNotificationDistributor>(root.Get())) == 0)
        root->AddInternalReferences(1);
    // Hot-key notifications are sent to the queue's posting receiver rather than to the window
    // directly.
    root->m_hotKeys = LGlobalHotKeyManager::Create(RCPtr<LNotificationReceiver>(
        const_cast<LNotificationReceiver*>(root->GetPostingReceiver().Get())));
    return root;
}

void LRootWindow::InvalidateRect(const RectT<LONG>& rect)
{
    // Reads the client size from the OS window on each call; a caller that already has the size
    // can use the two-argument overload instead.
    InvalidateRect(rect, GetClientSize());
}

void LRootWindow::InvalidateRect(const RectT<LONG>& rect, const PointT<LONG>& client)
{
    RectT<LONG> cut;
    // Example: client 800 by 600 and rect {700, 500, 200, 200} give cut {700, 500, 100, 100}. A
    // rect wholly outside the client returns here, leaving both the region and the OS window
    // untouched.
    if (!RectT<LONG>::Intersect(cut, rect, {0, 0, client.x, client.y}))
        return;
    {
        // Converts x, y, width and height to edges, so the example becomes {700, 500, 800, 600}.
        const RegionRect added{cut.x, cut.y, cut.x + cut.width, cut.y + cut.height};
        MutexLock lock(m_lock);
        // Skipping a rectangle that one existing rectangle already covers keeps repeated
        // invalidations from fragmenting the region.
        if (!OneRectHolds(m_pendingRegion, added))
            m_pendingRegion.AddRect(added);
    }
    // Called after the lock is released, so the OS call never runs while m_lock is held.
    if (m_osWindow != nullptr)
        m_osWindow->Invalidate(cut);
}

void LRootWindow::MergeInvalidRegion(LRectRegion& out)
{
    // InvalidateRect takes m_lock itself, so the whole-client invalidation runs before the lock
    // below. GetClientRectOnScreen also refreshes the cached screen origin.
    if (m_fullRepaint) {
        const RectT<LONG> client = GetClientRectOnScreen();
        InvalidateRect({0, 0, client.width, client.height});
        m_fullRepaint = false;
    }
    MutexLock lock(m_lock);
    // The caller's region is replaced, not merged into; the pending region starts empty for the
    // next pass.
    out.Clear();
    out.AddRegion(m_pendingRegion);
    m_pendingRegion.Clear();
}

void LRootWindow::Paint(const LRectRegion& region)
{
    // Nothing is drawn in these cases, and the region is not queued again.
    if (!m_rootControl || region.IsEmpty() || !m_renderer)
        return;
    const LRenderContextInfo* context = m_renderer->GetCurrentContext();
    // A pass that did not restore its states would leave this one drawing
    // under a foreign clip: paint everything again later instead.
    if (context != nullptr && !context->GetSavedStates().empty()) {
        if (m_osWindow != nullptr)
            m_osWindow->InvalidateAll();
        return;
    }
    // The clip is the region's bounding box cut to the root's placement. Example: placement {0, 0,
    // 800, 600} and bounds {100, 50, 900, 300} give left 100, top 50, right 800 and bottom 300,
    // that is clip {100, 50, 700, 250}.
    RegionRect bounds;
    region.GetBoundingRect(bounds);
    const RectT<double>& placement = m_rootControl->GetPlacementRectangle();
    const double left = std::max(placement.x, static_cast<double>(bounds.left));
    const double top = std::max(placement.y, static_cast<double>(bounds.top));
    const double right = std::min(placement.x + placement.width, static_cast<double>(bounds.right));
    const double bottom = std::min(placement.y + placement.height, static_cast<double>(bounds.bottom));
    ClipSpec spec;
    spec.flavor = 1;
    spec.clip = {left, top, right - left, bottom - top};
    spec.relative = false;
    // The clip object lives until the function returns, so the whole tree paints under it.
    const CAutoClip clip(m_renderer, spec);
    PaintControl(m_rootControl, region, false);
}

void LRootWindow::PaintControl(const RCPtr<LControl>& control, const LRectRegion& region, bool unclippedPass)
{
    // control->Paint paints the control and appends the controls left for the unclipped pass to
    // this list.
    LControl::ControlList& shared = CollectedControls();
    shared.Clear();
    control->Paint(m_renderer, region, shared, unclippedPass);
    // The recursion below reuses the shared list.
    std::vector<RCPtr<LControl>> collected;
    // Copied out because the recursive PaintControl calls below clear and refill the same shared
    // list.
    collected.reserve(shared.GetCount());
    for (std::uint32_t i = 0; i < shared.GetCount(); ++i)
        collected.push_back(*shared.GetAt(i));
    shared.Clear();
    // A stable sort, so controls with equal Z order keep the order in which they were collected.
    std::stable_sort(collected.begin(), collected.end(), [](const RCPtr<LControl>& a, const RCPtr<LControl>& b) {
        return a->GetLayoutDescriptor()->GetZOrder() < b->GetLayoutDescriptor()->GetZOrder();
    });
    for (const RCPtr<LControl>& child : collected) {
        // Example: a parent at absolute (100, 40) whose look's client rect starts at (4, 20) and
        // whose client offset is (0, 10) gives origin (104, 50). A child without a parent uses (0,
        // 0).
        PointT<double> origin{0, 0};
        if (const RCPtr<LControl>& parent = child->GetParent()) {
            const PointT<LONG> absolute = parent->GetAbsolutePosition().ToLong();
            RectT<double> client{0, 0, 0, 0};
            if (const RCPtr<LLook> look = parent->GetLook(-1))
                client = look->GetClientRect().ToDouble();
            const PointT<double>& offset = parent->GetClientOffset();
            origin = {absolute.x + client.x - offset.x, absolute.y + client.y - offset.y};
        }
        // Opacity and stencil are written to the renderer's current state before the child's clip
        // is set up.
        RenderState& state = m_renderer->GetCurrentState();
        state.alpha = child->GetOpacity();
        state.stencilActive = false;
        ClipSpec spec;
        spec.flavor = 1;
        spec.area = {origin.x, origin.y, 0, 0};
        spec.clip = child->GetPlacementRectangle();
        spec.relative = false;
        const CAutoClip clip(m_renderer, spec);
        // Recurses with unclippedPass set, so the child's own collected controls paint above it in
        // turn.
        PaintControl(child, region, true);
    }
}

void LRootWindow::SetFocusControl(const RCPtr<LControl>& control)
{
    // Only stores the control; no control is notified here.
    m_focusControl = control;
}

void LRootWindow::KillFocusControl()
{
    // Remembered so that RestoreFocus can hand the focus back when the window regains it.
    m_restoreFocusControl = m_focusControl;
    m_focusControl = nullptr;
}

HRESULT LRootWindow::SetCaptureControl(const RCPtr<LControl>& control)
{
    if (!control)
        return E_INVALIDARG;
    // The previous holder is told only when it differs from the new one, so setting the same
    // control again sends nothing.
    const RCPtr<LControl> previous = std::exchange(m_captureControl, control);
    if (previous && previous != control)
        previous->OnCaptureLost();
    return 0;
}

HRESULT LRootWindow::ReleaseCaptureControl()
{
    // Unlike SetCaptureControl, this sends no capture-lost notification.
    m_captureControl = nullptr;
    return 0;
}

void LRootWindow::ClearControls()
{
    // The tool-tip control is not cleared here; SetRootControl clears it itself.
    m_focusControl = nullptr;
    m_restoreFocusControl = nullptr;
    m_hoverControl = nullptr;
    m_captureControl = nullptr;
}

HRESULT LRootWindow::LoadRootControl(const String& name)
{
    RCPtr<LControl> control;
    // An empty name skips the factory and goes straight to SetRootControl with a null control,
    // which only detaches the current root.
    if (!name.IsEmpty()) {
        const LFrameworkApp* application = LFrameworkApp::GetInstance();
        if (application == nullptr || !application->GetControlFactory())
            return E_FAIL;
        control = application->GetControlFactory()->CreateRootControl(name, RCPtr<LRootWindow>(this));
        if (!control)
            return E_FAIL;
    }
    return SetRootControl(control);
}

HRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control)
{
    ClearControls();
    m_toolTipControl = nullptr;
    // The exchange empties m_rootControl before Detach runs, and the internal reference released
    // here is the one taken when this root was attached.
    if (m_rootControl) {
        AddInternalReferences(-1);
        const RCPtr<LControl> old = std::exchange(m_rootControl, nullptr);
        old->Detach();
        m_hotKeys->GetBindings().Clear();
    }
    if (!control)
        return 0;
    m_rootControl = control;
    if (const ConstRCPtr<LStringTable> strings = control->GetStringTable())
        m_hotKeys->GetBindings().Load(strings.Get(), u"GHK");
    // Only a control that has no root window yet gets this one.
    if (!control->GetRootWindow())
        control->SetRootWindow(RCPtr<LRootWindow>(this));
    // The top-level control fills the client area, whatever its skin says.
    if (const RCPtr<LLayoutDescriptor>& layout = control->GetLayoutDescriptor()) {
        PositionRule position[2];
        PlacementRule size[2];
        // Both axes are rewritten to position 0 against the client and size 1.0 times the client,
        // keeping any other fields GetPlacement filled in.
        for (int axis = 0; axis < 2; ++axis) {
            layout->GetPlacement(axis, position[axis], size[axis]);
            position[axis].kind = PositionReferenceClient;
            position[axis].anchor = 0;
            position[axis].rel = 0;
            position[axis].abs = 0;
            size[axis].kind = SizeReferenceClient;
            size[axis].rel = 1.0f;
            size[axis].abs = 0;
        }
        control->SetPlacement(position[0], size[0], position[1], size[1]);
    }
    // A window that already has the OS focus passes it straight to the control; otherwise only the
    // OS window is asked for the focus.
    if (!m_focusControl && m_osWindow != nullptr) {
        if (m_osWindow->HasFocus())
            control->SetFocus(true);
        else
            m_osWindow->SetFocus();
    }
    // One internal reference per attached root, released when it is replaced or detached.
    AddInternalReferences(1);
    const PointT<LONG> size = GetClientSize();
    InvalidateRect({0, 0, size.x, size.y});
    return 0;
}

RectT<LONG> LRootWindow::GetClientRectOnScreen()
{
    if (m_osWindow != nullptr) {
        // Without an OS window the cached rectangle is returned, starting at {0, 0, 1024, 768}.
        RectT<LONG> client = m_clientRect;
        m_osWindow->GetClientRect(client);
        PointT<LONG> origin{0, 0};
        m_osWindow->ClientToScreen({0, 0}, origin);
        m_clientRect = {origin.x, origin.y, client.width, client.height};
    }
    return m_clientRect;
}

PointT<LONG> LRootWindow::GetClientSize()
{
    // The size is all that is asked for: the window's place on the screen is
    // not looked up (GetClientRectOnScreen refreshes it whenever it is read).
    if (m_osWindow != nullptr) {
        RectT<LONG> client = m_clientRect;
        m_osWindow->GetClientRect(client);
        m_clientRect.width = client.width;
        m_clientRect.height = client.height;
    }
    return {m_clientRect.width, m_clientRect.height};
}

HRESULT LRootWindow::RedrawNow()
{
    const PointT<LONG> size = GetClientSize();
    InvalidateRect({0, 0, size.x, size.y});
    return m_osWindow != nullptr ? m_osWindow->RedrawNow() : 0;
}

std::int32_t LRootWindow::GetModifierKeys() const
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
        return 0;
    std::int32_t modifiers = 0;
    // A set high bit in the key state means the key is down. Example: Ctrl and Alt held give 0x01
    // | 0x40 = 0x41.
    if ((application->GetKeyState(kKeyControl) & 0x8000) != 0)
        modifiers |= kModifierCtrl;
    if ((application->GetKeyState(kKeyShift) & 0x8000) != 0)
        modifiers |= kModifierShift;
    if ((application->GetKeyState(kKeyMenu) & 0x8000) != 0)
        modifiers |= kModifierAlt;
    return modifiers;
}

std::int32_t LRootWindow::GetMouseButtons() const
{
    if (m_osWindow == nullptr)
        return 0;
    // An active window asks its OS window for the buttons, an inactive one asks the application.
    if (m_osWindow->IsActive())
        return m_osWindow->GetMouseButtons();
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    return application != nullptr ? application->GetMouseButtons() : 0;
}

PointT<LONG> LRootWindow::GetCursorPos() const
{
    PointT<LONG> point{0, 0};
    if (m_osWindow == nullptr)
        return point;
    if (m_osWindow->IsActive()) {
        m_osWindow->GetCursorPos(point);
        return point;
    }
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    // When the window is inactive, the application's screen position is converted to client
    // coordinates.
    const PointT<int> screen = application != nullptr ? application->GetCursorPos() : PointT<int>{0, 0};
    m_osWindow->ScreenToClient({screen.x, screen.y}, point);
    return point;
}

std::uintptr_t LRootWindow::SetCursor(std::uintptr_t cursor)
{
    if (m_osWindow == nullptr)
        return 0;
    // 0 is replaced by the cursor named UI_CURSOR_ARROW before it is set.
    if (cursor == 0)
        cursor = GetCursorByName(u"UI_CURSOR_ARROW");
    return m_osWindow->SetCursor(cursor);
}

void LRootWindow::SetClientRect(const RectT<LONG>& rect)
{
    // Compares against a freshly read screen rectangle. After a change, the root control is
    // invalidated over its whole placement size.
    if (m_osWindow == nullptr || rect == GetClientRectOnScreen())
        return;
    m_osWindow->SetClientRect(rect);
    if (m_rootControl) {
        const RectT<double>& placement = m_rootControl->GetPlacementRectangle();
        m_rootControl->Invalidate({0, 0, placement.width, placement.height}, false);
    }
}

void LRootWindow::SetTextInputFocus(bool gained, const LControl* control, std::intptr_t argument)
{
    if (m_osWindow == nullptr)
        return;
    // Gaining the text-input focus needs a control with the text-input flag; losing it is always
    // passed on.
    if (gained && (control == nullptr || !control->GetTextInputFlag()))
        return;
    m_osWindow->SetTextInputFocus(gained, argument);
}

void LRootWindow::OnParentResized(const PointT<LONG>& size)
{
    if (m_rootControl)
        m_rootControl->OnParentResized(size.x, size.y);
}

void LRootWindow::GetPlacementReferences(RectT<double>& screen, PointT<double>& clientExtent, PointT<double>& pointer)
{
    // Example: client corner at (200, 150) on the screen gives screen origin (-200, -150); a
    // cursor at (250, 170) gives pointer (50, 20).
    constexpr double kLimit = 4503599627370496.0;  // 2^52
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (application != nullptr)
        application->GetScreenWorkArea(x, y, width, height);
    PointT<LONG> corner{0, 0};
    if (m_osWindow != nullptr)
        m_osWindow->ClientToScreen({0, 0}, corner);
    // The work area's own origin is not used: the screen's is.
    screen = {-static_cast<double>(corner.x), -static_cast<double>(corner.y),
              std::clamp(static_cast<double>(width), -kLimit, kLimit),
              std::clamp(static_cast<double>(height), -kLimit, kLimit)};
    const PointT<LONG> client = GetClientSize();
    clientExtent = {static_cast<double>(client.x), static_cast<double>(client.y)};
    const PointT<int> cursor = application != nullptr ? application->GetCursorPos() : PointT<int>{0, 0};
    pointer = {static_cast<double>(cursor.x) - corner.x, static_cast<double>(cursor.y) - corner.y};
}

bool LRootWindow::ConstrainClientSize(PointT<LONG>& size)
{
    PointT<LONG> constrained = size;
    if (m_rootControl && m_rootControl->GetLayoutDescriptor()) {
        RectT<double> screen;
        PointT<double> clientExtent;
        PointT<double> pointer;
        GetPlacementReferences(screen, clientExtent, pointer);
        RectT<double> rect;
        // The proposed size is used as the client extent. The rect is then normalized, min and max
        // sizes are applied in that order, and the extent is converted to LONG.
        ComputePlacement(ConstRCPtr<LLayoutDescriptor>(m_rootControl->GetLayoutDescriptor().Get()), nullptr, screen,
                         {static_cast<double>(size.x), static_cast<double>(size.y)}, pointer, rect);
        rect.Normalize();
    PointT<double> position{rect.x, rect.y};
        PointT<double> extent{rect.width, rect.height};
        m_rootControl->ApplyMinSize(position, extent);
        m_rootControl->ApplyMaxSize(position, extent);
        constrained = extent.ToLong();
    }
    // Example: without a root control, proposal {0, 300} becomes {1, 300} and the method returns
    // true.
    constrained.x = std::max<LONG>(constrained.x, 1);
    constrained.y = std::max<LONG>(constrained.y, 1);
    const bool changed = constrained != size;
    size = constrained;
    return changed;
}

HRESULT LRootWindow::RequestClose(std::int32_t result)
{
    if (m_osWindow == nullptr)
        return E_FAIL;
    // Only recorded here; ProcessQueue ends the window after the next delivery.
    m_closeResult = result;
    m_closeRequested = true;
    return 0;
}

bool LRootWindow::ProcessQueue(bool idle)
{
    // Kept alive through the delivery: a handler may close the window.
    const RCPtr<LRootWindow> self(this);
    const bool more = Process(idle);
    // The flag is cleared before EndDialog, so a nested ProcessQueue during EndDialog does not end
    // the window twice.
    if (m_closeRequested && m_osWindow != nullptr) {
        m_closeRequested = false;
        m_osWindow->EndDialog(m_closeResult);
    }
    return more;
}

HRESULT LRootWindow::ReleaseInternalReferences()
{
    // m_osWindow is cleared before LoadRootControl, so detaching the root makes no OS calls.
    // Releasing the queue's references comes before dropping the self-target reference taken in
    // Create.
    UnregisterAllClients();
    m_osWindow = nullptr;
    LoadRootControl(String());
    ReleaseQueueReferences();
    // The queue's target, this window itself, was dropped just now.
    AddInternalReferences(-1);
    return LRefCountedObject::ReleaseInternalReferences();
}

} // namespace HV
