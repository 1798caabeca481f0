// The registry hive with 10,000 values in one key: loading it against reading
// the same file's bytes and splitting its lines (goal: at most 20 times), and
// one value set in it against one set in an empty hive (goal: at most 10
// times). Both stay linear in the hive, so the ratios do not grow with it.
#include "BenchFolder.h"
#include "BenchRatio.h"
#include "RegistryHive.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmora::platform;

namespace {

constexpr int Values = 10'000;

const std::filesystem::path& Folder()
{
    return velmora::bench::BenchFolder();
}

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

// A hive file with `count` values, strings and numbers, in one key.
std::filesystem::path LargeHive()
{
    static const std::filesystem::path file = [] {
        const std::filesystem::path path = Folder() / "large.reg";
        RegistryHive hive{""};
        RegistryKey key;
        hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Velmora\\Settings", RegistryView::Native,
                       RegistryCreateMode::WithParents, key);
        for (int i = 0; i < Values; ++i) {
            const std::u16string name = Wide("Setting " + std::to_string(i));
            if (i % 2 == 0) {
                const std::u16string text = Wide("Channel " + std::to_string(i) + " gain");
                std::vector<BYTE> data;
                for (char16_t c : text)
                    data.insert(data.end(), {BYTE(c), BYTE(c >> 8)});
                data.insert(data.end(), {0, 0});
                hive.SetValue(key, name, REG_SZ, data);
            } else {
                const DWORD number = DWORD(i) * 2654435761u;
                hive.SetValue(key, name, REG_DWORD,
                              std::vector<BYTE>{BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)});
            }
        }
        // Saved as a process saves it, with its header and end line.
        RegistryHive saved{path};
        saved.Import(hive.Export());
        return path;
    }();
    return file;
}

void BM_ReadAndSplitHiveLines(benchmark::State& state)
{
    const std::filesystem::path file = LargeHive();
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.emplace_back(text, start, end - start);
            start = end + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
}

void BM_LoadHive(benchmark::State& state)
{
    const std::filesystem::path file = LargeHive();
    for (auto _ : state) {
        RegistryHive hive{file};
        benchmark::DoNotOptimize(hive);
    }
}

// One value changed and saved, as RegSetValueExW does it.
void SetValues(benchmark::State& state, const std::filesystem::path& file)
{
    RegistryHive hive{file};
    RegistryKey key;
    hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Velmora\\Settings", RegistryView::Native,
                   RegistryCreateMode::WithParents, key);
    DWORD number = 0;
    for (auto _ : state) {
        ++number;
        const DWORD error = hive.SetValue(key, u"Volume", REG_DWORD, {reinterpret_cast<const BYTE*>(&number), 4});
        if (error != ERROR_SUCCESS)
            state.SkipWithError("the value was not set");
    }
}

void BM_SetValueInEmptyHive(benchmark::State& state)
{
    const std::filesystem::path file = Folder() / "empty.reg";
    std::filesystem::remove(file);
    SetValues(state, file);
}

void BM_SetValueInLargeHive(benchmark::State& state)
{
    const std::filesystem::path file = Folder() / "large-copy.reg";
    std::filesystem::copy_file(LargeHive(), file, std::filesystem::copy_options::overwrite_existing);
    SetValues(state, file);
}

} // namespace

BENCHMARK(BM_ReadAndSplitHiveLines);
BENCHMARK(BM_LoadHive);
BENCHMARK(BM_SetValueInEmptyHive);
BENCHMARK(BM_SetValueInLargeHive);
VELMORA_BENCH_RATIO(BM_LoadHive, BM_ReadAndSplitHiveLines);           // goal: <= 20
VELMORA_BENCH_RATIO(BM_SetValueInLargeHive, BM_SetValueInEmptyHive);  // goal: <= 10
