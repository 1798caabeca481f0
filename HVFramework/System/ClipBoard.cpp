/*
 * Connects the application to the system clipboard and routes edit requests to controls.
 * Initialize registers four edit notifications with the application notification center. Each
 * handler passes its edit code through PassEdit to the target that FindEditTarget derives from the
 * active root window's focus. GetContents and SetContents share a cached value and the last
 * clipboard sequence number seen; a write records the number that follows it, so reads return the
 * cache until some other program changes the clipboard. Text is written in both wide and narrow
 * formats, and any other value only announces the private format.
 */
#include "System/ClipBoard.h"

#include "Application/FrameworkApp.h"
#include "Application/WindowOSServices.h"
#include "ControlBase/Control.h"
#include "ControlBase/RootWindow.h"
#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/LWrapperStringable.h"

#include <windows.h>

#include "ui/Clipboard.h"
#include "win32/Errors.h"

#include <cstring>

namespace HV {
namespace {

// The window the clipboard is opened for: the first root window's, else
// none.
HWND ClipboardWindow()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr || application->GetRootWindows().empty())
        return nullptr;
    IWindowOSServices* window = application->GetRootWindows().front()->GetOSWindow();
    return window != nullptr ? window->GetWindowHandle() : nullptr;
}

// Copies `bytes` bytes into a new movable block and puts it on the
// clipboard as `format`. The block is the clipboard's once set, else freed
// here.
bool SetBlock(UINT format, const void* data, std::size_t bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr)
        return false;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, data, bytes);
    GlobalUnlock(block);
    if (SetClipboardData(format, block) == nullptr) {
        GlobalFree(block);
        return false;
    }
    return true;
}

// The text of a clipboard block, or nothing when it is missing or cannot be
// locked. Only the block's own bytes are read, whether or not a terminator
// lies inside them.
ConstRCPtr<LRefCountedObject> ReadText(UINT format)
{
    HANDLE data = GetClipboardData(format);
    if (data == nullptr)
        return {};
    const void* bytes = GlobalLock(data);
    if (bytes == nullptr)
        return {};
    // GlobalSize gives bytes; halving it for the wide format drops any odd trailing byte.
    const SIZE_T size = GlobalSize(data);
    String text;
    if (format == CF_UNICODETEXT)
        text.Assign(static_cast<const char16_t*>(bytes), static_cast<std::uint32_t>(size / sizeof(char16_t)));
    else
        text.AssignUtf8(static_cast<const char*>(bytes), static_cast<std::uint32_t>(size));
    GlobalUnlock(data);
    // The text comes back in the same wrapper type that WriteClipboard recognises, so a pasted
    // value can be written out again.
    return ConstRCPtr<LRefCountedObject>(new LStringWrapper(text));
}

} // namespace

RCPtr<LClipboard> LClipboard::Create()
{
    return RCPtr<LClipboard>(new LClipboard);
}

LClipboard::~LClipboard() = default;

HRESULT LClipboard::Initialize()
{
    try {
        // If any registration fails, the exception becomes E_FAIL below and m_initialized stays
        // false, while the registrations already made are left in place.
        m_handler = new LNotificationHandler<LClipboard>(this);
        const ConstRCPtr<LNotificationDistributor> center(GetApplicationNotificationCenter().Get());
        // One line per registration, as a failure's message names it.
        struct Request {
            LNotificationHandler<LClipboard>::MemberFunction<LClipboard> handler;
            const char16_t* name;
            int line;
        };
        static constexpr Request kRequests[] = {
            {&LClipboard::OnEditCut, u"NID_EDIT_CUT_REQ", 41},
            {&LClipboard::OnEditCopy, u"NID_EDIT_COPY_REQ", 42},
            {&LClipboard::OnEditPaste, u"NID_EDIT_PASTE_REQ", 43},
            {&LClipboard::OnEditDelete, u"NID_EDIT_DELETE_REQ", 44},
        };
        for (const Request& request : kRequests) {
            const HRESULT result = m_handler->Register(request.handler, center, request.name, 0);
            // A negative HRESULT is a failure, and its formatted code goes into the thrown
            // exception.
            if (result < 0)
                ThrowError<FailedResultException>({FormatResultCode(result)}, "HV::LClipboard::Initialize",
                                                  "System\\ClipBoard", request.line);
        }
    } catch (const std::exception&) {
        return E_FAIL;
    }
    m_initialized = true;
    return 0;
}

HRESULT LClipboard::OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                                   const RCPtr<LNotification>& notification)
{
    // Before Initialize has created the handler, notifications are answered with 0 and ignored.
    if (!m_handler)
        return 0;
    return m_handler->Dispatch(source, notification);
}

HRESULT LClipboard::Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name)
{
    // The handler drops its own entry for the name first, and then the base class unregisters the
    // client.
    if (m_handler)
        m_handler->RemoveHandler(source, name);
    return LNotificationClient::Unregister(source, name);
}

HRESULT LClipboard::OnEditCut(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    return PassEdit(EditCut);
}

