#pragma once
// One request on one accepted connection of the HTTP endpoint: read the head,
// check it, read the body, hand it to the handler and write the response.

#include <cstdint>
#include <functional>
#include <string>

#include "server/BearerCheck.h"

namespace qserver {

// Request body in, reply text out; the empty string means no reply (202).
using HttpHandler = std::function<std::string(const std::string& body)>;

struct HttpLimits {
    int deadlineMs = 10000;  // reading head and body; also the time a response may take to send
    int drainMs = 2000;      // closing: how long what the peer still sends is read and dropped
    int maxLive = 64;        // live connections; one more gets 503
};

inline constexpr std::size_t kHttpReadSize = 4096;
inline constexpr std::size_t kHttpMaxHead = 16384;
inline constexpr std::uint64_t kHttpMaxBody = 16u * 1024u * 1024u;

// What every connection of one endpoint shares.
struct HttpRules {
    BearerCheck bearer;
    HttpHandler handler;  // may be empty: every accepted request then gets 202
    HttpLimits limits;
};

// Serves the one request of the connection `fd` and writes at most one
// response; the caller closes the socket. Nothing is read after
// `deadlineMs`: a request not complete by then gets no response. The checks,
// in order: head size (431), Host (400, also for more than one Host line),
// Transfer-Encoding (501), Content-Length (400, 413), bearer token (401),
// method (405); the body is read only once all of them have passed, and
// must be exactly as long as Content-Length says (400 otherwise).
void serveHttpRequest(int fd, const HttpRules& rules, std::int64_t deadlineMs);

// Writes a complete response with the time limit of the rules.
void sendHttpResponse(int fd, const HttpLimits& limits, int code, const char* contentType,
                      std::string_view body);

}  // namespace qserver
