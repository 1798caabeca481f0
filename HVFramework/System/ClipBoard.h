// The application's clipboard: values put on and read from the system's
// clipboard, with the last one cached so that a value that is not text can
// be pasted inside the program, and the edit requests (cut, copy, paste,
// delete) passed to the control that edits for the focus.
#pragma once

#include "Notification/NotificationHandler.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"

#include <cstdint>

namespace HV {

class LControl;

class LClipboard : public LNotificationClient
{
public:
    // The edit codes the controls' PerformEdit takes.
    enum EditCode : int { EditDelete = 0, EditCut = 1, EditCopy = 2, EditPaste = 3 };
    // The format that marks a value that is not text: announced for
    // rendering on demand, so other programs get nothing for it.
    static constexpr unsigned kPrivateFormat = 0x200;

    static RCPtr<LClipboard> Create();

    // Registers the four edit requests with the application notification
    // center; 0, or E_FAIL when one cannot be registered.
    HRESULT Initialize();
    bool IsInitialized() const { return m_initialized; }

    // What the clipboard holds that the program can use: the cached value
    // while the clipboard is as the program last saw it or holds the
    // program's own private value, else its text read anew. Null when there
    // is nothing.
    ConstRCPtr<LRefCountedObject> GetContents();
    // Puts a value (a text wrapper, or any other object) on the clipboard;
    // null only empties the cache. 0, 1 while a call is already running
    // (the program's own emptying reaches it again), E_FAIL when the
    // clipboard was not written; the value is cached either way.
    HRESULT SetContents(const ConstRCPtr<LRefCountedObject>& value);
    // Whether the focused control of the active root window can perform
    // the edit now.
    bool CanPerformEdit(int editCode);

    HRESULT OnNotification(const ConstRCPtr<LNotificationDistributor>& source,
                           const RCPtr<LNotification>& notification) override;
    HRESULT Unregister(const ConstRCPtr<LNotificationDistributor>& source, const char16_t* name) override;

protected:
    LClipboard() = default;
    ~LClipboard() override;

private:
    HRESULT OnEditCut(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification);
    HRESULT OnEditCopy(const ConstRCPtr<LNotificationDistributor>& source, const RCPtr<LNotification>& notification);
    HRESULT OnEditPaste(const ConstRCPtr<LNotificationDistributor>& source,
                        const RCPtr<LNotification>& notification);
    HRESULT OnEditDelete(const ConstRCPtr<LNotificationDistributor>& source,
                         const RCPtr<LNotification>& notification);
    // The edit target of the active root window's focus control, when it
    // says it is one; null otherwise.
    static RCPtr<LControl> FindEditTarget();
    // 1 (not handled) unless the target takes the edit: then its result.
    static HRESULT PassEdit(int editCode);
    HRESULT WriteClipboard(const ConstRCPtr<LRefCountedObject>& value);

    RCPtr<LNotificationHandler<LClipboard>> m_handler;
    std::uint32_t m_sequenceNumber = 0;
    ConstRCPtr<LRefCountedObject> m_cached;
    bool m_initialized = false;
    bool m_busy = false;
};

HV_TYPE_NAME("class HV::LClipboard", LClipboard);

} // namespace HV
