#pragma once
// Reads and writes on a connected socket bounded by a deadline on the
// monotonic clock, never raising SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qserver {

// Milliseconds on the monotonic clock.
std::int64_t monotonicMs();

// Reads up to `size` bytes once data is there, waiting no later than
// `deadlineMs`. Returns the count read; 0 when the peer closed its side, the
// deadline passed or the read failed.
std::size_t readBefore(int fd, char* buf, std::size_t size, std::int64_t deadlineMs);

// Writes all of `bytes`, continuing after partial writes, until done or
// `deadlineMs`. False when the peer is gone or the deadline passed.
bool sendAll(int fd, std::string_view bytes, std::int64_t deadlineMs);

// Shuts the sending side, reads and drops what the peer still sends until it
// closes its side or `deadlineMs` passes, then closes the socket; the peer
// thus reads the whole response instead of a reset.
void drainAndClose(int fd, std::int64_t deadlineMs);

}  // namespace qserver
