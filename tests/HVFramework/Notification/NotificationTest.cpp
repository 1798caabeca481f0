// Notification IDs, creation and the notification pool.
#include "Notification/Notification.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using HV::LNotification;
using namespace notification_test;

// Every test runs on virtual time. TearDown switches pooling off so that a test which turned it on
// does not leave pooled notifications behind for the next test; the pooling tests below show that
// switching it off destroys whatever the pool holds.
class NotificationTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }
    void TearDown() override { LNotification::SetPooling(false); }
};

TEST_F(NotificationTest, InterningGivesOneIdPerNameComparedCaseSensitively)
{
    // An ID is a pointer to the interned copy of the name, so the same text must give the same
    // pointer on every call.
    const HV::NotificationID id = LNotification::GetNotificationID(u"NID_VALUE_CHANGE");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(LNotification::GetNotificationID(u"NID_VALUE_CHANGE"), id);
    EXPECT_EQ(std::u16string(id), u"NID_VALUE_CHANGE");

    // An ID is its own name; a copy of its text finds it by equality.
    EXPECT_EQ(LNotification::GetNotificationID(id), id);
    // The name "NID_VALUE_CHANGE" has 16 characters. They are copied into a separate buffer and
    // terminated at index 16, so the lookup gets equal text at a different address and must
    // compare contents, not pointers.
    char16_t copy[32];
    std::u16string(id).copy(copy, 16);
    copy[16] = 0;
    EXPECT_EQ(LNotification::GetNotificationID(copy), id);

    // Lookup is case-sensitive: the lower-case spelling is interned as a new, non-null ID of its
    // own.
    const HV::NotificationID lower = LNotification::GetNotificationID(u"nid_value_change");
    EXPECT_NE(lower, id);
    EXPECT_NE(lower, nullptr);

    // A prefix or an extension of a known name is another name.
    EXPECT_NE(LNotification::GetNotificationID(u"NID_VALUE"), id);
    // Interning a longer name that starts with a known one must not disturb the known entry, so
    // the original lookup still returns the same ID.
    EXPECT_NE(LNotification::GetNotificationID(u"NID_VALUE_CHANGE_KEY_UP"), id);
    EXPECT_EQ(LNotification::GetNotificationID(u"NID_VALUE_CHANGE"), id);
}

TEST_F(NotificationTest, IdsStayValidWhileTheTableGrows)
{
    const HV::NotificationID first = LNotification::GetNotificationID(u"NID_FIRST");
    // Three hundred new names make the table grow. The first ID is then checked to still point at
    // its own text, so IDs must stay valid as stable pointers across growth.
    for (int i = 0; i < 300; ++i)
        LNotification::GetNotificationID(HV::StringT<char16_t, char>::Format(u"NID_GROW_%d", i).GetData());
    EXPECT_EQ(std::u16string(first), u"NID_FIRST");
    EXPECT_EQ(LNotification::GetNotificationID(u"NID_FIRST"), first);
}

TEST_F(NotificationTest, NamesOfIdsAndOfOtherAddresses)
{
    // GetNotificationName only answers for interned ID pointers. A local array with the same text,
    // and a null pointer, both give an empty name. GetNotificationID, by contrast, accepts any
    // text.
    const HV::NotificationID id = LNotification::GetNotificationID(u"NID_APP_EXIT_REQ");
    EXPECT_TRUE(LNotification::GetNotificationName(id) == u"NID_APP_EXIT_REQ");
    const char16_t elsewhere[] = u"NID_APP_EXIT_REQ";
    EXPECT_TRUE(LNotification::GetNotificationName(elsewhere).IsEmpty());
    EXPECT_TRUE(LNotification::GetNotificationName(nullptr).IsEmpty());
}

TEST_F(NotificationTest, NullOrEmptyNamesGiveNothingWithPoolingOffOrOn)
{
    // The same refusals must hold whether or not released notifications go to the pool.
    for (const bool pooling : {false, true}) {
        LNotification::SetPooling(pooling);
        EXPECT_EQ(LNotification::GetNotificationID(nullptr), nullptr);
        EXPECT_EQ(LNotification::GetNotificationID(u""), nullptr);
        // Create refuses a null or empty name and returns null. The Value::live check below shows
        // that the payload handed in is released, not kept.
        EXPECT_FALSE(LNotification::Create(nullptr, MakeValue(1)));
        EXPECT_FALSE(LNotification::Create(u"", MakeValue(1)));
        EXPECT_EQ(Value::live, 0) << "the payload of a refused notification is not kept";
    }
}

TEST_F(NotificationTest, CreateSetsIdAndPayloadAndIsNotQueued)
{
    const HV::RCPtr<LNotification> notification = LNotification::Create(u"NID_MOUSE_MOVE", MakeValue(7));
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->GetID(), LNotification::GetNotificationID(u"NID_MOUSE_MOVE"));
    EXPECT_EQ(ValueOf(*notification), 7);
    EXPECT_FALSE(notification->IsQueued());
    // A null payload is allowed and gives a notification with no payload.
    EXPECT_FALSE(LNotification::Create(u"NID_MOUSE_MOVE", nullptr)->GetPayload());
}

