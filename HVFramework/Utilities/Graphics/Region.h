#pragma once

#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/IArray.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

// A pixel rectangle by its edges: left and top inside, right and bottom the
// first column and row outside.
struct RegionRect
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;

    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const RegionRect&) const = default;
};

// An area as a list of integer rectangles: the invalid area of a window, the
// paint region of a render context, the area a look covers. Regions built
// with AddRect hold no overlapping rectangles. Nodes come from one
// process-wide pool (guarded by its own lock); a region itself belongs to one
// thread at a time.
class LRectRegion
{
public:
    struct Node
    {
        LONG left;
        LONG top;
        LONG right;
        LONG bottom;
        Node* next;
    };

    LRectRegion() = default;
    ~LRectRegion() { Clear(); }
    LRectRegion(const LRectRegion&) = delete;
    LRectRegion& operator=(const LRectRegion&) = delete;

    // Cuts the rectangle out of the region, then adds it whole; an empty
    // rectangle changes nothing.
    void AddRect(const RegionRect& rect);
    // A layout rectangle, each edge rounded half up (then truncated).
    void AddRect(const RectT<double>& rect);
    // Copies of the other region's rectangles; overlaps are kept.
    void AddRegion(const LRectRegion& other);
    // Removes the rectangle; the removed pieces go to `removed` when given.
    void SubtractRect(const RegionRect& rect, LRectRegion* removed = nullptr);
    void Subtract(const LRectRegion& other, LRectRegion* removed = nullptr);
    // Keeps only the part inside the other region.
    void Intersect(const LRectRegion& other);
    void Offset(LONG dx, LONG dy);
    void Clear();

    int GetCount() const;
    bool IsEmpty() const { return m_head == nullptr; }
    // false and an empty rectangle for an empty region.
    bool GetBoundingRect(RegionRect& out) const;
    // Every rectangle as (x, y, width, height), in list order.
    void GetRects(IArray<RectT<LONG>>& out) const;
    // true when a rectangle of the region overlaps the given one (sharing
    // an edge is not overlapping).
    bool IntersectsRect(const RegionRect& rect) const;
    // The same for a layout rectangle moved by `offset`, cut to the
    // non-negative quarter of the plane.
    bool IntersectsRectF(const RectT<double>& rect, const PointT<double>& offset) const;
    // Sorts the rectangles by top, splits them into bands of equal top and
    // bottom, merges neighbours within each band, then merges equal columns
    // across bands.
    void Normalize();

    const Node* GetHead() const { return m_head; }

    // The node pool: 512 preallocated slots reused first in, first out; the
    // heap beyond them.
    static Node* AllocateNode();
    static void FreeNode(Node* node);
    static bool IsPoolNode(const Node* node);

private:
    void PushFront(Node* node)
    {
        node->next = m_head;
        m_head = node;
    }
    void PushFront(LONG left, LONG top, LONG right, LONG bottom);
    // When `other` is this region, a snapshot of its rectangles.
    void SubtractAll(const Node* first, LRectRegion* removed);

    Node* m_head = nullptr;
};

} // namespace HV
