// Parameter records and their packed lists, byte for byte where the layout
// crosses the client library.
#include "ParamRecords.h"

#include "ObjectBase/RCPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using HV::ParamDescriptor;
using HV::ParamValues;
using HV::Variant;

using ByteList = std::vector<std::uint8_t>;

// GetData is called through const_cast, and a null data pointer gives an empty byte list rather
// than a crash.
ByteList BytesOf(const Variant& list)
{
    std::size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(const_cast<Variant&>(list).GetData(size));
    return data == nullptr ? ByteList{} : ByteList(data, data + size);
}

// A list built from raw record bytes, as a batch from the library may arrive.
Variant RawList(const ByteList& bytes)
{
    // SetTyped with the List type takes the bytes as they are, which lets tests build lists that
    // are damaged in any way they need.
    Variant list;
    list.SetTyped(HV::VariantType::List, bytes.data(), bytes.size());
    return list;
}

// A list of the one element.
Variant ListOf(const Variant& element)
{
    Variant list;
    // This makes a list whose only element is the given variant.
    list.SetArray(&element, 1);
    return list;
}

Variant Int(std::int32_t value)
{
    Variant v;
    // Assigning a std::int32_t gives the variant the type used for IDs and integer values in these
    // tests.
    v = value;
    return v;
}

Variant Typed(UINT type, const void* data, std::size_t size)
{
    Variant v;
    // This gives the variant the raw bytes under the stated type, without conversion.
    v.SetTyped(type, data, size);
    return v;
}

template <class T>
Variant Typed(UINT type, T value)
{
    // The bytes of `value` are used as they are. For example, a std::uint8_t of 1 becomes a
    // one-byte Bool.
    return Typed(type, &value, sizeof value);
}

Variant Text(const char* text)
{
    Variant v;
    v.Set(text);
    return v;
}

// This holds one read: its result code and its three outputs.
struct ReadRecord {
    int result;
    std::int32_t id;
    Variant value;
    Variant subIndex;
};

// The value is preset to 99, so a failed read can be seen to empty it rather than leave it
// unchanged.
ReadRecord Read(const ParamValues& values, unsigned i)
{
    ReadRecord r{};
    r.value = Int(99);  // the reader must clear it
    r.result = values.GetRecord(i, r.value, r.id, r.subIndex);
    return r;
}

TEST(ParamRecordsTest, RecordsHaveTheWireLayout)
{
    // A raw list built from no bytes reads back as no bytes.
    EXPECT_EQ(BytesOf(RawList({})), ByteList{});

    Variant list;
    const Variant five = Int(5);
    list.SetArray(&five, 1);
    EXPECT_EQ(BytesOf(list), (ByteList{16, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0}));

    const Variant abc = Text("abc");
    list.SetArray(&abc, 1);
    EXPECT_EQ(BytesOf(list), (ByteList{16, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0, 'a', 'b', 'c', 0}));

    // [[true, -2, empty]]: a record of three elements inside the batch.
    ParamValues values;
    // One packed record holds its value, ID and sub-index in that order, as the rows below show.
    ASSERT_EQ(values.SetSingle(-2, Variant(), Typed(HV::VariantType::Bool, std::uint8_t{1})), 0);
    EXPECT_EQ(BytesOf(values), (ByteList{
                                   53, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0,        // the value record
                                   13, 0, 0, 0, 1, 0, 0, 0, 1,  0, 0, 0, 1,     // value: bool true
                                   16, 0, 0, 0, 1, 0, 0, 0, 6,  0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  // ID -2
                                   12, 0, 0, 0, 1, 0, 0, 0, 0,  0, 0, 0,        // sub-index: empty
                               }));

    // A range packs as one record of two integers: the first ID and the count.
    const HV::ParamRange range{100, 11};
    HV::ParamRanges ranges;
    ASSERT_EQ(ranges.Set(&range, 1), 0);
    EXPECT_EQ(BytesOf(ranges), (ByteList{44, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0,  //
                                         16, 0, 0, 0, 1, 0, 0, 0, 6,  0, 0, 0, 100, 0, 0, 0,  //
                                         16, 0, 0, 0, 1, 0, 0, 0, 6,  0, 0, 0, 11,  0, 0, 0}));
}

