/*
 * Tests memory descriptor lists over emulated user buffers. Locking records the described range
 * with its access mode, and mapping returns the buffer's own address. Unlocking clears both the
 * record and the flags. Probing a range user mode may not hand over raises an access violation and
 * locks nothing. Freeing an MDL that is still locked ends the process.
 */
#include "KernelTestControl.h"
#include "PlatformControl.h"
#include "UserMemoryControl.h"

#include <wdm.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace kernel = velmora::kernel;

TEST(Mdl, ALockedUserBufferIsMappedAtItsOwnAddressAndRecordedUntilUnlocked)
{
    std::vector<BYTE> buffer(10000);
    // The offset of 3 keeps the range from starting on an allocation boundary, so the start
    // address must be carried through exactly.
    PMDL mdl = IoAllocateMdl(buffer.data() + 3, 5000, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), buffer.data() + 3);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 5000u);
    MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    const auto locked = kernel::LockedRanges();
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_EQ(locked[0].address, buffer.data() + 3);
    EXPECT_EQ(locked[0].length, 5000u);
    EXPECT_EQ(locked[0].operation, IoWriteAccess);

    // Kernel and user share one address space here, so the mapping is the user address itself and
    // sets MDL_MAPPED_TO_SYSTEM_VA.
    void* mapped = MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
    EXPECT_EQ(mapped, buffer.data() + 3);
    EXPECT_NE(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, 0);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), mapped);

    MmUnlockPages(mdl);
    EXPECT_TRUE(kernel::LockedRanges().empty());
    EXPECT_EQ(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA), 0);
    IoFreeMdl(mdl);
    // Counts MDLs not yet freed, so zero shows IoFreeMdl released this one.
    EXPECT_EQ(kernel::LiveMdlCount(), 0u);
}

TEST(Mdl, RangesUserModeCannotHandOverRaiseAnAccessViolationAndLockNothing)
{
    std::vector<BYTE> buffer(64);
    void* pool = ExAllocatePoolWithTag(NonPagedPool, 64, 0x74736554);
    const struct {
        const char* name;
        void* address;
        ULONG length;
    } cases[] = {
        {"null", nullptr, 16},
        {"kernel pool", static_cast<BYTE*>(pool) + 8, 16},
        {"overlapping kernel pool", static_cast<BYTE*>(pool) - 8, 16},
        {"inaccessible", buffer.data() + 32, 16},
        {"wrapping around", reinterpret_cast<void*>(~std::uintptr_t{0} - 7), 16},
    };
    // This 4-byte hole at offset 40 lies inside the "inaccessible" case, which covers offsets 32
    // to 47.
    kernel::MarkInaccessible(buffer.data() + 40, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PMDL mdl = IoAllocateMdl(c.address, c.length, FALSE, FALSE, nullptr);
        ASSERT_NE(mdl, nullptr);
        NTSTATUS raised = STATUS_SUCCESS;
        // A kernel raise arrives here as a C++ exception that carries the status.
        try {
            MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
        } catch (const KERNEL_RAISED_STATUS& e) {
            raised = e.Status;
        }
        EXPECT_EQ(raised, STATUS_ACCESS_VIOLATION);
        EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
        IoFreeMdl(mdl);
    }
    EXPECT_TRUE(kernel::LockedRanges().empty());
    kernel::ClearInaccessibleRanges();
    // A zero-length MDL is refused with nullptr.
    EXPECT_EQ(IoAllocateMdl(buffer.data(), 0, FALSE, FALSE, nullptr), nullptr);
    ExFreePool(pool);
}

TEST(MdlDeathTest, FreeingAnMdlWhosePagesAreLockedEndsTheProcess)
{
    // Threadsafe style re-runs the test binary for the child, so the parent process is left
    // untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<BYTE> buffer(64);
    EXPECT_DEATH(
        {
            PMDL mdl = IoAllocateMdl(buffer.data(), 64, FALSE, FALSE, nullptr);
            MmProbeAndLockPages(mdl, UserMode, IoReadAccess);
            IoFreeMdl(mdl);
        },
        "still has its pages locked");
}

} // namespace
