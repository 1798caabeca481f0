// The kernel interface drivers are written against. Each service family has
// its own header; a driver includes this one.
#pragma once

#include "WinTypes.h"
#include "ntstatus.h"
#include "kernel/BugCheck.h"
#include "kernel/Irql.h"
#include "kernel/Pool.h"
#include "kernel/Processor.h"
#include "kernel/SpinLock.h"
