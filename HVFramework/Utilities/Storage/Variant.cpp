#include "Utilities/Storage/Variant.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace HV {

static_assert(std::endian::native == std::endian::little,
              "payloads and packed lists are little-endian, read and written as they lie in memory");

namespace {

using namespace VariantType;

// {u32 record length, u32 1, u32 type}
constexpr std::size_t kRecordHeader = 12;

// Bytes an inline type occupies at the start of the payload; 0 for the others.
constexpr std::uint8_t kInlineSize[List + 1] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 8, 8, 8, 0, 0, 0, 0, 0};

constexpr std::size_t InlineSize(UINT type) { return type <= List ? kInlineSize[type] : 0; }

template <class T>
T Load(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <class T>
void Store(void* bytes, T value)
{
    std::memcpy(bytes, &value, sizeof value);
}

template <class T>
std::uint64_t SignExtended(T value)
{
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// Floating values convert to integers as the x86 conversion instructions of
// the Windows builds do: a result out of range (or NaN) is the "integer
// indefinite", the lowest value of the type, where C++ would leave it
// undefined.
std::int32_t TruncateToInt32(double x)
{
    if (x > -2147483649.0 && x < 2147483648.0)
        return static_cast<std::int32_t>(x);
    return std::numeric_limits<std::int32_t>::min();
}

std::int64_t TruncateToInt64(double x)
{
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0)
        return static_cast<std::int64_t>(x);
    return std::numeric_limits<std::int64_t>::min();
}

// The unsigned 64-bit conversion: from 2^63 up the value is brought into the
// signed range first and 2^63 added back.
std::uint64_t TruncateToUInt64(double x)
{
    constexpr double k2To63 = 9223372036854775808.0;
    constexpr std::uint64_t kHighBit = std::uint64_t{1} << 63;
    if (x >= k2To63)
        return static_cast<std::uint64_t>(TruncateToInt64(x - k2To63)) + kHighBit;
    return static_cast<std::uint64_t>(TruncateToInt64(x));
}

// A value as the floating type F. Blocks and text have no number of their own:
// they read as the integer `asInteger` gives (ToInt32 for float, ToInt64 for
// double), as each getter has always done.
template <class F, class AsInteger>
F FloatingValue(UINT type, const std::uint8_t* payload, AsInteger asInteger)
{
    switch (type) {
    case Bool:
    case UInt8:
        return payload[0];
    case Int8:
        return static_cast<std::int8_t>(payload[0]);
    case Int16:
        return Load<std::int16_t>(payload);
    case UInt16:
        return Load<std::uint16_t>(payload);
    case Int32:
        return static_cast<F>(Load<std::int32_t>(payload));
    case UInt32:
        return static_cast<F>(Load<std::uint32_t>(payload));
    case Float:
        return Load<float>(payload);
    case Double:
        return static_cast<F>(Load<double>(payload));
    case Int64:
        return static_cast<F>(Load<std::int64_t>(payload));
    case UInt64:
        return static_cast<F>(Load<std::uint64_t>(payload));
    case ForeignBlob:
    case ForeignBlock:
    case Bytes:
    case Text:
        return static_cast<F>(asInteger());
    default:
        return 0;
    }
}

struct RecordWalk {
    std::uint64_t offset;  // where the walk stopped
    unsigned passed;       // records stepped over
};

// Steps over at most `limit` records from the start of a packed block. A
// record is stepped over while its length field lies inside the block and is
// not 0. Offsets add up in 64 bits, so a record length near 2^32 (lists come
// from outside) ends the walk past the block instead of wrapping back into it.
RecordWalk WalkRecords(const std::uint8_t* block, std::uint64_t size, unsigned limit)
{
    RecordWalk walk{0, 0};
    while (walk.passed < limit && walk.offset + 4 < size) {
        const std::uint32_t length = Load<std::uint32_t>(block + walk.offset);
        if (length == 0)
            break;
        walk.offset += length;
        ++walk.passed;
    }
    return walk;
}

} // namespace

