/*
 * Gives filters, pins and filter factories their context objects and the helpers around them. A
 * filter's create makes a FilterContext, attaches it and hands the filter to the device, and its
 * close takes it back out. The filter keeps two singly linked lists of pin nodes under its lock:
 * capture pins and render pins. Pins add and remove their own nodes, and HasActivePin walks both
 * lists. A pin's connection format is copied into a block owned by the pin's bag. The remaining
 * helpers map IRPs to contexts, clean up reference strings, write a factory's interface registry
 * values and hand factory objects to the factory's bag.
 */
#include "FilterCommon.h"

#include "DeviceContext.h"

#include <cstring>

// This is the bag's free routine for factory objects (see AttachFactoryObject); the object must
// have come from new.
void DeleteContext(PVOID context)
{
    delete static_cast<ContextObject*>(context);
}

// --- FilterContext ----------------------------------------------------------------

namespace {

NTSTATUS CreateAudioFilter(PKSFILTER filter, PIRP irp)
{
    return FilterContext::Create(filter, irp, false);
}

NTSTATUS CloseAudioFilter(PKSFILTER filter, PIRP irp)
{
    return FilterContext::Close(filter, irp, false);
}

NTSTATUS CreateMidiFilter(PKSFILTER filter, PIRP irp)
{
    return FilterContext::Create(filter, irp, true);
}

NTSTATUS CloseMidiFilter(PKSFILTER filter, PIRP irp)
{
    return FilterContext::Close(filter, irp, true);
}

} // namespace

// The two tables differ only in the midi flag they pass to Create and Close; the remaining entries
// are null.
const KSFILTER_DISPATCH FilterContext::kAudioDispatch = {&CreateAudioFilter, &CloseAudioFilter, nullptr, nullptr};
const KSFILTER_DISPATCH FilterContext::kMidiDispatch = {&CreateMidiFilter, &CloseMidiFilter, nullptr, nullptr};

NTSTATUS FilterContext::Create(PKSFILTER filter, PIRP, bool midi)
{
    auto* context = new FilterContext(filter);
    // When attaching fails, the status is returned before the device is told of the filter.
    const NTSTATUS status = AttachContext(filter, context);
    if (!NT_SUCCESS(status))
        return status;
    auto* device = static_cast<DeviceContext*>(KsGetDevice(filter)->Context);
    if (device == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    device->FilterOpened();
    // The lists' lock is initialised before the filter is handed to the device's list.
    KeInitializeSpinLock(&context->lock_);
    if (midi)
        device->AddMidiFilter(filter);
    else
        device->AddAudioFilter(filter);
    return status;
}

NTSTATUS FilterContext::Close(PKSFILTER filter, PIRP, bool midi)
{
    // This mirrors Create: the filter leaves the device's list before FilterClosed, and the result
    // is always success.
    if (auto* device = static_cast<DeviceContext*>(KsGetDevice(filter)->Context)) {
        if (midi)
            device->RemoveMidiFilter(filter);
        else
            device->RemoveAudioFilter(filter);
        device->FilterClosed();
    }
    return STATUS_SUCCESS;
}

FilterContext::~FilterContext()
{
    // Pins take themselves out in their Close; nodes left behind belong to
    // pins whose removal found no pool for anything else.
    for (PinNode** head : {&capturePins_, &renderPins_}) {
        // Only the nodes are freed, never the pins they name.
        while (PinNode* node = *head) {
            *head = node->next;
            PoolFree(node);
        }
    }
}

void FilterContext::Push(PinNode*& head, PinContext* pin)
{
    // The node is allocated outside the lock. If the allocation fails, the pin is not listed, and
    // HasActivePin never sees it.
    auto* node = static_cast<PinNode*>(PoolAllocZeroed(sizeof(PinNode)));
    if (node == nullptr)
        return;
    node->pin = pin->Pin();
    QueuedLockGuard guard(lock_);
    node->next = head;
    head = node;
}

void FilterContext::Unlink(PinNode*& head, PinContext* pin)
{
    PinNode* removed = nullptr;
    {
        QueuedLockGuard guard(lock_);
        // Only the first node naming this pin is unlinked. It is freed once the lock is let go,
        // and `removed` stays null when no node matches.
        for (PinNode** link = &head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->pin == pin->Pin()) {
                removed = *link;
                *link = removed->next;
                break;
            }
        }
    }
    PoolFree(removed);
}

