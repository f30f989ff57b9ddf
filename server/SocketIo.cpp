/*
 * Socket reads and writes that stop at a deadline on the monotonic clock. readBefore and sendAll
 * first try a non-blocking call and wait in waitFor only when the socket would block.
 * drainAndClose uses readBefore to drop what the peer still sends before closing.
 */
#include "server/SocketIo.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace qserver {

namespace {

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, std::int64_t deadlineMs) {
    for (;;) {
        // The time left is worked out again on each pass, so a poll cut short by EINTR waits only
        // for the remainder, never past the deadline.
        const std::int64_t left = deadlineMs - monotonicMs();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::size_t readBefore(int fd, char* buf, std::size_t size, std::int64_t deadlineMs) {
    // Bytes already there are taken at once; the wait comes only when there
    // are none.
    for (;;) {
        // Checked before each try, so a socket that keeps having data cannot hold the loop past
        // the deadline.
        if (monotonicMs() >= deadlineMs) return 0;
        const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return 0;
        if (!waitFor(fd, POLLIN, deadlineMs)) return 0;
    }
}

bool sendAll(int fd, std::string_view bytes, std::int64_t deadlineMs) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT makes a
        // full buffer return EAGAIN so the wait stays bounded by the deadline.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadlineMs)) return false;
            continue;
        }
        // A zero-byte send or any other error ends the write as failed.
        return false;
    }
    return true;
}

void drainAndClose(int fd, std::int64_t deadlineMs) {
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    // Ends on 0, that is once the peer closes, the deadline passes or the read fails.
    while (readBefore(fd, buf, sizeof buf, deadlineMs) > 0) {
    }
    ::close(fd);
}

}  // namespace qserver
