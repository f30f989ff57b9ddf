#pragma once
// Running an external program (git) for a tool: no shell, no terminal, no
// protocol streams, and a time limit.

#include <chrono>
#include <string>
#include <vector>

namespace qserver {

// The absolute path of the program `name` found on the search path (PATH,
// or "/usr/bin:/bin" when unset) as an executable regular file; "" when none.
// Resolved once at start-up, so a later change of directory or of the
// working tree cannot change which program runs.
std::string findProgram(const std::string& name);

// How a command ended.
struct CommandStatus {
    int code = -1;          // exit status 0..255; -1 when it did not exit normally
    bool timedOut = false;  // killed at the time limit
};

// How long a command ended at its time limit is given, after the
// termination signal, to clean up (git removes its lock files) before
// whatever still runs is killed.
inline constexpr std::chrono::seconds kTermGrace{2};

// Runs `program` (an absolute path) with `args` (the program's name first)
// in `directory`: standard input, output and error on /dev/null, no
// terminal prompts (GIT_TERMINAL_PROMPT=0, no askpass programs), paths taken
// literally by git (GIT_LITERAL_PATHSPECS=1), in a process
// group of its own that is ended when it runs past `limit`: SIGTERM, then
// SIGKILL after kTermGrace for what still runs. A child that cannot change
// to the directory or start the program exits with 127; one that cannot be
// made gives -1.
CommandStatus runCmd(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory, std::chrono::milliseconds limit);
// The same in the directory open on `directoryFd` (the child changes to it
// by the descriptor, so the program starts in that very folder whatever has
// become of its name since it was opened). The descriptor should be
// close-on-exec.
CommandStatus runCmd(const std::string& program, const std::vector<std::string>& args, int directoryFd,
                     std::chrono::milliseconds limit);

}  // namespace qserver
