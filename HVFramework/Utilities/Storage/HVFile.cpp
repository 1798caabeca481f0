/*
 * Wraps a C-runtime file descriptor in a reference-counted holder so that copies of a File share
 * one open descriptor, and adds free helpers that test, make and list files and folders by path.
 * Open builds the path and turns the File flags into _wsopen_s flags. Read, Write, Seek and
 * GetLength then work through that descriptor. ReleaseDescriptor, reached from Close, assignment
 * and the destructor, closes it only when the last holder lets go. The folder helpers rest on
 * DirectoryExists and CreateDirectoryPath.
 */
#include "Utilities/Storage/HVFile.h"

#include "ObjectBase/Exception.h"

#include <CrtFiles.h>
#include <windows.h>

#include <stdexcept>

namespace HV {

namespace {

// Joins folder and name in Open and prefixes each match in FindFiles.
const char16_t kSeparator[] = u"\\";

} // namespace

File::File(const String& folder, const String& name, std::uint32_t flags) : m_flags(flags)
{
    // The result is dropped; callers learn of a failure through IsOpen.
    Open(folder, name, flags);
}

// Copying the holder pointer shares the descriptor; nothing is opened again.
File::File(const File& other)
    : m_descriptor(other.m_descriptor), m_name(other.m_name), m_path(other.m_path), m_flags(other.m_flags)
{
}

File& File::operator=(const File& other)
{
    if (this != &other) {
        // This copy lets go first, so a descriptor it was the last holder of is closed before the
        // other's is taken on.
        ReleaseDescriptor();
        m_descriptor = other.m_descriptor;
        m_name = other.m_name;
        m_path = other.m_path;
        m_flags = other.m_flags;
    }
    return *this;
}

File::~File()
{
    // Close, then drop this copy's reference, in one step: two copies that
    // go on different threads at once could otherwise both see the other
    // still holding the descriptor, and neither would close it.
    ReleaseDescriptor();
}

HRESULT File::Open(const String& folder, const String& name, std::uint32_t flags)
{
    // An open file keeps its path and flags unchanged.
    if (m_descriptor)
        return 1;
    if (!name.IsEmpty()) {
        m_name = name;
        m_path = folder + String(kSeparator) + name;
    } else {
        if (folder.IsEmpty())
            HV_THROW(std::runtime_error, "HV::File::Open", "invalid pathname");
        m_path = folder;
    }
    m_flags = flags;

    // Example: kReadWrite | kCreate gives _O_BINARY | _O_RDWR | _O_CREAT; kCreateNew without
    // kCreate adds nothing.
    int oflag = _O_BINARY | ((flags & kReadWrite) ? _O_RDWR : _O_RDONLY);
    if (flags & kCreate) {
        oflag |= _O_CREAT;
        if (flags & kCreateNew)
            oflag |= _O_EXCL;
    }
    int descriptor = -1;
    // _SH_DENYNO lets other openers read and write alongside; the permission bits matter only when
    // the file is created.
    if (_wsopen_s(&descriptor, m_path.GetData(), oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return E_FAIL;
    // When opening fails no holder is made, so m_path and m_flags keep their new values while
    // IsOpen stays false.
    m_descriptor = new LHolder<int>(descriptor);
    return 0;
}

HRESULT File::Close()
{
    // While other copies hold the descriptor, this copy keeps its reference and Close does
    // nothing.
    if (m_descriptor && m_descriptor.Get()->GetReferenceCount() == 1)
        ReleaseDescriptor();
    return 0;
}

void File::ReleaseDescriptor()
{
    if (!m_descriptor)
        return;
    LHolder<int>* holder = m_descriptor.Get();
    const int descriptor = holder->Get();
    // The count must be read in the same step that lowers it: a reference of
    // our own keeps the holder while the pointer lets go, and its release
    // tells whether this was the last.
    holder->AddRef();
    m_descriptor = nullptr;
    if (holder->Release() != 0)
        return;
    // Only the caller whose release dropped the count to zero gets here, so the descriptor is
    // closed once.
    _close(descriptor);
    if (m_flags & kDeleteOnClose)
        ::DeleteFileW(m_path.GetData());
}

int File::Read(void* buffer, std::uint32_t count, LONG offset)
{
    const int descriptor = Descriptor();
    // For -1 no seek is made and reading goes on from where the last call left off; a seek that
    // lands elsewhere throws.
    if (offset != -1 && _lseek(descriptor, offset, SEEK_SET) != offset)
        HV_THROW(std::runtime_error, "HV::File::Read", "lseek");
    const int read = _read(descriptor, buffer, count);
    if (read == -1)
        HV_THROW(std::runtime_error, "HV::File::Read", "read");
    return read;
}

int File::Write(const void* buffer, std::uint32_t count, LONG offset)
{
    if (!(m_flags & kReadWrite))
        HV_THROW(std::runtime_error, "HV::File::Write", "file is read only");
    const int descriptor = Descriptor();
    if (offset != -1 && _lseek(descriptor, offset, SEEK_SET) != offset)
        HV_THROW(std::runtime_error, "HV::File::Write", "lseek");
    const int written = _write(descriptor, buffer, count);
    if (written == -1)
        HV_THROW(std::runtime_error, "HV::File::Write", "write");
    return written;
}

LONG File::Seek(LONG offset, int origin)
{
    return _lseek(Descriptor(), offset, origin);
}

LONG File::GetLength() const
{
    struct _stat64i32 status {};
    if (_fstat64i32(Descriptor(), &status) != 0)
        HV_THROW(std::runtime_error, "HV::File::GetLength", "fstat");
    return status.st_size;
}

bool FileExists(const String& path)
{
    struct _stat64i32 status {};
    // The type bits are compared as a whole, so anything that is not a folder counts as a file.
    return _wstat64i32(path.GetData(), &status) == 0 && (status.st_mode & _S_IFMT) != _S_IFDIR;
}

bool DirectoryExists(const String& path)
{
    NarrowString narrow(path);
    const std::int32_t length = narrow.GetLength();
    // Example: "C:\" keeps its backslash, since a bare "C:" means the current folder on that
    // drive; "C:\Temp\" becomes "C:\Temp".
    const bool driveRoot = length == 3 && narrow.GetData()[1] == ':';
    if (length > 0 && narrow.GetData()[length - 1] == '\\' && !driveRoot)
        narrow = narrow.Left(static_cast<std::uint32_t>(length - 1));
    struct _stat64i32 status {};
    return _stat64i32(narrow.GetData(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

HRESULT EnsureDirectory(const String& path)
{
    struct _stat64i32 status {};
    if (_wstat64i32(path.GetData(), &status) == 0)
        return (status.st_mode & _S_IFMT) == _S_IFDIR ? 1 : E_FAIL;
    return CreateDirectoryPath(path, false) ? 0 : E_FAIL;
}

bool CreateDirectoryPath(const String& path, bool namesFile)
{
    const char16_t* chars = path.GetData();
    const std::int32_t length = path.GetLength();
    std::int32_t lastSeparator = -1;
    // Starting at 1 skips a leading separator. Example: "C:\a\b" tries "C:" and "C:\a", then
    // "C:\a\b" itself when no file is named.
    for (std::int32_t i = 1; i < length; ++i) {
        if (chars[i] != u'\\' && chars[i] != u'/')
            continue;
        // Folders that exist, and names that are no folder ("C:"), fail here
        // harmlessly.
        ::CreateDirectoryW(path.Left(static_cast<std::uint32_t>(i)).GetData(), nullptr);
        lastSeparator = i;
    }
    if (!namesFile) {
        ::CreateDirectoryW(chars, nullptr);
        return DirectoryExists(path);
    }
    // For a file path only its folder is checked: "C:\a\f.txt" checks "C:\a"; a name with no
    // separator gives true.
    return lastSeparator < 0 || DirectoryExists(path.Left(static_cast<std::uint32_t>(lastSeparator)));
}

int FindFiles(const String& folder, const String& pattern, StringArray& files)
{
    files.Clear();
    if (!DirectoryExists(folder))
        return E_NOTIMPL;
    const String prefix = folder + String(kSeparator);
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((prefix + pattern).GetData(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        // Nothing matched: Windows says so with "file not found".
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : E_FAIL;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.Append(prefix + String(entry.cFileName));
    } while (::FindNextFileW(search, &entry));
    // Read before FindClose can change it; only running out of entries counts as success.
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? static_cast<int>(files.GetCount()) : E_FAIL;
}

String MakeValidFileName(const String& name)
{
    String valid = name;
    valid.ReplaceChars(u"\\/:*?\"<>|&;,^()", u'_');
    return valid;
}

} // namespace HV
