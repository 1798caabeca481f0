/*
 * Exercises RCPtr and ConstRCPtr over small counted classes. The tests cover null pointers,
 * self-assignment, taking the new reference before dropping the old, copying an unshareable object
 * through CreateCopy when a second pointer takes it, DynamicRCPtrCast, and the logic errors raised
 * when no copy can be made or the copy has the wrong class. Every class counts its live instances
 * in liveObjects, and the fixture's TearDown requires zero, so both leaks and extra releases fail
 * the test that caused them.
 */
#include "ObjectBase/RCPtr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace PtrTest {

// Counts the live instances of every test class.
inline int liveObjects = 0;

class Item : public virtual HV::LRefCountedObject
{
public:
    Item() { ++liveObjects; }
    // The copy constructor passes the source to the LRefCountedObject copy constructor and still
    // counts itself as a new live instance.
    Item(const Item& other) : HV::LRefCountedObject(other), value(other.value) { ++liveObjects; }
    ~Item() override { --liveObjects; }
    int value = 0;
};
// The registered names are the class names that appear in the error texts checked in the last
// test.
HV_TYPE_NAME("class PtrTest::Item", Item);

// A class that copies itself.
class Copyable : public Item
{
public:
    HV::ConstRCPtr<HV::LRefCountedObject> CreateCopy() const override { return new Copyable(*this); }
};
HV_TYPE_NAME("class PtrTest::Copyable", Copyable);

class Stranger : public virtual HV::LRefCountedObject
{
public:
    Stranger() { ++liveObjects; }
    ~Stranger() override { --liveObjects; }
};

// A class template whose copy comes out as another class.
template <class T>
class Holder : public Item
{
public:
    // The copy is a Stranger, which is not derived from Item, so no ConstRCPtr to an Item class
    // can hold it.
    HV::ConstRCPtr<HV::LRefCountedObject> CreateCopy() const override { return new Stranger; }
};
HV_TYPE_NAME("class PtrTest::Holder<unsigned int>", Holder<unsigned int>);

} // namespace PtrTest

namespace {

using PtrTest::Copyable;
using PtrTest::Holder;
using PtrTest::Item;
using PtrTest::Stranger;
using ::testing::MatchesRegex;

class RCPtrTest : public ::testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(PtrTest::liveObjects, 0) << "objects leaked or released too often"; }
};

TEST_F(RCPtrTest, NullPointersTouchNothing)
{
    HV::ConstRCPtr<Item> null;
    HV::ConstRCPtr<Item> copy = null;
    HV::RCPtr<Item> assigned = new Item;
    assigned = nullptr;
    EXPECT_FALSE(copy);
    EXPECT_FALSE(assigned);
    EXPECT_FALSE(HV::NullConstRCPtr<HV::LRefCountedObject>);
    EXPECT_FALSE(HV::NullRCPtr<Item>);
}

TEST_F(RCPtrTest, AssigningTheHeldObjectLeavesTheCount)
{
    HV::RCPtr<Item> a = new Item;
    HV::RCPtr<Item> b = a;
    ASSERT_EQ(a->GetReferenceCount(), 2);
    // Assigning a pointer to itself keeps its reference.
    a = static_cast<const HV::RCPtr<Item>&>(a);
    a = b;
    // Assigning the raw pointer of the already held object must not add a reference either.
    a = b.Get();
    EXPECT_EQ(a->GetReferenceCount(), 2);
}

TEST_F(RCPtrTest, NewObjectIsReferencedBeforeTheOldIsReleased)
{
    // The only holder of `inner` is the object `outer`, which `p` holds.
    struct Outer : Item
    {
        HV::RCPtr<Item> inner = new Item;
    };
    HV::RCPtr<Item> p = new Outer;
    Item* inner = static_cast<Outer*>(p.Get())->inner.Get();
    // inner is kept alive only through Outer. If p released Outer before referencing inner, inner
    // would be destroyed first. The count of 1 and the single live object show that inner was
    // referenced before Outer was released.
    p = inner;
    EXPECT_EQ(p->GetReferenceCount(), 1);
    EXPECT_EQ(PtrTest::liveObjects, 1);
}

TEST_F(RCPtrTest, CopyOfAnUnshareableObjectGetsItsOwnCopy)
{
    HV::RCPtr<Copyable> first = new Copyable;   // count 0 -> 1: nothing to copy, though unshareable below
    first->value = 7;
    first->SetUnshareable(true);

    // A second pointer taking an unshareable object gets a copy from CreateCopy. The copy is
    // shareable with count 1, and the original keeps its single reference and its unshareable
    // mark.
    const HV::ConstRCPtr<Copyable> second = first;
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(second->value, 7);
    EXPECT_EQ(second->GetReferenceCount(), 1);
    EXPECT_TRUE(second->IsShareable());
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_FALSE(first->IsShareable());

    // A new object taken from a plain pointer is not copied, even unshareable.
    auto* fresh = new Copyable;
    fresh->SetUnshareable(true);
    // Construction from a plain pointer takes a count-0 object as it is, without a copy.
    const HV::ConstRCPtr<Copyable> held(fresh);
    EXPECT_EQ(held.Get(), fresh);
}

