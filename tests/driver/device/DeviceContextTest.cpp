/*
 * Tests the per-device context that the driver builds when a device is added. The tests cover
 * driver entry and unload, construction and cleanup on failure, the Plug and Play state machine,
 * power changes deferred to work items, removal that waits on timers and queued work, and events
 * sent to control filters. Each test drives the kernel host through its dispatch entries and then
 * checks the context's state, the generated events and `parts.trace`, where the device parts
 * record calls such as `start` and `stop(n)` in the order they happen. Tests that loop over cases
 * remove the device and drop the host after each pass, so every pass starts with neither.
 */
#include "DeviceEvents.h"
#include "DeviceFixture.h"
#include "PeriodicTimer.h"
#include "PoolTags.h"
#include "platform/FailureInjection.h"

#include <chrono>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

TEST_F(DeviceTest, DriverEntryHandsTheDescriptorOverAndTheUnloadHookRunsTheClassRoutineOnce)
{
    AddDevice();
    const KSDEVICE_DESCRIPTOR& descriptor = DeviceDescriptor();
    EXPECT_EQ(descriptor.Version, KSDEVICE_DESCRIPTOR_VERSION);
    EXPECT_EQ(descriptor.FilterDescriptorsCount, 1u);
    EXPECT_EQ(descriptor.Dispatch->QueryInterface, nullptr);
    EXPECT_EQ(device->Descriptor, &descriptor);

    // The hook is called twice to show that the class unload routine runs only on the first call;
    // a second run would make the count 2.
    PDRIVER_UNLOAD hook = host->Driver()->DriverUnload;
    hook(host->Driver());
    hook(host->Driver());
    EXPECT_EQ(host->ClassUnloadCalls(), 1);
}

