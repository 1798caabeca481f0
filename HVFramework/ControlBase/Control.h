#pragma once

// The base class of every control of the user interface, its child list, the
// payloads of its notifications and the small scoped helpers that painting
// and hit testing use.
//
// A control is a node of a tree: it has a name, a parent (or, at the top, a
// root window), children, a layout descriptor that places it, looks that
// paint it, a value, a text, a font and a word of condition flags. It is at
// once a notification client (it receives through its own handler table) and
// a notification distributor (others register with it for what it sends).
//
// The virtual operations are declared in the order of the class's slots; a
// subclass overrides them by name. The source is split by concern:
// Control.cpp (lifetime and creation), ControlTree.cpp (child list and tree),
// ControlPaint.cpp (looks, painting, invalidation), ControlValues.cpp
// (value, text, font, conditions, idle), ControlLayout.cpp (layout engine),
// ControlPlacement.cpp (placement and scrolling), ControlMouse.cpp,
// ControlDragDrop.cpp, ControlFocus.cpp and ControlToolTips.cpp (input),
// ControlRootWindow.cpp (everything that talks to the root window).

#include "Application/StringTable.h"
#include "ControlBase/Descriptors.h"
#include "ControlBase/LayoutRules.h"
#include "ControlBase/Look.h"
#include "Controls/MenuDescriptor.h"
#include "Notification/NotificationCenter.h"
#include "Notification/Notification.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TaggableObject.h"
#include "ObjectBase/TypeName.h"
#include "System/Keys/KeyBindingTable.h"
#include "System/Keys/KeyParam.h"
#include "System/Keys/KeyCode.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/ReuseAllocator.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Graphics/Font.h"
#include "Utilities/Graphics/Region.h"
#include "Utilities/Storage/SystemAllocator.h"
#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace HV {

class LControl;
class LMouseButtonParam;
class LMouseWheelParam;
class LPointWithModifiersParam;
class LPopupMenu;
class LRenderer;
class LRootWindow;
class LStencil;
class LVisualPart;

using CursorHandle = std::uintptr_t;

// ---------------------------------------------------------------------------
// Payloads

// Objects of T come from one shared, locked pool of blocks of T's size (a
// derived class of another size falls back to the heap).
template <class T>
class PooledAllocation
{
public:
    static ReuseAllocator<T, 4>& GetPool()
    {
        static ReuseAllocator<T, 4> pool(true);
        return pool;
    }
    static void* operator new(std::size_t size) { return GetPool().Allocate(size); }
    static void operator delete(void* pointer, std::size_t size) noexcept { GetPool().Free(pointer, size); }
};

// Payload of "NID_VALUE_CHANGE". Value changes are as frequent as drag
// steps, so the objects come from a shared pool instead of the heap.
class LValueParam : public virtual LRefCountedObject, public PooledAllocation<LValueParam>
{
public:
    static RCPtr<LValueParam> Create(double normalizedValue, double value);

    double GetNormalizedValue() const { return m_normalizedValue; }
    double GetValue() const { return m_value; }


protected:
    LValueParam(double normalizedValue, double value) : m_normalizedValue(normalizedValue), m_value(value) {}

private:
    double m_normalizedValue;
    double m_value;
};

// Payload of the condition notifications: the last two condition words and
// the press point at the last update. Each control owns one and sends that
// same record with every condition notification; pooled like LValueParam.
class LConditionsParam : public virtual LRefCountedObject, public PooledAllocation<LConditionsParam>
{
public:
    static RCPtr<LConditionsParam> Create(std::int32_t previous, std::int32_t current, const PointT<double>& point);

    std::int32_t GetPrevious() const { return m_previous; }
    std::int32_t GetCurrent() const { return m_current; }
    const PointT<double>& GetPoint() const { return m_point; }

    void SetPrevious(std::int32_t word) { m_previous = word; }
    void SetCurrent(std::int32_t word) { m_current = word; }
    void SetPoint(const PointT<double>& point) { m_point = point; }


protected:
    LConditionsParam(std::int32_t previous, std::int32_t current, const PointT<double>& point)
        : m_previous(previous), m_current(current), m_point(point)
    {
    }

private:
    std::int32_t m_previous;
    std::int32_t m_current;
    PointT<double> m_point;
};

// Payload of "NID_SIBLING_KEY": the key, the control it comes from, and
// whether a handler took it (-1 until one does, then 0).
class LSiblingKeyParam : public virtual LRefCountedObject
{
public:
    static RCPtr<LSiblingKeyParam> Create(const KeyCode& key, const RCPtr<LControl>& source);

    const KeyCode& GetKeyCode() const { return m_key; }
    const RCPtr<LControl>& GetSource() const { return m_source; }
    std::int32_t GetUnhandled() const { return m_unhandled; }
    void SetUnhandled(std::int32_t unhandled) { m_unhandled = unhandled; }

    ~LSiblingKeyParam() override;

private:
    LSiblingKeyParam(const KeyCode& key, const RCPtr<LControl>& source);

