#include "server/HttpMode.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "server/Dispatch.h"
#include "server/HttpServer.h"
#include "server/Log.h"

namespace qserver {

HttpHandler dispatchHandler(Session& session) {
    auto mutex = std::make_shared<std::mutex>();
    return [&session, mutex](const std::string& body) -> std::string {
        // Parsing and mapping the body needs no session: other requests go
        // on meanwhile, whatever its size.
        ReadMessage read(body);
        std::lock_guard<std::mutex> lock(*mutex);
        std::optional<std::string> reply = dispatch(session, std::move(read));
        return reply ? std::move(*reply) : std::string();
    };
}

bool runHttp(Session& session, int port, const std::string& token) {
    HttpServer server;
    if (!server.start(port, token, dispatchHandler(session))) return false;
    Log::instance().write("skelvane-server 0.1.0 \u2014 MCP over HTTP on 127.0.0.1:" +
                          std::to_string(server.port()) + " (bearer token required)");
    // The endpoint's threads serve every request; this one only waits.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace qserver
