#pragma once
// JSON-RPC dispatch of one message: the MCP methods "initialize", "ping",
// "tools/list" and "tools/call", silence for notifications, and the errors.

#include <optional>
#include <string>
#include <string_view>

#include "server/Session.h"

namespace qserver {

// The reply to one JSON-RPC message, or nothing when none is due. Never
// throws: a failure inside becomes an "internal error" reply and a log line.
// Members that dispatch never reads do not matter, also when the JSON
// document mapping could not name them.
std::optional<std::string> dispatch(Session& session, std::string_view message);

// The parse-error reply sent for text that is not JSON.
const std::string& parseErrorReply();

// Test hook: when set, called with the tool name before each tool runs.
namespace dispatch_detail {
extern void (*beforeTool)(const std::string& name);
}

}  // namespace qserver
