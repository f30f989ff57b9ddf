#pragma once
// The id of a process that has ended: for tests of what is done with files
// that a process left behind when it no longer runs.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skelvane::test {

// Forks a child that exits at once and reaps it, so its id names no live
// process (until the system hands the id out again, which takes a full turn
// of the id space).
inline pid_t deadProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

}  // namespace skelvane::test
