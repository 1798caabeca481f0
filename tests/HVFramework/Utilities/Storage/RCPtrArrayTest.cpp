/*
 * Tests the reference-counting pointer arrays: the full RCPtrArray, its const face
 * ConstRCPtrArray, and the reference-counted LRCPtrArray. A fixture holds three logged objects
 * once each, so reference counts show exactly which references the array took or gave back. The
 * log of destroyed ids shows the order in which removals release elements. Most calls that change
 * the count return the new count or the index used, invalid positions return E_INVALIDARG or
 * E_FAIL, and RemoveItem and RemoveRange past the end throw.
 */
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/ArrayUtils.h"
#include "Utilities/Storage/LRCPtrArray.h"
#include "Utilities/Storage/RCPtrArray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace HV::Test {

// An object that logs its destruction and can be copied.
class Tracked : public virtual LRefCountedObject
{
public:
    explicit Tracked(int id, std::vector<int>* log = nullptr) : id(id), log(log) {}
    // Copies get the id plus 100, so a test can tell a copy from the object it came from.
    Tracked(const Tracked& other) : LRefCountedObject(), id(other.id + 100), log(other.log) {}
    ~Tracked() override
    {
        if (log != nullptr)
            log->push_back(id);
    }
    // Returns a new object through the copy constructor above, so its id is the source's plus 100.
    ConstRCPtr<LRefCountedObject> CreateCopy() const override { return new Tracked(*this); }

    int id;
    std::vector<int>* log;
};
// Registers the name that exception messages spell for this type, which the RemoveItem test
// matches.
HV_TYPE_NAME("class HV::Test::Tracked", Tracked);

} // namespace HV::Test

namespace {

using HV::ConstRCPtr;
using HV::RCPtr;
using HV::Test::Tracked;
using testing::MatchesRegex;

using ConstArray = HV::ConstRCPtrArray<Tracked, 1, 0>;
using FullArray = HV::RCPtrArray<Tracked, 1, 0>;

class RCPtrArrayTest : public ::testing::Test
{
protected:
    // Declared before a, b and c so it is destroyed after them, since their destructors still push
    // into it.
    std::vector<int> log;
    RCPtr<Tracked> a{new Tracked(1, &log)};
    RCPtr<Tracked> b{new Tracked(2, &log)};
    RCPtr<Tracked> c{new Tracked(3, &log)};

    // Releases the fixture's references so the array's become the last ones, and removals then
    // destroy objects and log them.
    void Drop()
    {
        a = nullptr;
        b = nullptr;
        c = nullptr;
    }
};

TEST_F(RCPtrArrayTest, NewArrayHasNullElements)
{
    // Constructed with three elements, all null.
    FullArray array(3, 8);
    EXPECT_EQ(array.GetCount(), 3u);
    for (std::uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(*array.GetAt(k), nullptr);
    EXPECT_EQ(array.Clear(), 0);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetMaxCount(), 0x7FFFFFFFu);
}

TEST_F(RCPtrArrayTest, InsertTakesAReferenceAndRemoveMovesIt)
{
    FullArray array;
    // The sequence builds [c, a, b]; InsertAt returns the index used, and position 4, past the
    // count of 3, is refused.
    EXPECT_EQ(array.InsertAt(0, a), 0);
    EXPECT_EQ(array.InsertAt(1, b), 1);   // at the count: appends, returns the old count
    EXPECT_EQ(array.InsertAt(0, c), 0);
    EXPECT_EQ(array.InsertAt(4, c), E_INVALIDARG);
    // a is held by the fixture and the array.
    EXPECT_EQ(a->GetReferenceCount(), 2);

    RCPtr<Tracked> out = b;   // released when it takes the element
    // RemoveItem returns the new count, 2, and moves a into out without touching its count, while
    // out's old value b is released back to fixture plus array.
    EXPECT_EQ(array.RemoveItem(1, out), 2);
    EXPECT_EQ(out, a);
    EXPECT_EQ(a->GetReferenceCount(), 2);   // moved: no count changed
    EXPECT_EQ(b->GetReferenceCount(), 2);
    EXPECT_EQ(*array.GetAt(0), c);
    EXPECT_EQ(*array.GetAt(1), b);

    // Both faces see the same elements.
    const ConstArray& constFace = array;
    EXPECT_EQ(constFace.GetAt(1)->Get(), b.Get());
    ConstRCPtr<Tracked> constOut;
    // The const overload hands the element to a ConstRCPtr and returns the remaining count, 1.
    EXPECT_EQ(array.RemoveItem(0u, constOut), 1);
    EXPECT_EQ(constOut, c);
}

TEST_F(RCPtrArrayTest, RemoveItemPastTheEndThrowsNamingTheInstance)
{
    FullArray array;
    array.Append(a);
    RCPtr<Tracked> out = b;
    try {
        // Index 1 is past the single element, so this throws an out-of-range exception whose
        // message names the template instance and its header.
        array.RemoveItem(1, out);
        FAIL() << "no throw";
    } catch (const HV::Exception<std::out_of_range>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Out of Range : HV::RCPtrArray<class HV::Test::Tracked,1,0>::RemoveItem : "
                                           "HVFramework/Utilities/Storage/RCPtrArray.h : Line [0-9]+"));
    }
    ConstRCPtr<Tracked> constOut;
    try {
        array.RemoveItem(1, constOut);
        FAIL() << "no throw";
    } catch (const HV::Exception<std::out_of_range>& e) {
        EXPECT_THAT(e.what(),
                    MatchesRegex("Out of Range : HV::ConstRCPtrArray<class HV::Test::Tracked,1,0>::RemoveItem : "
                                 "HVFramework/Utilities/Storage/ConstRCPtrArray.h : Line [0-9]+"));
    }
    // The failing calls changed nothing.
    EXPECT_EQ(array.GetCount(), 1u);
    // out keeps b because the throw came before anything moved.
    EXPECT_EQ(out, b);
    EXPECT_EQ(a->GetReferenceCount(), 2);
}