HRESULT LClipboard::OnEditCopy(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    return PassEdit(EditCopy);
}

HRESULT LClipboard::OnEditPaste(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    return PassEdit(EditPaste);
}

HRESULT LClipboard::OnEditDelete(const ConstRCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)
{
    return PassEdit(EditDelete);
}

RCPtr<LControl> LClipboard::FindEditTarget()
{
    const LFrameworkApp* application = LFrameworkApp::GetInstance();
    if (application == nullptr)
        return nullptr;
    const RCPtr<LRootWindow>& active = application->GetActiveRootWindow();
    if (!active)
        return nullptr;
    const RCPtr<LControl> focus = active->GetFocusControl();
    if (!focus)
        return nullptr;
    RCPtr<LControl> target = focus->GetEditTarget();
    // The control that GetEditTarget returns must also confirm that it is an edit target.
    if (!target || !target->IsEditTarget())
        return nullptr;
    return target;
}

HRESULT LClipboard::PassEdit(int editCode)
{
    const RCPtr<LControl> target = FindEditTarget();
    // 1 tells the caller the request was not taken, either because there is no target or because
    // the target refuses this edit right now.
    if (!target || !target->CanPerformEdit(editCode))
        return 1;
    return target->PerformEdit(editCode);
}

bool LClipboard::CanPerformEdit(int editCode)
{
    const RCPtr<LControl> target = FindEditTarget();
    return target && target->CanPerformEdit(editCode);
}

ConstRCPtr<LRefCountedObject> LClipboard::GetContents()
{
    // An unchanged sequence number means nothing has been written since the last read or write.
    // The private format means the program's own non-text value is on the clipboard. In both cases
    // the cache answers.
    if (GetClipboardSequenceNumber() == m_sequenceNumber || IsClipboardFormatAvailable(kPrivateFormat))
        return m_cached;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) && !IsClipboardFormatAvailable(CF_TEXT)) {
        // The sequence number is not recorded here, so each later call checks the formats again.
        m_cached = nullptr;
        return m_cached;
    }
    // When the clipboard cannot be opened, the old cache is returned and the sequence number is
    // left as it was, so the next call tries again.
    if (!OpenClipboard(ClipboardWindow()))
        return m_cached;
    // The system offers each text format whenever the other is there, so
    // the wide form is what is read.
    ConstRCPtr<LRefCountedObject> value =
        IsClipboardFormatAvailable(CF_TEXT) ? ReadText(CF_UNICODETEXT) : ReadText(CF_TEXT);
    CloseClipboard();
    m_cached = value;
    // Recorded after closing, so a later call returns the cache without opening the clipboard
    // until the clipboard changes.
    m_sequenceNumber = GetClipboardSequenceNumber();
    return m_cached;
}

HRESULT LClipboard::SetContents(const ConstRCPtr<LRefCountedObject>& value)
{
    // This returns before the cache is touched, so a nested call leaves the outer call's value in
    // place.
    if (m_busy)
        return 1;
    m_busy = true;
    m_cached = value;
    HRESULT result = 0;
    // A null value clears the cache, leaves the clipboard alone and returns 0.
    if (value)
        result = WriteClipboard(value);
    m_busy = false;
    return result;
}

HRESULT LClipboard::WriteClipboard(const ConstRCPtr<LRefCountedObject>& value)
{
    if (!OpenClipboard(ClipboardWindow()))
        return E_FAIL;
    HRESULT result = 0;
    if (!EmptyClipboard()) {
        result = E_FAIL;
    } else if (const auto* text = dynamic_cast<const LStringWrapper*>(value.Get())) {
        const String& wide = text->GetValue();
        const StringT<char, char16_t> narrow = wide.ToNarrow();
        // Both blocks include a terminator: three characters give (3 + 1) * 2 = 8 wide bytes, and
        // the narrow block gets its length plus one byte.
        const std::size_t wideBytes = (static_cast<std::size_t>(wide.GetLength()) + 1) * sizeof(char16_t);
        // Both formats are written before the results are combined, so a failure in one does not
        // stop the other from being set.
        const bool wideSet = SetBlock(CF_UNICODETEXT, wide.GetData(), wideBytes);
        const bool narrowSet = SetBlock(CF_TEXT, narrow.GetData(), static_cast<std::size_t>(narrow.GetLength()) + 1);
        result = wideSet && narrowSet ? 0 : E_FAIL;
    } else {
        // Judged by this call alone: an error left from earlier must not
        // turn its success into a failure.
        SetLastError(0);
        // A null handle announces the format without data, to be rendered on request.
        SetClipboardData(kPrivateFormat, nullptr);
        result = GetLastError() != 0 ? E_FAIL : 0;
    }
    CloseClipboard();
    // The number is taken even after a failure, so GetContents treats the clipboard as seen and
    // answers from the cache that SetContents has already filled.
    m_sequenceNumber = GetClipboardSequenceNumber();
    return result;
}

} // namespace HV
