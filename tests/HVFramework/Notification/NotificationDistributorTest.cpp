// Receivers, clients and the immediate delivery of the distributor.
#include "Notification/NotificationDistributor.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::LNotificationReceiver;
using HV::RCPtr;
using namespace notification_test;

// A distributor that is also a client, as every control is.
class Control : public Recorder, public LNotificationDistributor
{
public:
    // Counts live controls so the cycle test can see both freed.
    Control(std::string name, std::vector<Delivery>* log) : Recorder(std::move(name), log) { ++liveControls; }
    ~Control() override { --liveControls; }

    // Drops this control's own clients first, then its registrations with other distributors, and
    // only then calls the base release. Controls registered with each other would otherwise keep
    // each other alive, and the cycle test expects both freed.
    HRESULT ReleaseInternalReferences() override
    {
        UnregisterAllClients();
        UnregisterAll();
        return HV::LRefCountedObject::ReleaseInternalReferences();
    }

    static inline int liveControls = 0;
};

// A receiver that refuses to unregister.
class Stubborn : public LNotificationReceiver
{
public:
    // Counts deliveries. Its Unregister fails every time, so a distributor clearing its clients
    // has to leave it registered.
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) override
    {
        ++received;
        return 0;
    }
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>&, const char16_t*) override { return E_FAIL; }
    int received = 0;
};

class NotificationDistributorTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::platform::UseVirtualTime(); }

    // A negative value means no payload; any other value is wrapped by MakeValue.
    RCPtr<LNotification> Make(const char16_t* name, int value = -1)
    {
        return LNotification::Create(name, value < 0 ? nullptr : ConstRCPtr<HV::LRefCountedObject>(MakeValue(value)));
    }

    // Receiver names in delivery order, for comparing dispatch order alone.
    std::vector<std::string> Receivers() const
    {
        std::vector<std::string> names;
        for (const Delivery& delivery : log)
            names.push_back(delivery.receiver);
        return names;
    }

    std::vector<Delivery> log;
    RCPtr<LNotificationDistributor> distributor{new LNotificationDistributor};
};