void FilterContext::AddCapturePin(PinContext* pin)
{
    Push(capturePins_, pin);
}

void FilterContext::AddRenderPin(PinContext* pin)
{
    Push(renderPins_, pin);
}

void FilterContext::RemoveCapturePin(PinContext* pin)
{
    Unlink(capturePins_, pin);
}

void FilterContext::RemoveRenderPin(PinContext* pin)
{
    Unlink(renderPins_, pin);
}

bool FilterContext::HasActivePin()
{
    // The lock is held for the whole walk; the first active pin in either list ends it.
    QueuedLockGuard guard(lock_);
    for (PinNode* head : {capturePins_, renderPins_}) {
        for (PinNode* node = head; node != nullptr; node = node->next) {
            // Until its create finishes a pin's context is still the filter's.
            auto* context = static_cast<ContextObject*>(node->pin->Context);
            // The cast is null while the pin's context is still the filter's, so such a pin counts
            // as inactive.
            auto* pin = dynamic_cast<PinContext*>(context);
            if (pin != nullptr && pin->IsActive())
                return true;
        }
    }
    return false;
}

// --- PinContext -------------------------------------------------------------------

PinContext::PinContext(PKSPIN pin)
    : pin_(pin), filter_(ParentFilterContextOf(pin)),
      device_(static_cast<DeviceContext*>(KsGetDevice(pin)->Context))
{
    KeInitializeSpinLock(&cloneLock_);
    KeInitializeSpinLock(&processLock_);
}

const WAVEFORMATEX* WaveFormatOf(const KSDATAFORMAT* format, ULONG waveBytes)
{
    if (format == nullptr)
        return nullptr;
    ULONG offset;
    if (format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)
        offset = sizeof(KSDATAFORMAT);
    else if (format->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND)
        offset = offsetof(KSDATAFORMAT_DSOUND, BufferDesc.WaveFormatEx);
    else
        return nullptr;
    // The format's own size must cover what is read of it: a caller's
    // format is only as long as it says.
    if (format->FormatSize < offset + waveBytes)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<const BYTE*>(format) + offset);
}

WAVEFORMATEX* PinContext::StoreFormat(WAVEFORMATEX* stored)
{
    const WAVEFORMATEX* wave = WaveFormatOf(pin_->ConnectionFormat);
    if (wave == nullptr)
        return nullptr;
    ULONG bytes;
    // PCM and the two S/PDIF tags take 18 bytes, extensible takes 40, and any other tag is
    // refused.
    switch (wave->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
    case WAVE_FORMAT_WMA_SPDIF:
        bytes = sizeof(WAVEFORMATEX);
        break;
    case WAVE_FORMAT_EXTENSIBLE:
        bytes = sizeof(WAVEFORMATEXTENSIBLE);
        break;
    default:
        return nullptr;
    }
    if (WaveFormatOf(pin_->ConnectionFormat, bytes) == nullptr)
        return nullptr;
    // The copy starts zeroed, so a plain format leaves bytes 18 to 39 zero in the stored block.
    WAVEFORMATEXTENSIBLE copy{};
    std::memcpy(&copy, wave, bytes);
    if (stored != nullptr) {
        // A format change reuses the pin's block: the bag frees its blocks
        // only with the pin, so a block per change would pile up for as long
        // as the pin is open. The block is written whole, so that nothing of
        // a longer old format stays behind a plain new one.
        std::memcpy(stored, &copy, sizeof copy);
        return stored;
    }
    // A new block always has the extensible size, so a later format change can reuse it for either
    // size.
    auto* block = static_cast<WAVEFORMATEX*>(PoolAllocZeroed(sizeof copy));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &copy, sizeof copy);
    // The bag frees the block with the pin; when adding it fails, the block is freed here instead.
    if (!NT_SUCCESS(KsAddItemToObjectBag(pin_->Bag, block, nullptr))) {
        PoolFree(block);
        return nullptr;
    }
    return block;
}

