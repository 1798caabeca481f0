// HV::Variant, the framework's tagged value: one scalar held inline, or one
// owned block of bytes, narrow text or a packed list of further values.
//
// Values cross the device-control client library by pointer: the library reads
// and fills them in place and calls their virtual operations. The field layout
// and the order of the virtual operations below are therefore a binary
// interface, in the 32-bit and in the 64-bit build, and must not change:
//
//   field                      32-bit build     64-bit build
//   table of virtual ops       0, 4 bytes       0, 8 bytes
//   (unused)                   4, 4 bytes       -
//   payload or block pointer   8, 8 bytes       8, 8 bytes
//   size of the block          16, u32          16, u64
//   type code                  20, u32          24, u32 (+4 padding)
//   total                      24 bytes         32 bytes
//
// Packed list (type 16): records laid end to end without padding, each
// {u32 record length = 12 + data length, u32 1, u32 element type, data},
// little-endian. An inline element stores its inline size of data, a block
// element its block; an element without data is a 12-byte record.
#pragma once

#include <WinTypes.h>

#include <cstddef>
#include <cstdint>

namespace HV {

// Type codes of a Variant. They travel as numbers through the client library
// and in packed lists.
namespace VariantType {
constexpr UINT Empty = 0;
constexpr UINT Bool = 1;   // one byte, 0 or 1
constexpr UINT Int8 = 2;
constexpr UINT UInt8 = 3;
constexpr UINT Int16 = 4;
constexpr UINT UInt16 = 5;
constexpr UINT Int32 = 6;
constexpr UINT UInt32 = 7;
constexpr UINT Float = 8;
constexpr UINT Double = 9;
constexpr UINT Int64 = 10;
constexpr UINT UInt64 = 11;
constexpr UINT ForeignBlob = 12;   // pointer and length of bytes the value does not own
constexpr UINT ForeignBlock = 13;  // the same, second kind
constexpr UINT Bytes = 14;         // owned bytes
constexpr UINT Text = 15;          // owned narrow text; the size counts the terminating zero
constexpr UINT List = 16;          // owned packed list; an empty list has no block
} // namespace VariantType

class Variant {
public:
    // Offsets of the fields inside the value, as the client library sees them.
    static constexpr std::size_t kPayloadOffset = 8;
    static constexpr std::size_t kSizeOffset = 16;
    static constexpr std::size_t kTypeOffset = sizeof(void*) == 8 ? 24 : 20;

    // An empty value: payload, size and type zero.
    Variant() noexcept = default;
    // Copies as Set(const Variant&) does. There is deliberately no move: a
    // block belongs to the allocator of the value that made it (see Allocate).
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);

    // Releases an owned block. (The client library also deletes arrays of
    // values through this destructor.)
    virtual ~Variant();

    // The eleven value getters; what each gives per type code is the
    // conversion table of the framework's tagged value (Variant.cpp).
    virtual bool ToBool() const;
    virtual std::int8_t ToInt8() const;
    virtual std::int16_t ToInt16() const;
    virtual std::int32_t ToInt32() const;
    virtual std::int64_t ToInt64() const;
    virtual std::uint8_t ToUInt8() const;  // ToInt8, as unsigned
    virtual std::uint16_t ToUInt16() const;
    virtual std::uint32_t ToUInt32() const;
    virtual std::uint64_t ToUInt64() const;
    virtual float ToFloat() const;
    virtual double ToDouble() const;

    // The data and its size: inline types point into the payload (1, 2, 4 or
    // 8 bytes), types 12 to 16 give their block; other types null and 0.
    virtual void* GetData(std::size_t& size);
    // As GetData, but of the block types only 12, 14 and 15 give their block.
    virtual const void* GetDataConst(std::size_t& size) const;
    // The text of a type-15 value, else null.
    virtual const char* GetString() const;
    // Every owned block is made by Allocate and released by FreePayload of the
    // value that owns it, so a block never changes heaps: a value filled by
    // the client library is freed by the library's own operations.
    // Allocate gives a block of `bytes` bytes, or null.
    virtual void* Allocate(std::size_t bytes);
    // Releases a block that Allocate gave.
    virtual void FreePayload(void* block);