TEST_F(NotificationDistributorTest, MayHaveClientsOnlyWhereAPoolForTheNameExists)
{
    EXPECT_FALSE(distributor->MayHaveClients(u"NID_LISTENED"));
    const RCPtr<Recorder> a = MakeRecorder("A", &log);
    // Register returns the interned ID, which also serves as a name pointer in the cases below.
    const HV::NotificationID id = a->Register(distributor, u"NID_LISTENED", 0);
    // A name in a buffer of its own is compared by its text.
    const std::u16string copy = u"NID_LISTENED";
    // Only the exact text matches. A longer name, a prefix, the empty name and null all give
    // false.
    const struct
    {
        const char16_t* name;
        bool expected;
    } cases[] = {{id, true}, {copy.c_str(), true}, {u"NID_LISTENED_NOT", false}, {u"NID_LISTENE", false},
                 {u"", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(distributor->MayHaveClients(c.name), c.expected) << (c.name ? std::u16string(c.name).size() : 0);
    // A pool outlives its last client: the answer stays yes, and delivery
    // finds nobody.
    a->UnregisterAll();
    EXPECT_TRUE(distributor->MayHaveClients(u"NID_LISTENED"));
    // Distribute returns 1 when no client heard the notification, and 0 when some did.
    EXPECT_EQ(distributor->Distribute(Make(u"NID_LISTENED")), 1);
    EXPECT_TRUE(log.empty());
}

// What a handler of B or C does during the first dispatch.
struct DispatchCase
{
    // One dispatch case: what B's and C's handlers do during the first Distribute, and the
    // receivers expected in the first and second dispatch.
    const char* title;
    std::function<void(Recorder& a, Recorder& b, Recorder& c, const RCPtr<LNotificationDistributor>& d)> duringB;
    std::function<void(Recorder& a, Recorder& b, Recorder& c, const RCPtr<LNotificationDistributor>& d)> duringC;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

TEST_F(NotificationDistributorTest, ClientsAreNotifiedLastRegisteredFirstWhateverHandlersChange)
{
    const auto nothing = [](Recorder&, Recorder&, Recorder&, const RCPtr<LNotificationDistributor>&) {};
    RCPtr<Recorder> late;
    // Clients are visited newest first: C, B, A. A client removed before its turn is skipped at
    // once. One removed at or after its turn, like B removing itself, still hears the first
    // dispatch. One added during a dispatch hears only the next.
    const DispatchCase cases[] = {
        {"plain", nothing, nothing, {"C", "B", "A"}, {"C", "B", "A"}},
        {"B unregisters A",
         [](Recorder& a, Recorder&, Recorder&, const RCPtr<LNotificationDistributor>& d) {
             a.Unregister(d, u"NID_VALUE_CHANGE");
         },
         nothing, {"C", "B"}, {"C", "B"}},
        {"C unregisters B", nothing,
         [](Recorder&, Recorder& b, Recorder&, const RCPtr<LNotificationDistributor>& d) {
             b.Unregister(d, u"NID_VALUE_CHANGE");
         },
         {"C", "A"}, {"C", "A"}},
        {"B unregisters itself",
         [](Recorder&, Recorder& b, Recorder&, const RCPtr<LNotificationDistributor>& d) {
             b.Unregister(d, u"NID_VALUE_CHANGE");
         },
         nothing, {"C", "B", "A"}, {"C", "A"}},
        {"B registers D",
         [&](Recorder&, Recorder&, Recorder&, const RCPtr<LNotificationDistributor>& d) {
             // Keeps D from being created and registered a second time if B's handler runs again.
             if (!late) {
                 late = MakeRecorder("D", &log);
                 late->Register(d, u"NID_VALUE_CHANGE", 0);
             }
         },
         nothing, {"C", "B", "A"}, {"D", "C", "B", "A"}},
    };
    for (const DispatchCase& test : cases) {
        SCOPED_TRACE(test.title);
        log.clear();
        late = nullptr;
        // Each case gets a fresh distributor and fresh recorders, so no registration carries into
        // the next case.
        const RCPtr<LNotificationDistributor> d(new LNotificationDistributor);
        const RCPtr<Recorder> a = MakeRecorder("A", &log), b = MakeRecorder("B", &log), c = MakeRecorder("C", &log);
        for (Recorder* r : {a.Get(), b.Get(), c.Get()})
            ASSERT_EQ(r->Register(d, u"NID_VALUE_CHANGE", 0), LNotification::GetNotificationID(u"NID_VALUE_CHANGE"));
        // Handlers act only during the first dispatch; the second dispatch shows the state they
        // left.
        bool first = true;
        b->onNotification = [&](const RCPtr<LNotification>&) {
            if (first)
                test.duringB(*a, *b, *c, d);
        };
        c->onNotification = [&](const RCPtr<LNotification>&) {
            if (first)
                test.duringC(*a, *b, *c, d);
        };
        EXPECT_EQ(d->Distribute(Make(u"NID_VALUE_CHANGE")), 0);
        EXPECT_EQ(Receivers(), test.first);
        first = false;
        log.clear();
        d->Distribute(Make(u"NID_VALUE_CHANGE"));
        EXPECT_EQ(Receivers(), test.second);
        for (Recorder* r : {a.Get(), b.Get(), c.Get()})
            r->UnregisterAll();
        if (late)
            late->UnregisterAll();
    }
}

TEST_F(NotificationDistributorTest, ANestedDispatchOfTheSameIdEndsTheOuterWalk)
{
    // The inner walk leaves the cursor at the first client: the clients the
    // outer walk had still to visit hear only the inner notification.
    const RCPtr<Recorder> a = MakeRecorder("A", &log), b = MakeRecorder("B", &log), c = MakeRecorder("C", &log);
    for (Recorder* r : {a.Get(), b.Get(), c.Get()})
        r->Register(distributor, u"NID_SELECTION_CHANGE", 0);
    c->onNotification = [&](const RCPtr<LNotification>& n) {
        // Only value 1 starts the inner dispatch, so C's delivery of value 2 does not recurse.
        if (ValueOf(*n) == 1)
            distributor->Distribute(Make(u"NID_SELECTION_CHANGE", 2));
    };
    distributor->Distribute(Make(u"NID_SELECTION_CHANGE", 1));
    const std::vector<Delivery> expected = {{"C", "NID_SELECTION_CHANGE", 1},
                                            {"C", "NID_SELECTION_CHANGE", 2},
                                            {"B", "NID_SELECTION_CHANGE", 2},
                                            {"A", "NID_SELECTION_CHANGE", 2}};
    EXPECT_EQ(log, expected);
    for (Recorder* r : {a.Get(), b.Get(), c.Get()})
        r->UnregisterAll();
}

TEST_F(NotificationDistributorTest, RegisteringTwiceCountsOnceAndOneUnregisterRemovesIt)
{
    const RCPtr<Recorder> a = MakeRecorder("A", &log);
    const ConstRCPtr<LNotificationReceiver> receiver(a.Get());
    // RegisterClient returns 0 for a new registration and 1 for a duplicate, which adds no second
    // entry. One UnregisterClient removes it, and the distributor's count falls back to the test's
    // own reference.
    EXPECT_EQ(distributor->RegisterClient(receiver, u"NID_ITEM_ACTIVATED", 0), 0);
    EXPECT_EQ(distributor->RegisterClient(receiver, u"NID_ITEM_ACTIVATED", 0), 1);
    EXPECT_EQ(distributor->UnregisterClient(receiver, u"NID_ITEM_ACTIVATED"), 0);
    EXPECT_EQ(distributor->GetReferenceCount(), 1);

    a->Register(distributor, u"NID_ITEM_ACTIVATED", 0);
    // A second Register through the client replaces the flags instead of adding a registration.
    a->Register(distributor, u"NID_ITEM_ACTIVATED", HV::kNotifyLatestOnly);
    EXPECT_EQ(a->GetRegistrationCount(), 1);
    EXPECT_EQ(a->GetInternalReferenceCount(), 1);
    EXPECT_EQ(a->GetReferenceCount(), 3) << "the test's two pointers and the registration";
    EXPECT_EQ(distributor->GetRegistrationCount(), 1);
    // The registration's reference and the registry's, both internal.
    EXPECT_EQ(distributor->GetReferenceCount(), 3);
    EXPECT_EQ(distributor->GetInternalReferenceCount(), 2);
    std::uint32_t flags = 0;
    EXPECT_EQ(distributor->GetClientFlags(receiver, u"NID_ITEM_ACTIVATED", flags), 0);
    EXPECT_EQ(flags, HV::kNotifyLatestOnly) << "the second registration replaced the flags";

    // One Unregister undoes both Register calls. Every count returns to its starting value, and
    // GetClientFlags then reports E_FAIL.
    EXPECT_EQ(a->Unregister(distributor, u"NID_ITEM_ACTIVATED"), 0);
    EXPECT_EQ(a->GetRegistrationCount(), 0);
    EXPECT_EQ(a->GetInternalReferenceCount(), 0);
    EXPECT_EQ(a->GetReferenceCount(), 2);
    EXPECT_EQ(distributor->GetReferenceCount(), 1);
    EXPECT_EQ(distributor->GetInternalReferenceCount(), 0);
    EXPECT_FALSE(distributor->IsClientRegistered(receiver));
    EXPECT_EQ(distributor->GetClientFlags(receiver, u"NID_ITEM_ACTIVATED", flags), E_FAIL);
}

TEST_F(NotificationDistributorTest, UnregisteringWhileHoldingTheOnlyOutsideReferenceKeepsTheCountsRight)
{
    // Removing the registration releases the distributor's reference to the
    // client before the client lowers its internal count; that release must
    // not be taken for the last outside one.
    RCPtr<Recorder> a = MakeRecorder("A", &log);
    // The two registrations count as one, so one Unregister must bring both counts to zero.
    a->Register(distributor, u"NID_TAB_SELECTED", 0);
    a->Register(distributor, u"NID_TAB_SELECTED", 0);
    ASSERT_EQ(a->Unregister(distributor, u"NID_TAB_SELECTED"), 0);
    EXPECT_EQ(a->GetRegistrationCount(), 0);
    EXPECT_EQ(a->GetInternalReferenceCount(), 0);

    // Registering again works as the first time, and the last release frees.
    a->Register(distributor, u"NID_TAB_SELECTED", 0);
    EXPECT_EQ(a->GetRegistrationCount(), 1);
    // Dropping the last outside reference frees the recorder even while it is registered. Its
    // registration goes with it, so the next Distribute reaches nobody and the distributor holds
    // only the test's reference.
    a = nullptr;
    EXPECT_EQ(Recorder::live, 0);
    EXPECT_EQ(distributor->Distribute(Make(u"NID_TAB_SELECTED")), 1);
    EXPECT_EQ(distributor->GetReferenceCount(), 1);
}

TEST_F(NotificationDistributorTest, ResultsForMissingArgumentsAndRegistrations)
{
    const RCPtr<Recorder> a = MakeRecorder("A", &log);
    const ConstRCPtr<LNotificationReceiver> receiver(a.Get());
    const RCPtr<LNotificationDistributor> other(new LNotificationDistributor);

    // The client's Register returns nullptr, not an ID, for a null distributor or an empty name.
    EXPECT_EQ(a->Register(nullptr, u"NID_LEFT_CLICK", 0), nullptr);
    EXPECT_EQ(a->Register(distributor, u"", 0), nullptr);
    EXPECT_EQ(a->Unregister(distributor, u"NID_LEFT_CLICK"), 1) << "no registrations at all";
    EXPECT_EQ(distributor->RegisterClient(nullptr, u"NID_LEFT_CLICK", 0), E_INVALIDARG);
    // A null name here gives 1, while a null receiver gives E_INVALIDARG.
    EXPECT_EQ(distributor->RegisterClient(receiver, nullptr, 0), 1);
    EXPECT_EQ(distributor->UnregisterClient(nullptr, u"NID_LEFT_CLICK"), E_INVALIDARG);
    EXPECT_EQ(distributor->UnregisterClient(receiver, u""), E_INVALIDARG);
    EXPECT_EQ(distributor->UnregisterClient(receiver, u"NID_LEFT_CLICK"), 1);
    EXPECT_EQ(distributor->UnregisterClientFromAll(nullptr), E_INVALIDARG);
    EXPECT_EQ(distributor->Distribute(nullptr), E_INVALIDARG);
    EXPECT_EQ(distributor->Distribute(Make(u"NID_LEFT_CLICK")), 1);
    // None of the failed calls above created a pool for the name.
    EXPECT_FALSE(distributor->FindClientPool(LNotification::GetNotificationID(u"NID_LEFT_CLICK")));

    a->Register(distributor, u"NID_LEFT_CLICK", 0);
    EXPECT_EQ(a->Unregister(nullptr, u"NID_LEFT_CLICK"), E_INVALIDARG);
    EXPECT_EQ(a->Unregister(distributor, nullptr), E_INVALIDARG);
    // Unregistering from a distributor or name this client never used gives 1 and leaves the real
    // registration in place.
    EXPECT_EQ(a->Unregister(other, u"NID_LEFT_CLICK"), 1);
    EXPECT_EQ(a->Unregister(distributor, u"NID_RIGHT_CLICK"), 1);
    EXPECT_EQ(a->Unregister(distributor, u"NID_LEFT_CLICK"), 0);
    // The pool stays, empty.
    EXPECT_TRUE(distributor->FindClientPool(LNotification::GetNotificationID(u"NID_LEFT_CLICK")));
    EXPECT_EQ(distributor->Distribute(Make(u"NID_LEFT_CLICK")), 1);
}

TEST_F(NotificationDistributorTest, ALatestOnlyClientHearsNothingUnbound)
{
    const RCPtr<Recorder> plain = MakeRecorder("plain", &log), latest = MakeRecorder("latest", &log);
    plain->Register(distributor, u"NID_SET_STATUS_TEXT", 0);
    // Immediate delivery passes over a latest-only client, since no notification is bound to it.
    latest->Register(distributor, u"NID_SET_STATUS_TEXT", HV::kNotifyLatestOnly);
    distributor->Distribute(Make(u"NID_SET_STATUS_TEXT", 1));
    EXPECT_EQ(Receivers(), std::vector<std::string>{"plain"});
    plain->UnregisterAll();
    latest->UnregisterAll();
}

TEST_F(NotificationDistributorTest, NotifyClientDeliversToOneIndexAndReturnsTheCursor)
{
    const RCPtr<Recorder> a = MakeRecorder("A", &log), b = MakeRecorder("B", &log);
    a->Register(distributor, u"NID_SIBLING_KEY", 0);
    b->Register(distributor, u"NID_SIBLING_KEY", HV::kNotifyLatestOnly);
    // Here pool index 0 is A, which registered first, and index 1 is the latest-only B.
    const auto pool = distributor->FindClientPool(LNotification::GetNotificationID(u"NID_SIBLING_KEY"));
    ASSERT_TRUE(pool);
    ASSERT_EQ(pool->GetClients().GetCount(), 2u);
    const ConstRCPtr<LNotificationDistributor> source(distributor.Get());
    // The source passed in reaches the client and is recorded as lastSource.
    EXPECT_EQ(pool->NotifyClient(0, source, Make(u"NID_SIBLING_KEY", 1)), 0);
    EXPECT_EQ(pool->NotifyClient(1, source, Make(u"NID_SIBLING_KEY", 2)), 1) << "skipped: nothing bound";
    EXPECT_EQ(log, (std::vector<Delivery>{{"A", "NID_SIBLING_KEY", 1}}));
    EXPECT_EQ(a->lastSource, distributor.Get());
    a->UnregisterAll();
    b->UnregisterAll();
}

TEST_F(NotificationDistributorTest, UnregisterAllClientsLeavesRefusingReceiversRegistered)
{
    const RCPtr<Recorder> a = MakeRecorder("A", &log);
    const RCPtr<Stubborn> stubborn(new Stubborn);
    a->Register(distributor, u"NID_DIALOG_CLOSING", 0);
    a->Register(distributor, u"NID_DIALOG_CLOSED", 0);
    distributor->RegisterClient(ConstRCPtr<LNotificationReceiver>(stubborn.Get()), u"NID_DIALOG_CLOSED", 0);
    // Returns 0 even though Stubborn refuses. A's two registrations go, and A is back to the
    // test's one reference, while Stubborn stays and keeps hearing NID_DIALOG_CLOSED.
    EXPECT_EQ(distributor->UnregisterAllClients(), 0);
    EXPECT_EQ(a->GetRegistrationCount(), 0);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(distributor->GetRegistrationCount(), 1);
    distributor->Distribute(Make(u"NID_DIALOG_CLOSED"));
    EXPECT_EQ(stubborn->received, 1);
    EXPECT_TRUE(log.empty());
    // Asked about Stubborn alone, the distributor passes back its refusal as 1.
    EXPECT_EQ(distributor->UnregisterClientFromAll(ConstRCPtr<LNotificationReceiver>(stubborn.Get())), 1);
    EXPECT_EQ(distributor->GetReferenceCount(), 1);
}

TEST_F(NotificationDistributorTest, ADistributorHeldOnlyByRegistrationsSurvivesTheWalkThatFreesIt)
{
    const RCPtr<Recorder> a = MakeRecorder("A", &log);
    LNotificationDistributor* const raw = new LNotificationDistributor;
    {
        const RCPtr<LNotificationDistributor> d(raw);
        // An empty pool stays in front of the others: the walk goes on to
        // it after the last removal.
        const RCPtr<Recorder> gone = MakeRecorder("gone", &log);
        gone->Register(d, u"NID_MOUSE_WHEEL", 0);
        gone->UnregisterAll();
        for (const char16_t* name : {u"NID_MOUSE_DOWN", u"NID_MOUSE_UP", u"NID_MOUSE_MOVE"})
            a->Register(d, name, 0);
        // The only outside reference goes, with no one to break the cycle:
        // the registrations keep the distributor.
    }
    // Three registrations plus the registry's internal reference, as in the double-registration
    // test; the test's own pointer is gone.
    EXPECT_EQ(raw->GetReferenceCount(), 4);
    // UnregisterAll returns how many registrations it removed.
    EXPECT_EQ(a->UnregisterAll(), 3);
    EXPECT_EQ(a->GetReferenceCount(), 1);
    EXPECT_EQ(a->GetInternalReferenceCount(), 0);
    // Freed at the end of the walk; the sanitizers report a use after free
    // or a leak otherwise.
}

TEST_F(NotificationDistributorTest, ControlsRegisteredWithEachOtherAreFreedWhenTheirLastOutsideReferenceGoes)
{
    {
        // Each control is both client and distributor, and the registrations run both ways, so the
        // pair forms a reference cycle.
        RCPtr<Control> parent(new Control("parent", &log)), child(new Control("child", &log));
        parent->Register(child, u"NID_VALUE_CHANGE", 0);
        child->Register(parent, u"NID_SIZE_CHANGE", 0);
        child->Register(parent, u"NID_CLIENT_EXTENT_CHANGE", 0);
        child->Distribute(Make(u"NID_VALUE_CHANGE", 5));
        EXPECT_EQ(log, (std::vector<Delivery>{{"parent", "NID_VALUE_CHANGE", 5}}));
        // The source a client sees is the distributor that delivered, here the child.
        EXPECT_EQ(parent->lastSource, child.Get());

        // Dropping the child's last outside reference frees it through ReleaseInternalReferences,
        // which also removes the parent's registration with it.
        child = nullptr;
        EXPECT_EQ(Control::liveControls, 1);
        // Qualified because Control inherits a GetRegistrationCount from both the client side and
        // the distributor side.
        EXPECT_EQ(parent->HV::LNotificationClient::GetRegistrationCount(), 0);
        EXPECT_EQ(parent->GetReferenceCount(), 1);
        EXPECT_EQ(parent->GetInternalReferenceCount(), 0);
    }
    // Once the parent's pointer leaves scope, no control or recorder remains.
    EXPECT_EQ(Control::liveControls, 0);
    EXPECT_EQ(Recorder::live, 0);
}

} // namespace
