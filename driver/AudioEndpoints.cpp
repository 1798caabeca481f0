// The device's audio endpoints: one filter factory per stereo pair or named
// group of channels and one multichannel factory per direction with more
// than two channels, named for the system's audio stack; the display names of
// the pin-name categories; and, after a rate change, the stored formats the
// audio service keeps for this device's endpoints.
#include "AudioEndpoints.h"

#include "AudioFilterFactory.h"
#include "DeviceContext.h"

#include <cstring>

namespace {

// Channel kinds as they appear in the configuration's per-channel kind arrays; RequestDirection
// turns a line kind into channelKind 0 and either S/PDIF kind into channelKind 1.
constexpr ULONG kLineKind = 0x6C696E65;       // "line"
constexpr ULONG kSpdifKind = 0x73706466;      // "spdf"
constexpr ULONG kSpdifOutKind = 0x7370646F;   // "spdo"
// Start value of the multichannel kind summary; it stays -1 when no channel after the first is of
// a line or S/PDIF kind.
constexpr LONG kNoKind = -1;

// Used as both the lowest and the highest rate of every request when there is no device object or
// its rate table is empty.
constexpr ULONG kDefaultRate = 44100;
// Leading word of the longest endpoint name forms; the name builders drop it first when a name
// does not fit.
constexpr const WCHAR* kMaker = u"Corvane Professional";

// All rows share the last three fields, so categories differ only in the two values passed here.
#define MEDIA_CATEGORY(d1, d2) \
    GUID { d1, d2, 0x4684, { 0x80, 0x8A, 0x6E, 0x48, 0x1F, 0x5F, 0xA0, 0x41 } }

// category is what an endpoint is tagged with; key is the registry path, relative to the control
// set, under which WritePinNames stores the name; name is both the display text and what
// PinNameCategory matches.
struct PinName {
    GUID category;
    const WCHAR* key;
    const WCHAR* name;
};

// The pin-name categories and their display names, under the system's
// MediaCategories key.
const PinName kPinNames[] = {
    {MEDIA_CATEGORY(0x6E7982E0, 0x055C), u"\\MediaCategories\\{6E7982E0-055C-4684-808A-6E481F5FA041}", u"Multichannel"},
    {MEDIA_CATEGORY(0x6E7982E1, 0x055C), u"\\MediaCategories\\{6E7982E1-055C-4684-808A-6E481F5FA041}", u"Line 1/2"},
    {MEDIA_CATEGORY(0x6E7982E2, 0x055C), u"\\MediaCategories\\{6E7982E2-055C-4684-808A-6E481F5FA041}", u"Line 3/4"},
    {MEDIA_CATEGORY(0x6E7982E3, 0x055C), u"\\MediaCategories\\{6E7982E3-055C-4684-808A-6E481F5FA041}", u"Line 5/6"},
    {MEDIA_CATEGORY(0x6E7982E4, 0x055C), u"\\MediaCategories\\{6E7982E4-055C-4684-808A-6E481F5FA041}", u"Line 7/8"},
    {MEDIA_CATEGORY(0x6E7982EC, 0x055C), u"\\MediaCategories\\{6E7982EC-055C-4684-808A-6E481F5FA041}", u"Line 9/10"},
    {MEDIA_CATEGORY(0x6E7982ED, 0x055C), u"\\MediaCategories\\{6E7982ED-055C-4684-808A-6E481F5FA041}", u"Line 11/12"},
    {MEDIA_CATEGORY(0x6E7982EE, 0x055C), u"\\MediaCategories\\{6E7982EE-055C-4684-808A-6E481F5FA041}", u"Line 13/14"},
    {MEDIA_CATEGORY(0x6E7982EF, 0x055C), u"\\MediaCategories\\{6E7982EF-055C-4684-808A-6E481F5FA041}", u"Line 15/16"},
    {MEDIA_CATEGORY(0x6E7982F0, 0x055C), u"\\MediaCategories\\{6E7982F0-055C-4684-808A-6E481F5FA041}", u"Line 01/02"},
    {MEDIA_CATEGORY(0x6E7982F1, 0x055C), u"\\MediaCategories\\{6E7982F1-055C-4684-808A-6E481F5FA041}", u"Line 03/04"},
    {MEDIA_CATEGORY(0x6E7982F2, 0x055C), u"\\MediaCategories\\{6E7982F2-055C-4684-808A-6E481F5FA041}", u"Line 05/06"},
    {MEDIA_CATEGORY(0x6E7982F3, 0x055C), u"\\MediaCategories\\{6E7982F3-055C-4684-808A-6E481F5FA041}", u"Line 07/08"},
    {MEDIA_CATEGORY(0x6E7982F4, 0x055C), u"\\MediaCategories\\{6E7982F4-055C-4684-808A-6E481F5FA041}", u"Line 09/10"},
    {MEDIA_CATEGORY(0x6E7982E5, 0x055C), u"\\MediaCategories\\{6E7982E5-055C-4684-808A-6E481F5FA041}", u"ADAT"},
    {MEDIA_CATEGORY(0x6E7982E6, 0x055C), u"\\MediaCategories\\{6E7982E6-055C-4684-808A-6E481F5FA041}", u"S/PDIF"},
    {MEDIA_CATEGORY(0x6E7982E7, 0x055C), u"\\MediaCategories\\{6E7982E7-055C-4684-808A-6E481F5FA041}", u"Monitor"},
    {MEDIA_CATEGORY(0x6E7982E8, 0x055C), u"\\MediaCategories\\{6E7982E8-055C-4684-808A-6E481F5FA041}", u"ADAT (1)"},
    {MEDIA_CATEGORY(0x6E7982E9, 0x055C), u"\\MediaCategories\\{6E7982E9-055C-4684-808A-6E481F5FA041}", u"ADAT (2)"},
    {MEDIA_CATEGORY(0x6E7982EA, 0x055C), u"\\MediaCategories\\{6E7982EA-055C-4684-808A-6E481F5FA041}", u"ADAT (3)"},
    {MEDIA_CATEGORY(0x6E7982EB, 0x055C), u"\\MediaCategories\\{6E7982EB-055C-4684-808A-6E481F5FA041}", u"ADAT (4)"},
    {MEDIA_CATEGORY(0x6E7982EB, 0x155C), u"\\MediaCategories\\{6E7982EB-155C-4684-808A-6E481F5FA041}", u"Output"},
    {MEDIA_CATEGORY(0x6E7982EB, 0x255C), u"\\MediaCategories\\{6E7982EB-255C-4684-808A-6E481F5FA041}", u"Input"},
    {MEDIA_CATEGORY(0x6E7982E0, 0x2550), u"\\MediaCategories\\{6E7982E0-2550-4684-808A-6E481F5FA041}", u"Reamp Out 1/2"},
    {MEDIA_CATEGORY(0x6E7982E1, 0x2550), u"\\MediaCategories\\{6E7982E1-2550-4684-808A-6E481F5FA041}", u"Main Out 1/2"},
    {MEDIA_CATEGORY(0x6E7982E2, 0x2550), u"\\MediaCategories\\{6E7982E2-2550-4684-808A-6E481F5FA041}", u"Guitar In"},
    {MEDIA_CATEGORY(0x6E7982E3, 0x2550), u"\\MediaCategories\\{6E7982E3-2550-4684-808A-6E481F5FA041}", u"Mic In"},
    {MEDIA_CATEGORY(0x6E7982E4, 0x2550), u"\\MediaCategories\\{6E7982E4-2550-4684-808A-6E481F5FA041}", u"Rig In"},
    {MEDIA_CATEGORY(0x6E7982E5, 0x2550), u"\\MediaCategories\\{6E7982E5-2550-4684-808A-6E481F5FA041}", u"Line In"},
};
#undef MEDIA_CATEGORY

// Row indices into kPinNames: row 0 is Multichannel and row 15 is S/PDIF, so reordering the table
// means changing these and kLineRows with it.
constexpr ULONG kMultichannelRow = 0;
constexpr ULONG kSpdifRow = 15;
// Line pair k, with ten or fewer and with more than ten channels.
constexpr ULONG kLineRows[2][8] = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 6, 7, 8}};