    // Releases an owned block; the value becomes empty.
    void Clear();

    UINT GetType() const { return m_fields.type; }
    // The block's length in bytes; 0 for inline values.
    std::size_t GetSize() const { return m_fields.size; }

    // Setters. Each releases an owned block first and returns the resulting
    // type code (0 when the value ends empty).
    //
    // Inline types 1-11 take exactly their inline size (1, 2, 4 or 8 bytes);
    // another count leaves the value empty. Type 15 copies the zero-terminated
    // text at `data` (the count is not used). Types 12, 13 and 14 copy the
    // bytes into an owned block of type 14; type 16 into an owned list. Type 0
    // and types above 16 leave the value empty, and so does a failed
    // allocation.
    UINT SetTyped(UINT type, const void* data, std::size_t count);
    // Owned copy of the text with its terminator (type 15); null leaves the
    // value empty.
    UINT Set(const char* text);
    // Owned copy of the bytes (type 14).
    UINT SetBytes(const void* data, unsigned count);
    // A signed 32-bit value (type 6).
    UINT operator=(int value);
    // A copy: types below 14 copy payload and size as they are (a foreign
    // pointer stays foreign), types 14 to 16 get an owned copy of the block.
    UINT Set(const Variant& other);
    // Packs the values into one list (type 16); no values give an empty list
    // without a block.
    UINT SetArray(const Variant* elements, unsigned count);
    // The same for values that do not lie side by side.
    UINT SetArray(const Variant* const* elements, unsigned count);

    // Number of records of a list (0 for other types, or a block of 4 bytes
    // or less).
    unsigned GetArrayCount() const;
    // Clears `element` and unpacks record `index` of this list into it: 0, or
    // -1 when this is no list or has no such record. A record that does not
    // unpack still answers 0; `element` is then empty (or, for a record of
    // type 12 or 13, holds its bytes as type 14).
    int GetArrayElement(unsigned index, Variant& element) const;
    // Unpacks the record at `record`, of which `remaining` bytes are readable,
    // into this value: 0, or E_FAIL. A record refused before it is read leaves
    // this value as it was.
    HRESULT UnpackRecord(const void* record, std::size_t remaining);

    bool operator==(const Variant& other) const;

protected:
    // The block pointer of the payload (types 12 to 16).
    std::uint8_t* Block() const;
    // Makes `block` the value's block, of `size` bytes and type `type`, as
    // it is: a derived value that owns its blocks in another way adopts one.
    void AttachBlock(void* block, std::size_t size, UINT type);

private:
    enum class Getter { Int8, Int16, UInt16, Int32, UInt32, Int64, UInt64 };

    struct DataView {
        const std::uint8_t* data;
        std::size_t size;
    };

    // The fields after the table pointer. Kept in one 8-aligned structure so
    // that their offsets can be pinned at compile time: with the table pointer
    // in front, the structure can only start at offset 8.
    struct Fields {
        alignas(8) std::uint8_t payload[8] = {};
        std::size_t size = 0;  // u32 in the 32-bit build, u64 in the 64-bit one
        UINT type = VariantType::Empty;
    };

    bool OwnsBlock() const;
    DataView Data() const;
    bool Overlaps(const void* data, std::size_t count) const;
    UINT SetBlockCopy(UINT type, const void* data, std::size_t count);
    std::uint64_t IntegerBits(Getter getter) const;
    template <class ElementAt>
    UINT Pack(unsigned count, ElementAt elementAt);

    Fields m_fields;

    static_assert(alignof(Fields) == 8);
    static_assert(offsetof(Fields, payload) == kPayloadOffset - 8);
    static_assert(offsetof(Fields, size) == kSizeOffset - 8);
    static_assert(offsetof(Fields, type) == kTypeOffset - 8);
    static_assert(sizeof(Fields::size) == sizeof(void*));
};

static_assert(sizeof(void*) == 8 || sizeof(void*) == 4);
static_assert(sizeof(Variant) == (sizeof(void*) == 8 ? 32 : 24));
static_assert(alignof(Variant) == 8);

} // namespace HV
