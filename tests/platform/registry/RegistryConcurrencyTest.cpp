// Threads that write, enumerate and delete at once see a consistent hive, and
// the file holds the last state.
#include "RegistryControl.h"
#include "winreg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace velmora::platform;

namespace {

TEST(RegistryConcurrencyTest, WritersAndReadersShareTheHive)
{
    constexpr int Writers = 4;
    constexpr DWORD Values = 40;
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Hammer", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &parent, nullptr));
    // Counts writers still running; the readers poll it and stop at zero. The Done destructor
    // below lowers it even when an ASSERT returns early from a writer, so the readers cannot loop
    // for good.
    std::atomic<int> running{Writers};
    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            // A writer that fails stops writing all the same, so the readers
            // end.
            struct Done {
                std::atomic<int>& running;
                ~Done() { --running; }
            } done{running};
            // One digit per writer, so the names are Writer0 to Writer3, each seven characters
            // long, which the readers' length check relies on.
            const std::u16string name = u"Writer" + std::u16string(1, char16_t(u'0' + w));
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS,
                      RegCreateKeyExW(parent, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
            for (DWORD i = 0; i < Values; ++i) {
                std::u16string value = u"v";
                // Builds the value name from the decimal digits of i, for example i = 12 gives
                // "v12", so each writer ends with Values distinct values.
                for (char digit : std::to_string(i))
                    value += char16_t(digit);
                ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, value.c_str(), 0, REG_DWORD,
                                                        reinterpret_cast<const BYTE*>(&i), sizeof i));
                // A short-lived sibling appears and goes while readers enumerate.
                HKEY temporary = nullptr;
                // The sibling is created and deleted within each round, so after the join only the
                // Writers keys remain under the parent.
                ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, (name + u"-temp").c_str(), 0, nullptr, 0,
                                                         KEY_ALL_ACCESS, nullptr, &temporary, nullptr));
                ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(temporary));
                ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(parent, (name + u"-temp").c_str()));
            }
            ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        });
    }
    // Two readers enumerate the parent while the writers run.
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            while (running > 0) {
                WCHAR name[256];
                for (DWORD i = 0;; ++i) {
                    // The length is in and out: the call overwrites it with the characters
                    // written, without the terminator, so it must be reset to the buffer size on
                    // every call.
                    DWORD length = 256;
                    const LSTATUS status = RegEnumKeyExW(parent, i, name, &length, nullptr, nullptr, nullptr, nullptr);
                    if (status != ERROR_SUCCESS) {
                        EXPECT_EQ(ERROR_NO_MORE_ITEMS, status);
                        break;
                    }
                    // While keys come and go an index may skip or repeat a name, as on
                    // Windows, but every name is whole.
                    const std::u16string_view listed(name, length);
                    // A whole name is either seven characters, like "Writer2", or has "-temp"
                    // after them, like "Writer2-temp" (twelve characters).
                    EXPECT_TRUE(listed.size() == 7 || listed.substr(7) == u"-temp");
                    EXPECT_EQ(u"Writer", listed.substr(0, 6));
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // The same counts are checked twice: on the live key, and on a key opened anew after the
    // reload.
    const auto check = [&] {
        DWORD subKeys = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr));
        // Only direct children are counted, so four keys means every temporary sibling was
        // deleted.
        EXPECT_EQ(DWORD(Writers), subKeys);
        for (int w = 0; w < Writers; ++w) {
            const std::u16string name = u"Writer" + std::u16string(1, char16_t(u'0' + w));
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key));
            DWORD values = 0;
            ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      &values, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ(Values, values);
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        }
    };
    check();
    // The parent is closed before the reload, so every handle is shut when it runs.
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
    ReloadRegistryForTests();
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Hammer", 0, KEY_READ, &parent));
    check();
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(parent));
    // Every key opened in the test, including those of the threads, must be closed by this point.
    EXPECT_EQ(0u, OpenRegistryKeyHandleCount());
}

} // namespace