const GUID* LinePairCategory(ULONG k, bool moreThanTen)
{
    return &kPinNames[kLineRows[moreThanTen ? 1 : 0][k < 7 ? k : 7]].category;
}

// The input and output S/PDIF tags both count, so one test covers either direction.
bool IsSpdifKind(ULONG kind)
{
    return kind == kSpdifKind || kind == kSpdifOutKind;
}

// One direction's slice of the configuration as RequestDirection reads it. When kinds is null
// every channel is read as kind 0, neither line nor S/PDIF. A non-zero groupCount makes the three
// group arrays, indexed in parallel, replace stereo pairs. deviceChannels is the count reported by
// the device object, while channelCount comes from the configuration.
struct Direction {
    bool capture;
    ULONG channelCount;
    const ULONG* kinds;
    ULONG groupCount;
    const ULONG* groupChannels;
    const WCHAR* const* groupNames;
    const GUID* const* groupCategories;
    ULONG deviceChannels;
};

} // namespace

// --- Names ------------------------------------------------------------------------------

void PairEndpointName(WCHAR (&name)[32], const WCHAR* product, bool capture, ULONG first)
{
    // Channel numbers are one-based, so a first channel of 2 gives "3-4".
    const int c = static_cast<int>(first + 1);
    const int d = c + 1;
    const WCHAR* formats[3] = {
        capture ? u"%s %s Stereo In %d-%d" : u"%s %s Stereo Out %d-%d",
        capture ? u"%s %s In %d-%d" : u"%s %s Out %d-%d",
        capture ? u"%s In %d-%d" : u"%s Out %d-%d",
    };
    // RtlStringCbPrintfW returns STATUS_BUFFER_OVERFLOW when it truncates, so any other status,
    // success or another failure, keeps the current form. Each fallback drops words until the name
    // fits the 32 units.
    if (RtlStringCbPrintfW(name, sizeof name, formats[0], kMaker, product, c, d) != STATUS_BUFFER_OVERFLOW)
        return;
    if (RtlStringCbPrintfW(name, sizeof name, formats[1], kMaker, product, c, d) != STATUS_BUFFER_OVERFLOW)
        return;
    // The shortest form is kept even if it is truncated as well.
    RtlStringCbPrintfW(name, sizeof name, formats[2], product, c, d);
}

