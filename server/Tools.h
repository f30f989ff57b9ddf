#pragma once
// The tool catalog and the tools that work on the session's document and
// files.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/Dispatch.h"

namespace qserver {

// One parameter of a tool's input schema.
struct Param {
    const char* name;
    const char* type;  // "string", "boolean", or "" for no "type" member
    const char* description;
    bool required;
};

// Appends the 17 tools under the array element `tools` of the reply.
void buildToolCatalog(Builder& reply, const Path& tools);
// Appends one tool as element `index` of the array `tools`.
void addTool(Builder& reply, const Path& tools, std::uint64_t index, const char* name, const char* description,
             std::initializer_list<Param> params);
// The JSON text of the catalog's "tools" array, built once.
const std::string& toolCatalogJson();

struct ToolResult {
    bool ok = false;
    std::string text;
};

// Runs the tool `name` with the arguments element `args` of the request.
ToolResult callTool(Session& session, const std::string& name, const Reader& reader, const Path& args);

// A JSON scalar converted to the element type named by `dtype`.
Value coerce(const Value& json, const std::string& dtype);
// A shaped value from numbers: float2, float3, int64 [n] or float32 [n].
Value buildArrayValue(const std::vector<double>& numbers, const std::string& dtype);
// One-line display of a property value.
std::string valueText(const Value& v);
// The child element paths of `path`, in document order.
std::vector<Path> childrenOf(const Document& doc, const Path& path);
// Whether the parent of `path` is the root or an existing element.
bool parentExists(const Document& doc, const Path& path);

// Whether a property of this name survives a save in the text format and a
// load.
bool propertyNameStorable(const std::string& name);

// `path` resolved under the launch root `root`; nothing when it leaves the
// root. An empty root confines nothing.
std::optional<std::string> confine(const std::string& root, const std::string& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// The lower-cased extension of the last path component, or "".
std::string lowerExt(std::string_view path);
bool endsWith(std::string_view text, std::string_view suffix);

// Nearest integer to x (halves away from zero), saturated to the int64 range;
// NaN gives 0.
std::int64_t roundSaturated(double x);

}  // namespace qserver
