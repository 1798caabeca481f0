// Values from the device reach the user-interface thread: a thread standing
// for the client library's callback thread hands batches to an event-gated
// worker, which posts them to the application center; the test's own loop is
// the user-interface thread's idle handler. On virtual time, so every run
// interleaves the threads the same way.
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationHandler.h"
#include "System/Event.h"
#include "System/Mutex.h"
#include "System/Thread.h"
#include "Utilities/Storage/RCPtrQueue.h"

#include "NotificationTestSupport.h"
#include "PlatformControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using HV::ConstRCPtr;
using HV::LNotification;
using HV::LNotificationDistributor;
using HV::RCPtr;
using namespace notification_test;

constexpr int kBatches = 12;
constexpr int kPerBatch = 40;
constexpr int kStatusPerBatch = 3;

// The device side: what the client library's callback hands over, and the
// gate of the worker that posts it.
struct DeviceLink
{
    HV::Mutex communication;
    HV::RCPtrQueue<Value, 256> batches{&communication, 256};
    HV::Event gate{true};
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
};

DWORD WINAPI CallbackThread(LPVOID parameter)
{
    auto& link = *static_cast<DeviceLink*>(parameter);
    int next = 1;
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < kPerBatch; ++i)
            link.batches.Enqueue(MakeValue(next++));
        link.gate.Set();
        // Some batches come close together, others apart.
        Sleep(batch % 3 == 0 ? 1 : 7);
    }
    return 0;
}

DWORD WINAPI GatedWorker(LPVOID parameter)
{
    auto& link = *static_cast<DeviceLink*>(parameter);
    const RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
    int batch = 0;
    for (;;) {
        link.gate.Wait(INFINITE);
        bool any = false;
        while (link.batches.GetCount() != 0) {
            center->PostNotification(u"NID_PARAM_MODULE_STATE_CHANGE", link.batches.Dequeue());
            ++link.posted;
            any = true;
        }
        if (any) {
            ++batch;
            for (int i = 1; i <= kStatusPerBatch; ++i)
                center->PostNotification(u"NID_SET_STATUS_TEXT", MakeValue(1000 * batch + i));
        }
        if (link.stop)
            return 0;
    }
}

// A view of the application: handles the center's notifications through its
// handler table, and asks for a buffer-size change now and then, which comes
// back in a later pass.
class AppView : public HV::LNotificationClient
{
public:
    explicit AppView(std::vector<std::string>* log) : log_(log), handler(new HV::LNotificationHandler<AppView>(this))
    {
        ++live;
    }
    ~AppView() override { --live; }

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override
    {
        return handler->Dispatch(source, notification);
    }