// --- Lookups ------------------------------------------------------------------------

ContextObject* FilterContextOf(PIRP irp)
{
    // This is null when the IRP names no filter; the context is returned uncast.
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    return filter != nullptr ? static_cast<ContextObject*>(filter->Context) : nullptr;
}

PinContext* PinContextOf(PIRP irp)
{
    PKSPIN pin = KsGetPinFromIrp(irp);
    // This is null when the IRP names no pin, or while the pin's context is not yet a PinContext.
    return pin != nullptr ? dynamic_cast<PinContext*>(static_cast<ContextObject*>(pin->Context)) : nullptr;
}

FilterContext* ParentFilterContextOf(PKSPIN pin)
{
    PKSFILTER filter = KsPinGetParentFilter(pin);
    return filter != nullptr ? dynamic_cast<FilterContext*>(static_cast<ContextObject*>(filter->Context)) : nullptr;
}

// --- Factory registration ---------------------------------------------------------------

void SanitizeReferenceString(const WCHAR* name, WCHAR (&out)[kReferenceStringUnits + 1])
{
    SIZE_T written = 0;
    for (SIZE_T i = 0; i < kReferenceStringUnits && name[i] != 0; ++i) {
        WCHAR c = name[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<WCHAR>(c - u'a' + u'A');
        else if (c == 0x00A0)
            c = u'_';
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            out[written++] = c;
    }
    out[written] = 0;
}

NTSTATUS WriteInterfaceValues(PKSFILTERFACTORY factory, const WCHAR* friendlyName)
{
    // The Kernel Streaming proxy: user mode opens the interface through it.
    static const WCHAR kProxyClsid[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
    HANDLE key = nullptr;
    NTSTATUS status = IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), KEY_WRITE, &key);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"CLSID");
    // FriendlyName is written only when CLSID was; the key is closed on every path after opening.
    status = ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<WCHAR*>(kProxyClsid), sizeof kProxyClsid);
    if (NT_SUCCESS(status)) {
        SIZE_T bytes = 0;
        // The length is capped at 64 characters and excludes the terminator, which the write adds
        // back. For example, "Audio" measures 10 bytes and 12 are written.
        RtlStringCbLengthW(friendlyName, 64 * sizeof(WCHAR), &bytes);
        RtlInitUnicodeString(&name, u"FriendlyName");
        status = ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<WCHAR*>(friendlyName),
                               static_cast<ULONG>(bytes + sizeof(WCHAR)));
    }
    ZwClose(key);
    return status;
}

NTSTATUS AttachFactoryObject(FactoryObject* object)
{
    PKSFILTERFACTORY factory = object->Factory();
    if (factory == nullptr)
        return E_INVALIDARG;
    NTSTATUS status;
    {
        KsDeviceGuard guard(KsGetDevice(factory));
        // The bag takes the object while the device guard is held, with DeleteContext as its free
        // routine.
        status = KsAddItemToObjectBag(factory->Bag, object, &DeleteContext);
    }
    // Any failure from the bag is reported as STATUS_UNSUCCESSFUL.
    if (!NT_SUCCESS(status))
        return STATUS_UNSUCCESSFUL;
    // The context is set only once the bag owns the object, so a failed attach leaves the
    // factory's context as it was.
    factory->Context = object;
    return STATUS_SUCCESS;
}