// --- Lifetime and ownership --------------------------------------------------

Variant::Variant(const Variant& other)
{
    Set(other);
}

Variant& Variant::operator=(const Variant& other)
{
    Set(other);
    return *this;
}

Variant::~Variant()
{
    Clear();
}

void* Variant::Allocate(std::size_t bytes)
{
    return new (std::nothrow) std::uint8_t[bytes];
}

void Variant::FreePayload(void* block)
{
    delete[] static_cast<std::uint8_t*>(block);
}

void Variant::Clear()
{
    if (OwnsBlock()) {
        if (void* block = Block())
            FreePayload(block);
    }
    m_fields = Fields{};
}

bool Variant::OwnsBlock() const
{
    return m_fields.type >= Bytes && m_fields.type <= List;
}

std::uint8_t* Variant::Block() const
{
    return Load<std::uint8_t*>(m_fields.payload);
}

void Variant::AttachBlock(void* block, std::size_t size, UINT type)
{
    m_fields = Fields{};
    std::memcpy(m_fields.payload, &block, sizeof block);
    m_fields.size = size;
    m_fields.type = type;
}

Variant::DataView Variant::Data() const
{
    const UINT type = m_fields.type;
    if (const std::size_t size = InlineSize(type))
        return {m_fields.payload, size};
    if (type >= ForeignBlob && type <= List) {
        if (const std::uint8_t* block = Block())
            return {block, m_fields.size};
    }
    return {nullptr, 0};
}

bool Variant::Overlaps(const void* data, std::size_t count) const
{
    if (!OwnsBlock() || data == nullptr)
        return false;
    const std::uint8_t* block = Block();
    if (block == nullptr)
        return false;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    return first < start + m_fields.size && start < first + count;
}

// --- Setters -------------------------------------------------------------------

UINT Variant::SetBlockCopy(UINT type, const void* data, std::size_t count)
{
    if (Overlaps(data, count)) {
        // The source lies in the block about to be released: copy it aside.
        Variant source;
        source.SetBlockCopy(type, data, count);
        return Set(source);
    }
    // The old block goes first: a derived value may keep one block at a time.
    Clear();
    if (count == 0) {
        m_fields.type = type;
        return type;
    }
    if (data == nullptr)
        return Empty;
    void* block = Allocate(count);
    if (block == nullptr)
        return Empty;
    std::memcpy(block, data, count);
    AttachBlock(block, count, type);
    return type;
}

UINT Variant::SetTyped(UINT type, const void* data, std::size_t count)
{
    if (const std::size_t size = InlineSize(type)) {
        const bool fits = count == size && data != nullptr;
        std::uint8_t bytes[8] = {};
        if (fits)
            std::memcpy(bytes, data, size);  // before Clear: data may lie in our block
        Clear();
        if (!fits)
            return Empty;
        std::memcpy(m_fields.payload, bytes, sizeof bytes);
        m_fields.type = type;
        return type;
    }
    switch (type) {
    case Text:
        if (data == nullptr)
            break;
        return SetBlockCopy(Text, data, std::strlen(static_cast<const char*>(data)) + 1);
    case ForeignBlob:
    case ForeignBlock:
    case Bytes:
        return SetBlockCopy(Bytes, data, count);
    case List:
        return SetBlockCopy(List, data, count);
    default:
        break;
    }
    Clear();
    return Empty;
}

UINT Variant::Set(const char* text)
{
    return SetTyped(Text, text, 0);
}

UINT Variant::SetBytes(const void* data, unsigned count)
{
    return SetBlockCopy(Bytes, data, count);
}

UINT Variant::operator=(int value)
{
    static_assert(sizeof value == 4);
    return SetTyped(Int32, &value, sizeof value);
}

