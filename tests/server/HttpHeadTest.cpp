// The text side of the HTTP endpoint: header look-up, the Host allow-list,
// Content-Length values, response bytes, and the bearer-token check.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "server/BearerCheck.h"
#include "server/HttpHead.h"
#include "server/Sha256.h"

namespace {

using qserver::BearerCheck;
using qserver::HttpHead;

// Renders each digest byte as two lowercase hex digits, high nibble first, to match the expected
// strings below; a byte 0xa5 gives kDigits[10] then kDigits[5], that is "a5".
std::string hex(const qserver::Sha256Digest& d) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// One head covers several parsing rules at once: names match in any letter case, a header seen
// twice answers value with its first line while count reports both, and a name with a blank before
// its colon counts as no header, so content-length reads empty with count 0.
TEST(serverHttpHead, HeaderValues) {
    const HttpHead head(
        "POST /mcp HTTP/1.1\r\n"
        "Host: localhost:8080\r\n"
        "AUTHORIZATION: \t Bearer abc  \r\n"
        "X-Empty:\r\n"
        "Content-Length : 5\r\n"
        "x-twice: first\r\n"
        "X-Twice: second\r\n"
        "Last:no-blank");
    // name is the lowercase query and value the expected text. An empty header and an absent one
    // both give an empty value, so count is what tells them apart.
    struct Case {
        const char* name;
        std::string value;
        int count;
    };
    const std::vector<Case> cases = {
        {"host", "localhost:8080", 1},
        {"authorization", "Bearer abc  ", 1},  // any case; leading blanks and tabs dropped, trailing kept
        {"x-empty", "", 1},
        {"content-length", "", 0},  // a blank before the colon: not this header
        {"x-twice", "first", 2},
        {"last", "no-blank", 1},  // the end of the head ends the value
        {"post /mcp http/1.1", "", 0},
        {"missing", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(head.value(c.name), c.value) << c.name;
        EXPECT_EQ(head.count(c.name), c.count) << c.name;
    }
    // The request line is never a header line.
    EXPECT_EQ(HttpHead("host: evil\r\nX: 1").value("host"), "");
}

TEST(serverHttpHead, HostAllowList) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"localhost", true},
        {"LOCALHOST", true},
        {"localhost:1", true},
        {"[::1]:9", true},
        {"[::1]", true},
        {"[::1", false},
        {"::1", false},
        {"localhost.", false},
        {"localhost ", false},
        {"", false},
        {"evil.com", false},
        {"127.0.0.2", false},
        {"[::2]:9", false},
        {"localhost.evil.com", false},
        {"127.0.0.1.nip.io", false},
        // Brackets hold the IPv6 loopback only, closed, and nothing follows
        // the name but a port of digits.
        {"[localhost].attacker.example", false},
        {"[127.0.0.1", false},
        {"[localhost]", false},
        {"[127.0.0.1]:80", false},
        {"[::1]x", false},
        {"[::1]:", false},
        {"[::1]:9:9", false},
        {"[::1]:65535", true},
        {"LocalHost:8080", true},
        {"localhost:", false},
        {"localhost:80a", false},
        {"localhost:+80", false},
        {"localhost: 80", false},
        {"localhost:80/", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:8080x", false},
        {"127.0.0.1@evil.com", false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(qserver::hostAllowed(host), allowed) << '"' << host << '"';
}

// parseContentLength takes decimal digits only, with no sign, blank or exponent. Up to 20 digits,
// a value past 64 bits saturates, so 99999999999999999999 gives kMax. A run of 21 digits is
// refused outright.
TEST(serverHttpHead, ContentLengthValues) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"42", 42},
        {"0007", 7},
        {"16777216", 16777216},
        {"18446744073709551615", kMax},
        {"99999999999999999999", kMax},  // 20 digits past 64 bits read as the largest
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"1e3", std::nullopt},
        {"   ", std::nullopt},
        {"5 ", std::nullopt},
        {"-1", std::nullopt},
        {"123456789012345678901", std::nullopt},  // 21 digits
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(qserver::parseContentLength(text), value) << '"' << text << '"';
}

// The response is the status line, Content-Type, a Content-Length equal to the body size (2 for
// "{}"), a fixed Mcp-Session-Id, Connection: close, a blank line and then the body, byte for byte.
TEST(serverHttpHead, ResponseBytes) {
    EXPECT_EQ(qserver::httpResponse(200, "application/json", "{}"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
              "Mcp-Session-Id: skelvane-server\r\nConnection: close\r\n\r\n{}");
    // Codes outside the listed set are reported with the 400 text, as the 500 and 404 rows show.
    const std::vector<std::pair<int, const char*>> texts = {
        {200, "200 OK"},
        {202, "202 Accepted"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {405, "405 Method Not Allowed"},
        {413, "413 Payload Too Large"},
        {431, "431 Request Header Fields Too Large"},
        {501, "501 Not Implemented"},
        {503, "503 Service Unavailable"},
        {500, "400 Bad Request"},
        {404, "400 Bad Request"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(qserver::statusText(code), text) << code;
}

// Each input's digest is compared in hex. The empty input checks padding alone, and the
// million-byte input runs the block loop many times.
TEST(serverHttpToken, Sha256KnownDigests) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message gives the input size, because the longest input is too large to print.
    for (const auto& [input, digest] : cases) EXPECT_EQ(hex(qserver::sha256(input)), digest) << input.size();
}

// matches accepts the scheme word in any letter case, then exactly one space, then the token byte
// for byte. A changed last byte, an extra trailing space, a tab or two spaces, a missing scheme or
// another scheme all fail.
TEST(serverHttpToken, BearerCheck) {
    const BearerCheck check("s3cret-token");
    const std::vector<std::pair<const char*, bool>> cases = {
        {"Bearer s3cret-token", true},
        {"Bearer s3cret-tokeN", false},  // same length, last byte differs
        {"Bearer s3cret-token ", false},
        {"Bearer s3cret", false},
        {"bearer s3cret-token", true},
        {"s3cret-token", false},
        {"", false},
        // The scheme in any case; the token exact.
        {"BEARER s3cret-token", true},
        {"BeArEr s3cret-token", true},
        {"bearer S3CRET-TOKEN", false},
        {"bearer  s3cret-token", false},
        {"bearer\ts3cret-token", false},
        {"bearers3cret-token", false},
        {"bearer", false},
        {"Basic s3cret-token", false},
    };
    for (const auto& [value, ok] : cases) EXPECT_EQ(check.matches(value), ok) << '"' << value << '"';
    // Without a token nothing matches, not even the bare prefix.
    EXPECT_FALSE(BearerCheck().matches("Bearer "));
    // A token given as the empty string behaves like the default check and matches nothing.
    EXPECT_FALSE(BearerCheck("").matches("Bearer "));
}

}  // namespace
