// Fuzz target for reading HTTP request heads: the input is the bytes a peer
// sent. Header values never hold a line break or a leading blank, header
// lines are counted by name, the Host allow-list admits only the loopback
// names, a Content-Length read back is the number its digits spell, and a
// response states its body's length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/HttpHead.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

inline void check(bool ok) {
    if (!ok) fail();
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return out;
}

// `lowerHead`: the head's text lower-cased.
void checkValue(const qserver::HttpHead& head, std::string_view lowerHead, std::string_view name) {
    const std::string value = head.value(name);
    check(value.find_first_of("\r\n") == std::string::npos);
    check(value.empty() || (value.front() != ' ' && value.front() != '\t'));
    check(head.count(name) >= (value.empty() ? 0 : 1));
    // The count is the number of header lines of that name (the endpoint
    // refuses a second Host line by it).
    std::string line(1, '\n');
    line.append(name);
    line.push_back(':');
    int lines = 0;
    for (std::size_t at = lowerHead.find(line); at != std::string::npos; at = lowerHead.find(line, at + 1)) ++lines;
    check(head.count(name) == lines);

    const bool allowed = qserver::hostAllowed(value);
    const std::string lower = lowered(value);
    check(!allowed || lower.find("127.0.0.1") == 0 || lower.find("localhost") == 0 ||
          lower.find("[::1") == 0);

    if (const auto length = qserver::parseContentLength(value)) {
        check(!value.empty() && value.size() <= 20);
        check(value.find_first_not_of("0123456789") == std::string::npos);
        if (value.size() < 20) {
            const std::size_t first = value.find_first_not_of('0');
            check(std::to_string(*length) == (first == std::string::npos ? "0" : value.substr(first)));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t end = bytes.find("\r\n\r\n");
    const qserver::HttpHead head(std::string(bytes.substr(0, end)));
    const std::string lowerHead = lowered(head.text());
    for (std::string_view name : {"host", "content-length", "authorization", "transfer-encoding", "x"}) {
        checkValue(head, lowerHead, name);
    }
    const std::string_view body = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 4);
    const std::string response = qserver::httpResponse(200, "application/json", body);
    check(response.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos);
    check(response.size() >= body.size() &&
          response.compare(response.size() - body.size(), body.size(), body) == 0);
    return 0;
}
