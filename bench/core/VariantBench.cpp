// Packing and unpacking a parameter list of 64 records, the size of a full
// batch of device values: 16 each of int32, double, short text and nested
// parameter-value lists [value, ID, empty sub-index].
//
// Baselines, measured in the same run:
// - BM_CopyPackedBytes: allocating a block of the packed list's size, copying
//   the packed bytes into it and freeing it (the least any producer or
//   consumer of the same bytes pays);
// - BM_NaiveVectorPack: writing the same records into a std::vector<std::byte>
//   field by field, as code without the tagged value would.
#include "Utilities/Storage/Variant.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using HV::Variant;

namespace {

constexpr unsigned kRecords = 64;

std::vector<Variant> MakeElements()
{
    std::vector<Variant> elements(kRecords);
    for (unsigned k = 0; k < kRecords; ++k) {
        Variant& e = elements[k];
        switch (k % 4) {
        case 0:
            e = static_cast<int>(k * 1000);
            break;
        case 1: {
            const double gain = -6.0 + 0.25 * k;
            e.SetTyped(HV::VariantType::Double, &gain, sizeof gain);
            break;
        }
        case 2: {
            char text[32];
            std::snprintf(text, sizeof text, "Out %u level", k);
            e.Set(text);
            break;
        }
        default: {
            Variant record[3];
            record[0] = static_cast<int>(k);
            record[1] = -static_cast<int>(k) - 240;
            e.SetArray(record, 3);
            break;
        }
        }
    }
    return elements;
}

void BM_PackList(benchmark::State& state)
{
    const std::vector<Variant> elements = MakeElements();
    Variant list;
    for (auto _ : state) {
        list.SetArray(elements.data(), kRecords);
        benchmark::DoNotOptimize(list);
    }
    list.Clear();
}

void BM_UnpackList(benchmark::State& state)
{
    const std::vector<Variant> elements = MakeElements();
    Variant list;
    list.SetArray(elements.data(), kRecords);
    Variant element;
    for (auto _ : state) {
        const unsigned count = list.GetArrayCount();
        for (unsigned i = 0; i < count; ++i) {
            list.GetArrayElement(i, element);
            benchmark::DoNotOptimize(element);
        }
    }
}

void BM_CopyPackedBytes(benchmark::State& state)
{
    const std::vector<Variant> elements = MakeElements();
    Variant list;
    list.SetArray(elements.data(), kRecords);
    std::size_t size = 0;
    const void* packed = list.GetData(size);
    for (auto _ : state) {
        auto* copy = new std::uint8_t[size];
        std::memcpy(copy, packed, size);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
        delete[] copy;
    }
}

void PutU32(std::vector<std::byte>& out, std::uint32_t value)
{
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

void BM_NaiveVectorPack(benchmark::State& state)
{
    std::vector<Variant> elements = MakeElements();
    for (auto _ : state) {
        std::vector<std::byte> out;
        for (Variant& e : elements) {
            std::size_t size = 0;
            const auto* data = static_cast<const std::byte*>(e.GetData(size));
            PutU32(out, static_cast<std::uint32_t>(12 + size));
            PutU32(out, 1);
            PutU32(out, e.GetType());
            if (size != 0)
                out.insert(out.end(), data, data + size);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_PackList);
BENCHMARK(BM_UnpackList);
BENCHMARK(BM_CopyPackedBytes);
BENCHMARK(BM_NaiveVectorPack);
VELMORA_BENCH_RATIO(BM_PackList, BM_CopyPackedBytes);
VELMORA_BENCH_RATIO(BM_PackList, BM_NaiveVectorPack);
VELMORA_BENCH_RATIO(BM_UnpackList, BM_CopyPackedBytes);
