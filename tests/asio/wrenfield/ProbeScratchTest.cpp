/*
 * Plugs one simulated device behind the kernel driver, streams four outputs of 256 frames on
 * virtual time until at least six buffer switches have come, and prints how long start() took on
 * the virtual clock, when each switch came relative to start, and each property request logged on
 * the port from start onward. The printed p0 is the payload's first byte, or 999 when the payload
 * is shorter than four bytes.
 */
#include "HostHarness.h"
#include "RealDevice.h"
#include <cstdio>
namespace wrenfield_test {
namespace {
using namespace std::chrono_literals;
namespace vp = velmora::platform;
TEST(ProbeScratch, Timing)
{
    vp::UseVirtualTime();
    vp::ClearWin32Records();
    auto device = std::make_unique<RealDevice>();
    pl::PlugDevice(wrenfield_test::Device("A", 0x10, device->ControlPath()));
    {
    Host host;
    host.Create();
    ASSERT_EQ(host.driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(host.CreateOutputs(4, 256), ASE_OK);
    // Drops the requests made by init and buffer creation, so the printed log starts at start().
    device->ClearRequests();
    // Both readings come from the virtual clock, so t1 - t0 is the virtual time that start()
    // itself used up.
    const auto t0 = vp::Now();
    ASSERT_EQ(host.driver->start(), ASE_OK);
    const auto t1 = vp::Now();
    ASSERT_TRUE(vp::RunUntil([&] { return host.switches.size() >= 6; }, 500ms));
    host.driver->stop();
    std::printf("start took %lld us\n", (long long)std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
    for (auto& s : host.switches)
        std::printf("switch half %d at %lld us\n", (int)s.half, (long long)std::chrono::duration_cast<std::chrono::microseconds>(s.time - t0).count());
    for (auto& r : device->Requests())
        std::printf("req dc=%d id=%u flags=%u ok=%d p0=%u\n", r.deviceControl, r.id, r.flags, r.succeeded, r.payload.size()>=4? r.payload[0]:999);
    host.driver->disposeBuffers();
    host.Unload();
    }
    // Runs after the inner scope has destroyed the host. The device outlives both and is destroyed
    // last.
    pl::ResetLibrary();
}
}
}
