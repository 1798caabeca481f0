/*
 * Builds and reads parameter lists packed as Variant arrays of small record arrays. Value records
 * hold (value, ID, sub-index), descriptor records hold (ID, sub-index), and range records hold
 * (first ID, count). ParamValues, ParamDescriptors and ParamRanges are Variants that each hold
 * such a list. Their Set methods pack records from plain structs and replace the whole list, while
 * GetRecord or GetRange unpack one record by index. ParamValues::Reader instead walks the packed
 * block by each record's length field; GetValue and SetValue use it, and SetValue keeps a value
 * list in (unsigned ID, sub-index) order by rebuilding it around the one changed record.
 */
#include "ParamRecords.h"

#include "VariantOrder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace HV {

namespace {

// Wraps an ID as an integer Variant, so IDs and counts are stored the same way inside records.
Variant IdValue(std::int32_t id)
{
    Variant value;
    value = id;
    return value;
}

// Packs two Variants into a two-element array record; descriptor and range records both use this
// layout.
Variant PackRecord(const Variant& first, const Variant& second)
{
    const Variant* const elements[2] = {&first, &second};
    Variant record;
    record.SetArray(elements, 2);
    return record;
}

constexpr std::size_t kRecordHeader = 12;  // length, 1, type

// Whether an unpacked record is a list of exactly `elements` elements.
int CheckShape(const Variant& record, unsigned elements)
{
    // Anything that is not a list with exactly that count gives kParamRecordBadShape, so a
    // three-element value record read as a two-element descriptor is refused.
    return record.GetType() == VariantType::List && record.GetArrayCount() == elements ? 0 : kParamRecordBadShape;
}

// Unpacks record i of a list of records, which must be a list of exactly
// `elements` elements.
int ReadRecord(const Variant& list, unsigned i, unsigned elements, Variant& record)
{
    // A block of 4 bytes or fewer holds no records, and an index past the element count is a bad
    // list rather than a bad record.
    if (list.GetType() != VariantType::List || list.GetSize() <= 4 || i >= list.GetArrayCount())
        return kParamRecordBadList;
    if (list.GetArrayElement(i, record) != 0)
        return kParamRecordBadShape;
    return CheckShape(record, elements);
}

std::int32_t ReadId(const Variant& record, unsigned index)
{
    Variant id;
    // The element read is not checked here; every caller reaches this only after CheckShape has
    // passed on the record.
    record.GetArrayElement(index, id);
    return id.ToInt32();
}

// The three parts of a value record that has the right shape.
void SplitValueRecord(const Variant& record, Variant& value, std::int32_t& id, Variant& subIndex)
{
    record.GetArrayElement(0, value);
    id = ReadId(record, 1);
    record.GetArrayElement(2, subIndex);
}

std::uint32_t LoadLength(const std::uint8_t* at)
{
    std::uint32_t length;
    // The 4-byte length field is copied with memcpy, so a record at any byte offset can be read,
    // in host byte order.
    std::memcpy(&length, at, sizeof length);
    return length;
}

// Replaces `list` by the records: 0, kParamRecordBadList for none, E_FAIL
// when the block cannot be made (the list is then empty).
int PackRecords(Variant& list, const std::vector<Variant>& records)
{
    // An empty vector never reaches SetArray, so nothing here sets a list to zero records; callers
    // that want an empty list use MakeEmptyList.
    if (records.empty())
        return kParamRecordBadList;
    return list.SetArray(records.data(), static_cast<unsigned>(records.size())) == VariantType::List ? 0 : E_FAIL;
}

void MakeEmptyList(Variant& list)
{
    list.SetArray(static_cast<const Variant*>(nullptr), 0);
}

// The (unsigned ID, sub-index) order of the records of a value list.
bool KeyIsBelow(std::int32_t id, const Variant& subIndex, const ParamDescriptor& key)
{
    // IDs compare as unsigned, so negative IDs sort after every non-negative one. With key ID 7, a
    // record with ID 5 is below it, but a record with ID -2 (4294967294 unsigned) is not. Equal
    // IDs fall back to IsLess on the sub-indexes.
    if (id != key.ID)
        return static_cast<std::uint32_t>(id) < static_cast<std::uint32_t>(key.ID);
    return IsLess(subIndex, key.subIndex);
}

} // namespace

Variant MakeValueRecord(std::int32_t id, const Variant& subIndex, const Variant& value)
{
    const Variant idValue = IdValue(id);
    // Element order is value, ID, sub-index; SplitValueRecord and the Reader read the elements
    // back in that order.
    const Variant* const elements[3] = {&value, &idValue, &subIndex};
    Variant record;
    record.SetArray(elements, 3);
    return record;
}

