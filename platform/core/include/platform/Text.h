// Text helpers of the platform: UTF-16 (Windows' wide text) to and from UTF-8
// (the host's file names and the narrow text of the "A" functions), and the
// case-insensitive comparison Windows applies to file and module names.
#pragma once

#include "PlatformExport.h"

#include <string>
#include <string_view>

namespace velmora::platform {

// UTF-16 to UTF-8. An unpaired surrogate is kept as its own three-byte
// sequence, so that any name read from Windows text round-trips.
VELMORA_CORE_API std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16. A byte that does not start a valid sequence stands for the
// Latin-1 character of the same value, so narrow text never fails to convert.
VELMORA_CORE_API std::u16string Utf8ToUtf16(std::string_view text);

// The upper-case form of one UTF-16 unit, as Windows compares names: Latin,
// Greek and Cyrillic letters; every other unit is returned unchanged.
VELMORA_CORE_API char16_t UpperCaseUnit(char16_t unit) noexcept;

// Equal when the texts differ at most in letter case (UpperCaseUnit).
VELMORA_CORE_API bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) noexcept;

} // namespace velmora::platform
