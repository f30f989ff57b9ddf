#pragma once
// The tools that move the document to and from files and find files, all
// confined to the launch root.

#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/Io.h"
#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// Each tool takes the session and the arguments of the call.
ToolResult saveDocument(Session& s, const Args& a);
ToolResult loadDocument(Session& s, const Args& a);
ToolResult composeDocument(Session& s, const Args& a);
ToolResult searchFiles(Session& s, const Args& a);

// Shared by the file tools:
// "<path>: path escapes the document root".
ToolResult escapes(const std::string& path);
// "cannot read <path>", with ": file too large" when that is why.
ToolResult cannotRead(const std::string& path, skelvane::ReadFailure why);
// "cannot write <path>" for a write of `size` bytes that failed, with the
// reason when they are more than a load reads (the write refuses them).
ToolResult cannotWrite(const std::string& path, size_t size);
// The native bytes of `doc` (a compressed crate when `binary`, else the text
// form), or nothing with `failure` set when they would not load back as the
// document.
std::optional<std::string> nativeBytes(const Document& doc, bool binary, const std::string& target,
                                       std::string& failure);
// The file a tool that defaults to the open document's works on: the "path"
// argument confined, or the open document's file as stored. Nothing, with
// `failure` set, when there is none or it escapes.
std::optional<std::string> documentTarget(const Session& s, const std::optional<std::string>& arg,
                                          ToolResult& failure);

}  // namespace qserver
