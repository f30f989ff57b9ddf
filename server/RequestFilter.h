#pragma once
// The members of a request that dispatch reads, apart from those it never
// reads. Clients may send members that the JSON document mapping cannot name
// (MCP's "_meta" with keys such as "io.modelcontextprotocol/related-task");
// a request cut down to what dispatch reads is answered as if they were not
// there.

#include <optional>
#include <string>
#include <string_view>

namespace qserver {

// For the text of a valid JSON value (as Json::parse accepts it): when it is
// an object, the same object holding only the members that dispatch reads,
// each with its value's exact text: "id", "method" and "params", where an
// object "params" keeps only "name", "arguments" and "protocolVersion" and an
// array "params" keeps no item. Repeated keys are all kept, in order, so that
// they read as in the whole text. Nothing when the value is not an object.
std::optional<std::string> keepReadMembers(std::string_view json);

}  // namespace qserver
