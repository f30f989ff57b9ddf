#pragma once
// The tools that read and edit the open document, and the document helpers
// they share.

#include <string>
#include <vector>

#include "server/Session.h"
#include "server/ToolCall.h"

namespace qserver {

// Each tool takes the session and the arguments of the call.
ToolResult describe(Session& s, const Args& a);
ToolResult getElement(Session& s, const Args& a);
ToolResult defineElement(Session& s, const Args& a);
ToolResult removeElement(Session& s, const Args& a);
ToolResult renameElement(Session& s, const Args& a);
ToolResult setProperty(Session& s, const Args& a);
ToolResult removeProperty(Session& s, const Args& a);
ToolResult setMetadata(Session& s, const Args& a);
ToolResult connectSlots(Session& s, const Args& a);
ToolResult disconnectSlot(Session& s, const Args& a);

// The child element paths of `path`, in document order.
std::vector<Path> childrenOf(const Document& doc, const Path& path);
// Whether the parent of `path` is the root or an existing element.
bool parentExists(const Document& doc, const Path& path);
// Whether a property of this name survives a save in the text format and a
// load.
bool propertyNameStorable(const std::string& name);

}  // namespace qserver
