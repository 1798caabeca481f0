// The packed parameter lists as they arrive from the device-control client
// library and the ASIO driver's peers: the input is the block of a list. The
// target walks it as every reader does (the record walk, GetArrayElement, the
// single-record unpacker, the value, descriptor and range readers, the value
// writer and the record order) and checks what must hold of any block: no
// record past the count reads, a record that does not read leaves nothing, and
// what reads packs back into a list that reads the same.
#include "FuzzSupport.h"

#include "ParamRecords.h"
#include "VariantOrder.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using HV::Variant;
using velmora::fuzz::Require;

// Lists nest: a record of a value list is itself a list.
constexpr int kMaxDepth = 4;
// The walks are quadratic in the record count; the inputs stay small.
constexpr unsigned kMaxElements = 256;

bool SameValue(const Variant& a, const Variant& b)
{
    // A NaN equals nothing, itself included; its bits still travel unchanged.
    if (a.GetType() == b.GetType() && (a.GetType() == HV::VariantType::Float || a.GetType() == HV::VariantType::Double))
        return a == b || (std::isnan(a.ToDouble()) && std::isnan(b.ToDouble()));
    return a == b;
}

// Reads every getter and data view of a value, as a caller of the library may.
void Touch(const Variant& value)
{
    // Summed as unsigned, so that the reads cannot be optimised away and the
    // sum itself never overflows.
    std::uint64_t sum = value.ToBool();
    for (const std::uint64_t read :
         {static_cast<std::uint64_t>(value.ToInt8()), static_cast<std::uint64_t>(value.ToInt16()),
          static_cast<std::uint64_t>(value.ToInt32()), static_cast<std::uint64_t>(value.ToInt64()),
          std::uint64_t{value.ToUInt8()}, std::uint64_t{value.ToUInt16()}, std::uint64_t{value.ToUInt32()},
          value.ToUInt64(), std::uint64_t{std::isnan(value.ToDouble())}, std::uint64_t{std::isnan(value.ToFloat())}})
        sum += read;
    std::size_t size = 0;
    if (const void* data = value.GetDataConst(size); data != nullptr && size != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sum += bytes[0] + bytes[size - 1];
    }
    if (const char* text = value.GetString())
        sum += std::char_traits<char>::length(text);
    volatile std::uint64_t sink = sum;
    (void)sink;
    Variant copy(value);
    Require(copy == value || !(value == value), "a copy of a value differs from it");
}

void Walk(const Variant& list, int depth)
{
    const unsigned count = list.GetArrayCount();
    const unsigned walked = count < kMaxElements ? count : kMaxElements;
    std::vector<Variant> elements(walked);
    std::vector<bool> unpacked(walked);
    for (unsigned i = 0; i < walked; ++i) {
        // The count includes a last record whose header the block cuts short;
        // that one answers -1, and no record that fails leaves a value.
        if (list.GetArrayElement(i, elements[i]) != 0)
            Require(elements[i].GetType() == HV::VariantType::Empty, "a record that does not read leaves a value");
        Touch(elements[i]);
        unpacked[i] = elements[i].GetType() != HV::VariantType::Empty;
        if (elements[i].GetType() == HV::VariantType::List && depth < kMaxDepth)
            Walk(elements[i], depth + 1);
        if (i > 0)
            HV::IsLess(elements[i - 1], elements[i]);
    }
    if (count < kMaxElements) {
        Variant past;
        Require(list.GetArrayElement(count, past) != 0, "a record past the count reads");
        Require(past.GetType() == HV::VariantType::Empty, "a record past the count leaves a value");
    }
    // Unpacking into the list itself reads the element aside first.
    if (walked > 0) {
        Variant self(list);
        self.GetArrayElement(0, self);
        Require(SameValue(self, elements[0]), "an element unpacked into its own list differs");
    }

    // What unpacked packs back into a list that reads the same.
    std::vector<const Variant*> kept;
    for (unsigned i = 0; i < walked; ++i)
        if (unpacked[i])
            kept.push_back(&elements[i]);
    Variant repacked;
    repacked.SetArray(kept.data(), static_cast<unsigned>(kept.size()));
    Require(repacked.GetArrayCount() == kept.size(), "a repacked list counts differently");
    for (unsigned i = 0; i < kept.size(); ++i) {
        Variant again;
        repacked.GetArrayElement(i, again);
        Require(SameValue(again, *kept[i]), "a repacked element reads differently");
    }
}

