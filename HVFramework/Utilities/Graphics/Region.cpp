/*
 * Keeps a region as a singly linked list of integer rectangles, exclusive on the right and bottom,
 * whose nodes come from a process-wide pool of 512 slots that falls back to the heap. AddRect
 * first subtracts the new rectangle so it overlaps nothing already present, then pushes it;
 * AddRegion pushes copies without that step. SubtractRect cuts each overlapped node into up to
 * four pieces outside the rectangle and unlinks the overlap, freeing it or moving it into another
 * region. Intersect keeps only those moved parts. Normalize reorders the list into bands sorted by
 * top and left and merges neighbours horizontally and vertically.
 */
#include "Utilities/Graphics/Region.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace HV {
namespace {

bool Overlaps(const LRectRegion::Node& n, const RegionRect& r)
{
    // Strict comparisons: rectangles that only share an edge do not overlap, and an empty one
    // overlaps nothing.
    return n.left < r.right && r.left < n.right && n.top < r.bottom && r.top < n.bottom;
}

// trunc(v), pinned to the 32-bit range (NaN to its lowest value).
LONG TruncateToLong(double v)
{
    // Written as a negated comparison so that NaN, for which every comparison fails, lands here
    // too.
    if (!(v >= -2147483648.0))
        return -2147483647 - 1;
    if (v > 2147483647.0)
        return 2147483647;
    return static_cast<LONG>(v);
}

LONG ClampToLong(std::int64_t v)
{
    // Takes 64-bit sums of an edge and a size, which can leave the 32-bit range.
    return static_cast<LONG>(std::clamp<std::int64_t>(v, -2147483647 - 1, 2147483647));
}

// The lock of the node pool. It is held for a few instructions around each
// node, never across a call, so waiting means spinning briefly: a platform
// critical section would cost several times the allocation it guards.
class SpinLock
{
public:
    void Enter()
    {
        // The exchange is retried only once the flag reads clear, so waiting threads read the flag
        // instead of writing it in a loop; acquire here pairs with release in Leave.
        while (m_held.exchange(true, std::memory_order_acquire)) {
            while (m_held.load(std::memory_order_relaxed))
                std::this_thread::yield();
        }
    }
    void Leave() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

class SpinLockHold
{
public:
    explicit SpinLockHold(SpinLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~SpinLockHold() { m_lock.Leave(); }
    SpinLockHold(const SpinLockHold&) = delete;
    SpinLockHold& operator=(const SpinLockHold&) = delete;

private:
    SpinLock& m_lock;
};

// The process-wide pool of region nodes. It is made on first use and never
// destroyed: regions emptied by static destructors late at exit still free
// their nodes into a live block.
class NodePool
{
public:
    static constexpr std::uint32_t kCapacity = 512;

    static NodePool& Instance()
    {
        static NodePool* const pool = new NodePool;
        return *pool;
    }

    LRectRegion::Node* Allocate()
    {
        SpinLockHold hold(m_lock);
        // The block is made on the first allocation, under the lock, so concurrent first calls
        // create it once.
        if (m_slots == nullptr) {
            m_slots = new Slot[kCapacity];
            for (std::uint32_t k = 0; k < kCapacity; ++k)
                m_slots[k].ringEntry = k;
            m_freeCount = kCapacity;
            m_ringHead = 0;
        }
        LRectRegion::Node* node;
        if (m_freeCount > 0) {
            // Free slot numbers sit at ring positions m_ringHead through m_ringHead + m_freeCount
            // − 1, modulo the capacity; taking one advances the head.
            node = &m_slots[m_slots[m_ringHead].ringEntry].node;
            m_ringHead = (m_ringHead + 1) % kCapacity;
            --m_freeCount;
        } else {
            // With all 512 slots in use, nodes come from the heap; Free tells them apart by
            // address.
            node = new LRectRegion::Node;
        }
        ++m_outstanding;
        m_peak = std::max(m_peak, m_outstanding);
        *node = {0, 0, 0, 0, nullptr};
        return node;
    }

    void Free(LRectRegion::Node* node)
    {
        SpinLockHold hold(m_lock);
        const std::uint32_t slot = SlotOf(node);
        if (slot < kCapacity && m_freeCount < kCapacity) {
            // Returned slot numbers go to the ring's tail, so slots are reused in the order they
            // were freed.
            m_slots[(m_ringHead + m_freeCount) % kCapacity].ringEntry = slot;
            ++m_freeCount;
        } else if (slot >= kCapacity) {
            delete node;
        }
        --m_outstanding;
    }

    bool Contains(const LRectRegion::Node* node)
    {
        SpinLockHold hold(m_lock);
        return SlotOf(node) < kCapacity;
    }

private:
    struct Slot
    {
        LRectRegion::Node node;
        // Position k of the ring of free slot numbers.
        std::uint32_t ringEntry;
    };

