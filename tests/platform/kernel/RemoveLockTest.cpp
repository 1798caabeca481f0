/*
 * Tests the I/O remove lock on virtual time. Acquisitions are tagged by any address. A
 * release-and-wait call blocks until every other holder has released, and refuses new acquisitions
 * once it starts. Over-release, release under the wrong tag and passing the high-water mark each
 * end the process.
 */
#include "PlatformControl.h"
#include "platform/FailureInjection.h"
#include "support/KernelThreads.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
namespace platform = velmora::platform;

constexpr ULONG kLockTag = 0x6B636F4C;

class RemoveLockTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::UseVirtualTime();
        // Zero locked minutes and a high-water mark of 1000 holders.
        IoInitializeRemoveLock(&lock, kLockTag, 0, 1000);
    }

    IO_REMOVE_LOCK lock;
};

TEST_F(RemoveLockTest, ReleaseAndWaitReturnsOnlyAfterEveryHolderLetGo)
{
    // Each element's address serves as a distinct tag.
    int holders[2];
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &holders[0]), STATUS_SUCCESS);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &holders[1]), STATUS_SUCCESS);

    bool removed = false;
    // The caller must hold the lock before IoReleaseRemoveLockAndWait, hence the acquire first.
    auto remover = velmora::test::StartKernelThread([&] {
        ASSERT_EQ(IoAcquireRemoveLock(&lock, &removed), STATUS_SUCCESS);
        IoReleaseRemoveLockAndWait(&lock, &removed);
        removed = true;
    });
    // A second of virtual time passes with two holders still in, so the remover stays blocked.
    platform::RunFor(1s);
    EXPECT_FALSE(removed);
    // A refused acquisition takes nothing, so it needs no release.
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &holders), STATUS_DELETE_PENDING) << "no new holders once removal began";

    IoReleaseRemoveLock(&lock, &holders[0]);
    // One holder remains, so the remover is still waiting.
    platform::RunUntilIdle();
    EXPECT_FALSE(removed);
    IoReleaseRemoveLock(&lock, &holders[1]);
    platform::RunUntilIdle();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(remover->IsFinished());
}

TEST_F(RemoveLockTest, ReleaseAndWaitWithNoOtherHolderReturnsAtOnce)
{
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
}

// A refusal injected by tests is the removal's answer and takes nothing.
TEST_F(RemoveLockTest, AnInjectedRefusalTakesNothing)
{
    // With this injection the first acquisition succeeds and the second is refused.
    platform::InjectFailure("IoAcquireRemoveLock", 1, 1);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
    IoReleaseRemoveLock(&lock, nullptr);
    IoReleaseRemoveLockAndWait(&lock, nullptr); // returns at once: one holder, the caller
}

TEST_F(RemoveLockTest, OverReleasesAndTheHighWaterMarkEndTheProcess)
{
    EXPECT_DEATH(IoReleaseRemoveLock(&lock, nullptr), "more often than it was acquired");
    int tag;
    IoAcquireRemoveLock(&lock, &tag);
    // Releasing under a tag other than the one used to acquire is caught.
    EXPECT_DEATH(IoReleaseRemoveLock(&lock, nullptr), "under tag");
    IoReleaseRemoveLock(&lock, &tag);

    // Re-initializing lowers the high-water mark to 2, so the third holder exceeds it.
    IoInitializeRemoveLock(&lock, kLockTag, 0, 2);
    IoAcquireRemoveLock(&lock, nullptr);
    IoAcquireRemoveLock(&lock, nullptr);
    EXPECT_DEATH(IoAcquireRemoveLock(&lock, nullptr), "high-water mark of 2");
}

} // namespace