void GroupEndpointName(WCHAR (&name)[32], const WCHAR* product, const WCHAR* group)
{
    // The full form has maker, product and group name; the fallback drops the maker.
    if (RtlStringCbPrintfW(name, sizeof name, u"%s %s %s", kMaker, product, group) != STATUS_BUFFER_OVERFLOW)
        return;
    RtlStringCbPrintfW(name, sizeof name, u"%s %s", product, group);
}

void MultichannelEndpointName(WCHAR (&name)[32], const WCHAR* product, bool capture)
{
    // Three forms, tried the same way as pair names: full wording, then "Multi", then "Multi"
    // without the maker.
    if (RtlStringCbPrintfW(name, sizeof name, capture ? u"%s %s Multichannel In" : u"%s %s Multichannel Out", kMaker,
                           product) != STATUS_BUFFER_OVERFLOW)
        return;
    if (RtlStringCbPrintfW(name, sizeof name, capture ? u"%s %s Multi In" : u"%s %s Multi Out", kMaker, product) !=
        STATUS_BUFFER_OVERFLOW)
        return;
    RtlStringCbPrintfW(name, sizeof name, capture ? u"%s Multi In" : u"%s Multi Out", product);
}

const GUID* PinNameCategory(const WCHAR* name)
{
    for (const PinName& row : kPinNames) {
        SIZE_T i = 0;
        while (row.name[i] != 0 && row.name[i] == name[i])
            ++i;
        if (row.name[i] == 0 && name[i] == 0)
            return &row.category;
    }
    return nullptr;
}

