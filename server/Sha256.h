#pragma once
// SHA-256 of a byte string: the fixed-size digest the bearer-token check
// compares, so that the comparison takes the same time whatever the length
// or content of the value presented.

#include <array>
#include <cstdint>
#include <string_view>

namespace qserver {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

}  // namespace qserver