TEST(ParamRecordsTest, ValueRecordsReadBackAndBadOnesAreRefused)
{
    // Two records are written: a text value with no sub-index, and a negative ID with a sub-index.
    const HV::ParamValue written[] = {{7, Variant(), Text("seven")}, {-240, Int(3), Int(1)}};
    ParamValues values;
    ASSERT_EQ(values.Set(written, 2), 0);
    ReadRecord second = Read(values, 1);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.id, -240);
    EXPECT_EQ(second.subIndex, Int(3));
    EXPECT_EQ(second.value, Int(1));
    EXPECT_STREQ(Read(values, 0).value.GetString(), "seven");

    // A value record whose ID is a double: rounded half away from zero.
    const Variant idAsDouble[] = {Int(0), Typed(HV::VariantType::Double, -2.5), Variant()};
    Variant record;
    record.SetArray(idAsDouble, 3);
    // The record is [0, -2.5, empty], and the ID is read from its second element.
    EXPECT_EQ(Read(ParamValues(ListOf(record)), 0).id, -3);

    const Variant twoElements[] = {Int(1), Int(2)};
    Variant pairRecord;
    pairRecord.SetArray(twoElements, 2);
    struct Case {
        const char* what;
        Variant list;
        unsigned index;
        int result;
    } cases[] = {
        {"an empty list", RawList({}), 0, -4},
        {"not a list", Int(5), 0, -4},
        {"index beyond the records", values, 2, -4},
        {"a list of four bytes", RawList({1, 2, 3, 4}), 0, -4},
        {"a record that is no list", ListOf(Int(4)), 0, -7},
        {"a record of two elements", ListOf(pairRecord), 0, -7},
        {"a record cut short", RawList({40, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 1}), 0, -7},
        {"a record with a wrong second word", RawList({12, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0}), 0, -7},
    };
    // Failures at list level (empty, not a list, index past the end, too few bytes) give -4.
    // Failures inside a record (not a list, two elements, cut short, wrong second word) give -7.
    // In every case the ID is set to -1 and the value is emptied.
    for (const Case& c : cases) {
        const ReadRecord r = Read(ParamValues(c.list), c.index);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.id, -1) << c.what;
        EXPECT_EQ(r.value.GetType(), HV::VariantType::Empty) << c.what;
    }
}

