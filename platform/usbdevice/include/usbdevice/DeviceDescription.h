// What a simulated device tells the host about itself: its descriptors as
// the bytes it sends, and where it is plugged in. The product's description
// and its variants come from BuildProductDescription; tests that need a
// broken device edit the bytes afterwards.
#pragma once

#include "usbdevice/UsbDeviceExport.h"

#include "usbioctl.h"
#include "usbspec.h"

#include <map>
#include <string>
#include <vector>

namespace velmora::usbdevice {

using Bytes = std::vector<UCHAR>;

// The product's USB ids and release (bcdDevice 0x1234 reads as firmware 12.3.4).
constexpr USHORT kProductVendorId = 0x2B7A;
constexpr USHORT kProductProductId = 0x0107;
constexpr USHORT kProductRelease = 0x1234;

// Endpoint addresses of the product and its variants.
constexpr UCHAR kAudioOutEndpoint = 0x01;
constexpr UCHAR kAudioInEndpoint = 0x81;
constexpr UCHAR kFeedbackEndpoint = 0x83;
constexpr UCHAR kMidiOutEndpoint = 0x02;
constexpr UCHAR kMidiInEndpoint = 0x82;

// String descriptor indexes.
constexpr UCHAR kManufacturerString = 1;
constexpr UCHAR kProductString = 2;
constexpr USHORT kLanguageEnglishUs = 0x0409;

struct DeviceDescription {
    Bytes device;                      // the device descriptor
    std::vector<Bytes> configurations; // each whole, wTotalLength bytes
    std::map<UCHAR, Bytes> strings;    // whole string descriptors by index; 0 is the language list
    bool highSpeed = false;
    USB_TOPOLOGY_ADDRESS topology{};

    USHORT VendorId() const;
    USHORT ProductId() const;
};

// The knobs of the product's description. Defaults give the product itself:
// full-speed audio class 1 with an audio-control interface (no endpoint),
// streaming interface 1 whose alternate setting 1 holds the OUT endpoint
// (FORMAT_TYPE I, 4 channels, 2-byte subframes, 44100 and 48000 Hz), and a
// MIDI-streaming interface with a bulk OUT and a bulk IN endpoint, 2 cables
// each way.
struct ProductOptions {
    USHORT vendorId = kProductVendorId;
    USHORT productId = kProductProductId;
    USHORT release = kProductRelease;
    bool highSpeed = false;
    UCHAR audioInterval = 1; // bInterval of the audio endpoints; at high speed 1-4 gives 8, 4, 2, 1 packets per ms
    std::vector<ULONG> rates = {44100, 48000};
    UCHAR outputChannels = 4;
    UCHAR subframeSize = 2;
    UCHAR bitResolution = 16;
    UCHAR inputChannels = 0;       // not 0: a capture streaming interface after the playback one
    bool explicitFeedback = false; // the OUT endpoint asynchronous, with a feedback IN endpoint beside it
    bool midi = true;
    int configurationCount = 1; // further configurations repeat the first under the next value
    std::u16string manufacturer = u"Corvane Professional";
    std::u16string product = u"Velmora";
};

VELMORA_USBDEVICE_API DeviceDescription BuildProductDescription(const ProductOptions& options = {});

// Ways a device's descriptors can be broken, as broken or hostile devices
// send them. Each changes the bytes of a description in place.
enum class Malformation {
    ZeroLengthDescriptor,      // a bLength 0 descriptor after the streaming format
    OverrunningDescriptor,     // the last descriptor's bLength runs past wTotalLength
    TotalLengthBelowHeader,    // wTotalLength 4
    ShortInterfaceDescriptor,  // the streaming alternate setting 1's interface descriptor cut to 5 bytes
    MistypedDeviceDescriptor,  // byte 1 of the device descriptor is not 1
    UnreadableProductString,   // the device stalls the product string
    ShortProductString,        // the product string's bLength is 1
    ZeroChannels,              // the OUT format has 0 channels
    ZeroSubframeSize,          // the OUT format has 0-byte subframes
};
VELMORA_USBDEVICE_API void Break(DeviceDescription& description, Malformation malformation);
VELMORA_USBDEVICE_API const char* ToString(Malformation malformation);

// A string descriptor of `text` (bLength = 2 + 2 * characters).
VELMORA_USBDEVICE_API Bytes StringDescriptor(const std::u16string& text);

// The device's hardware ids as the hub reports them: a multi-string of
// "USB\VID_vvvv&PID_pppp&REV_rrrr" and "USB\VID_vvvv&PID_pppp", each
// zero-terminated, with a second zero at the end.
VELMORA_USBDEVICE_API std::u16string HardwareIds(const DeviceDescription& description);

// Writes descriptors one after another into a configuration; Finish fills in
// wTotalLength and bNumInterfaces (the distinct interface numbers seen).
class VELMORA_USBDEVICE_API ConfigurationWriter {
public:
    explicit ConfigurationWriter(UCHAR configurationValue);

    ConfigurationWriter& Interface(UCHAR number, UCHAR alternateSetting, UCHAR endpoints, UCHAR interfaceClass,
                                   UCHAR subClass, UCHAR protocol = 0);
    // The 9-byte audio form when `audioForm`, else the standard 7 bytes.
    ConfigurationWriter& Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacketSize, UCHAR interval,
                                  bool audioForm = true, UCHAR refresh = 0, UCHAR synchAddress = 0);
    // A class-specific descriptor: bLength and the type are put in front of `body`.
    ConfigurationWriter& ClassSpecific(UCHAR descriptorType, const Bytes& body);
    // Bytes as they stand, for descriptors a test breaks on purpose.
    ConfigurationWriter& Raw(const Bytes& bytes);

    Bytes Finish();

private:
    Bytes bytes_;
    std::vector<UCHAR> interfaceNumbers_;
};

} // namespace velmora::usbdevice
