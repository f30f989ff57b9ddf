/*
 * Builds one fixed table of tools, each with a name, a description, a parameter list and a
 * handler, and serves it two ways: as the JSON catalog for listing and as the dispatch table for
 * calls. addTool writes one entry into a Builder reply as an object holding name, description and
 * an inputSchema with properties and a required array. buildToolCatalog numbers the entries in
 * table order, and toolCatalogJson builds that catalog once and keeps only its array text.
 * callTool finds an entry by name, refuses a null handler or a non-string value for a "string"
 * parameter, and only then runs the handler with Args over the request's arguments element.
 */
#include "server/Tools.h"

#include <optional>
#include <string_view>

#include "server/CommitTool.h"
#include "server/ElementTools.h"
#include "server/ExchangeTools.h"
#include "server/FileTools.h"

namespace qserver {

namespace {

// The input schemas, one list per tool that takes arguments.
constexpr Param kGetElement[] = {{"path", "string", "Element path, e.g. /world/sphere", true}};
constexpr Param kDefineElement[] = {{"path", "string", "Path for the new element, e.g. /world/sphere", true},
                                    {"type", "string", "Type token, e.g. object/group/light", true}};
constexpr Param kRemoveElement[] = {{"path", "string", "Element path to remove", true}};
constexpr Param kRenameElement[] = {{"from", "string", "Existing element path", true},
                                    {"to", "string", "New element path", true}};
// The "value" parameter has an empty type, so addTool writes no "type" member for it and
// nonStringArgument never checks it; a scalar or a numeric array both pass through to the handler.
constexpr Param kSetProperty[] = {
    {"path", "string", "Element path", true},
    {"name", "string", "Property name", true},
    {"value", "", "Scalar (number/string/bool) or a numeric array, e.g. [0,1,0]", true},
    {"dtype", "string", "Optional: int32/float32/float64/bool/str/float2/float3/int[]/\u2026", false}};
constexpr Param kRemoveProperty[] = {{"path", "string", "Element path", true},
                                     {"name", "string", "Property name", true}};
constexpr Param kSetMetadata[] = {{"path", "string", "Element path", true},
                                  {"key", "string", "Metadata key", true},
                                  {"value", "string", "Metadata value", true}};
constexpr Param kConnect[] = {{"source", "string", "Source slot path, e.g. /a.out", true},
                              {"target", "string", "Target slot path, e.g. /b.in", true}};
constexpr Param kDisconnect[] = {{"target", "string", "Target slot path", true}};
constexpr Param kSave[] = {{"path", "string", "Optional path; defaults to the document's current file", false}};
constexpr Param kLoad[] = {{"path", "string", "File to open", true}};
constexpr Param kSearch[] = {{"dir", "string", "Directory to search (default: the launch root)", false},
                             {"query", "string", "Optional substring to match in the path", false}};
constexpr Param kCompose[] = {
    {"path", "string", "File to compose; defaults to the current document's file", false}};
constexpr Param kImport[] = {{"path", "string", "File to import", true},
                             {"format", "string", "Optional format override; inferred from the extension", false}};
constexpr Param kExport[] = {{"path", "string", "File to write", true},
                             {"format", "string", "Optional format override; inferred from the extension", false}};
// "push" is typed "boolean", so nonStringArgument skips it; only "message" is held to being a
// string.
constexpr Param kCommit[] = {{"message", "string", "Commit message", false},
                             {"push", "boolean", "Also push to the remote (default false)", false}};

// Table order is catalog order. A tool with no arguments, like describe, gets an empty span, so
// its schema has empty properties and an empty required list. callTool takes the first entry whose
// name matches, so a second entry with the same name would be listed but never run.
constexpr Tool kTools[] = {
    {"describe",
     "List every element in the open document with its path, type, and property count \u2014 the cheap way to "
     "see the whole document before editing.",
     {}, describe},
    {"get_element", "Show one element's type, properties (with values), metadata, and child paths.", kGetElement,
     getElement},
    {"define_element",
     "Create a new element of a given type at an exact path. The parent must already exist; the leaf name uses "
     "[A-Za-z0-9_] only (no hyphens or spaces) and is uniquified among siblings.",
     kDefineElement, defineElement},
    {"remove_element",
     "Remove an element and its whole subtree (and every connection touching it). No error if the path is "
     "already absent.",
     kRemoveElement, removeElement},
    {"rename_element", "Rename/reparent an element (and its subtree) to a new path.", kRenameElement,
     renameElement},
    {"set_property",
     "Set a typed property on an element. Value is a JSON scalar OR a numeric array; pass dtype to coerce/shape "
     "(e.g. float3, int[]).",
     kSetProperty, setProperty},
    {"remove_property", "Remove a property from an element.", kRemoveProperty, removeProperty},
    {"set_metadata", "Set a string metadata key on an element.", kSetMetadata, setMetadata},
    {"connect",
     "Wire a source slot to a target slot (an output drives an input). One source per target \u2014 connecting "
     "again replaces the existing wire.",
     kConnect, connectSlots},
    {"disconnect", "Remove the connection into a target slot.", kDisconnect, disconnectSlot},
    {"save",
     "Write the open document to a file (.quelma text or .quelm binary by extension); the JSON stays sorted and "
     "diff-clean.",
     kSave, saveDocument},
    {"load", "Open a .quelma/.quelm file as the document to edit \u2014 REPLACES whatever is currently open.", kLoad,
     loadDocument},
    {"search",
     "Find .quelma/.quelm files under a directory (recursively); returns one matching path per line. Use this "
     "first to locate a document, then load it.",
     kSearch, searchFiles},
    {"compose",
     "Resolve a document's file references into one flattened document and open it \u2014 REPLACES whatever is "
     "currently open.",
     kCompose, composeDocument},
    {"import", "Read a foreign file (json/markdown/html/svg/text/\u2026) into the document via a codec.", kImport,
     importDocument},
    {"export", "Write the document out in a foreign format (json/markdown/html/svg/\u2026) via a codec.", kExport,
     exportDocument},
    {"commit",
     "Stage just this document's file and commit it to git (authored as the project owner), then optionally "
     "push. This is the document's versioning + publish step \u2014 save first.",
     kCommit, commitDocument},
};

// The refusal of a call whose argument of type "string" in the tool's
// schema holds another JSON value: taking it as absent would, for an
// optional path, save to the document's own file instead. JSON null is an
// argument not given.
std::optional<ToolResult> nonStringArgument(const Tool& tool, const Reader& reader, const Path& args) {
    // Parameters are checked in schema order and only the first offender is reported: connect with
    // source 5 and target true answers "'source' must be a string, not a number".
    for (const Param& p : tool.params) {
        if (std::string_view(p.type) != "string") continue;
        const char* kind;
        // A scalar argument reads as a property of the arguments element. A list or an object is
        // not a property but a child element at args/name, which the next branch finds.
        if (const Value* v = reader.prop(args, p.name)) {
            if (v->dtype == skelvane::DType::Str) continue;  // a string, or null
            // Every scalar that is neither a string nor a boolean is reported as a number.
            kind = v->dtype == skelvane::DType::Bool ? "a boolean" : "a number";
        } else if (const skelvane::Element* e = reader.doc.element(args.child(p.name))) {
            // A child element typed "array" is a list; a child of any other type counts as an
            // object.
            kind = e->type.view() == "array" ? "a list" : "an object";
        } else {
            // An argument that is neither a property nor a child was not given; the handler
            // decides whether it is missing or takes its default.
            continue;
        }
        return fail(std::string("'") + p.name + "' must be a string, not " + kind);
    }
    return std::nullopt;
}

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const Tool> toolTable() { return kTools; }

void addTool(Builder& reply, const Path& tools, std::uint64_t index, const Tool& tool) {
    // Each entry is an object child of the tools array, named by its decimal index ("0", "1", …),
    // which the caller must supply in order.
    const Path entry = tools.child(std::to_string(index));
    reply.doc.append(entry, "object");
    reply.set(entry, "name", tool.name);
    reply.set(entry, "description", tool.description);
    const Path schema = reply.object(entry, "inputSchema");
    reply.set(schema, "type", "object");
    const Path properties = reply.object(schema, "properties");
    // The required array is created even when it stays empty, as it does for save and commit,
    // whose parameters are all optional.
    const Path required = reply.array(schema, "required");
    std::uint64_t requiredCount = 0;
    for (const Param& p : tool.params) {
        const Path param = reply.object(properties, p.name);
        // An empty type string is false here, so such a parameter gets only a description.
        if (*p.type) reply.set(param, "type", p.type);
        reply.set(param, "description", p.description);
        // The required counter runs apart from the parameter loop, so the array's indices stay
        // contiguous: set_property lists path, name and value as 0, 1 and 2, and its optional
        // dtype takes no slot.
        if (p.required) reply.set(required, std::to_string(requiredCount++), p.name);
    }
}

void buildToolCatalog(Builder& reply, const Path& tools) {
    std::uint64_t index = 0;
    // Counting from 0 in table order makes each tool's position in the tools array equal to its
    // position in kTools.
    for (const Tool& tool : kTools) addTool(reply, tools, index++, tool);
}

const std::string& toolCatalogJson() {
    // A function-local static is initialised once, on the first call, and C++ makes that
    // initialisation thread-safe; later calls return the same string.
    static const std::string text = [] {
        Builder b;
        const Path tools = b.array(messagePaths().root, "tools");
        buildToolCatalog(b, tools);
        // {"tools":[...]} -> [...]
        std::string json = b.toJson();
        constexpr std::string_view kHead = "{\"tools\":";
        // Dropping kHead from the front and one closing brace from the end leaves the array text.
        // This relies on toJson writing the root with no spaces and with "tools" as its only
        // member, which is how this builder was filled.
        return json.substr(kHead.size(), json.size() - kHead.size() - 1);
    }();
    return text;
}

ToolResult callTool(Session& session, const std::string& name, const Reader& reader, const Path& args) {
    for (const Tool& tool : kTools) {
        if (name != tool.name) continue;
        // A listed tool with no handler gets its own failure text rather than "unknown tool".
        if (!tool.handler) return fail(name + ": not available in this build");
        // The check runs before the handler, so a handler never sees a number, boolean, list or
        // object where its schema says "string".
        if (std::optional<ToolResult> refused = nonStringArgument(tool, reader, args)) return *refused;
        return tool.handler(session, Args{reader, args});
    }
    return fail("unknown tool: " + name);
}

}  // namespace qserver
