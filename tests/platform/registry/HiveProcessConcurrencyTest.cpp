// Processes that share one hive file: every write of every process persists,
// and each sees the others' writes at its next read. The processes are this
// test program run again with one test, the writer, selected.
#include "RegistryHive.h"
#include "ThisProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velmora::platform;

namespace {

constexpr const char* WriterVariable = "VELMORA_HIVE_WRITER";  // "<hive file>|<writer number>|<writes>"
constexpr int ThreadsPerWriter = 2;

std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<BYTE> Dword(DWORD number) { return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)}; }

// This program started as a writer.
std::unique_ptr<velmora::test::ThisProgram> StartWriter(const std::filesystem::path& file, int writer, int writes)
{
    const std::string variable =
        std::string(WriterVariable) + "=" + file.string() + "|" + std::to_string(writer) + "|" + std::to_string(writes);
    auto started = std::make_unique<velmora::test::ThisProgram>("HiveProcessConcurrencyTest.Writer", variable);
    EXPECT_TRUE(started->Started()) << started->SpawnError();
    return started;
}

DWORD Query(RegistryHive& hive, const std::u16string& path, const std::u16string& name, std::vector<BYTE>& data)
{
    RegistryKey key;
    if (const DWORD error = hive.OpenKey(hive.Root(RegistryRoot::CurrentUser), path, RegistryView::Native, key))
        return error;
    RegistryValue value;
    const DWORD error = hive.QueryValue(key, name, value);
    data = value.data;
    return error;
}

// Each thread of a writer sets its values in a key of its own and in the key
// all writers share, reading back the shared key's value count as it goes.
TEST(HiveProcessConcurrencyTest, Writer)
{
    const char* setting = std::getenv(WriterVariable);
    if (!setting)
        GTEST_SKIP() << "run by the tests below";
    const std::string text = setting;
    const std::size_t first = text.find('|'), second = text.find('|', first + 1);
    const std::filesystem::path file = text.substr(0, first);
    const int writer = std::stoi(text.substr(first + 1, second - first - 1));
    const int writes = std::stoi(text.substr(second + 1));

    RegistryHive hive{file};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadsPerWriter; ++t) {
        threads.emplace_back([&, t] {
            const std::string me = std::to_string(writer) + "." + std::to_string(t);
            RegistryKey own, shared;
            ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), Wide("Software\\W" + me),
                                                    RegistryView::Native, RegistryCreateMode::WithParents, own));
            ASSERT_EQ(ERROR_SUCCESS, hive.CreateKey(hive.Root(RegistryRoot::CurrentUser), u"Software\\Shared",
                                                    RegistryView::Native, RegistryCreateMode::WithParents, shared));
            for (int i = 0; i < writes; ++i) {
                ASSERT_EQ(ERROR_SUCCESS, hive.SetValue(own, Wide("v" + std::to_string(i)), REG_DWORD, Dword(DWORD(i))));
                ASSERT_EQ(ERROR_SUCCESS,
                          hive.SetValue(shared, Wide(me + "-" + std::to_string(i)), REG_DWORD, Dword(DWORD(i))));
                RegistryKeyInfo info;
                ASSERT_EQ(ERROR_SUCCESS, hive.QueryInfo(shared, info));
                EXPECT_GE(info.values, DWORD(i + 1));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(HiveProcessConcurrencyTest, EveryWriteOfEveryProcessPersists)
{
    constexpr int Writers = 4;
    constexpr int Writes = 20;
    const std::filesystem::path file = std::filesystem::path(std::getenv("VELMORA_ROOT")) / "processes.reg";
    std::vector<std::unique_ptr<velmora::test::ThisProgram>> writers;
    for (int w = 0; w < Writers; ++w)
        writers.push_back(StartWriter(file, w, Writes));
    for (int w = 0; w < Writers; ++w)
        EXPECT_EQ(writers[w]->Wait(), 0) << "writer " << w;

    RegistryHive hive{file};
    int missing = 0;
    for (int w = 0; w < Writers; ++w) {
        for (int t = 0; t < ThreadsPerWriter; ++t) {
            const std::string me = std::to_string(w) + "." + std::to_string(t);
            for (int i = 0; i < Writes; ++i) {
                std::vector<BYTE> own, shared;
                if (Query(hive, Wide("Software\\W" + me), Wide("v" + std::to_string(i)), own) != ERROR_SUCCESS ||
                    own != Dword(DWORD(i)))
                    ++missing;
                if (Query(hive, u"Software\\Shared", Wide(me + "-" + std::to_string(i)), shared) != ERROR_SUCCESS ||
                    shared != Dword(DWORD(i)))
                    ++missing;
            }
        }
    }
    EXPECT_EQ(0, missing) << "of " << Writers * ThreadsPerWriter * Writes * 2;
}

TEST(HiveProcessConcurrencyTest, AReaderSeesAnotherProcesssWrite)
{
    const std::filesystem::path file = std::filesystem::path(std::getenv("VELMORA_ROOT")) / "reader.reg";
    RegistryHive reader{file};
    std::vector<BYTE> data;
    ASSERT_EQ(DWORD(ERROR_FILE_NOT_FOUND), Query(reader, u"Software\\W0.0", u"v0", data));
    EXPECT_EQ(StartWriter(file, 0, 1)->Wait(), 0) << "the writer";
    EXPECT_EQ(ERROR_SUCCESS, Query(reader, u"Software\\W0.0", u"v0", data));
    EXPECT_EQ(Dword(0), data);
}

} // namespace