    KeyCode m_key;
    RCPtr<LControl> m_source;
    std::int32_t m_unhandled = -1;
};

// Offers a menu's entries to the control the menu works for. Its reference
// back to the control is counted among the control's internal references,
// so the control can break the cycle when it releases them.
class LMenuItemUpdater : public virtual LRefCountedObject
{
public:
    static RCPtr<LMenuItemUpdater> Create(const RCPtr<LControl>& control);

    const RCPtr<LControl>& GetControl() const { return m_control; }
    void ClearControl();
    int UpdateItem(const RCPtr<LMenuDescriptor>& menu, std::int32_t index, NotificationID command,
                   LMenuItemInfo& state);

    ~LMenuItemUpdater() override;

private:
    explicit LMenuItemUpdater(const RCPtr<LControl>& control);

    RCPtr<LControl> m_control;
};

// ---------------------------------------------------------------------------
// Scoped renderer state

// One change of the renderer's state: 0 saves it, 1 saves and clips, 2 saves
// and translates.
struct ClipSpec
{
    int flavor = 0;
    RectT<double> area;
    RectT<double> clip;
    ConstRCPtr<LStencil> stencil;
    bool relative = true;
    PointT<double> translation;
};

// Pushes a ClipSpec on the renderer's state stack and pops it again when it
// goes out of scope. An unknown flavour throws.
class CAutoClip
{
public:
    CAutoClip(const RCPtr<LRenderer>& renderer, const ClipSpec& spec);
    ~CAutoClip();

    CAutoClip(const CAutoClip&) = delete;
    CAutoClip& operator=(const CAutoClip&) = delete;

private:
    // The caller holds the renderer for longer than the guard lives: a
    // reference of our own would cost two interlocked counts per clip.
    LRenderer* m_renderer;
};

// Hides a control from hit testing for the guard's lifetime (the dragged
// control while drop targets are searched).
class CHitTestExclusion
{
public:
    explicit CHitTestExclusion(const RCPtr<LControl>& control);
    ~CHitTestExclusion();

    CHitTestExclusion(const CHitTestExclusion&) = delete;
    CHitTestExclusion& operator=(const CHitTestExclusion&) = delete;

private:
    RCPtr<LControl> m_control;
};

// ---------------------------------------------------------------------------
// The input interface the root window calls, in slot order.

class UITarget : public virtual LRefCountedObject
{
public:
    virtual HRESULT OnPointerEnter() = 0;
    virtual HRESULT OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& event) = 0;
    virtual HRESULT OnMouseDown(const ConstRCPtr<LMouseButtonParam>& event) = 0;
    virtual HRESULT OnMouseUp(const ConstRCPtr<LMouseButtonParam>& event) = 0;
    virtual HRESULT OnPointerLeave() = 0;
    virtual HRESULT OnCaptureStart(std::int32_t button, const PointT<double>& point) = 0;
    virtual HRESULT OnCaptureLost() = 0;
    virtual void OnKey(const ConstRCPtr<LKeyParam>& key) = 0;
    // Vertical and horizontal wheel: one operation behind two entries.
    virtual HRESULT OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) = 0;
    virtual HRESULT OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) = 0;
    virtual HRESULT OnParentResized(std::int32_t width, std::int32_t height) = 0;
    virtual bool CanReleaseFocus() = 0;
    virtual bool OnFocusLost() = 0;
};

// ---------------------------------------------------------------------------
// The layout engine: one control's rectangle from its rules.

HRESULT ComputePlacement(const ConstRCPtr<LLayoutDescriptor>& layout, const RCPtr<LControl>& parent,
                         const RectT<double>& screen, const PointT<double>& clientExtent,
                         const PointT<double>& pointer, RectT<double>& out);
// The same for callers that hold the layout and the parent (may be null)
// already: no reference changes hands.
HRESULT ComputePlacement(const LLayoutDescriptor& layout, LControl* parent, const RectT<double>& screen,
                         const PointT<double>& clientExtent, const PointT<double>& pointer, RectT<double>& out);

// Opens a document or an address with the shell's "open" verb: 0, or E_FAIL
// when the shell refuses.
HRESULT ShellOpen(const String& target);

// Hands a notification straight to one receiver, with no source.
void DeliverNotification(const ConstRCPtr<LNotificationReceiver>& receiver, const char16_t* notificationId,
                         const ConstRCPtr<LRefCountedObject>& payload);

// ---------------------------------------------------------------------------

