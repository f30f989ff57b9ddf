#include "core/query/Pred.h"

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/model/Path.h"
#include "core/query/Readings.h"
#include "core/util/InlineVector.h"

namespace skelvane {

namespace {

// A combination of predicates as a tree whose nodes the combined predicates
// share: combining copies no operand, so a chain of n combinations costs
// linear time and memory. Evaluation and destruction walk the tree with a
// list of their own rather than the call stack, so a chain tens of
// thousands deep neither overflows it nor takes quadratic time.
struct Node {
    enum class Kind : uint8_t { Leaf, And, Or, Not };
    Kind kind = Kind::Leaf;
    std::function<bool(const Document&, const Element&)> leaf;  // Leaf only, never empty
    // Operands; null stands for an empty predicate (true for And and Or,
    // false under Not). Not uses `a` only.
    std::shared_ptr<Node> a, b;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Unlinks the operands that only this node holds, one at a time.
    ~Node() {
        std::vector<std::shared_ptr<Node>> pending;
        auto take = [&](std::shared_ptr<Node>& p) {
            if (p && p.use_count() == 1) pending.push_back(std::move(p));
        };
        take(a);
        take(b);
        while (!pending.empty()) {
            std::shared_ptr<Node> n = std::move(pending.back());
            pending.pop_back();
            take(n->a);
            take(n->b);
        }  // n goes with no operand left to free after it
    }
};

// The node's result for `e`, short-circuiting as && and || do.
bool evalTree(const Node& root, const Document& d, const Element& e) {
    struct Frame {
        const Node* n;
        uint8_t stage;  // 0: nothing done; 1: `a` done; 2: `b` done
    };
    InlineVector<Frame, 16> stack;
    stack.push_back({&root, 0});
    bool result = false;
    while (!stack.empty()) {
        const size_t top = stack.size() - 1;
        const Node& n = *stack[top].n;
        const uint8_t stage = stack[top].stage;
        switch (n.kind) {
            case Node::Kind::Leaf:
                result = n.leaf(d, e);
                stack.resize(top);
                break;
            case Node::Kind::Not:
                if (stage == 0 && n.a) {
                    stack[top].stage = 1;
                    stack.push_back({n.a.get(), 0});
                } else {
                    result = stage == 0 ? false : !result;
                    stack.resize(top);
                }
                break;
            case Node::Kind::And:
            case Node::Kind::Or: {
                const bool isAnd = n.kind == Node::Kind::And;
                if (stage == 0 && n.a) {
                    stack[top].stage = 1;
                    stack.push_back({n.a.get(), 0});
                    break;
                }
                if (stage <= 1) {
                    const bool first = stage == 0 ? true : result;  // an empty `a` counts as true
                    if (isAnd ? !first : first) {
                        result = first;
                        stack.resize(top);
                    } else if (n.b) {
                        stack[top].stage = 2;
                        stack.push_back({n.b.get(), 0});
                    } else {
                        result = true;
                        stack.resize(top);
                    }
                    break;
                }
                stack.resize(top);  // result is b's
                break;
            }
        }
    }
    return result;
}

// The node's result by plain recursion while the tree is shallow (the usual
// case, and the quicker walk); a subtree deeper than that is handed to the
// walk with a list of its own, so the call stack stays bounded.
bool evalNode(const Node& n, const Document& d, const Element& e, unsigned depth) {
    constexpr unsigned kMaxRecursion = 64;
    if (depth == kMaxRecursion) return evalTree(n, d, e);
    switch (n.kind) {
        case Node::Kind::Leaf:
            return n.leaf(d, e);
        case Node::Kind::Not:
            return n.a && !evalNode(*n.a, d, e, depth + 1);
        case Node::Kind::And:
            if (n.a && !evalNode(*n.a, d, e, depth + 1)) return false;
            return !n.b || evalNode(*n.b, d, e, depth + 1);
        case Node::Kind::Or:
            if (!n.a || evalNode(*n.a, d, e, depth + 1)) return true;
            return !n.b || evalNode(*n.b, d, e, depth + 1);
    }
    return false;
}

// The callable of a combined predicate: it holds its tree.
struct TreeFn {
    std::shared_ptr<Node> node;
    bool operator()(const Document& d, const Element& e) const { return evalNode(*node, d, e, 0); }
};

// The tree of `fn`: its own when it is a combination, else a new leaf
// holding it; null for an empty predicate.
std::shared_ptr<Node> nodeOf(const std::function<bool(const Document&, const Element&)>& fn) {
    if (!fn) return nullptr;
    if (const TreeFn* t = fn.target<TreeFn>()) return t->node;
    auto n = std::make_shared<Node>();
    n->leaf = fn;
    return n;
}

Pred combined(Node::Kind kind, std::shared_ptr<Node> a, std::shared_ptr<Node> b) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->a = std::move(a);
    n->b = std::move(b);
    return Pred{TreeFn{std::move(n)}};
}

}  // namespace

Pred Pred::operator&&(Pred b) const { return combined(Node::Kind::And, nodeOf(fn), nodeOf(b.fn)); }

Pred Pred::operator||(Pred b) const { return combined(Node::Kind::Or, nodeOf(fn), nodeOf(b.fn)); }

Pred Pred::operator!() const { return combined(Node::Kind::Not, nodeOf(fn), nullptr); }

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
