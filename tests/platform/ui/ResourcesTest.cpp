// Module resources, global memory and the streams over it.
#include "ui/Resources.h"
#include "ui/Streams.h"
#include "UiControl.h"
#include "win32/Errors.h"
#include "win32/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Loads and locks the resource in the program's module, then views exactly SizeofResource bytes of
// it.
std::string_view Bytes(HRSRC resource)
{
    HGLOBAL loaded = LoadResource(nullptr, resource);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource)};
}

TEST(Resources, FoundByTypeAndNameInAnyLetterCase)
{
    const HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    // Names match whatever their letter case. The type "text" is also matched against the
    // program's type regardless of case.
    for (const char16_t* name : {u"HELLO", u"hello", u"HeLLo"}) {
        const HRSRC resource = FindResourceW(program, name, u"text");
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(Bytes(resource), "Hello, resources.");
    }
    // A null module is the program's; numbers match "#<number>".
    const HRSRC numbered = FindResourceW(nullptr, MAKEINTRESOURCEW(12), MAKEINTRESOURCEW(10));
    // A null result here would mean the numbered lookup failed.
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(Bytes(numbered), "Hello, resources.");
}

TEST(Resources, MissingOnesFailWithTheirReason)
{
    // "PNG" fails with name-not-found, so the program has that type but not HELLO within it.
    // "GDIPLUS" is no type at all. "HELLO_" shows that names must match whole, not as a prefix.
    const struct {
        const char16_t* name;
        const char16_t* type;
        DWORD error;
    } cases[] = {
        {u"HELLO", u"PNG", ERROR_RESOURCE_NAME_NOT_FOUND},
        {u"HELLO", u"GDIPLUS", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {u"HELLO_", u"TEXT", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // The error is reset before each lookup, so a stale code cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(FindResourceW(nullptr, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // An unknown module name gives null and sets ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(GetModuleHandleW(u"NoSuchModule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A handle that is no module with resources, and a resource handle that
    // FindResourceW did not give.
    int local = 0;
    // A pointer to a local is a handle with no resource table, so the lookup fails with
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&local), u"HELLO", u"TEXT"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    // LoadResource accepts only handles that FindResourceW returned.
    EXPECT_EQ(LoadResource(nullptr, reinterpret_cast<HRSRC>(&local)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// What a program learns of WOW64 by looking IsWow64Process up in kernel32:
// the entry may be missing, and answers for the current process only.
TEST(Kernel32, IsWow64ProcessIsFoundByNameAndAnswersAsSet)
{
    using velmora::platform::Wow64Entry;
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
    // With or without ".DLL", and in either letter case, the name gives the same kernel32 module.
    for (const char16_t* name : {u"kernel32", u"KERNEL32.DLL"})
        EXPECT_EQ(GetModuleHandleW(name), velmora::platform::Kernel32Module());
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    struct Case {
        const char* what;
        std::optional<Wow64Entry> set;  // nullopt: as the process starts
        bool present;
        BOOL answer;
    };
    // The first case sets nothing, so it checks the state as the process starts. It must come
    // before any case that calls SetWow64Entry.
    const Case cases[] = {
        {"a 64-bit process by default", std::nullopt, true, FALSE},
        {"entry absent", Wow64Entry::Absent, false, FALSE},
        {"a 32-bit process on a 64-bit system", Wow64Entry::AnswersTrue, true, TRUE},
        {"a 64-bit process", Wow64Entry::AnswersFalse, true, FALSE},
    };
    for (const Case& c : cases) {
        if (c.set)
            velmora::platform::SetWow64Entry(*c.set);
        // The entry is looked up afresh in each case, because SetWow64Entry may have removed it or
        // changed its answer.
        const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(kernel32, "IsWow64Process"));
        ASSERT_EQ(isWow64 != nullptr, c.present) << c.what;
        if (!isWow64) {
            EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.what;
            continue;
        }
        // The value starts at 7, so a written TRUE or FALSE can be told apart from a value left
        // untouched.
        BOOL wow64 = 7;
        EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64)) << c.what;
        EXPECT_EQ(wow64, c.answer) << c.what;
        // Another process's handle, or nowhere to answer: refused.
        int other = 0;
        // A pointer to a local stands for another process's handle.
        EXPECT_FALSE(isWow64(&other, &wow64)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.what;
        EXPECT_FALSE(isWow64(GetCurrentProcess(), nullptr)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
}

TEST(GlobalMemory, MovableBlocksLockAndFree)
{
    // GHND allocates a movable, zero-filled block of 16 bytes.
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[15], 0) << "zero-initialised";
    // Locking again returns the same address and raises the lock count to two.
    EXPECT_EQ(GlobalLock(block), bytes);
    EXPECT_TRUE(GlobalUnlock(block)) << "one lock left";
    // This second unlock brings the count to zero. It returns FALSE, yet the last error stays
    // ERROR_SUCCESS.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // One unlock more than the locks taken returns FALSE with ERROR_NOT_LOCKED.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    // GlobalFree returns null on success.
    EXPECT_EQ(GlobalFree(block), nullptr);

    // Freed, or never given: refused.
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // On failure, GlobalFree returns the handle it was given.
    EXPECT_EQ(GlobalFree(block), block);

    HGLOBAL fixed = GlobalAlloc(GPTR, 4);
    // A GPTR block is fixed, so locking it returns its handle unchanged.
    EXPECT_EQ(GlobalLock(fixed), fixed) << "a fixed block's handle is its address";
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 0u);
}

TEST(GlobalMemory, StreamReadsSeeksWritesAndFreesOnRelease)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(block), "abcdef", 6);
    GlobalUnlock(block);

    IStream* stream = nullptr;
    // TRUE makes the stream own the block and free it when the stream is released.
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    char buffer[8] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
    EXPECT_EQ(std::string_view(buffer, read), "abcd");
    // Of 6 bytes, 4 were already read, so only 2 come back and the call answers S_FALSE.
    EXPECT_EQ(stream->Read(buffer, 4, &read), S_FALSE) << "only two left";
    EXPECT_EQ(std::string_view(buffer, read), "ef");

    LARGE_INTEGER move{};
    move.QuadPart = -2;
    ULARGE_INTEGER position{};
    // Moving -2 from the end of 6 bytes gives position 4.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 4u);
    move.QuadPart = -5;
    // 4 - 5 = -1 falls before the start. The seek is refused and the position stays 4.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION) << "before the start";
    // Writing past the end grows the block.
    EXPECT_EQ(stream->Write("XYZ", 3, nullptr), S_OK);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 7u);
    EXPECT_EQ(std::string_view(static_cast<const char*>(GlobalLock(block)), GlobalSize(block)), "abcdXYZ");
    GlobalUnlock(block);

    // Releasing the only reference frees the block the stream owned.
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(velmora::platform::LiveGlobalBlockCount(), 0u) << "freed with the stream";
    // The handle was freed with the stream, so a new stream on it fails and the out pointer is set
    // to null.
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
}

} // namespace