class LControl : public virtual LNotificationClient,
                 public virtual LNotificationDistributor,
                 public virtual LTaggableObject,
                 public virtual UITarget
{
public:
    using ControlList = RCPtrArray<LControl, 1, 0>;

    // The children of one control in attach order, with a paint order and a
    // tab order that are sorted only when read after a change.
    class ChildControlList
    {
    public:
        explicit ChildControlList(LControl* owner);
        virtual ~ChildControlList();

        ChildControlList(const ChildControlList&) = delete;
        ChildControlList& operator=(const ChildControlList&) = delete;

        HRESULT Add(const RCPtr<LControl>& child);
        std::int32_t Remove(const RCPtr<LControl>& child);
        std::int32_t RemoveAll();
        // RemoveAll for children that are attached again at once (a skin
        // change): the window's focus and capture stay in their branches.
        std::int32_t RemoveAllForReattach();
        // view: 0 attach order, 1 paint order, 2 tab order.
        RCPtr<LControl>& GetAt(std::uint32_t index, int view);
        const RCPtr<LControl>& GetAt(std::uint32_t index, int view) const;
        int Sort() const;
        // The child at `index` (which must be in range) of the paint order,
        // without GetAt's checks: for walks over every child.
        const RCPtr<LControl>& InPaintOrder(std::uint32_t index) const
        {
            if (m_changeCount != m_sortedAt)
                Sort();
            return *m_children.GetAt(*m_paintOrder.GetAt(index));
        }
        HRESULT RenameChild(const RCPtr<LControl>& child, const String& newName);
        // The attach index of the child of that name, or -1. Names are
        // unique among siblings, so this is the one a search of the
        // children would find, without comparing every sibling's name.
        std::int32_t FindByName(const String& name) const;
        // The attach index of `child`, or -1 when it is not in the list.
        std::int32_t IndexOf(const LControl& child) const;

        std::uint32_t GetCount() const { return m_children.GetCount(); }
        // Marks the views for sorting at their next read.
        void MarkChanged() { ++m_changeCount; }
        std::int32_t GetChangeCount() const { return m_changeCount; }

        static bool CompareTabOrder(const ControlList& children, unsigned int a, unsigned int b);
        static bool ComparePaintOrder(const ControlList& children, unsigned int a, unsigned int b);

    private:
        void RemoveEntry(std::uint32_t index, bool keepInput);
        std::int32_t RemoveEntries(bool keepInput);

        struct NameHash
        {
            std::size_t operator()(const String& name) const;
        };

        const ControlList* m_tabOrderContext;
        const ControlList* m_paintOrderContext;
        ControlList m_children;
        mutable ArrayBuffer<unsigned int, 8, 0, 1, 8, &GetSystemAllocator> m_tabOrder;
        mutable ArrayBuffer<unsigned int, 8, 0, 1, 8, &GetSystemAllocator> m_paintOrder;
        std::int32_t m_changeCount = 1;
        mutable std::int32_t m_sortedAt = 0;
        LControl* m_owner;
        // Each child's attach index by its name: a placement rule names a
        // sibling, and a list of many rows each placed below the one
        // before would otherwise search its siblings for every row.
        std::unordered_map<String, std::uint32_t, NameHash> m_indexByName;
    };

    // Constructs the control and, with a parent, attaches it. Only the
    // most-derived class builds the virtual bases, so every constructor of
    // the control tree passes false to its base class.
    LControl(const RCPtr<LControl>& parent, const String& name, bool buildVirtualBases = true);
    ~LControl() override;

    // -- Primary slots, in order ------------------------------------------
    virtual int SetControlText(const String& text);                                         // 0
    virtual double SetValue(double normalizedValue);                                         // 1
    virtual void OnValueChanged();                                                           // 2
    virtual HRESULT SetValueRange(double minimum, double maximum, int mapping);              // 3
    virtual void BeginLayoutUpdate();                                                        // 4
    virtual void EndLayoutUpdate();                                                          // 5
    virtual void ScrollRenderCache(const PointT<double>& oldOffset, const PointT<double>& newOffset);  // 6
    virtual int MarkChildDirty(const RCPtr<LControl>& child);                                // 7
    virtual PointT<double> GetNaturalSize();                                                 // 8
    virtual PointT<double> GetMaximumSize();                                                 // 9
    virtual bool SetClipToParent(bool clip);                                                 // 10
    virtual PointT<double> SetScrollOffset(const PointT<double>& offset);                    // 11
    virtual ConstRCPtr<LStringTable> GetStringTable() const;                                 // 12
    virtual bool IsEditTarget() const;                                                       // 13
    virtual RCPtr<LControl> GetEditTarget();                                                 // 14
    virtual bool CanPerformEdit(int editCode);                                               // 15
    virtual int PerformEdit(int editCode);                                                   // 16
    virtual int SetDragMode(std::int32_t mode, std::uint32_t flags);                         // 17
    virtual void BeginDrag();                                                                // 18
    virtual void AccumulateDragStep();                                                       // 19
    virtual void OnDragMove(const ConstRCPtr<LPointWithModifiersParam>& event);                   // 20
    virtual void OnDragStep(const ConstRCPtr<LPointWithModifiersParam>& event);                   // 21
    virtual void EndDrag();                                                                  // 22
    virtual RCPtr<LControl> FindDropTarget(const RCPtr<LControl>& dragged, const PointT<double>& pointer);  // 23
    virtual bool AcceptsDrop(const RCPtr<LControl>& dragged);                                // 24
    virtual std::uint32_t GetAutoScrollEdges(const RCPtr<LControl>& dragged);                // 25
    virtual RectT<double> GetContentExtent(const RCPtr<LControl>& child);                    // 26
    virtual RectT<double>& GetContentRect(RectT<double>& out);                               // 27
    virtual void GetDragRange(RectT<double>& range);                                         // 28
    virtual void OnDragEnter(const RCPtr<LControl>& dragged);                                // 29
    virtual void OnDragOver(const RCPtr<LControl>& dragged, const PointT<double>& pointer);  // 30
    virtual void OnDropEnd(const RCPtr<LControl>& dragged);                                  // 31
    virtual HRESULT OnDrop(const RCPtr<LControl>& dragged);                                  // 32
    virtual HRESULT SetFocus(bool first);                                                    // 33
    virtual void SetNotFocusable(bool notFocusable);                                         // 34
    virtual bool HasFocusableDescendant();                                                   // 35
    virtual void OnConditionsChanged(const RCPtr<LConditionsParam>& record);                 // 36
    virtual HRESULT Detach();                                                                // 37
    virtual void ReregisterIdle();                                                           // 38
    virtual void OnChildRemoved(const RCPtr<LControl>& child, std::int32_t formerIndex);     // 39
    virtual bool SetVisible(bool visible);                                                   // 40
    virtual bool IsTransparentAt(const PointT<LONG>& point);                                 // 41
    virtual DWORD& GetColorAtPoint(DWORD& color, const PointT<LONG>& point, std::int32_t lookIndex);  // 42
    virtual int OnCommand(const RCPtr<LMenuDescriptor>& menu, std::int32_t index, NotificationID command,
                          LMenuItemInfo& state);                                             // 43
    virtual RCPtr<LMenuDescriptor>& GetMenuDescriptor();                                     // 44
    virtual void PrepareContextMenu(const RCPtr<LPopupMenu>& menu);                          // 45
    virtual HRESULT SelectLook(std::int32_t index, std::int32_t ignored = 0);                // 46
    virtual std::int32_t AddLook(const RCPtr<LLook>& look);                                  // 47
    virtual int AdjustTopLevelRect(RectT<double>& rect);                                     // 48
    virtual void SetEnabled(bool enabled);                                                   // 49
    virtual HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor);            // 50
    virtual HRESULT Paint(const RCPtr<LRenderer>& renderer, const LRectRegion& region, ControlList& deferred,
                          bool unclippedPass);                                               // 51
    virtual HRESULT InvalidateWindowRect(const RectT<double>& windowRect, bool clip,
                                         const RectT<double>& localRect);                    // 52
    virtual HRESULT Invalidate(const RectT<double>& rect, bool clip);                        // 53
    virtual RCPtr<LControl> HitTest(const PointT<LONG>& point, bool insideAncestors, PointT<LONG>& outPoint,
                                    std::int32_t& bestZOrder);                               // 54
    virtual void OnFontChanged();                                                            // 55
    virtual int FocusOnClick(const RCPtr<LControl>& clicked);                                // 56
    virtual void OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& event);                    // 57
    virtual void OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& event);                      // 58
    virtual void OnMiddleButtonDown(const ConstRCPtr<LMouseButtonParam>& event);                  // 59
    virtual void OnMiddleButtonUp(const ConstRCPtr<LMouseButtonParam>& event);                    // 60
    virtual void OnRightButtonDown(const ConstRCPtr<LMouseButtonParam>& event);                   // 61
    virtual void OnRightButtonUp(const ConstRCPtr<LMouseButtonParam>& event);                     // 62
    virtual void OnLeftDrag(const ConstRCPtr<LPointWithModifiersParam>& event);                   // 63
    virtual int OnMouseWheelVertical(const ConstRCPtr<LMouseWheelParam>& event);                  // 64
    virtual int OnMouseWheelHorizontal(const ConstRCPtr<LMouseWheelParam>& event);                // 65
    virtual HRESULT DispatchClick(const ConstRCPtr<LMouseButtonParam>& event);                    // 66
    virtual HRESULT OnLeftClick(const ConstRCPtr<LMouseButtonParam>& event);                      // 67
    virtual HRESULT OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& event);                    // 68
    virtual HRESULT OnRightClick(const ConstRCPtr<LMouseButtonParam>& event);                     // 69
    virtual void OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& event);                       // 70
    virtual void OnMiddleClicked(const ConstRCPtr<LMouseButtonParam>& event);                     // 71
    virtual void OnRightClicked(const ConstRCPtr<LMouseButtonParam>& event);                      // 72
    // Whether the point (in the parent's client coordinates less the
    // control's position) lies on the control. An override may only narrow
    // the control's rectangle: hit testing passes over a child whose
    // rectangle misses the point without asking it.
    virtual bool ContainsPoint(const PointT<LONG>& point, int unused1 = 0, int unused2 = 0); // 73
    virtual RCPtr<LControl> GetNextTabChild(const RCPtr<LControl>& child, bool backward);    // 74
    virtual int HandleKey(const ConstRCPtr<LKeyParam>& key);                                 // 75
    virtual int ForwardSiblingKey(const ConstRCPtr<LKeyParam>& key);                         // 76
    virtual void BubbleKey(const ConstRCPtr<LKeyParam>& key);                                // 77
    virtual void NavigateTab(const ConstRCPtr<LKeyParam>& key);                              // 78
    virtual int SortByTabOrder(const ConstRCPtr<LSiblingKeyParam>& key,
                               const LNotificationDistributor::LNotificationClientPool::ClientArray& receivers,
                               Array<std::uint32_t>& out);                                   // 79
    virtual int ResolveFont();                                                               // 80
    virtual int OnParentScrolled(const PointT<double>& oldOffset, const PointT<double>& newOffset);  // 81
    virtual int OnChildPlacementChanged(const RCPtr<LControl>& child);                       // 82
    virtual void OnIdle();                                                                   // 83
    // Both draw under the clip of each repainted piece and leave the
    // renderer's state as they found it.
    virtual int PaintBetweenLookPasses(const RCPtr<LRenderer>& renderer);                    // 84
    virtual int PaintAfterLooks(const RCPtr<LRenderer>& renderer);                           // 85
    virtual HRESULT CreateChildren(const RCPtr<LControlDescriptor>& descriptor);             // 86
    virtual HRESULT Initialize();                                                            // 87
    virtual HRESULT ReadCreateParameters();                                                  // 88
    virtual HRESULT AddChild(const RCPtr<LControl>& child, const RCPtr<LControlDescriptor>& descriptor);  // 89
    virtual HRESULT PostInitialize();                                                        // 90
    virtual String GetToolTipText();                                                         // 91
    virtual int ShowToolTip(bool show);                                                      // 92
    virtual RectT<double>& GetClientRect(RectT<double>& out);                                // 93

    // -- Notification receiver --------------------------------------------
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

    // -- Reference-counted part -------------------------------------------
    HRESULT ReleaseInternalReferences() override;

    // -- Input interface ---------------------------------------------------
    HRESULT OnPointerEnter() override;
    HRESULT OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& event) override;
    HRESULT OnMouseDown(const ConstRCPtr<LMouseButtonParam>& event) override;
    HRESULT OnMouseUp(const ConstRCPtr<LMouseButtonParam>& event) override;
    HRESULT OnPointerLeave() override;
    HRESULT OnCaptureStart(std::int32_t button, const PointT<double>& point) override;
    HRESULT OnCaptureLost() override;
    void OnKey(const ConstRCPtr<LKeyParam>& key) override;
    HRESULT OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) override;
    HRESULT OnHorizontalMouseWheel(const ConstRCPtr<LMouseWheelParam>& event) override;
    HRESULT OnParentResized(std::int32_t width, std::int32_t height) override;
    bool CanReleaseFocus() override;
    bool OnFocusLost() override;

    // -- Lifetime, strings, notifications ---------------------------------
    String GetString(const String& id) const;
    static void SendNotificationTo(const ConstRCPtr<LNotificationReceiver>& receiver, const char16_t* notificationId,
                                   const ConstRCPtr<LRefCountedObject>& payload);
    static bool IsDeferCreate(const RCPtr<LControlDescriptor>& childDescriptor);
    bool IsCreated() const { return m_created; }
    // The creator's last step; the flag never goes back.
    void SetCreated() { m_created = true; }
    bool IsReapplying() const { return m_reapplying; }

    // -- Tree ----------------------------------------------------------------
    HRESULT SetParent(const RCPtr<LControl>& newParent);
    HRESULT SetRootWindow(const RCPtr<LRootWindow>& rootWindow);
    RCPtr<LControl> GetTopLevelControl();
    RCPtr<LRootWindow> GetRootWindow() const;
    RCPtr<LControl>& FindChildControl(const String& name);
    std::int32_t GetChildIndex(const RCPtr<LControl>& child, int view);
    HRESULT RemoveChildDeferred(const RCPtr<LControl>& child);
    HRESULT ProcessDeferredRemovals();
    void IncrementUnclippedCount();
    void DecrementUnclippedCount();
    static int CompareTabKeys(const void* a, const void* b);

    // -- Looks, painting, invalidation ------------------------------------
    RCPtr<LLook> GetLook(std::int32_t index) const;
    std::int32_t GetFirstWeightedLook() const;
    HRESULT SetLookWeight(std::int32_t index, float weight, bool exclusive);
    HRESULT SetLookRegion(std::int32_t index, const LRectRegion& region);
    HRESULT SetLookRegionComplement(std::int32_t indexA, std::int32_t indexB);
    void ResetLookRegion(std::int32_t index);
    void ResetLookRegions();
    HRESULT SetLookImage(const ConstRCPtr<LBitmap>& bitmap, ResizeType resizeType, std::int32_t lookIndex,
                         bool replace);
    HRESULT SetLookVisualPart(const RCPtr<LVisualPart>& part, std::int32_t lookIndex);
    RectT<double>& GetRect(RectT<double>& out, std::int32_t lookIndex);
    bool IsTextTruncated();
    void MapPointFromControl(const RCPtr<LControl>& other, PointT<double>& point);
    void PaintChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region, std::int32_t lookIndex,
                       ControlList& deferred);
    void PaintUndockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region, const ClipSpec& spec,
                               std::uint32_t& cursor, ControlList& deferred);
    void PaintSingleDockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region,
                                   const ClipSpec& spec, std::uint32_t& cursor, ControlList& deferred);
    void PaintDoubleDockedChildren(const RCPtr<LRenderer>& renderer, const LRectRegion& region,
                                   const ClipSpec& spec, std::uint32_t& cursor, ControlList& deferred);
    ClipSpec BuildChildClip(bool clientClip, std::int32_t lookIndex);
    std::int32_t CollectUnclippedDescendants(ControlList& list, bool onlyVisible, bool addSelf);
    void InvalidateUnclipped();

    // -- Value, text, font, conditions, idle ------------------------------
    double NormalizedToValue(double t) const;
    double ValueToNormalized(double x) const;
    bool SetText(const String& text, bool relayout);
    const ConstRCPtr<LFont>& GetFont() const { return m_font; }
    HRESULT SetFont(const ConstRCPtr<LFont>& font);
    HRESULT ApplyFontSettings(const String& faceName, float size, int style, bool sizeIsRelative);
    std::uint32_t GetConditions() const;
    void UpdateConditions();
    bool IsEnabled(bool withAncestors) const;
    HRESULT BeginIdleRequest();
    HRESULT EndIdleRequest();

    // -- Pointer input ------------------------------------------------------
    int DispatchMouseWheel(const ConstRCPtr<LMouseWheelParam>& event);
    std::int32_t GetEffectiveZOrder() const;
    HRESULT SetDragThreshold(std::int32_t pixels);
    void SetHoverHighlight(bool highlight);
    HRESULT StartKineticScroll(int axis, double velocity, double maximum, double minimum,
                               const RCPtr<LControl>& target);
    HRESULT StopKineticScroll(int axis);
    HRESULT ProcessIdle(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification);

    // -- Drag and drop ------------------------------------------------------
    void CollectDescendants(ControlList& list);

    // -- Focus and keys -----------------------------------------------------
    bool IsNotFocusable(bool inherit) const;
    bool CanTakeFocus();
    // Whether the control can take the focus or holds a control that can:
    // CanTakeFocus or slot 35, asking the descendants once.
    bool IsFocusStop();
    RCPtr<LControl> GetFirstFocusTarget();
    RCPtr<LControl> GetLastFocusTarget();
    RCPtr<LControl> GetFocusedChild();
    bool OnChildFocused(const RCPtr<LControl>& child);
    HRESULT OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification);
    KeyCode GetLocalHotKey(const String& notificationId) const;
    bool HasLocalHotKey(const String& notificationId) const;

    // -- Tool tips, cursors, menus -----------------------------------------
    void SetCursor(CursorHandle cursor);
    CursorHandle ApplyHoverCursor();
    HRESULT ShowContextMenu(const RCPtr<LMenuDescriptor>& menu);
    HRESULT SetMenuDescriptor(const RCPtr<LMenuDescriptor>& menu);
    HRESULT RegisterMenuCommands(const RCPtr<LMenuDescriptor>& menu, bool registerCommands);
    HRESULT OnMenuCommand(const ConstRCPtr<LNotificationDistributor>& source,
                          const RCPtr<LNotification>& notification);
    RCPtr<LMenuItemUpdater>& GetMenuItemUpdater();
    int BuildContextMenus(RCPtrArray<LMenuDescriptor, 1, 0>& menus);

    // -- Layout engine ------------------------------------------------------
    int ApplyMinSize(PointT<double>& position, PointT<double>& size);
    int ApplyMaxSize(PointT<double>& position, PointT<double>& size);

    // -- Placement and scrolling --------------------------------------------
    HRESULT RecalcPlacement();
    int SetPlacementRect(const PointT<double>& position, const PointT<double>& size);
    bool SetPlacement(const PositionRule& xPosition, const PlacementRule& xSize, const PositionRule& yPosition,
                      const PlacementRule& ySize);
    bool SetAxisPlacement(int axis, const PositionRule& position, const PlacementRule& size);
    // Moves and resizes that change one number of the stored rules in place
    // (no rule is copied): the absolute offsets of both position rules; the
    // offset of one axis's position rule; one axis's size made `size` pixels
    // of the control itself. Each places the control as SetPlacement does
    // and gives its answer: true when the stored rules differ afterwards
    // from the rules asked for.
    bool SetPositionOffsets(const PointT<double>& offset);
    bool SetAxisPositionOffset(int axis, double offset);
    bool SetAxisAbsoluteSize(int axis, double size);
    bool SetSizeLimits(int axis, const SizeLimitRule& minimum, const SizeLimitRule& maximum);
    RectT<double> GetChildrenBounds() const;
    PointT<double> GetPositionInParent() const;
    PointT<double> GetAbsolutePosition() const;
    bool IsVisible(int withAncestors) const;
    bool IsRenderCached() const;

    // -- State read by the rest of the framework ---------------------------
    const String& GetName() const { return m_name; }
    const RCPtr<LControlDescriptor>& GetControlDescriptor() const { return m_controlDescriptor; }
    const RCPtr<LLayoutDescriptor>& GetLayoutDescriptor() const { return m_layoutDescriptor; }
    const RectT<double>& GetPlacementRectangle() const { return m_placement; }
    const PointT<double>& GetClientOffset() const { return m_clientOffset; }
    std::int32_t GetUnclippedDescendantCount() const { return m_unclippedDescendants; }
    const RCPtr<LConditionsParam>& GetConditionsRecord() const { return m_conditions; }
    bool HasFocus() const { return m_hasFocus; }
    bool ContainsFocus() const { return m_containsFocus; }
    bool IsHovered() const { return m_hover; }
    bool HasCapture() const { return m_capture; }
    bool GetHoverHighlight() const { return m_hoverHighlight; }
    bool IsHitTestExcluded() const { return m_hitTestExcluded; }
    void SetHitTestExcluded(bool excluded) { m_hitTestExcluded = excluded; }
    const PointT<double>& GetPressPoint() const { return m_pressPoint; }
    std::int32_t GetDragMode() const { return m_dragMode; }
    std::uint32_t GetDragFlags() const { return m_dragFlags; }
    double GetValue() const { return m_normalizedValue; }
    double GetRangeMinimum() const { return m_rangeMinimum; }
    double GetRangeMaximum() const { return m_rangeMaximum; }
    int GetMapping() const { return m_mapping; }
    const RCPtrArray<LLook, 1, 0>& GetLooks() const { return m_looks; }
    std::uint32_t GetLookCount() const { return m_looks.GetCount(); }
    float GetLookWeight(std::uint32_t index) const { return *m_lookWeights.GetAt(index); }
    std::uint32_t GetLookWeightCount() const { return m_lookWeights.GetCount(); }
    float GetOpacity() const { return m_opacity; }
    void SetOpacity(float opacity) { m_opacity = opacity; }
    const RCPtr<LControl>& GetParent() const { return m_parent; }
    bool GetWantsTab() const { return m_wantsTab; }
    const KeyBindingTable& GetLocalHotKeys() const { return m_localHotKeys; }
    bool GetFocusScope() const { return m_focusScope; }
    void SetFocusScope(bool scope) { m_focusScope = scope; }
    bool GetLooksFollowClientOffset() const { return m_looksFollowClientOffset; }
    void SetLooksFollowClientOffset(bool follow) { m_looksFollowClientOffset = follow; }
    const String& GetText() const { return m_text; }
    bool GetUseParentToolTip() const { return m_useParentToolTip; }
    // Owners let a part show their own tip instead of one of its own.
    void SetUseParentToolTip(bool use) { m_useParentToolTip = use; }
    std::int32_t GetIdleRequestCount() const { return m_idleRequests; }
    CursorHandle GetCursor() const { return m_cursor; }
    const ControlList& GetPendingRemovals() const { return m_pendingRemovals; }
    const RCPtr<LNotificationCenter>& GetNotificationCenter() const { return m_notificationCenter; }
    ChildControlList& GetChildren() { return m_children; }
    const ChildControlList& GetChildren() const { return m_children; }
    bool IsScrolling() const { return m_scrolling; }
    bool IsScrollingDockedChild() const { return m_scrollingDockedChild; }
    bool IsInLayoutUpdate() const { return m_layoutUpdate; }
    const RectT<double>& GetLayoutUpdateStartRect() const { return m_layoutUpdateStart; }
    bool HasRootWindow() const { return static_cast<bool>(m_rootWindow); }
    bool GetTextInputFlag() const { return m_textInput; }
    void SetTextInputFlag(bool textInput) { m_textInput = textInput; }

