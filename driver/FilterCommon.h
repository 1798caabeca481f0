// What the audio and MIDI filters share: the base of every object the driver
// puts in the streaming class's object bags, the context of an open filter
// with its lists of pins, the common part of every pin context, the lookups
// from a request to those contexts, and the helpers that register a filter
// factory.
#pragma once

#include "KernelHelpers.h"

#include <ksmedia.h>

class DeviceContext;
class PinContext;

// Base of every object the driver hands to an object bag. The bag frees it
// with DeleteContext, which runs the virtual (deleting) destructor.
class ContextObject : public PoolObject {
public:
    virtual ~ContextObject() = default;
};

// The bag's free callback for a ContextObject; null is ignored.
void DeleteContext(PVOID context);

// Hands a new context to a filter's or pin's object bag, which deletes it
// with the object, and makes it the object's context. A null context (no
// pool) fails; a context the bag refuses is deleted.
template <class KsObject>
NTSTATUS AttachContext(KsObject* object, ContextObject* context)
{
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status;
    {
        KsControlGuard guard(object);
        status = KsAddItemToObjectBag(object->Bag, context, &DeleteContext);
    }
    if (!NT_SUCCESS(status)) {
        delete context;
        return status;
    }
    object->Context = context;
    return STATUS_SUCCESS;
}

// The context of one open audio or MIDI filter.
class FilterContext final : public ContextObject {
public:
    // The filter dispatch of audio and of MIDI filters: the same code, apart
    // from the device context's list the filter is registered in.
    static const KSFILTER_DISPATCH kAudioDispatch;
    static const KSFILTER_DISPATCH kMidiDispatch;

    static NTSTATUS Create(PKSFILTER filter, PIRP irp, bool midi);
    static NTSTATUS Close(PKSFILTER filter, PIRP irp, bool midi);

    // Pins enter at the head of their list; a node that cannot be allocated is not added.
    void AddCapturePin(PinContext* pin);
    void AddRenderPin(PinContext* pin);
    // Unlinks the first node of the pin; a pin that is not listed is ignored.
    void RemoveCapturePin(PinContext* pin);
    void RemoveRenderPin(PinContext* pin);
    // A listed pin answers IsActive with true (capture pins first).
    bool HasActivePin();

    void PinCreated() { InterlockedIncrement(&openPinCount_); }
    void PinClosed() { InterlockedDecrement(&openPinCount_); }
    LONG OpenPinCount() const { return openPinCount_; }
    PKSFILTER Filter() const { return filter_; }

private:
    struct PinNode {
        PinNode* next;
        PKSPIN pin;
    };

    explicit FilterContext(PKSFILTER filter) : filter_(filter) {}
    ~FilterContext() override;

    void Push(PinNode*& head, PinContext* pin);
    void Unlink(PinNode*& head, PinContext* pin);

    PKSFILTER filter_;
    volatile LONG openPinCount_ = 0;
    PinNode* capturePins_ = nullptr;
    PinNode* renderPins_ = nullptr;
    KSPIN_LOCK lock_ = 0;
};

// The common part of the audio and MIDI pin contexts.
class PinContext : public ContextObject {
public:
    // The pin's hub client exists and is active.
    virtual bool IsActive() = 0;

    PKSPIN Pin() const { return pin_; }
    FilterContext* Filter() const { return filter_; }
    DeviceContext* Device() const { return device_; }
    KSSTATE State() const { return static_cast<KSSTATE>(InterlockedCompareExchange(&state_, 0, 0)); }
    void SetState(KSSTATE state) { InterlockedExchange(&state_, state); }

    // Copies the wave format of the pin's connection format into a zeroed
    // 40-byte block in the pin's bag and returns it; null for a format this
    // driver does not stream, one too short to hold its wave format, or when
    // no block could be had. Given the block an earlier call returned, the
    // copy goes into it instead; on failure it keeps the format it held.
    WAVEFORMATEX* StoreFormat(WAVEFORMATEX* stored = nullptr);

protected:
    explicit PinContext(PKSPIN pin);

