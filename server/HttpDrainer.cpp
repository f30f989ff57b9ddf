#include "server/HttpDrainer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "server/SocketIo.h"

namespace qserver {

namespace {

// Reads and drops what is there without waiting. False once the peer has
// closed its side or the socket failed: nothing more will come.
bool dropPending(int fd) {
    char buf[4096];
    // A bounded number of reads per turn, so that one fast sender cannot
    // hold the thread from the other sockets.
    for (int i = 0; i < 16; ++i) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

}  // namespace

HttpDrainer::HttpDrainer(int drainMs, std::size_t maxHeld)
    : drainMs_(drainMs), maxHeld_(maxHeld), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HttpDrainer::~HttpDrainer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    for (const Held& h : incoming_) ::close(h.fd);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::size_t HttpDrainer::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

void HttpDrainer::wake() const {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void HttpDrainer::add(int fd) {
    ::shutdown(fd, SHUT_WR);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stopping_ && wakeFd_ >= 0 && held_ < maxHeld_) {
            bool running = thread_.joinable();
            if (!running) {
                try {
                    thread_ = std::thread([this] { run(); });
                    running = true;
                } catch (const std::system_error&) {
                }
            }
            if (running) {
                incoming_.push_back({fd, monotonicMs() + drainMs_});
                ++held_;
                lock.unlock();
                wake();
                return;
            }
        }
    }
    // No room: what has arrived is dropped first, so that the close sends
    // no reset while the response may still be unread.
    dropPending(fd);
    ::close(fd);
}

void HttpDrainer::run() {
    std::vector<Held> draining;
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
            draining.insert(draining.end(), incoming_.begin(), incoming_.end());
            incoming_.clear();
        }
        // Sockets whose peer closed, or whose time is up, are closed.
        const std::int64_t now = monotonicMs();
        std::size_t closed = 0;
        std::int64_t next = -1;
        for (std::size_t i = 0; i < draining.size();) {
            if (draining[i].until <= now) {
                ::close(draining[i].fd);
                draining[i] = draining.back();
                draining.pop_back();
                ++closed;
                continue;
            }
            next = next < 0 ? draining[i].until : std::min(next, draining[i].until);
            ++i;
        }
        if (closed) {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= closed;
        }

        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        for (const Held& h : draining) fds.push_back({h.fd, POLLIN, 0});
        const int timeout = next < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(next - now, 0));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready <= 0) continue;  // timed out, or interrupted
        if (fds[0].revents) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        // A socket that is done gets the limit of now, closed on the next turn.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents && !dropPending(fds[i].fd)) draining[i - 1].until = now;
        }
    }
    for (const Held& h : draining) ::close(h.fd);
}

}  // namespace qserver
