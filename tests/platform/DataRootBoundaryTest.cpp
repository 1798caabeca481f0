// What the file functions and the settings store refuse: paths whose links
// lead out of the data root, FIFOs and other non-files, the names Windows
// keeps for devices, paths past Windows' length limit; and file times beyond
// what a FILETIME holds.
#include "CrtFiles.h"
#include "EndedProcess.h"
#include "FileControl.h"
#include "PlatformControl.h"
#include "platform/FailureInjection.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"
#include "settingsstore/SettingsStore.h"
#include "WholeFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <limits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velmora::platform::DataRoot;

using velmora::test::WriteWholeFile;

using velmora::test::ReadWholeFile;

// The error of opening `path` (0 when it opened; the descriptor is closed).
int OpenError(const char16_t* path, int flags)
{
    int fd = -1;
    const int error = _wsopen_s(&fd, path, flags | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error == 0)
        _close(fd);
    return error;
}

std::vector<std::u16string> Listing(const char16_t* pattern)
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(data.cFileName);
    while (FindNextFileW(search, &data));
    FindClose(search);
    return names;
}

bool Lists(const std::vector<std::u16string>& names, std::u16string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Links out of the data root and inside it, met by the kernel's resolution
// beneath the root and by the name-by-name one of kernels without it.
class DataRootLinksTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        velmora::platform::UseKernelBeneathResolution(GetParam());
        outside = DataRoot().parent_path() / (DataRoot().filename().string() + "-outside");
        WriteWholeFile(outside / "secret.txt", "secret");
        WriteWholeFile(DataRoot() / "C" / "Data" / "Existing.bin", "inside");
        fs::create_directory_symlink(outside, DataRoot() / "C" / "Outside");
        fs::create_symlink("../../../" + outside.filename().string() + "/secret.txt",
                           DataRoot() / "C" / "Data" / "Escape.txt");
        fs::create_directory_symlink("Data", DataRoot() / "C" / "Inside");
        fs::create_symlink("../Data/./Existing.bin", DataRoot() / "C" / "Data" / "Alias.bin");
    }

    void TearDown() override
    {
        velmora::platform::UseKernelBeneathResolution(true);
        fs::remove_all(outside);
        for (const char* made : {"Outside", "Inside", "Data"})
            fs::remove_all(DataRoot() / "C" / made);
    }

    fs::path outside;
};

