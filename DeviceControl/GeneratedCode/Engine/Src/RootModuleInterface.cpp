/*
 * Organizes device modules into a parent-linked tree that maps parameter IDs to the module owning
 * them and routes parameter reads, writes, cached values and notifications through that tree.
 * Numbering runs top-down: the root stores its first parameter ID and hands the same ID to its
 * device, which gives each child a fixed offset from it. Lookups by ID also run top-down, with
 * each level picking a child by the ID's offset from its own first ID. Values, cached values and
 * notifications climb the other way, from a module through m_parent until an override answers or
 * the top is reached. The root's SetParamValue and GetParamValue switch to the cache while offline
 * and otherwise pair the local module with the device communication.
 */
#include "RootModuleInterface.h"

#include "DeviceCommunicationInterface.h"

#include "ObjectBase/Exception.h"

using HV::ConstRCPtr;
using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

namespace {

// Source label passed to every error thrown from this file.
constexpr const char* kInterfaceSource = "device\\devicecontrol\\generatedcode\\engine\\inc\\RootModuleInterface";

// Modules without parameters of their own are reached only by special IDs.
void CheckParamlessAccess(const LParameterizedModule& module, std::int32_t id, const char* function, int line)
{
    // A module with one or more parameters passes any ID; only a parameterless one is limited to
    // special IDs.
    if (module.GetParamCount() == 0 && !IsSpecialParamID(id))
        HV::ThrowError<std::logic_error>({}, function, kInterfaceSource, line);
}

} // namespace

// --- LParameterizedModule ----------------------------------------------------

void LParameterizedModule::StoreNumbering(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index)
{
    // Only records the numbering; overrides call this first and then number their own children
    // from the stored first ID.
    m_parent = parent;
    m_firstParamID = firstParamID;
    m_moduleIndex = index;
}

void LParameterizedModule::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index)
{
    StoreNumbering(parent, firstParamID, index);
}

LParameterizedModule* LParameterizedModule::GetTopModule()
{
    // Climbs m_parent until a module without a parent; an unparented module is its own top.
    LParameterizedModule* top = this;
    while (top->m_parent != nullptr)
        top = top->m_parent;
    return top;
}

ConstRCPtr<LParameterizedModule> LParameterizedModule::GetConstModule(std::int32_t id)
{
    // Goes through the virtual GetModule, so an overriding class's range routing also serves const
    // lookups.
    return GetModule(id);
}

RCPtr<LParameterizedModule> LParameterizedModule::GetModule(std::int32_t)
{
    // A leaf answers for every ID with itself; the root and device narrow the ID by range before
    // it gets here.
    return RCPtr<LParameterizedModule>(this);
}

int LParameterizedModule::SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value, bool)
{
    CheckParamlessAccess(*this, descriptor.ID, "LParameterizedModule::SetParamValueLocal", 102);
    // The flag is not used; the write climbs through the parent's SetParamValueChild, and a module
    // with no parent returns -1.
    return m_parent != nullptr ? m_parent->SetParamValueChild(descriptor, value) : -1;
}

Variant LParameterizedModule::GetParamValueLocal(const ParamDescriptor& descriptor)
{
    CheckParamlessAccess(*this, descriptor.ID, "LParameterizedModule::GetParamValueLocal", 116);
    // With no parent the read yields an empty Variant.
    return m_parent != nullptr ? m_parent->GetParamValueChild(descriptor) : Variant();
}

int LParameterizedModule::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    // Each level without an override passes the write up, so it ends at the first ancestor that
    // overrides this or at the top, which returns -1.
    return m_parent != nullptr ? m_parent->SetParamValueChild(descriptor, value) : -1;
}

Variant LParameterizedModule::GetParamValueChild(const ParamDescriptor& descriptor)
{
    return m_parent != nullptr ? m_parent->GetParamValueChild(descriptor) : Variant();
}

Variant LParameterizedModule::GetParamValueDefault(std::int32_t)
{
    // No default is kept here; every ID gets an empty Variant.
    return Variant();
}

