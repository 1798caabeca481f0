#pragma once

#include "Utilities/Storage/StringT.h"

#include <cstdint>

namespace HV {

// A key as the framework passes it around: a code word holding a virtual key
// or a character with modifier and key-down bits, which side of each modifier
// is held, and whether the key was down before.
struct KeyCode
{
    // Code-word bits.
    static constexpr std::uint32_t kCharacterMask = 0x0000FFFF;
    static constexpr std::uint32_t kVirtualKeyMask = 0x00FF0000;
    static constexpr std::uint32_t kCtrl = 0x01000000;
    static constexpr std::uint32_t kShift = 0x02000000;
    static constexpr std::uint32_t kAlt = 0x04000000;
    static constexpr std::uint32_t kCommand = 0x08000000;
    static constexpr std::uint32_t kReserved = 0x10000000;
    static constexpr std::uint32_t kKeyDown = 0x20000000;
    static constexpr std::uint32_t kEmpty = 0x80000000;

    // Modifier flags of keyboard messages.
    static constexpr std::uint32_t kFlagCtrl = 0x0001;
    static constexpr std::uint32_t kFlagShift = 0x0008;
    static constexpr std::uint32_t kFlagAlt = 0x0040;
    static constexpr std::uint32_t kFlagCommand = 0x0200;
    static constexpr std::uint32_t kFlagReserved = 0x1000;

    std::uint32_t code = kEmpty;
    std::uint32_t sideMask = 0;
    std::uint8_t previousState = 0;

    // A key message: the virtual key (low 8 bits) with the modifiers of
    // `flags` and the key-down bit when down.
    static KeyCode FromVirtualKey(std::uint32_t virtualKey, bool down, std::uint8_t previousState,
                                  std::uint32_t flags);
    // A character message: the character (low 16 bits) with the modifiers of
    // `flags`, never down.
    static KeyCode FromCharacter(std::uint32_t character, std::uint32_t flags);
    // The text form of a binding: "Alt+VKEY_F4", "Ctrl+A", "[65]"; the empty
    // code for an empty text.
    static KeyCode FromString(const String& text);
    // The virtual key of a "VKEY_" name; 0 for a name not in the table.
    static std::uint32_t LookUpVirtualKey(const String& name);
    // The text a user reads: the modifiers ("Ctrl+Alt+Shift+Cmd+"), then the
    // key's display name, or a character (1-26 as "Ctrl+A" to "Ctrl+Z").
    // Display names exist once the first name has been looked up.
    static String ToString(std::uint32_t code);
    // Tests see the process as before its first name lookup.
    static void ForgetKeyTablesForTesting();

    bool IsEmpty() const { return (code & kEmpty) != 0; }
    std::uint32_t GetVirtualKey() const { return (code & kVirtualKeyMask) >> 16; }
    bool IsKeyDown() const { return GetVirtualKey() != 0 && !IsEmpty() && (code & kKeyDown) != 0; }

    // Virtual keys and the empty code compare exactly; characters compare
    // without Shift and Ctrl, which the character itself already reflects.
    // The side mask and previous state never count.
    bool operator==(const KeyCode& other) const;
};

} // namespace HV
