#pragma once
// The tools that move the document to and from files and find files, all
// confined to the launch root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The reason a system error `error` gives, as the reports name it: "a
// folder on the path does not exist", "permission denied", "file too
// large", "name too long", "not a regular file", ...
std::string reasonText(int error);
// The refusal of a path that confine() gave nothing for, with its `error`:
// "<path>: path escapes the document root" when it leaves the root, else
// "<path>: " and the reason.
ToolResult refusedPath(const std::string& path, int error);
// `path` confined to the session's launch root; nothing, with `failure` set
// to the refusal, when confine() refuses it.
std::optional<std::string> confined(const Session& s, const std::string& path, ToolResult& failure);
// "cannot read <path>", with ": file too large" when that is why.
ToolResult cannotRead(const std::string& path, skelvane::ReadFailure why);
// "cannot write <path>: <reason>" for a write of `size` bytes that failed
// with the system error `error`; when they are more than a load reads (the
// write refuses them) the reason names both sizes.
ToolResult cannotWrite(const std::string& path, size_t size, int error);
// Writes `bytes` at `target`, the path the client gave as `given` after
// confined(), through writeConfined(); a given path that names ".git" is
// refused too, since a ".git" link may lead to git's folder kept under
// another name. Nothing when written, else the failure to reply.
std::optional<ToolResult> writeTarget(const Session& s, const std::string& given, const std::string& target,
                                      std::string_view bytes);
// The file at `path` composed with its references resolved and read through
// confinedReferences(root): the file itself and every file it refers to lie
// inside the root when one is set. Nothing when a file cannot be read, is no
// native document, or the composition fails.
std::optional<Document> composeConfined(const std::string& root, const std::string& path);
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
