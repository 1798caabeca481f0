// The process-wide handle table, shared by the user-mode and kernel-mode
// emulations: a handle made by CreateEvent is the same object for
// ObReferenceObjectByHandle.
#pragma once

#include "PlatformExport.h"
#include "WinTypes.h"
#include "platform/Object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::platform {

struct HandleInfo {
    HANDLE handle;
    std::string kind;        // Object::KindName
    std::string description; // Object::Describe
    std::uint64_t serial;    // increases with every handle made
};

class VELMORA_CORE_API HandleTable {
public:
    static HandleTable& Instance();

    // A new handle that holds a reference to `object`; null when the table is
    // full. Handle values are multiples of 4, never null, -1 or -2, and a
    // closed value is not reused soon, so a stale handle is caught as invalid.
    HANDLE Insert(Ref<Object> object);
    // The object behind an open handle, or null.
    Ref<Object> Reference(HANDLE handle) const;
    template <class T>
    Ref<T> ReferenceAs(HANDLE handle) const
    {
        return RefCast<T>(Reference(handle));
    }
    // Closes an open handle (dropping its reference); false when it is not open.
    bool Close(HANDLE handle);

    std::size_t LiveCount() const;
    // The open handles made at or after `sinceSerial`, oldest first.
    std::vector<HandleInfo> Live(std::uint64_t sinceSerial = 0) const;
    // The serial the next handle will get.
    std::uint64_t NextSerial() const;
    // The open handles that refer to `object` (for dumps).
    std::vector<HANDLE> HandlesOf(const Object* object) const;

private:
    HandleTable() = default;
    struct State;
    State& state() const;
};

// "Event handle 0x8 (auto-reset, not signalled)": an object for dumps and
// leak reports, with its open handles.
VELMORA_CORE_API std::string DescribeObject(const Object& object);

} // namespace velmora::platform