Variant MakeValueRecord(const ParamValue& value)
{
    return MakeValueRecord(value.descriptor.ID, value.descriptor.subIndex, value.value);
}

Variant MakeDescriptorRecord(const ParamDescriptor& descriptor)
{
    return PackRecord(IdValue(descriptor.ID), descriptor.subIndex);
}

Variant MakeRangeRecord(const ParamRange& range)
{
    // The count is stored through IdValue as a 32-bit integer, just like the ID.
    return PackRecord(IdValue(range.firstID), IdValue(range.count));
}

// ParamValues

ParamValues::ParamValues()
{
    MakeEmptyList(*this);
}

ParamValues::ParamValues(const Variant& batch) : Variant(batch) {}

int ParamValues::GetRecord(unsigned i, Variant& value, std::int32_t& id, Variant& subIndex) const
{
    // Outputs are reset first, so on any error the caller sees an empty value and ID -1; subIndex
    // is left as it was.
    value.Clear();
    id = -1;
    Variant record;
    if (const int result = ReadRecord(*this, i, 3, record); result != 0)
        return result;
    SplitValueRecord(record, value, id, subIndex);
    return 0;
}

int ParamValues::Set(const ParamValue* values, unsigned count)
{
    // A null array or a zero count leaves the list as it was and reports kParamRecordBadList.
    if (values == nullptr || count == 0)
        return kParamRecordBadList;
    std::vector<Variant> records;
    records.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        records.push_back(MakeValueRecord(values[i]));
    return PackRecords(*this, records);
}

int ParamValues::SetSingle(std::int32_t id, const Variant& subIndex, const Variant& value)
{
    return PackRecords(*this, {MakeValueRecord(id, subIndex, value)});
}

int ParamValues::GetValue(const ParamDescriptor& descriptor, Variant& value) const
{
    // Linear search: the first record whose ID and sub-index both match wins.
    for (Reader records(*this); records.HasRecord();) {
        std::int32_t id;
        Variant subIndex;
        // A broken record ends the search with its error instead of skipping on to the next
        // record.
        if (const int result = records.ReadNext(value, id, subIndex); result != 0) {
            value.Clear();
            return result;
        }
        if (id == descriptor.ID && subIndex == descriptor.subIndex)
            return 0;
    }
    value.Clear();
    return kParamRecordNotFound;
}

int ParamValues::SetValue(const ParamDescriptor& descriptor, const Variant& value)
{
    std::vector<ParamValue> room;
    room.reserve(GetArrayCount() + 1);
    bool matched = false;
    std::size_t matchAt = 0;
    bool inserted = false;
    // Every record is copied into room, and the new key is placed before the first record that is
    // not below it; this keeps the order only if the list was already ordered.
    for (Reader records(*this); records.HasRecord();) {
        ParamValue read;
        if (const int result = records.ReadNext(read.value, read.descriptor.ID, read.descriptor.subIndex);
            result != 0)
            return result;
        if (read.descriptor.ID == descriptor.ID && read.descriptor.subIndex == descriptor.subIndex) {
            // An equal stored value returns kParamRecordUnchanged before anything is rebuilt,
            // which lets callers skip their change reports.
            if (read.value == value)
                return kParamRecordUnchanged;
            matched = true;
            matchAt = room.size();
        } else if (!matched && !inserted && !KeyIsBelow(read.descriptor.ID, read.descriptor.subIndex, descriptor)) {
            room.emplace_back(descriptor.ID, descriptor.subIndex, value);
            inserted = true;
        }
        room.push_back(read);
    }
    // A matched record takes the new value in place. With no match and no record sorting above the
    // key, the new record goes at the end, so an empty list gets it as its only record.
    if (matched)
        room[matchAt].value = value;
    else if (!inserted)
        room.emplace_back(descriptor.ID, descriptor.subIndex, value);
    // Rebuilt into a scratch list first, so that a failed allocation leaves
    // this list as it was.
    ParamValues rebuilt;
    if (const int result = rebuilt.Set(room.data(), static_cast<unsigned>(room.size())); result != 0)
        return result;
    // The rebuilt list replaces this one only after its Set has succeeded.
    Variant::operator=(rebuilt);
    return 0;
}

// ParamValues::Reader

ParamValues::Reader::Reader(const ParamValues& list)
    : m_block(list.GetType() == VariantType::List ? list.Block() : nullptr), m_size(list.GetSize())
{
}

bool ParamValues::Reader::HasRecord() const
{
    // A record counts while its length field lies inside the list and is
    // not 0 (the list's own count).
    return m_block != nullptr && m_size > 4 && m_offset + 4 < m_size && LoadLength(m_block + m_offset) != 0;
}

