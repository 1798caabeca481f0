/*
 * Builds the device's module tree: a device with three generated leaf modules. A traits record
 * describes each leaf with its class name, its source file for errors, its offset from the root's
 * first ID, its error lines and a function for its defaults. One template body serves all three
 * leaves. On numbering it checks that a leaf sits at the root's first ID plus its offset; it
 * refuses or throws on IDs outside the leaf's run, and sends special IDs to the device before
 * translating them. Each class's Create constructs the object and then finishes it: OnCreate for a
 * leaf, child creation for the device.
 */
#include "DeviceModules.h"

#include "DeviceCommunicationInterface.h"
#include "EngineValues.h"

#include "ObjectBase/Exception.h"

using HV::ParamDescriptor;
using HV::RCPtr;
using HV::Variant;

namespace {

constexpr std::int32_t kClockSourceSpdif = 0x73706466;  // 'spdf'
// The source line reported by every invalid FirstParamID error.
constexpr int kSetFirstParamIDLine = 72;

// Throws a logic_error with no message, naming the leaf's class and operation, its source file and
// the given line.
void ThrowLeafError(const GeneratedLeafTraits& traits, const char* operation, int line)
{
    const std::string function = std::string(traits.className) + "::" + operation;
    HV::ThrowError<std::logic_error>({}, function, traits.sourceFile, line);
}

void ThrowInvalidFirstParamID(const char* className, const char* sourceFile)
{
    const std::string function = std::string(className) + "::SetFirstParamID";
    HV::ThrowError<std::logic_error>({"Invalid FirstParamID"}, function, sourceFile, kSetFirstParamIDLine);
}

// The FirstParamID of the tree that `parent` belongs to, or `fallback`
// when there is no tree yet to check against.
std::int32_t RootFirstParamID(LParameterizedModule* parent, std::int32_t fallback)
{
    return parent != nullptr ? parent->GetTopModule()->GetFirstParamID() : fallback;
}

Variant VersionsDefault(std::uint32_t)
{
    return Variant();
}

// Offsets here count from this module's first ID, which lies at device offset 2, so adding that
// offset turns them into device offsets. Offset 0 maps to 2 and gives a buffer size of 256; offset
// 6 maps to 8 and falls through to the clock status, true.
Variant DriverStandardPropertiesDefault(std::uint32_t offset)
{
    switch (offset + DeviceParamOffset::kBufferSize) {
    case DeviceParamOffset::kBufferSize:
        return HV::MakeInt32Value(256);
    case DeviceParamOffset::kBufferSizeRange:
        return HV::MakeListValue({HV::MakeInt32Value(64), HV::MakeInt32Value(4096), HV::MakeInt32Value(32)});
    case DeviceParamOffset::kSampleRate:
        return HV::MakeDoubleValue(44100.0);
    case DeviceParamOffset::kSampleRateList:
        // Two leading values, then the rates.
        return HV::MakeListValue({HV::MakeInt32Value(0), HV::MakeBoolValue(false), HV::MakeDoubleValue(44100.0)});
    case DeviceParamOffset::kClockSourceIndex:
        return HV::MakeInt32Value(0);
    case DeviceParamOffset::kClockSourceList:
        return HV::MakeListValue({HV::MakeListValue({HV::MakeInt32Value(0), HV::MakeInt32Value(kClockSourceSpdif)})});
    default:
        return HV::MakeBoolValue(true);  // the clock status
    }
}

Variant AudioStatusDefault(std::uint32_t)
{
    return HV::MakeBoolValue(false);
}

} // namespace

// The offsets from the root match the header's numbering: versions at 0, driver standard
// properties at 2, audio status at 9.
const GeneratedLeafTraits kVersionsTraits = {
    "LVersions", "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Versions",
    DeviceParamOffset::kVersions, kSetFirstParamIDLine, 96, 170, 224, &VersionsDefault};
const GeneratedLeafTraits kDriverStandardPropertiesTraits = {
    "LDriverStandardProperties", "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\DriverStandardProperties",
    DeviceParamOffset::kBufferSize, kSetFirstParamIDLine, 121, 220, 320, &DriverStandardPropertiesDefault};
const GeneratedLeafTraits kAudioStatusTraits = {
    "LAudioStatus", "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\AudioStatus",
    DeviceParamOffset::kAudioStatus, kSetFirstParamIDLine, 96, 170, 224, &AudioStatusDefault};

int SpecialParamTranslator::Translate(const ParamDescriptor&, const Variant&, ParamDescriptor& translated,
                                      Variant& translatedValue) const
{
    // The input is ignored: the answer is the ID just below this module's run with an empty value,
    // plus -1, which makes SetParamValueLocal return 1 after the write to the device.
    translated = ParamDescriptor(m_module->GetFirstParamID() - 1, Variant());
    translatedValue.Clear();
    return -1;
}

// --- Generated leaves --------------------------------------------------------

template <class Interface, const GeneratedLeafTraits& Traits>
void LGeneratedLeaf<Interface, Traits>::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID,
                                                         std::int32_t index)
{
    // The expected ID is the root's first ID plus this leaf's offset: with a root first ID of
    // 1000, driver standard properties must get 1002, and 1003 throws. Without a parent, the
    // fallback makes the expected ID equal the given one, so the check passes.
    const std::int32_t expected = RootFirstParamID(parent, firstParamID - Traits.offsetFromRoot) + Traits.offsetFromRoot;
    if (firstParamID != expected)
        ThrowInvalidFirstParamID(Traits.className, Traits.sourceFile);
    // The numbering is stored only after the check passes.
    this->StoreNumbering(parent, firstParamID, index);
}

