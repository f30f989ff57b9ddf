#pragma once
// A raw TCP client on 127.0.0.1 for tests of the HTTP endpoint, and the
// bytes of a response as the endpoint sends it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace skelvane::test {

// The whole response: status line, the fixed headers and the body.
inline std::string httpResponseBytes(std::string_view status, std::string_view type, std::string_view body) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nMcp-Session-Id: skelvane-server\r\nConnection: close\r\n\r\n" + std::string(body);
}

// One connection to 127.0.0.1:port.
class LoopbackPeer {
  public:
    explicit LoopbackPeer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        EXPECT_TRUE(connected_) << std::strerror(errno);
    }
    ~LoopbackPeer() { close(); }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Writes all bytes; false once the endpoint has closed the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    void endSending() { ::shutdown(fd_, SHUT_WR); }

    // Everything the endpoint sends until it closes the connection; stops
    // early (and says so through `closed`) when nothing comes for `timeout`.
    std::string readAll(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        std::string out;
        closed_ = false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buf[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return out;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                return out;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
    bool closed() const { return closed_; }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of a graceful end.
    void reset() {
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

}  // namespace skelvane::test
