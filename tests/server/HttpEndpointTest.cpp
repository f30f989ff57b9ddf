// The loopback HTTP endpoint through raw sockets: every status it sends,
// the order of its checks, its limits and deadlines, and what it does when
// peers misbehave (close early, trickle bytes, hold every slot).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/HttpServer.h"
#include "tests/support/LoopbackPeer.h"

namespace {

using namespace std::chrono_literals;
using qserver::HttpLimits;
using qserver::HttpServer;
using Peer = skelvane::test::LoopbackPeer;
using skelvane::test::httpResponseBytes;

constexpr const char* kToken = "t0ken-of-the-test";

std::string refusal(std::string_view status, std::string_view text) {
    return httpResponseBytes(status, "text/plain", text);
}

const std::string kUnauthorized =
    httpResponseBytes("401 Unauthorized", "application/json", R"({"error":"unauthorized"})");

// A request with the given head lines (each without its line ending) and
// body bytes.
std::string request(std::string_view requestLine, const std::vector<std::string>& headers,
                    std::string_view body = {}) {
    std::string out(requestLine);
    out += "\r\n";
    for (const std::string& h : headers) out += h + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

// A POST with the right Host and token and a matching Content-Length.
std::string post(std::string_view body, const std::string& auth = std::string("Bearer ") + kToken) {
    return request(
        "POST /mcp HTTP/1.1",
        {"Host: localhost:8080", "Authorization: " + auth, "Content-Length: " + std::to_string(body.size())},
        body);
}

// An endpoint whose handler records every body it gets and answers "got:"
// and the body, or nothing for the body "quiet".
class Endpoint {
  public:
    explicit Endpoint(HttpLimits limits = {}, std::chrono::milliseconds handlerDelay = 0ms)
        : server_(limits) {
        EXPECT_TRUE(server_.start(0, kToken, [this, handlerDelay](const std::string& body) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                bodies_.push_back(body);
            }
            if (handlerDelay.count()) std::this_thread::sleep_for(handlerDelay);
            if (body == "quiet") return std::string();
            return body.size() <= 64 ? "got:" + body : "got " + std::to_string(body.size()) + " bytes";
        }));
        EXPECT_NE(server_.port(), 0);
    }
    int port() const { return server_.port(); }
    int live() const { return server_.live(); }
    std::vector<std::string> bodies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    // One request on a fresh connection: the whole response.
    std::string exchange(std::string_view bytes, bool endSending = false) {
        Peer peer(port());
        peer.send(bytes);
        if (endSending) peer.endSending();
        std::string out = peer.readAll();
        EXPECT_TRUE(peer.closed()) << "the connection stays open after the response";
        return out;
    }
    // Waits until `n` connections are live, or `timeout` passes.
    bool waitLive(int n, std::chrono::milliseconds timeout = 5s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (live() != n && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
        return live() == n;
    }
    // `n` peers that open a request and never finish it, each holding a
    // slot (one after another, so that none waits in the listen queue).
    std::vector<std::unique_ptr<Peer>> holdSlots(int n) {
        std::vector<std::unique_ptr<Peer>> holders;
        for (int i = 0; i < n; ++i) {
            holders.push_back(std::make_unique<Peer>(port()));
            holders.back()->send("POST / HTTP/1.1\r\n");
            if (!waitLive(i + 1)) {
                ADD_FAILURE() << "only " << live() << " of " << i + 1 << " connections live";
                break;
            }
        }
        return holders;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> bodies_;
    HttpServer server_;  // last: stopped before what its handler uses goes
};

struct StatusCase {
    const char* name;
    std::string request;
    std::string response;
    bool handled;             // whether the handler saw the body
    bool endSending = false;  // the peer shuts its sending side after the request
};

TEST(serverHttpEndpoint, EveryStatus) {
    const std::string auth = std::string("Authorization: Bearer ") + kToken;
    const std::string over16MiB = "Content-Length: 16777217";
    const std::vector<StatusCase> cases = {
        {"reply", post(R"({"id":1})"), httpResponseBytes("200 OK", "application/json", R"(got:{"id":1})"),
         true},
        {"no reply", post("quiet"), httpResponseBytes("202 Accepted", "application/json", ""), true},
        {"host 127.0.0.1", request("POST / HTTP/1.1", {"Host: 127.0.0.1", auth, "Content-Length: 2"}, "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"host in capitals", request("POST / HTTP/1.1", {"HOST: LOCALHOST", auth, "Content-Length: 2"}, "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"host [::1]:9", request("POST / HTTP/1.1", {"Host: [::1]:9", auth, "Content-Length: 2"}, "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"host [::1 unclosed", request("POST / HTTP/1.1", {"Host: [::1", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host [localhost].attacker.example",
         request("POST / HTTP/1.1", {"Host: [localhost].attacker.example", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host [localhost]", request("POST / HTTP/1.1", {"Host: [localhost]", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host with a port of letters",
         request("POST / HTTP/1.1", {"Host: localhost:http", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"scheme in lower case",
         request("POST / HTTP/1.1", {"Host: localhost", std::string("Authorization: bearer ") + kToken,
                                     "Content-Length: 2"}, "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"scheme in capitals",
         request("POST / HTTP/1.1", {"Host: localhost", std::string("Authorization: BEARER ") + kToken,
                                     "Content-Length: 2"}, "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"token in another case", post("{}", "Bearer T0KEN-OF-THE-TEST"), kUnauthorized, false},
        {"host ::1 bare", request("POST / HTTP/1.1", {"Host: ::1", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host localhost.", request("POST / HTTP/1.1", {"Host: localhost.", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host of another name", request("POST / HTTP/1.1", {"Host: evil.example:80", auth}),
         refusal("400 Bad Request", "invalid host header"), false},
        {"no host", request("POST / HTTP/1.1", {auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        // One Host line only, whatever the second names.
        {"second host of another name",
         request("POST / HTTP/1.1", {"Host: localhost", "Host: evil.example", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"second host allowed too",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "host: 127.0.0.1", "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"second host empty", request("POST / HTTP/1.1", {"Host: localhost", "Host:", auth, "Content-Length: 2"}, "hi"),
         refusal("400 Bad Request", "invalid host header"), false},
        {"host checked before the token", request("GET / HTTP/1.1", {"Host: evil"}),
         refusal("400 Bad Request", "invalid host header"), false},
        {"chunked even with a length",
         request("POST / HTTP/1.1",
                 {"Host: localhost", auth, "Transfer-Encoding: chunked", "Content-Length: 2"}, "hi"),
         refusal("501 Not Implemented", "transfer-encoding not supported"), false},
        {"empty transfer-encoding passes",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Transfer-Encoding:", "Content-Length: 2"},
                 "hi"),
         httpResponseBytes("200 OK", "application/json", "got:hi"), true},
        {"two lengths that agree",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 2", "content-length: 2"},
                 "hi"),
         refusal("400 Bad Request", "conflicting content-length"), false},
        {"length +5", request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: +5"}, "hello"),
         refusal("400 Bad Request", "bad content-length"), false},
        {"length 1e3", request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 1e3"}),
         refusal("400 Bad Request", "bad content-length"), false},
        {"length of blanks", request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length:   "}),
         refusal("400 Bad Request", "bad content-length"), false},
        {"length of 21 digits",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 100000000000000000000"}),
         refusal("400 Bad Request", "bad content-length"), false},
        {"length past 16 MiB", request("POST / HTTP/1.1", {"Host: localhost", auth, over16MiB}),
         refusal("413 Payload Too Large", "payload too large"), false},
        {"length past 64 bits",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 99999999999999999999"}),
         refusal("413 Payload Too Large", "payload too large"), false},
        {"wrong token of the same length", post("{}", std::string("Bearer ") + "t0ken-of-the-tesT"),
         kUnauthorized, false},
        {"wrong token of another length", post("{}", "Bearer t0ken"), kUnauthorized, false},
        {"token with a trailing blank", post("{}", std::string("Bearer ") + kToken + " "), kUnauthorized,
         false},
        {"no authorization", request("POST / HTTP/1.1", {"Host: localhost", "Content-Length: 2"}, "hi"),
         kUnauthorized, false},
        {"GET with the token", request("GET /mcp HTTP/1.1", {"Host: localhost", auth}),
         refusal("405 Method Not Allowed", "method not allowed"), false},
        {"DELETE with the token", request("DELETE /mcp HTTP/1.1", {"Host: localhost", auth}),
         refusal("405 Method Not Allowed", "method not allowed"), false},
        {"lower-case post",
         request("post /mcp HTTP/1.1", {"Host: localhost", auth, "Content-Length: 2"}, "hi"),
         refusal("405 Method Not Allowed", "method not allowed"), false},
        {"GET with a wrong token",
         request("GET /mcp HTTP/1.1", {"Host: localhost", "Authorization: Bearer x"}), kUnauthorized, false},
        // The token is checked before any body byte is read: a peer without
        // it is answered at once, though it announced 16 MiB and sent none.
        {"unauthenticated large body",
         request("POST / HTTP/1.1", {"Host: localhost", "Content-Length: 16777216"}), kUnauthorized, false},
        // Bodies that do not match their length are refused, not dispatched.
        {"body shorter than its length",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 10"}, "short"),
         refusal("400 Bad Request", "body does not match content-length"), false, true},
        {"bytes after the body",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length: 2"}, "hi there"),
         refusal("400 Bad Request", "body does not match content-length"), false},
        {"length with a blank before the colon is no length",
         request("POST / HTTP/1.1", {"Host: localhost", auth, "Content-Length : 2"}, "hi"),
         refusal("400 Bad Request", "body does not match content-length"), false},
        {"no length, no body", request("POST / HTTP/1.1", {"Host: localhost", auth}),
         httpResponseBytes("200 OK", "application/json", "got:"), true},
        {"head past 16 KiB", "POST / HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(17000, 'a'),
         refusal("431 Request Header Fields Too Large", "request header fields too large"), false},
    };
    Endpoint endpoint;
    for (const StatusCase& c : cases) {
        const size_t before = endpoint.bodies().size();
        EXPECT_EQ(endpoint.exchange(c.request, c.endSending), c.response) << c.name;
        EXPECT_EQ(endpoint.bodies().size(), before + (c.handled ? 1 : 0)) << c.name;
    }
    EXPECT_TRUE(endpoint.waitLive(0));
}

TEST(serverHttpEndpoint, BodyPiecesAndSizeLimits) {
    Endpoint endpoint;
    // A head whose end arrives in the read that crosses 16 KiB is accepted.
    std::string pad(16370, 'p');
    std::string head = "POST / HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + std::string(kToken) +
                       "\r\nX-Pad: " + pad + "\r\n\r\n";
    head.resize(head.size());
    ASSERT_GT(head.size(), 16384u);
    {
        Peer peer(endpoint.port());
        peer.send(head.substr(0, 16000));
        std::this_thread::sleep_for(50ms);
        peer.send(head.substr(16000));
        EXPECT_EQ(peer.readAll(), httpResponseBytes("200 OK", "application/json", "got:"));
    }
    // A body sent in pieces, and a body of exactly 16 MiB.
    {
        Peer peer(endpoint.port());
        peer.send(
            request("POST / HTTP/1.1",
                    {"Host: localhost", "Authorization: Bearer " + std::string(kToken), "Content-Length: 11"},
                    "hel"));
        std::this_thread::sleep_for(50ms);
        peer.send("lo world");
        EXPECT_EQ(peer.readAll(), httpResponseBytes("200 OK", "application/json", "got:hello world"));
    }
    const std::string big(16u << 20, 'b');
    EXPECT_EQ(endpoint.exchange(post(big)),
              httpResponseBytes("200 OK", "application/json", "got 16777216 bytes"));
    ASSERT_FALSE(endpoint.bodies().empty());
    EXPECT_EQ(endpoint.bodies().back(), big);
}

TEST(serverHttpEndpoint, DeadlinesEndSlowPeers) {
    HttpLimits limits;
    limits.deadlineMs = 600;
    limits.drainMs = 300;
    Endpoint endpoint(limits);
    struct Case {
        const char* name;
        std::string opening;  // sent at once
        std::string trickle;  // then one byte every 50 ms
    };
    const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
    const std::vector<Case> cases = {
        {"silent", "", ""},
        {"head trickled", "POST / HTTP/1.1\r\nHost: localhost\r\n", std::string(200, 'x')},
        {"body trickled", "POST / HTTP/1.1\r\nHost: localhost\r\n" + auth + "Content-Length: 100\r\n\r\n",
         std::string(100, 'y')},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        Peer peer(endpoint.port());
        peer.send(c.opening);
        std::atomic<bool> stop{false};
        std::thread trickler([&] {
            for (char ch : c.trickle) {
                if (stop || !peer.send(std::string_view(&ch, 1))) return;
                std::this_thread::sleep_for(50ms);
            }
        });
        const std::string got = peer.readAll(5s);
        const auto took = std::chrono::steady_clock::now() - start;
        stop = true;
        trickler.join();
        EXPECT_EQ(got, "") << c.name;
        EXPECT_TRUE(peer.closed()) << c.name;
        EXPECT_GE(took, 550ms) << c.name;
        EXPECT_LT(took, 2s) << c.name;  // the deadline holds whatever the peer does
    }
    EXPECT_TRUE(endpoint.bodies().empty());
    EXPECT_TRUE(endpoint.waitLive(0));
}

TEST(serverHttpEndpoint, BusyWhenEverySlotIsHeldThenRecovers) {
    HttpLimits limits;
    limits.deadlineMs = 6000;
    Endpoint endpoint(limits);
    const std::vector<std::unique_ptr<Peer>> holders = endpoint.holdSlots(64);
    ASSERT_EQ(endpoint.live(), 64);

    // The 65th is refused at once, without its request being read.
    {
        Peer peer(endpoint.port());
        EXPECT_EQ(peer.readAll(3s), refusal("503 Service Unavailable", "server busy"));
        EXPECT_TRUE(peer.closed());
    }
    EXPECT_TRUE(endpoint.bodies().empty());
    // Once the holders' deadline passes their slots are free again.
    EXPECT_TRUE(endpoint.waitLive(0, 15s));
    EXPECT_EQ(endpoint.exchange(post("back")), httpResponseBytes("200 OK", "application/json", "got:back"));
}

TEST(serverHttpEndpoint, RefusedPeersDoNotHoldTheAcceptThread) {
    // Refused connections are drained and closed off the accept thread: each
    // refused peer reads the whole 503 and its end, whether it sent a request
    // or stays silent, and a new connection is answered at once however many
    // refused peers stay open.
    HttpLimits limits;
    limits.maxLive = 2;
    limits.drainMs = 5000;
    limits.deadlineMs = 8000;
    Endpoint endpoint(limits);
    const std::vector<std::unique_ptr<Peer>> holders = endpoint.holdSlots(2);
    ASSERT_EQ(endpoint.live(), 2);
    const std::string busy = refusal("503 Service Unavailable", "server busy");

    // A request the refusal never reads.
    {
        Peer peer(endpoint.port());
        peer.send(post("{}"));
        EXPECT_EQ(peer.readAll(), busy);
        EXPECT_TRUE(peer.closed());
    }
    // Silent refused peers, more than the drainer holds.
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < 10; ++i) silent.push_back(std::make_unique<Peer>(endpoint.port()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(endpoint.exchange(post("late")), busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (auto& peer : silent) {
        EXPECT_EQ(peer->readAll(), busy);
        EXPECT_TRUE(peer->closed());
    }
    EXPECT_TRUE(endpoint.bodies().empty());
}

TEST(serverHttpEndpoint, PeerGoneBeforeTheReplySurvives) {
    // The handler takes a while; the peer resets the connection meanwhile.
    // Writing the reply then fails quietly: no SIGPIPE (which would end this
    // test program), and the endpoint goes on serving.
    Endpoint endpoint({}, 300ms);
    for (size_t i = 0; i < 3; ++i) {
        Peer peer(endpoint.port());
        peer.send(post(std::string(100, 'r')));
        for (int wait = 0; wait < 500 && endpoint.bodies().size() <= i; ++wait)
            std::this_thread::sleep_for(10ms);
        peer.reset();  // while the handler is still at work
    }
    EXPECT_TRUE(endpoint.waitLive(0));
    EXPECT_EQ(endpoint.bodies().size(), 3u);
    EXPECT_EQ(endpoint.exchange(post("still")), httpResponseBytes("200 OK", "application/json", "got:still"));
}

TEST(serverHttpEndpoint, LargeReplyIsSentWhole) {
    // A reply far larger than the socket buffers arrives complete.
    HttpServer server;
    const std::string reply(8u << 20, 'z');
    ASSERT_TRUE(server.start(0, kToken, [&](const std::string&) { return reply; }));
    Peer peer(server.port());
    peer.send(post("{}"));
    std::this_thread::sleep_for(300ms);  // the reply fills the buffers before it is read
    EXPECT_EQ(peer.readAll(), httpResponseBytes("200 OK", "application/json", reply));
}

TEST(serverHttpEndpoint, StartRefusals) {
    HttpServer noToken;
    EXPECT_FALSE(noToken.start(0, "", {}));
    EXPECT_EQ(noToken.port(), 0);

    HttpServer first;
    ASSERT_TRUE(first.start(65536, kToken, {}));  // only the low 16 bits count: a chosen port
    EXPECT_NE(first.port(), 0);
    HttpServer second;
    EXPECT_FALSE(second.start(first.port(), kToken, {}));  // in use

    // Without a handler every accepted request gets 202.
    Peer peer(first.port());
    peer.send(post("{}"));
    EXPECT_EQ(peer.readAll(), httpResponseBytes("202 Accepted", "application/json", ""));
}

}  // namespace