template <class Interface, const GeneratedLeafTraits& Traits>
int LGeneratedLeaf<Interface, Traits>::SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value,
                                                           bool fromDevice)
{
    // A negative ID that is not a special one is refused with -1.
    if (descriptor.ID < 0) {
        if (!IsSpecialParamID(descriptor.ID))
            return -1;
        // A write that did not come from the device is first sent to it through the root's
        // communication, and the result is not checked. Nothing is sent when the top module is not
        // a root or has no communication.
        if (!fromDevice) {
            if (auto* root = dynamic_cast<IRootModule*>(this->GetTopModule())) {
                if (const RCPtr<LDeviceCommunicationInterface> communication = root->GetDeviceCommunication())
                    communication->SetParamValue(descriptor, value);
            }
        }
        ParamDescriptor translated;
        Variant translatedValue;
        // A failed translation ends the write with 1, after the send to the device.
        if (m_translator.Translate(descriptor, value, translated, translatedValue) < 0)
            return 1;
        // A translated ID outside this module's run is a logic error and throws.
        if (!this->OwnsParamID(translated.ID))
            ThrowLeafError(Traits, "SetParamValueLocal", Traits.setParamValueLocalLine);
        return LParameterizedModule::SetParamValueLocal(translated, translatedValue, fromDevice);
    }
    // A non-negative ID outside the run is refused with -1, whereas the reads below throw.
    if (!this->OwnsParamID(descriptor.ID))
        return -1;
    return LParameterizedModule::SetParamValueLocal(descriptor, value, fromDevice);
}

template <class Interface, const GeneratedLeafTraits& Traits>
Variant LGeneratedLeaf<Interface, Traits>::GetParamValueLocal(const ParamDescriptor& descriptor)
{
    // Reads only this module's own IDs; any other ID throws.
    if (!this->OwnsParamID(descriptor.ID))
        ThrowLeafError(Traits, "GetParamValueLocal", Traits.getParamValueLocalLine);
    return LParameterizedModule::GetParamValueLocal(descriptor);
}

template <class Interface, const GeneratedLeafTraits& Traits>
int LGeneratedLeaf<Interface, Traits>::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    return LParameterizedModule::SetParamValueChild(descriptor, value);
}

template <class Interface, const GeneratedLeafTraits& Traits>
Variant LGeneratedLeaf<Interface, Traits>::GetParamValueChild(const ParamDescriptor& descriptor)
{
    return LParameterizedModule::GetParamValueChild(descriptor);
}

template <class Interface, const GeneratedLeafTraits& Traits>
Variant LGeneratedLeaf<Interface, Traits>::GetParamValueDefault(std::int32_t id)
{
    if (!this->OwnsParamID(id))
        ThrowLeafError(Traits, "GetParamValueDefault", Traits.getParamValueDefaultLine);
    // The default comes from the traits function, by offset into the run. For audio status at
    // first ID 1009, ID 1010 gives offset 1 and the value false.
    return Traits.defaultAt(ParamOffset(id, this->GetFirstParamID()));
}

// The member bodies are defined only in this file, so the three leaves are instantiated here.
template class LGeneratedLeaf<IVersions, kVersionsTraits>;
template class LGeneratedLeaf<IDriverStandardProperties, kDriverStandardPropertiesTraits>;
template class LGeneratedLeaf<IAudioStatus, kAudioStatusTraits>;

template <class Leaf>
static RCPtr<Leaf> CreateLeaf()
{
    RCPtr<Leaf> leaf(new Leaf());
    // OnCreate runs before the leaf is handed out.
    leaf->OnCreate();
    return leaf;
}

RCPtr<LVersions> LVersions::Create()
{
    return CreateLeaf<LVersions>();
}

RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create()
{
    return CreateLeaf<LDriverStandardProperties>();
}

RCPtr<LAudioStatus> LAudioStatus::Create()
{
    return CreateLeaf<LAudioStatus>();
}

// --- LDevice -----------------------------------------------------------------

RCPtr<LDevice> LDevice::Create()
{
    RCPtr<LDevice> device(new LDevice());
    // The children are created here without numbering; their IDs come from SetFirstParamID.
    device->CreateChildren();
    return device;
}

void LDevice::CreateChildren()
{
    m_versions = LVersions::Create();
    m_driverStandardProperties = LDriverStandardProperties::Create();
    m_audioStatus = LAudioStatus::Create();
}

void LDevice::SetFirstParamID(LParameterizedModule* parent, std::int32_t firstParamID, std::int32_t index)
{
    // The device sits at offset 0, so its first ID must equal the root's; without a parent the
    // check always passes. The base then numbers the children.
    if (firstParamID != RootFirstParamID(parent, firstParamID))
        ThrowInvalidFirstParamID("LDevice", "..\\..\\DeviceControl\\GeneratedCode\\Engine\\Src\\Device");
    IDevice::SetFirstParamID(parent, firstParamID, index);
}

// The parent owns the device, so it outlives every call that comes up
// through it: no counted hold is needed on this path of every read and write.
int LDevice::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    return LParameterizedModule::SetParamValueChild(descriptor, value);
}

Variant LDevice::GetParamValueChild(const ParamDescriptor& descriptor)
{
    return LParameterizedModule::GetParamValueChild(descriptor);
}

RCPtr<IVersions> LDevice::GetVersionsModule()
{
    return m_versions;
}

RCPtr<IDriverStandardProperties> LDevice::GetDriverStandardPropertiesModule()
{
    return m_driverStandardProperties;
}

RCPtr<IAudioStatus> LDevice::GetAudioStatusModule()
{
    return m_audioStatus;
}