    // The slot of a node inside the block, else kCapacity. Compared as
    // addresses, so a heap node below the block is never taken for a slot.
    std::uint32_t SlotOf(const LRectRegion::Node* node) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(node);
        const auto begin = reinterpret_cast<std::uintptr_t>(m_slots);
        if (m_slots == nullptr || address < begin || address >= begin + kCapacity * sizeof(Slot))
            return kCapacity;
        // A pointer anywhere inside a slot maps to that slot's number.
        return static_cast<std::uint32_t>((address - begin) / sizeof(Slot));
    }

    SpinLock m_lock;
    Slot* m_slots = nullptr;
    std::uint32_t m_freeCount = 0;
    std::uint32_t m_ringHead = 0;
    std::int64_t m_outstanding = 0;
    std::int64_t m_peak = 0;
};

} // namespace

LRectRegion::Node* LRectRegion::AllocateNode()
{
    return NodePool::Instance().Allocate();
}

void LRectRegion::FreeNode(Node* node)
{
    NodePool::Instance().Free(node);
}

bool LRectRegion::IsPoolNode(const Node* node)
{
    return NodePool::Instance().Contains(node);
}

void LRectRegion::PushFront(LONG left, LONG top, LONG right, LONG bottom)
{
    Node* node = AllocateNode();
    node->left = left;
    node->top = top;
    node->right = right;
    node->bottom = bottom;
    PushFront(node);
}

void LRectRegion::AddRect(const RegionRect& rect)
{
    if (rect.IsEmpty())
        return;
    // Cutting the area out first keeps the new rectangle from overlapping what the region holds;
    // the cut parts are freed.
    SubtractRect(rect, nullptr);
    PushFront(rect.left, rect.top, rect.right, rect.bottom);
}

void LRectRegion::AddRect(const RectT<double>& rect)
{
    // For negative coordinates trunc(v + 0.5) goes toward zero: −1.7 gives −1.
    const LONG left = TruncateToLong(rect.x + 0.5);
    const LONG top = TruncateToLong(rect.y + 0.5);
    // The size is rounded on its own and added to the rounded edge: x 1.4 and width 2.6 give left
    // 1 and right 1 + 3 = 4.
    const LONG right = ClampToLong(std::int64_t{left} + TruncateToLong(rect.width + 0.5));
    const LONG bottom = ClampToLong(std::int64_t{top} + TruncateToLong(rect.height + 0.5));
    AddRect(RegionRect{left, top, right, bottom});
}

void LRectRegion::AddRegion(const LRectRegion& other)
{
    // Copied first, so that adding a region to itself doubles each
    // rectangle once instead of chasing its own new nodes.
    std::vector<RegionRect> rects;
    for (const Node* n = other.m_head; n != nullptr; n = n->next)
        rects.push_back({n->left, n->top, n->right, n->bottom});
    // No subtraction here, so added rectangles may overlap existing ones; they end up at the front
    // in reverse order.
    for (const RegionRect& r : rects)
        PushFront(r.left, r.top, r.right, r.bottom);
}

void LRectRegion::SubtractRect(const RegionRect& r, LRectRegion* removed)
{
    // previous is the last node left in place; it stays null until the walk passes a node that
    // does not overlap.
    Node* previous = nullptr;
    Node* n = m_head;
    while (n != nullptr) {
        // Saved before n is unlinked or moved into removed.
        Node* const following = n->next;
        if (!Overlaps(*n, r)) {
            previous = n;
            n = following;
            continue;
        }
        // The parts of n outside r go to the front, where this walk does
        // not look again: above, below, left, right.
        if (n->top < r.top) {
            // With n (0,0,10,10) and r (2,3,5,20): the top strip (0,0,10,3) is pushed, then the
            // left strip (0,3,2,10) and the right strip (5,3,10,10), leaving n as the overlap
            // (2,3,5,10).
            PushFront(n->left, n->top, n->right, r.top);
            n->top = r.top;
        }
        if (r.bottom < n->bottom) {
            PushFront(n->left, r.bottom, n->right, n->bottom);
            n->bottom = r.bottom;
        }
        // The side strips span only the height left after the top and bottom cuts, so no two
        // pieces overlap.
        if (n->left < r.left) {
            PushFront(n->left, n->top, r.left, n->bottom);
            n->left = r.left;
        }
        if (r.right < n->right) {
            PushFront(r.right, n->top, n->right, n->bottom);
            n->right = r.right;
        }
        // Unlink the overlap. Without a previous node the new pieces now
        // stand before n.
        if (previous != nullptr) {
            // Pieces are pushed at the head, not beside n, so previous->next is still n.
            previous->next = following;
        } else if (m_head == n) {
            m_head = following;
        } else {
            // n was the head when the walk reached it, and pushed pieces now stand before it: find
            // its predecessor among them.
            Node* p = m_head;
            while (p->next != n)
                p = p->next;
            p->next = following;
        }
        if (removed != nullptr)
            removed->PushFront(n);
        else
            FreeNode(n);
        n = following;
    }
}

void LRectRegion::Subtract(const LRectRegion& other, LRectRegion* removed)
{
    // Also when removed is other: pushing the overlaps into it would grow the list being walked.
    if (&other == this || &other == removed) {
        // Subtracting a region from itself changes the list being walked.
        std::vector<RegionRect> rects;
        for (const Node* n = other.m_head; n != nullptr; n = n->next)
            rects.push_back({n->left, n->top, n->right, n->bottom});
        for (const RegionRect& r : rects)
            SubtractRect(r, removed);
        return;
    }
    for (const Node* n = other.m_head; n != nullptr; n = n->next)
        SubtractRect({n->left, n->top, n->right, n->bottom}, removed);
}

void LRectRegion::Intersect(const LRectRegion& other)
{
    LRectRegion inside;
    // Afterwards this region holds only what lies outside other, and inside holds what lay within
    // it.
    Subtract(other, &inside);
    Clear();
    // inside gives up its list and is left empty, so the nodes belong to this region alone.
    m_head = inside.m_head;
    inside.m_head = nullptr;
}

void LRectRegion::Offset(LONG dx, LONG dy)
{
    if (dx == 0 && dy == 0)
        return;
    for (Node* n = m_head; n != nullptr; n = n->next) {
        n->left += dx;
        n->right += dx;
        n->top += dy;
        n->bottom += dy;
    }
}

void LRectRegion::Clear()
{
    while (m_head != nullptr) {
        Node* const n = m_head;
        m_head = n->next;
        FreeNode(n);
    }
}

int LRectRegion::GetCount() const
{
    // Counts by walking the list, one step per rectangle.
    int count = 0;
    for (const Node* n = m_head; n != nullptr; n = n->next)
        ++count;
    return count;
}

bool LRectRegion::GetBoundingRect(RegionRect& out) const
{
    // An empty region reports false with out all zero.
    out = {};
    if (m_head == nullptr)
        return false;
    out = {m_head->left, m_head->top, m_head->right, m_head->bottom};
    for (const Node* n = m_head->next; n != nullptr; n = n->next) {
        out.left = std::min(out.left, n->left);
        out.top = std::min(out.top, n->top);
        out.right = std::max(out.right, n->right);
        out.bottom = std::max(out.bottom, n->bottom);
    }
    return true;
}

void LRectRegion::GetRects(IArray<RectT<LONG>>& out) const
{
    out.SetCount(0);
    for (const Node* n = m_head; n != nullptr; n = n->next)
        out.Append({n->left, n->top, n->right - n->left, n->bottom - n->top});
}

bool LRectRegion::IntersectsRect(const RegionRect& rect) const
{
    for (const Node* n = m_head; n != nullptr; n = n->next) {
        if (Overlaps(*n, rect))
            return true;
    }
    return false;
}

bool LRectRegion::IntersectsRectF(const RectT<double>& rect, const PointT<double>& offset) const
{
    constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
    // Offset, then clipped to 0 through 2147483647, so a rectangle wholly left of or above the
    // origin reports no intersection.
    const double left = std::max(rect.x + offset.x, 0.0);
    const double top = std::max(rect.y + offset.y, 0.0);
    const double right = std::min(rect.x + offset.x + rect.width, 2147483647.0);
    const double bottom = std::min(rect.y + offset.y + rect.height, 2147483647.0);
    // Negated so that NaN edges also give false; the clipped rectangle needs more than 2^-52 of
    // width and of height.
    if (!(right - left > kEpsilon) || !(bottom - top > kEpsilon))
        return false;
    return IntersectsRect({CoordinateToLong(left), CoordinateToLong(top), CoordinateToLong(right),
                           CoordinateToLong(bottom)});
}

void LRectRegion::Normalize()
{
    if (m_head == nullptr)
        return;

    // 1. Stable bubble sort by top.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // link points at the pointer to a, so a swap relinks without a predecessor; after a swap a
        // is compared with its new neighbour.
        for (Node** link = &m_head; (*link)->next != nullptr;) {
            Node* const a = *link;
            Node* const b = a->next;
            // Only a strictly smaller top moves ahead, which keeps equal tops in their order.
            if (b->top < a->top) {
                a->next = b->next;
                b->next = a;
                *link = b;
                swapped = true;
                link = &b->next;
            } else {
                link = &a->next;
            }
        }
    }

