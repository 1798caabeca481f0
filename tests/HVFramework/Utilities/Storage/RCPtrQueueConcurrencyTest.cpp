#include "Utilities/Storage/RCPtrQueue.h"

#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace HV::Test {

class Posted : public virtual LRefCountedObject
{
public:
    Posted(int producer, int sequence) : producer(producer), sequence(sequence) { ++live; }
    ~Posted() override { --live; }
    static inline std::atomic<int> live{0};
    int producer;
    int sequence;
};

} // namespace HV::Test

namespace {

using HV::Test::Posted;

// Several threads post while one thread takes entries out, with a ring small
// enough to grow under the producers: every entry arrives exactly once, and
// each producer's entries arrive in the order it posted them.
TEST(RCPtrQueueConcurrencyTest, ProducersPostWhileOneConsumerDequeues)
{
    velmora::platform::UseRealTime();
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    HV::Mutex lock;
    HV::RCPtrQueue<Posted, 256> queue(&lock, 16);
    std::atomic<int> started{0};

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            ++started;
            while (started.load() < kProducers + 1) {
            }
            for (int s = 0; s < kPerProducer; ++s)
                queue.Enqueue(HV::RCPtr<Posted>(new Posted(p, s)));
        });
    }

    std::vector<int> next(kProducers, 0);
    int received = 0;
    ++started;
    while (received < kProducers * kPerProducer) {
        if (queue.GetCount() == 0) {
            std::this_thread::yield();
            continue;
        }
        const HV::RCPtr<Posted> item = queue.Dequeue();
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->sequence, next[item->producer]) << "producer " << item->producer;
        ++next[item->producer];
        ++received;
    }
    for (std::thread& t : producers)
        t.join();
    EXPECT_EQ(queue.GetCount(), 0u);
    // Nothing handed out is still held by the queue's slots.
    EXPECT_EQ(Posted::live.load(), 0);
    EXPECT_THROW(queue.Dequeue(), HV::Exception<std::runtime_error>);
}

} // namespace
