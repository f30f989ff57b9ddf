#pragma once
// The processor time of the calling thread, in seconds: the cost checks
// compare it across input sizes, as other work on a loaded machine disturbs
// it far less than the time on the clock.

#include <ctime>

namespace skelvane::test {

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace skelvane::test
