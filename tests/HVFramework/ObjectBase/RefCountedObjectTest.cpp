/*
 * Tests the counting rules of LRefCountedObject. A new object starts at count 0; the first pointer
 * raises it to 1; AddRef and Release return the new count; and the release that reaches 0 destroys
 * the object. An Owner whose member points back at it marks that reference as internal, and when a
 * Release leaves only internal references the object breaks the cycle through
 * ReleaseInternalReferences. Further tests cover the rules for marking an object unshareable, the
 * base CreateCopy and Undo errors, ToString class names, and LTaggableObject releasing its tag.
 */
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/StringT.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace RefTest {

// Reports its destruction.
class Probe : public virtual HV::LRefCountedObject
{
public:
    // The flag pointer is optional; with null, destruction reports nothing.
    explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Probe() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }

private:
    bool* m_destroyed;
};
HV_TYPE_NAME("class RefTest::Probe", Probe);

// Unnamed has no registered type name, so ToString must fall back to the compiler's type name.
class Unnamed : public Probe
{
};

class Owner;

// A member of an Owner that holds a reference back to it.
class Member : public virtual HV::LRefCountedObject
{
public:
    HV::ConstRCPtr<Owner> owner;
};

// An owner that closes a cycle through its member and breaks it in
// ReleaseInternalReferences.
class Owner : public virtual HV::LRefCountedObject
{
public:
    Owner(int* releaseCalls, bool* destroyed) : m_releaseCalls(releaseCalls), m_destroyed(destroyed) {}
    ~Owner() override { *m_destroyed = true; }

    // The member's pointer adds one reference to this object, and AddInternalReferences(1) records
    // that reference as internal. After one outside AddRef, the count is 2 with 1 internal.
    void HandOutReference()
    {
        m_member->owner = this;
        AddInternalReferences(1);
    }

    // Clears the member's back pointer and lowers the internal count before returning the base
    // answer. releaseCalls lets the tests see how often this runs.
    HRESULT ReleaseInternalReferences() override
    {
        ++*m_releaseCalls;
        // Only a back pointer still in place is cleared and uncounted, so a later call does not
        // lower the internal count twice.
        if (m_member->owner) {
            m_member->owner = nullptr;
            AddInternalReferences(-1);
        }
        return LRefCountedObject::ReleaseInternalReferences();
    }

private:
    HV::RCPtr<Member> m_member = new Member;
    int* m_releaseCalls;
    bool* m_destroyed;
};

} // namespace RefTest

