// A process whose file system keeps no flock() locks, or makes no hard links,
// for tests of what shares files across processes: run in a process of its
// own (ThisProgram.h), since a process cannot take the filter back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

namespace velmora::test {

// A call the kernel is to refuse with `error`: every call of `number`, or,
// with `flagsArgument` (counted from 0), only the calls that pass one of
// `flags` in it.
struct RefusedCall {
    long number;
    int error;
    int flagsArgument = -1;
    std::uint32_t flags = 0;
};

// Makes the kernel refuse each of `calls` in this process from now on, as a
// file system without the feature does; false when the kernel lets no
// process filter its calls.
inline bool RefuseCalls(const std::vector<RefusedCall>& calls)
{
    std::vector<sock_filter> filter;
    for (const RefusedCall& call : calls) {
        const sock_filter refuse =
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (std::uint32_t(call.error) & SECCOMP_RET_DATA));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        if (call.flagsArgument < 0) {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call.number), 0, 1));
            filter.push_back(refuse);
            continue;
        }
        // The argument's low half: the flags of the calls refused here fit in it.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call.number), 0, 3));
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                  std::uint32_t(offsetof(seccomp_data, args) + 8 * std::size_t(call.flagsArgument))));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, call.flags, 0, 1));
        filter.push_back(refuse);
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes each flock() of this process fail with `error`, as a file system
// that keeps no locks makes it fail (ENOLCK, EOPNOTSUPP); false when the
// kernel lets no process filter its calls.
inline bool FailLocksWith(int error)
{
    return RefuseCalls({{SYS_flock, error}});
}

} // namespace velmora::test
