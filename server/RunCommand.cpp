#include "server/RunCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qserver {

namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The environment of the child: the server's own without the variables that
// would make git ask someone or read paths as patterns, plus the settings
// that make it fail instead and take every path literally.
std::vector<std::string> childEnvironment() {
    static constexpr std::string_view kReplaced[] = {
        "GIT_TERMINAL_PROMPT=", "GIT_ASKPASS=",          "SSH_ASKPASS=",         "GIT_SSH_COMMAND=",
        "GIT_LITERAL_PATHSPECS=", "GIT_GLOB_PATHSPECS=", "GIT_NOGLOB_PATHSPECS=", "GIT_ICASE_PATHSPECS=",
    };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        bool replaced = false;
        for (std::string_view name : kReplaced) replaced = replaced || v.starts_with(name);
        if (!replaced) env.emplace_back(v);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.emplace_back("GIT_ASKPASS=/bin/false");
    env.emplace_back("SSH_ASKPASS=/bin/false");
    // ssh must not ask either: no password prompt, no host-key question.
    env.emplace_back("GIT_SSH_COMMAND=ssh -o BatchMode=yes");
    // A file name is a file name: ":(top)" or "*" as a name must not stage
    // the whole repository.
    env.emplace_back("GIT_LITERAL_PATHSPECS=1");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Whether the child `pid` has ended within `wait`. It is left unreaped, so
// that its process id, and with it the id of its group, stays taken.
bool endedWithin(pid_t pid, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0 && info.si_pid == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

// Ends the process group of the child `pid` and reaps the child. A
// termination signal first, which git answers by removing the lock files it
// holds; whatever still runs in the group after a grace period is killed.
void endGroup(pid_t pid) {
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    endedWithin(pid, kTermGrace);
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= path.size()) {
        const size_t j = std::min(path.find(':', i), path.size());
        const std::string dir = path.substr(i, j - i);
        // Only absolute directories: an empty or relative entry would name
        // a program relative to wherever the server happens to be.
        if (!dir.empty() && dir.front() == '/') {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        i = j + 1;
    }
    return {};
}

namespace {

// runCmd() in the directory named by `directory` when it is not null, else
// in the one open on `directoryFd`.
CommandStatus runIn(const std::string& program, const std::vector<std::string>& args, const char* directory,
                    int directoryFd, std::chrono::milliseconds limit) {
    // Everything the child needs is made before the fork: in a process with
    // other threads the child may only make async-signal-safe calls.
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv = pointers(argStrings);
    std::vector<std::string> envStrings = childEnvironment();
    std::vector<char*> envp = pointers(envStrings);

    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::setpgid(0, 0);
        if ((directory ? ::chdir(directory) : ::fchdir(directoryFd)) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Also from here, so that a kill at the limit finds the group even when
    // the child has not run yet.
    ::setpgid(pid, pid);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    CommandStatus status;
    for (;;) {
        int ws = 0;
        const pid_t r = ::waitpid(pid, &ws, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(ws)) status.code = WEXITSTATUS(ws);
            return status;
        }
        if (r < 0 && errno != EINTR) return status;
        if (std::chrono::steady_clock::now() >= deadline) {
            endGroup(pid);
            status.timedOut = true;
            return status;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

}  // namespace

CommandStatus runCmd(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory, std::chrono::milliseconds limit) {
    return runIn(program, args, directory.c_str(), -1, limit);
}

CommandStatus runCmd(const std::string& program, const std::vector<std::string>& args, int directoryFd,
                     std::chrono::milliseconds limit) {
    return runIn(program, args, nullptr, directoryFd, limit);
}

}  // namespace qserver