    // 2. Split into bands: cut every rectangle at the smallest bottom of its
    //    top's rectangles, or at the next top below it, whichever is higher.
    {
        LONG bandBottom = 0;
        Node* insertAfter = nullptr;
        for (Node* n = m_head; n != nullptr; n = n->next) {
            // The band's bottom is worked out again at the head, at a node starting at or below
            // the current band bottom, and at a node ending at or above it; other nodes are cut at
            // the current bottom.
            if (n == m_head || n->top >= bandBottom || n->bottom <= bandBottom) {
                bandBottom = n->bottom;
                insertAfter = nullptr;
                Node* f = n->next;
                for (; f != nullptr && f->top == n->top; f = f->next)
                    bandBottom = std::min(bandBottom, f->bottom);
                // A rectangle starting lower but above that bottom ends the band at its top;
                // pieces cut there go right after it, keeping the list sorted by top.
                if (f != nullptr && f->top < bandBottom) {
                    bandBottom = f->top;
                    insertAfter = f;
                }
            }
            // With A (0,0,10,10) followed by B (0,5,10,20), A's band ends at 5: A becomes
            // (0,0,10,5) and the piece (0,5,10,10) goes after B, in B's band.
            if (bandBottom >= n->bottom)
                continue;
            Node* const piece = AllocateNode();
            *piece = {n->left, bandBottom, n->right, n->bottom, nullptr};
            Node* after = insertAfter;
            if (after == nullptr) {
                after = n;
                // Otherwise the piece goes after the last node starting above bandBottom; pieces
                // placed ahead of the walk are visited and cut in turn.
                while (after->next != nullptr && after->next->top < bandBottom)
                    after = after->next;
            }
            piece->next = after->next;
            after->next = piece;
            n->bottom = bandBottom;
        }
    }

