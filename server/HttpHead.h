#pragma once
// Reading the head of an HTTP/1.1 request (request line and header lines,
// without the blank line that ends them) and writing a complete response.
// Pure text work, no sockets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qserver {

// A request head with its lower-cased copy made once, for several header
// look-ups.
class HttpHead {
  public:
    explicit HttpHead(std::string head);

    // The value of the first header line named `lowerName` (given in lower
    // case, matched in any case): the received bytes after the colon up to the
    // end of the line, leading blanks and tabs dropped, trailing ones kept.
    // "" when there is no such line. A name followed by a blank before the
    // colon is not matched, and the request line is never a header line.
    std::string value(std::string_view lowerName) const;

    // How many header lines are named `lowerName`.
    int count(std::string_view lowerName) const;

    const std::string& text() const { return head_; }

  private:
    std::size_t find(std::string_view lowerName, std::size_t from) const;

    std::string head_;
    std::string lower_;
};

// Whether a Host value names this machine's loopback: "127.0.0.1",
// "localhost" (in any case) or "[::1]", each alone or followed by a colon
// and a port of ASCII digits. Refuses everything else, the empty value, an
// unclosed bracket and a bracketed name included, so that a page loaded
// from another name cannot reach the endpoint.
bool hostAllowed(std::string_view host);

// The Content-Length value: 1 to 20 ASCII digits, read as an unsigned number
// (a number too large for 64 bits reads as the largest one). Nothing for any
// other text.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

// "HTTP/1.1 <status>" text of a code: "200 OK" and so on for the codes the
// endpoint sends; any other code reads as "400 Bad Request".
std::string_view statusText(int code);

// A whole response: status line, Content-Type, Content-Length, the session
// and connection headers, the blank line and the body.
std::string httpResponse(int code, std::string_view contentType, std::string_view body);

}  // namespace qserver