void LParameterizedModule::OnConnected() {}

void LParameterizedModule::OnSecondBroadcast() {}

int LParameterizedModule::DefaultAnswer(std::int32_t)
{
    // Every ID gets 1 here.
    return 1;
}

void LParameterizedModule::NotifyParent(std::int32_t kind, std::int32_t id, const Variant& value, void* context)
{
    // With OnChildNotify calling NotifyParent again, a notification climbs the whole chain unless
    // some override stops it; at the top it is dropped.
    if (m_parent != nullptr)
        m_parent->OnChildNotify(kind, id, value, context);
}

void LParameterizedModule::OnChildNotify(std::int32_t kind, std::int32_t id, const Variant& value, void* context)
{
    NotifyParent(kind, id, value, context);
}

int LParameterizedModule::SetCachedParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Cached values are kept above the module: requests climb the chain, and an unparented module
    // reports E_FAIL or an empty Variant.
    return m_parent != nullptr ? m_parent->SetCachedParamValue(descriptor, value) : E_FAIL;
}

Variant LParameterizedModule::GetCachedParamValue(const ParamDescriptor& descriptor)
{
    return m_parent != nullptr ? m_parent->GetCachedParamValue(descriptor) : Variant();
}

// --- IRootModule -------------------------------------------------------------

void IRootModule::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index)
{
    // The device is numbered from the root's own first ID, with the root as parent and index 0, so
    // both ranges start at the same ID.
    StoreNumbering(parent, firstParamID, index);
    if (const RCPtr<IDevice> device = GetDeviceModule())
        device->SetFirstParamID(this, firstParamID, 0);
}

RCPtr<LParameterizedModule> IRootModule::GetModule(std::int32_t id)
{
    // IDs whose offset from the root's first ID reaches kDeviceParamCount belong to no module here
    // and yield null.
    if (ParamOffset(id, GetFirstParamID()) >= kDeviceParamCount)
        return RCPtr<LParameterizedModule>();
    const RCPtr<IDevice> device = GetDeviceModule();
    return device ? device->GetModule(id) : RCPtr<LParameterizedModule>();
}

void IRootModule::OnConnected()
{
    // Each event goes to the device, which passes it to its children in turn; a missing device
    // means nothing happens.
    if (const RCPtr<IDevice> device = GetDeviceModule())
        device->OnConnected();
}

void IRootModule::OnSecondBroadcast()
{
    if (const RCPtr<IDevice> device = GetDeviceModule())
        device->OnSecondBroadcast();
}

ConstRCPtr<LParameterizedModule> IRootModule::GetSpecialModule(std::int32_t id)
{
    // Const entry to SpecialModuleFor, which yields null here, so special IDs resolve only where
    // an override supplies a module.
    return SpecialModuleFor(id);
}

RCPtr<LParameterizedModule> IRootModule::SpecialModuleFor(std::int32_t)
{
    return RCPtr<LParameterizedModule>();
}

int IRootModule::SetParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Offline, the write lands in the cache only and nothing reaches the device.
    if (IsOffline())
        return SetCachedParamValue(descriptor, value);
    const RCPtr<LDeviceCommunicationInterface> communication = GetDeviceCommunication();
    // A negative ID that is not special has no module and goes straight to the communication, or
    // fails with E_FAIL when there is none.
    if (descriptor.ID < 0 && !IsSpecialParamID(descriptor.ID))
        return communication ? communication->SetParamValue(descriptor, value) : E_FAIL;
    // Special IDs resolve through SpecialModuleFor and all others through the range lookup.
    const RCPtr<LParameterizedModule> module =
        IsSpecialParamID(descriptor.ID) ? SpecialModuleFor(descriptor.ID) : GetModule(descriptor.ID);
    // The local update's result is discarded and a missing module only skips it; the caller gets
    // the communication's result.
    if (module)
        module->SetParamValueLocal(descriptor, value, false);
    return communication ? communication->SetParamValue(descriptor, value) : E_FAIL;
}

