#pragma once
// The loopback HTTP/1.1 endpoint of the server: listens on 127.0.0.1 only,
// takes one POST per connection with a bearer token, and hands each request
// body to a handler. One accept thread hands connections to detached worker
// threads, one per live connection (at most 64; one more is answered 503 at
// once and closed by a drainer thread, so the accept thread never waits on
// a refused peer). Workers stay for the next connection instead of ending, since
// making and ending a thread per request costs far more than serving it.

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "server/HttpDrainer.h"
#include "server/HttpRequest.h"

namespace qserver {

class HttpServer {
  public:
    explicit HttpServer(HttpLimits limits = {});
    // Stops accepting and waits up to 5 seconds for live connections. A
    // connection still running after that keeps what it uses alive itself.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1 at the low 16 bits of `port` (0: a port the system
    // chooses) and starts the accept thread. False, with nothing left open,
    // when the token is empty or the socket cannot be made, bound or listened
    // on. Called at most once.
    bool start(int port, std::string_view token, HttpHandler handler);

    // The port bound (as read back from the socket); 0 before start.
    int port() const { return port_; }
    // Connections accepted and not yet closed.
    int live() const;

  private:
    struct Shared;
    void acceptLoop();
    void refuseBusy(int fd);
    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    HttpDrainer drainer_;  // closes refused connections; outlives the accept thread
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::thread acceptThread_;
};

}  // namespace qserver