namespace {

using RefTest::Owner;
using RefTest::Probe;
using ::testing::MatchesRegex;

std::u16string Text(const HV::String& s)
{
    // The length is passed explicitly, so the result has exactly GetLength() characters.
    return std::u16string(s.GetData(), std::size_t(s.GetLength()));
}

TEST(RefCountedObjectTest, FirstPointerTakesCountToOneAndLastReleaseDestroys)
{
    bool destroyed = false;
    auto* probe = new Probe(&destroyed);
    // A new object starts at count 0 and shareable, before any pointer holds it.
    EXPECT_EQ(probe->GetReferenceCount(), 0);
    EXPECT_TRUE(probe->IsShareable());
    {
        HV::ConstRCPtr<Probe> held(probe);
        EXPECT_EQ(probe->GetReferenceCount(), 1);
        EXPECT_EQ(probe->AddRef(), 2);
        EXPECT_EQ(probe->Release(), 1);
    }
    EXPECT_TRUE(destroyed);

    destroyed = false;
    probe = new Probe(&destroyed);
    // A manual AddRef followed by a Release that returns 0 destroys the object without any pointer
    // involved.
    probe->AddRef();
    EXPECT_EQ(probe->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefCountedObjectTest, LastOutsideReleaseBreaksTheCycleOnce)
{
    int releaseCalls = 0;
    bool destroyed = false;
    auto* owner = new Owner(&releaseCalls, &destroyed);
    owner->AddRef();
    owner->HandOutReference();
    ASSERT_EQ(owner->GetReferenceCount(), 2);
    ASSERT_EQ(owner->GetInternalReferenceCount(), 1);

    // Release drops the count from 2 to 1, which leaves only the internal reference. That starts
    // ReleaseInternalReferences, which clears the member's back pointer, and the object ends up
    // destroyed with Release returning 0.
    EXPECT_EQ(owner->Release(), 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(releaseCalls, 1);   // the member's nested Release did not start it again
}

TEST(RefCountedObjectTest, ReleaseWithAnotherOutsideReferenceOnlyCounts)
{
    int releaseCalls = 0;
    bool destroyed = false;
    auto* owner = new Owner(&releaseCalls, &destroyed);
    owner->AddRef();
    owner->AddRef();
    owner->HandOutReference();   // count 3, internal 1

    // From count 3 with 1 internal, the first Release leaves 2: an outside holder remains, so no
    // cycle breaking starts. The second Release leaves only the internal reference and breaks the
    // cycle once.
    EXPECT_EQ(owner->Release(), 2);
    EXPECT_EQ(releaseCalls, 0);
    EXPECT_FALSE(destroyed);

    EXPECT_EQ(owner->Release(), 0);
    EXPECT_EQ(releaseCalls, 1);
    EXPECT_TRUE(destroyed);
}

TEST(RefCountedObjectTest, ObjectWithoutInternalReferencesNeverBreaksCycles)
{
    int releaseCalls = 0;
    bool destroyed = false;
    auto* owner = new Owner(&releaseCalls, &destroyed);
    owner->AddRef();
    // With no internal references, going from 1 to 0 destroys the object directly, and
    // ReleaseInternalReferences is never called.
    EXPECT_EQ(owner->Release(), 0);
    EXPECT_EQ(releaseCalls, 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefCountedObjectTest, BaseReleaseInternalReferencesAnswersByCounts)
{
    struct Case
    {
        int count;
        int internal;
        HRESULT expected;
    };
    // The base version answers S_OK only for one reference with none internal. Another outside
    // reference (2/0) or an internal one (1/1) gives E_FAIL, and in every case the count is left
    // unchanged.
    for (const Case c : {Case{1, 0, S_OK}, Case{2, 0, E_FAIL}, Case{1, 1, E_FAIL}}) {
        Probe probe;
        for (int i = 0; i < c.count; ++i)
            probe.AddRef();
        probe.AddInternalReferences(c.internal);
        EXPECT_EQ(probe.LRefCountedObject::ReleaseInternalReferences(), c.expected) << c.count << "/" << c.internal;
        EXPECT_EQ(probe.GetReferenceCount(), c.count);
    }
}

TEST(RefCountedObjectTest, SetUnshareableRefusesASharedObject)
{
    HV::RCPtr<Probe> first = new Probe;
    first->SetUnshareable(true);
    EXPECT_FALSE(first->IsShareable());
    first->SetUnshareable(false);

    HV::RCPtr<Probe> second = first;
    try {
        // Once two pointers share the object, asking for unshareable throws a runtime error and
        // the object stays shareable. With a single holder, as above, the request is accepted.
        first->SetUnshareable(true);
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<std::runtime_error>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Runtime Error : HV::LRefCountedObject::SetUnshareable : "
                                           "HVFramework/ObjectBase/RefCountedObject.cpp : Line [0-9]+"));
    }
    EXPECT_TRUE(first->IsShareable());
    first->SetUnshareable(false);   // always allowed
    EXPECT_TRUE(first->IsShareable());
}

TEST(RefCountedObjectTest, BaseCopyAndUndoThrowLogicErrors)
{
    HV::RCPtr<Probe> probe = new Probe;
    try {
        // The base CreateCopy and Undo both throw logic errors, and the reference count is
        // unchanged afterwards.
        probe->CreateCopy();
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<std::logic_error>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Logic Error : CreateCopy\\(\\) not implemented for RefCountedObject : "
                                           "HV::LRefCountedObject::CreateCopy : "
                                           "HVFramework/ObjectBase/RefCountedObject.cpp : Line [0-9]+"));
    }
    try {
        probe->Undo();
        ADD_FAILURE() << "no exception";
    } catch (const HV::Exception<std::logic_error>& e) {
        EXPECT_THAT(e.what(), MatchesRegex("Logic Error : Undo\\(\\) not implemented for RefCountedObject : "
                                           "HV::LRefCountedObject::Undo : "
                                           "HVFramework/ObjectBase/RefCountedObject.cpp : Line [0-9]+"));
    }
    EXPECT_EQ(probe->GetReferenceCount(), 1);
}

TEST(RefCountedObjectTest, ToStringNamesTheDynamicClass)
{
    HV::ConstRCPtr<HV::LRefCountedObject> probe = new Probe;
    // ToString is "class " followed by the name registered for the object's dynamic type, read
    // through a base-class pointer.
    EXPECT_EQ(Text(probe->ToString()), u"class RefTest::Probe");
    HV::ConstRCPtr<HV::LRefCountedObject> base = new HV::LRefCountedObject;
    EXPECT_EQ(Text(base->ToString()), u"class HV::LRefCountedObject");
    HV::ConstRCPtr<HV::LRefCountedObject> taggable = new HV::LTaggableObject;
    EXPECT_EQ(Text(taggable->ToString()), u"class HV::LTaggableObject");

    // A class that was given no name shows this compiler's type name.
    HV::ConstRCPtr<HV::LRefCountedObject> unnamed = new RefTest::Unnamed;
    const HV::NarrowString name = unnamed->ToString().ToNarrow();
    // Without a registration the text is "class " followed by typeid(...).name(), whose form
    // depends on the compiler.
    EXPECT_EQ(std::string(name.GetData()), "class " + std::string(typeid(RefTest::Unnamed).name()));
}

TEST(RefCountedObjectTest, TaggableObjectReleasesItsTag)
{
    bool destroyed = false;
    {
        HV::RCPtr<HV::LTaggableObject> taggable = new HV::LTaggableObject;
        EXPECT_FALSE(taggable->GetTag());
        // The taggable object holds the only reference to the tag (count 1), so destroying it at
        // the end of the scope destroys the Probe.
        taggable->SetTag(new Probe(&destroyed));
        EXPECT_EQ(taggable->GetTag()->GetReferenceCount(), 1);
    }
    EXPECT_TRUE(destroyed);
    HV::RCPtr<HV::LTaggableObject> untagged = new HV::LTaggableObject;   // a null tag is skipped
}

} // namespace