    // 3. Within each band, order by left and merge rectangles that touch.
    for (Node** bandLink = &m_head; *bandLink != nullptr;) {
        const LONG top = (*bandLink)->top;
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (Node** link = bandLink; (*link)->next != nullptr && (*link)->next->top == top;) {
                Node* const cur = *link;
                Node* const n = cur->next;
                // Touching edges merge into cur, which takes n's outer edge: cur [5,8) followed by
                // n [0,5) becomes [0,8), and cur then meets its new neighbour.
                if (n->right == cur->left || n->left == cur->right) {
                    if (cur->left > n->left)
                        cur->left = n->left;
                    else
                        cur->right = n->right;
                    cur->next = n->next;
                    FreeNode(n);
                } else if (n->left < cur->left) {
                    cur->next = n->next;
                    n->next = cur;
                    *link = n;
                    link = &n->next;
                    swapped = true;
                } else {
                    link = &cur->next;
                }
            }
        }
        while (*bandLink != nullptr && (*bandLink)->top == top)
            bandLink = &(*bandLink)->next;
    }

    // 4. Merge vertically: a rectangle of the band below that continues one
    //    of the band above with the same columns absorbs it. Bands are runs
    //    of equal bottom here.
    auto bandEnd = [](Node* start) {
        Node* n = start;
        while (n != nullptr && n->bottom == start->bottom)
            n = n->next;
        return n;
    };
    // upperLink is the link that points at upper, so upper can be unlinked when a lower rectangle
    // absorbs it.
    Node** upperLink = &m_head;
    Node* upper = m_head;
    Node* lowerStart = bandEnd(upper);
    Node* lower = lowerStart;
    // Makes the lower band the upper one and the band after it the new lower band.
    auto moveDown = [&] {
        upper = lowerStart;
        while (*upperLink != upper)
            upperLink = &(*upperLink)->next;
        lowerStart = upper != nullptr ? bandEnd(upper) : nullptr;
        lower = lowerStart;
    };
    while (upper != nullptr && lower != nullptr) {
        const LONG upperBottom = upper->bottom;
        // Upper (0,0,10,5) over lower (0,5,10,9) leaves lower as (0,0,10,9); lower keeps its
        // bottom and its band, so a column of equal rectangles collapses into one as the bands
        // move down.
        if (lower->top == upper->bottom && lower->left == upper->left && lower->right == upper->right) {
            lower->top = upper->top;
            Node* const following = upper->next;
            *upperLink = following;
            FreeNode(upper);
            upper = following;
            if (upper == nullptr)
                break;
            // The upper band is used up once the next node has another bottom.
            if (upper->bottom != upperBottom) {
                moveDown();
            } else if (lower->next != nullptr && lower->next->bottom == lowerStart->bottom) {
                lower = lower->next;
            } else {
                moveDown();
            }
        } else if (lower->next != nullptr && lower->next->bottom == lowerStart->bottom) {
            lower = lower->next;
        } else {
            upperLink = &upper->next;
            upper = upper->next;
            if (upper != nullptr && upper->bottom == upperBottom)
                lower = lowerStart;
            else
                moveDown();
        }
    }
}

} // namespace HV