bool EndpointPathMatches(const WCHAR* first, const WCHAR* second)
{
    // An empty prefix matches any device id.
    if (first[0] == 0)
        return true;
    // Clearing bit 5 (0xDF) folds ASCII case, so 'a' (0x61) and 'A' (0x41) compare equal. The loop
    // stops at the end of the shorter string, which makes this a prefix test.
    for (SIZE_T i = 0; first[i] != 0 && second[i] != 0; ++i)
        if (((first[i] ^ second[i]) & 0xDF) != 0)
            return false;
    return true;
}

// --- Endpoints ----------------------------------------------------------------------------

namespace {

// request is taken by value, so each direction starts from the caller's shared fields (OS version,
// rate range, enable) and changes made here never reach the other direction.
void RequestDirection(DeviceContext& context, AudioFilterRequest request, const Direction& direction,
                      const WCHAR* product)
{
    request.isCapture = direction.capture ? 1 : 0;
    request.isSpdif = 0;
    // Line-pair names follow the device's reported channel count, not the configuration's.
    const bool moreThanTen = direction.deviceChannels > 10;
    // Only a device with at most two channels on both counts marks its first pair or group as the
    // default output; otherwise the multichannel endpoint below is the default.
    const bool smallDevice = direction.channelCount <= 2 && direction.deviceChannels <= 2;
    ULONG linePairs = 0;
    ULONG group = 0;
    for (ULONG c = 0; c < direction.channelCount;) {
        // If the groups run out before the channels do, the remaining channels get no endpoint.
        if (direction.groupCount != 0 && group >= direction.groupCount)
            break;
        const ULONG kind = direction.kinds != nullptr ? direction.kinds[c] : 0;
        request.firstChannel = c;
        request.isDefault = 0;
        if (kind == kLineKind)
            request.channelKind = 0;
        else if (IsSpdifKind(kind))
            request.channelKind = 1;
        // Group mode: the width, name and category come from the group arrays, and only the first
        // output group can be the default.
        if (direction.groupCount != 0) {
            request.channelCount = direction.groupChannels[group];
            GroupEndpointName(request.name, product, direction.groupNames[group]);
            request.isDefault = !direction.capture && group == 0 && smallDevice ? 1 : 0;
            request.category = direction.groupCategories[group];
            ++group;
        } else {
            // Pair mode always asks for two channels from c.
            request.channelCount = 2;
            PairEndpointName(request.name, product, direction.capture, c);
            if (IsSpdifKind(kind)) {
                request.category = &kPinNames[kSpdifRow].category;
            } else {
                // A channel of another kind is named as a line pair.
                request.isDefault = !direction.capture && linePairs == 0 && smallDevice ? 1 : 0;
                request.category = LinePairCategory(linePairs++, moreThanTen);
            }
        }
        // Only output endpoints are flagged as S/PDIF.
        request.isSpdif = !direction.capture && IsSpdifKind(kind) ? 1 : 0;
        // Reuses a disabled factory that matches the request, or creates a new one.
        context.EnableOrCreateAudioFilter(request);
        if (request.channelCount == 0)
            break; // a group without channels would never move on
        c += request.channelCount;
    }

    // Only a configuration with more than two channels in this direction gets the all-channel
    // endpoint, and on output it is always the default.
    if (direction.channelCount > 2) {
        MultichannelEndpointName(request.name, product, direction.capture);
        request.firstChannel = 0;
        request.channelCount = direction.channelCount;
        request.isDefault = direction.capture ? 0 : 1;
        request.isSpdif = 0;
        request.category = &kPinNames[kMultichannelRow].category;
        LONG summary = kNoKind;
        // Summarises the kinds from the second channel on: 0 when every line or S/PDIF channel
        // seen is line, 1 when all are S/PDIF, 3 when both occur. For example line, line, spdf
        // gives 0, 0, then 3. Any S/PDIF channel marks an output endpoint as S/PDIF.
        for (ULONG c = 1; c < direction.channelCount && direction.kinds != nullptr; ++c) {
            if (direction.kinds[c] == kLineKind) {
                summary = summary == kNoKind || summary == 0 ? 0 : 3;
            } else if (IsSpdifKind(direction.kinds[c])) {
                summary = summary == kNoKind || summary == 1 ? 1 : 3;
                request.isSpdif = direction.capture ? 0 : 1;
            }
        }
        request.channelKind = summary;
        context.EnableOrCreateAudioFilter(request);
    }
}

} // namespace