protected:
    using Handler = LNotificationHandler<LControl>;

    // Kinetic scrolling of one axis, run by the control's idle pass.
    struct KineticAxis
    {
        bool active = false;
        double startTime = 0;
        double velocity = 0;
        double minimum = 0;
        double maximum = 0;
        RCPtr<LControl> target;
    };

    // Root-window services; without a root window they answer as nothing
    // happened.
    void SetWindowTitle(const String& text);
    HRESULT RegisterIdleHandler();
    HRESULT UnregisterIdleHandler();
    bool GetRootClientRectOnScreen(RectT<LONG>& rect);
    HRESULT SetRootClientRect(const RectT<LONG>& rect);
    CursorHandle SetRootCursor(CursorHandle cursor);
    void RetestRootHover();
    HRESULT ReleaseRootCapture();
    void SendKineticDragMove(const RCPtr<LControl>& target);
    void DropRootWindow();
    void ClearLastLeftPress();

    // CanTakeFocus without its question about the descendants.
    bool TakesFocusItself() const;
    // Whether a child of this control, which is reachable and focusable
    // itself, can take the focus or holds a control that can;
    // `notFocusableAbove` is this control's IsNotFocusable(true).
    bool HoldsFocusStop(bool notFocusableAbove) const;
    // "NOT_FOCUSABLE" when the create parameters have it, else a negative
    // TabStop.
    bool NotFocusableFromParameters() const;
    // Adds `delta` to the unclipped-descendant count of this control and of
    // every ancestor.
    void AdjustUnclippedCount(std::int32_t delta);
    // `child` has left this control: the window's capture and focus do not
    // stay in its branch.
    void ReclaimInput(const RCPtr<LControl>& child);

    // Members, in declaration order.
    RCPtr<Handler> m_handler;                                   // 1
    String m_name;                                              // 2
    RCPtr<LControlDescriptor> m_controlDescriptor;              // 3
    RCPtr<LLayoutDescriptor> m_layoutDescriptor;                // 4
    RectT<double> m_placement;                                  // 5
    PointT<double> m_clientOffset;                              // 6
    std::int32_t m_unclippedDescendants = 0;                    // 7
    RCPtr<LConditionsParam> m_conditions;                       // 8
    bool m_hasFocus = false;                                    // 9
    bool m_containsFocus = false;
    bool m_hover = false;                                       // 10
    bool m_capture = false;
    bool m_pressed[3] = {false, false, false};                  // 11 (left, middle, right)
    bool m_dragging[3] = {false, false, false};
    bool m_hoverHighlight = false;                              // 12
    bool m_hitTestExcluded = false;                             // 13
    ConstRCPtr<LMouseButtonParam> m_lastLeftPress;                   // 14
    PointT<double> m_pressPoint;                                // 15
    std::int32_t m_dragMode = 0;                                // 16
    std::uint32_t m_dragFlags = 0;
    PointT<double> m_dragStartParentOffset;
    PointT<double> m_dragStartRuleValues;
    bool m_dragWasUnclipped = false;
    bool m_dragXWasDocked = false;
    bool m_dragYWasDocked = false;
    RCPtr<LControl> m_dropTarget;
    PointT<double> m_dragDelta;
    std::int32_t m_dragThreshold = 1;
    double m_normalizedValue = 0;                               // 17
    double m_rangeMinimum = 0;
    double m_rangeMaximum = 0;
    int m_mapping = 0;
    RCPtrArray<LLook, 1, 0> m_looks;                            // 18
    ArrayBuffer<float, 4, 0, 1, 8, &GetSystemAllocator> m_lookWeights;  // 19
    float m_opacity = 1.0f;                                     // 20
    RCPtr<LControl> m_parent;                                   // 21
    RCPtr<LRootWindow> m_rootWindow;                            // 22
    ConstRCPtr<LStringTable> m_stringTable;                     // 23
    bool m_wantsTab = false;                                    // 24
    KeyBindingTable m_localHotKeys;                             // 25
    bool m_notFocusable = true;                                 // 26
    bool m_focusScope = false;
    bool m_looksFollowClientOffset = false;                     // 27
    bool m_fontInheritsFromParent = false;                      // 28
    bool m_faceInherited = false;
    bool m_sizeInherited = false;
    bool m_styleInherited = false;
    bool m_sizeIsRelative = false;
    float m_relativeSizeFactor = 1.0f;
    ConstRCPtr<LFont> m_font;                                   // 29
    String m_text;                                              // 30
    RCPtr<LMenuDescriptor> m_menuDescriptor;                    // 31
    String m_toolTipText;                                       // 32
    bool m_useParentToolTip = false;                            // 33
    bool m_created = false;                                     // 34
    bool m_reapplying = false;                                  // 35
    std::int32_t m_idleRequests = 0;                            // 36
    KineticAxis m_kinetic[2];                                   // 37 (X, Y)
    CursorHandle m_cursor = 0;                                  // 38
    CursorHandle m_savedCursor = 0;
    ControlList m_pendingRemovals;                              // 39
    RCPtr<LMenuItemUpdater> m_menuItemUpdater;                  // 40
    RCPtr<LNotificationCenter> m_notificationCenter;            // 41
    ChildControlList m_children;                                // 42
    bool m_scrolling = false;                                   // 43
    bool m_scrollingDockedChild = false;
    bool m_layoutUpdate = false;
    RectT<double> m_layoutUpdateStart;
    bool m_textInput = false;  // the control takes text input; read by the root window
};

HV_TYPE_NAME("class HV::LControl", LControl);
HV_TYPE_NAME("class HV::UITarget", UITarget);
HV_TYPE_NAME("class HV::LValueParam", LValueParam);
HV_TYPE_NAME("class HV::LConditionsParam", LConditionsParam);
HV_TYPE_NAME("class HV::LSiblingKeyParam", LSiblingKeyParam);
HV_TYPE_NAME("class HV::LMenuItemUpdater", LMenuItemUpdater);

} // namespace HV
