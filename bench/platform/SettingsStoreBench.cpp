// The settings store opening a file of 64,000 keys against one of 8,000
// (goal: at most 10 times, where a parse linear in the keys gives about 8).
// Half of the keys lie in one node, half in nodes of four keys each, so that
// neither many keys in a node nor many nodes may cost more than their number.
#include "BenchFolder.h"
#include "BenchRatio.h"
#include "settingsstore/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The data root: the benchmark's folder, set before the store first asks.
const std::filesystem::path& Root()
{
    static const bool set = ::setenv("VELMORA_ROOT", velmora::bench::BenchFolder().c_str(), 1) == 0;
    if (!set)
        std::abort();
    return velmora::bench::BenchFolder();
}

// "C:\Keys<count>.ini", written once.
std::string SettingsFile(int keys)
{
    const std::string name = "Keys" + std::to_string(keys) + ".ini";
    const std::filesystem::path host = Root() / "C" / name;
    if (!std::filesystem::exists(host)) {
        std::filesystem::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary);
        out << "; Settings of Velmora\n; version 1_0_0\n\n[Large]\n";
        for (int key = 0; key < keys / 2; ++key)
            out << "Setting " << key << "=Channel " << key << " gain\n";
        for (int key = keys / 2; key < keys; ++key) {
            if (key % 4 == 0)
                out << "\n[Node " << key / 4 << "]\n";
            out << "Setting " << key << "=" << key * 2654435761u << "\n";
        }
    }
    return "C:\\" + name;
}

void OpenSettingsFile(benchmark::State& state, int keys)
{
    const std::string path = SettingsFile(keys);
    for (auto _ : state) {
        std::uint32_t handle = 0;
        if (OpenIniFile(path.c_str(), "1_0_0", "Velmora", &handle) != kSettingsOk) {
            state.SkipWithError("the file did not open");
            break;
        }
        CloseIniFile(handle, 0);
    }
}

void BM_OpenSettingsFileOf8000Keys(benchmark::State& state)
{
    OpenSettingsFile(state, 8'000);
}

void BM_OpenSettingsFileOf64000Keys(benchmark::State& state)
{
    OpenSettingsFile(state, 64'000);
}

} // namespace

BENCHMARK(BM_OpenSettingsFileOf8000Keys)->Repetitions(5);
BENCHMARK(BM_OpenSettingsFileOf64000Keys)->Repetitions(5);
[[maybe_unused]] const bool kOpenGoal = velmora::bench::RegisterRatio(
    "BM_OpenSettingsFileOf64000Keys", "BM_OpenSettingsFileOf8000Keys", "opening stays linear in the keys", 10.0);
