// The product's descriptors and their variants.
#include "usbdevice/DeviceDescription.h"

#include "usbaudio.h"

#include <algorithm>
#include <cstdio>

namespace velmora::usbdevice {

namespace {

// Writes a 16-bit value low byte first at `at` and `at + 1`, so the buffer must already hold at
// least `at + 2` bytes. Finish and Break use it to patch wTotalLength at offset 2.
void PutWord(Bytes& bytes, std::size_t at, USHORT value)
{
    bytes[at] = static_cast<UCHAR>(value);
    bytes[at + 1] = static_cast<UCHAR>(value >> 8);
}

// Two bytes, low byte first: for example 0x0110 becomes {0x10, 0x01}.
Bytes Le16(USHORT value) { return {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8)}; }

// Three bytes, low byte first, and bits above 23 are dropped. For example 44100 (0x00AC44) becomes
// {0x44, 0xAC, 0x00}.
Bytes Le24(ULONG value)
{
    return {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16)};
}

// Concatenates the parts in the order given. An empty part adds nothing, and an empty list gives
// an empty vector.
Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// FORMAT_TYPE I, audio class 1 form: bFormatType, bNrChannels, bSubframeSize,
// bBitResolution, bSamFreqType (the number of discrete rates), 3 bytes each.
Bytes FormatTypeOne(UCHAR channels, UCHAR subframeSize, UCHAR bits, const std::vector<ULONG>& rates)
{
    // The subtype leads the body because ClassSpecific prepends bLength and bDescriptorType. With
    // two rates the body is 6 + 2 × 3 = 12 bytes and the descriptor 14. The count byte comes from
    // rates.size(), so it matches the entries appended below.
    Bytes body = {USB_AUDIO_FORMAT_TYPE, USB_AUDIO_FORMAT_TYPE_I, channels, subframeSize, bits,
                  static_cast<UCHAR>(rates.size())};
    for (ULONG rate : rates) {
        const Bytes le = Le24(rate);
        body.insert(body.end(), le.begin(), le.end());
    }
    return body;
}

// Packet room for the fastest rate, 5 % over for a feedback-driven stream
// and one frame more for the fractional frames.
USHORT AudioPacketSize(const ProductOptions& options, UCHAR channels)
{
    // With no rates listed the size is worked out for 48000.
    const ULONG fastest = options.rates.empty() ? 48000 : *std::max_element(options.rates.begin(), options.rates.end());
    // Integer arithmetic: at 48000, 48000 × 105 / 100000 = 50 (50.4 truncated), plus 1 gives 51
    // frames per millisecond. At 44100 it gives 46 + 1 = 47.
    ULONG framesPerMs = fastest * 105 / 100000 + 1;
    if (options.highSpeed) {
        // Packets per millisecond at high speed: bInterval is clamped to 1..4, giving 8, 4, 2 or 1
        // packets.
        const ULONG packetsPerMs = 8u >> (std::clamp<UCHAR>(options.audioInterval, 1, 4) - 1);
        // Rounds the division up, so no packet falls short: 51 frames over 8 micro-frames gives
        // (51 + 7) / 8 = 7 frames per packet.
        framesPerMs = (framesPerMs + packetsPerMs - 1) / packetsPerMs;
    }
    // Bytes per packet. For example, full speed at 48000 with 2 channels of 3-byte subframes gives
    // 51 × 2 × 3 = 306.
    return static_cast<USHORT>(framesPerMs * channels * options.subframeSize);
}

