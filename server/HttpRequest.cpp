#include "server/HttpRequest.h"

#include <string_view>

#include "server/HttpHead.h"
#include "server/SocketIo.h"

namespace qserver {

void sendHttpResponse(int fd, const HttpLimits& limits, int code, const char* contentType,
                      std::string_view body) {
    sendAll(fd, httpResponse(code, contentType, body), monotonicMs() + limits.deadlineMs);
}

void serveHttpRequest(int fd, const HttpRules& rules, std::int64_t deadlineMs) {
    auto refuse = [&](int code, std::string_view text) {
        sendHttpResponse(fd, rules.limits, code, "text/plain", text);
    };

    // The head: read until the blank line, at most 16 KiB of it.
    std::string data;
    char buf[kHttpReadSize];
    std::size_t headEnd = std::string::npos;
    for (;;) {
        const std::size_t n = readBefore(fd, buf, sizeof buf, deadlineMs);
        if (n == 0) return;  // closed, silent or late: no response
        const std::size_t from = data.size() >= 3 ? data.size() - 3 : 0;
        data.append(buf, n);
        headEnd = data.find("\r\n\r\n", from);
        if (headEnd != std::string::npos) break;
        if (data.size() > kHttpMaxHead) return refuse(431, "request header fields too large");
    }
    const HttpHead head(data.substr(0, headEnd));
    data.erase(0, headEnd + 4);  // what is left is the start of the body

    // Exactly one Host line: with two, a check of one and a use of the
    // other could disagree on the name the request is for.
    if (head.count("host") != 1 || !hostAllowed(head.value("host"))) return refuse(400, "invalid host header");
    if (!head.value("transfer-encoding").empty()) return refuse(501, "transfer-encoding not supported");
    std::uint64_t want = 0;
    if (const int lengths = head.count("content-length"); lengths > 1) {
        return refuse(400, "conflicting content-length");
    } else if (lengths == 1) {
        const std::optional<std::uint64_t> length = parseContentLength(head.value("content-length"));
        if (!length) return refuse(400, "bad content-length");
        if (*length > kHttpMaxBody) return refuse(413, "payload too large");
        want = *length;
    }
    // The token before any body byte is read, so that a peer without it
    // cannot make the endpoint hold a body.
    if (!rules.bearer.matches(head.value("authorization"))) {
        return sendHttpResponse(fd, rules.limits, 401, "application/json", R"({"error":"unauthorized"})");
    }
    if (head.text().compare(0, 5, "POST ") != 0) return refuse(405, "method not allowed");

    // The body: exactly Content-Length bytes. Fewer (the peer stopped
    // sending) or more (a second request, or junk) is refused rather than
    // handed on as a message it is not.
    data.reserve(static_cast<std::size_t>(want));
    while (data.size() < want) {
        const std::size_t n = readBefore(fd, buf, sizeof buf, deadlineMs);
        if (n == 0) {
            if (monotonicMs() >= deadlineMs) return;  // late: no response
            break;
        }
        data.append(buf, n);
    }
    if (data.size() > kHttpMaxBody) return refuse(413, "payload too large");
    if (data.size() != want) return refuse(400, "body does not match content-length");

    std::string reply;
    if (rules.handler) {
        try {
            reply = rules.handler(data);
        } catch (...) {
            return;  // no defined reply: the connection closes without one
        }
    }
    if (reply.empty()) return sendHttpResponse(fd, rules.limits, 202, "application/json", {});
    sendHttpResponse(fd, rules.limits, 200, "application/json", reply);
}

}  // namespace qserver
