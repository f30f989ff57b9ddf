/*
 * Lower-cases a request head once and finds header lines in that copy as a line feed, the name and
 * a colon. Lowering maps byte to byte, so each offset found there also indexes the received text,
 * from which values are cut. Free functions beside it check Host against loopback names, read
 * Content-Length, and build the status text and a whole response.
 */
#include "server/HttpHead.h"

#include <limits>
#include <utility>

namespace qserver {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

}  // namespace

HttpHead::HttpHead(std::string head) : head_(std::move(head)), lower_(lowered(head_)) {}

// Returns the offset of the line feed that opens the matching line; count passes that offset plus
// one as `from`, so each search starts past the previous match.
std::size_t HttpHead::find(std::string_view lowerName, std::size_t from) const {
    // A line feed, the name and the colon: so the first line (the request
    // line) never matches.
    for (std::size_t at = lower_.find('\n', from); at != std::string::npos; at = lower_.find('\n', at + 1)) {
        const std::size_t colon = at + 1 + lowerName.size();
        if (colon < lower_.size() && lower_[colon] == ':' &&
            lower_.compare(at + 1, lowerName.size(), lowerName) == 0) {
            return at;
        }
    }
    return std::string::npos;
}

std::string HttpHead::value(std::string_view lowerName) const {
    const std::size_t at = find(lowerName, 0);
    if (at == std::string::npos) return {};
    std::size_t begin = at + 1 + lowerName.size() + 1;
    std::size_t end = head_.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = head_.size();
    while (begin < end && (head_[begin] == ' ' || head_[begin] == '\t')) ++begin;
    return head_.substr(begin, end - begin);
}

int HttpHead::count(std::string_view lowerName) const {
    int n = 0;
    for (std::size_t at = find(lowerName, 0); at != std::string::npos; at = find(lowerName, at + 1)) ++n;
    return n;
}

bool hostAllowed(std::string_view host) {
    const std::string h = lowered(host);
    std::string_view rest = h;
    bool named = false;
    // Only a prefix is matched here and the rest is checked below: "localhost.example" leaves
    // ".example", which fails the port test, while "LOCALHOST:80" passes because the text was
    // lowered first.
    for (std::string_view name : {std::string_view("127.0.0.1"), std::string_view("localhost"),
                                  std::string_view("[::1]")}) {
        if (rest.starts_with(name)) {
            rest.remove_prefix(name.size());
            named = true;
            break;
        }
    }
    if (!named) return false;
    if (rest.empty()) return true;
    // A port: a colon and at least one digit, nothing else.
    if (rest.front() != ':' || rest.size() == 1) return false;
    for (char c : rest.substr(1))
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
    // Twenty digits is the length of the largest 64-bit value; anything longer is refused rather
    // than saturated, and leading zeros read as usual, "007" giving 7.
    if (value.empty() || value.size() > 20) return std::nullopt;
    std::uint64_t n = 0;
    bool overflow = false;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Set when n * 10 + digit would exceed the maximum; n may wrap afterwards, but the flag
        // makes the result the maximum regardless.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        n = n * 10 + digit;
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : n;
}

std::string_view statusText(int code) {
    switch (code) {
        case 200:
            return "200 OK";
        case 202:
            return "202 Accepted";
        case 401:
            return "401 Unauthorized";
        case 405:
            return "405 Method Not Allowed";
        case 413:
            return "413 Payload Too Large";
        case 431:
            return "431 Request Header Fields Too Large";
        case 501:
            return "501 Not Implemented";
        case 503:
            return "503 Service Unavailable";
        default:
            return "400 Bad Request";
    }
}

std::string httpResponse(int code, std::string_view contentType, std::string_view body) {
    std::string out;
    out.reserve(160 + body.size());
    out.append("HTTP/1.1 ").append(statusText(code));
    out.append("\r\nContent-Type: ").append(contentType);
    out.append("\r\nContent-Length: ").append(std::to_string(body.size()));
    out.append("\r\nMcp-Session-Id: skelvane-server\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

}  // namespace qserver