TEST_P(DataRootLinksTest, LinksLeadingOutAreRefusedAndLinksInsideWork)
{
    EXPECT_EQ(EACCES, OpenError(u"C:\\Outside\\secret.txt", _O_RDONLY));
    EXPECT_EQ(EACCES, OpenError(u"C:\\Data\\Escape.txt", _O_WRONLY | _O_TRUNC));
    EXPECT_EQ(EACCES, OpenError(u"C:\\Outside\\new.txt", _O_WRONLY | _O_CREAT));
    EXPECT_EQ("secret", ReadWholeFile(outside / "secret.txt"));
    EXPECT_FALSE(fs::exists(outside / "new.txt"));

    struct _stat64i32 status {};
    EXPECT_EQ(-1, _wstat64i32(u"C:\\Outside\\secret.txt", &status));
    EXPECT_EQ(EACCES, errno);

    WIN32_FIND_DATAW data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW(u"C:\\Outside\\*", &data));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    const std::vector<std::u16string> drive = Listing(u"C:\\*");
    EXPECT_FALSE(Lists(drive, u"Outside"));
    EXPECT_TRUE(Lists(drive, u"Inside"));
    EXPECT_FALSE(Lists(Listing(u"C:\\Data\\*"), u"Escape.txt"));

    EXPECT_FALSE(CreateDirectoryW(u"C:\\Outside\\New", nullptr));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(fs::exists(outside / "New"));

    // Inside the root, links are followed as before.
    int fd = -1;
    ASSERT_EQ(0, _wsopen_s(&fd, u"C:\\Inside\\Alias.bin", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0));
    char bytes[16] = {};
    EXPECT_EQ(6, _read(fd, bytes, sizeof bytes));
    EXPECT_EQ(std::string("inside"), bytes);
    _close(fd);
    EXPECT_EQ(0, _wstat64i32(u"C:\\Inside\\Existing.bin", &status));
    EXPECT_EQ(6, status.st_size);
    EXPECT_TRUE(CreateDirectoryW(u"C:\\Inside\\Made", nullptr));
    EXPECT_TRUE(fs::is_directory(DataRoot() / "C" / "Data" / "Made"));
    EXPECT_TRUE(Lists(Listing(u"C:\\Inside\\*"), u"Alias.bin"));

    // The letter-case lookup looks at nothing past a link out, not even how
    // a name there is spelled; inside, it follows links.
    using velmora::platform::MappedPath;
    const MappedPath beyond = velmora::platform::MapWindowsPath(u"C:\\outside\\SECRET.TXT");
    EXPECT_EQ(MappedPath::Status::Outside, beyond.status);
    EXPECT_EQ("SECRET.TXT", beyond.host.filename());
    EXPECT_EQ(0u, GetLongPathNameW(u"C:\\Outside\\SECRET.TXT", nullptr, 0));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    const MappedPath inside = velmora::platform::MapWindowsPath(u"C:\\inside\\EXISTING.BIN");
    EXPECT_EQ(MappedPath::Status::Found, inside.status);
    EXPECT_EQ(u"C:\\Inside\\Existing.bin", inside.windows);
}

// What lies below `folder`: each entry by its path, with a link's target or
// a file's identity, size and time of change (the last 64 MiB file's bytes
// are not worth reading).
std::map<std::string, std::string> Entries(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        std::string& described = entries[fs::relative(entry.path(), folder).string()];
        struct stat status {};
        if (entry.is_symlink())
            described = "-> " + fs::read_symlink(entry.path()).string();
        else if (::lstat(entry.path().c_str(), &status) == 0)
            described = std::to_string(status.st_mode) + " " + std::to_string(status.st_ino) + " " +
                        std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                        std::to_string(status.st_mtim.tv_nsec);
    }
    return entries;
}

