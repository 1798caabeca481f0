/*
 * Turns a bug check into a fatal kernel stop, formatting the code and its four parameters into one
 * stop line for KernelFatal.
 */
#include "kernel/BugCheck.h"

#include "KernelFatal.h"

#include <cinttypes>

// The code prints as eight hex digits and each parameter at pointer width.
void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR BugCheckParameter1, ULONG_PTR BugCheckParameter2,
                  ULONG_PTR BugCheckParameter3, ULONG_PTR BugCheckParameter4)
{
    // The layout of the stop line on the blue screen.
    velmora::kernel::KernelFatal("KeBugCheckEx: *** STOP: 0x%08" PRIX32 " (0x%" PRIXPTR ", 0x%" PRIXPTR ", 0x%" PRIXPTR
                                 ", 0x%" PRIXPTR ")",
                                 BugCheckCode, BugCheckParameter1, BugCheckParameter2, BugCheckParameter3,
                                 BugCheckParameter4);
}
