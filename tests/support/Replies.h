#pragma once
// Request lines and the exact reply lines of skelvane-server, built the way
// the server writes them, for the suites that check replies byte for byte.

#include <cstdio>
#include <string>
#include <string_view>

#include "tests/support/TestData.h"

namespace skelvane::test {

// A JSON string literal, escaped the way the server's JSON writer escapes:
// the short escapes where JSON has them, \u00XX for other control bytes,
// every other byte as it is.
inline std::string jsonQuote(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\b': s += "\\b"; break;
            case '\t': s += "\\t"; break;
            case '\n': s += "\\n"; break;
            case '\f': s += "\\f"; break;
            case '\r': s += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    s += buf;
                } else {
                    s += c;
                }
        }
    }
    return s + "\"";
}

// A tools/call request; `args` is the JSON text of the arguments object.
inline std::string toolCallRequest(int id, std::string_view tool, std::string_view args = "{}") {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":)" +
           jsonQuote(tool) + R"(,"arguments":)" + std::string(args) + "}}";
}

// The reply to a tool call that succeeded with `text`.
inline std::string toolReply(int id, std::string_view text) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"content":[{"text":)" +
           jsonQuote(text) + R"(,"type":"text"}]}})";
}

// The reply to a tool call that failed with `text`.
inline std::string toolErrorReply(int id, std::string_view text) {
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"isError":true,"content":[{"text":)" +
           jsonQuote(text) + R"(,"type":"text"}]}})";
}

// A JSON-RPC error reply; `idJson` is the id as the reply writes it.
inline std::string errorReply(std::string_view idJson, int code, std::string_view message) {
    return R"({"id":)" + std::string(idJson) + R"(,"jsonrpc":"2.0","error":{"code":)" + std::to_string(code) +
           R"(,"message":)" + jsonQuote(message) + "}}";
}

// A "_meta" member as MCP clients add it to a request related to a task: an
// object under a key that no element name can hold.
inline const std::string kRelatedTaskMeta =
    R"("_meta":{"io.modelcontextprotocol/related-task":{"taskId":"1"}})";

// The message of the -32600 reply to a request whose read members hold an
// object or array under such a key.
inline const std::string kUnnameableKeyMessage =
    "invalid request: object/array key is not a representable element name (letters, digits, underscore)";

// The reply to a ping.
inline std::string pingReply(std::string_view idJson) {
    return R"({"id":)" + std::string(idJson) + R"(,"jsonrpc":"2.0","result":{}})";
}

inline const std::string kParseErrorReply =
    R"({"id":null,"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error"}})";

// The one reply to a batch, whatever it holds.
inline const std::string kBatchReply =
    R"({"id":null,"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: batches are not served"}})";

inline const std::string kInstructions =
    "This server edits Quelm documents \u2014 an ordered tree of typed elements (each element's PATH is its "
    "identity), their typed properties, and the connections between element slots. One document is open at a "
    "time, within a launch root directory.\n\n"
    "Typical flow: `search` to find .quelma/.quelm files under the root, `load` one (this REPLACES the open "
    "document), inspect with `describe` (cheap whole-document overview) and `get_element`, mutate by path with "
    "`define_element` / `set_property` / `remove_element` / `rename_element` / `connect`, then `save` and "
    "`commit` (commit is the versioning + publish step).\n\n"
    "Conventions: paths are absolute from root, e.g. `/world/sphere`; a slot is `/element.property`. Element "
    "names use [A-Za-z0-9_] only \u2014 no hyphens or spaces. Every file path is confined to the launch root.";

// The reply to initialize with the protocol version `version`.
inline std::string initializeReply(std::string_view idJson, std::string_view version) {
    return R"({"id":)" + std::string(idJson) + R"(,"jsonrpc":"2.0","result":{"instructions":)" +
           jsonQuote(kInstructions) + R"(,"protocolVersion":)" + jsonQuote(version) +
           R"(,"capabilities":{"tools":{}},"serverInfo":{"name":"skelvane-server","version":"0.1.0"}}})";
}

// The "tools" array of the tools/list result exactly as the assistant gets
// it, from the golden file.
inline const std::string& toolCatalogGolden() {
    static const std::string text = goldenText("server/tool_catalog.json");
    return text;
}

// The reply to tools/list.
inline std::string toolListReply(std::string_view idJson) {
    return R"({"id":)" + std::string(idJson) + R"(,"jsonrpc":"2.0","result":{"tools":)" + toolCatalogGolden() +
           "}}";
}

}  // namespace skelvane::test
