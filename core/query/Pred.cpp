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
        return testProp(e, field, test);
    }};
}

// A comparison value with its key view taken once, so that a scan computes
// only the key of each property. A copy takes the view of its own value.
class KeyedValue {
public:
    explicit KeyedValue(Value v) : value_(std::move(v)), key_(ScalarKeyView::of(value_)) {}
    KeyedValue(const KeyedValue& o) : value_(o.value_), key_(ScalarKeyView::of(value_)) {}
    KeyedValue(KeyedValue&& o) noexcept : value_(std::move(o.value_)), key_(ScalarKeyView::of(value_)) {}
    KeyedValue& operator=(const KeyedValue&) = delete;

    // valuesEqual(x, value).
    bool equals(const Value& x) const noexcept {
        const ScalarKeyView k = ScalarKeyView::of(x);
        if (k.present() && key_.present()) return k == key_;
        return x == value_;
    }

private:
    Value value_;
    ScalarKeyView key_;
};

// A predicate on the ordering of the property against `arg`.
template <class Accept>
Pred onOrder(std::string field, Value arg, Accept accept) {
    return onValue(std::move(field),
                   [arg = std::move(arg), accept](const Value& v) { return accept(valuesCompare(v, arg)); });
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
    return onValue(field, [arg = KeyedValue(std::move(v))](const Value& x) { return arg.equals(x); });
}

Pred FieldRef::ne(Value v) const {
    return onValue(field, [arg = KeyedValue(std::move(v))](const Value& x) { return !arg.equals(x); });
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
    std::vector<KeyedValue> keyed;
    keyed.reserve(vs.size());
    for (Value& v : vs) keyed.emplace_back(std::move(v));
    return onValue(field, [keyed = std::move(keyed)](const Value& x) {
        for (const KeyedValue& v : keyed)
            if (v.equals(x)) return true;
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
    return Pred{
        [key = std::move(key)](const Document&, const Element& e) { return e.metadata.contains(key); }};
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
