// Interrupt request levels. Every execution context (an emulated thread, a DPC,
// a completion) has its own current IRQL; raising and lowering are checked the
// way the kernel checks them.
#pragma once

#include "KernelExport.h"
#include "WinTypes.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

// The IRQL of the calling context.
NTKERNELAPI KIRQL KeGetCurrentIrql();

// Raises to NewIrql and stores the previous level in *OldIrql. Raising to a
// level below the current one is a bug check (IRQL_NOT_GREATER_OR_EQUAL).
NTKERNELAPI void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);

// Lowers to NewIrql, normally the level KeRaiseIrql saved. Lowering to a level
// above the current one is a bug check (IRQL_NOT_LESS_OR_EQUAL).
NTKERNELAPI void KeLowerIrql(KIRQL NewIrql);
