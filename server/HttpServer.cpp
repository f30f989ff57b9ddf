#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "server/HttpHead.h"
#include "server/SocketIo.h"

namespace qserver {

namespace {

// Connections the system queues before the accept thread takes them. A
// queue shorter than the number of clients connecting at once drops their
// connection requests whenever the accept thread is late, and each drop
// stalls that client for a retransmission (about a second): with 16, a
// loaded machine lost half its throughput to 32 clients that way.
constexpr int kListenBacklog = 128;

}  // namespace

// The rules, the live count and the hand-over of accepted connections live
// here, owned jointly by the endpoint and every worker, so a worker that
// outlasts the endpoint still refers to valid state.
struct HttpServer::Shared {
    HttpRules rules;
    std::atomic<int> active{0};  // accepted connections not yet closed

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> waiting;  // accepted sockets no worker has taken yet
    int idle = 0;             // workers waiting for a socket
    bool stopping = false;
};

void HttpServer::work(std::shared_ptr<Shared> shared) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        shared->ready.wait(lock, [&] { return shared->stopping || !shared->waiting.empty(); });
        --shared->idle;
        if (shared->waiting.empty()) break;  // stopping, nothing left to serve
        const int fd = shared->waiting.front();
        shared->waiting.pop_front();
        lock.unlock();

        const HttpLimits& limits = shared->rules.limits;
        const std::int64_t deadline = monotonicMs() + limits.deadlineMs;
        serveHttpRequest(fd, shared->rules, deadline);
        const std::int64_t drainEnd = monotonicMs() + limits.drainMs;
        drainAndClose(fd, drainEnd < deadline ? drainEnd : deadline);
        shared->active.fetch_sub(1);

        lock.lock();
    }
}

HttpServer::HttpServer(HttpLimits limits)
    : shared_(std::make_shared<Shared>()),
      drainer_(limits.drainMs, static_cast<std::size_t>(std::max(limits.maxLive, 1))) {
    shared_->rules.limits = limits;
}

HttpServer::~HttpServer() {
    if (running_.exchange(false)) {
        if (listenFd_ >= 0) {
            // Makes the blocked accept fail, which ends the accept loop.
            ::shutdown(listenFd_, SHUT_RDWR);
            ::close(listenFd_);
            listenFd_ = -1;
        }
        if (acceptThread_.joinable()) acceptThread_.join();
        {
            // Idle workers end; busy ones end after their connection.
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->ready.notify_all();
        for (int i = 0; i < 500 && shared_->active.load() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

int HttpServer::live() const { return shared_->active.load(); }

bool HttpServer::start(int port, std::string_view token, HttpHandler handler) {
    if (token.empty() || running_.load()) return false;
    shared_->rules.bearer = BearerCheck(token);
    shared_->rules.handler = std::move(handler);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(static_cast<unsigned>(port) & 0xffffu));
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, kListenBacklog) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
        port_ = ntohs(bound.sin_port);

    running_.store(true);
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void HttpServer::refuseBusy(int fd) {
    // Written without waiting (a new connection's buffer takes it whole),
    // and closed by the drainer: the accept thread goes straight on to the
    // next connection, however the refused peer behaves.
    sendAll(fd, httpResponse(503, "text/plain", "server busy"), monotonicMs());
    drainer_.add(fd);
}

void HttpServer::acceptLoop() {
    const HttpLimits limits = shared_->rules.limits;
    while (running_.load()) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!running_.load()) break;
            // Out of descriptors or memory: give the connections a moment to
            // end rather than spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        // A blocking call that slipped past the deadlines still ends.
        const timeval timeout{limits.deadlineMs / 1000, (limits.deadlineMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

        if (shared_->active.load() >= limits.maxLive) {
            refuseBusy(fd);
            continue;
        }
        // The busy test and the increase are made here alone, so at most
        // maxLive connections are ever live; a worker is started when none
        // is free, so each live connection has its own.
        shared_->active.fetch_add(1);
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->waiting.push_back(fd);
        if (shared_->idle >= static_cast<int>(shared_->waiting.size())) {
            lock.unlock();
            shared_->ready.notify_one();
            continue;
        }
        try {
            std::thread(work, shared_).detach();
        } catch (const std::system_error&) {
            // No thread to be had: as busy as it gets.
            shared_->waiting.pop_back();
            lock.unlock();
            shared_->active.fetch_sub(1);
            refuseBusy(fd);
        }
    }
}

}  // namespace qserver