int ParamValues::Reader::ReadNext(Variant& value, std::int32_t& id, Variant& subIndex)
{
    value.Clear();
    id = -1;
    if (!HasRecord())
        return kParamRecordBadList;
    // The offset advances past this record before the record is unpacked, so a record that fails
    // its checks is still passed over on the next call and the walk cannot stall.
    const std::uint64_t at = m_offset;
    // In 64 bits: a length near 2^32 ends the walk past the list.
    m_offset += LoadLength(m_block + at);
    const std::uint64_t remaining = m_size - at;
    Variant record;
    // Fewer than kRecordHeader bytes left cannot hold a record; for example, 8 bytes remaining at
    // the end of the block give a bad shape.
    if (remaining < kRecordHeader)
        return kParamRecordBadShape;
    // A record that does not unpack leaves `record` empty: a bad shape.
    record.UnpackRecord(m_block + at, static_cast<std::size_t>(remaining));
    if (const int result = CheckShape(record, 3); result != 0)
        return result;
    SplitValueRecord(record, value, id, subIndex);
    return 0;
}

// ParamDescriptors

ParamDescriptors::ParamDescriptors()
{
    MakeEmptyList(*this);
}

ParamDescriptors::ParamDescriptors(const Variant& list) : Variant(list) {}

ParamDescriptors::ParamDescriptors(const ParamRange& range)
{
    ParamRanges ranges;
    // If packing fails, ranges is left empty, and this list then ends up empty as well.
    ranges.Set(&range, 1);
    SetFromRanges(ranges);
}

int ParamDescriptors::GetRecord(unsigned i, std::int32_t& id, Variant& subIndex) const
{
    id = -1;
    Variant record;
    if (const int result = ReadRecord(*this, i, 2, record); result != 0)
        return result;
    // Descriptor records hold the ID first and the sub-index second, unlike value records.
    id = ReadId(record, 0);
    record.GetArrayElement(1, subIndex);
    return 0;
}

int ParamDescriptors::Set(const ParamDescriptor* descriptors, unsigned count)
{
    if (descriptors == nullptr || count == 0)
        return kParamRecordBadList;
    std::vector<Variant> records;
    records.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        records.push_back(MakeDescriptorRecord(descriptors[i]));
    return PackRecords(*this, records);
}

int ParamDescriptors::SetFromRanges(const ParamRanges& ranges)
{
    std::vector<Variant> records;
    const unsigned count = ranges.GetArrayCount();
    const Variant empty;
    for (unsigned i = 0; i < count; ++i) {
        ParamRange range;
        // A range record that cannot be read is skipped rather than ending the expansion.
        if (ranges.GetRange(i, range) != 0)
            continue;
        // In 64 bits, so that a range ending at the top of the ID space does
        // not wrap around.
        const std::int64_t end = std::int64_t{range.firstID} + range.count;
        // Each ID of the range becomes one descriptor with an empty sub-index: range {10, 3} gives
        // IDs 10, 11 and 12, and a count of 0 or less gives none.
        for (std::int64_t id = range.firstID; id < end; ++id)
            records.push_back(MakeDescriptorRecord(ParamDescriptor(static_cast<std::int32_t>(id), empty)));
    }
    if (records.empty())
        MakeEmptyList(*this);
    else
        PackRecords(*this, records);
    // Always reports success; a list with no usable ranges becomes an empty list.
    return 0;
}

// ParamRanges

ParamRanges::ParamRanges()
{
    MakeEmptyList(*this);
}

ParamRanges::ParamRanges(const Variant& list) : Variant(list) {}

int ParamRanges::Set(const ParamRange* ranges, unsigned count)
{
    if (ranges == nullptr || count == 0)
        return kParamRecordBadList;
    std::vector<Variant> records;
    records.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        records.push_back(MakeRangeRecord(ranges[i]));
    return PackRecords(*this, records);
}

int ParamRanges::GetRange(unsigned i, ParamRange& range) const
{
    Variant record;
    const int result = ReadRecord(*this, i, 2, record);
    // Only a bad list resets range to {-1, 0}; on a bad shape, the caller's range is left
    // unchanged.
    if (result == kParamRecordBadList)
        range = ParamRange{-1, 0};
    if (result != 0)
        return result;
    range = ParamRange{ReadId(record, 0), ReadId(record, 1)};
    return 0;
}

} // namespace HV

HV::StringT<char16_t, char> ParamDescriptorToString(const HV::ParamDescriptor& descriptor)
{
    // Only the ID is printed, as unsigned decimal, so ID -1 prints as 4294967295 and the sub-index
    // never appears.
    return HV::StringT<char16_t, char>::Format(u"%u", static_cast<unsigned>(descriptor.ID));
}