UINT Variant::Set(const Variant& other)
{
    if (&other == this)
        return m_fields.type;
    const UINT type = other.m_fields.type;
    if (type >= Bytes && type <= List)
        return SetBlockCopy(type, other.Block(), other.m_fields.size);
    Clear();
    // Types above 16 mean nothing here; they are not copied.
    if (type < Bytes)
        m_fields = other.m_fields;
    return m_fields.type;
}

template <class ElementAt>
UINT Variant::Pack(unsigned count, ElementAt elementAt)
{
    // Record lengths are 32-bit and the block must fit this build's size field.
    std::uint64_t total = 0;
    bool fits = true;
    bool packsItself = false;
    for (unsigned k = 0; k < count; ++k) {
        const Variant& element = elementAt(k);
        packsItself |= &element == this;
        const std::size_t size = element.Data().size;
        fits &= size <= std::numeric_limits<std::uint32_t>::max() - kRecordHeader;
        total += kRecordHeader + size;
    }
    fits &= total <= std::numeric_limits<std::size_t>::max();
    if (packsItself && fits) {
        // This value is one of the elements: pack before its block is released.
        Variant packed;
        packed.Pack(count, elementAt);
        return Set(packed);
    }

    Clear();
    if (!fits)
        return Empty;
    if (count == 0) {
        m_fields.type = List;
        return List;
    }
    auto* block = static_cast<std::uint8_t*>(Allocate(static_cast<std::size_t>(total)));
    if (block == nullptr)
        return Empty;
    std::uint8_t* at = block;
    for (unsigned k = 0; k < count; ++k) {
        const Variant& element = elementAt(k);
        const DataView data = element.Data();
        // Field by field: a header assembled on the stack and copied whole
        // stalls on store forwarding, which costs more than the rest.
        Store<std::uint32_t>(at, static_cast<std::uint32_t>(kRecordHeader + data.size));
        Store<std::uint32_t>(at + 4, 1);
        Store<std::uint32_t>(at + 8, element.m_fields.type);
        if (data.size != 0)
            std::memcpy(at + kRecordHeader, data.data, data.size);
        at += kRecordHeader + data.size;
    }
    AttachBlock(block, static_cast<std::size_t>(total), List);
    return List;
}

UINT Variant::SetArray(const Variant* elements, unsigned count)
{
    if (elements == nullptr)
        count = 0;
    return Pack(count, [elements](unsigned k) -> const Variant& { return elements[k]; });
}

UINT Variant::SetArray(const Variant* const* elements, unsigned count)
{
    static const Variant empty;
    if (elements == nullptr)
        count = 0;
    return Pack(count, [elements](unsigned k) -> const Variant& {
        return elements[k] != nullptr ? *elements[k] : empty;
    });
}

// --- Getters -------------------------------------------------------------------

bool Variant::ToBool() const
{
    const std::uint8_t* payload = m_fields.payload;
    switch (m_fields.type) {
    case Bool:
    case Int8:
    case UInt8:
        return payload[0] != 0;
    case Int16:
    case UInt16:
        return Load<std::uint16_t>(payload) != 0;
    case Int32:
    case UInt32:
        return Load<std::uint32_t>(payload) != 0;
    case Float:
        return Load<float>(payload) != 0.0f;  // NaN counts as non-zero
    case Double:
        return Load<double>(payload) != 0.0;
    case Int64:
    case UInt64:
        return Load<std::uint64_t>(payload) != 0;
    case ForeignBlob:
    case ForeignBlock:
        return Block() != nullptr;
    case Bytes:
    case List:
        return m_fields.size != 0;
    case Text:
        return m_fields.size > 1;  // more than the terminator
    default:
        return false;
    }
}

