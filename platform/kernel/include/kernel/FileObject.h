// File objects: one per open instance of a device (a CreateFile handle on
// Windows). The streaming class keeps its object (filter or pin) in
// FsContext; drivers read the file object of a request to tell callers apart.
#pragma once

#include "kernel/Io.h"

struct FILE_OBJECT {
    SHORT Type;
    SHORT Size;
    PDEVICE_OBJECT DeviceObject;
    PVOID FsContext;
    PVOID FsContext2;
    ULONG Flags;
    UNICODE_STRING FileName;
};
