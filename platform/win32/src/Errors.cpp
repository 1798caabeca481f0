/*
 * Keeps the last-error code per thread, starting at ERROR_SUCCESS in each one.
 */
#include "win32/Errors.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" {

DWORD WINAPI GetLastError()
{
    return lastError;
}

void WINAPI SetLastError(DWORD error)
{
    lastError = error;
}

} // extern "C"
