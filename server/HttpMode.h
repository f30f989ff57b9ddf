#pragma once
// HTTP mode of the server process: the session served on the loopback
// endpoint, one request at a time through dispatch.

#include <string>

#include "server/HttpRequest.h"
#include "server/Session.h"

namespace qserver {

// The handler HTTP mode installs: each body is read (parsed and mapped) on
// its own connection's thread, then answered through dispatch under one
// mutex, so tools never run concurrently while a large body keeps no other
// request waiting; "" when dispatch has no reply.
HttpHandler dispatchHandler(Session& session);

// Serves the session on 127.0.0.1:port with the bearer token, logging the
// port bound, and never returns. Returns false at once when the endpoint
// cannot start (no token, or the port cannot be bound).
bool runHttp(Session& session, int port, const std::string& token);

}  // namespace qserver
