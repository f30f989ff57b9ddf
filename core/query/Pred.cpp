#include "core/query/Pred.h"

#include <compare>
#include <optional>
#include <utility>

#include "core/model/Path.h"
#include "core/query/Readings.h"

namespace skelvane {

Pred Pred::operator&&(Pred b) const {
    return Pred{[a = fn, b = std::move(b.fn)](const Document& d, const Element& e) {
        if (a && !a(d, e)) return false;
        return !b || b(d, e);
    }};
}

Pred Pred::operator||(Pred b) const {
    return Pred{[a = fn, b = std::move(b.fn)](const Document& d, const Element& e) {
        if (!a || a(d, e)) return true;
        return !b || b(d, e);
    }};
}

Pred Pred::operator!() const {
    return Pred{[a = fn](const Document& d, const Element& e) { return a && !a(d, e); }};
}

namespace {

// A predicate that reads property `field` at time 0.0 and hands its value
// to test(value); a missing property does not match.
template <class Test>
Pred onValue(std::string field, Test test) {
    return Pred{[field = std::move(field), test = std::move(test)](const Document&, const Element& e) {
        Value scratch;
        const Value* v = propAt(e, field, scratch);
        return v != nullptr && test(*v);
    }};
}

// A predicate on the ordering of the property against `arg`.
template <class Accept>
Pred onOrder(std::string field, Value arg, Accept accept) {
    return onValue(std::move(field), [arg = std::move(arg), accept](const Value& v) {
        return accept(valuesCompare(v, arg));
    });
}

// A predicate on the text reading of the property.
template <class Test>
Pred onText(std::string field, Test test) {
    return onValue(std::move(field), [test = std::move(test)](const Value& v) {
        const std::string* s = strOf(v);
        return s != nullptr && test(std::string_view(*s));
    });
}

}  // namespace

Pred FieldRef::eq(Value v) const {
    return onValue(field, [arg = std::move(v)](const Value& x) { return valuesEqual(x, arg); });
}

Pred FieldRef::ne(Value v) const {
    return onValue(field, [arg = std::move(v)](const Value& x) { return !valuesEqual(x, arg); });
}

Pred FieldRef::lt(Value v) const {
    return onOrder(field, std::move(v), [](std::partial_ordering o) { return o < 0; });
}

Pred FieldRef::le(Value v) const {
    return onOrder(field, std::move(v), [](std::partial_ordering o) { return o <= 0; });
}

Pred FieldRef::gt(Value v) const {
    return onOrder(field, std::move(v), [](std::partial_ordering o) { return o > 0; });
}

Pred FieldRef::ge(Value v) const {
    return onOrder(field, std::move(v), [](std::partial_ordering o) { return o >= 0; });
}

Pred FieldRef::in(std::vector<Value> vs) const {
    return onValue(field, [vs = std::move(vs)](const Value& x) {
        for (const Value& v : vs)
            if (valuesEqual(x, v)) return true;
        return false;
    });
}

Pred FieldRef::contains(std::string text) const {
    return onText(field, [text = std::move(text)](std::string_view s) {
        return s.find(text) != std::string_view::npos;
    });
}

Pred FieldRef::startsWith(std::string text) const {
    return onText(field, [text = std::move(text)](std::string_view s) { return s.starts_with(text); });
}

Pred FieldRef::exists() const {
    return Pred{[field = field](const Document&, const Element& e) { return e.properties.contains(field); }};
}

Pred FieldRef::isNull() const {
    return Pred{[field = field](const Document&, const Element& e) { return !e.properties.contains(field); }};
}

Pred FieldRef::notNull() const { return exists(); }

Pred MetaRef::eq(std::string text) const {
    return Pred{[key = key, text = std::move(text)](const Document&, const Element& e) {
        const auto it = e.metadata.find(key);
        return it != e.metadata.end() && it->second == text;
    }};
}

Pred byType(std::string type) {
    return Pred{[type = std::move(type)](const Document&, const Element& e) { return e.type == type; }};
}

Pred nameIs(std::string name) {
    // The last segment compared in place (Path::name would copy it).
    return Pred{[name = std::move(name)](const Document&, const Element& e) {
        return !e.path.segments.empty() && e.path.segments.back() == name;
    }};
}

Pred hasMeta(std::string key) {
    return Pred{[key = std::move(key)](const Document&, const Element& e) { return e.metadata.contains(key); }};
}

Pred under(std::string_view path) {
    std::optional<Path> parsed = Path::parse(path);
    if (!parsed) return Pred{[](const Document&, const Element&) { return false; }};
    // Strictly below: an ancestor with fewer segments.
    return Pred{[top = parsed->elementPath()](const Document&, const Element& e) {
        return e.path.segments.size() > top.segments.size() && top.isAncestorOf(e.path);
    }};
}

}  // namespace skelvane
