// The kernel interface drivers are written against. Each service family has
// its own header; a driver includes this one.
#pragma once

#include "WinGuid.h"
#include "WinInterlocked.h"
#include "WinTypes.h"
#include "ntstatus.h"
#include "kernel/BugCheck.h"
#include "kernel/FileObject.h"
#include "kernel/Io.h"
#include "kernel/Irql.h"
#include "kernel/Lists.h"
#include "kernel/Mdl.h"
#include "kernel/Objects.h"
#include "kernel/Pool.h"
#include "kernel/Processor.h"
#include "kernel/Registry.h"
#include "kernel/SpinLock.h"
#include "kernel/Strings.h"
#include "kernel/Sync.h"
#include "kernel/Time.h"
#include "kernel/Timer.h"
#include "kernel/Version.h"