TEST_F(NotificationTest, WithPoolingOffTheLastReleaseDestroysAndReleasesThePayload)
{
    HV::RCPtr<LNotification> notification = LNotification::Create(u"NID_LEFT_CLICK", MakeValue(1));
    EXPECT_EQ(Value::live, 1);
    // With pooling off, dropping the only pointer destroys the notification, and its payload goes
    // with it (live falls from 1 to 0).
    notification = nullptr;
    EXPECT_EQ(Value::live, 0);
}

TEST_F(NotificationTest, WithPoolingOnAReleasedNotificationIsReusedWithItsPayloadGone)
{
    // With pooling on, a released notification stays as an object in the pool, but its payload is
    // released right away.
    LNotification::SetPooling(true);
    HV::RCPtr<LNotification> first = LNotification::Create(u"NID_MOUSE_DOWN", MakeValue(1));
    const LNotification* const address = first.Get();
    first = nullptr;
    EXPECT_EQ(Value::live, 0) << "the pool keeps no payload";

    // The next Create reuses that same object, with the new ID and payload and a fresh reference
    // count of 1.
    const HV::RCPtr<LNotification> again = LNotification::Create(u"NID_MOUSE_UP", MakeValue(2));
    EXPECT_EQ(again.Get(), address);
    EXPECT_EQ(again->GetID(), LNotification::GetNotificationID(u"NID_MOUSE_UP"));
    EXPECT_EQ(ValueOf(*again), 2);
    EXPECT_EQ(again->GetReferenceCount(), 1);

    // Two alive at once are two objects, even when both come from the pool.
    const HV::RCPtr<LNotification> other = LNotification::Create(u"NID_MOUSE_UP", nullptr);
    EXPECT_NE(other.Get(), again.Get());
}

TEST_F(NotificationTest, ANotificationPooledWhileMarkedQueuedComesBackUnqueued)
{
    LNotification::SetPooling(true);
    // A notification still marked queued when released keeps its payload in the pool (live stays
    // 1). The next Create hands it back with the mark cleared, and the old payload is released
    // only then (live 0).
    HV::RCPtr<LNotification> notification = LNotification::Create(u"NID_IDLE", MakeValue(3));
    notification->SetQueued(true);
    notification = nullptr;
    EXPECT_EQ(Value::live, 1) << "a queued notification keeps its payload into the pool";

    notification = LNotification::Create(u"NID_IDLE", nullptr);
    EXPECT_FALSE(notification->IsQueued());
    EXPECT_EQ(Value::live, 0);
}

// A payload that creates and drops notifications as it goes, as a payload
// holding other framework objects may.
class ReleasingPayload : public virtual HV::LRefCountedObject
{
public:
    // Destroying this payload creates and drops a notification, so draining the pool adds to the
    // pool while it is being emptied.
    ~ReleasingPayload() override { LNotification::Create(u"NID_DIALOG_CLOSED", nullptr); }
};

TEST_F(NotificationTest, PoolingOffDestroysEveryPooledNotificationWithoutLooping)
{
    LNotification::SetPooling(true);
    {
        std::vector<HV::RCPtr<LNotification>> burst;
        for (int i = 0; i < 20; ++i)
            burst.push_back(LNotification::Create(u"NID_MOUSE_MOVE", MakeValue(i)));
        // burst[0] and the new burst[1] are marked queued, so they keep their payloads in the
        // pool. The replaced burst[1] and the other 18 are released to the pool without payloads.
        // Only Value(0) stays alive afterwards, since the ReleasingPayload is not a Value.
        burst[0]->SetQueued(true);
        burst[1] = LNotification::Create(u"NID_MOUSE_MOVE", HV::RCPtr<ReleasingPayload>(new ReleasingPayload));
        burst[1]->SetQueued(true);
    }
    EXPECT_EQ(Value::live, 1);
    // Switching pooling off must destroy every pooled notification, including the one the
    // ReleasingPayload destructor adds during the drain, and then return. After that, Value(0) is
    // gone too.
    LNotification::SetPooling(false);
    EXPECT_EQ(Value::live, 0);
}

TEST_F(NotificationTest, ExitingWithPoolingOnDestroysThePoolAndEnds)
{
    // The death test runs in a child process. burst.clear() puts ten notifications in the pool
    // with their payloads released, so live is 0 when std::exit is called. The pool is then torn
    // down during process exit with pooling still on, and the process must still end with code 0.
    EXPECT_EXIT(
        {
            LNotification::SetPooling(true);
            std::vector<HV::RCPtr<LNotification>> burst;
            for (int i = 0; i < 10; ++i)
                burst.push_back(LNotification::Create(u"NID_MOUSE_MOVE", MakeValue(i)));
            burst.clear();
            std::exit(Value::live == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
