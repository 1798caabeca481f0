// Message boxes answered from a script, system error texts, the system
// version and the fonts folder.
#include "ShellControl.h"
#include "X11Windows.h"
#include "platform/PathMapping.h"
#include "platform/Text.h"
#include "ui/Resources.h"
#include "ui/Shell.h"
#include "ui/Wgl.h"
#include "win32/Devices.h"
#include "win32/Errors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::platform {

namespace {

// Shared by every thread that shows a message box: calls keeps each box in the order shown, and
// answers holds the scripted replies still to be handed out, oldest first; lock guards both.
struct MessageBoxes {
    std::mutex lock;
    std::vector<MessageBoxCall> calls;
    std::deque<int> answers;
};

MessageBoxes& Boxes()
{
    // Created on first use and never freed, so boxes shown during static destruction at process
    // exit still find it.
    static auto* boxes = new MessageBoxes;
    return *boxes;
}

// The first button of each message box type.
int DefaultAnswer(UINT type)
{
    // Only the low four bits pick the button group; icon and default-button flags sit above them.
    // Example: MB_YESNO | MB_ICONQUESTION masks to MB_YESNO and answers IDYES, while MB_OK and
    // MB_OKCANCEL both fall to IDOK.
    switch (type & 0xFu) {
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    default:
        return IDOK;
    }
}

struct SystemText {
    DWORD code;
    const char16_t* text;
};

// The texts of the error codes this platform sets.
constexpr std::array kSystemTexts{
    SystemText{ERROR_SUCCESS, u"The operation completed successfully."},
    SystemText{ERROR_INVALID_FUNCTION, u"Incorrect function."},
    SystemText{ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    SystemText{ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    SystemText{ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    SystemText{ERROR_ACCESS_DENIED, u"Access is denied."},
    SystemText{ERROR_INVALID_HANDLE, u"The handle is invalid."},
    SystemText{ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    SystemText{ERROR_INVALID_DATA, u"The data is invalid."},
    SystemText{ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    SystemText{ERROR_NO_MORE_FILES, u"There are no more files."},
    SystemText{ERROR_SHARING_VIOLATION,
               u"The process cannot access the file because it is being used by another process."},
    SystemText{ERROR_NOT_SUPPORTED, u"The request is not supported."},
    SystemText{ERROR_FILE_EXISTS, u"The file exists."},
    SystemText{ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    SystemText{ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    SystemText{ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    SystemText{ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    SystemText{ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    SystemText{ERROR_BUSY, u"The requested resource is in use."},
    SystemText{ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    SystemText{ERROR_MORE_DATA, u"More data is available."},
    SystemText{ERROR_NO_MORE_ITEMS, u"No more data is available."},
    SystemText{ERROR_IO_PENDING, u"Overlapped I/O operation is in progress."},
    SystemText{ERROR_NOACCESS, u"Invalid access to memory location."},
    SystemText{ERROR_NOT_FOUND, u"Element not found."},
    SystemText{ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    SystemText{ERROR_INVALID_PIXEL_FORMAT, u"The pixel format is invalid."},
};

bool IsTrueTypeFile(const std::filesystem::path& path)
{
    // The extension is lowered first, so "Arial.TTF" counts; only .ttf and .ttc pass, and other
    // font formats are left out.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ttf" || extension == ".ttc";
}

// The font files fontconfig knows, one path a line.
std::vector<std::filesystem::path> SystemFontFiles()
{
    std::vector<std::filesystem::path> files;
    FILE* list = ::popen("fc-list --format '%{file}\\n' 2>/dev/null", "r");
    // Null only when the pipe cannot be opened, and then no fonts are listed.
    if (list == nullptr)
        return files;
    std::string line;
    std::array<char, 512> chunk{};
    // A path longer than the 511 characters one read takes arrives in several pieces; they are
    // joined in line until its newline ends it.
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), list) != nullptr) {
        line += chunk.data();
        if (line.empty() || line.back() != '\n')
            continue;
        line.pop_back();
        if (IsTrueTypeFile(line))
            files.emplace_back(line);
        line.clear();
    }
    ::pclose(list);
    // Sorted so the order is fixed from run to run: of two files with one name, FillFontsFolder
    // keeps the one that sorts first.
    std::sort(files.begin(), files.end());
    return files;
}

// Links each system TrueType file into `folder` under its own name; a name
// already there (a fixture, or an earlier file of that name) is kept. Hard
// links, because file opening refuses symbolic links leading out of the data
// root; a copy where no hard link can be made (another file system).
void FillFontsFolder(const std::filesystem::path& folder)
{
    for (const std::filesystem::path& source : SystemFontFiles()) {
        const std::filesystem::path target = folder / source.filename();
        // Each step reports through error instead of throwing, so a file that can be neither
        // linked nor copied is skipped and the rest still go in.
        std::error_code error;
        // A failed existence check reads as absent, and the link is tried anyway.
        if (std::filesystem::exists(target, error))
            continue;
        std::filesystem::create_hard_link(source, target, error);
        if (error)
            std::filesystem::copy_file(source, target, error);
    }
}

} // namespace

std::vector<MessageBoxCall> MessageBoxCalls()
{
    // A copy taken under the lock, so the caller can read it while other threads still add boxes.
    std::lock_guard guard(Boxes().lock);
    return Boxes().calls;
}

void ClearMessageBoxCalls()
{
    std::lock_guard guard(Boxes().lock);
    Boxes().calls.clear();
    // Unused scripted answers go too, so none carries over to the next boxes.
    Boxes().answers.clear();
}

void ScriptMessageBoxAnswers(const std::vector<int>& answers)
{
    std::lock_guard guard(Boxes().lock);
    // Appended after any answers not yet used; each later box takes the front one, whatever its
    // buttons.
    Boxes().answers.insert(Boxes().answers.end(), answers.begin(), answers.end());
}

} // namespace velmora::platform

using namespace velmora::platform;

extern "C" {

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // On a display nobody may be there to answer: the box goes to stderr
    // and is answered as headless, never waiting.
    if (x11::Connection() != nullptr)
        std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(caption != nullptr ? caption : u"").c_str(),
                     Utf16ToUtf8(text != nullptr ? text : u"").c_str());
    MessageBoxes& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    // Recorded before answering, so a box answered by default is listed as well; a missing text or
    // caption is stored as empty.
    boxes.calls.push_back(MessageBoxCall{owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"", type});
    if (boxes.answers.empty())
        return DefaultAnswer(type);
    // Scripted answers are returned as given, without checking that the box has such a button.
    const int answer = boxes.answers.front();
    boxes.answers.pop_front();
    return answer;
}

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    // Only a system message is served. In allocate mode buffer is the address of the pointer to
    // fill, so it must not be null there either.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & FORMAT_MESSAGE_FROM_STRING) != 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto found = std::find_if(kSystemTexts.begin(), kSystemTexts.end(),
                                    [&](const SystemText& entry) { return entry.code == messageId; });
    if (found == kSystemTexts.end()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Example: ERROR_ACCESS_DENIED gives "Access is denied." plus CR LF, 19 characters, so length
    // is 19 and a terminator needs a 20th.
    const std::u16string text = std::u16string(found->text) + u"\r\n";
    const auto length = static_cast<DWORD>(text.size());
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // Here size is the least number of characters to allocate: size 0 gives 20 characters for
        // that example, size 64 gives 64. GPTR asks for zero-filled memory, which leaves the
        // terminator after the copied text.
        const std::size_t capacity = std::max<std::size_t>(length + 1u, size);
        auto* block = static_cast<WCHAR*>(GlobalAlloc(GPTR, capacity * sizeof(WCHAR)));
        if (block == nullptr)
            return 0;
        std::copy(text.begin(), text.end(), block);
        *reinterpret_cast<LPWSTR*>(buffer) = block;
        return length;
    }
    // Here size counts characters including the terminator: for the 19-character text, size 19
    // fails and 20 succeeds. The return value leaves the terminator out.
    if (size < length + 1u) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return length;
}

// The local and the global heap are one, as on Windows.
HLOCAL WINAPI LocalFree(HLOCAL block)
{
    // Null comes back as null without reaching GlobalFree; otherwise GlobalFree's result is passed
    // on.
    return block != nullptr ? GlobalFree(block) : nullptr;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    // The caller must set dwOSVersionInfoSize to exactly one of the two structure sizes, and that
    // size decides whether the extended fields are written.
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Fixed values, the same in every run, whatever host the process runs on.
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The whole array is cleared first, so the service pack text ends in a terminator and no old
    // bytes follow it.
    std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), WCHAR{0});
    const std::u16string_view servicePack = u"Service Pack 1";
    std::copy(servicePack.begin(), servicePack.end(), info->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXW)) {
        auto* extended = reinterpret_cast<OSVERSIONINFOEXW*>(info);
        extended->wServicePackMajor = 1;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0x0100; // single user
        extended->wProductType = static_cast<BYTE>(VER_NT_WORKSTATION);
        extended->wReserved = 0;
    }
    return TRUE;
}

HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path)
{
    if (path == nullptr)
        return E_INVALIDARG;
    // Example: CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE gives kind CSIDL_LOCAL_APPDATA with create
    // set. Any kind not in kFolders returns E_INVALIDARG.
    const int kind = folder & ~CSIDL_FLAG_CREATE;
    const bool create = (folder & CSIDL_FLAG_CREATE) != 0;
    // One user, always the same, so that a program finds its settings again
    // in every run on one data root.
    struct Known {
        int kind;
        std::u16string_view path;
    };
    static constexpr Known kFolders[] = {
        {CSIDL_FONTS, u"C:\\Windows\\Fonts"},
        {CSIDL_PERSONAL, u"C:\\Users\\User\\Documents"},
        {CSIDL_LOCAL_APPDATA, u"C:\\Users\\User\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
    };
    const auto known = std::find_if(std::begin(kFolders), std::end(kFolders),
                                    [&](const Known& entry) { return entry.kind == kind; });
    if (known == std::end(kFolders))
        return E_INVALIDARG;
    // The caller gets the Windows form of the path back; the mapped host path is used only to
    // create or check the folder.
    const MappedPath mapped = MapWindowsPath(known->path);
    std::error_code error;
    // The fonts folder is made and filled once per process, whatever the create flag says. If
    // making it fails, filled stays false and the next call tries again.
    if (kind == CSIDL_FONTS) {
        static std::mutex fillLock;
        static bool filled = false;
        std::lock_guard guard(fillLock);
        if (!filled) {
            std::filesystem::create_directories(mapped.host, error);
            if (error)
                return E_FAIL;
            FillFontsFolder(mapped.host);
            filled = true;
        }
    } else if (create) {
        std::filesystem::create_directories(mapped.host, error);
        if (error)
            return E_FAIL;
    } else if (!std::filesystem::is_directory(mapped.host, error)) {
        return E_FAIL;
    }
    // The caller's buffer must hold the path and its terminator.
    std::copy(known->path.begin(), known->path.end(), path);
    path[known->path.size()] = 0;
    return S_OK;
}

} // extern "C"
