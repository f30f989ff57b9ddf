#pragma once
// The processor time of the calling thread, in seconds: the cost checks
// compare it across input sizes, as other work on a loaded machine disturbs
// it far less than the time on the clock.

#include <sys/resource.h>

#include <ctime>

namespace skelvane::test {

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The time the calling thread spent in its own code, without the kernel's:
// for inputs whose documents take tens of megabytes, the kernel's handling
// of the pages that the allocator maps afresh for every read (and hands back
// after it) grows faster than the memory on some machines, which says
// nothing of the reader's own cost.
inline double threadUserSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_utime.tv_usec) * 1e-6;
}

}  // namespace skelvane::test
