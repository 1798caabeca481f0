// The Windows API as this system's code calls it: our own declarations,
// written from what the code uses, over the platform's core.
#pragma once

#include "PlatformExport.h"
#include "WinInterlocked.h"
#include "WinSList.h"
#include "WinTypes.h"
#include "win32/AlignedMemory.h"
#include "win32/Avrt.h"
#include "win32/Com.h"
#include "win32/Console.h"
#include "win32/DebugOutput.h"
#include "win32/Devices.h"
#include "win32/Errors.h"
#include "win32/Files.h"
#include "win32/Libraries.h"
#include "win32/Paths.h"
#include "win32/Synchronization.h"
#include "win32/Threads.h"
#include "win32/Time.h"
#include "win32/UserWindows.h"
#include "WideCrt.h"
#include "winreg.h"
