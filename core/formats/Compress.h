#pragma once
// The system's own LZ compression of crate bodies: an 8-byte uncompressed
// size, then groups of one flag byte and up to eight items (a literal byte, or
// a match of u16 distance - 1 and u8 length - 4), with a 64 KiB window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skelvane {

// The compressed form of `bytes`. Never fails; any input size is accepted.
std::string compress(std::string_view bytes);

// The bytes that `compressed` encodes, or nothing when it is malformed (too
// short, a match reaching before the output start or past the declared size,
// or input ending before the declared size is produced). Output grows only as
// bytes are produced, so a forged size cannot claim memory by itself.
std::optional<std::string> decompress(std::string_view compressed);

namespace detail {
// `compress` with its position tables rebased every `rebaseEvery` input bytes
// (normally every 3 GiB, which keeps table positions 32-bit at any input
// size). Exposed so that tests can rebase on small inputs; the output does
// not depend on the interval.
std::string compressRebasing(std::string_view bytes, uint64_t rebaseEvery);
}  // namespace detail

}  // namespace skelvane
