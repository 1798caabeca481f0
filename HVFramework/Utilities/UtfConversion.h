#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "Utilities/Storage/LIBuffer.h"
#include "WinTypes.h"

#include <cstdint>

// Conversion between UTF-16 and UTF-8.
//
// The framework converts leniently: an unpaired surrogate in UTF-16 becomes
// the three-byte sequence of its own value, and a UTF-8 sequence that decodes
// to a surrogate or beyond U+10FFFF becomes U+FFFD. A UTF-8 sequence that is
// not well formed stops the conversion in either mode.

// How a conversion between two ranges ended.
enum UtfConversionResult : int
{
    UtfConversionComplete = 0,  // the whole source was converted
    UtfSourceExhausted = 1,     // the source ends inside a character
    UtfTargetExhausted = 2,     // the next character does not fit in the target
    UtfSourceIllegal = 3,       // an illegal sequence (strict mode: a surrogate where none may stand)
};

// Converts [*source, sourceEnd) into [*target, targetEnd). Both cursors are
// advanced to where the conversion stopped: past the source, or at the start
// of the character that stopped it. Nothing is written past targetEnd.
UtfConversionResult Utf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, char** target,
                                char* targetEnd, bool lenient);
UtfConversionResult Utf8ToUtf16(const char** source, const char* sourceEnd, char16_t** target,
                                char16_t* targetEnd, bool lenient);

// Whether the `length` bytes (a lead byte and its trailing bytes) are one
// well-formed UTF-8 sequence: no overlong form, no surrogate, nothing above
// U+10FFFF.
bool IsLegalUtf8Sequence(const char* bytes, int length);

namespace HV {

// Converts `length` UTF-16 units of `text` (-1: up to and including its
// terminator) into a new narrow buffer that `destination` (the buffer of a
// narrow string) then holds. A null or empty text, or a length of 0, gives
// the shared empty buffer. Returns E_FAIL when the conversion stopped early; the destination
// then holds the text converted before the failing character.
HRESULT ConvertToUtf8(ConstRCPtr<LIBuffer>& destination, const char16_t* text, std::int32_t length);

// The same from `length` bytes of UTF-8 into a new wide buffer.
HRESULT ConvertFromUtf8(ConstRCPtr<LIBuffer>& destination, const char* text, std::int32_t length);

} // namespace HV