int IRootModule::GetParamValue(const ParamDescriptor& descriptor, Variant& value)
{
    // Offline reads come from the cache and always report success.
    if (IsOffline()) {
        value = GetCachedParamValue(descriptor);
        return 0;
    }
    const ConstRCPtr<LParameterizedModule> module = GetConstModule(descriptor.ID);
    // No owning module clears the output and reports E_FAIL.
    if (!module) {
        value.Clear();
        return E_FAIL;
    }
    // GetParamValueLocal is not const, hence the cast; in the base class it checks paramless
    // access and then climbs to the parent.
    value = const_cast<LParameterizedModule*>(module.Get())->GetParamValueLocal(descriptor);
    return 0;
}

ConstRCPtr<IDevice> IRootModule::GetDevice()
{
    return GetDeviceModule();
}

// --- IDevice -----------------------------------------------------------------

void IDevice::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index)
{
    // Children get first ID plus kVersions, kBufferSize and kAudioStatus respectively, each with
    // the device as parent and index 0; absent children are skipped.
    StoreNumbering(parent, firstParamID, index);
    if (const RCPtr<IVersions> versions = GetVersionsModule())
        versions->SetFirstParamID(this, firstParamID + DeviceParamOffset::kVersions, 0);
    if (const RCPtr<IDriverStandardProperties> properties = GetDriverStandardPropertiesModule())
        properties->SetFirstParamID(this, firstParamID + DeviceParamOffset::kBufferSize, 0);
    if (const RCPtr<IAudioStatus> status = GetAudioStatusModule())
        status->SetFirstParamID(this, firstParamID + DeviceParamOffset::kAudioStatus, 0);
}

RCPtr<LParameterizedModule> IDevice::GetModule(std::int32_t id)
{
    // Offsets below kBufferSize pick the versions module, below kAudioStatus the driver
    // properties, below kDeviceParamCount the audio status, and any other offset none.
    const std::uint32_t offset = ParamOffset(id, GetFirstParamID());
    RCPtr<LParameterizedModule> child;
    if (offset < static_cast<std::uint32_t>(DeviceParamOffset::kBufferSize))
        child = GetVersionsModule();
    else if (offset < static_cast<std::uint32_t>(DeviceParamOffset::kAudioStatus))
        child = GetDriverStandardPropertiesModule();
    else if (offset < kDeviceParamCount)
        child = GetAudioStatusModule();
    // The chosen child finishes the lookup, so a child with children of its own can narrow the ID
    // further.
    return child ? child->GetModule(id) : RCPtr<LParameterizedModule>();
}

void IDevice::OnConnected()
{
    // Children hear the event in a fixed order: versions, driver properties, then audio status;
    // OnSecondBroadcast keeps the same order.
    if (const RCPtr<IVersions> versions = GetVersionsModule())
        versions->OnConnected();
    if (const RCPtr<IDriverStandardProperties> properties = GetDriverStandardPropertiesModule())
        properties->OnConnected();
    if (const RCPtr<IAudioStatus> status = GetAudioStatusModule())
        status->OnConnected();
}

void IDevice::OnSecondBroadcast()
{
    if (const RCPtr<IVersions> versions = GetVersionsModule())
        versions->OnSecondBroadcast();
    if (const RCPtr<IDriverStandardProperties> properties = GetDriverStandardPropertiesModule())
        properties->OnSecondBroadcast();
    if (const RCPtr<IAudioStatus> status = GetAudioStatusModule())
        status->OnSecondBroadcast();
}

ConstRCPtr<IVersions> IDevice::GetVersions()
{
    // Const views of the child accessors; each is null when the child is absent.
    return GetVersionsModule();
}

ConstRCPtr<IDriverStandardProperties> IDevice::GetDriverStandardProperties()
{
    return GetDriverStandardPropertiesModule();
}

ConstRCPtr<IAudioStatus> IDevice::GetAudioStatus()
{
    return GetAudioStatusModule();
}
