#pragma once
// Building and reading block documents: the builder with which the markup
// readers make their documents under "/document", and the look-ups with which
// the markup writers walk one.

#include <optional>
#include <string>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Path.h"
#include "core/model/Value.h"

namespace skelvane::codecs::doc {

// Owns a new document that starts with one definition, "/document" of type
// "document"; a reader adds everything below it and takes `doc` as its result.
class Builder {
public:
    Builder();

    Document doc;

    // Adds an element of `type` as the next anonymous child "[n]" of `parent`
    // and returns its path.
    Path append(const Path& parent, std::string type);
    // Makes `value` the property `name` of the element at `path` (a new
    // property: no keyframes, no type alias, replacing any earlier one of that
    // name); nothing when no element is there.
    void put(const Path& path, const std::string& name, Value value);
    // put() of a str scalar holding `text`.
    void setStr(const Path& path, const std::string& name, std::string text);
    // put() of a bool scalar (one byte, 1 or 0).
    void setBool(const Path& path, const std::string& name, bool b);
};

// The children of the element part of `path`, in document order (the root
// "/" gives the top-level elements, a missing element none).
std::vector<Path> orderedChildren(const Document& doc, const Path& path);
// The type of the element at `path`; empty when there is none.
std::string typeOf(const Document& doc, const Path& path);

// The first element of `value` as a number, converted by its element type;
// nothing for str values and values without a whole first element.
std::optional<double> firstNumber(const Value& value) noexcept;

// The property `name` of the element at `path` as a bool: true when its first
// element, converted by its element type, is not zero (an int32 256 and a
// float 1.0 are true); false for a str value or one without elements. The
// default when the element or the property is missing.
bool getBool(const Document& doc, const Path& path, const std::string& name, bool fallback);
// The first string of the property `name` of the element at `path` when it is
// a str value holding at least one string; otherwise the default.
std::string getStr(const Document& doc, const Path& path, const std::string& name,
                   const std::string& fallback);

}  // namespace skelvane::codecs::doc