// Disables the existing audio factories, or all but the S/PDIF output ones in single-stream mode,
// then asks for the output endpoints before the input endpoints, and each request re-enables or
// creates a factory.
void DeviceContext::ApplyAudioEndpoints()
{
    AudioConfiguration configuration{};
    ReadAudioConfiguration(*this, &configuration);

    // A selector inside the stream table picks one output stream; a selector equal to or beyond
    // the count means the normal layout.
    if (configuration.outputStreamSelector < configuration.outputStreamCount) {
        // One output stream at a time (S/PDIF pass-through): the S/PDIF
        // endpoint follows the selected stream, everything else goes away.
        ULONG first = 0;
        // The selected stream's first channel is the sum of the channels of the streams before it:
        // with streams of 8 and 2 channels and selector 1, first is 8.
        for (ULONG i = 0; i < configuration.outputStreamSelector; ++i)
            first += configuration.outputStreams[i].channels;
        // The device guard is held for the whole walk of the child factory list.
        KsDeviceGuard guard(KsDevice());
        for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(KsDevice()); factory != nullptr;
             factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
            AudioFilterFactory* audio = AudioFilterFactory::OfFactory(factory);
            if (audio == nullptr)
                continue;
            const AudioFilterRequest& request = audio->Request();
            // Capture factories, and any factory whose channel kind is not S/PDIF, are disabled.
            if (request.channelKind != 1 || request.isCapture != 0) {
                audio->SetEnabled(false);
                continue;
            }
            // A factory that is already on the selected stream needs no change.
            if (request.firstChannel == first)
                continue;
            // The factory and every open pass-through pin of its filters are moved together, so
            // running streams follow the newly selected stream.
            audio->SetFirstChannel(first);
            for (PKSFILTER filter = KsFilterFactoryGetFirstChildFilter(factory); filter != nullptr;
                 filter = KsFilterGetNextSiblingFilter(filter)) {
                for (PKSPIN pin = KsFilterGetFirstChildPin(filter, AudioFilterFactory::GetPassThroughPinId());
                     pin != nullptr; pin = KsPinGetNextSiblingPin(pin)) {
                    // Pins whose context is not an AudioPin are left unchanged.
                    if (auto* context = dynamic_cast<AudioPin*>(static_cast<ContextObject*>(pin->Context)))
                        context->SetFirstChannel(first);
                }
            }
        }
    } else {
        DisableAudioFilterFactories();
    }

    // Without a device object the counts stay zero, the rate table stays empty and the product
    // name is empty.
    ULONG outputs = 0;
    ULONG inputs = 0;
    ULONG rateCount = 0;
    ULONG rates[UsbAudioDevice::kRateTableEntries];
    const WCHAR* product = u"";
    if (UsbAudioDevice* object = Device()) {
        object->GetChannelCounts(&outputs, &inputs);
        rateCount = object->GetRateTable(rates);
        product = object->GetProductNameW();
    }

    AudioFilterRequest request{};
    request.osVersion = GetOsVersion();
    // The table's first and last entries are taken as the lowest and highest rates.
    request.lowestRate = rateCount != 0 ? rates[0] : kDefaultRate;
    request.highestRate = rateCount != 0 ? rates[rateCount - 1] : kDefaultRate;
    request.enable = 1;

    RequestDirection(*this, request,
                     {false, configuration.outputChannelCount, configuration.outputChannelKinds,
                      configuration.outputGroupCount, configuration.outputGroupChannels,
                      configuration.outputGroupNames, configuration.outputGroupCategories, outputs},
                     product);
    RequestDirection(*this, request,
                     {true, configuration.inputChannelCount, configuration.inputChannelKinds,
                      configuration.inputGroupCount, configuration.inputGroupChannels, configuration.inputGroupNames,
                      configuration.inputGroupCategories, inputs},
                     product);
}

