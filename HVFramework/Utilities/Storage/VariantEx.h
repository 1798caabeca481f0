#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/IStringable.h"
#include "Utilities/Storage/LIBuffer.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

#include <cstddef>
#include <cstdint>

namespace HV {

// A Variant that also converts to and from text. Its owned blocks (bytes,
// text or list) are string buffers, so a text read from the registry or made
// for display is shared with the strings it came from or goes to rather than
// copied. Its getters read a text value as a number, and ToString gives any
// value as text.
//
// The Variant part keeps its layout and its table order; the client library
// sees a VariantEx as a Variant.
class VariantEx : public Variant, public IStringable
{
public:
    VariantEx() = default;
    // Copies through this value's own Allocate (a new string buffer).
    VariantEx(const VariantEx& other);
    VariantEx(const Variant& other);
    VariantEx& operator=(const VariantEx& other);
    VariantEx& operator=(const Variant& other);
    ~VariantEx() override;

    using Variant::operator=;
    using Variant::Set;
    // Text (type 15) that shares the string's buffer.
    UINT Set(const StringT<char, char16_t>& text);
    // Text converted to UTF-8 (type 15).
    UINT Set(const StringT<char16_t, char>& text);

    using Variant::SetArray;
    // Packs an array of VariantEx values. (Through the Variant form the array
    // would be walked with the stride of a Variant, which is smaller.)
    UINT SetArray(const VariantEx* elements, unsigned count);

    // The value as text: "true"/"false", decimal integers, "%f" for floats,
    // upper-case hexadecimal for unsigned 64-bit values and for the block
    // address of bytes and lists, the text itself for text; empty for an
    // empty value.
    StringT<char16_t, char> ToString() const override;

    // For text (type 15) the getters read the text: ToBool is true only for
    // "true" in any case; the integer getters read a leading decimal number
    // (0 when there is none; 32-bit and narrower ones saturate at 32 bits and
    // are then cut to their width; the unsigned 32-bit one is the 64-bit
    // reading cut); the floating getters read a leading number. Other types
    // convert as a Variant does.
    bool ToBool() const override;
    std::int8_t ToInt8() const override;
    std::int16_t ToInt16() const override;
    std::int32_t ToInt32() const override;
    std::int64_t ToInt64() const override;
    std::uint8_t ToUInt8() const override;
    std::uint16_t ToUInt16() const override;
    std::uint32_t ToUInt32() const override;
    std::uint64_t ToUInt64() const override;
    float ToFloat() const override;
    double ToDouble() const override;

    // A new string buffer of `bytes` bytes, which becomes the value's block
    // buffer (releasing the one before); null when it cannot be made.
    void* Allocate(std::size_t bytes) override;
    // Drops the block buffer; `block` is not used.
    void FreePayload(void* block) override;

private:
    bool IsText() const { return GetType() == VariantType::Text; }
    // _wtoi of the text.
    int TextToInt() const;

    // The string buffer that holds the block; null when there is none.
    ConstRCPtr<LIBuffer> m_textBuffer;
};

} // namespace HV
