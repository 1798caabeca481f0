// Parameter records and the packed lists that carry them between the device
// parameter engine, the device-control client library and the ASIO driver.
//
// A record is itself a packed list: a value record is [value, ID (type 6),
// sub-index], a descriptor record [ID (type 6), sub-index], a range record
// [first ID (type 6), count (type 6)]. ParamValues, ParamDescriptors and
// ParamRanges are lists of such records; they add operations to the tagged
// value and no fields, so the library takes one wherever it takes a Variant.
#pragma once

#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/LPair.h"
#include "Utilities/Storage/LWrapper.h"
#include "Utilities/Storage/ParamDescriptor.h"
#include "Utilities/Storage/StringT.h"
#include "Utilities/Storage/Variant.h"

#include <cstdint>
#include <type_traits>

namespace HV {

// Pseudo parameters, answered by the client library and owned by no module
// (IDs -1 to -128), and the special parameters the ASIO driver sets.
constexpr std::int32_t PSEUDO_PARAM_DEVICE_CONNECTED = -2;    // bool
constexpr std::int32_t PSEUDO_PARAM_CONNECTION_REPORT = -4;   // 64-bit value; never sent to the library
constexpr std::int32_t PSEUDO_PARAM_DEVICE_TEXT = -8;         // narrow text
constexpr std::int32_t PSEUDO_PARAM_MAKER_NAME = -9;          // narrow text
constexpr std::int32_t PSEUDO_PARAM_PRODUCT_NAME = -10;       // narrow text
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_MODE = -240;    // bool
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_ENABLE = -241;  // bool
constexpr std::int32_t PSEUDO_PARAM_DIRECT_MONITOR_GAIN = -242;    // 24-byte blob, DirectMonitorGain
constexpr std::int32_t PSEUDO_PARAM_LATENCIES = -244;              // 8 owned bytes, {int32 in, int32 out}

// Results of the record readers and packers.
constexpr int kParamRecordNotFound = 1;    // GetValue: no record with that key
constexpr int kParamRecordUnchanged = 1;   // SetValue: the record holds that value already
constexpr int kParamRecordBadList = -4;    // no list, too short, index out of range, nothing to pack
constexpr int kParamRecordBadShape = -7;   // the record is not a list of the right element count

// The value of PSEUDO_PARAM_DIRECT_MONITOR_GAIN.
struct DirectMonitorGain {
    double leftDb;
    double rightDb;
    std::int32_t channel;  // the owning device's own input index
    std::int32_t padding;
};
static_assert(sizeof(DirectMonitorGain) == 24);

// A descriptor and a value.
struct ParamValue {
    ParamValue() = default;
    ParamValue(std::int32_t id, const Variant& subIndex, const Variant& value)
        : descriptor(id, subIndex), value(value)
    {
    }

    ParamDescriptor descriptor;
    Variant value;
};

// The IDs firstID to firstID + count - 1.
struct ParamRange {
    std::int32_t firstID = -1;
    std::int32_t count = 0;
};

// Record builders: each gives the record as a packed list.
Variant MakeValueRecord(std::int32_t id, const Variant& subIndex, const Variant& value);
Variant MakeValueRecord(const ParamValue& value);
Variant MakeDescriptorRecord(const ParamDescriptor& descriptor);
Variant MakeRangeRecord(const ParamRange& range);

class ParamRanges;

class ParamValues : public Variant
{
public:
    class Reader;

    // An empty list.
    ParamValues();
    // A copy of the batch (any value; one that is no list holds no records).
    ParamValues(const Variant& batch);
    ParamValues(const ParamValues& other) = default;
    ParamValues& operator=(const ParamValues& other) = default;
    ~ParamValues() override = default;

