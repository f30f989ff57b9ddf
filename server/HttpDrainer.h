#pragma once
// Closing of refused connections off the accept thread. A connection refused
// with 503 is closed gracefully: its sending side is shut, what the peer
// still sends is read and dropped until the peer closes or a time limit
// passes, and only then is the socket closed, so that the peer reads the
// whole response instead of a reset. One thread does that for all of them
// at once, so the accept thread never waits on a refused peer.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qserver {

class HttpDrainer {
  public:
    // Each socket is drained for at most `drainMs`; at most `maxHeld` are
    // held at a time.
    HttpDrainer(int drainMs, std::size_t maxHeld);
    // Ends the thread and closes every socket still held.
    ~HttpDrainer();
    HttpDrainer(const HttpDrainer&) = delete;
    HttpDrainer& operator=(const HttpDrainer&) = delete;

    // Takes the socket `fd`, whose response has been written: shuts its
    // sending side and closes it once drained. Returns at once. When
    // `maxHeld` sockets are held already, or no thread can be started, the
    // socket is closed at once after dropping what has arrived.
    void add(int fd);

    // Sockets taken and not yet closed.
    std::size_t held() const;

  private:
    struct Held {
        int fd;
        std::int64_t until;  // monotonic milliseconds
    };
    void run();
    void wake() const;

    const int drainMs_;
    const std::size_t maxHeld_;
    int wakeFd_ = -1;  // an eventfd that the thread waits on beside the sockets
    mutable std::mutex mutex_;
    std::vector<Held> incoming_;  // added, not yet taken by the thread
    std::size_t held_ = 0;        // incoming and being drained
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qserver
