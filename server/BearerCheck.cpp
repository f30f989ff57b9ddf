#include "server/BearerCheck.h"

#include <cstdint>
#include <string>

namespace qserver {

BearerCheck::BearerCheck(std::string_view token) : armed_(!token.empty()) {
    std::string expected = "Bearer ";
    expected.append(token);
    expected_ = sha256(expected);
    // The plain text is not kept beyond this call.
    for (char& c : expected) static_cast<volatile char&>(c) = 0;
}

bool BearerCheck::matches(std::string_view authorization) const {
    // The scheme is case-insensitive: it is written as "Bearer" before the
    // digest is taken. The token that follows is compared exactly.
    constexpr std::string_view kScheme = "bearer ";
    std::string normal(authorization);
    bool scheme = normal.size() >= kScheme.size();
    for (std::size_t i = 0; scheme && i < kScheme.size(); ++i) {
        const char c = normal[i];
        scheme = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == kScheme[i];
    }
    if (scheme) normal.replace(0, kScheme.size() - 1, "Bearer");
    const Sha256Digest presented = sha256(normal);
    for (char& c : normal) static_cast<volatile char&>(c) = 0;
    // Every byte is looked at, with no early exit.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < presented.size(); ++i) diff |= std::uint8_t(presented[i] ^ expected_[i]);
    return armed_ && diff == 0;
}

}  // namespace qserver
