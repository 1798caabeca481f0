// The notification system's threading model under real threads that truly
// race: workers create, post and release notifications while the
// user-interface thread registers, unregisters and delivers.
#include "Notification/NotificationCenter.h"
#include "System/Thread.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::RCPtr;
using namespace notification_test;

// Runs a std::function as a thread entry.
DWORD WINAPI RunFunction(LPVOID parameter)
{
    (*static_cast<std::function<void()>*>(parameter))();
    return 0;
}

// A producer's payload: who sent it and its sequence number.
class Stamp : public virtual HV::LRefCountedObject
{
public:
    Stamp(int producer, int sequence) : producer(producer), sequence(sequence) { ++live; }
    ~Stamp() override { --live; }
    const int producer;
    const int sequence;
    static inline std::atomic<int> live{0};
};

const Stamp& StampOf(const LNotification& notification)
{
    return dynamic_cast<const Stamp&>(*notification.GetPayload());
}

// Starts `count` threads running body(index) and joins them.
class Workers
{
public:
    Workers(int count, std::function<void(int)> body)
    {
        for (int i = 0; i < count; ++i) {
            bodies_.push_back(std::make_unique<std::function<void()>>([body, i] { body(i); }));
            threads_.push_back(std::make_unique<HV::Thread>(&RunFunction, bodies_.back().get()));
        }
        for (auto& thread : threads_)
            thread->Resume();
    }
    ~Workers() { Join(); }

    bool AllFinished()
    {
        for (auto& thread : threads_) {
            if (!thread->IsFinished())
                return false;
        }
        return true;
    }
    void Join()
    {
        for (auto& thread : threads_)
            thread->Wait(INFINITE);
    }

private:
    std::vector<std::unique_ptr<std::function<void()>>> bodies_;
    std::vector<std::unique_ptr<HV::Thread>> threads_;
};

// Collects what the user-interface thread receives, per producer.
class Collector : public HV::LNotificationClient
{
public:
    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& n) override
    {
        if (n->GetPayload())
            received[StampOf(*n).producer].push_back(StampOf(*n).sequence);
        return 0;
    }
    std::map<int, std::vector<int>> received;
};

class NotificationConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        velmora::platform::UseRealTime();
        LNotification::SetPooling(true);
        manager = HV::LNotificationCenterManager::GetInstance();
        center = HV::GetApplicationNotificationCenter();
    }
    void TearDown() override
    {
        center = nullptr;
        manager = nullptr;
        HV::LNotificationCenterManager::ReleaseInstance();
        LNotification::SetPooling(false);
        EXPECT_EQ(Stamp::live, 0);
    }

    RCPtr<HV::LNotificationCenterManager> manager;
    RCPtr<HV::LNotificationCenter> center;
};

TEST_F(NotificationConcurrencyTest, ManyProducersAgainstLatestOnlyRegistrationsOnTheUserInterfaceThread)
{
    constexpr int kProducers = 6;
    constexpr int kPosts = 1500;
    const RCPtr<Collector> all(new Collector);
    all->Register(center, u"NID_PARAM_MODULE_STATE_CHANGE", 0);

    // Every producer interns the same new names at the same moment; each
    // must come out with one ID per name.
    constexpr int kNames = 20;
    std::vector<std::vector<HV::NotificationID>> interned(kProducers, std::vector<HV::NotificationID>(kNames));
    std::atomic<int> ready{0};

    Workers producers(kProducers, [&](int producer) {
        ++ready;
        while (ready < kProducers) {
        }
        for (int k = 0; k < kNames; ++k) {
            const auto name = HV::StringT<char16_t, char>::Format(u"NID_FIRST_TIME_%d", k);
            interned[producer][k] = LNotification::GetNotificationID(name.GetData());
        }
        const RCPtr<HV::LNotificationCenter> target = HV::GetApplicationNotificationCenter();
        for (int sequence = 0; sequence < kPosts; ++sequence) {
            // The producer drops its reference at once: the last one goes on
            // whichever thread is later, and recycles the notification there.
            target->PostNotification(u"NID_PARAM_MODULE_STATE_CHANGE",
                                     HV::RCPtr<Stamp>(new Stamp(producer, sequence)));
            if (sequence % 7 == 0)
                target->PostNotification(u"NID_SET_STATUS_TEXT", HV::RCPtr<Stamp>(new Stamp(producer, sequence)));
        }
    });

    // The user-interface thread: delivers, and keeps adding and removing
    // latest-only clients of the status text while the producers post.
    std::vector<RCPtr<Collector>> latest;
    bool more = true;
    int round = 0;
    while (more || !producers.AllFinished()) {
        if (round % 3 == 0) {
            latest.push_back(RCPtr<Collector>(new Collector));
            latest.back()->Register(center, u"NID_SET_STATUS_TEXT", HV::kNotifyLatestOnly);
        } else if (round % 3 == 2 && latest.size() > 2) {
            latest.front()->UnregisterAll();
            latest.erase(latest.begin());
        }
        more = manager->ProcessAll(true);
        ++round;
    }
    producers.Join();

    for (int producer = 0; producer < kProducers; ++producer) {
        EXPECT_EQ(interned[producer], interned[0]);
        std::vector<int> expected(kPosts);
        for (int i = 0; i < kPosts; ++i)
            expected[i] = i;
        EXPECT_EQ(all->received[producer], expected) << "producer " << producer;
    }
    // A latest-only client never goes back to an older notification.
    for (const RCPtr<Collector>& client : latest) {
        for (const auto& [producer, sequences] : client->received)
            EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end())) << "producer " << producer;
        client->UnregisterAll();
    }
    all->UnregisterAll();
}

