// The device namespace behind CreateFile and DeviceIoControl, and the
// recorded user-mode calls (the scheduler's "avrt.dll", windows, program starts).
#include "PlatformControl.h"
#include "Win32Records.h"
#include "platform/DeviceNamespace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace vp = velmora::platform;

// Answers code 1 with "ok", code 2 with more data than fits, anything else
// with ERROR_NOT_FOUND.
class EchoFile final : public vp::DeviceFile
{
public:
    // Counts live instances through the fixture's counter, so the tests can see when CloseHandle
    // destroys the file behind a handle.
    explicit EchoFile(int& alive) : m_alive(alive) { ++m_alive; }
    ~EchoFile() override { --m_alive; }
    // Code 1 copies three bytes, "ok" and its terminator, and code 2 wants the whole 13-byte
    // reply. Both copy at most outSize bytes, report that count in returned, and answer
    // ERROR_MORE_DATA when the copy was cut short. For example, code 2 with outSize 4 copies 4
    // bytes and returns ERROR_MORE_DATA.
    DWORD Control(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD& returned) override
    {
        if (code == 1 || code == 2) {
            const char reply[] = "ok, and more";
            const DWORD size = code == 1 ? 3 : sizeof reply;
            returned = size < outSize ? size : outSize;
            std::memcpy(out, code == 1 ? "ok" : reply, returned);
            return returned < size ? ERROR_MORE_DATA : ERROR_SUCCESS;
        }
        return ERROR_NOT_FOUND;
    }

private:
    // Refers to the fixture's counter, which must outlive every EchoFile made from it.
    int& m_alive;
};

class DeviceNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vp::UseVirtualTime();
        // The opener builds a fresh EchoFile for each successful CreateFile, which is why two
        // opens raise the count to 2.
        m_registration = vp::RegisterDevice("\\\\?\\USB#Echo", [this](DWORD&) {
            return vp::Ref<vp::DeviceFile>(new EchoFile(alive));
        });
    }
    // Withdraws the fixture's registration so the path is not left registered for later tests.
    void TearDown() override { vp::UnregisterDevice(m_registration); }

    int alive = 0;
    // Token returned by RegisterDevice and handed back to UnregisterDevice, which answers false
    // once the token has already been withdrawn.
    vp::DeviceRegistration m_registration = 0;
};

TEST_F(DeviceNamespaceTest, CreateFileFindsRegisteredDevicesIgnoringCase)
{
    // A lower-case path still matches the mixed-case registration, and the wide call below matches
    // in upper case, so lookup ignores case in both character sets.
    HANDLE device = CreateFileA("\\\\?\\usb#echo", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    EXPECT_EQ(alive, 1);
    HANDLE wide = CreateFileW(u"\\\\?\\USB#ECHO", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(wide, INVALID_HANDLE_VALUE);
    EXPECT_EQ(alive, 2);
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_TRUE(CloseHandle(wide));
    // Closing both handles destroys both files, so each handle owns its own EchoFile.
    EXPECT_EQ(alive, 0);

    struct Case {
        const char* path;
        DWORD disposition;
        DWORD error;
    } refused[] = {
        {"\\\\?\\usb#other", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"\\\\.\\usb#echo2", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"C:\\usb#echo", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"\\\\?\\usb#echo", CREATE_ALWAYS, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(CreateFileA(c.path, GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }

    // A later registration hides the earlier one until it is withdrawn; an
    // opener's refusal is the caller's error.
    const auto hiding = vp::RegisterDevice("\\\\?\\usb#echo", [](DWORD& error) {
        error = ERROR_SHARING_VIOLATION;
        return vp::Ref<vp::DeviceFile>();
    });
    EXPECT_EQ(CreateFileA("\\\\?\\usb#echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Withdrawing succeeds once and fails the second time; after that, the fixture's EchoFile
    // registration answers again.
    EXPECT_TRUE(vp::UnregisterDevice(hiding));
    EXPECT_FALSE(vp::UnregisterDevice(hiding));
    device = CreateFileA("\\\\?\\usb#echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseHandle(device);
}

TEST_F(DeviceNamespaceTest, DeviceIoControlReportsTheDevicesAnswer)
{
    HANDLE device = CreateFileA("\\\\?\\USB#Echo", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    char out[8] = {};
    // Starts at 99 so the check below proves DeviceIoControl overwrote it with the device's count.
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(device, 1, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(returned, 3u);
    EXPECT_STREQ(out, "ok");
    // ERROR_MORE_DATA still reports what was written.
    OVERLAPPED overlapped{};
    // With no byte-count pointer, the count arrives in the OVERLAPPED's InternalHigh, here 4 of
    // the 13 bytes, and the call still fails with ERROR_MORE_DATA.
    EXPECT_FALSE(DeviceIoControl(device, 2, nullptr, 0, out, 4, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(overlapped.InternalHigh, 4u);
    // Code 7 falls through to ERROR_NOT_FOUND, which DeviceIoControl passes on through
    // GetLastError.
    EXPECT_FALSE(DeviceIoControl(device, 7, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    CloseHandle(device);
    // A closed handle, or one that is no device, takes no requests.
    EXPECT_FALSE(DeviceIoControl(device, 1, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(DeviceIoControl(event, 1, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(UserServicesTest, SchedulerModuleWindowsAndProgramStartsAreRecorded)
{
    vp::ClearWin32Records();
    // avrt.dll is a module name like any other.
    HMODULE avrt = LoadLibraryA("avrt.dll");
    ASSERT_NE(avrt, nullptr);
    // Both entry points are looked up by name and cast to their avrt signatures before being
    // called.
    auto characteristics =
        reinterpret_cast<HANDLE(WINAPI*)(LPCSTR, LPDWORD)>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsA"));
    auto priority = reinterpret_cast<BOOL(WINAPI*)(HANDLE, AVRT_PRIORITY)>(GetProcAddress(avrt, "AvSetMmThreadPriority"));
    ASSERT_NE(characteristics, nullptr);
    ASSERT_NE(priority, nullptr);
    DWORD index = 0;
    // A task name yields a non-null task handle; the empty name below is refused with null.
    HANDLE task = characteristics("Pro Audio", &index);
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(priority(task, AVRT_PRIORITY_CRITICAL));
    EXPECT_FALSE(priority(nullptr, AVRT_PRIORITY_CRITICAL));
    EXPECT_EQ(characteristics("", &index), nullptr);
    FreeLibrary(avrt);
    // Of the four scheduler calls, two leave records, in order, each carrying the calling thread's
    // id.
    const auto calls = vp::MmThreadCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (vp::MmThreadCall{GetCurrentThreadId(), "Pro Audio", 0}));
    EXPECT_EQ(calls[1], (vp::MmThreadCall{GetCurrentThreadId(), "", AVRT_PRIORITY_CRITICAL}));

    // FindWindowA finds nothing but is still recorded by class name, and ShellExecuteA reports
    // success with a value above 32 while recording the start.
    EXPECT_EQ(FindWindowA("Some_Class", nullptr), nullptr);
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "C:\\App.exe", "-x", nullptr, SW_SHOWNORMAL)),
              32u);
    EXPECT_EQ(vp::WindowCalls()[0].className, "Some_Class");
    EXPECT_EQ(vp::ProgramStarts(), (std::vector<vp::ProgramStart>{{"open", "C:\\App.exe", "-x", SW_SHOWNORMAL}}));
}

} // namespace
