// The device handle under threads that truly race: requests from several
// threads while the owner releases it close the file exactly once, and no
// request reaches it afterwards.
#include "KernelRequests.h"

#include "PlatformControl.h"
#include "platform/DeviceNamespace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace vp = velmora::platform;

// These are shared by the test and the round's RacingFile, and are atomic because four senders and
// the releasing thread update them at once.
struct Counts {
    std::atomic<int> requests{0};
    std::atomic<int> closes{0};
    std::atomic<int> afterClose{0};
};

class RacingFile final : public vp::DeviceFile
{
public:
    explicit RacingFile(Counts& counts) : m_counts(counts) {}
    // The file's destruction is counted as its close, so this count must end at exactly 1 per
    // round.
    ~RacingFile() override { m_counts.closes.fetch_add(1); }
    DWORD Control(DWORD, const void*, DWORD, void*, DWORD, DWORD&) override
    {
        // A request that arrives once the close has been counted lands here, and the test requires
        // that none does.
        if (m_counts.closes.load() != 0)
            m_counts.afterClose.fetch_add(1);
        m_counts.requests.fetch_add(1);
        // Yielding inside the request widens the window in which Release can run while a request
        // is still in progress.
        std::this_thread::yield();
        return ERROR_SUCCESS;
    }

private:
    Counts& m_counts;
};

TEST(DeviceHandleConcurrencyTest, ReleaseRacingRequestsClosesOnce)
{
    vp::UseRealTime();
    for (int round = 0; round < 50; ++round) {
        Counts counts;
        // The factory makes a RacingFile bound to this round's counts for the open of this path.
        const auto registration = vp::RegisterDevice("\\\\?\\race#control", [&counts](DWORD&) {
            return vp::Ref<vp::DeviceFile>(new RacingFile(counts));
        });
        DeviceHandle handle;
        ASSERT_TRUE(handle.Open("\\\\?\\race#control"));
        std::atomic<bool> go{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            // Each sender spins on go, so all four begin sending at about the moment Release is
            // called.
            senders.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                const KSPROPERTY request{KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_POSITION,
                                         KSPROPERTY_TYPE_GET};
                for (int i = 0; i < 200; ++i) {
                    PositionRecord position{};
                    // The result is ignored because a request may fail once the handle is
                    // released; only the counts are checked.
                    handle.Control(&request, sizeof request, &position, sizeof position, nullptr);
                }
            });
        }
        go = true;
        // The yield gives the senders a chance to be in flight before the release.
        std::this_thread::yield();
        handle.Release();
        for (std::thread& sender : senders)
            sender.join();
        EXPECT_FALSE(handle.IsOpen());
        EXPECT_EQ(counts.closes.load(), 1);
        EXPECT_EQ(counts.afterClose.load(), 0);
        // The factory captures counts by reference, so its registration is removed before counts
        // goes out of scope at the end of the round.
        vp::UnregisterDevice(registration);
    }
}

} // namespace