// The value as the 64 bits from which `getter` takes its low bits.
std::uint64_t Variant::IntegerBits(Getter getter) const
{
    const std::uint8_t* payload = m_fields.payload;

    // Floating values round half away from zero, then convert through the
    // width each getter has always used.
    const auto rounded = [getter](double x) -> std::uint64_t {
        const double r = x < 0 ? x - 0.5 : x + 0.5;
        switch (getter) {
        case Getter::UInt32:
        case Getter::Int64:
            return static_cast<std::uint64_t>(TruncateToInt64(r));
        case Getter::UInt64:
            return TruncateToUInt64(r);
        default:
            return SignExtended(TruncateToInt32(r));
        }
    };

    switch (m_fields.type) {
    case Bool:
        return getter == Getter::Int8 ? (payload[0] != 0) : payload[0];
    case Int8:
        // ToUInt16 has always given the byte itself, every other getter the
        // sign-extended value.
        return getter == Getter::UInt16 ? payload[0] : SignExtended(static_cast<std::int8_t>(payload[0]));
    case UInt8:
        return payload[0];
    case Int16:
        return SignExtended(Load<std::int16_t>(payload));
    case UInt16:
        return Load<std::uint16_t>(payload);
    case Int32:
        return SignExtended(Load<std::int32_t>(payload));
    case UInt32:
        return Load<std::uint32_t>(payload);
    case Float:
        return rounded(Load<float>(payload));
    case Double:
        return rounded(Load<double>(payload));
    case Int64:
    case UInt64:
        return Load<std::uint64_t>(payload);
    case ForeignBlob:
    case ForeignBlock:
    case Bytes: {
        // The first bytes of the block, as many as the getter is wide; a
        // shorter block gives what it has, zero-extended.
        static constexpr std::size_t kWidth[] = {1, 2, 2, 4, 4, 8, 8};
        std::uint64_t bits = 0;
        if (const std::uint8_t* block = Block())
            std::memcpy(&bits, block, std::min(m_fields.size, kWidth[static_cast<int>(getter)]));
        return bits;
    }
    case Text:
        // The length without the terminator.
        return m_fields.size > 0 ? m_fields.size - 1 : 0;
    default:
        return 0;
    }
}

std::int8_t Variant::ToInt8() const
{
    return static_cast<std::int8_t>(IntegerBits(Getter::Int8));
}

std::int16_t Variant::ToInt16() const
{
    return static_cast<std::int16_t>(IntegerBits(Getter::Int16));
}

std::int32_t Variant::ToInt32() const
{
    return static_cast<std::int32_t>(IntegerBits(Getter::Int32));
}

std::int64_t Variant::ToInt64() const
{
    return static_cast<std::int64_t>(IntegerBits(Getter::Int64));
}

std::uint8_t Variant::ToUInt8() const
{
    return static_cast<std::uint8_t>(ToInt8());
}

std::uint16_t Variant::ToUInt16() const
{
    return static_cast<std::uint16_t>(IntegerBits(Getter::UInt16));
}

std::uint32_t Variant::ToUInt32() const
{
    return static_cast<std::uint32_t>(IntegerBits(Getter::UInt32));
}

std::uint64_t Variant::ToUInt64() const
{
    return IntegerBits(Getter::UInt64);
}

float Variant::ToFloat() const
{
    return FloatingValue<float>(m_fields.type, m_fields.payload, [this] { return ToInt32(); });
}

double Variant::ToDouble() const
{
    return FloatingValue<double>(m_fields.type, m_fields.payload, [this] { return ToInt64(); });
}

void* Variant::GetData(std::size_t& size)
{
    const DataView data = Data();
    size = data.size;
    return const_cast<std::uint8_t*>(data.data);
}

const void* Variant::GetDataConst(std::size_t& size) const
{
    const UINT type = m_fields.type;
    if (type == ForeignBlock || type == List) {
        size = 0;
        return nullptr;
    }
    const DataView data = Data();
    size = data.size;
    return data.data;
}

const char* Variant::GetString() const
{
    return m_fields.type == Text ? reinterpret_cast<const char*>(Block()) : nullptr;
}