TEST_F(NotificationConcurrencyTest, TheRingGrowsAndWrapsWhileProducersOutpaceTheConsumer)
{
    constexpr int kProducers = 4;
    constexpr int kPosts = 600;
    const RCPtr<Collector> all(new Collector);
    all->Register(center, u"NID_VALUE_CHANGE", 0);
    std::atomic<int> started{0};

    Workers producers(kProducers, [&](int producer) {
        ++started;
        for (int sequence = 0; sequence < kPosts; ++sequence) {
            const RCPtr<LNotification> n =
                LNotification::Create(u"NID_VALUE_CHANGE", HV::RCPtr<Stamp>(new Stamp(producer, sequence)));
            center->Post(n);
        }
    });

    // A slow consumer: a pass now and then, so the ring both grows past its
    // 256 slots and wraps around as it empties and fills again.
    while (started < kProducers) {
    }
    bool more = true;
    while (more || !producers.AllFinished()) {
        Sleep(1);
        more = manager->ProcessAll(false);
    }
    producers.Join();
    while (manager->ProcessAll(false)) {
    }

    for (int producer = 0; producer < kProducers; ++producer) {
        const std::vector<int>& got = all->received[producer];
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kPosts)) << "producer " << producer;
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    }
    all->UnregisterAll();
}

TEST_F(NotificationConcurrencyTest, LastReferencesRaceBetweenWorkersAndDelivery)
{
    // Workers create from and release to the pool while the user-interface
    // thread delivers and drops the same notifications; a latest-only
    // binding replaced on a worker may drop the last reference under the
    // queue lock.
    constexpr int kWorkers = 4;
    constexpr int kRounds = 800;
    const RCPtr<Collector> latest(new Collector);
    latest->Register(center, u"NID_HOVER_CONDITION_CHANGE", HV::kNotifyLatestOnly);
    std::atomic<int> delivered{0};

    Workers workers(kWorkers, [&](int worker) {
        for (int round = 0; round < kRounds; ++round) {
            RCPtr<LNotification> kept =
                LNotification::Create(u"NID_HOVER_CONDITION_CHANGE", HV::RCPtr<Stamp>(new Stamp(worker, round)));
            center->Post(kept);
            // Unposted ones go straight back to the pool from here.
            LNotification::Create(u"NID_MOUSE_MOVE", HV::RCPtr<Stamp>(new Stamp(worker, round)));
            kept = nullptr;
        }
    });
    bool more = true;
    while (more || !workers.AllFinished())
        more = manager->ProcessAll(true);
    workers.Join();
    manager->ProcessAll(true);
    for (const auto& [worker, sequences] : latest->received)
        delivered += static_cast<int>(sequences.size());
    EXPECT_GT(delivered, 0);
    latest->UnregisterAll();
}

} // namespace