// The reader walks a list once; record by record it must give exactly what
// GetRecord gives, and stop where the list's count stops, however the list
// is damaged.
TEST(ParamRecordsTest, TheReaderReadsTheRecordsGetRecordReads)
{
    const HV::ParamValue written[] = {{7, Variant(), Text("seven")}, {-240, Int(3), Int(1)}, {2, Variant(), Int(256)}};
    ParamValues three;
    ASSERT_EQ(three.Set(written, 3), 0);
    const ByteList good = BytesOf(three);
    // good[0] is used as the byte length of the first record, so this split works only while that
    // record is shorter than 256 bytes.
    const auto spliced = [&](const ByteList& middle) {
        // The first record, `middle`, then the rest of the good list.
        const std::size_t first = good[0];
        ByteList bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first));
        bytes.insert(bytes.end(), middle.begin(), middle.end());
        bytes.insert(bytes.end(), good.begin() + static_cast<std::ptrdiff_t>(first), good.end());
        return RawList(bytes);
    };
    // The middle element is a plain integer, not a value record, placed between two good records.
    const Variant mixed[] = {MakeValueRecord(1, Variant(), Int(1)), Int(0), MakeValueRecord(3, Int(4), Int(5))};
    Variant mixedList;
    mixedList.SetArray(mixed, 3);
    struct Case {
        const char* what;
        Variant list;
    } cases[] = {
        {"three good records", three},
        {"a record that is no value record between good ones", mixedList},
        {"a zero length: the walk ends there", spliced({0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0})},
        {"a record with a wrong second word", spliced({12, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0})},
        {"a length past the end", spliced({0xF0, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 16, 0, 0, 0})},
        {"a header cut short at the end", RawList({16, 0, 0, 0, 1, 0, 0, 0, 16})},
        {"a list of four bytes", RawList({1, 2, 3, 4})},
        {"an empty list", RawList({})},
        {"not a list", Int(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParamValues list(c.list);
        ParamValues::Reader reader(list);
        unsigned read = 0;
        // Each record that the reader walks is compared with GetRecord at the same index. An
        // ASSERT mismatch on the result ends the whole test.
        for (; reader.HasRecord(); ++read) {
            ReadRecord next{};
            next.value = Int(99);
            next.result = reader.ReadNext(next.value, next.id, next.subIndex);
            const ReadRecord expected = Read(list, read);
            ASSERT_EQ(next.result, expected.result) << "record " << read;
            EXPECT_EQ(next.id, expected.id) << "record " << read;
            EXPECT_EQ(next.value, expected.value) << "record " << read;
            EXPECT_EQ(next.subIndex, expected.subIndex) << "record " << read;
        }
        // Even for damaged lists, the walk covers exactly the list's own count of records.
        EXPECT_EQ(read, list.GetArrayCount());
        Variant value = Int(99);
        std::int32_t id = 0;
        Variant subIndex;
        // Past the last record the reader answers -4, empties the value and sets the ID to -1, as
        // GetRecord does.
        EXPECT_EQ(reader.ReadNext(value, id, subIndex), -4) << "past the last record";
        EXPECT_EQ(value.GetType(), HV::VariantType::Empty);
        EXPECT_EQ(id, -1);
    }
}

TEST(ParamRecordsTest, PackersRefuseNothingToPackAndKeepTheList)
{
    ParamValues values;
    values.SetSingle(1, Variant(), Int(2));
    const ByteList before = BytesOf(values);
    const HV::ParamValue one{};
    // A null source or a count of 0 answers -4 and leaves the existing bytes untouched.
    EXPECT_EQ(values.Set(nullptr, 1), -4);
    EXPECT_EQ(values.Set(&one, 0), -4);
    EXPECT_EQ(BytesOf(values), before);

    HV::ParamDescriptors descriptors;
    EXPECT_EQ(descriptors.Set(nullptr, 3), -4);
    HV::ParamRanges ranges;
    // Ranges refuse a null source as well and stay empty.
    EXPECT_EQ(ranges.Set(nullptr, 3), -4);
    EXPECT_EQ(ranges.GetArrayCount(), 0u);
}

TEST(ParamRecordsTest, GetValueFindsTheFirstRecordWithIdAndSubIndex)
{
    // Two records share ID 5 with sub-index 2, and only the first of them (value 20) may be found.
    const HV::ParamValue written[] = {{5, Int(1), Int(10)}, {5, Int(2), Int(20)}, {5, Int(2), Int(30)}};
    ParamValues values;
    values.Set(written, 3);
    Variant found = Int(-1);
    EXPECT_EQ(values.GetValue(ParamDescriptor(5, Int(2)), found), 0);
    EXPECT_EQ(found, Int(20));
    // An empty sub-index does not match sub-index 1 or 2. The search answers 1 and empties the
    // result, and it answers the same way for an absent ID.
    EXPECT_EQ(values.GetValue(ParamDescriptor(5, Variant()), found), 1);
    EXPECT_EQ(found.GetType(), HV::VariantType::Empty);
    EXPECT_EQ(values.GetValue(ParamDescriptor(6, Int(1)), found), 1);

    // A malformed record before the match stops the search with its code.
    const Variant broken[] = {Int(0), MakeValueRecord(5, Int(2), Int(20))};
    Variant list;
    list.SetArray(broken, 2);
    found = Int(7);
    // The damaged first record ends the search with -7 before the matching record is reached, and
    // the result is emptied.
    EXPECT_EQ(ParamValues(list).GetValue(ParamDescriptor(5, Int(2)), found), -7);
    EXPECT_EQ(found.GetType(), HV::VariantType::Empty);
}

std::vector<std::pair<std::int32_t, std::int32_t>> IdsAndSubIndexes(const ParamValues& values)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> keys;
    for (unsigned i = 0; i < values.GetArrayCount(); ++i) {
        const ReadRecord r = Read(values, i);
        // -99 marks an empty sub-index so that records without one can be compared as plain pairs.
        keys.emplace_back(r.id, r.subIndex.GetType() == HV::VariantType::Empty ? -99 : r.subIndex.ToInt32());
    }
    return keys;
}

