// Class-specific codes of the USB audio and MIDI streaming classes. Drivers
// read these descriptors as raw bytes (their layout differs between class
// versions and by bLength); the byte positions are given where they are used.
#pragma once

#include "WinTypes.h"

constexpr UCHAR USB_DEVICE_CLASS_AUDIO = 0x01;
constexpr UCHAR USB_DEVICE_CLASS_HUMAN_INTERFACE = 0x03;
constexpr UCHAR USB_DEVICE_CLASS_VENDOR_SPECIFIC = 0xFF;

constexpr UCHAR USB_AUDIO_SUBCLASS_AUDIOCONTROL = 0x01;
constexpr UCHAR USB_AUDIO_SUBCLASS_AUDIOSTREAMING = 0x02;
constexpr UCHAR USB_AUDIO_SUBCLASS_MIDISTREAMING = 0x03;

// Class-specific descriptor types.
constexpr UCHAR USB_AUDIO_CS_INTERFACE = 0x24;
constexpr UCHAR USB_AUDIO_CS_ENDPOINT = 0x25;

// Audio-control interface descriptor subtypes (byte 2).
constexpr UCHAR USB_AUDIO_AC_HEADER = 0x01;
constexpr UCHAR USB_AUDIO_AC_INPUT_TERMINAL = 0x02;
constexpr UCHAR USB_AUDIO_AC_OUTPUT_TERMINAL = 0x03;

// Audio-streaming interface descriptor subtypes (byte 2).
constexpr UCHAR USB_AUDIO_AS_GENERAL = 0x01;
constexpr UCHAR USB_AUDIO_FORMAT_TYPE = 0x02;

// Format types (byte 3 of FORMAT_TYPE).
constexpr UCHAR USB_AUDIO_FORMAT_TYPE_I = 0x01;
constexpr UCHAR USB_AUDIO_FORMAT_TYPE_III = 0x03;

// Class-specific endpoint subtype (byte 2 of CS_ENDPOINT).
constexpr UCHAR USB_AUDIO_EP_GENERAL = 0x01;

// MIDI-streaming interface descriptor subtypes (byte 2).
constexpr UCHAR USB_MIDI_MS_HEADER = 0x01;
constexpr UCHAR USB_MIDI_IN_JACK = 0x02;
constexpr UCHAR USB_MIDI_OUT_JACK = 0x03;
constexpr UCHAR USB_MIDI_MS_GENERAL = 0x01;

// Class requests (bRequest).
constexpr UCHAR USB_AUDIO_SET_CUR = 0x01;
constexpr UCHAR USB_AUDIO_GET_CUR = 0x81;
constexpr UCHAR USB_AUDIO_SET_MIN = 0x02;
constexpr UCHAR USB_AUDIO_GET_MIN = 0x82;
constexpr UCHAR USB_AUDIO_SET_MAX = 0x03;
constexpr UCHAR USB_AUDIO_GET_MAX = 0x83;

// Endpoint control selector of the sampling frequency (high byte of wValue);
// its value is 3 bytes, the rate in Hz, little-endian.
constexpr UCHAR USB_AUDIO_SAMPLING_FREQ_CONTROL = 0x01;
