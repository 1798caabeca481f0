// A module loaded by its Windows name in the module tests. It links the
// platform like any module does and shares the process's one handle table.
#include <windows.h>

extern "C" VELMORA_EXPORT int ProbeAnswer()
{
    return 42;
}

// A manual-reset event made inside the module.
extern "C" VELMORA_EXPORT HANDLE ProbeCreateEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