TEST(ParamRecordsTest, SetValueKeepsRecordsSortedByUnsignedIdThenSubIndex)
{
    ParamValues values;
    ASSERT_EQ(values.SetValue(ParamDescriptor(9, Int(3)), Int(30)), 0) << "into an empty list";
    ASSERT_EQ(values.SetValue(ParamDescriptor(9, Int(1)), Int(10)), 0);
    ASSERT_EQ(values.SetValue(ParamDescriptor(9, Int(2)), Int(20)), 0) << "between 1 and 3";
    ASSERT_EQ(values.SetValue(ParamDescriptor(-2, Variant()), Int(1)), 0) << "-2 is 0xFFFFFFFE: last";
    ASSERT_EQ(values.SetValue(ParamDescriptor(4, Variant()), Int(1)), 0) << "a lower ID: first";
    using Keys = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Ordering by unsigned ID puts 4 first and -2 last, and the three ID 9 records are ordered by
    // sub-index 1, 2, 3.
    EXPECT_EQ(IdsAndSubIndexes(values), (Keys{{4, -99}, {9, 1}, {9, 2}, {9, 3}, {-2, -99}}));

    const ByteList before = BytesOf(values);
    // Writing an equal value answers 1 and leaves every byte as it was.
    EXPECT_EQ(values.SetValue(ParamDescriptor(9, Int(3)), Int(30)), 1);
    EXPECT_EQ(BytesOf(values), before) << "an equal value changes nothing";

    // A new value for an existing key answers 0 and replaces the record, so the count stays 5.
    EXPECT_EQ(values.SetValue(ParamDescriptor(9, Int(3)), Int(33)), 0);
    Variant found;
    values.GetValue(ParamDescriptor(9, Int(3)), found);
    EXPECT_EQ(found, Int(33));
    EXPECT_EQ(values.GetArrayCount(), 5u) << "replaced in place";

    // A list with a malformed record is left alone.
    const Variant broken[] = {MakeValueRecord(1, Variant(), Int(1)), Int(0)};
    Variant list;
    list.SetArray(broken, 2);
    ParamValues bad(list);
    const ByteList badBefore = BytesOf(bad);
    // A list with a damaged record is refused with -7, and its bytes do not change.
    EXPECT_EQ(bad.SetValue(ParamDescriptor(2, Variant()), Int(2)), -7);
    EXPECT_EQ(BytesOf(bad), badBefore);
}

