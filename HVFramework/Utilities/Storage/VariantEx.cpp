#include "Utilities/Storage/VariantEx.h"

#include "Utilities/Storage/LBufferT.h"
#include "WideCrt.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace HV {
namespace {

using namespace VariantType;

// The buffer class of the strings' characters, so that a text block and a
// narrow string can hold the same buffer.
using TextBuffer = LBufferT<1, 128, 8, char*, &GetSystemAllocator>;

} // namespace

VariantEx::VariantEx(const VariantEx& other) : Variant(), IStringable()
{
    Set(other);
}

VariantEx::VariantEx(const Variant& other)
{
    Set(other);
}

VariantEx& VariantEx::operator=(const VariantEx& other)
{
    Set(other);
    return *this;
}

VariantEx& VariantEx::operator=(const Variant& other)
{
    Set(other);
    return *this;
}

VariantEx::~VariantEx()
{
    // The Variant destructor would release the block through its own
    // FreePayload: the buffer must go while this class's is still in place.
    Clear();
    m_textBuffer = nullptr;
}

// --- Blocks ----------------------------------------------------------------------

void* VariantEx::Allocate(std::size_t bytes)
{
    m_textBuffer = nullptr;
    if (bytes > UINT32_MAX)
        return nullptr;
    try {
        m_textBuffer = TextBuffer::Create(static_cast<std::uint32_t>(bytes), 0, true);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_textBuffer->GetData();
}

void VariantEx::FreePayload(void*)
{
    m_textBuffer = nullptr;
}

UINT VariantEx::Set(const StringT<char, char16_t>& text)
{
    // A copy, so that a locked string gives its text alone in a shareable
    // buffer; an unlocked one just shares its buffer.
    const StringT<char, char16_t> shared(text);
    ConstRCPtr<LIBuffer> buffer = shared.GetBuffer();
    Clear();
    m_textBuffer = std::move(buffer);
    AttachBlock(m_textBuffer->GetData(), m_textBuffer->GetSize(), Text);
    return Text;
}

UINT VariantEx::Set(const StringT<char16_t, char>& text)
{
    return Set(text.ToNarrow());
}

UINT VariantEx::SetArray(const VariantEx* elements, unsigned count)
{
    if (elements == nullptr)
        count = 0;
    std::vector<const Variant*> pointers(count);
    for (unsigned k = 0; k < count; ++k)
        pointers[k] = &elements[k];
    return Variant::SetArray(pointers.data(), count);
}

// --- Text ------------------------------------------------------------------------

StringT<char16_t, char> VariantEx::ToString() const
{
    using String = StringT<char16_t, char>;
    switch (GetType()) {
    case Bool:
        return Variant::ToBool() ? u"true" : u"false";
    case Int8:
    case Int16:
    case Int32:
        return String::Format(u"%I32d", Variant::ToInt32());
    case UInt8:
    case UInt16:
    case UInt32:
        return String::Format(u"%I32u", Variant::ToUInt32());
    case Float:
        return String::Format(u"%f", Variant::ToDouble());
    case Double:
        return String::Format(u"%lf", Variant::ToDouble());
    case Int64:
        return String::Format(u"%I64d", Variant::ToInt64());
    case UInt64:
        return String::Format(u"%I64X", Variant::ToUInt64());
    case Text: {
        // Up to the terminator, and never beyond the block: a block filled
        // from outside need not be terminated.
        String text;
        if (const char* narrow = GetString())
            text.AssignUtf8(narrow, static_cast<std::uint32_t>(std::min<std::size_t>(GetSize(), UINT32_MAX)));
        return text;
    }
    case ForeignBlob:
    case ForeignBlock:
    case Bytes:
    case List:
        // The payload word: where the block lies.
        return String::Format(u"%I64X", static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(Block())));
    default:
        return String();
    }
}

int VariantEx::TextToInt() const
{
    return ::_wtoi(ToString().GetData());
}

bool VariantEx::ToBool() const
{
    return IsText() ? ::_wcsicmp(ToString().GetData(), u"True") == 0 : Variant::ToBool();
}

std::int8_t VariantEx::ToInt8() const
{
    return IsText() ? static_cast<std::int8_t>(TextToInt()) : Variant::ToInt8();
}

std::int16_t VariantEx::ToInt16() const
{
    return IsText() ? static_cast<std::int16_t>(TextToInt()) : Variant::ToInt16();
}

std::int32_t VariantEx::ToInt32() const
{
    return IsText() ? TextToInt() : Variant::ToInt32();
}

// The 64-bit getters read the text as narrow UTF-8 with the rules of
// _atoi64. Only ASCII white space, signs and digits take part in the reading,
// and they are the same code units in both forms, so the wide reading of
// _wtoi64 gives the same number without another conversion.
std::int64_t VariantEx::ToInt64() const
{
    return IsText() ? ::_wtoi64(ToString().GetData()) : Variant::ToInt64();
}

std::uint8_t VariantEx::ToUInt8() const
{
    return IsText() ? static_cast<std::uint8_t>(TextToInt()) : Variant::ToUInt8();
}

std::uint16_t VariantEx::ToUInt16() const
{
    return IsText() ? static_cast<std::uint16_t>(TextToInt()) : Variant::ToUInt16();
}

std::uint32_t VariantEx::ToUInt32() const
{
    // Through the 64-bit reading, so that texts up to 4294967295 read whole.
    return IsText() ? static_cast<std::uint32_t>(ToInt64()) : Variant::ToUInt32();
}

std::uint64_t VariantEx::ToUInt64() const
{
    return IsText() ? static_cast<std::uint64_t>(ToInt64()) : Variant::ToUInt64();
}

float VariantEx::ToFloat() const
{
    return IsText() ? static_cast<float>(::_wtof(ToString().GetData())) : Variant::ToFloat();
}

double VariantEx::ToDouble() const
{
    return IsText() ? ::_wtof(ToString().GetData()) : Variant::ToDouble();
}

} // namespace HV
