// Fails every test that leaves a kernel pool block behind, naming each block.
// Linked into the test executables of kernel-mode code; it installs itself.
#include "KernelTestControl.h"

#include <gtest/gtest.h>

namespace {

class PoolLeakCheck : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        velmora::kernel::PoolClearFaults();
        EXPECT_EQ(velmora::kernel::PoolLiveBlocks(), 0u)
            << "pool blocks left at the end of the test:\n"
            << velmora::kernel::PoolLeakReport();
    }
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PoolLeakCheck);
    return true;
}();

} // namespace
