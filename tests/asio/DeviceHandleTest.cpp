// The device handle: requests only while open, and a release during a
// request closes the handle once, after that request.
#include "KernelRequests.h"

#include "PlatformControl.h"
#include "platform/DeviceNamespace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace vp = velmora::platform;

// This path is registered in SetUp; a path without a registration, such as test#missing, cannot be
// opened.
constexpr const char* kPath = "\\\\?\\test#control";

class CountingFile final : public vp::DeviceFile
{
public:
    // The counters and during are held by reference to the fixture's fields, so the test sees
    // every request and close.
    CountingFile(int& requests, int& closes, const std::function<void()>& during)
        : m_requests(requests), m_closes(closes), m_during(during)
    {
    }
    // Destruction stands for the close: closes rises once per file, when its last reference goes.
    ~CountingFile() override { ++m_closes; }
    DWORD Control(DWORD code, const void* in, DWORD inSize, void*, DWORD, DWORD&) override
    {
        EXPECT_EQ(code, IOCTL_KS_PROPERTY);
        EXPECT_EQ(inSize, sizeof(KSPROPERTY));
        ++m_requests;
        // Runs inside the request, which lets a test act while a request is in progress.
        if (m_during)
            m_during();
        return ERROR_SUCCESS;
    }

private:
    int& m_requests;
    int& m_closes;
    // This is a reference and not a copy, so a test that assigns during after Open still reaches
    // the open file.
    const std::function<void()>& m_during;
};

class DeviceHandleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vp::UseVirtualTime();
        // Each Open of kPath makes a new CountingFile over the fixture's fields.
        m_registration = vp::RegisterDevice(kPath, [this](DWORD&) {
            return vp::Ref<vp::DeviceFile>(new CountingFile(requests, closes, during));
        });
    }
    void TearDown() override { vp::UnregisterDevice(m_registration); }

    // Sends a DirectBuffer status GET with a ULONG for the answer, and returns what Control
    // returns.
    bool Send(DeviceHandle& handle)
    {
        const KSPROPERTY request{KSPROPSETID_DirectBuffer, KSPROPERTY_DIRECTBUFFER_STATUS, KSPROPERTY_TYPE_GET};
        ULONG status = 0;
        return handle.Control(&request, sizeof request, &status, sizeof status, nullptr);
    }

    int requests = 0;
    int closes = 0;
    std::function<void()> during;
    vp::DeviceRegistration m_registration = 0;
};

TEST_F(DeviceHandleTest, RequestsGoOutOnlyWhileTheHandleIsOpen)
{
    DeviceHandle handle;
    EXPECT_FALSE(Send(handle));
    // Releasing a handle that was never opened returns 0 and sends nothing.
    EXPECT_EQ(handle.Release(), 0);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(handle.Open("\\\\?\\test#missing"));
    ASSERT_TRUE(handle.Open(kPath));
    EXPECT_TRUE(Send(handle));
    // 0 means no reference is left, so the file is closed at once.
    EXPECT_EQ(handle.Release(), 0);
    EXPECT_EQ(closes, 1);
    // Released: nothing more is sent, and a second release changes nothing.
    EXPECT_FALSE(Send(handle));
    EXPECT_EQ(handle.Release(), 0);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(DeviceHandleTest, ReleaseDuringARequestClosesAfterItAndTheRequestFails)
{
    DeviceHandle handle;
    ASSERT_TRUE(handle.Open(kPath));
    during = [&] {
        // 1 because the request in progress still holds its own reference, so the close waits for
        // it to end.
        EXPECT_EQ(handle.Release(), 1); // the request's own reference remains
        EXPECT_TRUE(handle.IsOpen());
        EXPECT_EQ(closes, 0);
    };
    // The request fails because the handle was released during it; when it returns, its reference
    // goes and the file closes.
    EXPECT_FALSE(Send(handle));
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(Send(handle));
    // Only the request made before the release reached a file.
    EXPECT_EQ(requests, 1);
}

TEST_F(DeviceHandleTest, OpenAgainClosesTheFirstFile)
{
    DeviceHandle handle;
    ASSERT_TRUE(handle.Open(kPath));
    ASSERT_TRUE(handle.Open(kPath));
    // The second Open closed the first file, and the following request goes to the new one.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Send(handle));
}

} // namespace
