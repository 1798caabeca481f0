// A test host of the ASIO driver: it loads Wrenfield by its module name as
// a host does, creates the driver through the class factory, and records
// every callback. ASIO callbacks carry no context, so one host at a time.
#pragma once

#include "../../platform/paramlib/SimulatedDevices.h"
#include "FakeControlFilter.h"

#include "PlatformControl.h"
#include "Win32Records.h"
#include "asiosdk/IAsio.h"
#include "paramlib/ParamBridgeControl.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace wrenfield_test {

namespace pl = velmora::paramlib;

// {DE34D962-35A4-4FDA-BD01-3C7FDB93D721}
inline constexpr CLSID kDriverClass = {0xDE34D962, 0x35A4, 0x4FDA, {0xBD, 0x01, 0x3C, 0x7F, 0xDB, 0x93, 0xD7, 0x21}};

struct Message {
    LONG selector;
    LONG value;
    friend bool operator==(const Message&, const Message&) = default;
};

struct Switch {
    LONG half;
    ULONGLONG position; // the time info's sample position (time-info hosts)
    velmora::platform::Instant time;
    ULONG flags;        // the time info's flags (time-info hosts)
    double rate;        // the time info's sample rate (time-info hosts)
};

class Host
{
public:
    Host()
    {
        s_current = this;
        m_callbacks = {&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};
    }
    ~Host()
    {
        Unload();
        s_current = nullptr;
    }

    // Loads the library and resolves its exports.
    void Load()
    {
        m_module = LoadLibraryA("Wrenfield.dll");
        ASSERT_NE(m_module, nullptr);
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(m_module, "DllCanUnloadNow"));
        ASSERT_NE(getClassObject, nullptr);
        ASSERT_NE(canUnloadNow, nullptr);
    }
    // Loads the library and creates the driver as a host does.
    void Create()
    {
        if (m_module == nullptr)
            Load();
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(kDriverClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, kDriverClass, reinterpret_cast<void**>(&driver)), S_OK);
        factory->Release();
    }
    // Releases the driver: its last reference.
    void ReleaseDriver()
    {
        if (driver != nullptr) {
            EXPECT_EQ(driver->Release(), 0u);
        }
        driver = nullptr;
    }
    void Unload()
    {
        ReleaseDriver();
        if (m_module != nullptr) {
            EXPECT_EQ(canUnloadNow(), S_OK);
            FreeLibrary(m_module);
        }
        m_module = nullptr;
    }

    // Creates buffers for the output channels given, with this host's callbacks.
    ASIOError CreateOutputs(LONG channels, LONG bufferSize)
    {
        buffers.assign(channels, ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}});
        for (LONG i = 0; i < channels; ++i)
            buffers[i].channelNum = i;
        m_bufferSize = bufferSize;
        return driver->createBuffers(buffers.data(), channels, bufferSize, &m_callbacks);
    }

    HMODULE Module() const { return m_module; }

    IASIO* driver = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    std::vector<ASIOBufferInfo> buffers;
    std::vector<Switch> switches;
    std::vector<Message> messages;
    std::vector<double> rateChanges;
    bool supportsTimeInfo = false;
    LONG bufferSizeChangeAnswer = 1;
    bool callOutputReady = false;
    // Each switch writes sample value (switch number << 16 | frame) to every
    // output channel's half, so the device's record shows what was written.
    bool writeSamples = true;
    // Runs at the end of each switch, on the buffer-switch thread.
    std::function<void()> afterSwitch;
    // Runs after each message is recorded, on the thread that sent it.
    std::function<void(LONG selector)> onMessage;