// --- Lists ---------------------------------------------------------------------

unsigned Variant::GetArrayCount() const
{
    const std::uint8_t* block = Block();
    if (m_fields.type != List || block == nullptr || m_fields.size <= 4)
        return 0;
    return WalkRecords(block, m_fields.size, std::numeric_limits<unsigned>::max()).passed;
}

int Variant::GetArrayElement(unsigned index, Variant& element) const
{
    if (&element == this) {
        // Unpacking a list into itself: read the element aside first.
        Variant found;
        const int result = GetArrayElement(index, found);
        element.Set(found);
        return result;
    }
    element.Clear();
    const std::uint8_t* block = Block();
    const std::uint64_t size = m_fields.size;
    if (m_fields.type != List || block == nullptr || size <= 4)
        return -1;
    const RecordWalk walk = WalkRecords(block, size, index);
    // Record `index` must be one the count includes, with a whole header.
    if (walk.passed < index || walk.offset + 4 >= size || Load<std::uint32_t>(block + walk.offset) == 0)
        return -1;
    const std::uint64_t remaining = size - walk.offset;
    if (remaining < kRecordHeader)
        return -1;
    // A malformed record leaves the element empty; the element still counts.
    element.UnpackRecord(block + walk.offset, static_cast<std::size_t>(remaining));
    return 0;
}

HRESULT Variant::UnpackRecord(const void* record, std::size_t remaining)
{
    if (record == nullptr || remaining < kRecordHeader)
        return E_FAIL;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    const std::uint32_t length = Load<std::uint32_t>(bytes);
    const std::uint32_t one = Load<std::uint32_t>(bytes + 4);
    const std::uint32_t type = Load<std::uint32_t>(bytes + 8);
    // Records arrive from outside: a length shorter than the header would make
    // the data length wrap.
    if (length < kRecordHeader || length > remaining || one != 1 || type > List)
        return E_FAIL;

    const std::uint8_t* data = bytes + kRecordHeader;
    const std::size_t dataLength = length - kRecordHeader;
    if (dataLength == 0) {
        if (type != Empty && type != List)
            return E_FAIL;
        Clear();
        m_fields.type = type;  // empty value or empty list
        return S_OK;
    }
    // A text must end inside its record; it is copied up to its first zero.
    if (type == Text && std::memchr(data, 0, dataLength) == nullptr)
        return E_FAIL;
    // Types 12 and 13 come back as owned bytes (14), and so report a failure.
    return SetTyped(type, data, dataLength) == type ? S_OK : E_FAIL;
}

// --- Equality ------------------------------------------------------------------

bool Variant::operator==(const Variant& other) const
{
    const UINT type = m_fields.type;
    if (type != other.m_fields.type)
        return false;
    const std::uint8_t* a = m_fields.payload;
    const std::uint8_t* b = other.m_fields.payload;
    switch (type) {
    case Empty:
        return true;
    case Bool:
    case Int8:
    case UInt8:
    case Int16:
    case UInt16:
    case Int32:
    case UInt32:
    case Int64:
    case UInt64:
        return std::memcmp(a, b, InlineSize(type)) == 0;
    case Float:
        return Load<float>(a) == Load<float>(b);  // NaN equals nothing
    case Double:
        return Load<double>(a) == Load<double>(b);
    case ForeignBlob:
    case ForeignBlock:
        return Block() == other.Block() && m_fields.size == other.m_fields.size;
    case Bytes:
    case Text:
    case List: {
        const std::size_t size = m_fields.size;
        if (size != other.m_fields.size)
            return false;
        const std::uint8_t* blockA = Block();
        const std::uint8_t* blockB = other.Block();
        if (size == 0 || blockA == blockB)
            return true;
        return blockA != nullptr && blockB != nullptr && std::memcmp(blockA, blockB, size) == 0;
    }
    default:
        return false;
    }
}

} // namespace HV
