#pragma once
// The built skelvane-server program run as a child process with pipes on its
// standard input, output and error, and the request steps the end-to-end
// tests drive it with: each request line checked against its exact reply.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Replies.h"

#ifndef SKELVANE_SERVER_BIN
#error "SKELVANE_SERVER_BIN must name the server binary"
#endif

namespace skelvane::test {

// The server as a child process. `fileSizeLimit`, when given, is the child's
// limit on the size of a file it writes (as `ulimit -f` sets it), in bytes.
class ServerProcess {
public:
    ServerProcess(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const char* program = SKELVANE_SERVER_BIN, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        // Writing to a server that has gone must fail with EPIPE, not kill
        // the test.
        static const bool sigpipeIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        EXPECT_TRUE(sigpipeIgnored);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const std::string dir = cwd.string();

        pid_ = fork();
        if (pid_ == 0) {
            // Child: only async-signal-safe calls until exec.
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            if (fileSizeLimit) {
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        if (pid_ < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            close(in[1]);
            close(out[0]);
            close(err[0]);
            return;
        }
        inFd_ = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
        for (int fd : {inFd_, outFd_, errFd_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    ~ServerProcess() {
        closeFd(inFd_);
        closeFd(outFd_);
        closeFd(errFd_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    // Queues bytes for the server's standard input and writes them all,
    // reading its output meanwhile so that neither side blocks.
    void send(std::string_view bytes) {
        pending_.append(bytes);
        pump(std::chrono::seconds(10), [&] { return pending_.empty(); });
        EXPECT_TRUE(pending_.empty()) << "the server stopped reading its input";
    }

    // The next line of standard output without its line feed, or nothing
    // when none arrives in time or the output ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        pump(timeout, [&] { return out_.find('\n', consumed_) != std::string::npos; });
        const std::size_t nl = out_.find('\n', consumed_);
        if (nl == std::string::npos) return std::nullopt;
        std::string line = out_.substr(consumed_, nl - consumed_);
        consumed_ = nl + 1;
        return line;
    }

    // Ends standard input, reads both outputs to their end and returns the
    // exit status (128 + signal number for a signal, -1 on a time-out).
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        if (pid_ <= 0) return -1;
        pump(timeout, [&] { return pending_.empty(); });
        closeFd(inFd_);
        pump(timeout, [&] { return outFd_ < 0 && errFd_ < 0; });
        if (outFd_ >= 0 || errFd_ >= 0) return -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
    }

    // Reads both outputs until standard error holds `text`; false when it
    // does not come in time.
    bool waitForError(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        pump(timeout, [&] { return err_.find(text) != std::string::npos; });
        return err_.find(text) != std::string::npos;
    }

    // Standard output not yet returned by readLine.
    std::string unreadOutput() const { return out_.substr(consumed_); }
    const std::string& errorOutput() const { return err_; }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    void pump(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            pollfd fds[3];
            int n = 0;
            if (inFd_ >= 0 && !pending_.empty()) fds[n++] = {inFd_, POLLOUT, 0};
            if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
            if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
            if (n == 0) return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            const int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return;
            for (int i = 0; i < n; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == inFd_) {
                    const ssize_t w = write(inFd_, pending_.data(), pending_.size());
                    if (w > 0) {
                        pending_.erase(0, static_cast<std::size_t>(w));
                    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                        closeFd(inFd_);  // the server closed its input
                    }
                } else {
                    int& fd = fds[i].fd == outFd_ ? outFd_ : errFd_;
                    std::string& sink = fds[i].fd == outFd_ ? out_ : err_;
                    char buf[65536];
                    const ssize_t r = read(fd, buf, sizeof buf);
                    if (r > 0) {
                        sink.append(buf, static_cast<std::size_t>(r));
                    } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                        closeFd(fd);
                    }
                }
            }
        }
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    std::string pending_, out_, err_;
    std::size_t consumed_ = 0;
};

const std::string kSync = R"({"jsonrpc":"2.0","id":"sync","method":"ping"})";
const std::string kSyncReply = R"({"id":"sync","jsonrpc":"2.0","result":{}})";

// Sends one line (a line feed is added) followed by a ping, and returns the
// reply lines that came before the ping's reply: exactly the replies to that
// line, none when it gets no answer.
std::vector<std::string> roundTrip(ServerProcess& server, std::string_view line) {
    server.send(std::string(line) + "\n" + kSync + "\n");
    std::vector<std::string> replies;
    while (auto reply = server.readLine()) {
        if (*reply == kSyncReply) return replies;
        replies.push_back(*reply);
    }
    ADD_FAILURE() << "no reply to the ping after: " << line;
    return replies;
}

// One request line and the reply it must get (empty: no reply at all).
// `late`, when set, gives the reply after the request has run (for texts
// that hold the size of a file the request wrote).
struct Step {
    std::string request;
    std::string reply;
    std::function<std::string()> late = {};
};

void runSteps(ServerProcess& server, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const std::vector<std::string> got = roundTrip(server, step.request);
        const std::string reply = step.late ? step.late() : step.reply;
        const std::vector<std::string> expected =
            reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{reply};
        EXPECT_EQ(got, expected) << "request: " << step.request;
    }
}

// The save report for a file that the request wrote.
std::function<std::string()> savedReply(int id, const std::filesystem::path& file) {
    return [id, file] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        return toolReply(id, "saved " + std::to_string(ec ? 0 : size) + " bytes to " + file.string());
    };
}

}  // namespace skelvane::test
