#pragma once
// Standard-input mode: JSON-RPC messages as lines on standard input, replies
// as lines on standard output.

#include <cstddef>

#include "server/Session.h"

namespace qserver {

// Longest line (and HTTP body) that dispatch is given; longer ones get the
// parse-error reply.
inline constexpr std::size_t kMaxMessageBytes = 16u * 1024u * 1024u;

// Reads lines from `inFd` until end of input, answers each through dispatch
// on `outFd` (one line per reply, written at once) and returns the exit
// status. Stops early, logging it, when the output is gone.
int serveStdio(Session& session, int inFd, int outFd);

}  // namespace qserver
