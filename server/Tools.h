#pragma once
// The tool table: each tool's name, description, input schema and handler.
// It drives both the catalog that tools/list sends and tools/call, so adding
// a tool is one entry.

#include <cstdint>
#include <span>
#include <string>

#include "server/Message.h"
#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// One parameter of a tool's input schema.
struct Param {
    const char* name;
    const char* type;  // "string", "boolean", or "" for no "type" member
    const char* description;
    bool required;
};

// Runs a tool on the session with the arguments of the call.
using ToolHandler = ToolResult (*)(Session& session, const Args& args);

struct Tool {
    const char* name;
    const char* description;
    std::span<const Param> params;  // the input schema's properties, in order
    ToolHandler handler;            // null: listed, but not available in this build
};

// Every tool, in catalog order.
std::span<const Tool> toolTable();

// Appends the catalog under the array element `tools` of the reply.
void buildToolCatalog(Builder& reply, const Path& tools);
// Appends one tool as element `index` of the array `tools`.
void addTool(Builder& reply, const Path& tools, std::uint64_t index, const Tool& tool);
// The JSON text of the catalog's "tools" array, built once.
const std::string& toolCatalogJson();

// Runs the tool `name` with the arguments element `args` of the request.
// An argument that the tool's schema types "string" and that holds a
// number, a boolean, a list or an object is refused ("'path' must be a
// string, not a number") before the tool runs; null counts as not given.
ToolResult callTool(Session& session, const std::string& name, const Reader& reader, const Path& args);

}  // namespace qserver