TEST(ParamRecordsTest, DescriptorsAndRangesReadBack)
{
    // The range 100/11 expands to one descriptor per ID, 100 through 110, each with an empty
    // sub-index.
    const HV::ParamDescriptors fromRange(HV::ParamRange{100, 11});
    ASSERT_EQ(fromRange.GetArrayCount(), 11u);
    for (unsigned i = 0; i < 11; ++i) {
        std::int32_t id = 0;
        Variant sub = Int(1);
        ASSERT_EQ(fromRange.GetRecord(i, id, sub), 0);
        EXPECT_EQ(id, static_cast<std::int32_t>(100 + i));
        EXPECT_EQ(sub.GetType(), HV::VariantType::Empty);
    }

    // {5,2} gives 5 and 6, {50,0} gives nothing, {-3,1} gives -3, and {0x7FFFFFFF,1} gives only
    // 0x7FFFFFFF.
    const HV::ParamRange parts[] = {{5, 2}, {50, 0}, {-3, 1}, {0x7FFFFFFF, 1}};
    HV::ParamRanges ranges;
    ranges.Set(parts, 4);
    HV::ParamDescriptors descriptors;
    EXPECT_EQ(descriptors.SetFromRanges(ranges), 0);
    std::vector<std::int32_t> ids;
    for (unsigned i = 0; i < descriptors.GetArrayCount(); ++i) {
        Variant sub;
        descriptors.GetRecord(i, ids.emplace_back(), sub);
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{5, 6, -3, 0x7FFFFFFF})) << "a count of 0 adds nothing; no wrap at the top";

    HV::ParamRange read{};
    EXPECT_EQ(ranges.GetRange(2, read), 0);
    EXPECT_EQ(read.firstID, -3);
    EXPECT_EQ(read.count, 1);
    // Index 4 is past the four ranges. The read answers -4 and resets the range to -1 and 0.
    EXPECT_EQ(ranges.GetRange(4, read), -4);
    EXPECT_EQ(read.firstID, -1);
    EXPECT_EQ(read.count, 0);

    // A value record is three elements: not a range, and not a descriptor.
    ParamValues values;
    values.SetSingle(1, Variant(), Int(1));
    read = HV::ParamRange{8, 8};
    // A three-element record is not a range, so GetRange answers -7 and leaves `read` as it was.
    // GetRecord also answers -7 but sets the ID to -1.
    EXPECT_EQ(HV::ParamRanges(values).GetRange(0, read), -7);
    EXPECT_EQ(read.firstID, 8) << "not written";
    std::int32_t id = 0;
    Variant sub;
    EXPECT_EQ(HV::ParamDescriptors(values).GetRecord(0, id, sub), -7);
    EXPECT_EQ(id, -1);
}

TEST(ParamRecordsTest, ParamDescriptorTextIsTheUnsignedId)
{
    EXPECT_TRUE(ParamDescriptorToString(ParamDescriptor(42, Variant())) == u"42");
    // The ID is printed as unsigned: -8 becomes 2^32 − 8 = 4294967288.
    EXPECT_TRUE(ParamDescriptorToString(ParamDescriptor(-8, Variant())) == u"4294967288");

    HV::RCPtr<HV::ParamValuePair> pair(new HV::ParamValuePair(ParamDescriptor(-2, Variant()), Int(1)));
    // A pair's text is its descriptor's ID, so -2 becomes 4294967294.
    EXPECT_TRUE(pair->ToString() == u"4294967294");
}

TEST(ParamRecordsTest, TheBatchObjectCopiesTheBatchAndNamesItsClass)
{
    HV::RCPtr<HV::ParamValuesObject> empty(new HV::ParamValuesObject());
    // A default-constructed batch object is an empty list.
    EXPECT_EQ(empty->GetType(), HV::VariantType::List);
    EXPECT_EQ(empty->GetArrayCount(), 0u);

    ParamValues batch;
    batch.SetSingle(3, Variant(), Int(4));
    HV::RCPtr<HV::ParamValuesObject> copy(new HV::ParamValuesObject(batch));
    // The batch is changed after the object was made, yet the object still finds ID 3, so it holds
    // its own copy.
    batch.SetSingle(5, Variant(), Int(6));
    Variant found;
    EXPECT_EQ(copy->GetValue(ParamDescriptor(3, Variant()), found), 0);
    EXPECT_TRUE(copy->ToString() == u"class HV::LWrapper<class HV::ParamValues,class HV::LRefCountedObject>");
}

} // namespace
