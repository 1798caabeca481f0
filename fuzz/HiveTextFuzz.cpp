// The registry hive's text reader: registry-export text as an installer's
// file or a hand-edited registry.reg holds it, applied to a hive kept in
// memory. Text that reads must write back into text that reads to the same
// hive.
#include "FuzzSupport.h"

#include "RegistryHive.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::PrepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using velmora::platform::RegistryHive;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegistryHive hive{std::filesystem::path()};
    if (!hive.Import(text).Ok())
        return 0;
    const std::string written = hive.Export();
    RegistryHive again{std::filesystem::path()};
    velmora::fuzz::Require(again.Import(written).Ok(), "a hive's own text does not read:\n" + written);
    velmora::fuzz::Require(again.Export() == written, "a hive's own text reads into another hive:\n" + written);
    return 0;
}