// One streaming interface: alternate setting 0 without endpoints, alternate
// setting 1 with the data endpoint (and the feedback endpoint beside an
// asynchronous OUT endpoint).
void StreamingInterface(ConfigurationWriter& writer, const ProductOptions& options, UCHAR number, bool input,
                        UCHAR terminalLink)
{
    // Only the OUT direction can carry explicit feedback; an IN stream never gets a feedback
    // endpoint.
    const UCHAR channels = input ? options.inputChannels : options.outputChannels;
    const bool feedback = !input && options.explicitFeedback;
    // Alternate setting 0 has no endpoints, so selecting it takes no bus bandwidth.
    writer.Interface(number, 0, 0, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    // Alternate setting 1 declares two endpoints when the feedback endpoint is present, otherwise
    // one.
    writer.Interface(number, 1, feedback ? 2 : 1, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    // AS_GENERAL, class 1 form: bTerminalLink, bDelay, wFormatTag PCM.
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE, Join({{USB_AUDIO_AS_GENERAL, terminalLink, 1}, Le16(0x0001)}));
    // Both directions list the same subframe size, resolution and rates and differ only in channel
    // count.
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                         FormatTypeOne(channels, options.subframeSize, options.bitResolution, options.rates));
    // An IN stream and a feedback-driven OUT stream are asynchronous; an OUT stream without
    // feedback is adaptive.
    const UCHAR sync = input || feedback ? USB_ENDPOINT_SYNC_ASYNCHRONOUS : USB_ENDPOINT_SYNC_ADAPTIVE;
    // The 9-byte audio form is used with bRefresh 0. bSynchAddress names the feedback endpoint
    // only when there is one.
    writer.Endpoint(input ? kAudioInEndpoint : kAudioOutEndpoint, USB_ENDPOINT_TYPE_ISOCHRONOUS | sync,
                    AudioPacketSize(options, channels), options.audioInterval, true, 0,
                    feedback ? kFeedbackEndpoint : 0);
    // EP_GENERAL: bmAttributes bit 0 = sampling frequency control.
    writer.ClassSpecific(USB_AUDIO_CS_ENDPOINT, {USB_AUDIO_EP_GENERAL, 0x01, 0, 0, 0});
    // The feedback endpoint follows the data endpoint and its EP_GENERAL in the same alternate
    // setting. The device's own firmware view pairs them by that placement.
    if (feedback) {
        // 10.14 samples per frame in 3 bytes at full speed, 16.16 per
        // micro-frame in 4 bytes at high speed; refreshed every 2^3 frames.
        writer.Endpoint(kFeedbackEndpoint, USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_USAGE_FEEDBACK,
                        options.highSpeed ? 4 : 3, options.highSpeed ? 4 : 1, true, 3, 0);
    }
}

// Builds one MIDI streaming interface with alternate setting 0 and two bulk endpoints. The jack
// IDs are numbered so that each endpoint's MS_GENERAL lists one set of embedded jacks.
void MidiInterface(ConfigurationWriter& writer, UCHAR number)
{
    // With two cables the IN jacks are 1 and 2 and the OUT jacks are 3 and 4.
    constexpr UCHAR kCables = 2;
    // Two endpoints: one bulk OUT and one bulk IN.
    writer.Interface(number, 0, 2, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_MIDISTREAMING);
    // MS header; wTotalLength of the class-specific block is not checked by hosts.
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE, Join({{USB_MIDI_MS_HEADER}, Le16(0x0100), Le16(0)}));
    // Embedded IN jacks 1..n take what the host sends; embedded OUT jacks
    // n+1..2n carry what the device sends.
    for (UCHAR cable = 0; cable < kCables; ++cable)
        writer.ClassSpecific(USB_AUDIO_CS_INTERFACE, {USB_MIDI_IN_JACK, 0x01, static_cast<UCHAR>(1 + cable), 0});
    // Each OUT jack has one input pin, wired to pin 1 of the IN jack of the same cable. For
    // example, OUT jack 3 is sourced from IN jack 1 and OUT jack 4 from IN jack 2.
    for (UCHAR cable = 0; cable < kCables; ++cable)
        writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                             {USB_MIDI_OUT_JACK, 0x01, static_cast<UCHAR>(1 + kCables + cable), 1,
                              static_cast<UCHAR>(1 + cable), 1, 0});
    // OUT before IN, as the product lists them.
    writer.Endpoint(kMidiOutEndpoint, USB_ENDPOINT_TYPE_BULK, 64, 0);
    // The OUT endpoint is associated with the embedded IN jacks 1 and 2.
    writer.ClassSpecific(USB_AUDIO_CS_ENDPOINT, {USB_MIDI_MS_GENERAL, kCables, 1, 2});
    writer.Endpoint(kMidiInEndpoint, USB_ENDPOINT_TYPE_BULK, 64, 0);
    // The IN endpoint is associated with the embedded OUT jacks 3 and 4.
    writer.ClassSpecific(USB_AUDIO_CS_ENDPOINT, {USB_MIDI_MS_GENERAL, kCables, 3, 4});
}