private:
    static void Serve(LONG half, ULONGLONG position, ULONG flags, double rate)
    {
        Host& host = *s_current;
        host.switches.push_back({half, position, velmora::platform::Now(), flags, rate});
        if (host.writeSamples) {
            const auto n = static_cast<std::int32_t>(host.switches.size());
            for (ASIOBufferInfo& buffer : host.buffers) {
                auto* samples = static_cast<std::int32_t*>(buffer.buffers[half]);
                for (LONG f = 0; f < host.m_bufferSize; ++f)
                    samples[f] = static_cast<std::int32_t>((static_cast<std::uint32_t>(n) << 16) | 0x8000u);
            }
        }
        if (host.callOutputReady)
            host.driver->outputReady();
        if (host.afterSwitch)
            host.afterSwitch();
    }
    static void BufferSwitch(LONG half, ASIOBool) { Serve(half, 0, 0, 0); }
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool)
    {
        const ASIOSamples& p = time->timeInfo.samplePosition;
        Serve(half, (static_cast<ULONGLONG>(p.hi) << 32) | p.lo, time->timeInfo.flags, time->timeInfo.sampleRate);
        return nullptr;
    }
    static void SampleRateDidChange(ASIOSampleRate rate) { s_current->rateChanges.push_back(rate); }
    static LONG AsioMessage(LONG selector, LONG value, void*, double*)
    {
        Host& host = *s_current;
        if (selector == kAsioSupportsTimeInfo)
            return host.supportsTimeInfo ? 1 : 0;
        host.messages.push_back({selector, value});
        if (host.onMessage)
            host.onMessage(selector);
        return selector == kAsioBufferSizeChange ? host.bufferSizeChangeAnswer : 0;
    }

    static inline Host* s_current = nullptr;
    HMODULE m_module = nullptr;
    ASIOCallbacks m_callbacks{};
    LONG m_bufferSize = 0;
};

// A vendor selector: four characters, the first the most significant byte.
constexpr LONG Selector(const char (&code)[5])
{
    return static_cast<LONG>((static_cast<ULONG>(static_cast<unsigned char>(code[0])) << 24) |
                             (static_cast<ULONG>(static_cast<unsigned char>(code[1])) << 16) |
                             (static_cast<ULONG>(static_cast<unsigned char>(code[2])) << 8) |
                             static_cast<unsigned char>(code[3]));
}
static_assert(Selector("Dg01") == 0x44673031);

// A channel-information request for one channel.
inline ASIOChannelInfo Channel(LONG channel, bool input)
{
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    return info;
}

using paramlib_test::Device;

// A second handle on the control filter that never sent buffers, events or
// RELEASE_EVENTS, as the control panel's: its buffer-size set is driver-wide.
inline void SetDriverWideBufferSize(const std::string& path, ULONG frames)
{
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const struct {
        GUID set;
        ULONG id;
        ULONG flags;
    } request{kDeviceControlSet, kBufferSize, 2};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(other, kIoctlKsProperty, const_cast<void*>(static_cast<const void*>(&request)),
                                sizeof request, &frames, sizeof frames, &returned, nullptr));
    CloseHandle(other);
}

// A host on virtual time; the client library starts empty and is reset after.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velmora::platform::UseVirtualTime();
        velmora::platform::ClearWin32Records();
    }
    void TearDown() override
    {
        host.Unload();
        pl::ResetLibrary();
    }

    Host host;
};

class WrenfieldTest : public HostTest
{
protected:

    // One device "A" with a control filter.
    FakeControlFilter& PlugOne(FakeDeviceConfig config = {})
    {
        filters.push_back(std::make_unique<FakeControlFilter>(kPathA, std::move(config)));
        pl::PlugDevice(Device("A", 0x10, kPathA));
        return *filters.back();
    }

    static constexpr const char* kPathA = "\\\\?\\usb#vid_1234&pid_0001#a#{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
    static constexpr const char* kPathB = "\\\\?\\usb#vid_1234&pid_0001#b#{de34d962-35a4-4fda-bd01-3c7fdb93d721}";
    static constexpr const char* kPathC = "\\\\?\\usb#vid_1234&pid_0001#c#{de34d962-35a4-4fda-bd01-3c7fdb93d721}";

    std::vector<std::unique_ptr<FakeControlFilter>> filters;
};

} // namespace wrenfield_test