void ReadRecords(const Variant& list)
{
    const unsigned count = list.GetArrayCount();
    const unsigned walked = count < kMaxElements ? count : kMaxElements;

    const HV::ParamValues values(list);
    std::vector<HV::ParamValue> read;
    for (unsigned i = 0; i < walked; ++i) {
        HV::ParamValue value;
        if (values.GetRecord(i, value.value, value.descriptor.ID, value.descriptor.subIndex) == 0)
            read.push_back(value);
        else
            Require(value.value.GetType() == HV::VariantType::Empty, "a record that does not read leaves a value");
    }
    Variant found;
    values.GetRecord(walked, found, read.emplace_back().descriptor.ID, found);
    read.pop_back();

    // The lookups and the writer, on a few keys (each is a walk of its own).
    // A key is looked up by equality: a NaN sub-index matches nothing, and of
    // duplicate keys the lookup and the writer may each take another.
    const bool whole = read.size() == count && count <= kMaxElements;
    // The writer keeps an ascending list ascending and updates a key in
    // place; a list out of order may get the key inserted once more.
    bool ascending = true;
    for (std::size_t k = 1; k < read.size(); ++k) {
        const auto previous = static_cast<std::uint32_t>(read[k - 1].descriptor.ID);
        const auto current = static_cast<std::uint32_t>(read[k].descriptor.ID);
        ascending &= previous < current ||
                     (previous == current && HV::IsLess(read[k - 1].descriptor.subIndex, read[k].descriptor.subIndex));
    }
    for (std::size_t k = 0; whole && k < read.size() && k < 4; ++k) {
        const HV::ParamDescriptor& key = read[k].descriptor;
        if (!(key.subIndex == key.subIndex))
            continue;
        std::size_t same = 0;
        for (const HV::ParamValue& other : read)
            same += other.descriptor.ID == key.ID && other.descriptor.subIndex == key.subIndex;
        if (same != 1)
            continue;
        Require(values.GetValue(key, found) == 0 && SameValue(found, read[k].value), "a record is not found by its key");
        HV::ParamValues changed(values);
        Variant other;
        other = static_cast<int>(k) + 1;
        if (changed.SetValue(key, other) == 0) {
            Require(changed.GetValue(key, found) == 0 && found == other, "a value set does not read back");
            Require(!ascending || changed.GetArrayCount() == count, "setting a value changes the record count");
        }
    }

    const HV::ParamDescriptors descriptors(list);
    std::int32_t id;
    Variant subIndex;
    for (unsigned i = 0; i < walked; ++i)
        descriptors.GetRecord(i, id, subIndex);

    const HV::ParamRanges ranges(list);
    std::int64_t ids = 0;
    for (unsigned i = 0; i < walked; ++i) {
        HV::ParamRange range;
        if (ranges.GetRange(i, range) == 0 && range.count > 0)
            ids += range.count;
    }
    // The expansion makes one record per ID: only for ranges of sane size.
    if (ids <= 4096) {
        HV::ParamDescriptors expanded;
        expanded.SetFromRanges(ranges);
        Require(expanded.GetArrayCount() == static_cast<unsigned>(ids), "ranges expand to another ID count");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The bytes as the block of a list, as the library hands one over.
    Variant list;
    list.SetTyped(HV::VariantType::List, data, size);
    Walk(list, 0);
    ReadRecords(list);

    // The same bytes as one record read in place.
    Variant single;
    single.UnpackRecord(data, size);
    Touch(single);
    return 0;
}