TEST_F(RCPtrArrayTest, RemovalsReleaseFirstToLast)
{
    {
        FullArray array;
        array.Append(a);
        array.Append(b);
        array.Append(c);
        Drop();
        // Shrinking to 1 destroys b then c, in index order.
        EXPECT_EQ(array.SetCount(1), 1);
        EXPECT_EQ(log, (std::vector<int>{2, 3}));
        // Growing again adds a null element.
        EXPECT_EQ(array.SetCount(2), 2);
        EXPECT_EQ(*array.GetAt(1), nullptr);
    }
    // Leaving the scope destroys the remaining a.
    EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));

    log.clear();
    {
        FullArray array;
        for (int id : {4, 5, 6})
            array.Append(RCPtr<Tracked>(new Tracked(id, &log)));
    }
    // Destroying the array releases elements first to last.
    EXPECT_EQ(log, (std::vector<int>{4, 5, 6}));

    // A range past the end removes up to the end, then throws.
    log.clear();
    FullArray array;
    for (int id : {7, 8, 9})
        array.Append(RCPtr<Tracked>(new Tracked(id, &log)));
    // With a count of 3, removing 5 from index 1 destroys 8 and 9 and then throws; 7 stays.
    EXPECT_THROW(array.RemoveRange(1, 5), HV::Exception<std::out_of_range>);
    EXPECT_EQ(log, (std::vector<int>{8, 9}));
    EXPECT_EQ(array.GetCount(), 1u);
}

TEST_F(RCPtrArrayTest, RemoveLastAndSwap)
{
    FullArray array;
    RCPtr<Tracked> out = a;
    // On an empty array RemoveLast returns E_FAIL and clears out.
    EXPECT_EQ(array.RemoveLast(out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    array.Append(a);
    array.Append(b);
    // Index 2 is past the count of 2.
    EXPECT_EQ(array.Swap(0, 2), E_INVALIDARG);
    EXPECT_EQ(array.Swap(0, 1), 0);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    // After the swap the array is [b, a]; RemoveLast returns the new count, 1, and moves a out.
    EXPECT_EQ(array.RemoveLast(out), 1);
    EXPECT_EQ(out, a);
    EXPECT_EQ(*array.GetAt(0), b);
    // IndexOf compares raw pointers and returns -1 when none matches.
    EXPECT_EQ(HV::ArrayUtils::IndexOf<RCPtr<Tracked>>(array, b.Get()), 0);
    EXPECT_EQ(HV::ArrayUtils::IndexOf<RCPtr<Tracked>>(array, a.Get()), -1);
}

TEST_F(RCPtrArrayTest, InsertingAnUnshareableObjectStoresACopy)
{
    RCPtr<Tracked> only(new Tracked(5, &log));
    // An unshareable object is not stored itself: the array holds a copy with id 5 + 100, and the
    // original keeps a single reference.
    only->SetUnshareable(true);
    FullArray array;
    array.Append(only);
    EXPECT_NE(array.GetAt(0)->Get(), only.Get());
    EXPECT_EQ((*array.GetAt(0))->id, 105);
    EXPECT_EQ(only->GetReferenceCount(), 1);
}

TEST_F(RCPtrArrayTest, InsertEmptyAppendAndAssign)
{
    FullArray array;
    array.Append(a);
    array.Append(b);
    // Two nulls go in at index 1, and the new count 4 is returned.
    EXPECT_EQ(array.InsertEmpty(1, 2), 4);
    EXPECT_EQ(*array.GetAt(0), a);
    EXPECT_EQ(*array.GetAt(1), nullptr);
    EXPECT_EQ(*array.GetAt(2), nullptr);
    EXPECT_EQ(*array.GetAt(3), b);
    // Position 5 lies past the count of 4.
    EXPECT_EQ(array.InsertEmpty(5, 1), E_INVALIDARG);

    FullArray other;
    other.Append(c);
    // Assign replaces the contents with other's, releasing a and b, and returns the new count.
    EXPECT_EQ(array.Assign(other), 1);
    EXPECT_EQ(*array.GetAt(0), c);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    // c is held by the fixture, other and array.
    EXPECT_EQ(c->GetReferenceCount(), 3);
    EXPECT_EQ(array.AppendArray(other), 2);
}

TEST_F(RCPtrArrayTest, ReferenceCountedArray)
{
    // LRCPtrArray is itself reference counted: dropping one of two pointers keeps it alive, and
    // dropping the last destroys it and releases its elements, so a returns to one reference.
    RCPtr<HV::LRCPtrArray<Tracked, 1, 0>> list(new HV::LRCPtrArray<Tracked, 1, 0>(0, 0));
    list->Append(a);
    RCPtr<HV::LRCPtrArray<Tracked, 1, 0>> other = list;
    other = nullptr;
    EXPECT_EQ(list->GetCount(), 1u);
    list = nullptr;
    EXPECT_EQ(a->GetReferenceCount(), 1);
}

} // namespace