    // Clears `value` and sets `id` to -1, then reads record i: 0,
    // kParamRecordBadList or kParamRecordBadShape. It walks the list up to
    // record i: to read every record, use a Reader.
    int GetRecord(unsigned i, Variant& value, std::int32_t& id, Variant& subIndex) const;
    // Replaces the list by one record per entry: 0, or kParamRecordBadList
    // for no entries (the list stays as it was).
    int Set(const ParamValue* values, unsigned count);
    // Replaces the list by the one record.
    int SetSingle(std::int32_t id, const Variant& subIndex, const Variant& value);
    // The value of the first record with the descriptor's ID and sub-index:
    // 0; kParamRecordNotFound (value empty); or the negative code of a record
    // that does not read (value empty).
    int GetValue(const ParamDescriptor& descriptor, Variant& value) const;
    // Gives the descriptor's record the value, inserting a new record where
    // it keeps the list in ascending (unsigned ID, sub-index) order: 0 after a
    // change; kParamRecordUnchanged when the record held that value; or the
    // negative code of a record that does not read. The list changes only
    // with 0.
    int SetValue(const ParamDescriptor& descriptor, const Variant& value);
};

// The library hands its batches out as ParamValues to readers that do not
// know this class: the ASIO driver reads a batch through a pointer to its
// tagged value. That holds only while the list is the tagged value and
// nothing more, its one base at its start.
static_assert(std::is_base_of_v<Variant, ParamValues>);
static_assert(sizeof(ParamValues) == sizeof(Variant) && alignof(ParamValues) == alignof(Variant),
              "a value list adds no data to the tagged value");

// Reads the records of a value list in order, in one walk of the list: each
// record costs the same wherever it lies. The records are the ones
// GetArrayCount counts, and each reads as GetRecord reads it. The list must
// outlive the reader and stay unchanged.
class ParamValues::Reader
{
public:
    explicit Reader(const ParamValues& list);

    // Whether a record is left to read.
    bool HasRecord() const;
    // Reads the next record as GetRecord does and moves past it.
    int ReadNext(Variant& value, std::int32_t& id, Variant& subIndex);

private:
    const std::uint8_t* m_block;
    std::uint64_t m_size;
    std::uint64_t m_offset = 0;
};

class ParamDescriptors : public Variant
{
public:
    ParamDescriptors();
    ParamDescriptors(const Variant& list);
    // Every ID of the range, each with an empty sub-index.
    explicit ParamDescriptors(const ParamRange& range);
    ParamDescriptors(const ParamDescriptors& other) = default;
    ParamDescriptors& operator=(const ParamDescriptors& other) = default;
    ~ParamDescriptors() override = default;

    // Sets `id` to -1, then reads record i (as ParamValues::GetRecord does,
    // of two elements).
    int GetRecord(unsigned i, std::int32_t& id, Variant& subIndex) const;
    int Set(const ParamDescriptor* descriptors, unsigned count);
    // One record per ID of every range, in order; a range of count 0 or less
    // adds nothing. Returns 0.
    int SetFromRanges(const ParamRanges& ranges);
};

class ParamRanges : public Variant
{
public:
    ParamRanges();
    ParamRanges(const Variant& list);
    ParamRanges(const ParamRanges& other) = default;
    ParamRanges& operator=(const ParamRanges& other) = default;
    ~ParamRanges() override = default;

    int Set(const ParamRange* ranges, unsigned count);
    // 0; kParamRecordBadList with the range {-1, 0}; or kParamRecordBadShape
    // with the range not written.
    int GetRange(unsigned i, ParamRange& range) const;
};

// A batch of values as a reference-counted object: the entry of the
// received-value queue and the payload of a multi-value notification.
using ParamValuesObject = LWrapper<ParamValues, LRefCountedObject>;
HV_TYPE_NAME("class HV::LWrapper<class HV::ParamValues,class HV::LRefCountedObject>", LWrapper<ParamValues, LRefCountedObject>);

} // namespace HV

// The descriptor's ID as unsigned decimal text: ID -2 reads 4294967294.
HV::StringT<char16_t, char> ParamDescriptorToString(const HV::ParamDescriptor& descriptor);

namespace HV {

// One value with its descriptor as a reference-counted object: the payload of
// a single-value notification and of a change request.
using ParamValuePair = LPair<ParamDescriptor, Variant, &ParamDescriptorToString>;
HV_TYPE_NAME("class HV::LPair<struct HV::ParamDescriptor,class HV::Variant,&ParamDescriptorToString>", ParamValuePair);

} // namespace HV