// Takes from this process, for its lifetime, the capabilities that let it
// read and write what the permissions refuse (as root does), so that they
// count here as for any user.
class PermissionsCount {
public:
    PermissionsCount()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct fewer[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            fewer[0].effective &= ~(1u << capability);
        dropped_ = ::syscall(SYS_capset, &header_, fewer) == 0;
    }
    ~PermissionsCount()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsCount(const PermissionsCount&) = delete;
    PermissionsCount& operator=(const PermissionsCount&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// The settings store's files are files a program names: each of its opens
// (the file read, its lock file, its save and the folders made for it)
// resolves beneath the data root, and it reads regular files of at most
// 64 MiB alone. A path it refuses is refused when the file is opened; a file
// it cannot read reads as empty, and a change to it fails without a trace.
// What stays inside the root works, however it is reached: links (absolute
// ones too, which stay links), a folder that may be changed but not listed.
TEST_P(DataRootLinksTest, SettingsFilesAreReadAndWrittenOnlyInside)
{
    const fs::path data = DataRoot() / "C" / "Data";
    WriteWholeFile(outside / "Settings.ini", "[N]\r\nK=outside\r\n");
    fs::create_symlink(outside / "Settings.ini", data / "Link.ini");
    fs::create_symlink("../../../" + outside.filename().string() + "/Settings.ini", data / "Escape.ini");
    ASSERT_EQ(0, ::mkfifo((data / "Pipe.ini").c_str(), 0600));
    WriteWholeFile(data / "Huge.ini", "[N]\r\nK=huge\r\n");
    fs::resize_file(data / "Huge.ini", (64ull << 20) + 1);
    for (const char* name : {"Locked.ini", "Later.ini", "Kept.ini", "Grown.ini", "Target.ini", "Aliased.ini",
                             "Blind/Settings.ini", "ReadOnly.ini", "Unflushed.ini", "Crashed.ini"})
        WriteWholeFile(data / name, "[N]\r\nK=inside\r\n");
    fs::create_symlink(outside / "Locked.ini.lock", data / "Locked.ini.lock");
    fs::create_symlink(data / "Target.ini", data / "Absolute.ini");
    fs::create_symlink("../Data/./Aliased.ini", data / "Relative.ini");
    fs::permissions(data / "Blind", fs::perms::owner_write | fs::perms::owner_exec);
    WriteWholeFile(data / "ReadOnly.ini.lock", "");
    fs::permissions(data / "ReadOnly.ini", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Saves that processes left before their rename: of one that ended
    // (named as this build and as an earlier one names them), of one that
    // runs, and of another handle of this process to the file, in flight.
    const std::string ended = "Crashed.ini.tmp" + std::to_string(velmora::test::IdOfAnEndedChild());
    const std::vector<std::string> stale{ended, ended + ".3"};
    const std::vector<std::string> live{"Crashed.ini.tmp1.0", "Crashed.ini.tmp" + std::to_string(::getpid())};
    for (const std::vector<std::string>* names : {&stale, &live})
        for (const std::string& name : *names)
            WriteWholeFile(data / name, "half a save");

    struct Case {
        const char* what;
        const char* path;
        std::int32_t open;
        const char* read = nullptr; // N\K as read before and after the change
        std::int32_t change = kSettingsOk;
        // An entry of C:\Data made a link to this entry of the folder out
        // once the file is open ("" for the folder itself).
        const char* linkedOut = nullptr;
        const char* linkTarget = nullptr;
        bool grown = false;        // the file grows past 64 MiB once read: reads refuse it
        unsigned failingFlush = 0; // the flush that fails, from the first (1) of the change
        const char* changed = nullptr; // N\K after a change that failed once the file was replaced
    };
    const Case cases[] = {
        {"a link out", "C:\\Data\\Link.ini", kSettingsBadPath},
        {"a link out by ..", "C:\\Data\\Escape.ini", kSettingsBadPath},
        {"a folder link out", "C:\\Outside\\Settings.ini", kSettingsBadPath},
        {"a new folder in a folder link out", "C:\\Outside\\New\\Settings.ini", kSettingsBadPath},
        {"a FIFO", "C:\\Data\\Pipe.ini", kSettingsBadPath},
        {"a file 1 byte over 64 MiB", "C:\\Data\\Huge.ini", kSettingsBadPath},
        {"a lock file linked out", "C:\\Data\\Locked.ini", kSettingsOk, "inside", kSettingsWriteFailed},
        {"a link out put in the file's place", "C:\\Data\\Later.ini", kSettingsOk, "inside", kSettingsWriteFailed,
         "Later.ini", "Settings.ini"},
        {"a folder link out put in a missing folder's place", "C:\\Data\\Sub\\Deeper\\New.ini", kSettingsOk,
         "default", kSettingsWriteFailed, "Sub", ""},
        {"a folder link inside", "C:\\Inside\\Kept.ini", kSettingsOk, "inside", kSettingsOk},
        {"a file grown past 64 MiB", "C:\\Data\\Grown.ini", kSettingsOk, "inside", kSettingsWriteFailed,
         nullptr, nullptr, true},
        {"an absolute link inside", "C:\\Data\\Absolute.ini", kSettingsOk, "inside", kSettingsOk},
        {"a link inside", "C:\\Data\\Relative.ini", kSettingsOk, "inside", kSettingsOk},
        {"a folder that may be changed, not read", "C:\\Data\\Blind\\Settings.ini", kSettingsOk, "inside",
         kSettingsOk},
        {"a read-only file", "C:\\Data\\ReadOnly.ini", kSettingsOk, "inside", kSettingsWriteFailed},
        {"a folder whose flush fails", "C:\\Data\\Unflushed.ini", kSettingsOk, "inside", kSettingsWriteFailed,
         nullptr, nullptr, false, 2, "changed"},
        {"a new folder whose parent's flush fails", "C:\\Data\\Fresh\\New.ini", kSettingsOk, "default",
         kSettingsWriteFailed, nullptr, nullptr, false, 1, "default"},
        // The second flush of the change is the one of the folder made last,
        // in the folder made before it: the file's own flushes come after.
        {"a new folder whose flush in its parent fails", "C:\\Data\\Fresher\\Deeper\\New.ini", kSettingsOk,
         "default", kSettingsWriteFailed, nullptr, nullptr, false, 2, "default"},
        {"saves left beside the file", "C:\\Data\\Crashed.ini", kSettingsOk, "inside", kSettingsOk},
    };
    const std::map<std::string, std::string> outsideBefore = Entries(outside);
    const PermissionsCount permissionsCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t handle = 7;
        EXPECT_EQ(c.open, OpenIniFile(c.path, "1_0_0", "Velmora", &handle));
        if (c.open != kSettingsOk) {
            EXPECT_EQ(0u, handle);
            CloseIniFile(handle, 0); // were it open all the same
            EXPECT_EQ(outsideBefore, Entries(outside));
            continue;
        }
        auto read = [&](std::int32_t answer = kSettingsOk) {
            char text[64] = {};
            std::uint32_t required = 0;
            EXPECT_EQ(answer, GetIniValueStr(handle, "N\\K", "default", text, sizeof text, &required));
            return std::string(text);
        };
        EXPECT_EQ(c.read, read());
        if (c.linkedOut != nullptr) {
            fs::remove(data / c.linkedOut);
            fs::create_symlink(outside / c.linkTarget, data / c.linkedOut);
        }
        if (c.grown) {
            fs::resize_file(data / "Grown.ini", (64ull << 20) + 1);
            read(kSettingsBadPath);
        }
        if (c.failingFlush != 0)
            velmora::platform::InjectFailure("fsync", 1, c.failingFlush - 1);
        const std::map<std::string, std::string> dataBefore = Entries(data);
        EXPECT_EQ(c.change, SetIniValueStr(handle, "N\\K", "changed"));
        velmora::platform::ClearInjectedFailures();
        if (!c.grown) {
            EXPECT_EQ(c.changed != nullptr ? c.changed : c.change == kSettingsOk ? "changed" : c.read, read());
        }
        EXPECT_EQ(kSettingsOk, CloseIniFile(handle, 0));
        if (c.change != kSettingsOk && c.failingFlush == 0) {
            EXPECT_EQ(dataBefore, Entries(data));
        }
        EXPECT_EQ(outsideBefore, Entries(outside));
    }
    EXPECT_NE(std::string::npos, ReadWholeFile(data / "Kept.ini").find("K=changed"));
    // Links stay links; the files they lead to were changed.
    for (const char* link : {"Absolute.ini", "Relative.ini"})
        EXPECT_TRUE(fs::is_symlink(data / link)) << link;
    for (const char* name : {"Target.ini", "Aliased.ini", "Blind/Settings.ini"})
        EXPECT_NE(std::string::npos, ReadWholeFile(data / name).find("K=changed")) << name;
    EXPECT_EQ("[N]\r\nK=inside\r\n", ReadWholeFile(data / "ReadOnly.ini"));
    EXPECT_FALSE(fs::exists(data / "Fresh" / "New.ini"));
    EXPECT_FALSE(fs::exists(data / "Fresher" / "Deeper" / "New.ini"));
    // What ended processes left is gone; what may be in flight stays.
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(data / name)) << name;
    for (const std::string& name : live)
        EXPECT_EQ("half a save", ReadWholeFile(data / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Resolution, DataRootLinksTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kernel" : "NameByName";
                         });

// Every spelling of the data root, and every answer of the kernel that
// means its resolution beneath a folder cannot be had, reach the same files
// as before. Each row runs in a process of its own, which takes the root as
// spelled and the kernel's answer at its start.
class DataRootSpellingTest : public ::testing::TestWithParam<bool> {};

// Refuses openat2 with `error`, as sandboxes whose filter refuses calls it
// does not know do.
bool RefuseOpenat2(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_P(DataRootSpellingTest, EverySpellingOfTheRootAndEveryKernelAnswerReachTheSameFiles)
{
    const fs::path root = std::getenv("VELMORA_ROOT");
    struct Case {
        const char* what;
        std::string root;
        int openat2Error = 0; // what openat2 answers: 0 as the kernel does
    };
    const Case cases[] = {
        {"a separator at the end", root.string() + "/"},
        {"a doubled separator", root.parent_path().string() + "//" + root.filename().string()},
        {"a . in the path", root.parent_path().string() + "/./" + root.filename().string() + "/."},
        {"openat2 refused", root.string(), EPERM},
        {"openat2 unknown", root.string(), ENOSYS},
    };
    const fs::path file = root / "C" / "Spelled" / "Settings.ini";
    WriteWholeFile(file, "[N]\r\nK=1\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                ::setenv("VELMORA_ROOT", c.root.c_str(), 1);
                velmora::platform::UseKernelBeneathResolution(GetParam());
                if (c.openat2Error != 0 && !RefuseOpenat2(c.openat2Error))
                    std::exit(1);
                std::uint32_t handle = 0;
                std::int32_t value = 0;
                if (OpenIniFile("C:\\Spelled\\Settings.ini", "1_0_0", "Velmora", &handle) != kSettingsOk)
                    std::exit(2);
                if (GetIniValueInt(handle, "N\\K", 0, &value) != kSettingsOk || value != 1)
                    std::exit(3);
                if (SetIniValueInt(handle, "N\\K", 2) != kSettingsOk)
                    std::exit(4);
                std::exit(ReadWholeFile(file).find("K=2") != std::string::npos ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "");
        WriteWholeFile(file, "[N]\r\nK=1\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Resolution, DataRootSpellingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kernel" : "NameByName";
                         });

TEST(DataRootFilesTest, OnlyRegularFilesOpenAndAFifoFailsAtOnce)
{
    const fs::path pipe = DataRoot() / "C" / "Data" / "pipe";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    for (int flags : {_O_RDONLY, _O_WRONLY, _O_RDWR, _O_WRONLY | _O_CREAT | _O_TRUNC})
        EXPECT_EQ(EACCES, OpenError(u"C:\\Data\\pipe", flags)) << flags;
    EXPECT_EQ(EACCES, OpenError(u"C:\\Data", _O_RDONLY));
}

TEST(DataRootFilesTest, DeviceNamesAreDevicesInEveryFolder)
{
    fs::create_directories(DataRoot() / "C" / "Devices");
    // The null device takes writes and reads as empty.
    for (const char16_t* path : {u"NUL", u"C:\\Devices\\nul", u"C:\\Devices\\Nul.txt", u"D:\\Elsewhere\\NUL"}) {
        int fd = -1;
        ASSERT_EQ(0, _wsopen_s(&fd, path, _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IWRITE))
            << velmora::platform::Utf16ToUtf8(path);
        EXPECT_EQ(5, _write(fd, "hello", 5));
        char byte = 0;
        EXPECT_EQ(0, _read(fd, &byte, 1));
        _close(fd);
    }
    for (const char16_t* path : {u"C:\\Devices\\CON", u"C:\\Devices\\com1.log", u"C:\\Devices\\LPT9",
                                 u"C:\\Devices\\aux .txt", u"prn"}) {
        EXPECT_EQ(EACCES, OpenError(path, _O_WRONLY | _O_CREAT)) << velmora::platform::Utf16ToUtf8(path);
        EXPECT_FALSE(CreateDirectoryW(path, nullptr));
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    }
    // Names that only begin like one are files.
    EXPECT_EQ(0, OpenError(u"C:\\Devices\\COM10", _O_WRONLY | _O_CREAT));
    EXPECT_EQ(0, OpenError(u"C:\\Devices\\CONSOLE.txt", _O_WRONLY | _O_CREAT));
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(DataRoot() / "C" / "Devices"))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ((std::vector<std::string>{"COM10", "CONSOLE.txt"}), made);
}

TEST(DataRootFilesTest, PathsPastTheLengthLimitAnswerFilenameExcedRange)
{
    const std::u16string longPath = u"C:\\" + std::u16string(120, u'a') + u"\\" + std::u16string(140, u'b');
    EXPECT_FALSE(CreateDirectoryW(longPath.c_str(), nullptr));
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    EXPECT_FALSE(DeleteFileW(longPath.c_str()));
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    WIN32_FIND_DATAW data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW((longPath + u"\\*").c_str(), &data));
    EXPECT_EQ(DWORD(ERROR_FILENAME_EXCED_RANGE), GetLastError());
    EXPECT_EQ(ENOENT, OpenError(longPath.c_str(), _O_WRONLY | _O_CREAT));
    // One unit shorter than MAX_PATH with its terminator is still a path.
    const std::u16string folder = u"C:\\" + std::u16string(128, u'c');
    const std::u16string longest = folder + u"\\" + std::u16string(MAX_PATH - 1 - folder.size() - 1, u'd');
    ASSERT_EQ(size_t(MAX_PATH - 1), longest.size());
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryW(longest.c_str(), nullptr));
}

TEST(DataRootFilesTest, FileTimesBeyondAFiletimeAreClamped)
{
    using velmora::platform::FileTimeOfHostTime;
    auto ticks = [](FILETIME time) { return ULONGLONG(time.dwHighDateTime) << 32 | time.dwLowDateTime; };
    // 1970 is 11644473600 s after 1601.
    EXPECT_EQ(116444736000000000ull, ticks(FileTimeOfHostTime(0, 0)));
    EXPECT_EQ(116444736000000001ull, ticks(FileTimeOfHostTime(0, 199)));
    EXPECT_EQ(0ull, ticks(FileTimeOfHostTime(-11644473600LL, 0)));
    EXPECT_EQ(0ull, ticks(FileTimeOfHostTime(INT64_MIN, 0)));
    EXPECT_EQ(ULONGLONG(INT64_MAX), ticks(FileTimeOfHostTime(INT64_MAX / 10000000 - 11644473600LL, 0)));
    EXPECT_EQ(ULONGLONG(INT64_MAX), ticks(FileTimeOfHostTime(INT64_MAX, 999999999)));

    // The latest time this file system keeps comes through the search whole.
    const fs::path file = DataRoot() / "C" / "Times" / "Future.txt";
    WriteWholeFile(file, "x");
    const timespec times[2] = {{0, 0}, {std::numeric_limits<time_t>::max() / 2, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
    struct stat kept {};
    ASSERT_EQ(0, ::stat(file.c_str(), &kept));
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW(u"C:\\Times\\Future.txt", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    EXPECT_EQ(ticks(FileTimeOfHostTime(kept.st_mtim.tv_sec, kept.st_mtim.tv_nsec)), ticks(data.ftLastWriteTime));
    FindClose(search);
}

TEST(DataRootFilesTest, TheDataRootIsMadeForTheUserAlone)
{
    EXPECT_EXIT(
        {
            const fs::path root = fs::path(std::getenv("VELMORA_ROOT")) / "fresh-root";
            ::setenv("VELMORA_ROOT", root.c_str(), 1);
            const bool own = (fs::status(DataRoot()).permissions() & fs::perms::all) == fs::perms::owner_all;
            std::exit(own && fs::is_directory(root / "C") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
