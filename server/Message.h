#pragma once
// Requests and replies as documents: the read-only view of a decoded request
// and the builder of a reply, both in the form that the JSON document mapping
// gives a message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/codecs/JsonCodec.h"
#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"

namespace qserver {

using skelvane::Document;
using skelvane::Path;
using skelvane::Value;

// The JSON document mapping that every request and reply passes through.
const skelvane::codecs::JsonCodec& wireCodec();

// A path from a fixed text; throws std::invalid_argument when it is malformed.
Path P(std::string_view text);

// The paths of a message that dispatch reads on every call, parsed once.
struct MessagePaths {
    Path root = P("/root");
    Path params = P("/root/params");
    Path arguments = P("/root/params/arguments");
};
const MessagePaths& messagePaths();

// Read-only view on a decoded request.
struct Reader {
    const Document& doc;
    // The numbers of the array "/root/params/arguments/value" when the
    // request was decoded without that array's items (keepReadMembers), as
    // numbers() gives them; null otherwise.
    const std::vector<double>* valueNumbers = nullptr;

    // The text of a scalar string property `key` of the element at `path`.
    std::optional<std::string> str(const Path& path, const std::string& key) const;
    // The value of property `key` of the element at `path`, or null.
    const Value* prop(const Path& path, const std::string& key) const;
    // Value::asFloat of the properties "0", "1", ... of the element at
    // `list`, up to the first one missing: the scalar items of a JSON array
    // before its first object or array. Refers to `storage`, which it fills,
    // or to the request's own list.
    const std::vector<double>& numbers(const Path& list, std::vector<double>& storage) const;
};

// A reply under construction: a document whose "/root" is the JSON object.
struct Builder {
    Document doc;

    Builder();
    Path object(const Path& parent, const std::string& name);
    Path array(const Path& parent, const std::string& name);
    void set(const Path& path, const std::string& key, std::string text);
    void put(const Path& path, const std::string& key, Value value);
    // The JSON text; an infinity or NaN shows as 0, and a value nested
    // deeper than JSON is read makes the text "null".
    std::string toJson() const;
};

}  // namespace qserver
