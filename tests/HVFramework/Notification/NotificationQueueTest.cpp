// Queued delivery: notification queues, posting receivers and centers.
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationQueue.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationCenter;
using HV::LNotificationCenterManager;
using HV::LNotificationDistributor;
using HV::LNotificationQueue;
using HV::RCPtr;
using namespace notification_test;

// A queue owned by an object of its own, as the root windows own theirs.
class OwnedQueue : public LNotificationQueue
{
public:
    // Runs the queue's shut-down before the base class releases its internal references.
    HRESULT ReleaseInternalReferences() override
    {
        ReleaseQueueReferences();
        return HV::LRefCountedObject::ReleaseInternalReferences();
    }
};

class NotificationQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        LNotification::SetPooling(true);
        // A queue takes its target only once, as TheTargetIsSetOnce checks, so it is set here
        // before any test posts.
        queue->SetTarget(ConstRCPtr<LNotificationDistributor>(target.Get()));
    }

    void TearDown() override
    {
        // Recorders are unregistered before queue, target and centers go; the live counters
        // checked last show that no Recorder or Value outlived its test.
        for (const RCPtr<Recorder>& recorder : recorders)
            recorder->UnregisterAll();
        recorders.clear();
        queue = nullptr;
        target = nullptr;
        // Releasing the singleton manager shuts its centers down, dropping anything still queued
        // in them.
        LNotificationCenterManager::ReleaseInstance();
        LNotification::SetPooling(false);
        EXPECT_EQ(Recorder::live, 0);
        EXPECT_EQ(Value::live, 0);
    }

    // Creates a recorder that appends to the shared log and registers it for each ID on source
    // with the same flags; the returned reference stays valid because recorders keeps the object.
    Recorder& Listen(const std::string& name, const RCPtr<LNotificationDistributor>& source,
                     const std::vector<const char16_t*>& ids, std::uint32_t flags = 0)
    {
        recorders.push_back(MakeRecorder(name, &log));
        for (const char16_t* id : ids)
            recorders.back()->Register(source, id, flags);
        return *recorders.back();
    }

    std::vector<Delivery> log;
    std::vector<RCPtr<Recorder>> recorders;
    RCPtr<LNotificationDistributor> target{new LNotificationDistributor};
    RCPtr<LNotificationQueue> queue{new OwnedQueue};
};

TEST_F(NotificationQueueTest, PostedNotificationsArriveInOrderThenIdle)
{
    // Posting only queues: Process(true) delivers the three values in post order, then one
    // NID_IDLE, and returns false since nothing new was posted during the pass.
    Listen("ui", target, {u"NID_VALUE_CHANGE", u"NID_IDLE"});
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(i)), 0);
    EXPECT_EQ(log.size(), 0u) << "nothing before the pass";
    EXPECT_FALSE(queue->Process(true));
    const std::vector<Delivery> expected = {{"ui", "NID_VALUE_CHANGE", 1},
                                            {"ui", "NID_VALUE_CHANGE", 2},
                                            {"ui", "NID_VALUE_CHANGE", 3},
                                            {"ui", "NID_IDLE", -1}};
    EXPECT_EQ(log, expected);

    log.clear();
    EXPECT_FALSE(queue->Process(false));
    EXPECT_TRUE(log.empty()) << "an empty pass without idle delivers nothing";
}

TEST_F(NotificationQueueTest, PostsMadeDuringAPassWaitForTheNext)
{
    Recorder& ui = Listen("ui", target, {u"NID_VALUE_CHANGE"});
    // Each delivery below 3 posts the next value, so the passes go 1 (posts 2, true), 2 (posts 3,
    // true), 3 (posts nothing, false).
    ui.onNotification = [&](const RCPtr<LNotification>& n) {
        if (ValueOf(*n) < 3)
            queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(ValueOf(*n) + 1));
    };
    queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(1));
    EXPECT_TRUE(queue->Process(true));
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(queue->Process(true));
    EXPECT_FALSE(queue->Process(true));
    EXPECT_EQ(log.back().value, 3);
}

