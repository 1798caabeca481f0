// Named mutexes: a name exists while its first creator holds it, across the
// processes of one data root. The other processes are this test program run
// again with the probe below selected.
#include "PlatformControl.h"
#include "win32/Errors.h"
#include "win32/Synchronization.h"
#include "win32/Threads.h"

#include "platform/DataRoot.h"
#include "platform/FailureInjection.h"
#include "ThisProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr const char* kProbeVariable = "VELMORA_MUTEX_PROBE"; // "<data root>|<expected last error>"
constexpr const char16_t* kName = u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_ProbePrevent";

// Runs the probe in another process on this process's data root; true when
// its creation of the name met `expectedError`.
bool ProbeInAnotherProcess(DWORD expectedError)
{
    // The value is "VELMORA_MUTEX_PROBE=<data root>|<error>", with the error written as a decimal
    // number so the probe can parse it back with stoul.
    const std::string variable = std::string(kProbeVariable) + "=" + velmora::platform::DataRoot().string() + "|" +
                                 std::to_string(expectedError);
    velmora::test::ThisProgram probe("NamedMutexProbe.*", variable);
    // Exit status 0 means the probe's expectations held, because a failed EXPECT in the probe
    // makes its status nonzero.
    return probe.Started() && probe.Wait() == 0;
}

TEST(NamedMutexProbe, CreatesTheNameInTheGivenDataRoot)
{
    // Unset in an ordinary run, so the probe skips; only ProbeInAnotherProcess sets it.
    const char* setting = std::getenv(kProbeVariable);
    if (setting == nullptr)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    // Splits at the last bar. The error part is digits only, so a bar inside the root path still
    // leaves the root whole.
    const std::size_t bar = text.rfind('|');
    ::setenv("VELMORA_ROOT", text.substr(0, bar).c_str(), 1); // before the platform reads it
    const auto expected = static_cast<DWORD>(std::stoul(text.substr(bar + 1)));
    // Asks for initial ownership, like the tests below. The probe checks only the last error,
    // which shows whether another process's handle kept the name alive.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), expected);
    // Closed before the process exits. The test below then expects a name this probe created to be
    // gone once its process ended.
    CloseHandle(mutex);
}

TEST(NamedMutexTest, TheFirstCreatorHoldsTheNameUntilItsHandleCloses)
{
    // The first creator of a fresh name gets ERROR_SUCCESS and owns the mutex.
    HANDLE first = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // A second handle in the same process still succeeds but reports ERROR_ALREADY_EXISTS.
    HANDLE second = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Names compare with letter case, so this lower-case spelling is a separate mutex and is
    // created fresh.
    HANDLE other = CreateMutexW(nullptr, TRUE, u"{de34d962-35a4-4fda-bd01-3c7fdb93d721}_probeprevent");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "names differ in letter case";

    EXPECT_TRUE(ProbeInAnotherProcess(ERROR_ALREADY_EXISTS));
    // Closing the later handle leaves the name in place, since the first handle still holds it.
    CloseHandle(second);
    EXPECT_TRUE(ProbeInAnotherProcess(ERROR_ALREADY_EXISTS)) << "a later creator does not hold the name";
    // Once the first handle closes, the name is free, even though `other` is still open under its
    // different spelling.
    CloseHandle(first);
    EXPECT_TRUE(ProbeInAnotherProcess(ERROR_SUCCESS));

    // The probe's process ended holding the name; the name went with it.
    HANDLE again = CreateMutexW(nullptr, FALSE, kName);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
    CloseHandle(other);
}

TEST(NamedMutexTest, OnlyTheOwningThreadReleasesAsOftenAsItOwns)
{
    HANDLE owned = CreateMutexW(nullptr, TRUE, kName);
    ASSERT_NE(owned, nullptr);
    BOOL released = TRUE;
    DWORD error = 0;
    // Ownership belongs to the creating thread, so a release from another thread fails with
    // ERROR_NOT_OWNER.
    std::thread([&] {
        released = ReleaseMutex(owned);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    // Creating with initial ownership counts one acquisition, so the owner releases once. The
    // second release finds the count at zero and fails.
    EXPECT_TRUE(ReleaseMutex(owned));
    EXPECT_FALSE(ReleaseMutex(owned));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    // On an existing name the TRUE is ignored, so this handle never acquires the mutex and its
    // release fails.
    HANDLE later = CreateMutexW(nullptr, TRUE, kName);
    EXPECT_FALSE(ReleaseMutex(later)) << "a later creator never owns the mutex";
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(later);
    CloseHandle(owned);

    // Both earlier handles are closed, so this creates the name anew; without initial ownership
    // nothing was acquired, so the release fails.
    HANDLE unowned = CreateMutexW(nullptr, FALSE, kName);
    EXPECT_FALSE(ReleaseMutex(unowned));
    CloseHandle(unowned);
}

TEST(NamedMutexTest, RefusesWhatItDoesNotModel)
{
    // An unnamed mutex is refused with ERROR_NOT_SUPPORTED rather than created.
    EXPECT_EQ(CreateMutexW(nullptr, TRUE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A handle that is not a mutex is rejected as an invalid handle.
    EXPECT_FALSE(ReleaseMutex(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
    EXPECT_FALSE(ReleaseMutex(nullptr));

    // The injected failure makes this CreateMutexW return null with ERROR_NOT_ENOUGH_MEMORY.
    velmora::platform::InjectFailure("CreateMutex");
    EXPECT_EQ(CreateMutexW(nullptr, TRUE, kName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

} // namespace
