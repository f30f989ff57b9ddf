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
    const Sha256Digest presented = sha256(authorization);
    // Every byte is looked at, with no early exit.
    std::uint8_t diff = 0;
    for (std::size_t i = 0; i < presented.size(); ++i) diff |= std::uint8_t(presented[i] ^ expected_[i]);
    return armed_ && diff == 0;
}

}  // namespace qserver