TEST_F(NotificationQueueTest, ANotificationIsQueuedOnceUntilDelivered)
{
    Recorder& ui = Listen("ui", target, {u"NID_LEFT_CLICK"});
    const RCPtr<LNotification> click = LNotification::Create(u"NID_LEFT_CLICK", nullptr);
    bool queuedDuringDelivery = false;
    // Captures IsQueued during delivery: the mark stays set until delivery ends.
    ui.onNotification = [&](const RCPtr<LNotification>& n) { queuedDuringDelivery = n->IsQueued(); };

    EXPECT_EQ(queue->Post(click), 0);
    EXPECT_TRUE(click->IsQueued());
    // A notification already in a queue is refused, so the same object cannot wait twice.
    EXPECT_EQ(queue->Post(click), E_INVALIDARG);
    queue->Process(false);
    EXPECT_TRUE(queuedDuringDelivery);
    EXPECT_FALSE(click->IsQueued());
    EXPECT_EQ(queue->Post(click), 0);
    queue->Process(false);
    EXPECT_EQ(log.size(), 2u);

    // A null notification and an empty ID are invalid arguments; a queue with no target fails and
    // leaves the object unqueued.
    EXPECT_EQ(queue->Post(nullptr), E_INVALIDARG);
    EXPECT_EQ(queue->PostNotification(u"", nullptr), E_INVALIDARG);
    const RCPtr<LNotificationQueue> untargeted(new OwnedQueue);
    EXPECT_EQ(untargeted->Post(click), E_FAIL);
    EXPECT_FALSE(click->IsQueued());
}

TEST_F(NotificationQueueTest, ANestedPassDeliversOnlyIdle)
{
    Recorder& ui = Listen("ui", target, {u"NID_VALUE_CHANGE", u"NID_IDLE"});
    bool nestedResult = false;
    // Delivering value 1 starts a nested pass, which delivers only NID_IDLE and returns true
    // because value 2 still waits; the outer pass then delivers 2 and its own NID_IDLE.
    ui.onNotification = [&](const RCPtr<LNotification>& n) {
        if (ValueOf(*n) == 1)
            nestedResult = queue->Process(true);
    };
    queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(1));
    queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(2));
    EXPECT_FALSE(queue->Process(true));
    EXPECT_TRUE(nestedResult) << "the second notification was still waiting";
    const std::vector<Delivery> expected = {{"ui", "NID_VALUE_CHANGE", 1},
                                            {"ui", "NID_IDLE", -1},
                                            {"ui", "NID_VALUE_CHANGE", 2},
                                            {"ui", "NID_IDLE", -1}};
    EXPECT_EQ(log, expected);
}

