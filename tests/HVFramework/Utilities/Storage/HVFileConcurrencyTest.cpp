// Copies of one file let go on different threads at the same moment.
#include "Utilities/Storage/HVFile.h"

#include "FileControl.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

TEST(FileConcurrencyTest, CopiesReleasedTogetherCloseAndDeleteExactlyOnce)
{
    velmora::platform::UseRealTime();
    // Each round must return the count of open descriptors to this baseline.
    const std::size_t baseline = velmora::platform::OpenCrtDescriptorCount();
    const std::filesystem::path host = velmora::platform::DataRoot() / "C" / "Race.bin";
    constexpr std::uint32_t flags = HV::File::kReadWrite | HV::File::kCreate | HV::File::kDeleteOnClose;

    // Three hundred rounds give the two releases many chances to overlap.
    for (int round = 0; round < 300; ++round) {
        auto a = std::make_unique<HV::File>(u"C:", u"Race.bin", flags);
        ASSERT_TRUE(a->IsOpen());
        auto b = std::make_unique<HV::File>(*a);
        std::atomic<int> arrived{0};
        // Each thread bumps the counter and spins until both have arrived, so the two resets start
        // as close together as possible.
        auto release = [&arrived](std::unique_ptr<HV::File>& file) {
            arrived.fetch_add(1);
            while (arrived.load() < 2) {
            }
            file.reset();
        };
        std::thread first(release, std::ref(a));
        std::thread second(release, std::ref(b));
        first.join();
        second.join();
        // Once both copies are gone, the shared descriptor must be closed and the delete-on-close
        // file removed.
        ASSERT_EQ(velmora::platform::OpenCrtDescriptorCount(), baseline) << "round " << round;
        ASSERT_FALSE(std::filesystem::exists(host)) << "round " << round;
    }
}

} // namespace
