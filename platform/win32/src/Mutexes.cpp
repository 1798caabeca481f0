// Named mutexes, as far as a program uses them to find out whether another
// instance of it runs: the name exists while its first creator holds it, in
// any process of the same data root.
//
// A name is an exclusive lock (flock) on a file under the data root. The
// creator that takes the lock owns the name until its handle is closed or
// its process ends, when the system drops the lock, so a crashed instance
// never leaves the name behind. Every later creator, in this process or
// another, gets a handle of its own with ERROR_ALREADY_EXISTS; such a handle
// never owns the mutex, and the name lives only as long as the first
// creator's handle (Windows would keep it while any handle is open).
#include "HashedName.h"
#include "win32/Errors.h"
#include "win32/Synchronization.h"
#include "win32/Threads.h"

#include "platform/DataRoot.h"
#include "platform/FailureInjection.h"
#include "platform/HandleTable.h"
#include "platform/Object.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

using velmora::platform::HandleTable;

namespace {

class NamedMutex final : public velmora::platform::Object {
public:
    NamedMutex(std::string name, int lockFile, DWORD owner) : m_name(std::move(name)), m_lockFile(lockFile)
    {
        m_owner.store(owner, std::memory_order_relaxed);
        m_count = owner != 0 ? 1 : 0;
    }
    ~NamedMutex() override
    {
        if (m_lockFile >= 0)
            ::close(m_lockFile); // drops the lock: the name is free again
    }

    const char* KindName() const noexcept override { return "Mutex"; }
    std::string Describe() const override
    {
        return "\"" + m_name + "\"" + (m_lockFile >= 0 ? ", holds the name" : ", opened after its creator");
    }

    // Only the owning thread releases; each release undoes one ownership.
    bool ReleaseOwnership()
    {
        if (m_owner.load(std::memory_order_relaxed) != GetCurrentThreadId())
            return false;
        if (--m_count == 0)
            m_owner.store(0, std::memory_order_relaxed);
        return true;
    }

private:
    std::string m_name;
    int m_lockFile;
    // The owning thread's ID (0: none). Only the owner changes the count.
    std::atomic<DWORD> m_owner{0};
    unsigned m_count = 0;
};

// The lock file of a name: names may hold any character and be longer than a
// file name may be, so the file is named by a hash of the name's UTF-8 bytes.
std::filesystem::path LockFileOf(const std::string& name)
{
    return velmora::platform::DataRoot() / "locks" / velmora::platform::HashedName("mutex-", name);
}

} // namespace

extern "C" {

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (velmora::platform::ShouldFail("CreateMutex")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const std::string utf8 = velmora::platform::Utf16ToUtf8(name);
    const std::filesystem::path path = LockFileOf(utf8);
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int locked = -1;
    do
        locked = ::flock(file, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    const bool created = locked == 0;
    if (!created)
        ::close(file);
    const DWORD owner = created && initialOwner ? GetCurrentThreadId() : 0;
    HANDLE mutex = HandleTable::Instance().Insert(
        velmora::platform::MakeRef<NamedMutex>(utf8, created ? file : -1, owner));
    if (mutex == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return mutex;
}

BOOL WINAPI ReleaseMutex(HANDLE handle)
{
    const auto mutex = HandleTable::Instance().ReferenceAs<NamedMutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->ReleaseOwnership()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
