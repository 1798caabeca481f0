/*
 * Implements the reference-counted device handle. Open gives the owner a count of 1, and each
 * Control request raises the count for the length of one DeviceIoControl call. Release drops the
 * owner's reference. Whichever drop brings the count to zero closes the handle. Close forces the
 * count to 0, so Acquire then refuses any new request.
 */
#include "KernelRequests.h"

DeviceHandle::~DeviceHandle()
{
    Close();
}

bool DeviceHandle::Open(const char* path)
{
    Close();
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The count is stored before the handle is published with release order, so a thread that sees
    // the handle open also sees the owner's reference.
    m_references.store(1, std::memory_order_relaxed);
    m_handle.store(handle, std::memory_order_release);
    return true;
}

bool DeviceHandle::Acquire()
{
    LONG count = m_references.load(std::memory_order_acquire);
    // A failed compare_exchange reloads `count`, so the loop ends either on success or on seeing
    // 0. For example, 2 becomes 3, while 0 returns false.
    while (count > 0) {
        if (m_references.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

LONG DeviceHandle::Drop()
{
    const LONG remaining = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
        Close();
    return remaining;
}

bool DeviceHandle::Control(const void* request, DWORD requestSize, void* payload, DWORD payloadSize, DWORD* returned)
{
    if (!IsOpen() || !Acquire())
        return false;
    DWORD bytes = 0;
    const BOOL done = DeviceIoControl(m_handle.load(std::memory_order_acquire), IOCTL_KS_PROPERTY,
                                      const_cast<void*>(request), requestSize, payload, payloadSize,
                                      returned != nullptr ? returned : &bytes, nullptr);
    // Reaching 0 here means the owner released the handle meanwhile: this
    // request closes it and its answer no longer counts.
    return Drop() != 0 && done != FALSE;
}

LONG DeviceHandle::Release()
{
    LONG count = m_references.load(std::memory_order_acquire);
    while (count > 0) {
        // This is a compare loop rather than a fetch_sub, so a count that is already 0 stays 0 and
        // the handle is not closed twice.
        if (m_references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
            if (count - 1 == 0)
                Close();
            return count - 1;
        }
    }
    return 0;
}

void DeviceHandle::Close()
{
    // The exchange hands the handle to one caller only, so concurrent closes call CloseHandle
    // once.
    HANDLE handle = m_handle.exchange(INVALID_HANDLE_VALUE, std::memory_order_acq_rel);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    // A handle closed from outside the count (Open's reopen, destruction)
    // takes no requests from here on.
    m_references.store(0, std::memory_order_release);
}
