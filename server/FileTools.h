#pragma once
// The tools that move the document to and from files and find files, all
// confined to the launch root.

#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// Each tool takes the session and the arguments of the call.
ToolResult saveDocument(Session& s, const Args& a);
ToolResult loadDocument(Session& s, const Args& a);
ToolResult searchFiles(Session& s, const Args& a);

}  // namespace qserver
