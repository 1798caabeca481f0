// The whole driver over the simulated product device, with its real engine,
// hub and streaming, and a user-mode side that opens the control filter by
// its device-interface path and sends it property requests, as the ASIO
// driver does.
#pragma once

#include "ControlFilter.h"
#include "DeviceEvents.h"
#include "DeviceContext.h"
#include "DeviceCore.h"
#include "DeviceParts.h"
#include "DirectBuffer.h"
#include "DriverEntry.h"
#include "KernelTestControl.h"
#include "KsHost.h"
#include "KsTestControl.h"
#include "RunOnOwnThread.h"
#include "PlatformControl.h"
#include "UserMemoryControl.h"
#include "platform/DeviceNamespace.h"
#include "platform/Event.h"
#include "platform/HandleTable.h"
#include "platform/Thread.h"
#include "usbdevice/BusPort.h"
#include "usbdevice/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// A user-mode handle on the control filter.
class ControlHandle {
public:
    explicit ControlHandle(platform::Ref<platform::DeviceFile> file) : file_(std::move(file)) {}

    // The Win32 error of the request; `returned` gets the byte count.
    DWORD Request(const GUID& set, ULONG id, ULONG flags, void* data, DWORD dataBytes, LONG index = -1)
    {
        struct {
            KSPROPERTY property;
            ULONG index;
            ULONG reserved;
        } request{{set, id, flags}, static_cast<ULONG>(index), 0};
        const DWORD inBytes = index < 0 ? sizeof(KSPROPERTY) : sizeof request;
        return file_->Control(IOCTL_KS_PROPERTY, &request, inBytes, data, dataBytes, returned);
    }
    template <class T>
    DWORD Get(const GUID& set, ULONG id, T& data, LONG index = -1)
    {
        return Request(set, id, KSPROPERTY_TYPE_GET, &data, sizeof data, index);
    }
    template <class T>
    DWORD Set(const GUID& set, ULONG id, const T& data)
    {
        T copy;
        std::memcpy(&copy, &data, sizeof copy);
        return Request(set, id, KSPROPERTY_TYPE_SET, &copy, sizeof copy);
    }
    DWORD SetWord(const GUID& set, ULONG id, ULONG value = 0) { return Set(set, id, value); }
    ULONG GetWord(const GUID& set, ULONG id, DWORD* error = nullptr)
    {
        ULONG value = 0xDEADBEEF;
        const DWORD result = Get(set, id, value);
        if (error != nullptr)
            *error = result;
        return value;
    }
    DWORD Direct(ULONG id, ULONG value = 0) { return SetWord(KSPROPSETID_DirectBuffer, id, value); }
    DWORD Control(ULONG id, ULONG value) { return SetWord(KSPROPSETID_DeviceControl, id, value); }

    platform::DeviceFile& File() { return *file_; }
    // Another object on the same open file, for another thread of the same
    // host (each object has its own `returned`); the file stays open while
    // either lives.
    std::shared_ptr<ControlHandle> Share() const { return std::make_shared<ControlHandle>(file_); }
    DWORD returned = 0;

private:
    platform::Ref<platform::DeviceFile> file_;
};

// The buffer list of this build: two pointers per channel, then the bytes of one half.
struct BufferList {
    void* halves[AudioDirectBufferClient::kChannels][2];
    ULONG bytesPerHalf;
};

class ControlFilterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ChooseClock();
        ResetDriverWideValues();
        InstallDeviceParts(parts_);
        plugged_ = std::make_unique<usbdevice::SimulatedDevice>(usbdevice::BuildProductDescription());
        physical_ = usbdevice::CreateUsbPhysicalDevice(*plugged_);
        host_ = std::make_unique<kernel::DriverHost>(&DriverEntry);
        ASSERT_EQ(host_->EntryStatus(), STATUS_SUCCESS);
        ksDevice_ = host_->AddDevice(physical_);
        ASSERT_NE(ksDevice_, nullptr);
        context_ = static_cast<DeviceContext*>(ksDevice_->Context);
        factory_ = KsDeviceGetFirstChildFilterFactory(ksDevice_);
        ASSERT_NE(factory_, nullptr);
        path_ = kernel::DeviceInterfacePaths(factory_).at(0);
    }

    void TearDown() override
    {
        for (HANDLE event : events_)
            platform::HandleTable::Instance().Close(event);
        // Removal waits for the streams to wind down on the platform clock,
        // which this thread drives; it runs on a thread of its own.
        ASSERT_TRUE(kernel::RunOnOwnThread([&] { host_.reset(); }, std::chrono::seconds(5), "removal"));
        platform::RunFor(std::chrono::milliseconds(10));
        usbdevice::DeleteUsbPhysicalDevice(physical_);
        plugged_.reset();
        platform::RunUntilIdle();
        InstallDeviceParts(nullptr);
        EXPECT_TRUE(kernel::LockedRanges().empty());
        EXPECT_EQ(kernel::LiveMdlCount(), 0u);
        ResetDriverWideValues();
    }

    // Virtual time, unless a fixture runs its hosts on real time.
    virtual void ChooseClock() { platform::UseVirtualTime(); }

    void Start()
    {
        ASSERT_EQ(host_->Start(ksDevice_), STATUS_SUCCESS);
        platform::RunFor(std::chrono::milliseconds(50));
        ASSERT_TRUE(context_->IsDeviceReady());
    }

    std::unique_ptr<ControlHandle> Open(DWORD* error = nullptr)
    {
        DWORD result = 0;
        auto file = platform::OpenDevice(path_, result);
        if (error != nullptr)
            *error = result;
        return file != nullptr ? std::make_unique<ControlHandle>(std::move(file)) : nullptr;
    }

    HANDLE NewEvent()
    {
        events_.push_back(platform::HandleTable::Instance().Insert(
            platform::MakeRef<platform::EventObject>(platform::EventObject::ResetMode::Auto, false)));
        return events_.back();
    }
    static bool Signalled(HANDLE handle)
    {
        return platform::RefCast<platform::EventObject>(platform::HandleTable::Instance().Reference(handle))
            ->IsSignalled();
    }
    static void ResetEvent(HANDLE handle)
    {
        platform::RefCast<platform::EventObject>(platform::HandleTable::Instance().Reference(handle))->Reset();
    }
    // Waits up to `limit` for one of a direct client's two half events and
    // resets it; the index of the one that came, or -1. Two switches in one
    // period would leave the host no time for the first.
    static int NextHalfEvent(HANDLE const (&events)[2], std::chrono::milliseconds limit)
    {
        if (!platform::RunUntil([&] { return Signalled(events[0]) || Signalled(events[1]); }, limit))
            return -1;
        EXPECT_FALSE(Signalled(events[0]) && Signalled(events[1]));
        const int which = Signalled(events[0]) ? 0 : 1;
        ResetEvent(events[which]);
        return which;
    }

    usbdevice::SimulatedDevice& Device() { return *plugged_; }

    DeviceParts* parts_ = nullptr; // the driver's own unless a test sets its stand-ins
    std::unique_ptr<usbdevice::SimulatedDevice> plugged_;
    PDEVICE_OBJECT physical_ = nullptr;
    std::unique_ptr<kernel::DriverHost> host_;
    PKSDEVICE ksDevice_ = nullptr;
    DeviceContext* context_ = nullptr;
    PKSFILTERFACTORY factory_ = nullptr;
    std::string path_;
    std::vector<HANDLE> events_;
};

// A started device with one handle open on its control filter.
class OpenControlFilterTest : public ControlFilterTest {
protected:
    void SetUp() override
    {
        ControlFilterTest::SetUp();
        Start();
        handle_ = Open();
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        handle_.reset();
        ControlFilterTest::TearDown();
    }

    std::unique_ptr<ControlHandle> handle_;
};

} // namespace velmora::test