// Interface numbers are 0 for control, 1 for playback and 2 for capture. MIDI takes the next free
// number, so the numbers stay contiguous whichever interfaces are present.
Bytes Configuration(const ProductOptions& options, UCHAR value)
{
    ConfigurationWriter writer(value);
    const bool inputs = options.inputChannels != 0;
    const UCHAR playback = 1;
    const UCHAR capture = 2;
    // Without inputs, MIDI moves down to 2 so that no number is left unused.
    const UCHAR midi = inputs ? 3 : 2;

    // Audio control: header, then a USB-streaming input terminal and a
    // speaker output terminal per direction. No interrupt endpoint.
    writer.Interface(0, 0, 0, USB_DEVICE_CLASS_AUDIO, USB_AUDIO_SUBCLASS_AUDIOCONTROL);
    // The header lists the streaming interfaces it controls: bInCollection is 1 or 2, followed by
    // their numbers. Capture's number is appended below only when inputs exist.
    Bytes header = Join({{USB_AUDIO_AC_HEADER}, Le16(0x0100), Le16(0), {static_cast<UCHAR>(inputs ? 2 : 1), playback}});
    if (inputs)
        header.push_back(capture);
    // This wTotalLength is left 0; only the configuration's wTotalLength is patched, by Finish.
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE, header);
    // Input terminal 1 (USB streaming) -> output terminal 2 (speaker).
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                         Join({{USB_AUDIO_AC_INPUT_TERMINAL, 1}, Le16(0x0101), {0, options.outputChannels}, Le16(0),
                               {0, 0}}));
    // The output terminal names input terminal 1 as its source (bSourceID 1).
    writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                         Join({{USB_AUDIO_AC_OUTPUT_TERMINAL, 2}, Le16(0x0301), {0, 1, 0}}));
    // The capture path exists only when inputChannels is non-zero.
    if (inputs) {
        // Input terminal 3 (line in) -> output terminal 4 (USB streaming).
        writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                             Join({{USB_AUDIO_AC_INPUT_TERMINAL, 3}, Le16(0x0603), {0, options.inputChannels},
                                   Le16(0), {0, 0}}));
        // Output terminal 4 takes terminal 3 as its source.
        writer.ClassSpecific(USB_AUDIO_CS_INTERFACE,
                             Join({{USB_AUDIO_AC_OUTPUT_TERMINAL, 4}, Le16(0x0101), {0, 3, 0}}));
    }
    // terminalLink ties each streaming interface to its USB-streaming terminal: input terminal 1
    // for playback and output terminal 4 for capture.
    StreamingInterface(writer, options, playback, false, 1);
    if (inputs)
        StreamingInterface(writer, options, capture, true, 4);
    if (options.midi)
        MidiInterface(writer, midi);
    // Finish fills in wTotalLength and the number of distinct interfaces.
    return writer.Finish();
}

} // namespace

// idVendor sits at bytes 8 and 9, low byte first. A device descriptor shorter than 10 bytes reads
// as 0.
USHORT DeviceDescription::VendorId() const
{
    return device.size() >= 10 ? static_cast<USHORT>(device[8] | device[9] << 8) : 0;
}