// Only disabled factories are taken, so when two requests in one pass match the same factory, the
// second finds it enabled and moves on, possibly to a new factory.
void DeviceContext::EnableOrCreateAudioFilter(const AudioFilterRequest& request)
{
    KsDeviceGuard guard(KsDevice());
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(KsDevice()); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        AudioFilterFactory* audio = AudioFilterFactory::OfFactory(factory);
        if (audio == nullptr || audio->IsEnabled() || !audio->Matches(request))
            continue;
        // The channel start, rate range and width are updated before the factory is enabled again.
        audio->SetFirstChannel(request.firstChannel);
        audio->UpdateRates(request.lowestRate, request.highestRate);
        audio->UpdateChannels(request.channelCount);
        audio->SetEnabled(true);
        return;
    }
    // An object whose registration failed serves no one: it is not kept.
    AudioFilterFactory* created = AudioFilterFactory::Create(*this, request);
    if (created != nullptr && created->Factory() == nullptr)
        delete created;
}

// Factories are disabled, not removed, so EnableOrCreateAudioFilter can reuse them; factories that
// are not audio factories are left alone.
void DeviceContext::DisableAudioFilterFactories()
{
    KsDeviceGuard guard(KsDevice());
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(KsDevice()); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        if (AudioFilterFactory* audio = AudioFilterFactory::OfFactory(factory))
            audio->SetEnabled(false);
    }
}

// Writes the pin-name table under the control set: each row gets Name as a string and a binary
// Display value of 0.
void DeviceContext::WritePinNames()
{
    for (const PinName& row : kPinNames) {
        SIZE_T bytes = 0;
        // The measured length is capped at 64 units and excludes the terminator; the write below
        // adds one unit so the terminator is stored too.
        RtlStringCbLengthW(row.name, 64 * sizeof(WCHAR), &bytes);
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, row.key, u"Name", REG_SZ, const_cast<WCHAR*>(row.name),
                              static_cast<ULONG>(bytes + sizeof(WCHAR)));
        ULONG display = 0;
        RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, row.key, u"Display", REG_BINARY, &display, sizeof display);
    }
}

// --- Stored endpoint formats ------------------------------------------------------------------

