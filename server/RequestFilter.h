#pragma once
// The members of a request that dispatch reads, apart from those it never
// reads. Clients may send members that the JSON document mapping cannot name
// (MCP's "_meta" with keys such as "io.modelcontextprotocol/related-task");
// a request cut down to what dispatch reads is answered as if they were not
// there. Cutting it down also keeps a large request from becoming a large
// document: only the members that dispatch and the tools read are mapped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qserver {

// What dispatch reads of a message.
struct ReadMembers {
    // A JSON text that the document mapping reads as the message reads for
    // dispatch: it decodes exactly when the message's read members decode,
    // and every member that dispatch and the tools look at has the same
    // value in both.
    std::string text;
    // When the tool arguments hold the member "value" as an array: its
    // scalar items before the first object or array item, each as
    // Value::asFloat reads the scalar it maps to. The array itself is left
    // empty in `text`.
    std::optional<std::vector<double>> valueNumbers;
};

// For the text of a valid JSON value (as Json::valid accepts it): when it is
// an object, the same object holding only "id", "method" and "params", where
// an object "params" keeps only "name", "arguments" and "protocolVersion",
// an array "params" keeps no item, and an object "arguments" keeps its
// scalar members and its member "value" (an object "value" keeps its scalar
// members). Every other object or array under those becomes empty; when the
// mapping would refuse a key in it, it becomes a small object that the
// mapping refuses the same way. Repeated keys are all kept, in order, so
// that they read as in the whole text. Time and memory are linear in the
// text. Nothing when the value is not an object.
std::optional<ReadMembers> keepReadMembers(std::string_view json);

}  // namespace qserver
