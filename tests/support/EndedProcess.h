// A process id that no process has now, below the kernel's bound of ids.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

// The id of a child of this process that has ended (and been reaped).
inline pid_t IdOfAnEndedChild()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace velmora::test