namespace {

// Capture and render roots of the Windows audio endpoint store; each subkey is one endpoint whose
// Properties subkey holds the values read below.
constexpr const WCHAR* kEndpointRoots[] = {
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture",
    u"\\Registry\\Machine\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render",
};
// Property value holding the endpoint's device id, which is compared against this device's
// hardware id prefix.
constexpr const WCHAR* kDeviceIdValue = u"{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
// The three stored formats that are rewritten; only the third also has its bit depth checked.
constexpr const WCHAR* kFormatValues[] = {
    u"{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0",
    u"{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0",
    u"{3d6e1656-2e50-4c4c-8d85-d0acae3c6c68},2",
};
// The device id is compared from here on: it starts with the enumerator's
// instance prefix ("{1}.").
constexpr SIZE_T kDeviceIdSkip = 4;
// Byte size of the path and device-id buffers, and the data room of QueryValue's record.
constexpr SIZE_T kPathBytes = 351;
// Size of the enumeration buffer; it also bounds the subkey name array in RewriteEndpointFormats.
constexpr ULONG kKeyInformationBytes = 536;
// Per-format buffer; QueryValue accepts at most 56 bytes of it, which is this size minus two
// ULONGs.
constexpr ULONG kFormatBytes = 64;
// A stored format: a 32-bit type tag and size, then the wave format.
constexpr ULONG kRateOffset = 12;
// After the 8-byte header, the WAVEFORMATEX fields put the average bytes per second at 16, the
// block align at 20 and the bits per sample at 22; the average is rewritten as rate times block
// align.
constexpr ULONG kAverageOffset = 16;
constexpr ULONG kAlignOffset = 20;
constexpr ULONG kBitsOffset = 22;

// memcpy reads the field at any byte offset, whatever its alignment.
ULONG ReadULong(const BYTE* data, ULONG offset)
{
    ULONG value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

USHORT ReadUShort(const BYTE* data, ULONG offset)
{
    USHORT value;
    std::memcpy(&value, data + offset, sizeof value);
    return value;
}

// Missing is only STATUS_OBJECT_NAME_NOT_FOUND; every other failure is Failed, and RewriteEndpoint
// treats the two differently.
enum class ValueRead { Read, Missing, Failed };

// One value of the key into `buffer` (its data, its type and length), the
// way a direct query stores a value; a value longer than the buffer fails.
ValueRead QueryValue(HANDLE key, const WCHAR* name, BYTE* buffer, ULONG bufferBytes, ULONG* type, ULONG* length)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    // The record has room for kPathBytes of data; ZwQueryValueKey fails on a larger value, which
    // is reported as Failed.
    alignas(8) BYTE record[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + kPathBytes];
    ULONG returned = 0;
    const NTSTATUS status =
        ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, record, sizeof record, &returned);
    if (status == STATUS_OBJECT_NAME_NOT_FOUND)
        return ValueRead::Missing;
    const auto* information = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(record);
    // Data that fits the record but not the caller's buffer fails as well, and in that case
    // nothing is copied.
    if (!NT_SUCCESS(status) || information->DataLength > bufferBytes)
        return ValueRead::Failed;
    std::memcpy(buffer, information->Data, information->DataLength);
    *type = information->Type;
    *length = information->DataLength;
    return ValueRead::Read;
}

// Rewrites the stored formats of one endpoint's property key.
void RewriteEndpoint(const WCHAR* path, const WCHAR* prefix, ULONG rate, WCHAR* deviceId)
{
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    // The key is only read here; the rewritten formats go back through RtlWriteRegistryValue with
    // the absolute path.
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return;

    // Nothing of the previous endpoint may carry over: an endpoint without a
    // device id of its own is not this device's.
    std::memset(deviceId, 0, kPathBytes);
    BYTE formats[3][kFormatBytes] = {};
    ULONG types[3] = {};
    ULONG lengths[3] = {};
    ULONG idType = 0;
    ULONG idLength = 0;
    // The device id must be present and a REG_SZ; it is read into one byte less than the cleared
    // buffer, so zeroed bytes stay after it.
    bool ok = QueryValue(key, kDeviceIdValue, reinterpret_cast<BYTE*>(deviceId), kPathBytes - 1, &idType,
                         &idLength) == ValueRead::Read &&
              idType == REG_SZ;
    // A missing format is left alone; one too long for its buffer fails the
    // whole endpoint, as the query of all four values would.
    for (ULONG i = 0; ok && i < 3; ++i)
        ok = QueryValue(key, kFormatValues[i], formats[i], kFormatBytes - 2 * sizeof(ULONG), &types[i], &lengths[i]) !=
             ValueRead::Failed;
    // The key is closed before the comparison and the writes.
    ZwClose(key);
    // An id shorter than the skipped prefix cannot match. Comparison starts after the prefix, and
    // an empty hardware id prefix accepts every endpoint.
    if (!ok || std::char_traits<WCHAR>::length(deviceId) < kDeviceIdSkip ||
        !EndpointPathMatches(prefix, deviceId + kDeviceIdSkip))
        return;

    for (ULONG i = 0; i < 3; ++i) {
        BYTE* data = formats[i];
        // Formats too short to reach the bits field are skipped, including missing ones, whose
        // length stayed 0.
        if (lengths[i] < kBitsOffset + sizeof(USHORT))
            continue;
        const ULONG stored = ReadULong(data, kRateOffset);
        // A third format whose bits field is not 32 is written back even when its rate already
        // matches.
        const bool rewriteBits = i == 2 && ReadUShort(data, kBitsOffset) != 32;
        // A stored rate of 0 is left as it is.
        if (stored == 0 || (stored == rate && !rewriteBits))
            continue;
        // For example, a block align of 8 at 48000 Hz gives an average of 384000 bytes per second.
        const ULONG average = rate * ReadUShort(data, kAlignOffset);
        std::memcpy(data + kRateOffset, &rate, sizeof rate);
        std::memcpy(data + kAverageOffset, &average, sizeof average);
        // The value is written back with its original type and length; only the rate and average
        // fields change.
        RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, path, kFormatValues[i], types[i], data, lengths[i]);
    }
}

} // namespace