TEST_F(RCPtrTest, UnshareOfAnObjectHeldOnceDoesNothing)
{
    HV::RCPtr<Copyable> p = new Copyable;
    const Copyable* before = p.Get();
    p.Unshare();
    p->SetUnshareable(true);
    // Unshare makes no copy while the pointer is the only holder, whether or not the object is
    // unshareable.
    p.Unshare();
    EXPECT_EQ(p.Get(), before);
}

TEST_F(RCPtrTest, DynamicCastYieldsNullForNullOrUnrelatedObjects)
{
    const HV::ConstRCPtr<HV::LRefCountedObject> null;
    EXPECT_FALSE(HV::DynamicRCPtrCast<Item>(null));

    const HV::ConstRCPtr<HV::LRefCountedObject> stranger = new Stranger;
    EXPECT_FALSE(HV::DynamicRCPtrCast<Item>(stranger));
    // A failed cast yields null and leaves the source's count as it was.
    EXPECT_EQ(stranger->GetReferenceCount(), 1);

    const HV::RCPtr<Item> item = new Copyable;
    const HV::RCPtr<Copyable> copyable = HV::DynamicRCPtrCast<Copyable>(item);
    EXPECT_EQ(copyable.Get(), item.Get());
    // A successful cast gives a second holder, so the count goes from 1 to 2.
    EXPECT_EQ(item->GetReferenceCount(), 2);
}

TEST_F(RCPtrTest, SharingAnUncopyableUnshareableObjectThrowsAndKeepsTheSource)
{
    HV::RCPtr<Item> first = new Item;
    first->SetUnshareable(true);
    try {
        // Item inherits the base CreateCopy, which throws a logic error. The throw happens before
        // the new pointer holds anything, so first keeps count 1.
        HV::ConstRCPtr<Item> second = first;
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<std::logic_error>& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Logic Error : CreateCopy() not implemented for RefCountedObject"));
    }
    EXPECT_EQ(first->GetReferenceCount(), 1);

    // An assignment that fails keeps the object held before.
    HV::ConstRCPtr<Item> other = new Item;
    const Item* before = other.Get();
    // A failing assignment leaves the target holding its previous object at count 1.
    EXPECT_THROW(other = first, HV::Exception<std::logic_error>);
    EXPECT_EQ(other.Get(), before);
    EXPECT_EQ(other->GetReferenceCount(), 1);
    EXPECT_EQ(first->GetReferenceCount(), 1);
}

TEST_F(RCPtrTest, CopyOfAnotherClassLeavesTheHolderNullAndThrows)
{
    struct Case
    {
        const char* expected;
        HV::RCPtr<Item> object;
    };
    Case cases[] = {
        {"Logic Error : class PtrTest::Item : HV::ConstRCPtr<class PtrTest::Item>::Unshare : "
         "HVFramework/ObjectBase/ConstRCPtr.h : Line [0-9]+",
         new Holder<int>},
        {"Logic Error : class PtrTest::Holder<unsigned int> : "
         "HV::ConstRCPtr<class PtrTest::Holder<unsigned int> >::Unshare : "
         "HVFramework/ObjectBase/ConstRCPtr.h : Line [0-9]+",
         new Holder<unsigned int>},
    };
    // typed fixes the static type T of the receiving pointer. With an unshareable object, the
    // assignment makes a copy that turns out to be a Stranger. This throws a logic error naming T
    // and ConstRCPtr<T>::Unshare, and leaves the holder null.
    auto share = [](Case& c, auto typed) {
        using T = std::remove_pointer_t<decltype(typed)>;
        typed->SetUnshareable(true);
        HV::ConstRCPtr<T> holder;
        try {
            holder = typed;
            ADD_FAILURE() << "no exception";
        } catch (const HV::Exception<std::logic_error>& e) {
            EXPECT_THAT(e.what(), MatchesRegex(c.expected));
        }
        EXPECT_FALSE(holder);
        EXPECT_EQ(c.object->GetReferenceCount(), 1);
    };
    // Passed as Item*, the Holder<int> case has T = Item, which is why its expected text names
    // PtrTest::Item.
    share(cases[0], cases[0].object.Get());
    share(cases[1], static_cast<Holder<unsigned int>*>(cases[1].object.Get()));
    // Only the two Holders held by cases are still alive, so both Stranger copies were destroyed
    // when they were rejected.
    EXPECT_EQ(PtrTest::liveObjects, 2);   // the two copies of the wrong class are gone
}

} // namespace
