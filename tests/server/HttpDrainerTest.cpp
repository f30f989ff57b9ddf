// The drainer of refused connections, on socket pairs: what it closes and
// when, and that adding never waits.

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpDrainer.h"

namespace {

using namespace std::chrono_literals;
using qserver::HttpDrainer;

// A connected pair: `ours` goes to the drainer, `peer` stays with the test.
struct Pair {
    int ours = -1;
    int peer = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        peer = fds[1];
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    void closePeer() {
        ::close(peer);
        peer = -1;
    }
};

bool waitHeld(const HttpDrainer& drainer, std::size_t n, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (drainer.held() != n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return drainer.held() == n;
}

// Whether the other end of `fd` is closed: a write fails.
bool otherEndClosed(int fd) { return ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0; }

TEST(serverHttpDrainer, ClosesWhenThePeerEndsOrTheTimeIsUp) {
    HttpDrainer drainer(1500, 8);
    Pair ending, sending, silent;
    const std::string bytes(65536, 'b');  // as much as one turn of reads takes
    ASSERT_EQ(::send(sending.peer, bytes.data(), bytes.size(), MSG_DONTWAIT), static_cast<ssize_t>(bytes.size()));
    for (Pair* p : {&ending, &sending, &silent}) drainer.add(p->ours);
    EXPECT_EQ(drainer.held(), 3u);

    // Each peer sees the end of what we send at once.
    char c;
    for (Pair* p : {&ending, &sending, &silent}) EXPECT_EQ(::recv(p->peer, &c, 1, 0), 0);

    // A peer that ends its side is closed at once, what it sent dropped.
    ending.closePeer();
    ::shutdown(sending.peer, SHUT_WR);
    EXPECT_TRUE(waitHeld(drainer, 1, 1200ms));
    EXPECT_TRUE(otherEndClosed(sending.peer));
    EXPECT_FALSE(otherEndClosed(silent.peer));
    // A silent peer is closed when the time is up.
    EXPECT_TRUE(waitHeld(drainer, 0, 5000ms));
    EXPECT_TRUE(otherEndClosed(silent.peer));
}

TEST(serverHttpDrainer, BeyondItsRoomClosesAtOnce) {
    HttpDrainer drainer(10000, 2);
    std::vector<Pair> pairs(5);
    const auto start = std::chrono::steady_clock::now();
    for (Pair& p : pairs) drainer.add(p.ours);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // adding never waits
    EXPECT_EQ(drainer.held(), 2u);
    for (std::size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(otherEndClosed(pairs[i].peer), i >= 2) << i;
}

TEST(serverHttpDrainer, EndingClosesWhatItHolds) {
    std::vector<Pair> pairs(3);
    {
        HttpDrainer drainer(60000, 8);
        for (Pair& p : pairs) drainer.add(p.ours);
        EXPECT_EQ(drainer.held(), 3u);
    }
    for (Pair& p : pairs) EXPECT_TRUE(otherEndClosed(p.peer));
}

}  // namespace