TEST_F(NotificationQueueTest, ALatestOnlyClientGetsTheLastPostOnly)
{
    // Status bar listens with kNotifyLatestOnly, log view with no flags: of three posts the log
    // view gets each, the status bar only the last, after the others.
    Listen("status bar", target, {u"NID_SET_STATUS_TEXT"}, HV::kNotifyLatestOnly);
    Listen("log view", target, {u"NID_SET_STATUS_TEXT"});
    for (int i = 1; i <= 3; ++i)
        queue->PostNotification(u"NID_SET_STATUS_TEXT", MakeValue(i));
    queue->Process(false);
    const std::vector<Delivery> expected = {{"log view", "NID_SET_STATUS_TEXT", 1},
                                            {"log view", "NID_SET_STATUS_TEXT", 2},
                                            {"log view", "NID_SET_STATUS_TEXT", 3},
                                            {"status bar", "NID_SET_STATUS_TEXT", 3}};
    EXPECT_EQ(log, expected);

    // Delivered once: the binding is gone, so a later immediate delivery of
    // the same object does not reach it again.
    log.clear();
    // One post now gives two deliveries, one per client.
    queue->PostNotification(u"NID_SET_STATUS_TEXT", MakeValue(4));
    queue->Process(false);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(NotificationQueueTest, ThePostingReceiverQueuesACopyOfWhatItReceives)
{
    const RCPtr<LNotificationDistributor> control(new LNotificationDistributor);
    Listen("ui", target, {u"NID_ITEM_CHECK_CHANGE"});
    Recorder& direct = Listen("direct", control, {u"NID_ITEM_CHECK_CHANGE"});
    // The queue's posting receiver subscribes to the control like any other client, so the
    // control's distributions are also queued for the target.
    EXPECT_EQ(control->RegisterClient(queue->GetPostingReceiver(), u"NID_ITEM_CHECK_CHANGE", 0), 0);

    const HV::LNotification* received = nullptr;
    Recorder& ui = *recorders.front();
    ui.onNotification = [&](const RCPtr<LNotification>& n) { received = n.Get(); };
    const RCPtr<LNotification> original = LNotification::Create(u"NID_ITEM_CHECK_CHANGE", MakeValue(9));
    // Distributing reaches direct at once; the posting receiver queues a copy, so original is not
    // marked queued and the target's recorder later sees a different object with the same ID and
    // value 9.
    control->Distribute(original);
    EXPECT_FALSE(original->IsQueued());
    EXPECT_EQ(log, (std::vector<Delivery>{{"direct", "NID_ITEM_CHECK_CHANGE", 9}}));
    queue->Process(false);
    EXPECT_EQ(log.back(), (Delivery{"ui", "NID_ITEM_CHECK_CHANGE", 9}));
    EXPECT_NE(received, original.Get());
    (void)direct;

    // The receiver refuses to be unregistered by its distributor.
    EXPECT_EQ(control->UnregisterAllClients(), 0);
    // UnregisterAllClients returned 0 yet the receiver's registration remains, while a call naming
    // the receiver removes it.
    EXPECT_EQ(control->GetRegistrationCount(), 1);
    EXPECT_EQ(control->UnregisterClient(queue->GetPostingReceiver(), u"NID_ITEM_CHECK_CHANGE"), 0);
}

TEST_F(NotificationQueueTest, ShutDownDropsWhatWaitsAndRefusesEverything)
{
    const RCPtr<LNotificationDistributor> control(new LNotificationDistributor);
    Listen("ui", target, {u"NID_VALUE_CHANGE", u"NID_IDLE"});
    // Kept in a local because GetPostingReceiver returns null after shut-down, and the control's
    // registration still has to be removed at the end.
    const HV::ConstRCPtr<HV::LNotificationReceiver> receiver = queue->GetPostingReceiver();
    control->RegisterClient(receiver, u"NID_VALUE_CHANGE", 0);

    const RCPtr<LNotification> waiting = LNotification::Create(u"NID_VALUE_CHANGE", MakeValue(1));
    queue->Post(waiting);
    // Shut-down drops the waiting notification, clears its queued mark and the posting receiver,
    // and makes Post and SetTarget fail.
    queue->ReleaseQueueReferences();
    EXPECT_FALSE(waiting->IsQueued());
    EXPECT_FALSE(queue->GetPostingReceiver());
    EXPECT_EQ(queue->Post(waiting), E_FAIL);
    EXPECT_EQ(queue->SetTarget(ConstRCPtr<LNotificationDistributor>(target.Get())), E_FAIL);
    // The control still holds the old receiver, but what it distributes no longer reaches the
    // queue.
    control->Distribute(LNotification::Create(u"NID_VALUE_CHANGE", MakeValue(2)));
    EXPECT_FALSE(queue->Process(true));
    EXPECT_TRUE(log.empty()) << "nothing, not even NID_IDLE, after shut-down";
    control->UnregisterClient(receiver, u"NID_VALUE_CHANGE");
}

TEST_F(NotificationQueueTest, AHandlerThatShutsTheQueueDownEndsThePassWithoutIdle)
{
    Recorder& ui = Listen("ui", target, {u"NID_APP_EXIT_REQ", u"NID_IDLE"});
    // The exit request shuts the queue down inside the pass, so the value change posted after it
    // is dropped and no NID_IDLE follows.
    ui.onNotification = [&](const RCPtr<LNotification>& n) {
        if (LNotification::GetNotificationName(n->GetID()) == u"NID_APP_EXIT_REQ")
            queue->ReleaseQueueReferences();
    };
    queue->PostNotification(u"NID_APP_EXIT_REQ", nullptr);
    queue->PostNotification(u"NID_VALUE_CHANGE", MakeValue(1));
    EXPECT_FALSE(queue->Process(true));
    EXPECT_EQ(log, (std::vector<Delivery>{{"ui", "NID_APP_EXIT_REQ", -1}}));
}

TEST_F(NotificationQueueTest, TheTargetIsSetOnce)
{
    const RCPtr<LNotificationDistributor> second(new LNotificationDistributor);
    Listen("first", target, {u"NID_IDLE"});
    Listen("second", second, {u"NID_IDLE"});
    // A second SetTarget fails and keeps the first target, so idle reaches only first.
    EXPECT_EQ(queue->SetTarget(ConstRCPtr<LNotificationDistributor>(second.Get())), E_FAIL);
    const RCPtr<LNotificationQueue> fresh(new OwnedQueue);
    // A null target is accepted as the first setting, but posting to such a queue still fails.
    EXPECT_EQ(fresh->SetTarget(nullptr), 0);
    EXPECT_EQ(fresh->Post(LNotification::Create(u"NID_IDLE", nullptr)), E_FAIL);
    queue->Process(true);
    EXPECT_EQ(log, (std::vector<Delivery>{{"first", "NID_IDLE", -1}}));
}

TEST_F(NotificationQueueTest, CentersAreFoundByExactNameAndProcessedNewestFirst)
{
    const RCPtr<LNotificationCenterManager> manager = LNotificationCenterManager::GetInstance();
    // GetInstance hands back the same manager until ReleaseInstance.
    EXPECT_EQ(LNotificationCenterManager::GetInstance(), manager);
    const RCPtr<LNotificationCenter> application = HV::GetApplicationNotificationCenter();
    ASSERT_TRUE(application);
    EXPECT_TRUE(application->GetName() == u"application");
    // Names match exactly: GetNotificationCenter finds application but makes a separate center for
    // Application and gives nothing for an empty name; FindNotificationCenter only looks up, so
    // views is not found.
    EXPECT_EQ(manager->GetNotificationCenter(HV::StringT<char16_t, char>(u"application")), application);
    const RCPtr<LNotificationCenter> other = manager->GetNotificationCenter(HV::StringT<char16_t, char>(u"Application"));
    EXPECT_NE(other, application);
    EXPECT_FALSE(manager->GetNotificationCenter(HV::StringT<char16_t, char>()));
    EXPECT_FALSE(manager->FindNotificationCenter(HV::StringT<char16_t, char>(u"views")));
    EXPECT_EQ(manager->FindNotificationCenter(HV::StringT<char16_t, char>(u"Application")), other);

    Listen("app", application, {u"NID_SAMPLE_RATE_CHANGED", u"NID_IDLE"});
    Listen("other", other, {u"NID_SAMPLE_RATE_CHANGED", u"NID_IDLE"});
    application->PostNotification(u"NID_SAMPLE_RATE_CHANGED", MakeValue(48000));
    other->PostNotification(u"NID_SAMPLE_RATE_CHANGED", MakeValue(44100));
    // ProcessAll runs the newest center first, other before application, and each center's pass
    // ends with its own NID_IDLE; it returns false as nothing was posted during the passes.
    EXPECT_FALSE(manager->ProcessAll(true));
    const std::vector<Delivery> expected = {{"other", "NID_SAMPLE_RATE_CHANGED", 44100},
                                            {"other", "NID_IDLE", -1},
                                            {"app", "NID_SAMPLE_RATE_CHANGED", 48000},
                                            {"app", "NID_IDLE", -1}};
    EXPECT_EQ(log, expected);

    // recorders.front() is app; value 1 posts value 2 to its own center, so the first ProcessAll
    // reports true and the second, after delivering 2, false.
    recorders.front()->onNotification = [&](const RCPtr<LNotification>& n) {
        if (ValueOf(*n) == 1)
            application->PostNotification(u"NID_SAMPLE_RATE_CHANGED", MakeValue(2));
    };
    application->PostNotification(u"NID_SAMPLE_RATE_CHANGED", MakeValue(1));
    EXPECT_TRUE(manager->ProcessAll(true));
    EXPECT_FALSE(manager->ProcessAll(true));
}

TEST_F(NotificationQueueTest, ReleasingTheManagerShutsItsCentersDown)
{
    RCPtr<LNotificationCenter> application = HV::GetApplicationNotificationCenter();
    Recorder& app = Listen("app", application, {u"NID_VALUE_CHANGE", u"NID_BUFFER_SIZE_CHANGE"});
    application->PostNotification(u"NID_VALUE_CHANGE", MakeValue(1));
    // The raw pointer keeps the center reachable for the count once the local reference is
    // dropped.
    LNotificationCenter* const raw = application.Get();
    application = nullptr;
    EXPECT_EQ(raw->GetReferenceCount(), 6) << "manager, self as target, posting receiver, two registrations, registry";

    // Releasing the manager shuts the center down: the recorder's registrations go, only the
    // fixture's reference to it remains, and the waiting Value is freed.
    LNotificationCenterManager::ReleaseInstance();
    EXPECT_EQ(app.GetRegistrationCount(), 0);
    EXPECT_EQ(app.GetReferenceCount(), 1);
    EXPECT_EQ(Value::live, 0) << "the waiting notification was dropped";
    // Called again with no manager left; TearDown makes the same call.
    LNotificationCenterManager::ReleaseInstance();

    // A new manager starts with no centers.
    EXPECT_FALSE(LNotificationCenterManager::GetInstance()->FindNotificationCenter(
        HV::StringT<char16_t, char>(u"application")));
}

} // namespace
