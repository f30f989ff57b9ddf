#pragma once
// Predicates over an element of a document: built from a property name
// (FieldRef), a metadata key (MetaRef) or the free builders, and combined with
// &&, || and !. Property predicates judge the property's value at time 0.0
// and compare by the rules of core/query/Readings.h, so the int32 1, the bool
// true and the float64 1.0 are one value and the text "1" another. Every
// builder copies its arguments into the predicate. Combinations share their
// operands (a copy of a predicate shares its state too), so combining costs
// the same however large the operands are, and a combination judges and
// frees without recursing, however deep it is.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/Document.h"
#include "core/model/Value.h"

namespace skelvane {

struct Pred {
    // May be empty: an empty predicate passes wherever a query applies it and
    // counts as true as an operand of && and ||.
    std::function<bool(const Document&, const Element&)> fn;

    // False as soon as this one (non-empty) is false, without calling `b`;
    // else b's result, or true when `b` is empty.
    Pred operator&&(Pred b) const;
    // True when this one is empty or true, without calling `b`; else b's
    // result, or true when `b` is empty.
    Pred operator||(Pred b) const;
    // False when this one is empty, else its negation.
    Pred operator!() const;
};

// Whether `p` passes `e` of `doc`: an empty predicate always does.
inline bool passes(const Pred& p, const Document& doc, const Element& e) { return !p.fn || p.fn(doc, e); }

// Predicates on the property `field`. Every comparison needs the property
// to exist; a missing property matches only isNull.
struct FieldRef {
    std::string field;

    Pred eq(Value v) const;  // valuesEqual
    Pred ne(Value v) const;  // not valuesEqual
    Pred lt(Value v) const;  // valuesCompare: less (never an unordered pair)
    Pred le(Value v) const;
    Pred gt(Value v) const;
    Pred ge(Value v) const;
    // valuesEqual to one of `vs`; an empty list matches nothing.
    Pred in(std::vector<Value> vs) const;
    // The property has a text reading holding `text` as a run of bytes.
    Pred contains(std::string text) const;
    // The property has a text reading beginning with `text`.
    Pred startsWith(std::string text) const;
    Pred exists() const;   // the property is there (its value is not read)
    Pred isNull() const;   // the property is not there
    Pred notNull() const;  // the same as exists()
};

// Predicates on the metadata key `key`.
struct MetaRef {
    std::string key;

    // The metadata holds the key with exactly the text `text`.
    Pred eq(std::string text) const;
};

// The element's type name is `type`.
Pred byType(std::string type);
// The last segment of the element's path is `name` (never the root).
Pred nameIs(std::string name);
// The element's metadata holds `key`.
Pred hasMeta(std::string key);
// The element lies strictly below the element part of the path `path`;
// a text that is not a path matches nothing.
Pred under(std::string_view path);

}  // namespace skelvane
