#include "kernel/Irql.h"

#include "kernel/BugCheck.h"

namespace {

// Each thread is one execution context; emulated threads, DPC and completion
// runners set their level through the same calls a driver makes.
thread_local KIRQL t_currentIrql = PASSIVE_LEVEL;

} // namespace

KIRQL KeGetCurrentIrql()
{
    return t_currentIrql;
}

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    const KIRQL current = t_currentIrql;
    if (NewIrql < current)
        KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, current, NewIrql, 0, 0);
    *OldIrql = current;
    t_currentIrql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql)
{
    const KIRQL current = t_currentIrql;
    if (NewIrql > current)
        KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, current, NewIrql, 0, 0);
    t_currentIrql = NewIrql;
}
