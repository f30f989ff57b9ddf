#pragma once
// What a tool gets and gives: the arguments of one call and its result.

#include <optional>
#include <string>
#include <utility>

#include "server/Message.h"

namespace qserver {

// The outcome of one tool: the success flag and the report text.
struct ToolResult {
    bool ok = false;
    std::string text;
};

inline ToolResult fail(std::string text) { return ToolResult{false, std::move(text)}; }
inline ToolResult success(std::string text) { return ToolResult{true, std::move(text)}; }

// The arguments element of one call.
struct Args {
    const Reader& reader;
    const Path& at;

    // A string argument; a member of another kind counts as absent.
    std::optional<std::string> str(const std::string& key) const { return reader.str(at, key); }
    // A string argument that parses as a path; anything else counts as absent.
    std::optional<Path> path(const std::string& key) const {
        std::optional<std::string> s = str(key);
        if (!s) return std::nullopt;
        return Path::parse(*s);
    }
};

}  // namespace qserver
