/*
 * Holds the per-device state of a kernel-streaming audio and MIDI driver. It builds the device,
 * audio hub and MIDI hub parts and follows Plug and Play and power transitions through a current
 * and a previous state. Work that must run at passive level but is asked for above it is queued as
 * work items, and each item holds the remove lock until it finishes. Callbacks from the device and
 * the audio hub become KS events generated on every open control filter. Three spin-lock guarded
 * singly linked lists track the open control, audio and MIDI filters, and walks over the control
 * list may nest on the same thread.
 */
#include "DeviceContext.h"

#include "DeviceEvents.h"
#include "DeviceParts.h"
#include "PoolTags.h"

namespace {

// Passed as the remove lock's high watermark, the number of outstanding acquisitions it allows.
constexpr ULONG kRemoveLockHighWatermark = 1000;

// NTDDI versions probed, newest first; the first available one is the system's.
constexpr ULONG kProbedVersions[] = {0x06020000, 0x06010000, 0x06000100, 0x06000000, 0x05020000, 0x05010000};
// Used when none of the probed versions is reported available.
constexpr ULONG kOldestVersion = 0x05000000;

// Work-item argument for power transitions; PowerWorkItem treats anything other than PowerUp as a
// power-down.
enum PowerDirection : ULONG { PowerDown = 0, PowerUp = 1 };

} // namespace

// Valid only once Add has stored the context in the KS device's Context field.
DeviceContext* DeviceContextOf(PVOID ksObject)
{
    return static_cast<DeviceContext*>(KsGetDevice(ksObject)->Context);
}

// --- Creation and destruction ------------------------------------------------------

NTSTATUS DeviceContext::Add(PKSDEVICE ksDevice)
{
    // The bag owns the context once the add succeeds, and Delete runs when the bag is freed. If
    // the add fails, the context is deleted here and Add fails without touching ksDevice->Context.
    auto* context = new DeviceContext;
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status;
    {
        KsDeviceGuard guard(ksDevice);
        status = KsAddItemToObjectBag(ksDevice->Bag, context, &DeviceContext::Delete);
    }
    if (!NT_SUCCESS(status)) {
        delete context;
        return status;
    }
    ksDevice->Context = context;
    // Initialize reports no failure. Parts it cannot create stay null, and later methods check for
    // that.
    context->Initialize(ksDevice);
    return STATUS_SUCCESS;
}

void DeviceContext::Delete(PVOID context)
{
    delete static_cast<DeviceContext*>(context);
}

DeviceContext::~DeviceContext()
{
    // The hubs were created from *device_, so they are deleted before it.
    PoolFree(hardwareId_);
    delete audioHub_;
    delete midiHub_;
    delete device_;
    // Filters close before their device goes; what is left is the lists' own nodes.
    for (FilterNode** head : {&controlFilters_, &audioFilters_, &midiFilters_}) {
        while (FilterNode* node = *head) {
            *head = node->next;
            PoolFree(node);
        }
    }
}

void DeviceContext::Initialize(PKSDEVICE ksDevice)
{
    KeInitializeMutex(&mutex_, 0);
    link_.ksDevice = ksDevice;
    // Both states start equal, so a CancelStop before any other transition has a defined state to
    // return to.
    previousState_ = state_ = PnpState::NotStarted;
    IoInitializeRemoveLock(&link_.removeLock, DRIVER_POOL_TAG, 0, kRemoveLockHighWatermark);

    // Builds root + path + "\" + id. Each RtlStringCb call truncates at the buffer size instead of
    // writing past it.
    RtlStringCbCopyW(driversKey_, sizeof driversKey_, kDriversKeyRoot);
    RtlStringCbCatW(driversKey_, sizeof driversKey_, kDriversKeyPath);
    RtlStringCbCatW(driversKey_, sizeof driversKey_, u"\\");
    RtlStringCbCatW(driversKey_, sizeof driversKey_, kDriversKeyId);

    // Without a device no hub is created. Start then fails with STATUS_INSUFFICIENT_RESOURCES.
    device_ = Parts().CreateDevice(&link_, driversKey_);
    if (device_ != nullptr) {
        device_->SetListener(this);
        audioHub_ = Parts().CreateAudioHub(*device_);
        if (audioHub_ != nullptr)
            audioHub_->SetListener(this);
        midiHub_ = Parts().CreateMidiHub(*device_);
    }
    KeInitializeSpinLock(&audioFiltersLock_);
    KeInitializeSpinLock(&midiFiltersLock_);
    KeInitializeSpinLock(&controlFiltersLock_);

    ReadHardwareId();
    // Pin names are written only when the probed NTDDI version is at least 0x06000000.
    if (GetOsVersion() >= 0x06000000)
        Parts().WritePinNames(*this);
}