// idProduct sits at bytes 10 and 11; it reads as 0 when they are missing.
USHORT DeviceDescription::ProductId() const
{
    return device.size() >= 12 ? static_cast<USHORT>(device[10] | device[11] << 8) : 0;
}

// wTotalLength (bytes 2 and 3) and bNumInterfaces (byte 4) stay 0 until Finish patches them. Byte
// 5 is the configuration value that SELECT_CONFIGURATION matches on.
ConfigurationWriter::ConfigurationWriter(UCHAR configurationValue)
{
    // bmAttributes 0x80 (bus powered), 100 mA.
    bytes_ = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 0, configurationValue, 0, 0x80, 50};
}

// Appends a 9-byte interface descriptor with iInterface 0. An interface number is counted only
// once, however many alternate settings it has: playback's alternate settings 0 and 1 count as one
// interface.
ConfigurationWriter& ConfigurationWriter::Interface(UCHAR number, UCHAR alternateSetting, UCHAR endpoints,
                                                    UCHAR interfaceClass, UCHAR subClass, UCHAR protocol)
{
    bytes_.insert(bytes_.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alternateSetting, endpoints,
                                 interfaceClass, subClass, protocol, 0});
    if (std::find(interfaceNumbers_.begin(), interfaceNumbers_.end(), number) == interfaceNumbers_.end())
        interfaceNumbers_.push_back(number);
    return *this;
}

// Writes the 7-byte standard form, or the 9-byte audio form with bRefresh and bSynchAddress
// appended. maxPacketSize goes out low byte first.
ConfigurationWriter& ConfigurationWriter::Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize,
                                                   UCHAR interval, bool audioForm, UCHAR refresh,
                                                   UCHAR synchAddress)
{
    bytes_.insert(bytes_.end(), {static_cast<UCHAR>(audioForm ? 9 : 7), USB_ENDPOINT_DESCRIPTOR_TYPE, address,
                                 attributes, static_cast<UCHAR>(maxPacketSize),
                                 static_cast<UCHAR>(maxPacketSize >> 8), interval});
    if (audioForm)
        bytes_.insert(bytes_.end(), {refresh, synchAddress});
    return *this;
}

// bLength is the body size plus 2, so the body must stay below 254 bytes for bLength to fit its
// byte.
ConfigurationWriter& ConfigurationWriter::ClassSpecific(UCHAR descriptorType, const Bytes& body)
{
    bytes_.push_back(static_cast<UCHAR>(body.size() + 2));
    bytes_.push_back(descriptorType);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
}

// The bytes go in with no length prefix. They still count toward wTotalLength in Finish, but not
// toward bNumInterfaces.
ConfigurationWriter& ConfigurationWriter::Raw(const Bytes& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Works on a copy, so the writer's bytes keep zeros in the patched fields and Finish can be called
// again after more appends.
Bytes ConfigurationWriter::Finish()
{
    Bytes done = bytes_;
    PutWord(done, 2, static_cast<USHORT>(done.size()));
    done[4] = static_cast<UCHAR>(interfaceNumbers_.size());
    return done;
}

// UTF-16LE with no terminator. For example, "Ab" gives {6, type, 'A', 0, 'b', 0}. More than 126
// code units would not fit bLength.
Bytes StringDescriptor(const std::u16string& text)
{
    Bytes bytes = {static_cast<UCHAR>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<UCHAR>(c));
        bytes.push_back(static_cast<UCHAR>(c >> 8));
    }
    return bytes;
}