// Walks every endpoint under both roots and rewrites those whose device id matches this device. It
// returns the last status seen: a root that fails to open leaves its error, and a full enumeration
// leaves the status that ended it.
NTSTATUS DeviceContext::RewriteEndpointFormats(ULONG rate)
{
    auto* path = static_cast<WCHAR*>(PoolAllocZeroed(kPathBytes + 1));
    auto* deviceId = static_cast<WCHAR*>(PoolAllocZeroed(kPathBytes + 1));
    if (path == nullptr || deviceId == nullptr) {
        PoolFree(path);
        PoolFree(deviceId);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Each root overwrites status, so the capture root's result is replaced by the render root's.
    NTSTATUS status = STATUS_SUCCESS;
    for (const WCHAR* root : kEndpointRoots) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, root);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        HANDLE key = nullptr;
        status = ZwOpenKey(&key, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, &attributes);
        if (!NT_SUCCESS(status))
            continue;
        // The enumeration buffer comes from paged pool and is freed once per root.
        auto* information = static_cast<KEY_BASIC_INFORMATION*>(PoolAllocZeroed(kKeyInformationBytes, PagedPool));
        if (information == nullptr) {
            ZwClose(key);
            continue;
        }
        // Enumeration stops at the first failing status, which includes running past the last
        // subkey.
        for (ULONG index = 0;; ++index) {
            ULONG returned = 0;
            status = ZwEnumerateKey(key, index, KeyBasicInformation, information, kKeyInformationBytes, &returned);
            if (!NT_SUCCESS(status))
                break;
            // NameLength is in bytes, and the name is not terminated.
            const SIZE_T units = information->NameLength / sizeof(WCHAR);
            // One unit larger than the longest name the buffer can hold, so a copied name always
            // ends in a zero; longer names are skipped.
            WCHAR subkey[(kKeyInformationBytes - offsetof(KEY_BASIC_INFORMATION, Name)) / sizeof(WCHAR) + 1] = {};
            if (units >= sizeof subkey / sizeof(WCHAR))
                continue;
            std::memcpy(subkey, information->Name, units * sizeof(WCHAR));
            // The path is cleared for each subkey so no tail of a longer previous path stays
            // behind.
            std::memset(path, 0, kPathBytes + 1);
            // Builds root\subkey\Properties; a subkey whose path does not fit kPathBytes is
            // skipped.
            if (!NT_SUCCESS(RtlStringCbCopyW(path, kPathBytes, root)) ||
                !NT_SUCCESS(RtlStringCbCatW(path, kPathBytes, u"\\")) ||
                !NT_SUCCESS(RtlStringCbCatW(path, kPathBytes, subkey)) ||
                !NT_SUCCESS(RtlStringCbCatW(path, kPathBytes, u"\\Properties")))
                continue;
            // deviceId is scratch space shared by every endpoint and cleared inside
            // RewriteEndpoint.
            RewriteEndpoint(path, HardwareIdPrefix(), rate, deviceId);
        }
        PoolFree(information);
        ZwClose(key);
    }
    PoolFree(path);
    PoolFree(deviceId);
    return status;
}
