#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/LHolder.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

// A file opened by folder and name over a C-runtime descriptor. Copies share
// the descriptor; the last copy to let go of it closes it. Opening returns a
// result code; reads, writes and size queries that fail throw a "Runtime
// Error" and leave the file open.
class File
{
public:
    // Flags of Open.
    static constexpr std::uint32_t kReadWrite = 0x20000;     // else read-only
    static constexpr std::uint32_t kCreate = 0x80000;        // make the file when missing
    static constexpr std::uint32_t kCreateNew = 0x40000;     // with kCreate: fail when it exists
    static constexpr std::uint32_t kDeleteOnClose = 0x100000; // delete when the last copy closes

    // Opens at once (see Open); test the result with IsOpen.
    File(const String& folder, const String& name, std::uint32_t flags);
    File(const File& other);
    File& operator=(const File& other);
    virtual ~File();

    // The path is folder + "\" + name, or the folder alone for an empty name.
    // 0 when opened, 1 when this file is open already, E_FAIL when the file
    // cannot be opened. Throws for an empty path.
    virtual HRESULT Open(const String& folder, const String& name, std::uint32_t flags);
    // Closes the descriptor when no other copy holds it (deleting the file
    // when it was opened with kDeleteOnClose); otherwise this copy stays open
    // on it. Always 0.
    virtual HRESULT Close();
    // `count` bytes into `buffer` from `offset`, or from the current position
    // for an offset of -1. Returns the bytes read (0 at the end).
    virtual int Read(void* buffer, std::uint32_t count, LONG offset);
    // `count` bytes from `buffer` at `offset`, or at the current position for
    // -1. Throws for a read-only file.
    virtual int Write(const void* buffer, std::uint32_t count, LONG offset);
    // The new position, or -1 (origin SEEK_SET, SEEK_CUR or SEEK_END).
    virtual LONG Seek(LONG offset, int origin);

    // The size in bytes.
    LONG GetLength() const;

    bool IsOpen() const { return static_cast<bool>(m_descriptor); }
    const String& GetName() const { return m_name; }
    const String& GetPath() const { return m_path; }
    std::uint32_t GetFlags() const { return m_flags; }

private:
    int Descriptor() const { return m_descriptor ? m_descriptor.Get()->Get() : -1; }
    // Gives up this copy's reference to the descriptor; whoever gives up the
    // last one closes it.
    void ReleaseDescriptor();

    RCPtr<LHolder<int>> m_descriptor;
    String m_name;
    String m_path;
    std::uint32_t m_flags;
};

// true when the path names an existing file (not a folder).
bool FileExists(const String& path);
// true when the path names an existing folder; a trailing "\" is allowed.
bool DirectoryExists(const String& path);
// 1 when the folder exists, 0 when it was made (with the folders on its way),
// E_FAIL when the path names a file or the folder cannot be made.
HRESULT EnsureDirectory(const String& path);
// Makes every folder on the way to `path` (and, unless the path names a file,
// the path itself). true when the last folder exists afterwards.
bool CreateDirectoryPath(const String& path, bool namesFile);
// Replaces `files` by the full paths (folder + "\" + name) of the files in
// `folder` whose names match `pattern` ('*', '?'), in the order the system
// lists them; folders are left out. Returns their count (0 when none match),
// E_NOTIMPL when the folder does not exist, E_FAIL when the listing fails.
int FindFiles(const String& folder, const String& pattern, StringArray& files);
// The name with each of \ / : * ? " < > | & ; , ^ ( ) replaced by "_".
String MakeValidFileName(const String& name);

} // namespace HV