DeviceDescription BuildProductDescription(const ProductOptions& options)
{
    DeviceDescription description;
    description.highSpeed = options.highSpeed;
    // bNumConfigurations is one byte, and at least one configuration is always built.
    const int configurations = std::clamp(options.configurationCount, 1, 255);
    // Makes the 18-byte device descriptor. bcdUSB is 2.00 at high speed and 1.10 otherwise. Class,
    // subclass and protocol are 0, bMaxPacketSize0 is 64, and iSerialNumber is 0, so no serial
    // string is offered.
    description.device = Join({{18, USB_DEVICE_DESCRIPTOR_TYPE},
                               Le16(options.highSpeed ? 0x0200 : 0x0110),
                               {0, 0, 0, 64},
                               Le16(options.vendorId),
                               Le16(options.productId),
                               Le16(options.release),
                               {kManufacturerString, kProductString, 0, static_cast<UCHAR>(configurations)}});
    // All configurations have the same content and differ only in bConfigurationValue, which runs
    // from 1 to the count.
    for (int i = 0; i < configurations; ++i)
        description.configurations.push_back(Configuration(options, static_cast<UCHAR>(i + 1)));
    // String 0 is the language list, holding a single language ID.
    description.strings[0] = Join({{4, USB_STRING_DESCRIPTOR_TYPE}, Le16(kLanguageEnglishUs)});
    description.strings[kManufacturerString] = StringDescriptor(options.manufacturer);
    description.strings[kProductString] = StringDescriptor(options.product);
    // Host controller at PCI 0:20.0, root hub port 3, no hub between.
    description.topology.PciBusNumber = 0;
    description.topology.PciDeviceNumber = 20;
    description.topology.PciFunctionNumber = 0;
    description.topology.RootHubPortNumber = 3;
    return description;
}

namespace {

// Offsets of every descriptor of a configuration, walking while the bytes allow.
std::vector<std::size_t> DescriptorOffsets(const Bytes& configuration)
{
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    while (at + 2 <= configuration.size() && configuration[at] >= 2) {
        offsets.push_back(at);
        at += configuration[at];
    }
    return offsets;
}

// The offset of the first descriptor after `from` for which `match` holds.
template <typename Match>
std::size_t FindDescriptor(const Bytes& configuration, std::size_t from, Match match)
{
    // Walks the whole configuration again on each call. `match` receives a pointer to a
    // descriptor's first byte.
    for (std::size_t at : DescriptorOffsets(configuration)) {
        if (at >= from && match(&configuration[at]))
            return at;
    }
    // Returns the configuration's size when nothing matches, so callers that index with the result
    // expect a match.
    return configuration.size();
}

// Finds the first interface descriptor with number 1 and alternate setting 1, which in the built
// configuration is playback's streaming setting.
std::size_t StreamingAlternateOne(const Bytes& configuration)
{
    return FindDescriptor(configuration, 0, [](const UCHAR* d) {
        return d[1] == USB_INTERFACE_DESCRIPTOR_TYPE && d[2] == 1 && d[3] == 1;
    });
}

// The first FORMAT_TYPE after that setting is the playback format.
std::size_t OutFormat(const Bytes& configuration)
{
    return FindDescriptor(configuration, StreamingAlternateOne(configuration), [](const UCHAR* d) {
        return d[1] == USB_AUDIO_CS_INTERFACE && d[2] == USB_AUDIO_FORMAT_TYPE;
    });
}

} // namespace

// Any value outside the listed cases yields "?".
const char* ToString(Malformation malformation)
{
    switch (malformation) {
    case Malformation::ZeroLengthDescriptor: return "zero-length descriptor";
    case Malformation::OverrunningDescriptor: return "descriptor running past wTotalLength";
    case Malformation::TotalLengthBelowHeader: return "wTotalLength below the header";
    case Malformation::ShortInterfaceDescriptor: return "short interface descriptor";
    case Malformation::MistypedDeviceDescriptor: return "mistyped device descriptor";
    case Malformation::UnreadableProductString: return "unreadable product string";
    case Malformation::ShortProductString: return "product string with bLength 1";
    case Malformation::ZeroChannels: return "format with 0 channels";
    case Malformation::ZeroSubframeSize: return "format with 0-byte subframes";
    }
    return "?";
}