void DeviceContext::ReadHardwareId()
{
    PDEVICE_OBJECT physicalDevice = link_.ksDevice->PhysicalDeviceObject;
    ULONG length = 0;
    // The first call, with no buffer, only asks for the size. Any other result leaves hardwareId_
    // null and hardwareIdPrefix_ as it was.
    if (IoGetDeviceProperty(physicalDevice, DevicePropertyHardwareID, 0, nullptr, &length) != STATUS_BUFFER_TOO_SMALL)
        return;
    // Two bytes more than reported, so that the multi-string is terminated
    // even when the bus driver's is not.
    auto* id = static_cast<WCHAR*>(PoolAllocZeroed(length + sizeof(WCHAR)));
    if (id == nullptr)
        return;
    if (!NT_SUCCESS(IoGetDeviceProperty(physicalDevice, DevicePropertyHardwareID, length, id, &length))) {
        PoolFree(id);
        return;
    }
    // Owned from here on and freed in the destructor.
    hardwareId_ = id;
    // Only the first characters are kept: they name the device in endpoint ids.
    RtlStringCbCopyW(hardwareIdPrefix_, sizeof hardwareIdPrefix_, hardwareId_);
}

void DeviceContext::Enter(PnpState state)
{
    // Saving the old state first is what lets CancelStop return to it. Example: Started, then
    // QueryStop, gives StopPending with previous Started.
    previousState_.store(state_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    state_.store(state, std::memory_order_release);
}

// --- Plug and Play -----------------------------------------------------------------

NTSTATUS DeviceContext::Start(PCM_RESOURCE_LIST translatedResources)
{
    // The state is recorded even when the KS device is already started, and in that case nothing
    // else runs.
    Enter(PnpState::Started);
    if (link_.ksDevice->Started)
        return STATUS_SUCCESS;
    if (device_ == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // If either LoadCallbackDelay or Start fails, the device is stopped with FailedStart and the
    // status is returned. Endpoints, MIDI filters and pins are then left untouched.
    NTSTATUS status = device_->LoadCallbackDelay(translatedResources);
    if (NT_SUCCESS(status))
        status = device_->Start();
    if (!NT_SUCCESS(status)) {
        device_->Stop(StopReason::FailedStart);
        return status;
    }
    // Endpoints are applied before the MIDI filter factories are created and the waiting audio
    // pins are kicked.
    Reconfigure();
    CreateMidiFilters();
    ResumeAudioPins();
    return STATUS_SUCCESS;
}

void DeviceContext::ResumeAudioPins()
{
    // Pins left in Run across a stop hold their frames and are asked by
    // nothing else: a stack that waits for those frames sends no new one.
    QueuedLockGuard guard(audioFiltersLock_);
    for (FilterNode* node = audioFilters_; node != nullptr; node = node->next) {
        PKSFILTER filter = node->filter;
        // A filter without a descriptor counts as having no pin types and is skipped.
        const ULONG pinTypes = filter->Descriptor != nullptr ? filter->Descriptor->PinDescriptorsCount : 0;
        for (ULONG id = 0; id < pinTypes; ++id)
            for (PKSPIN pin = KsFilterGetFirstChildPin(filter, id); pin != nullptr; pin = KsPinGetNextSiblingPin(pin))
                if (pin->DeviceState == KSSTATE_RUN)
                    KsPinAttemptProcessing(pin, TRUE);
    }
}

NTSTATUS DeviceContext::PostStart()
{
    return STATUS_SUCCESS;
}

// Example: input numbers {0, 1, -1} and output numbers {1, 2}. Input 0 gives InputOnly with output
// -1, and input 1 gives Both with output index 0. Input -1 is skipped. Output 1 is shared with an
// input and skipped, and output 2 gives OutputOnly with index 1.
void DeviceContext::CreateMidiFilters()
{
    MidiConfiguration midi{};
    if (midiHub_ == nullptr || !NT_SUCCESS(midiHub_->GetConfiguration(&midi)))
        return;
    auto findOutput = [&](LONG number) -> LONG {
        for (ULONG j = 0; j < midi.outputPortCount; ++j)
            if (midi.outputPortNumbers[j] == number)
                return static_cast<LONG>(j);
        return -1;
    };
    auto sharedWithInput = [&](LONG number) {
        for (ULONG i = 0; i < midi.inputPortCount; ++i)
            if (midi.inputPortNumbers[i] == number)
                return true;
        return false;
    };
    for (ULONG i = 0; i < midi.inputPortCount; ++i) {
        // Negative numbers are served only through the MIDI direct buffer and get no filter.
        const LONG number = midi.inputPortNumbers[i];
        if (number < 0)
            continue;
        const LONG output = findOutput(number);
        Parts().CreateMidiFilterFactory(*this, output >= 0 ? MidiFilterKind::Both : MidiFilterKind::InputOnly, output,
                                        static_cast<LONG>(i));
    }
    for (ULONG j = 0; j < midi.outputPortCount; ++j) {
        const LONG number = midi.outputPortNumbers[j];
        if (number >= 0 && !sharedWithInput(number))
            Parts().CreateMidiFilterFactory(*this, MidiFilterKind::OutputOnly, static_cast<LONG>(j), -1);
    }
}

NTSTATUS DeviceContext::Stop()
{
    // Entered when SurpriseRemoval ran above passive level and deferred its work to this call.
    if (State() == PnpState::SurpriseRemovePending) {
        // The surprise removal came above passive level; its work is done here.
        if (device_ != nullptr)
            device_->Stop(StopReason::SurpriseRemoval);
        Enter(PnpState::SurpriseRemoved);
        SignalNotifyEvents();
    } else if (device_ != nullptr) {
        device_->Stop(StopReason::PnpStop);
    }
    // This runs on every path, so the state always ends as Stopped and pending MIDI frames are
    // completed.
    DisableFilterFactories();
    SignalNotifyEvents();
    Enter(PnpState::Stopped);
    CompleteMidiFrames();
    return STATUS_SUCCESS;
}

void DeviceContext::DisableFilterFactories()
{
    PKSDEVICE ksDevice = link_.ksDevice;
    KsDeviceGuard guard(ksDevice);
    // The KS device header pointer sits at the start of the functional device object's extension,
    // as AVStream lays it out.
    const KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(ksDevice->FunctionalDeviceObject->DeviceExtension);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(ksDevice); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        // Device interfaces are switched off for every factory. Create items are freed only when
        // no filter is open.
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
        // An open filter still needs its factory's create item.
        if (openFilterCount_ == 0)
            KsFreeObjectCreateItemsByContext(header, factory);
    }
}

NTSTATUS DeviceContext::QueryStop()
{
    Enter(PnpState::StopPending);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::CancelStop()
{
    // Only a still-pending stop is undone. PreviousState is then the state before QueryStop.
    if (State() == PnpState::StopPending)
        Enter(PreviousState());
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::QueryRemove()
{
    Enter(PnpState::RemovePending);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::CancelRemove()
{
    // A cancelled remove always returns to Started, not to the previous state.
    if (State() == PnpState::RemovePending)
        Enter(PnpState::Started);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::Remove()
{
    Enter(PnpState::Removed);
    // Acquiring and then releasing-and-waiting blocks until every other holder, such as a queued
    // work item, has released the lock. If the acquire fails, there is no wait and its status is
    // returned.
    const NTSTATUS status = IoAcquireRemoveLock(&link_.removeLock, nullptr);
    if (NT_SUCCESS(status))
        IoReleaseRemoveLockAndWait(&link_.removeLock, nullptr);
    return status;
}

NTSTATUS DeviceContext::QueryCapabilities(PDEVICE_CAPABILITIES capabilities)
{
    capabilities->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::SurpriseRemoval()
{
    Enter(PnpState::SurpriseRemovePending);
    // The state stays SurpriseRemovePending until Stop completes it.
    if (KeGetCurrentIrql() != PASSIVE_LEVEL)
        return STATUS_SUCCESS; // Stop finishes the work
    if (device_ != nullptr)
        device_->Stop(StopReason::SurpriseRemoval);
    Enter(PnpState::SurpriseRemoved);
    SignalNotifyEvents();
    return STATUS_SUCCESS;
}

// --- Power ---------------------------------------------------------------------------

NTSTATUS DeviceContext::QueryPower()
{
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::SetPower(DEVICE_POWER_STATE to, DEVICE_POWER_STATE from)
{
    // Only crossings into or out of D0 act. For example, D1 to D3 returns at once, and D3 to D0
    // powers up.
    const bool toD0 = to == PowerDeviceD0;
    if (toD0 == (from == PowerDeviceD0))
        return STATUS_SUCCESS;
    // A transition made at once must not overtake queued ones.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && powerWorkItems_ == 0)
        ApplyPowerState(toD0);
    else
        QueueWork(&DeviceContext::PowerWorkItem, toD0 ? PowerUp : PowerDown, true);
    return STATUS_SUCCESS;
}

void DeviceContext::ApplyPowerState(bool up)
{
    // Serializes transitions made directly with those made from work items.
    KernelMutexGuard guard(mutex_);
    if (!up) {
        if (device_ != nullptr)
            device_->Stop(StopReason::PowerDown);
        Enter(PnpState::PoweredDown);
        return;
    }
    Enter(PnpState::Started);
    if (device_ != nullptr) {
        // Power-up passes no resource list and ignores both results.
        device_->LoadCallbackDelay(nullptr);
        device_->Start();
    }
}

// --- Deferred work -----------------------------------------------------------------

bool DeviceContext::QueueWork(PIO_WORKITEM_ROUTINE routine, ULONG argument, bool countAsPower)
{
    // The remove lock is held from here until FinishWork, so Remove waits for the item. On any
    // failure nothing is queued and false is returned.
    if (!RemoveLockAcquire(&link_))
        return false;
    auto* work = static_cast<WorkContext*>(PoolAllocZeroed(sizeof(WorkContext)));
    PIO_WORKITEM item = IoAllocateWorkItem(link_.ksDevice->FunctionalDeviceObject);
    if (work == nullptr || item == nullptr) {
        if (item != nullptr)
            IoFreeWorkItem(item);
        PoolFree(work);
        RemoveLockRelease(&link_);
        return false;
    }
    *work = WorkContext{item, this, argument};
    if (countAsPower)
        InterlockedIncrement(&powerWorkItems_);
    IoQueueWorkItem(item, routine, DelayedWorkQueue, work);
    return true;
}

// The remove lock is released last, after the item and its context are freed.
void DeviceContext::FinishWork(WorkContext* work)
{
    DeviceContext* self = work->context;
    IoFreeWorkItem(work->item);
    PoolFree(work);
    RemoveLockRelease(&self->link_);
}

void DeviceContext::PowerWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    DeviceContext* self = work->context;
    self->ApplyPowerState(work->argument == PowerUp);
    InterlockedDecrement(&self->powerWorkItems_);
    FinishWork(work);
}

void DeviceContext::Reconfigure()
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        // The pending flag is set before queuing and cleared again if nothing could be queued.
        reconfigurePending_ = true;
        if (!QueueWork(&DeviceContext::ReconfigureWorkItem, 0, false))
            reconfigurePending_ = false;
        return;
    }
    // At passive level the endpoints are applied at once, then every control filter gets a
    // device-control changed event.
    Parts().ApplyEndpoints(*this);
    reconfigurePending_ = false;
    GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
}

void DeviceContext::ReconfigureWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    DeviceContext* self = work->context;
    // A deferred reconfiguration runs only if the device is still Started.
    if (self->State() == PnpState::Started)
        self->Reconfigure();
    else
        self->reconfigurePending_ = false; // no reconfiguration is under way any more
    FinishWork(work);
}

NTSTATUS DeviceContext::UpdateEndpointFormats(ULONG rate)
{
    // Endpoint ids are built from the hardware ID prefix, so without one there is nothing to
    // rewrite.
    if (hardwareIdPrefix_[0] == 0)
        return STATUS_UNSUCCESSFUL;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        // The rate travels as the work argument. The result of queuing is ignored and success is
        // returned.
        QueueWork(&DeviceContext::EndpointFormatsWorkItem, rate, false);
        return STATUS_SUCCESS;
    }
    return Parts().RewriteEndpointFormats(*this, rate);
}

void DeviceContext::EndpointFormatsWorkItem(PDEVICE_OBJECT, PVOID context)
{
    auto* work = static_cast<WorkContext*>(context);
    DeviceContext* self = work->context;
    // The rewrite is skipped if the device left Started before the item ran.
    if (self->State() == PnpState::Started)
        self->UpdateEndpointFormats(work->argument);
    FinishWork(work);
}

// --- Listeners -----------------------------------------------------------------------

void DeviceContext::OnClockState(ULONG, ULONG, ULONG)
{
    GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
}

void DeviceContext::OnConfigurationApplied()
{
    Reconfigure();
}

void DeviceContext::OnStatusChanged()
{
    GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
}

void DeviceContext::OnDeviceStarted()
{
    // Device start is reported through the class-request set, unlike the other callbacks, which
    // use the device-control set.
    GenerateDeviceEvent(KSEVENTSETID_ClassRequest, KSEVENT_CLASSREQUEST_CHANGED);
}

void DeviceContext::OnStatusReported()
{
    OnStatusChanged();
}

void DeviceContext::OnHubStateChanged(ULONG eventCode)
{
    GenerateDeviceEvent(KSEVENTSETID_DeviceControl, KSEVENT_DEVICECONTROL_CHANGED);
    // The rate is re-applied only for event code 0, when not suppressed, and when an audio hub
    // exists.
    if (eventCode != 0 || suppressRateReapply_.load(std::memory_order_acquire) || audioHub_ == nullptr)
        return;
    const ULONG rate = Parts().CurrentSampleRate();
    if (rate == 0)
        return;
    AudioConfiguration configuration{};
    audioHub_->GetConfiguration(&configuration);
    // Example: rates {44100, 48000, 96000} with a current rate of 48000 selects index 1. A rate
    // not in the table changes nothing.
    for (ULONG index = 0; index < configuration.rateCount; ++index) {
        if (configuration.rates[index] == rate) {
            // The switch is taken only for the configuration the hub runs.
            ULONG key = configuration.configurationId;
            audioHub_->SetRateIndex(&key, index);
            return;
        }
    }
}

void DeviceContext::OnHubRateChanged(ULONG, ULONG rate)
{
    // Called to fill the cached version before the endpoint formats are rewritten.
    GetOsVersion();
    UpdateEndpointFormats(rate);
}

// --- Services ------------------------------------------------------------------------

template <class Visit>
bool DeviceContext::AnyControlFilter(Visit visit)
{
    // If this thread is already walking the list, the lock is not taken again. A visitor can then
    // call another walker, such as GenerateDeviceEvent, without deadlocking on the queued spin
    // lock.
    const PKTHREAD self = KeGetCurrentThread();
    const bool nested = controlFiltersWalker_.load(std::memory_order_relaxed) == self;
    KLOCK_QUEUE_HANDLE guard;
    if (!nested) {
        AcquireQueuedLock(&guard, &controlFiltersLock_);
        controlFiltersWalker_.store(self, std::memory_order_relaxed);
    }
    bool found = false;
    // The walk stops at the first visitor that returns true. An empty list returns false.
    for (FilterNode* node = controlFilters_; node != nullptr && !found; node = node->next)
        found = visit(node->filter);
    if (!nested) {
        // The walker mark is cleared before the lock is released, so no other thread sees itself
        // as nested.
        controlFiltersWalker_.store(nullptr, std::memory_order_relaxed);
        KeReleaseInStackQueuedSpinLock(&guard);
    }
    return found;
}

void DeviceContext::GenerateDeviceEvent(const GUID& set, ULONG id)
{
    AnyControlFilter([&](PKSFILTER filter) {
        KsGenerateEvents(filter, &set, id, 0, nullptr, nullptr, nullptr);
        return false;
    });
}

void DeviceContext::SignalNotifyEvents()
{
    AnyControlFilter([](PKSFILTER filter) {
        Parts().SignalNotifyEvent(filter);
        return false;
    });
}

bool DeviceContext::IsDeviceReady()
{
    return device_ != nullptr && device_->IsReady();
}

ULONG DeviceContext::GetOsVersion()
{
    // A value of 0xFFFFFFFF means not yet probed. Example: a system reporting 0x06010000 but not
    // 0x06020000 caches 0x06010000.
    if (osVersion_ == 0xFFFFFFFF) {
        ULONG version = kOldestVersion;
        for (ULONG probed : kProbedVersions) {
            if (RtlIsNtDdiVersionAvailable(probed)) {
                version = probed;
                break;
            }
        }
        osVersion_ = version;
    }
    return osVersion_;
}

bool DeviceContext::IsAnyClientActive()
{
    return AnyControlFilter([](PKSFILTER filter) {
        // A filter without a direct-buffer client counts as inactive.
        DirectBufferClient* client = Parts().DirectBufferClientOf(filter);
        return client != nullptr && client->IsActive();
    });
}

bool DeviceContext::IsAnyAudioPinActive()
{
    QueuedLockGuard guard(audioFiltersLock_);
    for (FilterNode* node = audioFilters_; node != nullptr; node = node->next)
        if (Parts().HasActivePin(node->filter))
            return true;
    return false;
}

bool DeviceContext::IsBusy()
{
    // The checks short-circuit in order: control clients, then audio pins, then the external
    // clock.
    return IsAnyClientActive() || IsAnyAudioPinActive() || (device_ != nullptr && device_->UsesExternalClock());
}

bool DeviceContext::IsRateInTable(ULONG rate)
{
    if (device_ == nullptr)
        return false;
    ULONG rates[UsbAudioDevice::kRateTableEntries];
    // A linear search over the entries the device reports.
    const ULONG count = device_->GetRateTable(rates);
    for (ULONG i = 0; i < count; ++i)
        if (rates[i] == rate)
            return true;
    return false;
}

void DeviceContext::BroadcastClientStatus(ULONG bits)
{
    AnyControlFilter([bits](PKSFILTER filter) {
        if (DirectBufferClient* client = Parts().DirectBufferClientOf(filter))
            client->OrStatus(bits);
        return false;
    });
}

void DeviceContext::BroadcastClientRate(ULONG rate)
{
    AnyControlFilter([rate](PKSFILTER filter) {
        if (DirectBufferClient* client = Parts().DirectBufferClientOf(filter))
            client->OnSampleRate(rate);
        return false;
    });
}

bool DeviceContext::IsMidiPinOpen(PKSPIN pin)
{
    QueuedLockGuard guard(midiFiltersLock_);
    for (FilterNode* node = midiFilters_; node != nullptr; node = node->next)
        if (Parts().ListsPin(node->filter, pin))
            return true;
    return false;
}

void DeviceContext::CompleteMidiFrames()
{
    QueuedLockGuard guard(midiFiltersLock_);
    for (FilterNode* node = midiFilters_; node != nullptr; node = node->next)
        Parts().CompleteMidiFrames(node->filter);
}

void DeviceContext::FilterOpened()
{
    // DisableFilterFactories reads this count to decide whether create items may be freed.
    InterlockedIncrement(&openFilterCount_);
}

void DeviceContext::FilterClosed()
{
    InterlockedDecrement(&openFilterCount_);
}

void DeviceContext::AddTo(FilterNode*& head, KSPIN_LOCK* lock, PKSFILTER filter)
{
    // Allocation happens outside the lock. If it fails, the filter is silently left untracked, and
    // a later RemoveFrom finds nothing.
    auto* node = static_cast<FilterNode*>(PoolAllocZeroed(sizeof(FilterNode)));
    if (node == nullptr)
        return;
    node->filter = filter;
    KLOCK_QUEUE_HANDLE guard;
    AcquireQueuedLock(&guard, lock);
    // New nodes go to the head, so walks visit the newest filter first.
    node->next = head;
    head = node;
    KeReleaseInStackQueuedSpinLock(&guard);
}

void DeviceContext::RemoveFrom(FilterNode*& head, KSPIN_LOCK* lock, PKSFILTER filter)
{
    FilterNode* removed = nullptr;
    {
        KLOCK_QUEUE_HANDLE guard;
        AcquireQueuedLock(&guard, lock);
        // The walk over link pointers unlinks the first matching node only. When the filter is not
        // listed, removed stays null.
        for (FilterNode** link = &head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->filter == filter) {
                removed = *link;
                *link = removed->next;
                break;
            }
        }
        KeReleaseInStackQueuedSpinLock(&guard);
    }
    // The node is freed after the lock is released, keeping the time under the lock short.
    PoolFree(removed);
}

void DeviceContext::AddControlFilter(PKSFILTER filter)
{
    AddTo(controlFilters_, &controlFiltersLock_, filter);
}

void DeviceContext::RemoveControlFilter(PKSFILTER filter)
{
    RemoveFrom(controlFilters_, &controlFiltersLock_, filter);
}

void DeviceContext::AddAudioFilter(PKSFILTER filter)
{
    AddTo(audioFilters_, &audioFiltersLock_, filter);
}

void DeviceContext::RemoveAudioFilter(PKSFILTER filter)
{
    RemoveFrom(audioFilters_, &audioFiltersLock_, filter);
}

void DeviceContext::AddMidiFilter(PKSFILTER filter)
{
    AddTo(midiFilters_, &midiFiltersLock_, filter);
}

void DeviceContext::RemoveMidiFilter(PKSFILTER filter)
{
    RemoveFrom(midiFilters_, &midiFiltersLock_, filter);
}
