#pragma once
// Reply texts written straight in the form that the JSON document mapping
// gives a reply document (members of an object: scalars by name, then
// containers in the order added), without building the document: "id",
// "jsonrpc", then "result" or "error".

#include <string>

#include "core/model/Value.h"

namespace qserver {

// `text` as a JSON string literal.
std::string quoted(std::string text);
// A property value as the mapping writes it.
std::string valueJson(const skelvane::Value& v);
// The opening of a reply up to its "result" or "error" member, for the id
// written as `idJson`.
std::string replyHead(const std::string& idJson);
// A whole error reply.
std::string errorReply(const std::string& idJson, int code, std::string message);

}  // namespace qserver