TEST_F(DeviceTest, AFailedClassInitialisationIsReturnedAndInstallsNoHook)
{
    // Only class initialisation fails here, so DriverEntry's result comes out as
    // STATUS_INSUFFICIENT_RESOURCES and DriverUnload stays null, leaving no hook that could run
    // against an uninitialised class.
    platform::InjectFailure("KsInitializeDriver");
    kernel::DriverHost failed(&DriverEntry);
    EXPECT_EQ(failed.EntryStatus(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(failed.Driver()->DriverUnload, nullptr);
}

TEST_F(DeviceTest, AddBuildsTheContextWithItsObjectsPathAndHardwareId)
{
    AddDevice();
    EXPECT_EQ(context->KsDevice(), device);
    EXPECT_EQ(context->State(), PnpState::NotStarted);
    EXPECT_EQ(parts.driversKeyGiven,
              u"\\Registry\\Machine\\Software\\Brightwell\\Audio\\Drivers\\{de34d962-35a4-4fda-bd01-3c7fdb93d721}");
    EXPECT_EQ(parts.device->link, context->Link());
    EXPECT_EQ(parts.device->listener, static_cast<DeviceListener*>(context));
    EXPECT_EQ(parts.hub->listener, static_cast<HubListener*>(context));
    // The prefix is the hardware id without its last `&` segment, so `REV_0102` is dropped from
    // the full id.
    EXPECT_EQ(std::u16string(context->HardwareId()), u"USB\\VID_1D6B&PID_0A31&REV_0102");
    EXPECT_EQ(std::u16string(context->HardwareIdPrefix()), u"USB\\VID_1D6B&PID_0A31");
    // Add sets up only the pin names; the start sequence waits for Start, which is why the device
    // is not yet ready.
    EXPECT_EQ(parts.trace, "pinNames;");
    EXPECT_FALSE(context->IsDeviceReady());
}

TEST_F(DeviceTest, OsVersionIsTheNewestProbedVersionAvailableAndDecidesThePinNames)
{
    // The cached version is the system version clamped into the probed range. 0x0A000000 is above
    // the newest probed value and caches as 0x06020000, 0x04000000 is below the oldest and caches
    // as 0x05000000, and each value in between caches as itself. Pin names are set up only when
    // the cached value is 0x06000000 or higher.
    const struct {
        ULONG system;
        ULONG cached;
        bool pinNames;
    } cases[] = {
        {0x0A000000, 0x06020000, true}, {0x06010000, 0x06010000, true}, {0x06000100, 0x06000100, true},
        {0x06000000, 0x06000000, true}, {0x05020000, 0x05020000, false}, {0x04000000, 0x05000000, false},
    };
    for (const auto& c : cases) {
        kernel::SetOsVersion(c.system);
        parts.trace.clear();
        AddDevice();
        EXPECT_EQ(context->GetOsVersion(), c.cached) << std::hex << c.system;
        EXPECT_EQ(parts.trace == "pinNames;", c.pinNames) << std::hex << c.system;
        RemoveDevice();
        host.reset();
    }
}

TEST_F(DeviceTest, AddFailuresFreeEverythingAndReportTheStatus)
{
    // The host is built before the pool tag is made to fail, so only AddDevice's allocations fail,
    // not DriverEntry's.
    host = std::make_unique<kernel::DriverHost>(&DriverEntry);
    kernel::PoolFailTag(DRIVER_POOL_TAG, true);
    NTSTATUS status;
    EXPECT_EQ(host->AddDevice(physical, &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    kernel::PoolFailTag(DRIVER_POOL_TAG, false);

    // This time the context is allocated but cannot be added to the object bag; the same status
    // must come back, and the context must still be freed.
    platform::InjectFailure("KsAddItemToObjectBag");
    EXPECT_EQ(host->AddDevice(physical, &status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    // The pool leak check confirms that the context was destroyed.
}

TEST_F(DeviceTest, WithoutADeviceObjectStartFailsAndNothingIsReady)
{
    // With no device object, Start fails, yet the state has already moved to Started. Started
    // alone therefore does not mean ready, and the rate table stays empty.
    parts.makeObjects = false;
    AddDevice();
    EXPECT_EQ(host->Start(device), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(context->State(), PnpState::Started);
    EXPECT_FALSE(context->IsDeviceReady());
    EXPECT_FALSE(context->IsRateInTable(48000));
}

TEST_F(DeviceTest, StartStartsTheDeviceReconfiguresAndCreatesTheMidiFilters)
{
    AddDevice();
    parts.trace.clear();
    // The filter is opened before Start and the event list is cleared, so the single event that
    // starting raises can be tied to this filter.
    PKSFILTER filter = OpenControlFilter();
    kernel::ClearGeneratedEvents();
    EXPECT_EQ(host->Start(device), STATUS_SUCCESS);
    EXPECT_EQ(parts.trace, "loadDelay;start;endpoints(0);");
    EXPECT_TRUE(context->IsDeviceReady());
    EXPECT_EQ(context->State(), PnpState::Started);
    ASSERT_EQ(kernel::GeneratedEvents().size(), 1u);
    EXPECT_EQ(kernel::GeneratedEvents()[0].object, filter);
    EXPECT_EQ(kernel::GeneratedEvents()[0].set, KSEVENTSETID_DeviceControl);
    EXPECT_EQ(parts.midiFactories.size(), 2u);
}

TEST_F(DeviceTest, AFailedDeviceStartStopsTheDeviceWithReasonZeroAndStaysStarted)
{
    parts.startStatus = STATUS_DEVICE_NOT_CONNECTED;
    AddDevice();
    parts.trace.clear();
    EXPECT_EQ(host->Start(device), STATUS_DEVICE_NOT_CONNECTED);
    // A failed start is followed by `stop(0)`, and the start's own status is returned, even though
    // the state stays Started.
    EXPECT_EQ(parts.trace, "loadDelay;start;stop(0);");
    EXPECT_EQ(context->State(), PnpState::Started);
    EXPECT_FALSE(device->Started);
}

TEST_F(DeviceTest, MidiFactoriesPairPortsByNumberAndSkipDirectPorts)
{
    using Factory = std::tuple<ULONG, LONG, LONG>; // kind, output index, input index
    const struct {
        std::vector<LONG> outputs;
        std::vector<LONG> inputs;
        std::vector<Factory> factories;
    } cases[] = {
        {{1, 2}, {1, 2}, {{2, 0, 0}, {2, 1, 1}}},
        {{2, 1}, {1, 3}, {{2, 1, 0}, {1, -1, 1}, {0, 0, -1}}},
        {{-1, 4}, {-1}, {{0, 1, -1}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        parts.outputPorts = c.outputs;
        parts.inputPorts = c.inputs;
        parts.midiFactories.clear();
        AddAndStart();
        EXPECT_EQ(parts.midiFactories, c.factories);
        RemoveDevice();
        host.reset();
    }
}

// Every entry in the order the Plug and Play manager sends them, with each
// query answered by its cancel.
TEST_F(DeviceTest, StateFollowsEveryDispatchEntry)
{
    AddAndStart();
    const struct {
        const char* step;
        std::function<void()> send;
        PnpState state;
        PnpState previous;
    } steps[] = {
        {"QueryStop", [&] { EXPECT_EQ(host->QueryStop(device), STATUS_SUCCESS); }, PnpState::StopPending,
         PnpState::Started},
        {"CancelStop", [&] { host->CancelStop(device); }, PnpState::Started, PnpState::StopPending},
        {"CancelStop again", [&] { host->CancelStop(device); }, PnpState::Started, PnpState::StopPending},
        {"QueryRemove", [&] { EXPECT_EQ(host->QueryRemove(device), STATUS_SUCCESS); }, PnpState::RemovePending,
         PnpState::Started},
        {"CancelRemove", [&] { host->CancelRemove(device); }, PnpState::Started, PnpState::RemovePending},
        {"QueryStop", [&] { host->QueryStop(device); }, PnpState::StopPending, PnpState::Started},
        {"Stop", [&] { host->Stop(device); }, PnpState::Stopped, PnpState::StopPending},
        {"Start", [&] { EXPECT_EQ(host->Start(device), STATUS_SUCCESS); }, PnpState::Started, PnpState::Stopped},
        {"QueryPower", [&] { EXPECT_EQ(host->QueryPower(device, PowerDeviceD3), STATUS_SUCCESS); },
         PnpState::Started, PnpState::Stopped},
        {"QueryRemove", [&] { host->QueryRemove(device); }, PnpState::RemovePending, PnpState::Started},
    };
    for (const auto& step : steps) {
        step.send();
        EXPECT_EQ(context->State(), step.state) << step.step;
        EXPECT_EQ(context->PreviousState(), step.previous) << step.step;
    }
    DEVICE_CAPABILITIES capabilities;
    EXPECT_EQ(host->QueryCapabilities(device, capabilities), STATUS_SUCCESS);
    EXPECT_TRUE(capabilities.SurpriseRemovalOK);
    // Only Stop and Start reach the device parts: `stop(5)`, then the start sequence. Queries,
    // cancels and QueryPower leave the trace untouched.
    EXPECT_EQ(parts.trace, "stop(5);loadDelay;start;endpoints(0);");
}

TEST_F(DeviceTest, StopDisablesTheFactoriesAndKeepsCreateItemsOnlyWhileAFilterIsOpen)
{
    AddAndStart();
    PKSFILTERFACTORY control = KsDeviceGetFirstChildFilterFactory(device);
    PKSFILTERFACTORY audio = kernel::AddFilterFactory(device, nullptr);
    OpenControlFilter();
    host->Stop(device);
    // The open control filter is notified of the stop. Both factories lose their device classes,
    // but their create items stay because a filter is still open.
    EXPECT_EQ(parts.trace, "stop(5);notify;");
    EXPECT_FALSE(kernel::DeviceClassesEnabled(control));
    EXPECT_FALSE(kernel::DeviceClassesEnabled(audio));
    EXPECT_TRUE(kernel::HasCreateItem(control));
    EXPECT_TRUE(kernel::HasCreateItem(audio));

    // With no filter open, a later Stop also removes the create items from both factories.
    CloseControlFilters();
    ASSERT_EQ(host->Start(device), STATUS_SUCCESS);
    host->Stop(device);
    EXPECT_FALSE(kernel::HasCreateItem(control));
    EXPECT_FALSE(kernel::HasCreateItem(audio));
}

TEST_F(DeviceTest, SurpriseRemovalAtDispatchLevelIsFinishedByTheStopThatFollows)
{
    AddAndStart();
    OpenControlFilter();
    host->SurpriseRemove(device, DISPATCH_LEVEL);
    EXPECT_EQ(context->State(), PnpState::SurpriseRemovePending);
    // At DISPATCH_LEVEL the removal is only marked as pending; the stop work cannot run there.
    EXPECT_EQ(parts.trace, "") << "nothing is stopped above passive level";

    host->Stop(device);
    // The pending removal is finished by this Stop, with reason 6 instead of the usual 5. The
    // previous state records SurpriseRemoved, not the pending state.
    EXPECT_EQ(parts.trace, "stop(6);notify;notify;");
    EXPECT_EQ(context->State(), PnpState::Stopped);
    EXPECT_EQ(context->PreviousState(), PnpState::SurpriseRemoved);
    RemoveDevice();
}

TEST_F(DeviceTest, SurpriseRemovalAtPassiveLevelStopsAtOnceAndRemovalStopsAgain)
{
    AddAndStart();
    OpenControlFilter();
    host->SurpriseRemove(device);
    // At passive level the stop runs at once with reason 6.
    EXPECT_EQ(parts.trace, "stop(6);notify;");
    EXPECT_EQ(context->State(), PnpState::SurpriseRemoved);
    parts.trace.clear();
    CloseControlFilters();
    host->Remove(device); // the host stops a started device before removing it
    // The device no longer exists after Remove, so the pointer is cleared.
    device = nullptr;
    EXPECT_EQ(parts.trace, "stop(5);");
}

TEST_F(DeviceTest, PowerTransitionsBetweenLowStatesOrWithinD0ChangeNothing)
{
    AddAndStart();
    const struct {
        DEVICE_POWER_STATE from;
        DEVICE_POWER_STATE to;
    } cases[] = {{PowerDeviceD3, PowerDeviceD2}, {PowerDeviceD0, PowerDeviceD0}, {PowerDeviceD1, PowerDeviceD3}};
    for (const auto& c : cases) {
        device->DevicePowerState = c.from;
        host->SetPower(device, c.to, DISPATCH_LEVEL);
        // Each pass runs any queued work before the next change, so a deferred transition would
        // show up in the trace.
        platform::RunUntilIdle();
    }
    EXPECT_EQ(parts.trace, "");
    EXPECT_EQ(context->State(), PnpState::Started);
}

TEST_F(DeviceTest, PowerDownAndUpAtPassiveLevelApplyAtOnce)
{
    AddAndStart();
    host->SetPower(device, PowerDeviceD3);
    EXPECT_EQ(context->State(), PnpState::PoweredDown);
    host->SetPower(device, PowerDeviceD0);
    EXPECT_EQ(context->State(), PnpState::Started);
    // A power-up runs `loadDelay;start;` but, unlike a Plug and Play start, it does not
    // reconfigure the endpoints.
    EXPECT_EQ(parts.trace, "stop(8);loadDelay;start;");
}

TEST_F(DeviceTest, QueuedPowerWorkIsNeverOvertakenByADirectTransition)
{
    AddAndStart();
    host->SetPower(device, PowerDeviceD3, DISPATCH_LEVEL);
    EXPECT_EQ(context->PendingPowerWorkItems(), 1);
    EXPECT_EQ(context->State(), PnpState::Started) << "deferred to a work item";
    // This transition is at passive level, but it is queued behind the pending one instead of
    // running at once, so the power-down still comes first.
    host->SetPower(device, PowerDeviceD0); // at passive level, but behind the queued one
    EXPECT_EQ(context->PendingPowerWorkItems(), 2);
    EXPECT_EQ(parts.trace, "");
    platform::RunUntilIdle();
    EXPECT_EQ(parts.trace, "stop(8);loadDelay;start;");
    EXPECT_EQ(context->State(), PnpState::Started);
    EXPECT_EQ(context->PendingPowerWorkItems(), 0);
}

TEST_F(DeviceTest, PowerWorkThatCannotBeAllocatedIsDroppedAndReleasesTheRemoveLock)
{
    AddAndStart();
    kernel::PoolFailTag(DRIVER_POOL_TAG, true); // the work context
    host->SetPower(device, PowerDeviceD3, DISPATCH_LEVEL);
    kernel::PoolFailTag(DRIVER_POOL_TAG, false);
    platform::RunUntilIdle();
    EXPECT_EQ(parts.trace, "");
    EXPECT_EQ(context->PendingPowerWorkItems(), 0);
    // If the failed allocation had kept its remove-lock acquisition, this removal would block for
    // ever.
    RemoveDevice(); // would wait for ever on a leaked acquisition
}

TEST_F(DeviceTest, RemovalWaitsForArmedTimersAndQueuedWorkItems)
{
    AddAndStart();
    int polls = 0;
    PeriodicTimer poll(
        context->Link(), 750, [](PVOID count) { ++*static_cast<int*>(count); }, &polls);
    ASSERT_TRUE(NT_SUCCESS(poll.Start(0)));
    host->SetPower(device, PowerDeviceD3, DISPATCH_LEVEL); // a queued work item

    bool removed = false;
    // Removal runs on its own kernel thread because it blocks until the timer is stopped; on the
    // test thread it would never return to reach `poll.Stop()`.
    auto remover = StartKernelThread([&] {
        RemoveDevice();
        removed = true;
    });
    platform::RunFor(2s);
    EXPECT_FALSE(removed) << "the armed timer holds the remove lock";
    EXPECT_EQ(parts.trace, "stop(8);stop(5);") << "the queued power-down ran during the removal";
    EXPECT_EQ(polls, 0) << "callbacks run only while Started";
    poll.Stop();
    platform::RunUntilIdle();
    EXPECT_TRUE(removed);
    EXPECT_TRUE(remover->IsFinished());
}

TEST_F(DeviceTest, HubStateChangeRaisesTheEventAndReappliesTheDriverRate)
{
    AddAndStart();
    PKSFILTER first = OpenControlFilter();
    PKSFILTER second = OpenControlFilter();
    kernel::ClearGeneratedEvents();
    const struct {
        ULONG code;
        ULONG rate;
        bool suppress;
        const char* trace;
    } cases[] = {
        {0, 48000, false, "rateIndex(1);"}, {0, 44100, false, "rateIndex(0);"}, {1, 48000, false, ""},
        {0, 48000, true, ""},              {0, 96000, false, ""},              {0, 0, false, ""},
    };
    for (const auto& c : cases) {
        parts.trace.clear();
        parts.sampleRate = c.rate;
        context->SetSuppressRateReapply(c.suppress);
        parts.hub->listener->OnHubStateChanged(c.code);
        EXPECT_EQ(parts.trace, c.trace) << c.code << " " << c.rate << " " << c.suppress;
    }
    const auto events = kernel::GeneratedEvents();
    // Every state change raises an event on both open filters, whatever the case, so there are 2 ×
    // 6 events.
    ASSERT_EQ(events.size(), 2 * std::size(cases));
    EXPECT_EQ(events[0].object, second) << "newest filter first";
    EXPECT_EQ(events[1].object, first);
}

TEST_F(DeviceTest, ListenerEventsUseTheirSets)
{
    AddAndStart();
    OpenControlFilter();
    kernel::ClearGeneratedEvents();
    parts.device->listener->OnClockState(0, 1, 48000);
    parts.device->listener->OnStatusChanged();
    parts.device->listener->OnStatusReported();
    parts.device->listener->OnDeviceStarted();
    const auto events = kernel::GeneratedEvents();
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(events[i].set, KSEVENTSETID_DeviceControl);
    // Clock, status-change and status-report notices use the device-control set; the
    // device-started notice alone uses the class-request set.
    EXPECT_EQ(events[3].set, KSEVENTSETID_ClassRequest);
}

TEST_F(DeviceTest, ReconfigureAboveDispatchDefersAndRunsOnlyWhileStarted)
{
    AddAndStart();
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    parts.device->listener->OnConfigurationApplied();
    KeLowerIrql(old);
    EXPECT_TRUE(context->IsReconfigurePending());
    platform::RunUntilIdle();
    EXPECT_EQ(parts.trace, "endpoints(0);");
    EXPECT_FALSE(context->IsReconfigurePending());

    parts.trace.clear();
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    context->Reconfigure();
    KeLowerIrql(old);
    // QueryStop leaves Started before the deferred work runs. The work then skips the reconfigure
    // but still clears the pending flag.
    host->QueryStop(device);
    platform::RunUntilIdle();
    EXPECT_EQ(parts.trace, "") << "not Started when the work item ran";
    EXPECT_FALSE(context->IsReconfigurePending());
}

TEST_F(DeviceTest, HubRateChangeRewritesEndpointFormatsDeferredAboveDispatch)
{
    AddAndStart();
    parts.hub->listener->OnHubRateChanged(1, 44100);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    parts.hub->listener->OnHubRateChanged(1, 48000);
    KeLowerIrql(old);
    // The passive-level change rewrites the formats at once; the one raised at DISPATCH_LEVEL
    // waits for the work item.
    EXPECT_EQ(parts.trace, "formats(44100);");
    platform::RunUntilIdle();
    EXPECT_EQ(parts.trace, "formats(44100);formats(48000);");
}

TEST_F(DeviceTest, ClientQueriesAndBroadcastsReachEveryControlFilter)
{
    AddAndStart();
    PKSFILTER a = OpenControlFilter(true);
    PKSFILTER b = OpenControlFilter(true);
    OpenControlFilter(); // no client
    EXPECT_FALSE(context->IsAnyClientActive());
    EXPECT_FALSE(context->IsBusy());
    parts.clients[a]->active = true;
    // IsBusy is true while any client is active, any audio pin is active or the clock is external,
    // as the checks below show in turn.
    EXPECT_TRUE(context->IsAnyClientActive());
    EXPECT_TRUE(context->IsBusy());
    parts.clients[a]->active = false;

    context->BroadcastClientStatus(0x10);
    kernel::ClearGeneratedEvents();
    context->BroadcastClientRate(48000); // each client raises the device event from inside the walk
    for (PKSFILTER filter : {a, b}) {
        EXPECT_EQ(parts.clients[filter]->status, 0x10u);
        EXPECT_EQ(parts.clients[filter]->rate, 48000u);
    }
    // Each of the two clients raises one device event, and every event reaches all three open
    // control filters, including the one without a client, giving 2 × 3. The walk must therefore
    // allow re-entry into event generation.
    EXPECT_EQ(kernel::GeneratedEvents().size(), 2u * 3u);

    PKSFILTERFACTORY audioFactory = kernel::AddFilterFactory(device, nullptr);
    PKSFILTER audio = kernel::OpenFilter(audioFactory, nullptr);
    context->AddAudioFilter(audio);
    EXPECT_FALSE(context->IsAnyAudioPinActive());
    parts.activeAudioFilters[audio] = true;
    EXPECT_TRUE(context->IsBusy());
    context->RemoveAudioFilter(audio);
    EXPECT_FALSE(context->IsAnyAudioPinActive());
    kernel::CloseFilter(audio);

    parts.device->externalClock = true;
    EXPECT_TRUE(context->IsBusy());
    EXPECT_TRUE(context->IsRateInTable(44100));
    EXPECT_FALSE(context->IsRateInTable(96000));
}

TEST_F(DeviceTest, FilterListNodeThatCannotBeAllocatedIsNotAdded)
{
    AddAndStart();
    PKSFILTER filter = kernel::OpenFilter(KsDeviceGetFirstChildFilterFactory(device), nullptr);
    // The first allocation after this point, the list node, fails, so the filter is never listed
    // and the event below reaches no filter.
    kernel::PoolFailNthAllocation(1);
    context->AddControlFilter(filter);
    kernel::ClearGeneratedEvents();
    context->GenerateDeviceEvent(KSEVENTSETID_DeviceControl, 0);
    EXPECT_TRUE(kernel::GeneratedEvents().empty());
    context->RemoveControlFilter(filter); // not listed: nothing to unlink
    kernel::CloseFilter(filter);
}

} // namespace
} // namespace velmora::test

namespace velmora::test {
namespace {

using DeviceDeathTest = DeviceTest;

TEST_F(DeviceDeathTest, TakingTheDeviceMutexAtDispatchLevelIsCaught)
{
    AddAndStart();
    // The guard takes the device mutex, which may block, so it checks the IRQL. At DISPATCH_LEVEL
    // the process dies with a message naming level 2.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KsDeviceGuard guard(device);
        },
        "may block at IRQL 2");
}

} // namespace
} // namespace velmora::test