    PKSPIN pin_;
    FilterContext* filter_;
    DeviceContext* device_;
    mutable volatile LONG state_ = KSSTATE_STOP;
    KSPIN_LOCK cloneLock_ = 0;   // lock A: the pin's clone list
    KSPIN_LOCK processLock_ = 0; // lock B: processing and state changes
};

// Where the wave format of a connection format lies: behind the KSDATAFORMAT
// or behind the DirectSound buffer description; null for other specifiers
// or a format too short to hold `waveBytes` there.
const WAVEFORMATEX* WaveFormatOf(const KSDATAFORMAT* format, ULONG waveBytes = sizeof(WAVEFORMATEX));

// --- Lookups from a request -----------------------------------------------------

// The context of the request's filter, whatever its kind (the control filter
// keeps its own ContextObject there); null without one.
ContextObject* FilterContextOf(PIRP irp);
PinContext* PinContextOf(PIRP irp);
FilterContext* ParentFilterContextOf(PKSPIN pin);

// --- Factory registration ---------------------------------------------------------

constexpr SIZE_T kReferenceStringUnits = 32;

// Upper-cases a to z, turns U+00A0 into `_`, keeps only A to Z, 0 to 9 and
// `_` of at most the first 32 units; `out` holds 33 units.
void SanitizeReferenceString(const WCHAR* name, WCHAR (&out)[kReferenceStringUnits + 1]);

// Writes "CLSID" (the Kernel Streaming proxy) and "FriendlyName" on the
// factory's device interface; the last status.
NTSTATUS WriteInterfaceValues(PKSFILTERFACTORY factory, const WCHAR* friendlyName);

// An object that belongs to a filter factory: it lives in the factory's bag
// and is the factory's context.
class FactoryObject : public ContextObject {
public:
    PKSFILTERFACTORY Factory() const { return factory_; }

protected:
    PKSFILTERFACTORY factory_ = nullptr;
};

// Puts the object in its factory's bag and makes it the factory's context.
NTSTATUS AttachFactoryObject(FactoryObject* object);

// A factory's filter descriptor with the way back to the factory object:
// filters carry only their descriptor, and the reference GUID tells which
// kind of factory built it.
template <class Owner>
struct FactoryDescriptor {
    KSFILTER_DESCRIPTOR descriptor;
    Owner* owner;

    // The fields every factory of the driver fills alike; pins, nodes,
    // categories and connections are the factory's own.
    void Init(Owner* factory, const KSFILTER_DISPATCH* dispatch, const KSAUTOMATION_TABLE* automation,
              const GUID* reference, const KSPIN_DESCRIPTOR_EX* pins, const KSCOMPONENTID* componentId)
    {
        owner = factory;
        descriptor.Dispatch = dispatch;
        descriptor.AutomationTable = automation;
        descriptor.Version = KSFILTER_DESCRIPTOR_VERSION;
        descriptor.Flags = 0;
        descriptor.ReferenceGuid = reference;
        descriptor.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
        descriptor.PinDescriptors = pins;
        descriptor.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
        descriptor.ComponentId = componentId;
    }

    // The factory object behind a filter whose descriptor has `reference`; null for any other.
    static Owner* OwnerOf(PKSFILTER filter, const GUID& reference)
    {
        const KSFILTER_DESCRIPTOR* filterDescriptor = filter != nullptr ? filter->Descriptor : nullptr;
        if (filterDescriptor == nullptr || filterDescriptor->ReferenceGuid == nullptr ||
            *filterDescriptor->ReferenceGuid != reference)
            return nullptr;
        return reinterpret_cast<const FactoryDescriptor*>(filterDescriptor)->owner;
    }
};

inline bool GuidEquals(const GUID& a, const GUID& b)
{
    return a == b;
}