    HRESULT OnParam(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& n)
    {
        const int value = ValueOf(*n);
        log_->push_back("param " + std::to_string(value));
        if (value % 25 == 0)
            HV::GetApplicationNotificationCenter()->PostNotification(u"NID_BUFFER_SIZE_CHANGE", MakeValue(value));
        return 0;
    }
    HRESULT OnBufferSize(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& n)
    {
        log_->push_back("buffer " + std::to_string(ValueOf(*n)));
        return 0;
    }
    HRESULT OnIdle(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
    {
        log_->push_back("idle");
        return 0;
    }

    static inline int live = 0;

private:
    std::vector<std::string>* log_;

public:
    RCPtr<HV::LNotificationHandler<AppView>> handler;
};

HV_TYPE_NAME("class HV::LDeviceView", AppView);

TEST(NotificationScenarioTest, DeviceValuesReachTheUserInterfaceThreadOnceInOrder)
{
    velmora::platform::UseVirtualTime();
    LNotification::SetPooling(true);

    // Start-up on the user-interface thread: the center exists before any
    // worker runs.
    const RCPtr<HV::LNotificationCenterManager> manager = HV::LNotificationCenterManager::GetInstance();
    const RCPtr<HV::LNotificationCenter> center = HV::GetApplicationNotificationCenter();
    std::vector<std::string> viewLog;
    RCPtr<AppView> view(new AppView(&viewLog));
    ASSERT_EQ(view->handler->Register(&AppView::OnParam, center, u"NID_PARAM_MODULE_STATE_CHANGE", 0), 0);
    ASSERT_EQ(view->handler->Register(&AppView::OnBufferSize, center, u"NID_BUFFER_SIZE_CHANGE", 0), 0);
    ASSERT_EQ(view->handler->Register(&AppView::OnIdle, center, u"NID_IDLE", 0), 0);
    std::vector<Delivery> statusLog;
    RCPtr<Recorder> statusBar = MakeRecorder("bar", &statusLog), statusHistory = MakeRecorder("history", &statusLog);
    statusBar->Register(center, u"NID_SET_STATUS_TEXT", HV::kNotifyLatestOnly);
    statusHistory->Register(center, u"NID_SET_STATUS_TEXT", 0);

    auto* link = new DeviceLink;
    auto* callback = new HV::Thread(&CallbackThread, link);
    auto* worker = new HV::Thread(&GatedWorker, link);
    worker->Resume();
    callback->Resume();

    int passes = 0;
    int idles = 0;
    int morePasses = 0;
    bool more = true;
    while (more || !callback->IsFinished() || link->posted < kBatches * kPerBatch) {
        velmora::platform::RunFor(3ms);
        const std::size_t statusBefore = statusLog.size();
        viewLog.push_back("pass");
        if (passes == 4) {
            // The view switches its idle handler off for one pass.
            HV::CAutoNotificationDisabler<AppView> quiet(view->handler, center, u"NID_IDLE");
            more = manager->ProcessAll(true);
        } else {
            more = manager->ProcessAll(true);
            ++idles;
            ASSERT_FALSE(viewLog.empty());
            EXPECT_EQ(viewLog.back(), "idle") << "pass " << passes;
        }
        morePasses += more ? 1 : 0;
        ++passes;

        // Latest-only: per pass, the bar shows the newest status only; the
        // history has every one.
        std::vector<Delivery> bar, history;
        for (std::size_t i = statusBefore; i < statusLog.size(); ++i)
            (statusLog[i].receiver == "bar" ? bar : history).push_back(statusLog[i]);
        if (history.empty()) {
            EXPECT_TRUE(bar.empty());
        } else {
            ASSERT_EQ(bar.size(), 1u) << "pass " << passes;
            EXPECT_EQ(bar[0].value, history.back().value);
        }
        ASSERT_LT(passes, 1000);
    }
    EXPECT_GT(morePasses, 0) << "handler posts asked for another pass";

    // Exactly once, in order; every requested buffer change came in a later
    // pass than the value that asked for it; one idle per pass but the
    // silenced one.
    std::vector<int> params;
    int idleCount = 0;
    for (std::size_t i = 0; i < viewLog.size(); ++i) {
        const std::string& entry = viewLog[i];
        if (entry == "idle")
            ++idleCount;
        else if (entry == "pass")
            continue;
        else if (entry.rfind("param ", 0) == 0)
            params.push_back(std::stoi(entry.substr(6)));
        else {
            const std::string asked = "param " + entry.substr(7);
            std::size_t at = i;
            while (at > 0 && viewLog[at] != asked)
                --at;
            ASSERT_EQ(viewLog[at], asked);
            EXPECT_NE(std::find(viewLog.begin() + at, viewLog.begin() + i, "pass"), viewLog.begin() + i) << entry;
        }
    }
    std::vector<int> expected(kBatches * kPerBatch);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(params, expected);
    EXPECT_EQ(idleCount, idles);
    EXPECT_EQ(std::count(viewLog.begin(), viewLog.end(), std::string("buffer 25")), 1);

    // The idle handler is back, registered as before.
    std::uint32_t flags = 1;
    EXPECT_EQ(center->GetClientFlags(ConstRCPtr<HV::LNotificationReceiver>(view.Get()), u"NID_IDLE", flags), 0);
    EXPECT_EQ(flags, 0u);

    // Shut-down: the worker stops, the views go, the application releases
    // the manager and switches pooling off.
    link->stop = true;
    link->gate.Set();
    EXPECT_TRUE(worker->Wait(INFINITE));
    EXPECT_TRUE(callback->Wait(INFINITE));
    delete worker;
    delete callback;
    delete link;
    EXPECT_FALSE(manager->ProcessAll(true) && manager->ProcessAll(true));
    view = nullptr;
    statusBar = nullptr;
    statusHistory = nullptr;
    EXPECT_EQ(AppView::live, 0);
    EXPECT_EQ(Recorder::live, 0);
    HV::LNotificationCenterManager::ReleaseInstance();
    LNotification::SetPooling(false);
    EXPECT_EQ(Value::live, 0);
    EXPECT_EQ(velmora::platform::LiveThreadCount(), 0u);
}

} // namespace