// Device and string damage is applied once and returns. Every other kind is applied to each
// configuration in turn.
void Break(DeviceDescription& description, Malformation malformation)
{
    switch (malformation) {
    case Malformation::MistypedDeviceDescriptor:
        // The device descriptor keeps its length but carries the configuration type.
        description.device[1] = USB_CONFIGURATION_DESCRIPTOR_TYPE;
        return;
    case Malformation::UnreadableProductString:
        // With the entry gone, a GET_DESCRIPTOR for the product string stalls.
        description.strings.erase(kProductString);
        return;
    case Malformation::ShortProductString:
        description.strings[kProductString] = {1, USB_STRING_DESCRIPTOR_TYPE};
        return;
    default:
        break;
    }
    // Each kind below expects the configuration built by BuildProductDescription, with a playback
    // format present.
    for (Bytes& configuration : description.configurations) {
        switch (malformation) {
        case Malformation::ZeroLengthDescriptor: {
            // Inserts a 4-byte descriptor with bLength 0 directly after the playback format, at
            // the format's offset plus its own bLength. wTotalLength is then raised, so the
            // zero-length entry lies inside the declared total.
            const std::size_t format = OutFormat(configuration);
            configuration.insert(configuration.begin() + static_cast<std::ptrdiff_t>(format + configuration[format]),
                                 {0, USB_AUDIO_CS_INTERFACE, 0, 0});
            PutWord(configuration, 2, static_cast<USHORT>(configuration.size()));
            break;
        }
        case Malformation::OverrunningDescriptor:
            // The last descriptor's bLength becomes 0xF0, so it claims bytes beyond the end.
            // wTotalLength is left as it was.
            configuration[DescriptorOffsets(configuration).back()] = 0xF0;
            break;
        case Malformation::TotalLengthBelowHeader:
            // A total of 4 is less than the 9-byte configuration header.
            PutWord(configuration, 2, 4);
            break;
        case Malformation::ShortInterfaceDescriptor: {
            // Cut to 5 bytes: its endpoint count and class are gone.
            const std::size_t at = StreamingAlternateOne(configuration);
            // Removes bytes 5 to 8 of the playback streaming interface descriptor: class,
            // subclass, protocol and iInterface. wTotalLength then follows the shortened size.
            configuration.erase(configuration.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                configuration.begin() + static_cast<std::ptrdiff_t>(at + 9));
            configuration[at] = 5;
            PutWord(configuration, 2, static_cast<USHORT>(configuration.size()));
            break;
        }
        case Malformation::ZeroChannels:
            // Offset 4 of the format descriptor is bNrChannels.
            configuration[OutFormat(configuration) + 4] = 0;
            break;
        case Malformation::ZeroSubframeSize:
            // Offset 5 of the format descriptor is bSubframeSize.
            configuration[OutFormat(configuration) + 5] = 0;
            break;
        default:
            break;
        }
    }
}

// Builds two IDs, the more specific one with the release first. Each ends with a NUL and the list
// ends with one more, giving the usual double-NUL multi-string layout.
std::u16string HardwareIds(const DeviceDescription& description)
{
    char first[64];
    char second[64];
    // bcdDevice is read from bytes 12 and 13, or taken as 0 when the descriptor is shorter.
    const unsigned release = description.device.size() >= 14
                                 ? static_cast<unsigned>(description.device[12] | description.device[13] << 8)
                                 : 0;
    std::snprintf(first, sizeof first, "USB\\VID_%04X&PID_%04X&REV_%04X", description.VendorId(),
                  description.ProductId(), release);
    std::snprintf(second, sizeof second, "USB\\VID_%04X&PID_%04X", description.VendorId(), description.ProductId());
    std::u16string ids;
    // The formatted IDs are ASCII, so each char is widened one to one.
    for (const char* id : {first, second}) {
        for (const char* c = id; *c != 0; ++c)
            ids.push_back(static_cast<char16_t>(*c));
        ids.push_back(u'\0');
    }
    ids.push_back(u'\0');
    return ids;
}

} // namespace velmora::usbdevice
