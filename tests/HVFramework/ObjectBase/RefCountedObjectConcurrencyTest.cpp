#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class Shared : public virtual HV::LRefCountedObject
{
public:
    explicit Shared(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Shared() override { ++*m_destroyed; }

private:
    std::atomic<int>* m_destroyed;
};

constexpr int kThreads = 4;
constexpr int kRounds = 20000;

// Pointers on different threads copy and drop one object; the count ends
// where it began and the object is destroyed exactly once, by the last holder.
TEST(RefCountedObjectConcurrencyTest, PointersOnManyThreadsShareOneCount)
{
    std::atomic<int> destroyed{0};
    HV::ConstRCPtr<Shared> original = new Shared(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([source = original] {
            for (int i = 0; i < kRounds; ++i) {
                HV::ConstRCPtr<Shared> copy = source;
                HV::ConstRCPtr<HV::LRefCountedObject> upcast = copy;
                ASSERT_TRUE(upcast);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(original->GetReferenceCount(), 1);
    EXPECT_EQ(destroyed.load(), 0);
    original = nullptr;
    EXPECT_EQ(destroyed.load(), 1);
}

// Strings handed to other threads share their buffer; a thread that changes
// its copy gets a private buffer and the others never see the change.
TEST(RefCountedObjectConcurrencyTest, StringCopiesOnManyThreadsStayIndependent)
{
    const HV::String original(u"shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&original, t] {
            for (int i = 0; i < kRounds / 10; ++i) {
                HV::String copy = original;
                copy.Append(char16_t(u'a' + t));
                ASSERT_EQ(copy.GetLength(), 12);
                ASSERT_TRUE(original == u"shared text");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(original.GetBuffer()->GetReferenceCount(), 1);
}

} // namespace
